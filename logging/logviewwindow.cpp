/*
 * Runs the dialog that shows a log file one page at a time, with a filter table, a frame tree,
 * text search and a separate progress window. A file or page load disables the tree, shows the
 * progress window and calls the model; the answer comes back as model signals, and
 * loadFramesFinished or loadFailed closes the progress window and enables the tree again. The page
 * selector, the page buttons and the status text are redrawn from m_pageCount, m_currentPage and
 * the index state, which start afresh with each chosen file. Changes the code itself makes to the
 * selector or the check boxes are shielded by signal blockers and m_fillingTable, so they are not
 * taken for user input.
 */
#include "logviewwindow.h"

#include "logviewmodel.h"

#include <settings/appconfig.h>
#include <project/iproject.h>
#include <project/projectstore.h>
#include <views/checkboxheaderview.h>
#include <views/framefiltertable.h>
#include <views/spanitemdelegate.h>

#include <QAction>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMoveEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpacerItem>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTableWidget>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

constexpr int kProgressWidth = 300;
constexpr int kProgressHeight = 30;

} // namespace

LogViewWindow::LogViewWindow(IProject *project, QWidget *parent)
    : QDialog(parent), m_project(project)
{
    setWindowFlags(windowFlags() | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);
    setWindowTitle(QStringLiteral("LogViewWindow"));
    if (project && project->projectStore()) {
        m_storeNode = project->projectStore()->root()->child(QStringLiteral("LogViews"))->child(
            QStringLiteral("LogView"));
    }

    // The layout must exist before buildToolBar, which adds the toolbar to it. The order of the
    // add calls from here on is the order on screen: toolbar, splitter, page bar, status bar.
    m_mainLayout = new QVBoxLayout(this);
    buildToolBar();

    m_progress = new QProgressBar(this);
    // The dialog's own flags carry a window type, so the bar becomes a top-level window although
    // the dialog stays its parent. Its position is therefore in screen coordinates, and it does
    // not move along with the dialog by itself.
    m_progress->setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    m_progress->setRange(0, 100);
    m_progress->setMinimumWidth(kProgressWidth);
    m_progress->setAlignment(Qt::AlignHCenter);
    m_progress->hide();

    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_filterTable = new QTableWidget(m_splitter);
    buildFilterTable();
    m_treeView = new QTreeView(m_splitter);
    m_treeView->setItemDelegate(new SpanItemDelegate(m_treeView));
    m_treeView->setUniformRowHeights(true);
    m_treeView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_splitter->addWidget(m_filterTable);
    m_splitter->addWidget(m_treeView);
    // Starts with the filter table folded away. A width of 0 is also how
    // on_actionAnalisysFilter_triggered tells that it is closed.
    m_splitter->setSizes({0, 1});
    m_mainLayout->addWidget(m_splitter);

    buildPageBar();
    m_statusBar = new QStatusBar(this);
    m_fileDetails = new QLabel(m_statusBar);
    m_statusBar->addWidget(m_fileDetails, 1);
    m_mainLayout->addWidget(m_statusBar);

    // The toolbar and filter table were connected before this, but their handlers read m_model
    // when they run, not when they are connected, so creating it here is early enough.
    m_model = new LogViewModel(project, this);
    m_treeView->setModel(m_model);

    if (project && project->mainWindow()) {
        const QRect main = project->mainWindow()->geometry();
        // With a main window of 1600 by 900 at (100, 100) the dialog opens at (150, 150) with 1200
        // by 675.
        setGeometry(main.x() + 50, main.y() + 50, 3 * main.width() / 4, 3 * main.height() / 4);
    } else {
        resize(1000, 600);
    }

    connect(m_treeView, &QTreeView::collapsed, m_model, &LogViewModel::handle_collapsed);
    connect(m_treeView, &QTreeView::expanded, m_model, &LogViewModel::handle_expanded);
    connect(m_model, &LogViewModel::sigParseLogFileFinished, this, &LogViewWindow::loadLogFileFinished);
    connect(m_model, &LogViewModel::sigLoadFramesFinished, this, &LogViewWindow::loadFramesFinished);
    connect(m_model, &LogViewModel::updatedFiltersList, this, &LogViewWindow::updateFilterList);
    connect(m_model, &LogViewModel::sigCurrentParseProgress, this, &LogViewWindow::progressReported);
    connect(m_model, &LogViewModel::sigLoadFailed, this, &LogViewWindow::loadFailed);
    connect(m_model, &LogViewModel::sigPageCountChanged, this, &LogViewWindow::fillPageSelector);
    connect(m_model, &LogViewModel::sigIndexProgress, this, [this](int value) {
        m_indexPercent = value;
        showFileDetails();
    });
    // The text is stored rather than appended to the label, because showFileDetails rebuilds the
    // whole line each time and would otherwise lose it at the next index progress.
    connect(m_model, &LogViewModel::sigFramesLeftOut, this, [this](const QString &text) {
        m_leftOutText = text;
        showFileDetails();
    });
    connect(m_model, &LogViewModel::sigEndsCutShort, this, [this](const QString &text) {
        m_cutShortText = text;
        showFileDetails();
    });
    // Search results are indexes: any change of the rows makes them stale.
    auto rowsChanged = [this] { m_rowsChanged = true; };
    connect(m_model, &QAbstractItemModel::modelReset, this, rowsChanged);
    connect(m_model, &QAbstractItemModel::rowsInserted, this, rowsChanged);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, rowsChanged);
}

// View and model both belong to the dialog's object tree and are deleted by the base class
// destructors, after this body has run.
LogViewWindow::~LogViewWindow()
{
    // The view must not reach the model while the model goes.
    m_treeView->setModel(nullptr);
}

void LogViewWindow::buildToolBar()
{
    m_toolBar = new QToolBar(this);
    m_toolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    const int side = style()->pixelMetric(QStyle::PM_SmallIconSize);
    m_toolBar->setIconSize(QSize(side, side));

    m_actionAnalisysFilter =
        m_toolBar->addAction(QIcon(QStringLiteral(":images/tb_search.png")), tr("Analisys Filter"));
    m_toolBar->addSeparator();
    m_actionToggleTime = m_toolBar->addAction(QIcon(QStringLiteral(":images/tb_toggleTime.png")),
                                              tr("Toggle Time Absolute/Relative"));
    m_actionToggleTime->setCheckable(true);
    // Created without a parent, as addWidget makes the toolbar the owner; the same goes for the
    // path field and the load button.
    m_searchField = new QComboBox;
    m_searchField->setEditable(true);
    m_searchField->setMinimumContentsLength(20);
    m_toolBar->addWidget(m_searchField);
    m_actionSearchPrev =
        m_toolBar->addAction(QIcon(QStringLiteral(":images/tb_searchXminus.png")), tr("Search Prev"));
    m_actionSearchNext =
        m_toolBar->addAction(QIcon(QStringLiteral(":images/tb_searchXplus.png")), tr("Search Next"));
    m_toolBar->addSeparator();
    m_toolBar->addSeparator();
    m_pathField = new QLineEdit;
    // For display only, but showFileDetails reads the text back to tell whether a file has been
    // chosen.
    m_pathField->setEnabled(false);
    m_toolBar->addWidget(m_pathField);
    m_toolBar->addSeparator();
    m_loadButton = new QPushButton(tr(" Load Log File "));
    // Push buttons in a dialog are auto-default, so Enter in the search field could otherwise
    // press this one. The page buttons are set the same way.
    m_loadButton->setAutoDefault(false);
    m_toolBar->addWidget(m_loadButton);
    m_mainLayout->addWidget(m_toolBar);

    connect(m_actionAnalisysFilter, &QAction::triggered, this,
            &LogViewWindow::on_actionAnalisysFilter_triggered);
    // The action's checked state is not passed on. Button and model agree because both start with
    // absolute time and a click switches both.
    connect(m_actionToggleTime, &QAction::triggered, this, [this] { m_model->toggleTimeMode(); });
    connect(m_actionSearchPrev, &QAction::triggered, this, [this] { search(false); });
    connect(m_actionSearchNext, &QAction::triggered, this, [this] { search(true); });
    // lineEdit() is null for a combo box that is not editable, so setEditable(true) has to come
    // first.
    connect(m_searchField->lineEdit(), &QLineEdit::returnPressed, this, [this] { search(true); });
    connect(m_loadButton, &QPushButton::clicked, this, &LogViewWindow::on_loadLogAction_triggered);
}

void LogViewWindow::buildFilterTable()
{
    QTableWidget *table = m_filterTable;
    CCheckBoxHeaderView *header = setUpFrameFilterTable(table);
    connect(header, &CCheckBoxHeaderView::checkStausChange, this, &LogViewWindow::checkStatusAllSlots);
    // Listens to the table's model, not the table. A QSignalBlocker on the table does not silence
    // this connection, which is why code that changes the boxes must also set m_fillingTable.
    connect(table->model(), &QAbstractItemModel::dataChanged, this,
            &LogViewWindow::filterTableWidgetItemChanged);
}

void LogViewWindow::buildPageBar()
{
    auto *bar = new QHBoxLayout;
    bar->setObjectName(QStringLiteral("horizontalLayout"));
    bar->setSpacing(6);
    // Two expanding spacers, one at each end, keep the page controls centred.
    bar->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_prevPage = new QPushButton(tr("Prev Page"), this);
    m_prevPage->setEnabled(false);
    m_prevPage->setAutoDefault(false);
    m_pageSelector = new QComboBox(this);
    m_pageSelector->setObjectName(QStringLiteral("comboBox"));
    m_nextPage = new QPushButton(tr("Next Page"), this);
    m_nextPage->setEnabled(false);
    m_nextPage->setAutoDefault(false);
    bar->addWidget(m_prevPage);
    bar->addWidget(m_pageSelector);
    bar->addWidget(m_nextPage);
    bar->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_mainLayout->addLayout(bar);

    // This signal also fires when code changes the index, hence the blockers in fillPageSelector
    // and goToPage.
    connect(m_pageSelector, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &LogViewWindow::pageSelected);
    connect(m_prevPage, &QPushButton::clicked, this, &LogViewWindow::previousPage);
    connect(m_nextPage, &QPushButton::clicked, this, &LogViewWindow::nextPage);
}

// The tree is disabled before the file dialog opens. Cancelling enables it again here; after a
// choice it stays disabled until the model reports the frames or a failure.
void LogViewWindow::on_loadLogAction_triggered()
{
    m_treeView->setEnabled(false);
    AppConfig *config = AppConfig::instance();
    const QString caption = tr("Open Log File");
    const QString filter = tr("Log (*.asc *.bin *blf)");
    // m_chooseFile, when set, takes the place of the file dialog and gets the same arguments; an
    // empty result means cancelled either way.
    const QString fileName =
        m_chooseFile ? m_chooseFile(this, caption, config->logFilePath, filter)
                     : QFileDialog::getOpenFileName(this, caption, config->logFilePath, filter);
    if (fileName.isEmpty()) {
        m_treeView->setEnabled(true);
        return;
    }
    config->logFilePath = QFileInfo(fileName).path();
    m_pathField->setText(fileName);
    // Everything known of the previous file is reset before loadFile, so that signals for the new
    // file build on a clean state. The path is already set, as showFileDetails shows nothing
    // without one.
    m_pageCount = 0;
    m_currentPage = 0;
    m_indexPercent = 0;
    m_indexFinished = false;
    m_leftOutText.clear();
    m_cutShortText.clear();
    fillPageSelector(0);
    showFileDetails();
    showProgressWindow();
    m_model->loadFile(fileName);
}

// Brings the selector to count pages while keeping existing items, so the selection survives as
// the index finds more pages. With 3 pages known the first label is "1/3+" during indexing and
// "1/3" once the index is finished.
void LogViewWindow::fillPageSelector(int count)
{
    // Items added or relabelled are not the user choosing a page.
    const QSignalBlocker blocker(m_pageSelector);
    // Fewer pages than items means another file, so the list is built anew; a count of 0 just
    // empties it.
    if (count < m_pageSelector->count())
        m_pageSelector->clear();
    const QString total = m_indexFinished ? QString::number(count) : QStringLiteral("%1+").arg(count);
    for (int page = 0; page < count; ++page) {
        const QString label = QStringLiteral("%1/%2").arg(page + 1).arg(total);
        if (page < m_pageSelector->count())
            m_pageSelector->setItemText(page, label);
        else
            m_pageSelector->addItem(label);
    }
    // The index is capped at the last item: page 5 with a count of 3 selects index 2.
    if (count > 0 && m_pageSelector->currentIndex() != m_currentPage)
        m_pageSelector->setCurrentIndex(qMin(m_currentPage, count - 1));
    m_pageCount = count;
    updatePageButtons();
}

// Puts the status line together from the stored parts: index progress or page count, then the
// frames left out, then the cut-short notice. It reads m_pageCount, so fillPageSelector must run
// before it when the count changes.
void LogViewWindow::showFileDetails()
{
    QString text;
    if (!m_indexFinished)
        text = tr("Indexing %1%...").arg(m_indexPercent);
    else
        text = m_pageCount == 1 ? tr("1 page.") : tr("%1 pages.").arg(m_pageCount);
    if (!m_leftOutText.isEmpty())
        text += QLatin1Char(' ') + m_leftOutText;
    if (!m_cutShortText.isEmpty())
        text += QLatin1Char(' ') + m_cutShortText;
    m_fileDetails->setText(m_pathField->text().isEmpty() ? QString() : text);
}

// An empty selector has index -1, which disables both buttons. With 3 items, index 2 disables only
// Next, since 2 + 1 equals the count.
void LogViewWindow::updatePageButtons()
{
    const int index = m_pageSelector->currentIndex();
    m_prevPage->setEnabled(index > 0);
    m_nextPage->setEnabled(index >= 0 && m_pageSelector->count() != index + 1);
}

void LogViewWindow::loadLogFileFinished()
{
    // Set before fillPageSelector, which drops the "+" from the labels only when this flag is on.
    m_indexFinished = true;
    fillPageSelector(m_model->pageCount());
    showFileDetails();
}

void LogViewWindow::loadFramesFinished()
{
    m_progress->close();
    m_treeView->setEnabled(true);
    // The counts in the table are those of the current page, so the table is filled again after
    // each page.
    updateFilterList();
}

void LogViewWindow::loadFailed(const QString &text)
{
    // Not left in the loading state: the user learns why and can go on.
    m_progress->close();
    m_treeView->setEnabled(true);
    if (m_reportError)
        m_reportError(this, text);
    else
        QMessageBox::warning(this, windowTitle(), text);
}

// Shared last step of the three page handlers, which have already checked the range, set
// m_currentPage and disabled the tree.
void LogViewWindow::goToPage(int page)
{
    showProgressWindow();
    // Without the blocker, a step by previousPage or nextPage would change the index, run
    // pageSelected and from there goToPage again, loading the same page twice.
    const QSignalBlocker blocker(m_pageSelector);
    m_pageSelector->setCurrentIndex(page);
    updatePageButtons();
    m_model->loadPage(page);
}

void LogViewWindow::pageSelected(int index)
{
    // An emptied selector reports -1.
    if (index < 0 || index >= m_pageCount)
        return;
    m_treeView->setEnabled(false);
    m_currentPage = index;
    goToPage(index);
}

void LogViewWindow::previousPage()
{
    if (m_currentPage == 0)
        return;
    --m_currentPage;
    m_treeView->setEnabled(false);
    goToPage(m_currentPage);
}

void LogViewWindow::nextPage()
{
    // While the index runs, m_pageCount holds only the pages found so far, so Next stops at the
    // last known one. Before any page is known, 0 + 1 >= 0 returns as well.
    if (m_currentPage + 1 >= m_pageCount)
        return;
    ++m_currentPage;
    m_treeView->setEnabled(false);
    goToPage(m_currentPage);
}

void LogViewWindow::showProgressWindow()
{
    const QRect dialog = geometry();
    const int cx = dialog.left() + dialog.width() / 2;
    const int cy = dialog.top() + dialog.height() / 2;
    // QRect takes its bottom right corner as inclusive, hence the - 1. With cx at 500 the bar runs
    // from 350 to 649, which is 300 pixels.
    m_progress->setGeometry(QRect(QPoint(cx - kProgressWidth / 2, cy - kProgressHeight / 2),
                                  QPoint(cx + kProgressWidth / 2 - 1, cy + kProgressHeight / 2 - 1)));
    m_progress->setValue(0);
    m_progress->show();
}

void LogViewWindow::progressReported(const QString &text, int value)
{
    // QProgressBar replaces %p with the percentage, which equals value as the range is 0 to 100.
    // Placeholders such as %p or %v inside text would be replaced too.
    m_progress->setFormat(text + QStringLiteral("%p%"));
    m_progress->setValue(value);
}

// Keeps the progress window centred over the dialog while the dialog is moved. m_progress is used
// unchecked, so it must be created before the constructor places the dialog.
void LogViewWindow::moveEvent(QMoveEvent *event)
{
    QDialog::moveEvent(event);
    // Integer halves (QSize's division rounds); the dialog's area as when
    // the progress window was placed, as the event's position may be the
    // frame's.
    const QPoint half(width() / 2, height() / 2);
    const QPoint progressHalf(m_progress->width() / 2, m_progress->height() / 2);
    m_progress->move(geometry().topLeft() + half - progressHalf);
}

void LogViewWindow::on_actionAnalisysFilter_triggered()
{
    // Any width above 0 counts as open, also one the user dragged. Opening splits a width of 1000
    // into 250 for the table and 750 for the tree.
    if (m_splitter->sizes().value(0) != 0) {
        m_splitter->setSizes({0, 1});
        return;
    }
    const int w = width();
    m_splitter->setSizes({w / 4, w * 3 / 4});
}

// Rebuilds the filter table from the model's frame infos, one row per key in ascending key order,
// as QMap iterates that way.
void LogViewWindow::updateFilterList()
{
    QMap<qulonglong, LogFrameInfo> &infos = m_model->frameInfos();
    // Filling the table is not the user checking boxes. The table's model
    // must still tell its view of the rows, so its signals stay on.
    const QSignalBlocker blocker(m_filterTable);
    m_fillingTable = true;
    m_filterTable->clearSelection();
    // Deletes the old cells, including those the infos' countCell pointers refer to. The loop
    // below gives each info its new cell; countCell must not be used in between.
    m_filterTable->clearContents();
    m_filterTable->setRowCount(0);
    for (auto it = infos.begin(); it != infos.end(); ++it) {
        LogFrameInfo &info = it.value();
        const int row = m_filterTable->rowCount();
        m_filterTable->insertRow(row);
        auto *check = new QTableWidgetItem;
        check->setCheckState(info.enabled ? Qt::Checked : Qt::Unchecked);
        // The row keeps its key: the text's form tells CAN from FlexRay
        // keys only as the model counts them for the interface.
        check->setData(Qt::UserRole, it.key());
        m_filterTable->setItem(row, 0, check);
        m_filterTable->setItem(row, 1, new QTableWidgetItem(frameInfoKeyText(
                                           info.channel == BusFlexRay1, info.id, info.baseCycle,
                                           info.repetition)));
        auto *count = new QTableWidgetItem(QString::number(info.count));
        m_filterTable->setItem(row, 2, count);
        info.countCell = count;
    }
    m_fillingTable = false;
    // Wide enough for the key texts (FlexRay keys are long), never narrower
    // than at first.
    m_filterTable->resizeColumnToContents(1);
    m_filterTable->setColumnWidth(1, qMax(m_filterTable->columnWidth(1), 50));
}

// Passes one box the user changed on to the model. Looking at the top row alone is enough, since a
// click changes a single cell and the bulk changes run with m_fillingTable set. Other columns hold
// no filter state and are ignored.
void LogViewWindow::filterTableWidgetItemChanged(const QModelIndex &topLeft,
                                                 const QModelIndex &bottomRight, const QVector<int> &)
{
    if (m_fillingTable || !topLeft.isValid() || !bottomRight.isValid() || topLeft.column() != 0)
        return;
    const int row = topLeft.row();
    const QTableWidgetItem *check = m_filterTable->item(row, 0);
    if (!check)
        return;
    m_model->setFilterEnabled(check->data(Qt::UserRole).toULongLong(),
                              check->checkState() == Qt::Checked);
}

// Sets the boxes silently and then tells the model once. Without m_fillingTable, checking 200
// empty boxes would call setFilterEnabled 200 times.
void LogViewWindow::checkStatusAllSlots(bool isChecked)
{
    {
        // The inner scope lifts the blocker before the model is called, so the table is back to
        // normal for whatever the model signals in turn.
        const QSignalBlocker blocker(m_filterTable);
        m_fillingTable = true;
        const Qt::CheckState wanted = isChecked ? Qt::Checked : Qt::Unchecked;
        for (int row = 0; row < m_filterTable->rowCount(); ++row) {
            QTableWidgetItem *check = m_filterTable->item(row, 0);
            if (check && check->checkState() != wanted)
                check->setCheckState(wanted);
        }
        m_fillingTable = false;
    }
    m_model->setAllFiltersEnabled(isChecked);
}

// Steps through the hits of the current text. The hits are collected once and reused until the
// text differs or the rows have changed; text with "=" is looked up as a signal value, other text
// in the displayed cells.
void LogViewWindow::search(bool forward)
{
    const QString text = m_searchField->currentText();
    if (text.isEmpty())
        return;
    if (text != m_lastSearchText || m_rowsChanged) {
        m_searchResults.clear();
        if (text.contains(QLatin1Char('='))) {
            m_searchResults = m_model->findSignalValue(text);
        } else {
            m_searchResults = m_model->matchText(m_model->index(0, 0), Qt::DisplayRole, text, -1,
                                                 Qt::MatchContains | Qt::MatchRecursive, -1);
        }
        // Stands before the first hit, so the first forward step lands on hit 0.
        m_searchCursor = -1;
        m_rowsChanged = false;
        m_lastSearchText = text;
    }
    // There is no wrap-around: with 3 hits and the cursor at 2, a forward step gives 3 and
    // returns, leaving cursor and selection as they were. Right after a new search a backward step
    // gives -2 and selects nothing.
    const int next = m_searchCursor + (forward ? 1 : -1);
    if (next < 0 || next >= m_searchResults.size())
        return;
    m_treeView->setCurrentIndex(m_searchResults.at(next));
    m_searchCursor = next;
}
