// The trace table of the diagnostic window: every request and response a
// run logs, the DID values of read-DID responses, and the table's menu.
#include "diagnosticwindow.h"

#include "udsdataservices.h"
#include "udstesterpresentcyclic.h"
#include "udstracefeed.h"
#include "udstracemodel.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QItemSelectionModel>
#include <QMenu>

void DiagnosticWindow::createTraceView()
{
    m_traceModel = new UdsTraceModel(this);
    QAbstractItemView *view = nullptr;
    m_traceFeed = new UdsTraceFeed(m_traceModel, view, this);
    connect(m_serviceModel, &ServiceModel::sighandleServiceLogInfo, m_serviceModel,
            [this](UdsLogFormat log) { handleServiceLogRecord(log); }, Qt::DirectConnection);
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
    m_traceModel->clear();
}

QString DiagnosticWindow::traceSelectionText() const
{
    return QString();
}

void DiagnosticWindow::copyTraceSelection()
{
    const QString text = traceSelectionText();
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text, QClipboard::Clipboard);
}
