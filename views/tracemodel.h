#pragma once

#include "tracecolumn.h"
#include "traceframerows.h"
#include "tracerowlist.h"

#include <project/framedata.h>

#include <QAbstractItemModel>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QVector>

#include <functional>
#include <memory>

class ProjectStoreNode;
class QTableWidgetItem;
class TraceLogFeed;
class TVFilter;
class XFrameLogger;

// Statistics of one frame key since the last clear.
struct FrameInfo
{
    bool visible = false;
    int count = 0;
    qint64 previousTime = 0; // time of the frame the last by-identifier overwrite replaced
    quint32 id = 0;
    quint8 baseCycle = 0;
    quint8 repetition = 0;
    int busId = 0;
    QTableWidgetItem *countCell = nullptr; // the analysis table's count cell, if any
    bool countPending = false;             // counted since the last flushFrameInfoUpdates()
};

// The received frames of one interface for one live trace, in two display
// modes: every frame appended as a row, or one row per frame key overwritten
// by each new frame of that key. Rows of keys the filter rejects are kept but
// not shown; frames that are shown go to the frame logger.
class TraceModel : public TraceFrameTreeModel
{
    Q_OBJECT

public:
    // Supplies the text of the project's "Global"/"MsgPerTrace" value, read
    // each time the row limit is applied.
    using RowLimitSource = std::function<QString()>;
    static constexpr int DefaultRowLimit = 1000;
    static constexpr qint64 ChangeNoticeSpacingMs = 100;

    // project is handed to the FlexRay frame logger; the parent view is asked
    // which rows are expanded.
    TraceModel(QObject *project, int busType, QObject *parent = nullptr);
    ~TraceModel() override;

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &index) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    bool removeRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;

    // Takes one frame; with addRows false it is only counted (paused view).
    void addFrame(const FrameDataWrapper &frame, bool addRows);
    // Counts a frame in the statistics and logs it when its key is shown,
    // without a row: for frames older than the row limit can show.
    void countFrame(const FrameDataWrapper &frame);
    void setDisplayMode(bool byId);
    bool byIdMode() const { return m_byIdMode; }

    // The window's periodic update: limits the append lists and, in the
    // append mode, announces the rows added since the last call as inserted
    // (the view sees only announced rows).
    void onFramesArrived(int count);
    // True once after a new key entered the statistics.
    bool takeFrameInfoChanged();
    // Emits updatedFrameInfoList once for each key counted since the last
    // call; the window calls it on its tick so counts follow the traffic
    // without a signal per frame.
    void flushFrameInfoUpdates();

    void clearFrames();
    void resetCountCells();

    // Run before every change of what a frame becomes (display mode,
    // filter, clear, pause, logging on or off): the window hands on the
    // frames it still holds, so that they go the way of the state before
    // the change. Not run again while it runs.
    void setSettleHandler(std::function<void()> handler) { m_settleHandler = std::move(handler); }
    void settle();

    // Logging through the logger's own thread. startLog opens the logger
    // (XFrameLogger::open); while the file logged before is still being
    // written (a slow disk), that file is finished by its own thread and
    // the new log gets a new logger, so that the switch never waits for
    // the disk. stopLog returns at once, and the logger's thread closes the
    // file after every frame logged so far was written.
    bool startLog(const QString &fileName, qint64 maxFileSize, int maxBackupFiles);
    void stopLog();
    // Log off while the receive path holds frames that came before it:
    // the file stays open for the frames the receive path hands on
    // (FrameData::timeLine set) and for no other, until closeHandedOnLog
    // with the number returned, once it handed on what came before.
    quint32 stopLogButReceived();
    // Closes, as stopLog, the log stopLogButReceived left open, behind the
    // frames logged so far (the window took in what came before); nothing
    // when logging was switched on again since: that is another log.
    // heldNotTaken: frames the receive path handed on for it that never
    // reached the window. The frames it misses are known only now: the
    // log goes to TraceLogFinisher, which tells them once the file is
    // finished.
    void closeHandedOnLog(quint32 session, quint64 heldNotTaken = 0);
    // The window goes before the receive path handed on what it held for
    // the log stopLogButReceived left open (session): that log goes to
    // TraceLogFinisher now, closing behind the frames logged so far, and
    // is told once the frames it misses because the window went are
    // known (TraceLogFinisher::settleLateCount with the number returned).
    // 0 when no such log is open.
    quint64 handOverHeldLog(quint32 session);
    // Frames that came while the log was as it is now and never reached
    // the window (its block left them out for the windows): a log on
    // misses them, and counts them as left out.
    void logNotTaken(quint64 frames);
    // Hands the frames logged so far to the logger's thread; the window
    // calls it for every batch it takes in. While that thread is far
    // behind (a slow disk), frames are left out of the log and counted.
    void submitLog();
    // Returns once every frame logged so far went through the logger.
    void drainLog();
    // Frames left out of the log since logging was switched on.
    quint64 logLeftOut() const;
    // True once, when the first frame since logging was switched on was
    // left out.
    bool logStartedLeavingOut();
    // Makes the model's loggers from now on, the current one included
    // (tests: a writer of their own); the model owns what it makes.
    using LoggerFactory = std::function<XFrameLogger *()>;
    void setLoggerFactory(LoggerFactory factory);
    // Told, in receiver's thread, when a log stopped because its file could
    // not be written (XFrameLogger::setFailureHandler), for every logger
    // the model makes, also those still finishing a file; null to stop
    // (then, and once the model is gone, TraceLogFinisher tells it).
    using LogFailureHandler = std::function<void(const QString &text)>;
    void setLogFailureHandler(QObject *receiver, LogFailureHandler handler);

    void refreshFilter();
    void setFrameInfoVisible(quint64 key, bool visible);
    void setAllFrameInfoVisible(bool visible);

    // Writes the shown top-level rows as text lines; false when the file
    // cannot be written.
    bool saveRowsToFile(const QString &path) const;

    void setRowLimitSource(RowLimitSource source) { m_rowLimitSource = std::move(source); }
    // Reads the limit from "Global"/"MsgPerTrace" under the store's root
    // (created when absent); the node must outlive the model.
    void setRowLimitNode(ProjectStoreNode *storeRoot);
    // The configured limit; a missing, unreadable or non-positive value means
    // the default, so a trace never empties itself on every update.
    int rowLimit() const;
    void applyRowLimit();
    // Frames that wait to become append rows at the next onFramesArrived
    // (shown: how many of them will be shown rows) count against the row
    // limit now: the oldest rows that the limit would drop once they are
    // rows go at once, told as the limit's drops are, so that a trace
    // whose window runs behind never holds more than the limit.
    void makeRoomFor(int waiting, int shown);
    // Whether a frame taken in now makes a shown row: its key's
    // visibility, or the filter's verdict for a key not seen yet.
    bool wouldShow(const FrameData &record) const;

    QMap<quint64, FrameInfo> &frameInfos() { return m_frameInfos; }
    const QMap<quint64, FrameInfo> &frameInfos() const { return m_frameInfos; }
    TVFilter *filter() const { return m_filter; }
    XFrameLogger *logger() const { return m_logger.get(); }
    // Logging is on: every frame taken in goes to the log.
    bool isLogging() const;
    bool relativeTime() const { return m_relativeTime; }
    void setRelativeTime(bool relative);
    int busType() const { return m_busType; }
    const QList<TraceColumn> &columns() const { return m_columns; }
    quint64 frameKey(const FrameData &record) const;

    // Positions of earlier rows stay meaningful while the generation is the
    // same: rows are then only appended, or dropped from the head of the
    // append list, which shownRowsDropped() counts.
    quint64 layoutGeneration() const { return m_layoutGeneration; }
    // The rows the append lists keep, those the view was not told of yet
    // included.
    int appendRowsKept() const { return m_appendAllRows.size(); }
    int appendShownRowsKept() const { return m_appendShared ? m_appendAllRows.size() : m_appendShownRows.size(); }
    quint64 shownRowsDropped() const { return m_shownRowsDropped; }

signals:
    void updatedFiltersList();
    void updatedFrameInfoList(qulonglong key);

public slots:
    void handle_expanded(const QModelIndex &index);
    void handle_collapsed(const QModelIndex &index);

private:
    // A new logger for the bus, and a feed for it, in place of the current
    // ones.
    void makeLogger();
    // The current log to TraceLogFinisher, which finishes its file behind;
    // tell: the user is told there what the file misses; countToCome: once
    // TraceLogFinisher::settleLateCount told it the rest. Returns the
    // finisher's number of the log, 0 when there was none.
    quint64 handOverLog(bool tell, bool countToCome = false);
    // The current log's file closes behind the frames logged so far.
    void closeLog();
    // The log left open for what the receive path held closes, and its
    // count is told by TraceLogFinisher once the file is finished.
    void finishHandedOnLog();
    // The item of a child row; null for top-level rows, which are values of
    // the shown list rather than items.
    static TraceTreeItem *childItem(const QModelIndex &index);
    // The item whose children are the rows under parent; null when none.
    TraceTreeItem *parentItemOf(const QModelIndex &parent) const;
    bool countStatistics(const FrameDataWrapper &frame, quint64 key);
    int shownRowCount() const;
    // A cell of a shown top-level row.
    QVariant rowCell(int row, int column) const;
    // frameInfoKey of a row's frame; 0 for a row without frame.
    quint64 rowKey(const TraceRow &row) const;
    void addByIdFrame(const FrameDataWrapper &frame, quint64 key, bool hidden);
    void refreshShownRow(int row, const FrameDataWrapper &frame, bool notify);
    bool isExpandedInView(const QModelIndex &rowIndex) const;
    QString timeCellText(int row) const;
    void logFrame(const FrameDataWrapper &frame);
    void rebuildShownIndex();
    // Drops the oldest append rows beyond what the limit leaves after the
    // frames still to come (all of them rows of the all list, shownWaiting
    // of them of the shown list).
    void trimAppendRows(int limit, int waiting, int shownWaiting);
    // The shown list of the append mode.
    TraceRowList &appendShownRows() { return m_appendShared ? m_appendAllRows : m_appendShownRows; }
    void shareAppendRows(bool shared);
    // The append lists part once they would differ: the shown list becomes
    // a list of its own, with the rows' items.
    void splitAppendRows();

    mutable QMutex m_mutex;
    bool m_byIdMode = false;
    // The rows the view shows: the shown list of the current mode.
    TraceRowList *m_shownRows = nullptr;
    QMap<quint64, FrameInfo> m_frameInfos;
    QVector<quint64> m_pendingCountKeys;
    TVFilter *m_filter = nullptr;
    TraceRowList m_appendAllRows;
    // Empty while m_appendShared: then no append row is hidden, the shown
    // rows are the all rows, and a kept row is stored once.
    TraceRowList m_appendShownRows;
    bool m_appendShared = true;
    TraceRowList m_byIdAllRows;
    TraceRowList m_byIdShownRows;
    QMap<int, QVariant> m_headers; // title by column id
    int m_busType = 0;
    RowLimitSource m_rowLimitSource;
    bool m_frameInfoChanged = false;
    QElapsedTimer m_refreshTimer;
    bool m_relativeTime = false;
    std::unique_ptr<XFrameLogger> m_logger;
    // Declared after the logger, so it ends first: what it was given
    // reaches the logger before the logger finishes its file.
    std::unique_ptr<TraceLogFeed> m_logFeed;
    QString m_logFileName; // of the last log switched on
    quint32 m_logSession = 0; // the number of the latest Log on
    // Switched off, and open only for what the receive path still held.
    bool m_logsReceivedOnly = false;
    quint64 m_logOwner = 0; // this model, to TraceLogFinisher
    QObject *m_loggerOwner = nullptr;
    LoggerFactory m_makeLogger;
    std::function<void()> m_settleHandler;
    bool m_settling = false;
    QList<TraceColumn> m_columns;
    // The row of each frame key in the by-identifier lists.
    QHash<quint64, int> m_allIndex;
    QHash<quint64, int> m_shownIndex;
    quint64 m_layoutGeneration = 0;
    quint64 m_shownRowsDropped = 0;
    // Append mode: the leading rows of the shown list the view was told of.
    int m_announcedRows = 0;
};
