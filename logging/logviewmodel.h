#pragma once

#include "logviewdatasource.h"

#include <views/tracecolumn.h>
#include <views/traceframerows.h>
#include <views/tracetreeitem.h>

#include <QAbstractItemModel>
#include <QMap>
#include <QModelIndexList>
#include <QMutex>
#include <QPointer>

#include <atomic>

class IProject;
class QTableWidgetItem;
class QThread;

// Per frame key of the viewer's analysis filter: whether its frames are
// shown and how many the current page holds.
struct LogFrameInfo
{
    bool enabled = false;
    int count = 0;
    int unused1 = 0;
    int unused2 = 0;
    quint32 id = 0;
    quint8 baseCycle = 0;  // FlexRay only
    quint8 repetition = 0; // FlexRay only
    int channel = 0;
    QTableWidgetItem *countCell = nullptr; // the filter table's count cell, not owned
};

// The frame tree of the offline log viewer. Owns the worker thread in which
// its data source reads the log a page at a time; keeps the page's frames
// (page root) and the rows the analysis filter lets through (view root),
// builds a frame's raw-data and signal rows while it is expanded, shows
// absolute or relative time and answers the viewer's two searches.
//
// Every load request carries a generation: frames, progress and results of
// a load that a later one superseded are dropped, so two loads never mix.
class LogViewModel : public TraceFrameTreeModel, public LogViewSink
{
    Q_OBJECT

public:
    explicit LogViewModel(IProject *project, QObject *parent = nullptr);
    ~LogViewModel() override;

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &index) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    bool removeRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;

    // GUI thread: start reading a file (its index, then page 0) or a page.
    void loadFile(const QString &path);
    void loadPage(int page);

    // LogViewSink, called by the data source in the worker thread.
    void appendFrame(XFrameData &frame) override;
    void setPageCount(int count) override;
    void parseProgress(const QString &text, int value) override;
    void parseFinished() override;
    void loadFailed(const QString &text) override;
    void framesLeftOut(const LogViewLeftOut &leftOut) override;
    void endsCutShort(const QString &text) override;

    // What the file's details say of the frames not shown; empty when
    // every frame is shown.
    static QString leftOutText(const LogViewLeftOut &leftOut);

    int pageCount() const { return m_pageCount; }
    int currentPage() const { return m_currentPage; }
    int busTypeForKeys() const { return m_busType; }
    const QList<TraceColumn> &columns() const { return m_columns; }
    // Frames of the current page, shown or not.
    int pageFrameCount() const;

    QMap<qulonglong, LogFrameInfo> &frameInfos() { return m_frameInfos; }
    const QMap<qulonglong, LogFrameInfo> &frameInfos() const { return m_frameInfos; }
    void setFilterEnabled(qulonglong key, bool enabled);
    void setAllFiltersEnabled(bool enabled);

    bool relativeTime() const { return m_relativeTime; }
    void toggleTimeMode();

    // Cells from start's row on (up to endRow, exclusive; -1 for all) whose
    // role data match value; with Qt::MatchRecursive the rows inside an
    // expanded frame follow that frame's own hits.
    QModelIndexList matchText(const QModelIndex &start, int role, const QVariant &value, int hits,
                              Qt::MatchFlags flags, int endRow) const;
    // Shown rows with a signal of that physical value, for "name = value".
    QModelIndexList findSignalValue(const QString &text) const;

    // The time text of a shown row: absolute, or the time since the row above.
    QString timeText(int row) const;

signals:
    void sigloadDataSourceFile(QString fileName);
    void sigloadPage(int page);
    void sigParseLogFileFinished();
    void sigCurrentParseProgress(QString str, int value);
    void sigLoadFramesFinished();
    void updatedFiltersList();
    void dataSourceFinished();
    // The file or page asked for cannot be shown, for the reason given.
    void sigLoadFailed(QString text);
    // The pages known of the file; grows while the index runs.
    void sigPageCountChanged(int count);
    // The index is at value percent of the file.
    void sigIndexProgress(int value);
    // The frames of the file that are not shown, and why.
    void sigFramesLeftOut(QString text);
    // The file ends inside its last line or record, which is not shown.
    void sigEndsCutShort(QString text);

public slots:
    // The page has been read: count, show the rows, tell the window.
    void loadFinished();
    void handle_expanded(const QModelIndex &parent);
    void handle_collapsed(const QModelIndex &parent);

private:
    TraceTreeItem *itemFor(const QModelIndex &index) const;
    bool isCurrent() const;
    // Runs fn in the GUI thread unless latest has moved past the request
    // served by then.
    template <typename Fn> void postIfLatest(const std::atomic<int> &latest, int served, Fn fn);
    // Runs fn in the GUI thread unless a later load has started by then.
    template <typename Fn> void postIfCurrent(Fn fn);
    // The same for what the file's index tells: only a later file drops it.
    template <typename Fn> void postIfCurrentFile(Fn fn);
    void startRequest(bool newFile);
    void clearPage();
    void rebuildShownRows();
    void refresh();
    quint64 keyOf(const TraceTreeItem *row) const;
    // 4 (FlexRay keys and columns) for the FlexRay interface, else 0.
    int interfaceBusType() const;
    void takeInterfaceColumns();

    IProject *m_project;
    QPointer<LogViewDataSource> m_source;
    QList<TraceColumn> m_columns;
    TraceTreeItem *m_pageRoot = nullptr;
    TraceTreeItem *m_viewRoot = nullptr;
    QMap<qulonglong, LogFrameInfo> m_frameInfos;
    int m_busType = 0;
    int m_currentPage = 0;
    int m_pageCount = 0;
    bool m_relativeTime = false;
    mutable QMutex m_mutex;
    QThread *m_thread = nullptr;
    // The latest request (GUI thread writes) and the one the worker is
    // serving (worker thread only).
    std::atomic<int> m_generation{0};
    int m_workerGeneration = 0;
    // The same for files alone.
    std::atomic<int> m_fileGeneration{0};
    int m_workerFileGeneration = 0;
};
