#pragma once

#include "logwriter.h"

struct UdsLogFormat;

// Text log of UDS exchanges: one tab-separated line per request, response
// or notice (with its reason after the data), LF line ends. Fed through writeRecord, not write; never
// rotates (the limits only shape the file name).
class UDSLogWriter : public LogWriter
{
    Q_OBJECT

public:
    UDSLogWriter(const QString &path, quint64 sizeLimit, uint maxCount, QObject *parent = nullptr);
    ~UDSLogWriter() override;

    void writeRecord(const UdsLogFormat &record);

    // The record's line, stamped with time ("hh:mm:ss.zzz").
    static QByteArray line(const UdsLogFormat &record, const QTime &time);
    static QByteArray header(const QString &date);

protected:
    void prepareFile() override;
    void closeFile() override;
};
