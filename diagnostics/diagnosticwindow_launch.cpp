// Launching and stopping from the diagnostic window: the connection check,
// the device's ISO 15765-2 parameters, the hand-over to the send thread, the
// lock of the window while a run is in progress and the cyclic tester
// present around group runs.
#include "diagnosticwindow.h"

#include "diagnosticsettingdialog.h"
#include "iso15765.h"
#include "udstesterpresentcyclic.h"
#include "udstracemodel.h"

#include <QAbstractButton>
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
        m_traceModel->clear();
        auto *isoTp = qobject_cast<ISO15765 *>(m_transportLayer);
        if (DiagnosticRunState::forcesIsoTpParameters(m_transportType) && isoTp && m_isoTpConfig)
            isoTp->setParameters(*m_isoTpConfig, true);
        m_serviceModel->launchItem(m_curItem);
        setRunLock(true);
        if (testerPresent)
            m_testerPresentCyclic->startTimer();
    } else if (click == DiagnosticRunState::Click::Stop) {
        button->setText(m_runState.launchLabel());
        m_serviceModel->stopSending();
        setRunLock(false);
        if (testerPresent)
            m_testerPresentCyclic->stopTimer();
    }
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
    m_runState.runEnded();
    setRunLock(false);
    const QString name = DiagnosticRunState::launchButtonName(m_curService->serviceId());
    if (auto *button = name.isEmpty() ? nullptr : findChild<QAbstractButton *>(name))
        button->setText(DiagnosticRunState::launchButtonText(m_curService->serviceId()));
}

void DiagnosticWindow::setRunLock(bool running)
{
    Q_UNUSED(running)
}
