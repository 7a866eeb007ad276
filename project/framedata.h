#pragma once

#include <device/xbusframe.h>

#include <QByteArray>
#include <QMap>
#include <QMetaType>
#include <QMutex>
#include <QSharedPointer>
#include <QString>

// The value of one decoded signal as the windows show it.
struct DecodedSignalEntry
{
    double rawValue = 0.0;
    double phyValue = 0.0;
    QString valueText;   // value description, else the physical value as text
    QString unit;
    QString description; // value description, empty when none
    QString comment;     // DBC comment or FIBEX description
};

// One bus frame as the program shows it. Built once in the decoding thread,
// then shared read-only by shared pointer, so readers need no lock.
class FrameData
{
public:
    explicit FrameData(const QByteArray &rawFrame) : data(rawFrame) {}
    Q_DISABLE_COPY(FrameData)

    quint32 id = 0;
    QString timeText;    // seconds since the first frame, "12.034"
    QString channelText; // "CAN 1", "LIN 2", ...
    QString idText;      // "0x123"
    QString name;        // database object of the frame, empty when none
    QString dirText;     // "Tx" or "Rx"
    QString lengthText;
    QString infoText;    // status text
    QString typeText;    // "CAN STD", "CAN FD", "LIN STD", ...
    QMap<QString, DecodedSignalEntry> signalValues;
    QByteArray data;     // payload (the whole device frame before decoding)
    qint32 reserved = 0;
    bool multiTx = false;
    QMutex mutex;
    quint8 status = 0;
    QSharedPointer<XBusFrame> frame;
    qint64 time = 0;     // ms since the first frame of the measurement
};

using FrameDataPtr = QSharedPointer<FrameData>;

// What travels through queued connections: the shared record and the
// direction, which is per copy.
struct FrameDataWrapper
{
    FrameDataPtr data;
    bool rx = true;
};

Q_DECLARE_METATYPE(FrameDataPtr)
Q_DECLARE_METATYPE(FrameDataWrapper)

// Registers both types for queued connections; safe to call repeatedly.
void registerFrameDataMetaTypes();
