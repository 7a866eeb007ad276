#include "tracewindow.h"

#include "checkboxheaderview.h"
#include "framefiltertable.h"
#include "tracecolumn.h"
#include "tracelogfinisher.h"
#include "tracemodel.h"
#include "traceview.h"
#include "tvfilter.h"
#include "tvfilterdialog.h"

#include <settings/appconfig.h>
#include <device/xbusframe.h>
#include <logging/logfileregistry.h>
#include <logging/xframelogger.h>
#include <project/iproject.h>
#include <project/projectstore.h>
#include <project/savefiledialog.h>
#include <project/xframedispatcher.h>
#include <simulation/xblock.h>
#include <settings/typednumber.h>

#include <utility>

#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QDir>
#include <QDateTime>
#include <QDebug>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyle>
#include <QTableWidget>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>

#include <climits>
#include <cmath>

// The tool bar images live in the library; a static library must pull its
// resources in by hand.
static void initTraceWindowResources()
{
    Q_INIT_RESOURCE(tracewindow);
}

namespace {

const QString kFiltersType = QStringLiteral("FiltersType");
const QString kPassFilters = QStringLiteral("PassFilters");
const QString kBlockFilters = QStringLiteral("BlockFilters");

QString storeValue(ProjectStoreNode *node, const QString &key)
{
    return node ? node->child(key)->value : QString();
}

} // namespace

TraceWindow::TraceWindow(IProject *project, int interfaceIndex, const QString &title)
    : MdiWindow(TraceKind, ":/images/tb_traceWindow.png", project, interfaceIndex,
                QStringLiteral("TraceWindows"), title)
{
    initTraceWindowResources();
    // The icon was looked up before the resources were surely in.
    setWindowIcon(QIcon(QStringLiteral(":/images/tb_traceWindow.png")));
    const int parentWidth = parentWidget() ? parentWidget()->width() : 0;

    buildToolBar();
    buildSplitter();
    buildStatusBar();

    if (TraceModel *model = traceModel()) {
        if (project && project->projectStore())
            model->setRowLimitNode(project->projectStore()->root());
    }

    if (project) {
        connect(project, &IProject::sigActionStart, this, &TraceWindow::on_actionClear_triggered);
        if (project->dispatcher()) {
            connect(project->dispatcher(), &XFrameDispatcher::gotFrame, this,
                    &TraceWindow::gotFrames, Qt::QueuedConnection);
        }
    }
    connect(&m_refreshTimer, &QTimer::timeout, this, &TraceWindow::refreshTick);
    m_refreshTimer.setInterval(RefreshIntervalMs);
    m_refreshTimer.start();

    // Right three quarters of the MDI area, three eighths high. Without an
    // area there is nothing to measure; the window keeps its own size.
    if (parentWidth > 0) {
        const int width = parentWidth * 3 / 4;
        setGeometry(parentWidth - width, 0, width, parentWidth * 3 / 8);
    }

    if (TraceModel *model = traceModel()) {
        model->setSettleHandler([this] { settleIntake(); });
        connect(model, &TraceModel::updatedFiltersList, this, &TraceWindow::updateFilterList);
        connect(model, &TraceModel::updatedFrameInfoList, this, &TraceWindow::updateFrameInfoList);
        // Told in the writing thread: the window hears of it in its own.
        model->setLogFailureHandler(this, [this](const QString &text) { loggingFailed(text); });
    }
    loadFilterSettings();
}

TraceWindow::~TraceWindow()
{
    m_refreshTimer.stop();
    // Every frame the window received reaches the log, which the model's
    // log thread finishes behind: the window goes at once.
    trigger(Control::Close);
    // A log still on while the receive path holds frames that came before
    // is switched off as Log off would: the frames the window no longer
    // takes are counted once they were handed on.
    if (TraceModel *model = traceModel()) {
        if (!m_heldLogOff && model->isLogging())
            holdLogOff(model);
    }
    // A log kept open for what the receive path holds goes now; its mark
    // tells the finisher what the file misses of that.
    if (m_heldLogOff) {
        if (TraceModel *model = traceModel()) {
            m_heldLogOff->afterWindow->takenThrough = m_heldLogOff->takenThrough;
            m_heldLogOff->afterWindow->logId = model->handOverHeldLog(m_heldLogOff->session);
        }
        m_heldLogOff.reset();
    }
    if (TraceModel *model = traceModel()) {
        model->setSettleHandler(nullptr);
        model->setLogFailureHandler(nullptr, nullptr);
    }
    // The model's count cells point into the table; the table goes first.
    if (TraceModel *model = traceModel())
        model->resetCountCells();
}

TraceModel *TraceWindow::traceModel() const
{
    return m_traceView ? m_traceView->traceModel() : nullptr;
}

QList<QAction *> TraceWindow::toolBarActions() const
{
    return {m_actionPredefinedFilter, m_actionAnalisysFilter, m_actionToggleDisplay,
            m_actionToggleTimeMode,   m_actionClear,          m_actionUpdatePause,
            m_actionSearchPrev,       m_actionSearchNext,     m_actionLogMessages};
}

void TraceWindow::buildToolBar()
{
    auto *toolBar = new QToolBar(this);
    setToolBar(toolBar);
    auto add = [toolBar](const char *icon, const QString &text, bool checkable) {
        QAction *action = toolBar->addAction(QIcon(QString::fromLatin1(icon)), text);
        action->setCheckable(checkable);
        return action;
    };
    m_actionPredefinedFilter = add(":images/tb_filter.png", tr("Predefined Filter"), false);
    m_actionAnalisysFilter = add(":images/tb_search.png", tr("Analisys Filter"), false);
    toolBar->addSeparator();
    m_actionToggleDisplay =
        add(":images/tb_toggleDisplayMode.png", tr("Toggle Display Mode"), true);
    m_actionToggleTimeMode =
        add(":images/tb_toggleTime.png", tr("Toggle Time Absolute/Relative"), true);
    m_actionClear = add(":images/tb_clear.png", tr("Clear Frames"), false);
    m_actionUpdatePause = add(":images/tb_controlPause.png", tr("Update Pause/Resume"), true);
    toolBar->addSeparator();
    m_searchBox = new QComboBox;
    m_searchBox->setEditable(true);
    m_searchBox->setMinimumContentsLength(20);
    toolBar->addWidget(m_searchBox);
    m_actionSearchPrev = add(":images/tb_searchXminus.png", tr("Search Prev"), false);
    m_actionSearchNext = add(":images/tb_searchXplus.png", tr("Search Next"), false);
    toolBar->addSeparator();
    m_actionLogMessages = add(":images/tb_traceLog.png", tr("Log Messages to File"), true);

    connect(m_actionPredefinedFilter, &QAction::triggered, this,
            &TraceWindow::on_actionPredefinedFilter_triggered);
    connect(m_actionAnalisysFilter, &QAction::triggered, this,
            &TraceWindow::on_actionAnalisysFilter_triggered);
    connect(m_actionToggleDisplay, &QAction::triggered, this,
            &TraceWindow::on_actionToggleDisplay_triggered);
    connect(m_actionToggleTimeMode, &QAction::triggered, this,
            &TraceWindow::on_actionToggleTimeMode_triggered);
    connect(m_actionClear, &QAction::triggered, this, &TraceWindow::on_actionClear_triggered);
    connect(m_actionUpdatePause, &QAction::triggered, this,
            &TraceWindow::on_actionUpdatePause_triggered);
    connect(m_actionSearchPrev, &QAction::triggered, this,
            &TraceWindow::on_actionSearchPrev_triggered);
    connect(m_actionSearchNext, &QAction::triggered, this,
            &TraceWindow::on_actionSearchNext_triggered);
    connect(m_searchBox->lineEdit(), &QLineEdit::returnPressed, this,
            &TraceWindow::on_actionSearchNext_triggered);
    connect(m_actionLogMessages, &QAction::triggered, this,
            &TraceWindow::on_actionLogMessages_triggered);

    toolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    const int iconSide = style()->pixelMetric(QStyle::PM_SmallIconSize);
    toolBar->setIconSize(QSize(iconSide, iconSide));
    contentLayout()->addWidget(toolBar);
}

void TraceWindow::buildSplitter()
{
    m_splitter = new QSplitter(Qt::Horizontal, innerWidget());
    m_sidePane = new QStackedWidget;

    // The detail page is reserved; nothing fills its tree yet.
    m_detailPage = new QWidget;
    auto *detailLayout = new QGridLayout(m_detailPage);
    detailLayout->setContentsMargins(0, 0, 0, 0);
    detailLayout->addWidget(new QTreeView, 0, 0);
    m_sidePane->addWidget(m_detailPage);

    m_analysisPage = new QWidget;
    auto *analysisLayout = new QGridLayout(m_analysisPage);
    analysisLayout->setContentsMargins(0, 0, 0, 0);
    m_tblAnalisysFilter = new QTableWidget;
    analysisLayout->addWidget(m_tblAnalisysFilter, 0, 0);
    m_sidePane->addWidget(m_analysisPage);
    buildAnalysisTable();

    m_splitter->addWidget(m_sidePane);
    m_traceView = new TraceView(project(), interfaceIndex(), m_splitter);
    m_splitter->addWidget(m_traceView);
    m_splitter->setSizes({0, 1});
    m_splitter->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    contentLayout()->addWidget(m_splitter);
}

void TraceWindow::buildStatusBar()
{
    m_statusBar = new QStatusBar;
    m_statusBar->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    m_statusLabel = new QLabel;
    m_statusLabel->setMinimumSize(200, 0);
    m_statusLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_statusBar->addPermanentWidget(m_statusLabel, 0);
    contentLayout()->addWidget(m_statusBar);
}

void TraceWindow::buildAnalysisTable()
{
    QTableWidget *table = m_tblAnalisysFilter;
    CCheckBoxHeaderView *header = setUpFrameFilterTable(table);
    connect(header, &CCheckBoxHeaderView::checkStausChange, this,
            &TraceWindow::checkStatusAllSlots);

    connect(table, &QTableWidget::cellChanged, this, &TraceWindow::filterTableWidgetItemChanged);
    table->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(table, &QWidget::customContextMenuRequested, this,
            &TraceWindow::tblAnalisysFilter_customContextMenu);
}

void TraceWindow::processFrame(const FrameDataWrapper &frame)
{
    passHeldLogOff();
    m_traceView->appendFrame(frame);
    if (frame.data)
        m_byteCounter += frame.data->data.size();
    ++m_frameCounter;
}

void TraceWindow::appendFrames(const FrameBatch &batch)
{
    // A control takes in what its blocks gathered and did not hand on yet.
    auto *block = qobject_cast<XBlock *>(sender());
    followSource(block);
    if (m_heldLogOff)
        placeHeldLogOff(block, batch.size());
    m_framesTaken += quint64(batch.size());
    TraceModel *model = traceModel();
    // What the block left out for its windows came before this batch was
    // handed on: a log on then misses it, unless the trace was paused,
    // which logs nothing.
    if (block && model && m_traceView->updating() && block->notHandedBeforeBatch() > 0)
        model->logNotTaken(quint64(block->notHandedBeforeBatch()));
    // Paused or by identifier, a frame makes no new row: take it in now.
    if (!model || !m_traceView->updating() || model->byIdMode()) {
        takeIntake(); // what came before goes first
        for (const FrameDataWrapper &frame : batch)
            processFrame(frame);
        if (model)
            model->submitLog();
        return;
    }
    for (const FrameDataWrapper &frame : batch)
        noteIntake(model, frame, 1);
    m_intake.insert(m_intake.end(), batch.cbegin(), batch.cend());
    // When more frames come in than the trace can keep, the older ones are
    // only counted and logged: making rows that the row limit drops at once
    // is what would let a busy bus outrun the window, and holding them
    // until the tick what would grow its memory.
    const int limit = model->rowLimit();
    while (int(m_intake.size()) > limit) {
        const FrameDataWrapper &frame = m_intake.front();
        noteIntake(model, frame, -1);
        passHeldLogOff();
        model->countFrame(frame);
        if (frame.data)
            m_byteCounter += frame.data->data.size();
        ++m_frameCounter;
        ++m_rowsNotShown;
        m_intake.pop_front();
    }
    // What waits for the tick counts against the limit now: while the
    // window runs behind, its rows and what waits together never hold more
    // records than the trace keeps.
    model->makeRoomFor(m_intakeRows, m_intakeShown);
    model->submitLog();
}

void TraceWindow::followSource(XBlock *block)
{
    if (block && !m_sources.contains(block))
        m_sources.append(block);
}

void TraceWindow::forgetSource(XBlock *block)
{
    m_sources.removeAll(block);
    m_sources.removeAll(nullptr);
}

void TraceWindow::noteIntake(const TraceModel *model, const FrameDataWrapper &frame, int step)
{
    // A frame without a record makes no row.
    if (!frame.data)
        return;
    m_intakeRows += step;
    if (model->wouldShow(*frame.data))
        m_intakeShown += step;
}

void TraceWindow::settle()
{
    if (TraceModel *model = traceModel())
        model->settle();
    else
        takeIntake();
}

void TraceWindow::takeIntake()
{
    if (m_intake.empty())
        return;
    std::deque<FrameDataWrapper> intake;
    intake.swap(m_intake);
    m_intakeRows = 0;
    m_intakeShown = 0;
    for (const FrameDataWrapper &frame : intake)
        processFrame(frame);
}

void TraceWindow::takeGathered()
{
    // The frames a block gathered reached the window before the click,
    // whether or not its queued call came round before the click did: a
    // window whose thread runs late (one row per identifier on a busy
    // machine) would otherwise take them in as the state after it says.
    m_sources.removeAll(nullptr);
    for (const QPointer<XBlock> &block : QVector<QPointer<XBlock>>(m_sources)) {
        if (block)
            block->handGatheredToWindows();
    }
    takeIntake();
}

void TraceWindow::settleIntake()
{
    takeGathered();
    TraceModel *model = traceModel();
    if (!model)
        return;
    model->submitLog();
    // The rows a live view made since the tick are on screen before the
    // change, as the tick would have put them.
    if (m_frameCounter > 0 && m_traceView->updating())
        model->onFramesArrived(m_frameCounter);
}

qint64 TraceWindow::framesNotShown() const
{
    qint64 notShown = 0;
    for (const QPointer<XBlock> &block : m_sources) {
        if (block)
            notShown += block->framesNotHandedToWindows();
    }
    return notShown;
}

void TraceWindow::gotFrames(int framesSinceLastUpdate)
{
    m_frameCounter += framesSinceLastUpdate;
}

void TraceWindow::refreshTick()
{
    takeIntake();
    TraceModel *model = traceModel();
    if (model)
        model->submitLog();
    const int frames = m_frameCounter;
    if (frames > 0) {
        if (model && m_traceView->updating()) {
            model->onFramesArrived(frames);
            if (!model->byIdMode())
                m_traceView->scrollToBottom();
        }
        emit framesUpdated(frames);
    }
    if (model) {
        // Counts are sent once per tick, whether or not the view is paused.
        model->flushFrameInfoUpdates();
        if (model->takeFrameInfoChanged())
            updateFilterList();
        const double kbps = m_byteCounter * 8 * 4 / 1024;
        QString status = tr("FC: %1, TC: %2 Kbps")
                             .arg(model->frameInfos().size())
                             .arg(QString::number(kbps, 'f', 1));
        if (m_rowsNotShown > 0)
            status += tr(", %1 rows not shown").arg(m_rowsNotShown);
        // The program's status bar was told by the block.
        if (const qint64 notShown = framesNotShown())
            status += QStringLiteral(", ") + XBlock::notShownText(notShown);
        if (m_actionLogMessages->isChecked() && model->logLeftOut() > 0)
            status += QStringLiteral(", ") + logLeftOutText(model->logLeftOut());
        m_statusLabel->setText(status);
        // Told once per log in the program's status bar, as the program's
        // own frames the dispatcher had no room for are; the status line
        // above keeps the count.
        if (model->logStartedLeavingOut() && project()) {
            emit project()->showMessage(
                tr("The trace of %1 does not keep up with its log file: %2")
                    .arg(title(), logLeftOutText(model->logLeftOut())));
        }
        m_byteCounter = 0;
    }
    m_frameCounter = 0;
}

void TraceWindow::trigger(Control control, int row, bool on)
{
    // A row names the table as the caller sees it now: its key is read
    // before anything may rebuild the table.
    trigger(control, analysisKeyText(row), on);
}

void TraceWindow::trigger(Control control, const QString &rowKey, bool on)
{
    // The window that goes takes in what reached it; its model hands its
    // log over with every frame it was given (no bound leaves the last ones
    // out untold) and the file is finished behind.
    if (control == Control::Close) {
        takeGathered();
        return;
    }
    settle();
    TraceModel *model = traceModel();
    switch (control) {
    case Control::LogSwitch:
        switchLog();
        break;
    case Control::Pause:
        m_traceView->setUpdating(!m_actionUpdatePause->isChecked());
        break;
    case Control::DisplayMode:
        m_traceView->toggleDisplayMode();
        break;
    case Control::FilterDialog:
        if (model) {
            TVFilterDialog dialog(model->filter(), this);
            dialog.exec();
        }
        break;
    case Control::RowCheckBox:
        setKeyVisible(rowKey, on);
        break;
    case Control::AllRowsCheckBox:
        m_bulkUpdate = true;
        for (int r = 0; r < m_tblAnalisysFilter->rowCount(); ++r) {
            if (QTableWidgetItem *check = m_tblAnalisysFilter->item(r, 0))
                check->setData(Qt::CheckStateRole, on ? Qt::Checked : Qt::Unchecked);
        }
        m_bulkUpdate = false;
        if (model)
            model->setAllFrameInfoVisible(on);
        break;
    case Control::RowFilter:
        addKeyToFilter(rowKey, on);
        break;
    case Control::Clear:
        m_rowsNotShown = 0;
        m_traceView->clearFrames();
        m_traceView->setUpdating(true);
        m_actionUpdatePause->setChecked(false);
        break;
    case Control::Close:
        break;
    }
}

void TraceWindow::on_actionPredefinedFilter_triggered()
{
    trigger(Control::FilterDialog);
}

void TraceWindow::on_actionAnalisysFilter_triggered()
{
    const int paneSize = m_splitter->sizes().value(0);
    const int w = width();
    if (paneSize == 0)
        m_splitter->setSizes({w / 4, w * 3 / 4});
    else if (m_sidePane->currentIndex() == 1)
        m_splitter->setSizes({0, 1});
    m_sidePane->setCurrentIndex(1);
}

void TraceWindow::on_actionDetailView_triggered()
{
    const int w = width();
    if (m_splitter->sizes().value(0) != 0)
        m_splitter->setSizes({0, 1});
    else
        m_splitter->setSizes({w / 4, w * 3 / 4});
}

void TraceWindow::on_actionToggleDisplay_triggered()
{
    trigger(Control::DisplayMode);
}

void TraceWindow::on_actionToggleTimeMode_triggered()
{
    if (TraceModel *model = traceModel())
        model->setRelativeTime(!model->relativeTime());
}

void TraceWindow::on_actionClear_triggered()
{
    // Frames that arrived before the clear still reach the logger.
    trigger(Control::Clear);
}

void TraceWindow::on_actionUpdatePause_triggered()
{
    trigger(Control::Pause);
}

void TraceWindow::on_actionSearchPrev_triggered()
{
    m_traceView->search(m_searchBox->currentText(), false);
}

void TraceWindow::on_actionSearchNext_triggered()
{
    m_traceView->search(m_searchBox->currentText(), true);
}

QString TraceWindow::logFileFilter(int interfaceIndex)
{
    if (interfaceIndex == BusLin1 || interfaceIndex == BusLin2)
        return tr("Corvane Log Files (*.%1);;All Files (*.*)").arg(QLatin1String(LogSuffixBlf));
    return tr("Corvane Log Files (*.%1);;Corvane Log Files (*.%2);;Corvane Log Files "
              "(*.%3);;All Files (*.*)")
        .arg(QLatin1String(LogSuffixBlf), QLatin1String(LogSuffixAsc),
             QLatin1String(LogSuffixBin));
}

QString TraceWindow::proposedLogName(const QString &folder)
{
    return QLatin1Char('/') + LogFileRegistry::proposeName(folder);
}

TraceWindow::LogLimits TraceWindow::logLimits(ProjectStoreNode *storeRoot)
{
    LogLimits limits;
    if (!storeRoot)
        return limits;
    ProjectStoreNode *global = storeRoot->child(QStringLiteral("Global"));
    // As the user typed them, in whatever language: "0,5" from a German
    // colleague's project is half a megabyte here too.
    const QString filesText = global->child(QStringLiteral("logFiles"))->value;
    const QString sizeText = global->child(QStringLiteral("SizePerFile"))->value;
    const std::optional<double> files = TypedNumber::readStored(filesText);
    const std::optional<double> megabytes = TypedNumber::readStored(sizeText);
    if ((!files && !filesText.trimmed().isEmpty()) || (!megabytes && !sizeText.trimmed().isEmpty())) {
        limits.refusal = tr("The project's log limits are no numbers (number of files \"%1\", size per file "
                            "\"%2\"): correct them in Project > Project Settings, Log and Buffers.")
                             .arg(filesText, sizeText);
        return limits;
    }
    if (files && std::floor(*files) == *files && *files >= 1)
        limits.maxBackupFiles = int(qMin(std::floor(*files), double(INT_MAX))) - 1;
    if (megabytes && *megabytes > 0) {
        // In 64 bits: 2048 MB and more do not fit an int. Beyond any disk,
        // the size is capped rather than overflowing.
        const double bytes = std::floor(*megabytes * 1024 * 1024);
        limits.maxFileSize = bytes >= 9.0e18 ? qint64(9e18) : qint64(bytes);
    }
    return limits;
}

void TraceWindow::reportLogError(const QString &text)
{
    if (m_reportError)
        m_reportError(this, text);
    else
        QMessageBox::warning(this, tr("Log Messages to File"), text);
}

void TraceWindow::loggingFailed(const QString &text)
{
    TraceModel *model = traceModel();
    XFrameLogger *logger = model ? model->logger() : nullptr;
    // Logging switched on again meanwhile is not the one that stopped.
    if (!logger || !logger->isOpen())
        m_actionLogMessages->setChecked(false);
    reportLogError(text);
}

QString TraceWindow::logLeftOutText(quint64 leftOut) const
{
    return tr("%1 frames left out of the log, the disk or the window does not keep up").arg(leftOut);
}

void TraceWindow::on_actionLogMessages_triggered()
{
    // The frames that came before the click go the way logging was then,
    // also while the file dialog below is open.
    trigger(Control::LogSwitch);
}

void TraceWindow::switchLog()
{
    TraceModel *model = traceModel();
    if (!model)
        return;
    XFrameLogger *logger = model->logger();
    if (!m_actionLogMessages->isChecked()) {
        // A log left open for what the receive path holds is told once
        // that was handed on and its file finished: the count is not
        // known before.
        if (stopLog(model))
            return;
        if (const quint64 leftOut = model->logLeftOut())
            reportLogError(logLeftOutText(leftOut) + QLatin1Char('.'));
        return;
    }
    if (!logger) {
        m_actionLogMessages->setChecked(false);
        reportLogError(tr("The traffic of this interface cannot be logged to a file."));
        return;
    }

    const QString filter = logFileFilter(interfaceIndex());
    AppConfig *config = AppConfig::instance();
    // The first log goes beside the project, as the simulation box's does;
    // after that, where the user chose the last one.
    const QString proposed = LogFileRegistry::proposePath(
        config->lastLogFolder(), project() ? project()->canonicalFilePath() : QString());
    const QString fileName =
        m_chooseSaveFile ? m_chooseSaveFile(this, tr("Save"), proposed, filter)
                         : SaveFileDialog::getSaveFileName(this, tr("Save"), proposed, filter);
    if (fileName.isEmpty()) {
        m_actionLogMessages->setChecked(false);
        return;
    }
    config->setLastLogFolder(QFileInfo(fileName).path());

    ProjectStore *store = project() ? project()->projectStore() : nullptr;
    const LogLimits limits = logLimits(store ? store->root() : nullptr);
    if (!limits.refusal.isEmpty()) {
        m_actionLogMessages->setChecked(false);
        reportLogError(limits.refusal);
        return;
    }
    qDebug() << QStringLiteral("maxFileSize = %1, maxBackupFiles = %2")
                    .arg(limits.maxFileSize)
                    .arg(limits.maxBackupFiles);
    // A logger that refused the file must not look active. The model may
    // have made a new logger for it: the file before is still written.
    // A log still open for what came before its Log off ends here; what
    // the receive path hands on from now on goes to the new file.
    m_heldLogOff.reset();
    if (!model->startLog(fileName, limits.maxFileSize, limits.maxBackupFiles)) {
        m_actionLogMessages->setChecked(false);
        logger = model->logger();
        if (!logger)
            reportLogError(tr("The traffic of this interface cannot be logged to a file."));
        else if (!logger->errorShown())
            reportLogError(logger->errorString());
    }
}

bool TraceWindow::stopLog(TraceModel *model)
{
    if (holdLogOff(model))
        return true;
    model->stopLog();
    return false;
}

bool TraceWindow::holdLogOff(TraceModel *model)
{
    // Frames that came before the switch and that the receive path still
    // holds (its time line waiting to tell their period) reach the window
    // later: the file closes once they are handed on, settled or given up.
    // The window knows the mark's place among the frames of its one block.
    XFrameDispatcher *dispatcher = project() ? project()->dispatcher() : nullptr;
    m_sources.removeAll(nullptr);
    if (!dispatcher || !dispatcher->isHolding() || m_sources.size() != 1)
        return false;
    HeldLogOff heldLogOff;
    heldLogOff.block = m_sources.first();
    heldLogOff.cut = std::make_shared<std::atomic<quint64>>(std::numeric_limits<quint64>::max());
    heldLogOff.session = model->stopLogButReceived();
    const XBlock::WindowStreamCount heldNotTaken = heldLogOff.block->heldNotHandedEver();
    heldLogOff.heldNotTakenAtClick = heldNotTaken->load(std::memory_order_acquire);
    heldLogOff.heldNotTakenAtMark = std::make_shared<std::atomic<quint64>>(std::numeric_limits<quint64>::max());
    heldLogOff.takenThrough = heldLogOff.block->handedToWindowsEver();
    heldLogOff.afterWindow = std::make_shared<HeldLogAfterWindow>();
    m_heldLogOff = heldLogOff;
    const XBlock::WindowStreamCount gathered = heldLogOff.block->gatheredForWindowsEver();
    const auto cut = heldLogOff.cut;
    const auto atMark = heldLogOff.heldNotTakenAtMark;
    const quint64 atClick = heldLogOff.heldNotTakenAtClick;
    const auto afterWindow = heldLogOff.afterWindow;
    QPointer<TraceWindow> self(this);
    const quint32 session = heldLogOff.session;
    const bool waits = dispatcher->handOnThen([gathered, cut, heldNotTaken, atMark, atClick, afterWindow, self,
                                              session] {
        atMark->store(heldNotTaken->load(std::memory_order_acquire), std::memory_order_release);
        cut->store(gathered->load(std::memory_order_acquire), std::memory_order_release);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [cut, atMark, atClick, afterWindow, self, session] {
                if (self) {
                    self->heldLogOffHandedOn(session);
                    return;
                }
                if (afterWindow->logId == 0)
                    return;
                // The window went first: what its block gathered before
                // the mark after the window's last batch never reached
                // the log, nor did the held frames it left out meanwhile.
                const quint64 before = cut->load(std::memory_order_acquire);
                const quint64 notTaken = before > afterWindow->takenThrough ? before - afterWindow->takenThrough : 0;
                TraceLogFinisher::instance().settleLateCount(
                    afterWindow->logId, notTaken + (atMark->load(std::memory_order_acquire) - atClick));
            },
            Qt::QueuedConnection);
    });
    if (!waits)
        endHeldLogOff();
    return true;
}

void TraceWindow::placeHeldLogOff(const XBlock *block, int batchSize)
{
    if (!block || block != m_heldLogOff->block)
        return;
    m_heldLogOff->takenThrough = block->handedToWindowsEver();
    if (m_heldLogOff->framesBefore != std::numeric_limits<quint64>::max())
        return;
    const quint64 cut = m_heldLogOff->cut->load(std::memory_order_acquire);
    if (cut == std::numeric_limits<quint64>::max())
        return; // the mark did not run: every frame of the batch came before it
    const quint64 batchStart = block->handedToWindowsEver() - quint64(batchSize);
    m_heldLogOff->framesBefore = m_framesTaken + (cut > batchStart ? cut - batchStart : 0);
}

void TraceWindow::heldLogOffHandedOn(quint32 session)
{
    if (!m_heldLogOff || m_heldLogOff->session != session)
        return;
    // What the block gathered before the mark is taken in; the log closes
    // at the mark, or here when no frame came after it.
    settle();
    if (m_heldLogOff && m_heldLogOff->session == session)
        endHeldLogOff();
}

void TraceWindow::endHeldLogOff()
{
    const quint32 session = m_heldLogOff->session;
    // The held frames the block left out for the windows before the mark
    // were the log's; none when the mark did not run.
    const quint64 atMark = m_heldLogOff->heldNotTakenAtMark->load(std::memory_order_acquire);
    const quint64 heldNotTaken = atMark == std::numeric_limits<quint64>::max()
                                     ? 0
                                     : atMark - m_heldLogOff->heldNotTakenAtClick;
    m_heldLogOff.reset();
    if (TraceModel *model = traceModel())
        model->closeHandedOnLog(session, heldNotTaken);
}

void TraceWindow::on_actionLogBufferToFile_triggered()
{
    TraceModel *model = traceModel();
    if (!model)
        return;
    const QString proposed =
        tr("log_%1").arg(QLocale::c().toString(QDateTime::currentDateTime(),
                                               QStringLiteral("yyyyMMddhhmmss")));
    const QString filter = tr("Corvane Log Files (*.%1);;Corvane Log Files (*.%2);;All Files (*.*)")
                               .arg(QLatin1String(LogSuffixAsc), QLatin1String(LogSuffixBin));
    const QString fileName =
        m_chooseSaveFile ? m_chooseSaveFile(this, tr("Save"), proposed, filter)
                         : SaveFileDialog::getSaveFileName(this, tr("Save"), proposed, filter);
    if (fileName.isEmpty())
        return;
    if (!model->saveRowsToFile(fileName))
        reportLogError(tr("Cannot write the file %1.").arg(QDir::toNativeSeparators(fileName)));
}

void TraceWindow::updateFilterList()
{
    TraceModel *model = traceModel();
    if (!model)
        return;
    QTableWidget *table = m_tblAnalisysFilter;
    // Filling the table is not the user checking boxes.
    const QSignalBlocker blocker(table);
    table->clearSelection();
    table->clearContents();
    table->setRowCount(0);
    auto &infos = model->frameInfos();
    table->setRowCount(infos.size());
    int row = 0;
    for (auto it = infos.begin(); it != infos.end(); ++it, ++row) {
        FrameInfo &info = it.value();
        auto *check = new QTableWidgetItem;
        check->setData(Qt::CheckStateRole, info.visible ? Qt::Checked : Qt::Unchecked);
        auto *key = new QTableWidgetItem(
            frameInfoKeyText(info.busId == BusFlexRay1, info.id, info.baseCycle, info.repetition));
        auto *count = new QTableWidgetItem(QString::number(info.count));
        table->setItem(row, 0, check);
        table->setItem(row, 1, key);
        table->setItem(row, 2, count);
        info.countCell = count;
    }
    // Wide enough for the key texts (FlexRay keys are long), never narrower
    // than the initial width.
    table->resizeColumnToContents(1);
    table->setColumnWidth(1, qMax(table->columnWidth(1), 50));
}

void TraceWindow::updateFrameInfoList(qulonglong key)
{
    TraceModel *model = traceModel();
    if (!model)
        return;
    const auto it = model->frameInfos().constFind(key);
    if (it == model->frameInfos().constEnd() || !it.value().countCell)
        return;
    it.value().countCell->setData(Qt::DisplayRole, QString::number(it.value().count));
}

void TraceWindow::filterTableWidgetItemChanged(int row, int col)
{
    if (col != 0 || m_bulkUpdate || !traceModel())
        return;
    const QTableWidgetItem *check = m_tblAnalisysFilter->item(row, 0);
    if (!check)
        return;
    trigger(Control::RowCheckBox, row, check->data(Qt::CheckStateRole).toInt() == Qt::Checked);
}

QString TraceWindow::analysisKeyText(int row) const
{
    const QTableWidgetItem *keyItem = row >= 0 ? m_tblAnalisysFilter->item(row, 1) : nullptr;
    return keyItem ? keyItem->text() : QString();
}

void TraceWindow::setKeyVisible(const QString &keyText, bool checked)
{
    TraceModel *model = traceModel();
    if (!model || keyText.isEmpty())
        return;
    quint32 id = 0;
    quint8 baseCycle = 0;
    quint8 repetition = 0;
    int kind = 0;
    parseIdFilterText(keyText, &id, &baseCycle, &repetition, &kind);
    const quint64 key = kind == 1 ? frameInfoKey(BusFlexRay1, id, baseCycle, repetition) : id;
    model->setFrameInfoVisible(key, checked);
}

void TraceWindow::checkStatusAllSlots(bool isChecked)
{
    trigger(Control::AllRowsCheckBox, -1, isChecked);
}

void TraceWindow::addRowToFilter(int row, bool include)
{
    trigger(Control::RowFilter, row, include);
}

void TraceWindow::addKeyToFilter(const QString &keyText, bool include)
{
    TraceModel *model = traceModel();
    if (!model || keyText.isEmpty())
        return;
    // The lists hold identifiers; a FlexRay key text gives its slot, which
    // is what the filter compares for FlexRay keys.
    quint32 id = 0;
    quint8 baseCycle = 0;
    quint8 repetition = 0;
    int kind = 0;
    parseIdFilterText(keyText, &id, &baseCycle, &repetition, &kind);
    if (include) {
        qDebug() << "actionAddPassFilter selected";
        model->filter()->addInclude(id);
    } else {
        qDebug() << "actionAddBlockFilter selected";
        model->filter()->addExclude(id);
    }
}

void TraceWindow::tblAnalisysFilter_customContextMenu(QPoint point)
{
    QTableWidgetItem *item = m_tblAnalisysFilter->itemAt(point);
    if (!item)
        return;
    // The menu's loop runs the tick, which may rebuild the table with other
    // keys in every row: the row clicked is known by its key alone.
    const int row = item->row();
    const QString keyText = analysisKeyText(row);
    qDebug() << tr("right click on item %1 %2, id = %3").arg(row).arg(item->column()).arg(keyText);

    QMenu menu(this);
    QAction *includeAction = menu.addAction(tr("&Add as Include Filter"));
    QAction *excludeAction = menu.addAction(tr("&Add as Exclude Filter"));
    QAction *chosen = menu.exec(QCursor::pos());
    if (chosen == includeAction || chosen == excludeAction)
        trigger(Control::RowFilter, keyText, chosen == includeAction);
}

void TraceWindow::writeSettings()
{
    ProjectStoreNode *node = configNode();
    if (!node)
        return;
    node->removeChild(nullptr);
    TraceModel *model = traceModel();
    if (!model)
        return;
    const TVFilter *filter = model->filter();
    node->child(kFiltersType)->setValue(QString::number(filter->mode));
    node->child(kPassFilters)->setValue(TVFilter::idListText(filter->includeList));
    node->child(kBlockFilters)->setValue(TVFilter::idListText(filter->excludeList));
}

void TraceWindow::loadFilterSettings()
{
    TraceModel *model = traceModel();
    ProjectStoreNode *node = configNode();
    if (!model || !node)
        return;
    TVFilter *filter = model->filter();
    const QString type = storeValue(node, kFiltersType);
    filter->mode = type.isEmpty() ? 0 : type.trimmed().toInt();
    // Identifiers are stored unsigned; those of 2^31 and above come back whole.
    for (quint64 id : TVFilter::idListFromText(storeValue(node, kPassFilters)))
        filter->addInclude(id);
    for (quint64 id : TVFilter::idListFromText(storeValue(node, kBlockFilters)))
        filter->addExclude(id);
}
