// The trace table of the diagnostic window: every request and response a
// run logs, the DID values of read-DID responses, and the table's menu.
#include "diagnosticwindow.h"

#include "cdddata.h"
#include "udsclient.h"
#include "udsdataservices.h"
#include "udsrecordorder.h"
#include "udstesterpresentcyclic.h"
#include "udstracefeed.h"
#include "udstracemodel.h"
#include "ui_diagnosticwindow.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QListWidget>
#include <QPushButton>
#include <QItemSelectionModel>
#include <QMenu>

// Builds model, feed and menu in the order they depend on each other: the feed needs the model and
// the view. The service model and the UDS client must exist already, since their signals are
// connected here.
void DiagnosticWindow::createTraceView()
{
    m_traceModel = new UdsTraceModel(this);
    QTableView *view = m_ui->udsTraceTblView;
    view->setModel(m_traceModel);
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->horizontalHeader()->setStretchLastSection(true);
    // The header gets its columns from the model, so widths can only be set after setModel. Column
    // 3 keeps the default width.
    view->setColumnWidth(1, 60);
    view->setColumnWidth(0, 100);
    view->setColumnWidth(2, 100);
    view->setColumnWidth(4, 450);
    m_traceFeed = new UdsTraceFeed(m_traceModel, view, this);
    m_traceFeed->setDescription(CddData::instance());
    // A direct connection runs the handler inside the emit, so the record has been passed on
    // before the sender continues. It also runs in the sender's thread, which therefore has to be
    // the GUI thread, as the feed works on the view.
    connect(m_serviceModel, &ServiceModel::sighandleServiceLogInfo, m_serviceModel,
            [this](UdsLogFormat log) { handleServiceLogRecord(log); }, Qt::DirectConnection);
    // Answers no request took are shown where the user looks for answers,
    // in their place among the jobs' records.
    UdsRecordOrder *order = m_serviceModel->recordOrder();
    // The record belongs to no job, hence the null. The order object is both captured and the
    // receiver, so the connection ends with it and the lambda cannot be called with a dangling
    // pointer.
    connect(m_udsClient, &UDSClient::sigUnmatchedAnswer, order,
            [order](const UdsLogFormat &log) { order->add(nullptr, log); }, Qt::DirectConnection);
    connect(m_traceFeed, &UdsTraceFeed::readDidValuesChanged, this,
            [this](UdsReadDataByIdentifier *service) {
                // Only the page that shows the service refills.
                if (service == m_curService)
                    emit sigRefillPage(service);
            });

    m_traceMenu = new QMenu(QString(), this);
    m_actClearTrace = m_traceMenu->addAction(tr("&Clear"));
    m_actCopyText = m_traceMenu->addAction(tr("&Copy Text"));
    m_actCopyText->setShortcut(QKeySequence::Copy);
    connect(m_actClearTrace, &QAction::triggered, m_actClearTrace, [this] { clearTrace(); },
            Qt::DirectConnection);
    connect(m_actCopyText, &QAction::triggered, m_actCopyText, [this] { copyTraceSelection(); },
            Qt::DirectConnection);
    // The shortcut works while the table has the focus.
    m_actCopyText->setShortcutContext(Qt::WidgetShortcut);
    // With WidgetShortcut Qt looks at the widgets the action was added to. The menu alone would
    // not do, as the table has the focus when the user presses Copy.
    view->addAction(m_actCopyText);
    connect(view, &QWidget::customContextMenuRequested, this,
            &DiagnosticWindow::showTraceContextMenu);
}

void DiagnosticWindow::connectTreeAndTrace()
{
    connect(m_serviceModel, &ServiceModel::allServiceSent, this,
            &DiagnosticWindow::handleAllServicesSent);
    connect(m_ui->udsServiceManageTreeView, &QWidget::customContextMenuRequested, this,
            &DiagnosticWindow::showTreeContextMenu);
    connect(m_ui->udsStdMenuListWidget, &QAbstractItemView::doubleClicked, this,
            &DiagnosticWindow::insertFromStandardMenu);
    connect(m_ui->udsCddMenuServiceView, &QAbstractItemView::doubleClicked, this,
            &DiagnosticWindow::insertFromCddMenu);
    // All launch buttons share one slot, so a button added to launchButtons() is connected without
    // further code here.
    for (QAbstractButton *button : launchButtons())
        connect(button, &QAbstractButton::clicked, this, &DiagnosticWindow::handleLaunchClicked);
    // The cyclic tester present's records take their place among the jobs'.
    UdsRecordOrder *order = m_serviceModel->recordOrder();
    connect(m_testerPresentCyclic, &UdsServiceObject::sigServiceLog, order,
            [order](const UdsLogFormat &log) { order->add(nullptr, log); }, Qt::DirectConnection);
}

void DiagnosticWindow::showTraceContextMenu(const QPoint &position)
{
    // The position comes in coordinates of the viewport, not of the whole view. Mapping it from
    // the view would shift the menu by the size of the headers.
    m_traceMenu->exec(m_ui->udsTraceTblView->viewport()->mapToGlobal(position));
}

void DiagnosticWindow::handleServiceLogRecord(UdsLogFormat log)
{
    m_traceFeed->handleRecord(log);
}

void DiagnosticWindow::updateReadDidValues(const UdsLogFormat &log)
{
    m_traceFeed->updateReadDidValues(log);
}

void DiagnosticWindow::clearTrace()
{
    // What happened before goes with the rows it belongs to.
    m_serviceModel->recordOrder()->deliverPending();
    // Must stay behind the delivery above: records still waiting would otherwise arrive later and
    // fill the emptied table with rows from before the clearing.
    m_traceModel->clear();
}

QString DiagnosticWindow::traceSelectionText() const
{
    // A view without a model has no selection model, which gives an empty text. The leading ::
    // below picks the free function; without it the name would mean this member itself.
    QItemSelectionModel *selection = m_ui->udsTraceTblView->selectionModel();
    return selection ? ::traceSelectionText(selection->selectedIndexes()) : QString();
}

void DiagnosticWindow::copyTraceSelection()
{
    // With nothing selected the clipboard keeps what it holds.
    const QString text = traceSelectionText();
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text, QClipboard::Clipboard);
}
