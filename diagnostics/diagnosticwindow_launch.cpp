// Launching and stopping from the diagnostic window: the connection check,
// the device's ISO 15765-2 parameters, the hand-over to the send thread, the
// lock of the window while a run is in progress and the cyclic tester
// present around group runs.
#include "diagnosticwindow.h"

#include "diagnosticsettingdialog.h"
#include "iso15765.h"
#include "udsrecordorder.h"
#include "udstesterpresentcyclic.h"
#include "udstracemodel.h"
#include "ui_diagnosticwindow.h"

#include <project/project.h>

#include <QAbstractButton>
#include <QAction>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <QMessageBox>

bool DiagnosticWindow::checkDeviceConnection()
{
    if (m_deviceConnected)
        return true;
    QMessageBox::warning(this, QStringLiteral("Connection Error:"),
                         QStringLiteral("Connection with device is lost, please check the connection!"),
                         QMessageBox::Ok);
    return false;
}

void DiagnosticWindow::launchOrStop(QObject *sender)
{
    // Nothing pressed, or what was pressed is gone: there is nothing to run,
    // and a launch would wait for the end of a run that never starts.
    if (m_runState.isIdle() && !m_curItem)
        return;
    // The transport is the one selected now, not the one of the last stamp.
    m_transportType = m_settingDialog->transportLayerType();
    auto *button = qobject_cast<QAbstractButton *>(sender);
    const DiagnosticRunState::Click click =
        m_runState.click(button != nullptr, button ? button->text() : QString(), m_transportType,
                         m_deviceConnected);
    if (click == DiagnosticRunState::Click::Refused) {
        checkDeviceConnection();
        return;
    }
    const bool testerPresent = m_curService && m_testerPresentCyclic
        && DiagnosticRunState::runsTesterPresent(m_curService->serviceId(),
                                                 m_testerPresentCyclic->isEnabled());
    if (click == DiagnosticRunState::Click::Launch) {
        button->setText(DiagnosticRunState::stopText());
        clearTrace();
        if (m_deviceSettingUp && DiagnosticRunState::forcesIsoTpParameters(m_transportType)
            && qobject_cast<ISO15765 *>(m_transportLayer))
            holdLaunch(testerPresent);
        else
            startRun(testerPresent);
        setRunLock(true);
    } else if (click == DiagnosticRunState::Click::Stop) {
        button->setText(m_runState.launchLabel());
        // A held launch sent nothing: there is no run to stop.
        if (m_launchHeld)
            dropHeldLaunch();
        else
            m_serviceModel->stopSending();
        setRunLock(false);
        if (testerPresent)
            m_testerPresentCyclic->stopTimer();
    }
}

void DiagnosticWindow::startRun(bool testerPresent)
{
    auto *isoTp = qobject_cast<ISO15765 *>(m_transportLayer);
    if (DiagnosticRunState::forcesIsoTpParameters(m_transportType) && isoTp && m_isoTpConfig) {
        isoTp->setParameters(*m_isoTpConfig, true);
        if (!isoTp->isProtocolRegistered())
            noteUnregisteredTransport();
    }
    m_serviceModel->launchItem(m_curItem);
    if (testerPresent)
        m_testerPresentCyclic->startTimer();
}

void DiagnosticWindow::holdLaunch(bool testerPresent)
{
    if (!m_deviceSetUpWait) {
        m_deviceSetUpWait = new QTimer(this);
        m_deviceSetUpWait->setSingleShot(true);
        m_deviceSetUpWait->setInterval(Project::ProtocolsWaitMs);
        connect(m_deviceSetUpWait, &QTimer::timeout, this, [this] {
            refuseHeldLaunch(tr("Not sent: the device has not told its protocols within %1 s of its reset, "
                                "so ISO-TP is not set up on it")
                                 .arg(Project::ProtocolsWaitMs / 1000));
        });
    }
    m_launchHeld = true;
    m_heldTesterPresent = testerPresent;
    m_deviceSetUpWait->start();
    addNotice(UdsLogFormat::Warning,
              tr("Waiting for the device to be set up again after its reset: the run starts once ISO-TP "
                 "is registered"));
}

void DiagnosticWindow::dropHeldLaunch()
{
    m_launchHeld = false;
    if (m_deviceSetUpWait)
        m_deviceSetUpWait->stop();
}

void DiagnosticWindow::refuseHeldLaunch(const QString &reason)
{
    if (!m_launchHeld)
        return;
    dropHeldLaunch();
    addNotice(UdsLogFormat::Failed, reason);
    showRunEnded();
}

void DiagnosticWindow::handleDeviceReset()
{
    m_deviceSettingUp = true;
    // The wait counts from the latest reset.
    if (m_launchHeld && m_deviceSetUpWait)
        m_deviceSetUpWait->start();
}

void DiagnosticWindow::handleDeviceSetUpAgain()
{
    // The project has placed the ISO-TP set-up with the rest of the device's
    // entries just before.
    m_deviceSettingUp = false;
    if (!m_launchHeld)
        return;
    dropHeldLaunch();
    startRun(m_heldTesterPresent);
}

void DiagnosticWindow::noteUnregisteredTransport()
{
    // The run still goes out: a device may carry ISO-TP without saying so.
    addNotice(UdsLogFormat::Warning, QStringLiteral("ISO-TP is not registered with the device: it has not "
                                                    "reported its protocols, and requests may go unanswered"));
}

void DiagnosticWindow::addNotice(int status, const QString &note)
{
    UdsLogFormat notice;
    notice.time = QDateTime::currentDateTime();
    notice.direction = UdsLogFormat::Notice;
    notice.status = status;
    notice.note = note;
    m_serviceModel->recordOrder()->add(nullptr, notice);
}

void DiagnosticWindow::handleAllServicesSent()
{
    if (m_testerPresentCyclic && m_testerPresentCyclic->isEnabled())
        m_testerPresentCyclic->stopTimer();
    // A run stopped by hand was unlocked then; its late end changes nothing.
    if (!m_curService || m_runState.isIdle())
        return;
    m_transportType = m_settingDialog->transportLayerType();
    if (DiagnosticRunState::closesConnectionAtEnd(m_transportType))
        emit sigCloseDoiPConnection();
    showRunEnded();
}

void DiagnosticWindow::showRunEnded()
{
    m_runState.runEnded();
    setRunLock(false);
    if (!m_curService)
        return;
    const QString name = DiagnosticRunState::launchButtonName(m_curService->serviceId());
    if (auto *button = name.isEmpty() ? nullptr : findChild<QAbstractButton *>(name))
        button->setText(DiagnosticRunState::launchButtonText(m_curService->serviceId()));
}

void DiagnosticWindow::handleLaunchClicked()
{
    launchOrStop(sender());
}

QList<QAbstractButton *> DiagnosticWindow::launchButtons() const
{
    QList<QAbstractButton *> buttons;
    for (int id : servicePageIds) {
        const QString name = DiagnosticRunState::launchButtonName(id);
        if (auto *button = name.isEmpty() ? nullptr : findChild<QAbstractButton *>(name))
            buttons.append(button);
    }
    return buttons;
}

void DiagnosticWindow::setRunLock(bool running)
{
    m_ui->udsServiceManageTreeView->setEnabled(!running);
    if (m_actSettings)
        m_actSettings->setEnabled(!running);
    if (m_actLoadCdd)
        m_actLoadCdd->setEnabled(!running);
    // The send thread reads the running services: the shown page's editors
    // rest until the run is over; only its Launch button (now "Stop") works.
    if (running) {
        QWidget *page = m_ui->udsServiceSubWidget->currentWidget();
        const QList<QAbstractButton *> buttons = launchButtons();
        m_lockedEditors.clear();
        const QList<QWidget *> widgets = page ? page->findChildren<QWidget *>() : QList<QWidget *>();
        for (QWidget *widget : widgets) {
            const bool holdsButton = std::any_of(buttons.cbegin(), buttons.cend(),
                [widget](QAbstractButton *b) { return b == widget || widget->isAncestorOf(b); });
            if (holdsButton || !widget->isEnabled() || !widget->parentWidget()->isEnabled())
                continue;
            widget->setEnabled(false);
            m_lockedEditors.append(widget);
        }
    } else {
        for (const QPointer<QWidget> &widget : qAsConst(m_lockedEditors)) {
            if (widget)
                widget->setEnabled(true);
        }
        m_lockedEditors.clear();
    }
}
