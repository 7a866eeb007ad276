#pragma once

#include <device/xframedata.h>

#include <QByteArray>
#include <QFile>
#include <QObject>
#include <QVector>

#include <binlog.h>

class FlexRayViewPairing;
class IProject;
struct BinRecord;

enum LogViewFormat {
    AscCan = 0,
    AscFlexRay = 1,
    Bin = 2,
    Csv = 3,
    BlfFlexRay = 4,
    BlfCan = 5,
    BlfLin = 6,
};

// What the data source hands its frames and reports to; the log view model
// in the viewer. Called from the data source's thread.
class LogViewSink
{
public:
    virtual ~LogViewSink() = default;
    virtual void appendFrame(XFrameData &frame) = 0;
    virtual void setPageCount(int count) = 0;
    virtual void parseProgress(const QString &text, int value) = 0;
    // The index of a file is built.
    virtual void parseFinished() = 0;
    // A file or page cannot be shown; the text tells the user why. Nothing
    // else follows for that request.
    virtual void loadFailed(const QString &text) { Q_UNUSED(text) }
};

// The file side of the offline log viewer: indexes one ASC, CSV, BIN or BLF
// log once and delivers it a page of 64000 entries at a time, so that a file
// of any length is browsed with bounded memory (8 bytes of index per text
// line or BIN record; BLF pages are reached by skipping objects).
class LogViewDataSource : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 PageSize = 64000;

    LogViewDataSource(LogViewSink *sink, IProject *project);
    ~LogViewDataSource() override;

    // The interface whose reader a file is read with; taken from the
    // project when a file is loaded, or this one without a project.
    void setInterfaceIndex(int index) { m_interface = index; }

    LogViewFormat format() const { return m_format; }
    qint64 entryCount() const { return m_entryCount; }
    qint64 pageCount() const { return m_pageCount; }

public slots:
    void loadFile(const QString &path);
    void loadPage(int page);

signals:
    void loadFinished();
    void finished();

private:
    void parseFile(const QString &path);
    void buildTextIndex();
    void buildBinIndex();
    bool countBlfObjects();
    void indexBuilt();
    void reportIndexProgress(qint64 position, qint64 *lastReported);

    void loadTextPage(qint64 first);
    void loadBinPage(qint64 first);
    void loadBlfPage(qint64 first);
    // Reads the object after a page: whether it is the frame of the view
    // the page ended on.
    bool nextObjectCompletesView(const FlexRayViewPairing &views);
    bool seekToEntry(qint64 entry);
    void reportPageProgress(qint64 counter, qint64 *lastReported);

    // BIN records through a read buffer; false at the end of the file or
    // at a record that cannot be read.
    qint64 skipBinHeader();
    void resetBinBuffer(qint64 position);
    bool nextBinRecord(BinRecord *record, qint64 *offset);
    bool binRecordToFrame(const BinRecord &record, XFrameData *frame) const;
    void closeBlf();
    void fail(const QString &text);
    int currentInterface() const;

    // Offsets of the entries in blocks of a fixed size: a growing single
    // array would copy itself and leave its old buffers behind, doubling
    // what a long file's index costs.
    void clearOffsets();
    void appendOffset(qint64 offset);
    qint64 offsetCount() const { return m_offsetCount; }
    qint64 offsetAt(qint64 entry) const;

    LogViewSink *m_sink;
    QVector<QVector<qint64>> m_offsets;
    qint64 m_offsetCount = 0;
    qint64 m_pageCount = 0;
    qint64 m_entryCount = 0;
    QString m_blfFileName;
    QFile m_file;
    IProject *m_project;
    int m_interface = 0;
    const QString m_magic = QStringLiteral("TALMOR.L");
    LogViewFormat m_format = AscCan;
    BLHANDLE m_blfHandle = blInvalidHandle();
    QByteArray m_binBuffer;
    int m_binPos = 0;
    qint64 m_binBufferStart = 0;
    // Large enough for every object kind read (FlexRay, 376 bytes).
    alignas(8) quint8 m_object[512];
};
