// The UDS configuration in the project: transport settings, the cyclic
// tester present, the general settings and every group with its services,
// below the window's store node; and the two older layouts.
#include "diagnosticwindow.h"

#include "cdddata.h"
#include "diagnosticsettingdialog.h"
#include "doipclient.h"
#include "iso15765.h"
#include "servicemodel.h"
#include "servicetreeitem.h"
#include "udsclient.h"
#include "udsdownloadfuncblock.h"
#include "udssecurityaccessfuncblock.h"
#include "udstesterpresentcyclic.h"
#include "ui_diagnosticwindow.h"

#include <device/hextext.h>
#include <project/iproject.h>
#include <project/projectpaths.h>
#include <project/projectstore.h>

#include <QDebug>
#include <QHostAddress>

namespace {

// Keys as the project files have always spelled them.
const QString KeyServiceId = QStringLiteral("SERVICE_ID");
const QString KeyRequestId = QStringLiteral("REQUEST_ID");
const QString KeyResponseId = QStringLiteral("RESPONSE_ID");
const QString KeyRawData = QStringLiteral("RAWDATA");
const QString KeyServiceName = QStringLiteral("SERVICE_NAME");
const QString KeyEnabled = QStringLiteral("ENABLED");
const QString KeyPhysical = QStringLiteral("PHYSCIAL_REQUEST");
const QString KeySuppress = QStringLiteral("SUPPRESS_POSTIVE_RESPONSE");
// Ours: a request id typed for one service survives the transport's ids.
const QString KeyRequestIdCustomized = QStringLiteral("REQUEST_ID_CUSTOMIZED");
// Ours: the local address DoIP talks from, as text.
const QString KeyLocalAddress = QStringLiteral("LocalAddress");

// Lower-case digits with no padding: 2016 becomes 0x7e0 and 5 becomes 0x5. number() reads this
// back at base 16, where Qt accepts the 0x prefix; at base 10 the same text is no number and would
// come back as 0.
QString hex0x(quint64 value)
{
    return QStringLiteral("0x") + QString::number(value, 16);
}

QString hex(quint64 value)
{
    return QString::number(value, 16);
}

QString dec(qint64 value)
{
    return QString::number(value);
}

// The node that child() hands back is used without a null test, here and in the readers below, so
// child() has to return a node for a key that has not been written yet as well.
void put(ProjectStoreNode *node, const QString &key, const QString &value)
{
    node->child(key)->setValue(value);
}

// A missing key or a text that is no number reads as 0.
quint32 number(ProjectStoreNode *node, const QString &key, int base)
{
    // The base has to match the one the value was written with: "55" is 85 at base 16 but 55 at
    // base 10, and neither reading reports an error. Text too large for 32 bits fails the
    // conversion and also ends as 0.
    bool ok = false;
    const quint32 value = node->child(key)->value.trimmed().toUInt(&ok, base);
    return ok ? value : 0;
}

// A non-zero decimal number counts as set, so flags have to be written as 1 or 0. A word such as
// "true" is no number and reads as not set, as does a key that is missing.
bool flag(ProjectStoreNode *node, const QString &key)
{
    return number(node, key, 10) != 0;
}

QString text(ProjectStoreNode *node, const QString &key)
{
    return node->child(key)->value;
}

// The names are gathered in a list of their own, so the loops that walk it may call child() on the
// same node without depending on how the node keeps its children.
QStringList childKeys(const ProjectStoreNode *node)
{
    QStringList keys;
    node->childNames(keys);
    return keys;
}

// How a byte is spelled in the project. For reading only Dec differs: base 16 takes a value with
// or without 0x, so a field may change between the two hex forms without breaking saved projects,
// but not between hex and Dec.
enum class Form { Hex0x, Hex, Dec };

// Ties a key to a config member through a pointer to member. writeIsoTp and readIsoTpSection both
// walk the same tables, so a row added there is saved and loaded alike, and a changed key loses
// the value in projects saved before.
struct WordField
{
    const char *key;
    quint32 ISO15765Config::*field;
};

// The form travels with the field because writer and reader must agree on the base: an stMinValue
// of 20 is written as "14" and comes back as 20 only because its row makes the reader use base 16.
struct ByteField
{
    const char *key;
    quint8 ISO15765Config::*field;
    Form form;
};

struct FlagField
{
    const char *key;
    bool ISO15765Config::*field;
};

const WordField wordFields[] = {
    {"rxFcId", &ISO15765Config::rxFcId},
    {"rxId", &ISO15765Config::rxId},
    {"rxIdMask", &ISO15765Config::rxIdMask},
    {"txFcId", &ISO15765Config::txFcId},
};

// Just txFcFsValue is decimal here, so 10 is saved as "10" and not as "a". txFcPaddingValue is the
// one row whose base the reader may replace, see readIsoTpSection.
const ByteField byteFields[] = {
    {"txExtId", &ISO15765Config::txExtId, Form::Hex0x},
    {"rxFcExtId", &ISO15765Config::rxFcExtId, Form::Hex0x},
    {"rxExtId", &ISO15765Config::rxExtId, Form::Hex0x},
    {"rxExtIdMask", &ISO15765Config::rxExtIdMask, Form::Hex0x},
    {"txFcExtId", &ISO15765Config::txFcExtId, Form::Hex0x},
    {"txFramingPaddingValue", &ISO15765Config::txFramingPaddingValue, Form::Hex},
    {"stMinValue", &ISO15765Config::stMinValue, Form::Hex},
    {"txFcPaddingValue", &ISO15765Config::txFcPaddingValue, Form::Hex},
    {"txFcBlockSize", &ISO15765Config::txFcBlockSize, Form::Hex},
    {"txFcStMin", &ISO15765Config::txFcStMin, Form::Hex},
    {"txFcFsValue", &ISO15765Config::txFcFsValue, Form::Dec},
};

const FlagField flagFields[] = {
    {"isTxExtIdIncluded", &ISO15765Config::isTxExtIdIncluded},
    {"isRxFcExtIdIncluded", &ISO15765Config::isRxFcExtIdIncluded},
    {"isTxFramePadding", &ISO15765Config::isTxFramePadding},
    {"isOverwriteRxFcStMin", &ISO15765Config::isOverwriteRxFcStMin},
    {"isTxOnlyIsotpMsgDisplayed", &ISO15765Config::isTxOnlyIsotpMsgDisplayed},
    {"isRxExtIdIncluded", &ISO15765Config::isRxExtIdIncluded},
    {"isRxOnlyIsotpMsgDisplayed", &ISO15765Config::isRxOnlyIsotpMsgDisplayed},
    {"isTxFcExtIdIncluded", &ISO15765Config::isTxFcExtIdIncluded},
    {"isTxFcPadding", &ISO15765Config::isTxFcPadding},
};

void writeIsoTp(ProjectStoreNode *section, const ISO15765Config &config)
{
    for (const WordField &f : wordFields)
        put(section, QLatin1String(f.key), hex0x(config.*f.field));
    for (const ByteField &f : byteFields) {
        const quint8 value = config.*f.field;
        put(section, QLatin1String(f.key),
            f.form == Form::Hex0x ? hex0x(value) : f.form == Form::Hex ? hex(value) : dec(value));
    }
    for (const FlagField &f : flagFields)
        put(section, QLatin1String(f.key), dec(config.*f.field ? 1 : 0));
}

} // namespace

// Climbs from the window's node to the one without a parent. The two older layouts lie below that
// root rather than below the window's node. Without a store node the result is null, which both
// loaders of older layouts test for.
ProjectStoreNode *DiagnosticWindow::storeRoot() const
{
    ProjectStoreNode *node = m_storeNode;
    while (node && node->parentNode())
        node = node->parentNode();
    return node;
}

// Undoes fileForStore: a path goes through that one on its way into the project and through this
// one on its way out. Both must be given the same project file, or an empty path without a
// project, or the stored form would be resolved against another place.
QString DiagnosticWindow::fileFromStore(const QString &stored) const
{
    return ProjectPaths::resolve(stored, m_project ? m_project->canonicalFilePath() : QString());
}

QString DiagnosticWindow::fileForStore(const QString &file) const
{
    return ProjectPaths::storedForm(file, m_project ? m_project->canonicalFilePath() : QString());
}

void DiagnosticWindow::applyGeneralSettings(const QString &cddPath, int interfaceIndex)
{
    m_settingDialog->applyGeneralSettings(cddPath, interfaceIndex);
}

// Writes the present state of the window in full, under the keys that loadUdsConfiguration
// recognises by parts of their names. A new section therefore needs a name that contains none of
// the words tested there, unless it is meant for that branch.
void DiagnosticWindow::saveUdsConfiguration()
{
    if (!m_storeNode)
        return;
    m_storeNode->removeChild(nullptr);

    // Type 1 is DoIP and type 0 is ISO-TP. Only the active transport gets a section; with another
    // type neither is written. m_transportType is the copy that addService and applyTransportIds
    // last took from the settings dialog.
    if (m_transportType == 1) {
        ProjectStoreNode *section = m_storeNode->child(QStringLiteral("UDS_DOIPSetting"));
        put(section, QStringLiteral("SourceAddress"), hex0x(m_doipClient->sourceAddress()));
        put(section, QStringLiteral("TargetAddress"), hex0x(m_doipClient->targetAddress()));
        // The address itself, not its place in the list: another host, or
        // this one later, may list its addresses in another order.
        const int chosen = m_doipClient->networkInterfaceIndex();
        const QList<QHostAddress> local = m_doipClient->hostAddresses();
        // An index outside the list leaves the key out instead of writing an empty address.
        // readDoIPSection takes a missing key as a sign to keep the interface that is already
        // chosen.
        if (chosen >= 0 && chosen < local.size())
            put(section, KeyLocalAddress, local.at(chosen).toString());
    } else if (m_transportType == 0) {
        writeIsoTp(m_storeNode->child(QStringLiteral("UDS_ISO15765")), *m_isoTpConfig);
    }

    // The file keeps a node's entries in a section named by the node's own
    // key, so two groups' service nodes must not share a key: services are
    // numbered through the whole tree, which loads as before (only the word
    // SERVICE and the key order count).
    ProjectStoreNode *groupsNode = nullptr;
    // Declared outside the group loop so that it never starts again: with two services in the
    // first group and one in the second, the keys are UDS_SERVICE_0000 and 0001, then 0002.
    int serviceNumber = 0;
    const QList<ServiceTreeItem *> groups = m_serviceModel->groupItems();
    for (int g = 0; g < groups.size(); ++g) {
        ServiceTreeItem *groupItem = groups.at(g);
        auto *group = qobject_cast<GroupServiceObject *>(groupItem->service());
        QList<UdsServiceObject *> services;
        // Filters out the placeholder row, which the window keeps as a group's last child and
        // which is no service of the user. A child whose object is no UdsServiceObject is left out
        // too, since the fields saved below are read through that type.
        for (ServiceTreeItem *child : groupItem->children()) {
            auto *service = qobject_cast<UdsServiceObject *>(child->service());
            if (service && service->serviceId() != ServiceModel::PlaceholderServiceId)
                services.append(service);
        }
        // Made with the first group, so a tree without groups leaves no UDS_GROUPS section. A
        // group without services is still saved with its name and interval.
        if (!groupsNode)
            groupsNode = m_storeNode->child(QStringLiteral("UDS_GROUPS"));
        // Four digits filled with zeros, so group 12 becomes UDS_GROUP_0012. Up to 9999 the keys
        // then sort as text in the same order as their numbers, which keeps the groups in sequence
        // even if the names come back sorted.
        ProjectStoreNode *groupNode =
            groupsNode->child(QStringLiteral("UDS_GROUP_%1").arg(g, 4, 10, QLatin1Char('0')));
        put(groupNode, QStringLiteral("GROUP_NAME"), groupItem->service()->name());
        put(groupNode, QStringLiteral("INTERVALS"), dec(group ? group->interval() : 0));
        for (UdsServiceObject *service : qAsConst(services)) {
            ProjectStoreNode *node = groupNode->child(
                QStringLiteral("UDS_SERVICE_%1").arg(serviceNumber++, 4, 10, QLatin1Char('0')));
            // Only the low byte is kept, and restoreService masks in the same way, so the kinds of
            // service have to be distinguishable by their low byte alone.
            put(node, KeyServiceId, hex0x(quint32(service->serviceId()) & 0xFF));
            put(node, KeyRequestId, hex0x(service->requestId()));
            put(node, KeyRequestIdCustomized, dec(service->isRequestIdCustomized() ? 1 : 0));
            put(node, KeyResponseId, hex0x(service->responseId()));
            // A copy: the file paths below are turned into their stored form in this array only,
            // while the service in memory goes on using the full path.
            QByteArray request = service->rawData();
            if (auto *download = qobject_cast<UdsDownloadFuncBlock *>(service)) {
                request = UdsDownloadFuncBlock::withFirmwarePath(
                    request, fileForStore(download->firmwareFilePath()));
            } else if (auto *unlock = qobject_cast<UdsSecurityAccessFuncBlock *>(service)) {
                // Without a library path the request is saved just as the service holds it.
                if (!unlock->keyLibraryPath().isEmpty()) {
                    request = UdsSecurityAccessFuncBlock::withKeyLibraryPath(
                        request, fileForStore(unlock->keyLibraryPath()));
                }
            }
            // restoreService splits this text at blanks and, except for the customized service,
            // drops the first word as the service id. The bytes must therefore stay separated by
            // blanks with the id in front.
            put(node, KeyRawData, hexByteString(request));
            put(node, KeyServiceName, service->name());
            put(node, KeyEnabled, dec(service->isEnabled() ? 1 : 0));
            put(node, KeyPhysical, dec(service->isPhysicalRequest() ? 1 : 0));
            put(node, KeySuppress, dec(service->suppressPosRes() ? 1 : 0));
        }
    }

    ProjectStoreNode *general = m_storeNode->child(QStringLiteral("UDS_GeneralSetting"));
    put(general, QStringLiteral("CddFilePath"), fileForStore(m_settingDialog->cddFilePath()));
    put(general, QStringLiteral("Interface"), dec(m_settingDialog->interfaceIndex()));
    put(m_storeNode->child(QStringLiteral("UDS_CfgFilePath")), QStringLiteral("CfgFilePath"),
        m_settingDialog->cfgFilePath());

    ProjectStoreNode *tester = m_storeNode->child(QStringLiteral("UDS_TESTERPRESENT"));
    // Both ids are written without 0x, unlike those of the services. The reader uses base 16,
    // which takes either spelling; the interval and the sub-function are decimal on both sides.
    put(tester, QStringLiteral("REQUEST_ID"), hex(m_testerPresentCyclic->requestId()));
    put(tester, QStringLiteral("RESPONSE_ID"), hex(m_testerPresentCyclic->responseId()));
    put(tester, QStringLiteral("IS_ENABLED"), dec(m_testerPresentCyclic->isEnabled() ? 1 : 0));
    put(tester, QStringLiteral("PHYSCIAL_REQUEST"), dec(m_testerPresentCyclic->isPhysicalRequest() ? 1 : 0));
    put(tester, QStringLiteral("INTERVAL"), dec(m_testerPresentCyclic->interval()));
    put(tester, QStringLiteral("SUBFUNCTION_INDEX"), dec(m_testerPresentCyclic->subFunction()));
    put(tester, QStringLiteral("SUPPRESS_POSITIVE_RESPONSE"), dec(m_testerPresentCyclic->suppressPosRes() ? 1 : 0));
    put(tester, QStringLiteral("RAW_DATA"), hexByteString(m_testerPresentCyclic->rawData()));
}

// The base of txFcPaddingValue is a parameter because the layouts differ: the window's own layout
// writes it in hex, so "55" means 0x55, while in the older simulation layout the same text is
// decimal 55, that is 0x37.
void DiagnosticWindow::readIsoTpSection(ProjectStoreNode *section, int txFcPaddingBase)
{
    ISO15765Config &config = *m_isoTpConfig;
    // Fields are overwritten whether their key exists or not: one missing from the section becomes
    // 0 rather than keeping its earlier value. The same holds for the bytes and flags below.
    for (const WordField &f : wordFields)
        config.*f.field = number(section, QLatin1String(f.key), 16);
    for (const ByteField &f : byteFields) {
        int base = f.form == Form::Dec ? 10 : 16;
        if (f.field == &ISO15765Config::txFcPaddingValue)
            base = txFcPaddingBase;
        // Only the low byte of a larger number survives: "0x1ff" becomes 0xff.
        config.*f.field = quint8(number(section, QLatin1String(f.key), base) & 0xFF);
    }
    for (const FlagField &f : flagFields)
        config.*f.field = flag(section, QLatin1String(f.key));
    // Comes after the loops so that the widgets show the complete configuration. The layer gets
    // the parameters only if ISO-TP is the current transport; otherwise they wait in
    // m_isoTpConfig.
    m_settingDialog->updateIsoTpWidgets();
    if (auto *iso = qobject_cast<ISO15765 *>(m_transportLayer))
        iso->setParameters(config, true);
}

// Reads the section of both layouts, since the two addresses have the same keys there. They are
// cut to 16 bits, so 0x10e80 becomes 0x0e80, and a missing one is set to 0.
void DiagnosticWindow::readDoIPSection(ProjectStoreNode *section)
{
    m_doipClient->setSourceAddress(quint16(number(section, QStringLiteral("SourceAddress"), 16)));
    m_doipClient->setTargetAddress(quint16(number(section, QStringLiteral("TargetAddress"), 16)));
    // Projects saved without it keep the address the interface list shows.
    const QString saved = text(section, KeyLocalAddress).trimmed();
    if (saved.isEmpty())
        return;
    // Compared as addresses, not as text, and looked up in this host's own list. The result is the
    // index setNetworkInterface expects, or -1 when the saved address does not exist here.
    const int index = m_doipClient->hostAddresses().indexOf(QHostAddress(saved));
    if (index >= 0)
        m_doipClient->setNetworkInterface(index);
    else
        qWarning().noquote() << QStringLiteral("The DoIP local address %1 of the project is not an address "
                                               "of this host; the interface list's address is used")
                                    .arg(saved);
}

// Serves the window's own layout and the older simulation layout. It writes into the tester that
// all windows share, so a missing number is set to 0 and a missing flag to off there, not left as
// restoreDefaults set it.
void DiagnosticWindow::readTesterPresentSection(ProjectStoreNode *section)
{
    UdsTesterPresentCyclic *tester = m_testerPresentCyclic;
    tester->setRequestId(number(section, QStringLiteral("REQUEST_ID"), 16));
    tester->setResponseId(number(section, QStringLiteral("RESPONSE_ID"), 16));
    tester->setEnabled(flag(section, QStringLiteral("IS_ENABLED")));
    tester->setPhysicalRequest(flag(section, QStringLiteral("PHYSCIAL_REQUEST")));
    tester->setInterval(int(number(section, QStringLiteral("INTERVAL"), 10)));
    tester->setSubFunction(quint8(number(section, QStringLiteral("SUBFUNCTION_INDEX"), 10)));
    tester->parseRawData(bytesFromHexString(text(section, QStringLiteral("RAW_DATA"))));
    m_settingDialog->updateTesterPresentWidgets();
}

// Builds a ServiceRecord from one saved node and lets addService make the service from it, in the
// current group. createServiceGroup must have run before. What the record cannot carry through, a
// long library path and a typed request id, is set on the finished service afterwards.
void DiagnosticWindow::restoreService(ProjectStoreNode *node)
{
    ServiceRecord record;
    record.serviceId = quint8(number(node, KeyServiceId, 16) & 0xFF);
    // The saved bytes after the service id, as hex text without blanks.
    // The customized service saves its request as typed, with no id in
    // front: every byte of it is kept.
    QStringList words = text(node, KeyRawData).simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // For a saved "22 f1 90" the word 22 goes and "f190" remains. simplified() first reduces runs
    // of blanks and line breaks to one blank, so uneven spacing in the file does no harm.
    if (!words.isEmpty() && record.serviceId != ServiceModel::CustomizedServiceId)
        words.removeFirst();
    // This is hex text, not the bytes themselves: "f190" is four characters here. The two path
    // branches below convert to bytes, change the path and convert back to the same form.
    record.rawData = words.join(QString()).toUtf8();
    if (record.serviceId == UdsDownloadFuncBlock::ServiceId) {
        // The image is read as the block is made: from where the project
        // says, not from the folder the program happens to run in.
        QByteArray request = QByteArray::fromHex(record.rawData);
        // The path helpers work on a whole request with its service id in front, as
        // saveUdsConfiguration passes it. The id is put back for them here and taken off again
        // with mid(1).
        request.prepend(char(record.serviceId));
        const QString image = UdsDownloadFuncBlock::firmwarePathOf(request);
        if (!image.isEmpty()) {
            request = UdsDownloadFuncBlock::withFirmwarePath(request, fileFromStore(image));
            record.rawData = request.mid(1).toHex();
        }
    }
    // Kept outside the branch because the service that needs it does not exist until addService
    // has run.
    QString keyLibrary;
    if (record.serviceId == UdsSecurityAccessFuncBlock::ServiceId) {
        // The key library's path is only shown, never loaded here; kept
        // relative to the project, it names the library beside the project
        // wherever the project lies.
        QByteArray request = QByteArray::fromHex(record.rawData);
        request.prepend(char(record.serviceId));
        const QString library = UdsSecurityAccessFuncBlock::keyLibraryPathOf(request);
        if (!library.isEmpty()) {
            keyLibrary = fileFromStore(library);
            request = UdsSecurityAccessFuncBlock::withKeyLibraryPath(request, fileFromStore(library));
            record.rawData = request.mid(1).toHex();
        }
    }
    record.name = text(node, KeyServiceName);
    // Held apart from the record: addService takes the record by reference and replaces its ids
    // with those of the active transport, so the saved id would be gone by the time the customized
    // flag is looked at.
    const quint32 requestId = number(node, KeyRequestId, 16);
    record.requestId = int(requestId);
    record.responseId = int(number(node, KeyResponseId, 16));
    record.enabled = flag(node, KeyEnabled);
    record.physicalRequest = flag(node, KeyPhysical);
    record.suppressPosRes = flag(node, KeySuppress);
    // The last row is the placeholder's, so inserting at childCount() - 1 puts the service right
    // before it and keeps the saved order. A new group holding only the placeholder gives row 0,
    // the next service row 1.
    ServiceTreeItem *item = addService(record, m_curGroupItem ? m_curGroupItem->childCount() - 1 : 0);
    auto *service = item ? qobject_cast<UdsServiceObject *>(item->service()) : nullptr;
    // In a deep project folder the library's full path is longer than the
    // saved form holds: the block gets it as it is.
    if (auto *unlock = qobject_cast<UdsSecurityAccessFuncBlock *>(service); unlock && !keyLibrary.isEmpty())
        unlock->setKeyLibraryPath(keyLibrary);
    // Only a request id marked as typed comes back. Projects without this key read it as 0, and
    // their services keep the ids addService gave them. The response id is not restored here in
    // either case.
    if (service && flag(node, KeyRequestIdCustomized)) {
        service->setRequestId(requestId);
        service->setRequestIdCustomized(true);
    }
}

// Sets the shared tester back first, then hands each section to its reader by a word in its key,
// falls back to the older layouts if the node is empty, and last brings ids and messages up to
// date.
void DiagnosticWindow::loadUdsConfiguration()
{
    // The cyclic tester present serves every window of the process: a
    // project without a section of its own gets the defaults, never the
    // settings of the project opened before.
    m_testerPresentCyclic->restoreDefaults();
    m_settingDialog->updateTesterPresentWidgets();
    if (!m_storeNode)
        return;
    // Once the window has saved its own layout, that layout holds what was
    // taken over from an older one: importing the older one again would add
    // its group once more at every open.
    const QStringList ownKeys = childKeys(m_storeNode);
    for (const QString &key : ownKeys) {
        ProjectStoreNode *section = m_storeNode->child(key);
        // The first matching word decides and the rest are skipped; a key that matches none is
        // ignored. Matching part of the name is what allows the UDS_ prefix to be disregarded.
        if (key.contains(QLatin1String("ISO15765"))) {
            readIsoTpSection(section, 16);
        } else if (key.contains(QLatin1String("DOIPSetting"))) {
            readDoIPSection(section);
            m_settingDialog->selectDoIPTransport();
        } else if (key.contains(QLatin1String("TESTERPRESENT"))) {
            readTesterPresentSection(section);
        } else if (key.contains(QLatin1String("GROUPS"))) {
            for (const QString &groupKey : childKeys(section)) {
                ProjectStoreNode *groupNode = section->child(groupKey);
                const int interval = int(number(groupNode, QStringLiteral("INTERVALS"), 10));
                // Makes the new group the current one, which is where restoreService adds. Each
                // group must therefore be created just before its own services are read.
                createServiceGroup(text(groupNode, QStringLiteral("GROUP_NAME")), interval);
                for (const QString &serviceKey : childKeys(groupNode)) {
                    // GROUP_NAME and INTERVALS are children of the same node, so without this test
                    // they would be restored as services with id 0.
                    if (serviceKey.contains(QLatin1String("SERVICE")))
                        restoreService(groupNode->child(serviceKey));
                }
            }
        } else if (key.contains(QLatin1String("GeneralSetting"))) {
            applyGeneralSettings(fileFromStore(text(section, QStringLiteral("CddFilePath"))),
                                 int(number(section, QStringLiteral("Interface"), 10)));
        }
    }
    if (ownKeys.isEmpty()) {
        loadLegacySimulationConfiguration();
        loadLegacyDoIPConfiguration();
    }
    // Has to follow all sections: services restored before the transport's section was read took
    // the ids valid at that moment, and this applies the final ones to the whole tree.
    updateServiceInfo();
    showRestoreProblems();
}

void DiagnosticWindow::showRestoreProblems()
{
    // The files a project names may have moved or been replaced: what could
    // not be read is said without a box, since the window opens with the
    // project and nothing of it is lost.
    QStringList problems;
    // A CDD error counts only if the project names a CDD file.
    if (!m_cddData->isLoaded() && !m_cddData->errorString().isEmpty()
        && !m_settingDialog->cddFilePath().isEmpty())
        problems << m_cddData->errorString();
    for (ServiceTreeItem *group : m_serviceModel->groupItems()) {
        for (int row = 0; row < group->childCount(); ++row) {
            const auto *block = qobject_cast<UdsDownloadFuncBlock *>(group->child(row)->service());
            if (block && !block->errorString().isEmpty())
                problems << block->errorString();
        }
    }
    // Shown without a time limit, so the text stays until another message replaces it. Several
    // problems are joined into one line, because each new message would push out the one before.
    if (!problems.isEmpty())
        m_ui->statusbar->showMessage(problems.join(QStringLiteral("; ")));
}

void DiagnosticWindow::loadLegacySimulationConfiguration()
{
    ProjectStoreNode *root = storeRoot();
    if (!root)
        return;
    ProjectStoreNode *simulation =
        root->child(QStringLiteral("Simulations"))->child(QStringLiteral("Simulation1"));
    for (const QString &key : childKeys(simulation)) {
        if (!key.contains(QLatin1String("UDS1_0000")))
            continue;
        ProjectStoreNode *uds = simulation->child(key);
        // This layout knows no groups, so one is made for each matching key, before its children
        // are read, as restoreService needs a current group to add to.
        createServiceGroup(QStringLiteral("Customize Group"), 0);
        for (const QString &childKey : childKeys(uds)) {
            ProjectStoreNode *node = uds->child(childKey);
            if (childKey.contains(QLatin1String("ISO15765")))
                readIsoTpSection(node, 10);
            else if (childKey.contains(QLatin1String("SERVICES")))
                restoreService(node);
            else if (childKey.contains(QLatin1String("TESTERPRESENT")))
                readTesterPresentSection(node);
        }
    }
}

void DiagnosticWindow::loadLegacyDoIPConfiguration()
{
    ProjectStoreNode *root = storeRoot();
    if (!root)
        return;
    ProjectStoreNode *doip = root->child(QStringLiteral("DiagnosticOverDoIP"));
    const QStringList keys = childKeys(doip);
    // Returns before a group is made, so a project without this section does not gain an empty
    // one.
    if (keys.isEmpty())
        return;
    createServiceGroup(QStringLiteral("Customize Group"), 0);
    bool settingsRead = false;
    for (const QString &key : keys) {
        ProjectStoreNode *node = doip->child(key);
        if (key.contains(QLatin1String("DOIPSetting"))) {
            // The first settings section wins; later ones are skipped so that they cannot replace
            // its addresses.
            if (settingsRead)
                continue;
            settingsRead = true;
            // The window's pointer and the client's transport are switched together, as both have
            // to name the same layer: readIsoTpSection looks at the one, requests go through the
            // other.
            m_transportLayer = m_doipClient;
            m_udsClient->setTransportLayer(m_doipClient);
            readDoIPSection(node);
            // An index saved on another host may name no address here.
            const int index = int(number(node, QStringLiteral("NetInterface"), 16));
            if (index >= 0 && index < m_doipClient->hostAddresses().size())
                m_doipClient->setNetworkInterface(index);
            m_settingDialog->selectDoIPTransport();
        } else if (key.contains(QLatin1String("SERVICES"))) {
            restoreService(node);
        }
    }
}
