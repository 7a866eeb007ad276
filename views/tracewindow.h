#pragma once

#include "mdiwindow.h"

#include <QPointer>
#include <QTimer>
#include <QVector>

#include <atomic>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <optional>

class ProjectStoreNode;
class QAction;
class QComboBox;
class QLabel;
class QSplitter;
class QStackedWidget;
class QStatusBar;
class QTableWidget;
class TraceModel;
class TraceView;
class XBlock;

// The live trace of one interface: the trace view with its tool bar, a side
// pane listing every frame key seen with its count and a check box to show
// or hide its rows, and a status line with the number of distinct frames and
// the throughput. Frames are only appended as they come; the view catches up
// on a 250 ms tick.
class TraceWindow : public MdiWindow
{
    Q_OBJECT

public:
    static constexpr int RefreshIntervalMs = 250;

    // What the log dialog asks for: (parent, caption, proposed name, filter)
    // to the chosen file name, empty when cancelled.
    using SaveFileChooser = std::function<QString(QWidget *, const QString &, const QString &,
                                                  const QString &)>;
    // Tells the user why logging could not start, or why it stopped.
    using ErrorReporter = std::function<void(QWidget *, const QString &)>;

    struct LogLimits
    {
        qint64 maxFileSize = 0; // bytes; 0 for no limit
        int maxBackupFiles = 0;
        // Not empty when the project holds limits that are no numbers: a
        // log is then refused with this text rather than opened unlimited.
        QString refusal;
    };

    // Everything the user does that changes what a frame becomes, shown
    // or not, logged or not. trigger() is the one way each takes effect.
    enum class Control {
        LogSwitch,       // on or off, as the log action is checked
        Pause,           // paused or live, as the pause action is checked
        DisplayMode,     // chronological, or one row per identifier
        FilterDialog,    // the pre-defined filter's dialog
        RowCheckBox,     // an analysis-table row's check box: row, on
        AllRowsCheckBox, // the analysis table's header check box: on
        RowFilter,       // an analysis-table row to the include (on) or exclude list
        Clear,
        Close,           // the window goes: what it holds is taken in and logged
    };
    static constexpr int ControlCount = int(Control::Close) + 1;

    TraceWindow(IProject *project, int interfaceIndex, const QString &title);
    ~TraceWindow() override;

    void addSignal(const QString &, const QString &) override {}
    void writeSettings() override;
    QWidget *createContentWidget() override { return nullptr; }
    void processFrame(const FrameDataWrapper &frame) override;
    // Frames for rows wait for the next tick, at most as many as the trace
    // keeps; older ones are counted and logged at once, without a row.
    void appendFrames(const FrameBatch &batch) override;
    // The block whose batches this window takes in, known from the moment
    // it is connected: a click takes in what the block gathered and did not
    // hand on yet, its first batch too.
    void followSource(XBlock *block);
    void forgetSource(XBlock *block);
    // Rows that were never shown because newer frames of the same tick
    // filled the row limit; since the last clear.
    quint64 rowsNotShown() const { return m_rowsNotShown; }
    // Frames taken in that wait for the next tick to become rows.
    int framesWaiting() const { return int(m_intake.size()); }
    // Frames the window's blocks left out for their windows because the
    // window's thread took none for a long time
    // (XBlock::framesNotHandedToWindows). A block that left frames out
    // before it first handed the window a batch may have left them out for
    // this window: it only finds out about the block then.
    qint64 framesNotShown() const;
    void updateSignalValue(const QString &, const DecodedSignalEntry *, quint64) override {}

    TraceView *traceView() const { return m_traceView; }
    TraceModel *traceModel() const;
    QTableWidget *analysisTable() const { return m_tblAnalisysFilter; }
    QSplitter *splitter() const { return m_splitter; }
    QStackedWidget *sidePane() const { return m_sidePane; }
    QLabel *statusLabel() const { return m_statusLabel; }
    QComboBox *searchBox() const { return m_searchBox; }
    QAction *pauseAction() const { return m_actionUpdatePause; }
    QAction *logAction() const { return m_actionLogMessages; }
    QList<QAction *> toolBarActions() const;

    void setSaveFileChooser(SaveFileChooser chooser) { m_chooseSaveFile = std::move(chooser); }
    void setErrorReporter(ErrorReporter reporter) { m_reportError = std::move(reporter); }

    // "logFiles" and "SizePerFile" of the project's "Global" section.
    static LogLimits logLimits(ProjectStoreNode *storeRoot);
    // The file filter of the log dialog for an interface.
    static QString logFileFilter(int interfaceIndex);
    // "/log_" and the local date and time, to follow the log folder; never
    // one proposed before or in use there (then "-2", "-3", ... follows).
    static QString proposedLogName(const QString &folder);

    // Adds the identifier of an analysis-table row to the include or exclude
    // list of the pre-defined filter (the context menu's two entries).
    void addRowToFilter(int row, bool include);

    // First the frames that reached the window before the control, those
    // its blocks gathered for it included, go the way of the state before
    // (shown and logged as it says); then the control takes effect.
    void trigger(Control control, int row = -1, bool on = false);
    // The same, with the analysis-table row named by its key text: what a
    // menu or dialog read before its own event loop ran the tick.
    void trigger(Control control, const QString &rowKey, bool on);

signals:
    void framesUpdated(int numFrames);
    void frameUpdateRapid(int numFrames);

public slots:
    void gotFrames(int framesSinceLastUpdate);
    void tblAnalisysFilter_customContextMenu(QPoint point);
    void on_actionDetailView_triggered();
    void on_actionPredefinedFilter_triggered();
    void on_actionAnalisysFilter_triggered();
    void on_actionToggleDisplay_triggered();
    void on_actionToggleTimeMode_triggered();
    void on_actionClear_triggered();
    void on_actionUpdatePause_triggered();
    void on_actionSearchPrev_triggered();
    void on_actionSearchNext_triggered();
    void on_actionLogBufferToFile_triggered();
    void on_actionLogMessages_triggered();
    void checkStatusAllSlots(bool isChecked);
    void filterTableWidgetItemChanged(int row, int col);
    void updateFilterList();
    void updateFrameInfoList(qulonglong key);
    void customMenuRequested(QPoint) override {}

    // The 250 ms tick: lets the view take in the new rows and refreshes the
    // analysis table and the status line.
    void refreshTick();

private:
    void buildToolBar();
    void buildSplitter();
    void buildStatusBar();
    void buildAnalysisTable();
    void loadFilterSettings();
    void reportLogError(const QString &text);
    // The logger stopped because its file could not be written.
    void loggingFailed(const QString &text);
    // Every change of state goes through settle() first (trigger() and the
    // model for its own changes): the frames the blocks gathered for the
    // window and those held for the next tick are taken in as the state
    // before the change says, and a live view shows them.
    void settle();
    void settleIntake();
    // The frames the blocks gathered for the window and those held for the
    // next tick, taken in.
    void takeGathered();
    void takeIntake();
    // Counts a frame into (step 1) or out of (step -1) what the intake
    // will make rows of.
    void noteIntake(const TraceModel *model, const FrameDataWrapper &frame, int step);
    void switchLog();
    // Log off: at once, or once the receive path handed on what it holds.
    // True when the log stays open for what the receive path holds.
    bool stopLog(TraceModel *model);
    // The same, but nothing is done when the receive path holds nothing
    // (false): the log stays as it is.
    bool holdLogOff(TraceModel *model);
    // A Log off that waits for the receive path: the batch from block
    // places the mark among the frames the window took, once it is known.
    void placeHeldLogOff(const XBlock *block, int batchSize);
    // Before each frame taken in: the log closes at the mark.
    void passHeldLogOff()
    {
        if (m_heldLogOff && m_framesDone == m_heldLogOff->framesBefore)
            endHeldLogOff();
        ++m_framesDone;
    }
    // The receive path handed on what came before the Log off.
    void heldLogOffHandedOn(quint32 session);
    void endHeldLogOff();
    // The key text of an analysis-table row; empty for no such row.
    QString analysisKeyText(int row) const;
    void setKeyVisible(const QString &keyText, bool visible);
    void addKeyToFilter(const QString &keyText, bool include);
    // The status line's note on the frames the log left out.
    QString logLeftOutText(quint64 leftOut) const;

    QTimer m_refreshTimer;
    TraceView *m_traceView = nullptr;
    QAction *m_actionPredefinedFilter = nullptr;
    QAction *m_actionAnalisysFilter = nullptr;
    QAction *m_actionToggleDisplay = nullptr;
    QAction *m_actionToggleTimeMode = nullptr;
    QAction *m_actionClear = nullptr;
    QAction *m_actionUpdatePause = nullptr;
    QAction *m_actionSearchPrev = nullptr;
    QAction *m_actionSearchNext = nullptr;
    QAction *m_actionLogMessages = nullptr;
    QSplitter *m_splitter = nullptr;
    QStackedWidget *m_sidePane = nullptr;
    QWidget *m_detailPage = nullptr;
    QWidget *m_analysisPage = nullptr;
    QTableWidget *m_tblAnalisysFilter = nullptr;
    QComboBox *m_searchBox = nullptr;
    QStatusBar *m_statusBar = nullptr;
    QLabel *m_statusLabel = nullptr;
    int m_frameCounter = 0;
    double m_byteCounter = 0;
    bool m_bulkUpdate = false;
    std::deque<FrameDataWrapper> m_intake;
    // Of the intake, the frames that will make rows, and of those the ones
    // that will be shown.
    int m_intakeRows = 0;
    int m_intakeShown = 0;
    // What a held Log off's mark needs once its window went: the log handed
    // to TraceLogFinisher (0 while the window is there) and the block's
    // frames the window had taken.
    struct HeldLogAfterWindow
    {
        quint64 logId = 0;
        quint64 takenThrough = 0;
    };
    // A Log off while the receive path held frames: the frames its block
    // gathered for the windows before the mark ran in the dispatcher's
    // thread (cut, the block's count then; max until then) are logged,
    // those after it not. framesBefore: the frames the window took before
    // the mark, once a batch told it.
    struct HeldLogOff
    {
        QPointer<XBlock> block;
        std::shared_ptr<std::atomic<quint64>> cut; // XBlock::WindowStreamCount
        quint32 session = 0;
        quint64 framesBefore = std::numeric_limits<quint64>::max();
        // The block's count of held frames it left out for the windows
        // (XBlock::heldNotHandedEver) at the click, and at the mark (max
        // until then): those between were the log's.
        quint64 heldNotTakenAtClick = 0;
        std::shared_ptr<std::atomic<quint64>> heldNotTakenAtMark;
        // The block's frames handed to the windows (handedToWindowsEver)
        // by the last batch the window took from it.
        quint64 takenThrough = 0;
        // Filled as the window goes before the mark: the log then handed
        // to TraceLogFinisher, told at the mark what it misses.
        std::shared_ptr<HeldLogAfterWindow> afterWindow;
    };
    std::optional<HeldLogOff> m_heldLogOff;
    quint64 m_framesTaken = 0; // handed to the window by its blocks
    quint64 m_framesDone = 0;  // of them, taken in (shown or counted)
    // The blocks that hand the window its batches.
    QVector<QPointer<XBlock>> m_sources;
    quint64 m_rowsNotShown = 0;
    SaveFileChooser m_chooseSaveFile;
    ErrorReporter m_reportError;
};
