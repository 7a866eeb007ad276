// The editors every service page shares: job name, request id, addressing
// and suppress positive response, connected from tables of object names so
// that one handler serves every page; and the read-DID table's model.
//
// A handler changes a service only when the edited widget sits on the page
// of the current service and the service is of the class the setter needs:
// a field left on an earlier page, or a group, never reaches a setter.

#include "diagnosticwindow.h"
#include "ui_diagnosticwindow.h"

#include "requestidtext.h"
#include "serviceobject.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QStandardItemModel>

namespace {

// Page suffixes of the shared editors, in page order.
const char *const allPages[] = {"0x10", "0x11", "0x27", "0x28", "0x3E", "0x83", "0x84", "0x85",
                                "0x86", "0x87", "0x22", "0x23", "0x24", "0x2A", "0x2C", "0x2E",
                                "0x3D", "0x14", "0x19", "0x2F", "0x31", "0x34", "0x35", "0x36",
                                "0x37", "0xFE", "0xFF", "0xFB", "0xFC", "0xFD"};
// The pages with a request id, an addressing choice and a preview: all but
// the delay and the three function blocks.
const char *const requestPages[] = {"0x10", "0x11", "0x27", "0x28", "0x3E", "0x83", "0x84",
                                    "0x85", "0x86", "0x87", "0x22", "0x23", "0x24", "0x2A",
                                    "0x2C", "0x2E", "0x3D", "0x14", "0x19", "0x2F", "0x31",
                                    "0x34", "0x35", "0x36", "0x37", "0xFF"};
const char *const suppressPages[] = {"0x10", "0x11", "0x27", "0x28", "0x3E",
                                     "0x85", "0x19", "0x31", "0xFC", "0xFF"};

// The service id of the page an editor sits on, read from the "0xNN" at the
// end of its object name; 0 (the group page) for a name without one.
int editorPageId(const QObject *editor)
{
    const QString name = editor ? editor->objectName() : QString();
    const int at = name.lastIndexOf(QLatin1String("0x"));
    if (at < 0 || name.size() - at != 4)
        return 0;
    bool ok = false;
    const int id = name.mid(at + 2).toInt(&ok, 16);
    return ok ? id : 0;
}

} // namespace

void DiagnosticWindow::connectPageEditors()
{
    connectServiceNameEditors();
    connectRequestIdEditors();
    connectPhysicalRequestEditors();
    connectSuppressPosResEditors();
    connectFuncBlockAccessTypeCombos();
}

template<typename T>
T *DiagnosticWindow::sharedEditor(const char *stem, const char *page) const
{
    const QString name = QLatin1String(stem) + QLatin1String(page);
    T *editor = m_ui->udsServiceSubWidget->findChild<T *>(name);
    Q_ASSERT_X(editor, "DiagnosticWindow", qPrintable(name));
    return editor;
}

void DiagnosticWindow::connectServiceNameEditors()
{
    connect(m_ui->leGroupServiceName, &QLineEdit::editingFinished, this,
            &DiagnosticWindow::handleServiceNameChanged);
    for (const char *page : allPages) {
        if (auto *edit = sharedEditor<QLineEdit>("leServiceName", page))
            connect(edit, &QLineEdit::editingFinished, this, &DiagnosticWindow::handleServiceNameChanged);
    }
}

void DiagnosticWindow::connectRequestIdEditors()
{
    for (const char *page : requestPages) {
        if (auto *edit = sharedEditor<QLineEdit>("leReqId", page))
            connect(edit, &QLineEdit::editingFinished, this, &DiagnosticWindow::handleRequestIdChanged);
    }
}

void DiagnosticWindow::connectPhysicalRequestEditors()
{
    // Only the physical button of each pair: choosing functional addressing
    // turns it off, and its toggled(false) is the change.
    for (const char *page : requestPages) {
        if (auto *button = sharedEditor<QRadioButton>("rbPhysicalRequest", page))
            connect(button, &QRadioButton::toggled, this, &DiagnosticWindow::handlePhysicalRequestChanged);
    }
}

void DiagnosticWindow::connectSuppressPosResEditors()
{
    for (const char *page : suppressPages) {
        if (auto *box = sharedEditor<QCheckBox>("ckSuppressPosRes", page))
            connect(box, &QCheckBox::toggled, this, &DiagnosticWindow::handleSuppressPosResChanged);
    }
}

ServiceObject *DiagnosticWindow::editedService(const QObject *editor) const
{
    if (!m_curService || editorPageId(editor) != m_curService->serviceId())
        return nullptr;
    return m_curService;
}

UdsServiceObject *DiagnosticWindow::editedUdsService(const QObject *editor) const
{
    return qobject_cast<UdsServiceObject *>(editedService(editor));
}

void DiagnosticWindow::handleServiceNameChanged()
{
    auto *edit = qobject_cast<QLineEdit *>(sender());
    if (!edit || edit->text().isEmpty())
        return;
    ServiceObject *service = editedService(edit);
    if (!service)
        return;
    // The group page's field names the group only.
    if ((edit == m_ui->leGroupServiceName) != bool(qobject_cast<GroupServiceObject *>(service)))
        return;
    service->setName(edit->text());
    if (m_curIndex.isValid())
        emit m_serviceModel->dataChanged(m_curIndex, m_curIndex, {});
}

void DiagnosticWindow::handleRequestIdChanged()
{
    auto *edit = qobject_cast<QLineEdit *>(sender());
    if (!edit)
        return;
    const std::optional<quint32> id = requestIdFromText(edit->text());
    UdsServiceObject *service = editedUdsService(edit);
    if (!id || !service)
        return;
    service->setRequestId(*id);
    service->setRequestIdCustomized(true);
    updateRawDataDisplay(service);
}

void DiagnosticWindow::handlePhysicalRequestChanged(bool checked)
{
    if (UdsServiceObject *service = editedUdsService(sender()))
        service->setPhysicalRequest(checked);
}

void DiagnosticWindow::handleSuppressPosResChanged(bool checked)
{
    UdsServiceObject *service = editedUdsService(sender());
    if (!service)
        return;
    service->setSuppressPosRes(checked);
    fillServiceData(service);
}
