#pragma once

#include "logviewindex.h"

#include <device/xframedata.h>

#include <QByteArray>
#include <QFile>
#include <QObject>

#include <atomic>
#include <memory>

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
    // The pages known so far; grows while the index runs, and is told once
    // more when it ends.
    virtual void setPageCount(int count) = 0;
    // "Parsing..." while the file is indexed, "Loading..." while a page is
    // read.
    virtual void parseProgress(const QString &text, int value) = 0;
    // The index of a file is built.
    virtual void parseFinished() = 0;
    // A file or page cannot be shown, or a page was cut short by a file
    // that ended while it was read; the text tells the user why.
    virtual void loadFailed(const QString &text) { Q_UNUSED(text) }
    // The frames of the file that are not shown, by reason; told when the
    // index ends.
    virtual void framesLeftOut(const LogViewLeftOut &leftOut) { Q_UNUSED(leftOut) }
    // The file ends inside its last line or record (a write that failed on
    // a full disk, a copy broken off), a BLF log holds less than its header
    // counts, or the BLF reader found damage: what follows is not shown;
    // the text tells the user.
    virtual void endsCutShort(const QString &text) { Q_UNUSED(text) }
};

// The file side of the offline log viewer: indexes one ASC, CSV, BIN or BLF
// log and delivers it a page of 64000 entries at a time, so that a file of
// any length is browsed with bounded memory. The first page is read at
// once; the index goes on in a thread of its own (LogViewIndexer) and the
// page count grows as it does. Every page is reached by one seek (BLF: one
// seek and one container's decompression).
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
    qint64 entryCount() const { return m_index.entries; }
    qint64 pageCount() const { return m_index.pages; }
    bool indexFinished() const { return m_index.finished; }
    const LogViewLeftOut &leftOut() const { return m_index.leftOut; }

    // From any thread: the index and the page being read stop at once; for
    // a viewer that closes.
    void abandon() { m_abandoned.store(true); }

    // Runs this thread's events until the index has ended; false when it
    // has not within timeoutMs. For callers without an event loop of their
    // own (tests, benchmarks).
    bool waitForIndex(int timeoutMs = 60000);

public slots:
    void loadFile(const QString &path);
    void loadPage(int page);

signals:
    void loadFinished();
    void finished();

private:
    void parseFile(const QString &path);
    void startIndex(LogViewIndexer::Kind kind, LogViewShows shows, const QString &path,
                    qint64 firstRecord);
    void stopIndex();
    void indexAdvanced(int serial);
    // The start of a page: known at once for the first, from the index for
    // the others; false while the index has not reached it.
    bool pageStart(qint64 page, LogViewPageStart *start) const;
    // Entries the index counted on a page; -1 while it is not known.
    qint64 expectedOnPage(qint64 page) const;
    void servePage(qint64 page);

    void loadTextPage(qint64 page, const LogViewPageStart &start);
    void loadBinPage(qint64 page, const LogViewPageStart &start);
    void loadBlfPage(qint64 page, const LogViewPageStart &start);
    // Reads the object after a page: whether it is the frame of the view
    // the page ended on.
    bool nextObjectCompletesView(const FlexRayViewPairing &views);
    void reportPageProgress(qint64 counter, qint64 *lastReported);
    // Whether the text file ends on a whole line (or the trailer, or
    // blanks), read from its tail once the index has ended.
    bool textEndsWhole();
    // What ended the file short of its end: a line or record cut short
    // (text, BIN), a BLF log that holds less than its header counts, or
    // damage the BLF reader found. Told once a file; reason goes to the log.
    enum CutPart { CutLine, CutRecord, CutObjects, Damaged };
    void tellCutShort(CutPart part, const QString &reason = QString());
    // A page that holds fewer entries than the index found: the file ended
    // while it was read.
    void pageCutShort(qint64 page, qint64 read);

    // BIN records through a read buffer; false at the end of the file or
    // at a record that cannot be read.
    qint64 skipBinHeader();
    void resetBinBuffer(qint64 position);
    bool nextBinRecord(BinRecord *record, qint64 *offset);
    bool binRecordToFrame(const BinRecord &record, XFrameData *frame) const;
    void closeBlf();
    void fail(const QString &text);
    int currentInterface() const;

    LogViewSink *m_sink;
    QString m_path;
    QString m_blfFileName;
    QFile m_file;
    IProject *m_project;
    int m_interface = 0;
    const QString m_magic = QStringLiteral("TALMOR.L");
    LogViewFormat m_format = AscCan;
    bool m_hasFile = false;
    qint64 m_firstRecord = 0;
    std::unique_ptr<LogViewIndexer> m_indexer;
    LogViewIndexState m_index;
    int m_fileSerial = 0;
    qint64 m_waitingPage = -1;
    std::atomic<bool> m_abandoned{false};
    BLHANDLE m_blfHandle = blInvalidHandle();
    QByteArray m_binBuffer;
    int m_binPos = 0;
    qint64 m_binBufferStart = 0;
    bool m_binCut = false; // the buffer ended inside a record
    bool m_cutShortTold = false;
    // Large enough for every object kind read (FlexRay, 376 bytes).
    alignas(8) quint8 m_object[512];
};
