// Edits on the security-access page (0x27) and the access-type pair of the
// security-access function block page (0xFC).
//
// As on every page: the current service must be of the page's class, and a
// combo without selection (index -1) writes nothing, so a stored value the
// list cannot show is never replaced by a wrong one.

#include "diagnosticwindow.h"
#include "ui_diagnosticwindow.h"

#include "diagnosticpagetext.h"
#include "udssecurityaccessfuncblock.h"
#include "udssessionservices.h"

#include <device/hextext.h>

#include <QComboBox>
#include <QLineEdit>

void DiagnosticWindow::on_cmbAccessType0x27_currentIndexChanged(int index)
{
    auto *service = qobject_cast<UdsSecurityAccess *>(m_curService);
    if (!service || index < 0)
        return;
    service->setAccessType(quint8(index));
    // The field shows the data record of a seed request and the key of a
    // key request: the page is shown again for the new type.
    fillServiceData(service);
}

void DiagnosticWindow::on_leSeedAndKey0x27_editingFinished()
{
    const int accessType = m_ui->cmbAccessType0x27->currentIndex();
    if (accessType <= 0)
        return;
    const QByteArray bytes = bytesFromHexString(m_ui->leSeedAndKey0x27->text());
    auto *service = qobject_cast<UdsSecurityAccess *>(m_curService);
    if (!service)
        return;
    if (accessType % 2 == 1)
        service->setSecurityAccessDataRecord(bytes);
    else
        service->setSecurityKey(bytes);
    updateRawDataDisplay(service);
}

void DiagnosticWindow::connectFuncBlockAccessTypeCombos()
{
    QComboBox *requestSeed = m_ui->cmbAccessTypeReqSeed0xFC;
    QComboBox *sendKey = m_ui->cmbAccessTypeSendKey0xFC;
    // Either list moves the other to the same pair; the pair settles after
    // one exchange, as a combo given its own index emits nothing.
    auto follow = [this](QComboBox *partner) {
        return [this, partner](int index) {
            partner->setCurrentIndex(index);
            const int accessType = DiagnosticPageText::funcBlockAccessTypeFromIndex(index);
            if (accessType >= 0)
                setFuncBlockAccessType(accessType);
        };
    };
    connect(requestSeed, QOverload<int>::of(&QComboBox::currentIndexChanged), requestSeed, follow(sendKey));
    connect(sendKey, QOverload<int>::of(&QComboBox::currentIndexChanged), sendKey, follow(requestSeed));
}

void DiagnosticWindow::setFuncBlockAccessType(int accessType)
{
    auto *block = qobject_cast<UdsSecurityAccessFuncBlock *>(m_curService);
    if (!block || accessType < 0 || accessType > 0xFF)
        return;
    block->setAccessType(quint8(accessType));
}
