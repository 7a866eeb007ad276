// Writing a service's values into its page and the request preview.
//
// A fill only reads the service: every value is taken before a widget is
// touched, and the page's signals are blocked while it is written, so the
// page's own edit handlers never hand the shown values back (which would
// wipe raw parameters or commit half-written records).

#include "diagnosticwindow.h"
#include "ui_diagnosticwindow.h"

#include "diagnosticpagetext.h"
#include "udsdtcservices.h"
#include "udsrawservices.h"
#include "udsservices.h"
#include "udssessionservices.h"

#include <device/hextext.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QtDebug>

#include <memory>
#include <vector>

using namespace DiagnosticPageText;

namespace {

// Gives the ending shared by the object names of a page's widgets. The number is upper-cased and
// padded before the prefix is joined on, so the x stays small: 0x3E gives "0x3E" and 5 would give
// "0x05". Widget names in the form must follow this spelling exactly, or pageWidget does not find
// them.
QString pageSuffix(int serviceId)
{
    return QStringLiteral("0x") + QString::number(serviceId, 16).toUpper().rightJustified(2, QLatin1Char('0'));
}

// Ids whose page has the shared fields, the addressing choice and a preview.
bool hasStandardPage(int serviceId)
{
    // 0xFB to 0xFE are absent because they show less: fillServiceCommonData names them itself, and
    // updateRawDataDisplay writes no preview for them. An id added here gets the request and
    // response ids, the addressing choice and the preview.
    switch (serviceId) {
    case 0x10: case 0x11: case 0x14: case 0x19: case 0x22: case 0x23: case 0x24:
    case 0x27: case 0x28: case 0x2A: case 0x2C: case 0x2E: case 0x2F: case 0x31:
    case 0x34: case 0x35: case 0x36: case 0x37: case 0x3D: case 0x3E: case 0x83:
    case 0x84: case 0x85: case 0x86: case 0x87: case 0xFF:
        return true;
    default:
        return false;
    }
}

// A combo shows a value by the index rule; a value outside its list shows
// as no selection.
void showComboValue(QComboBox *combo, int value, int firstValue)
{
    // The entry count is part of the lookup, so the lists must be filled before a service is
    // shown. firstValue has to match the one the page's edit handler adds back, or showing a value
    // and editing it would disagree.
    combo->setCurrentIndex(comboIndexForValue(value, firstValue, combo->count()));
}

} // namespace

// Finds a widget by base name and service id anywhere below the editor stack. The result is null
// when the page has no such widget or it is of another class, so callers test it before use; that
// lets one routine serve pages with different fields.
template<typename T>
T *DiagnosticWindow::pageWidget(const QString &name, int serviceId) const
{
    return m_ui->udsServiceSubWidget->findChild<T *>(name + pageSuffix(serviceId));
}

// Runs in a fixed order: block signals, write the page, release the widgets, then rebuild the
// preview from the service. A null service changes nothing, and a group (id 0) ends after its name
// and delay, since it has no request to preview.
void DiagnosticWindow::fillServiceData(ServiceObject *service)
{
    if (!service)
        return;
    const int id = service->serviceId();
    // Blocks the whole editor stack: a fill changes nothing in the service.
    const QSignalBlocker pageBlocker(m_ui->udsServiceSubWidget);
    // A blocker silences only the object it is given, so blocking the stack does not cover the
    // fields inside it; each descendant needs its own. They live in a vector so that they can be
    // released together before the function ends, and each restores the blocking state it found.
    std::vector<std::unique_ptr<QSignalBlocker>> blockers;
    for (QWidget *child : m_ui->udsServiceSubWidget->findChildren<QWidget *>())
        blockers.emplace_back(new QSignalBlocker(child));

    if (id == 0) {
        auto *group = qobject_cast<GroupServiceObject *>(service);
        m_ui->leGroupServiceName->setText(service->name());
        if (group)
            m_ui->leGroupServicesDelay->setText(QString::number(group->interval()));
        return;
    }
    // False means the page has nothing to preview. The blockers still in the vector are then
    // released by their destructors on return.
    if (!fillServicePage(service))
        return;
    // The child widgets emit again from here on, so the preview field reports its new text
    // normally. The stack itself stays blocked until the function returns.
    blockers.clear();
    updateRawDataDisplay(service);
}

// Writes the page that belongs to the service's id and returns whether the preview should follow.
// The id picks the page and the cast guards the class: if the two do not match, that case leaves
// its widgets alone and still returns true.
bool DiagnosticWindow::fillServicePage(ServiceObject *service)
{
    const int id = service->serviceId();
    auto *uds = qobject_cast<UdsServiceObject *>(service);
    const bool suppress = uds && uds->suppressPosRes();
    // Sets the box in both directions, so a tick left by the service shown before is removed.
    // Pages without such a box are skipped.
    auto tickSuppress = [&] {
        if (auto *box = pageWidget<QCheckBox>(QStringLiteral("ckSuppressPosRes"), id))
            box->setChecked(suppress);
    };

    switch (id) {
    case 0x10:
        if (auto *session = qobject_cast<UdsDiagSessionCtrl *>(service)) {
            const int type = session->sessionType();
            fillServiceCommonData(service);
            // The session list starts at type 1, so type 0 has no entry. Only the common fields
            // are written and the preview is left out.
            if (type == 0)
                return false;
            // Entry 0 stands for session type 1, so type 3 is shown at index 2. The edit handler
            // adds the 1 back.
            showComboValue(m_ui->cmbDiagSession0x10, type, 1);
            tickSuppress();
        }
        break;
    case 0x11:
        if (auto *reset = qobject_cast<UdsEcuReset *>(service)) {
            fillServiceCommonData(service);
            showComboValue(m_ui->cmbResetType0x11, reset->resetType(), 0);
            tickSuppress();
        }
        break;
    case 0x27:
        if (auto *access = qobject_cast<UdsSecurityAccess *>(service)) {
            const int type = access->accessType();
            const QByteArray seedRecord = access->securityAccessDataRecord();
            const QByteArray key = access->securityKey();
            const int seedSize = access->seedSize();
            const int keySize = access->keySize();
            fillServiceCommonData(service);
            tickSuppress();
            showComboValue(m_ui->cmbAccessType0x27, type, 0);
            // Emptied first, so that access type 0, which fills in neither seed nor key, does not
            // keep the bytes of the service shown before.
            m_ui->leSeedAndKey0x27->clear();
            if (type != 0) {
                // Odd types request a seed and even ones send a key: type 1 shows the seed size
                // and data record, type 2 the key size and key.
                // on_leSeedAndKey0x27_editingFinished stores by the same parity, so both must
                // change together.
                const bool requestSeed = type % 2 == 1;
                m_ui->spSizeOfKeyAndSeed0x27->setValue(requestSeed ? seedSize : keySize);
                m_ui->leSeedAndKey0x27->setText(hexByteString(requestSeed ? seedRecord : key));
            }
        }
        break;
    case 0x28:
        if (auto *comm = qobject_cast<UdsCommunicationCtrl *>(service)) {
            const int control = comm->controlType();
            const CommunicationTypeView view = communicationTypeView(comm->communicationType());
            fillServiceCommonData(service);
            showComboValue(m_ui->cmbControlType0x28, control, 0);
            tickSuppress();
            m_ui->cbNormalComm0x28->setChecked(view.normalMessages);
            m_ui->cbNetworkManagement0x28->setChecked(view.networkManagement);
            switch (view.network) {
            case CommunicationTypeView::AllNetworks:
                m_ui->rbAllNetworks0x28->setChecked(true);
                break;
            case CommunicationTypeView::ThisNetwork:
                m_ui->rbThisNetwork0x28->setChecked(true);
                break;
            case CommunicationTypeView::SpecificNetwork:
                m_ui->rbSpecificNetwork0x28->setChecked(true);
                // With signals blocked, the radio button's toggled handler does not run, so the
                // list it would enable is enabled here. The index counts from 0 while the handlers
                // store index + 1: network 3 belongs to index 2.
                m_ui->cbSpecificNetwork0x28->setEnabled(true);
                m_ui->cbSpecificNetwork0x28->setCurrentIndex(view.specificNetworkIndex);
                break;
            }
        }
        break;
    case 0x3E:
        if (auto *present = qobject_cast<UdsTesterPresent *>(service)) {
            fillServiceCommonData(service);
            showComboValue(m_ui->cmbSubFunction0x3E, present->subFunction(), 0);
            tickSuppress();
        }
        break;
    case 0x85:
        if (auto *setting = qobject_cast<UdsControlDTCSetting *>(service)) {
            fillServiceCommonData(service);
            tickSuppress();
            showComboValue(m_ui->cmbDTCSettingType0x85, setting->dtcSettingType(), 0);
        }
        break;
    case 0x34: case 0x35: case 0x36: case 0x37:
    case 0x3D: case 0x83: case 0x84: case 0x86: case 0x87: {
        const QByteArray parameters = requestParametersOf(service);
        fillServiceCommonData(service);
        // One case serves all these pages because their fields differ only in the id suffix, as in
        // pteRawData0x34 and pteRawData0x87.
        auto *field = pageWidget<QPlainTextEdit>(QStringLiteral("pteRawData"), id);
        // No parameters is a request too: the preview shows it, never the
        // request of the service shown before.
        if (field)
            field->setPlainText(hexByteString(parameters));
        break;
    }
    case 0x19:
        fillReadDtcPage(service);
        break;
    case 0xFE:
        if (auto *delay = qobject_cast<UdsDelayService *>(service))
            m_ui->leDelay0xFE->setText(QString::number(delay->delay()));
        fillServiceCommonData(service);
        break;
    case 0xFF: {
        // This page shows the whole request, the same bytes the preview is built from, and not
        // just the parameters.
        const QByteArray request = service->rawData();
        fillServiceCommonData(service);
        m_ui->pteRawData0xFF->setPlainText(spacedLowerHex(request));
        tickSuppress();
        break;
    }
    case 0x14: case 0x23: case 0x24: case 0x2A: case 0x2C: case 0x2E: case 0x2F: case 0x31:
        // The data pages decide for themselves whether a preview follows; their answer is passed
        // on unchanged.
        return fillDataServicePage(service);
    case 0x22:
        fillReadDataIdentifierPage(service);
        break;
    case 0xFB:
        fillWriteDataIdentifierPage(service);
        break;
    case 0xFC:
        fillSecurityAccessBlockPage(service);
        break;
    case 0xFD:
        fillDownloadBlockPage(service);
        break;
    default:
        if (hasStandardPage(id))
            fillServiceCommonData(service);
        else
            qDebug() << "default branch fillServiceData";
        break;
    }
    return true;
}

// Tries the classes in turn and asks the first that fits. A service of none of them gives an empty
// array, which empties the field. A new class with a raw parameter field needs a branch here as
// well as its id in fillServicePage.
QByteArray DiagnosticWindow::requestParametersOf(ServiceObject *service)
{
    if (auto *custom = qobject_cast<UdsCustomizedDataService *>(service))
        return custom->requestParameters();
    if (auto *download = qobject_cast<UdsRequestDownload *>(service))
        return download->requestParameters();
    if (auto *upload = qobject_cast<UdsRequestUpload *>(service))
        return upload->requestParameters();
    if (auto *transfer = qobject_cast<UdsTransferData *>(service))
        return transfer->requestParameters();
    if (auto *exit = qobject_cast<UdsReqTransferExit *>(service))
        return exit->requestParameters();
    return QByteArray();
}

// Writes as much as the page has: the name for any UDS service, the request and response ids for
// standard pages and 0xFB to 0xFD, and the addressing choice for standard pages alone. The early
// returns below mark these steps, so their order matters.
void DiagnosticWindow::fillServiceCommonData(ServiceObject *service)
{
    auto *uds = qobject_cast<UdsServiceObject *>(service);
    if (!uds)
        return;
    const int id = service->serviceId();
    const QString name = service->name();
    if (auto *field = pageWidget<QLineEdit>(QStringLiteral("leServiceName"), id))
        field->setText(name);
    if (id == 0xFE)
        return;
    if (!hasStandardPage(id) && id != 0xFB && id != 0xFC && id != 0xFD)
        return;
    if (auto *field = pageWidget<QLineEdit>(QStringLiteral("leReqId"), id))
        field->setText(prefixedHex(uds->requestId()));
    if (auto *field = pageWidget<QLineEdit>(QStringLiteral("leResponseId"), id))
        field->setText(prefixedHex(uds->responseId()));
    if (!hasStandardPage(id))
        return;
    // Only the matching button is checked; the other goes off through the exclusivity of radio
    // buttons that share a parent.
    const bool physical = uds->isPhysicalRequest();
    auto *button = pageWidget<QRadioButton>(physical ? QStringLiteral("rbPhysicalRequest")
                                                     : QStringLiteral("rbFunctionalRequest"), id);
    if (button)
        button->setChecked(true);
}

// Builds the preview from the service and not from the fields, so after an edit it shows what was
// really stored. The edit handlers call it after their setter for that reason. Groups and the
// delay service are passed over silently, other ids without a standard page with a debug line.
void DiagnosticWindow::updateRawDataDisplay(ServiceObject *service)
{
    auto *uds = qobject_cast<UdsServiceObject *>(service);
    if (!uds)
        return;
    const int id = service->serviceId();
    if (id == 0xFE)
        return;
    if (!hasStandardPage(id)) {
        qDebug() << "default branch";
        return;
    }
    const QString text = requestPreviewText(uds->requestId(), service->rawData());
    if (auto *preview = pageWidget<QPlainTextEdit>(QStringLiteral("pteRawDataDisplay"), id))
        preview->setPlainText(text);
}
