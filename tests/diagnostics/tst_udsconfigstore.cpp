/*
 * Checks that the UDS configuration of a diagnostic window survives a trip through a project file,
 * and that older project layouts still load. A test fills a window and saves it, or writes the INI
 * text by hand; open() then builds a store and a window from that file, and the test compares what
 * came back. Services are compared through servicesOf(), which leaves out the placeholder row. The
 * cyclic tester present and the CDD data outlive the windows, so init() resets the former before
 * each run. The key library path test needs no window and works on saved bytes alone.
 */
#include "peertools.h"
#include "srecordfixture.h"
#include "testregistry.h"
#include "unusablepaths.h"

#include <diagnostics/cdddata.h>
#include <diagnostics/diagnosticsettingdialog.h>
#include <diagnostics/diagnosticwindow.h>
#include <diagnostics/doipclient.h>
#include <diagnostics/iso15765.h>
#include <diagnostics/servicetreeitem.h>
#include <diagnostics/udsclient.h>
#include <diagnostics/udsdownloadfuncblock.h>
#include <diagnostics/udssecurityaccessfuncblock.h>
#include <diagnostics/udssendthread.h>
#include <diagnostics/udstesterpresentcyclic.h>
#include <project/projectstore.h>

#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QNetworkInterface>
#include <QSignalSpy>
#include <QStatusBar>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// The UDS configuration goes through the project file: every case saves a
// window into a store, writes the file, opens it in a new store and builds a
// new window from it, as the program does across sessions.
class UdsConfigStoreTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void isoTpProjectRoundTrips();
    void doipProjectRoundTrips();
    void fileHoldsTheKeysAndTexts();
    void missingConfigurationGivesOneGroup();
    void sectionWordsDecide_data();
    void sectionWordsDecide();
    void legacySimulationLayoutLoads();
    void legacyDoIPLayoutLoads();
    void legacyDoIPInterfaceIsShown();
    void legacyLayoutTakenOverOnce_data();
    void legacyLayoutTakenOverOnce();
    void testerPresentIsPerProject();
    void groupsRunWithTheirOwnDelay();
    void downloadBlockRoundTrips_data();
    void downloadBlockRoundTrips();
    void doipLocalAddress_data();
    void doipLocalAddress();
    void restoredPathsThatAreNoFilesAreToldAtOnce_data();
    void restoredPathsThatAreNoFilesAreToldAtOnce();
    void keyLibraryPathOfSavedForm_data();
    void keyLibraryPathOfSavedForm();

private:
    // Keeps a window together with the store whose node it was built on. Members are destroyed in
    // reverse order, so the window goes first, while the store and its nodes still exist; swapping
    // the two fields would turn that round.
    struct Opened
    {
        std::unique_ptr<ProjectStore> store;
        std::unique_ptr<DiagnosticWindow> window;
    };
    // The path need not name an existing file: tests that start from nothing open a name not yet
    // written and get a window with its default content.
    Opened open(const QString &path);
    // Returns the full path of the written file, or an empty string when the store could not be
    // saved, so callers check isEmpty() before they reopen it.
    QString saveToFile(DiagnosticWindow *window, ProjectStore *store, const QString &name);
    QString writeProject(const QString &name, const QByteArray &content);
    void fillIsoTpProject(DiagnosticWindow *window);

    // One directory serves the whole test object, so files of earlier tests and rows stay there. A
    // test that must start from an empty project needs a file name that no earlier test or row has
    // written.
    QTemporaryDir m_dir;
};

namespace {

// A copy of the values the tests compare, taken from the service objects at one moment, so a list
// of them does not depend on the tree it came from.
struct ServiceView
{
    int id;
    QString name;
    QByteArray request;
    quint32 requestId;
    quint32 responseId;
    bool enabled;
    bool physical;
    bool suppress;
};

// Collects a group's real services in row order. A child whose service is of another type, or
// which is the placeholder, is skipped, so an empty group gives an empty list although its
// childCount() is 1, and positions in the result count services only.
QList<ServiceView> servicesOf(ServiceTreeItem *group)
{
    QList<ServiceView> out;
    for (ServiceTreeItem *child : group->children()) {
        auto *service = qobject_cast<UdsServiceObject *>(child->service());
        if (!service || service->serviceId() == ServiceModel::PlaceholderServiceId)
            continue;
        out.append({service->serviceId(), service->name(), service->rawData(), service->requestId(),
                    service->responseId(), service->isEnabled(), service->isPhysicalRequest(),
                    service->suppressPosRes()});
    }
    return out;
}

// The bytes are given as hex digits in text form and stay so in rawData; they exclude the service
// id. For example, record(0x22, "F190", "VIN") leads to the request 22 F1 90. The id 0xFF differs:
// there the digits are the complete request.
ServiceRecord record(quint8 id, const char *hexAfterId, const char *name)
{
    ServiceRecord r;
    r.serviceId = id;
    r.rawData = QByteArray(hexAfterId);
    r.name = QString::fromLatin1(name);
    return r;
}

// Gives null when the row holds something other than a UDS service. The group and row must exist,
// and the row counts the tree's children directly, unlike a position in the list from
// servicesOf().
UdsServiceObject *serviceAt(DiagnosticWindow *window, int group, int row)
{
    return qobject_cast<UdsServiceObject *>(
        window->serviceModel()->groupItems().at(group)->child(row)->service());
}

} // namespace

// Qt Test calls this before each test function and again before each data row.
// isoTpProjectRoundTrips also calls it by hand between saving and reopening, so that values found
// afterwards can only have come from the file.
void UdsConfigStoreTest::init()
{
    // The cyclic tester present is one object for the whole process.
    UdsTesterPresentCyclic *tester = testerPresentCyclicInstance.data();
    tester->setEnabled(false);
    tester->setRequestId(0);
    tester->setResponseId(0);
    tester->setInterval(4000);
    tester->setPhysicalRequest(true);
    tester->setSuppressPosRes(false);
    tester->setSubFunction(0);
}

UdsConfigStoreTest::Opened UdsConfigStoreTest::open(const QString &path)
{
    Opened opened;
    opened.store.reset(new ProjectStore(path));
    // The node and the window share one name, and that name is also the section of the project
    // file under which the handwritten projects place their UDS keys.
    ProjectStoreNode *node = opened.store->root()->child(QStringLiteral("DiagnosticWindow"));
    opened.window.reset(new DiagnosticWindow(QStringLiteral("DiagnosticWindow"), node, nullptr));
    return opened;
}

QString UdsConfigStoreTest::saveToFile(DiagnosticWindow *window, ProjectStore *store, const QString &name)
{
    // Two steps in a fixed order: the window first puts its state into the store's nodes, then the
    // store writes the nodes to disk. Without the first, the file would lack the changes made in
    // the window.
    window->saveUdsConfiguration();
    const QString path = m_dir.filePath(name);
    if (!store->save(&path))
        return QString();
    return path;
}

// Puts a handwritten project on disk and returns its path, or an empty string when the file cannot
// be opened. An existing file of that name is replaced. The file is closed, and so flushed, when
// the function returns.
QString UdsConfigStoreTest::writeProject(const QString &name, const QByteArray &content)
{
    const QString path = m_dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    file.write(content);
    return path;
}

// Fills a window with the content that isoTpProjectRoundTrips and fileHoldsTheKeysAndTexts both
// expect, so a change here has to be followed in both. It returns void because a failing QVERIFY
// leaves the function with a plain return.
void UdsConfigStoreTest::fillIsoTpProject(DiagnosticWindow *window)
{
    DiagnosticSettingDialog *dialog = window->settingDialog();
    ISO15765Config *config = dialog->iso15765Config();
    // The values are picked up again as text in fileHoldsTheKeysAndTexts, where they show the
    // notation of each key: 0x7E0 is written as 0x7e0, 0xCC as cc without a prefix, and 0x14 as
    // 14, still in hex.
    config->txFcId = 0x7E0;
    config->rxId = 0x7E8;
    config->rxFcId = 0x7E8;
    config->txFcPaddingValue = 0xCC;
    config->txFcStMin = 0x14;
    config->txFcFsValue = 1;
    config->isTxFcExtIdIncluded = true;
    config->rxExtIdMask = 0x0F;

    // The new group becomes the current one, which is why the following calls reach it through
    // currentGroupItem(). Its last child is the placeholder, so inserting at childCount() - 1
    // appends a service just in front of it.
    window->createServiceGroup(QStringLiteral("G1"), 50);
    ServiceRecord session = record(0x10, "03", "Extended");
    QVERIFY(window->addService(session, window->currentGroupItem()->childCount() - 1));
    ServiceRecord vin = record(0x22, "F190", "VIN");
    QVERIFY(window->addService(vin, window->currentGroupItem()->childCount() - 1));
    window->createServiceGroup(QStringLiteral("G2"), 20);
    // With the positive response suppressed, bit 0x80 is set in the sub-function byte: 01 becomes
    // 0x01 | 0x80 = 0x81, and the request reads 31 81 FF 00.
    ServiceRecord routine = record(0x31, "01FF00", "Erase");
    routine.suppressPosRes = true;
    routine.physicalRequest = false;
    // G2 holds only its placeholder here, so position 0 is the same place as childCount() - 1.
    ServiceTreeItem *item = window->addService(routine, 0);
    QVERIFY(item);
    ServiceRecord delay = record(0xFE, "313030", "Wait");
    // A disabled service has to be saved and restored like the others, with its flag off.
    delay.enabled = false;
    QVERIFY(window->addService(delay, window->currentGroupItem()->childCount() - 1));
    // A customized request: every byte typed, none of them the job's id.
    ServiceRecord custom = record(0xFF, "22F190", "Custom");
    QVERIFY(window->addService(custom, window->currentGroupItem()->childCount() - 1));
    // A request id typed for this one service.
    auto *typed = qobject_cast<UdsServiceObject *>(item->service());
    typed->setRequestId(0x7DF);
    // The flag makes the id 0x7DF stay with this service. Services without it take the request id
    // of the transport, 0x7E0 in this setup.
    typed->setRequestIdCustomized(true);

    UdsTesterPresentCyclic *tester = dialog->testerPresentCyclic();
    tester->setRequestId(0x7DF);
    tester->setResponseId(0x7E8);
    tester->setEnabled(true);
    tester->setPhysicalRequest(false);
    tester->setInterval(2000);
    tester->setSuppressPosRes(true);
    dialog->applyGeneralSettings(CorvaneTest::dataPath(QStringLiteral("ecu_full.cdd")), 1);
}

void UdsConfigStoreTest::isoTpProjectRoundTrips()
{
    QString path;
    ISO15765Config saved;
    {
        Opened first = open(m_dir.filePath(QStringLiteral("iso.pelm")));
        fillIsoTpProject(first.window.get());
        // Copied by value, because the dialog that owns the configuration is gone at the end of
        // this block while the comparison comes after it.
        saved = *first.window->settingDialog()->iso15765Config();
        path = saveToFile(first.window.get(), first.store.get(), QStringLiteral("iso.pelm"));
        QVERIFY(!path.isEmpty());
    }
    init(); // nothing of the saved tester present may be left in the object
    // The first window and store are destroyed by now, so what the second window shows was read
    // from the file or is a default.
    Opened second = open(path);
    DiagnosticWindow *window = second.window.get();
    QCOMPARE(window->transportType(), 0);
    QVERIFY(*window->settingDialog()->iso15765Config() == saved);
    QVERIFY(qobject_cast<ISO15765 *>(window->transportLayer()));
    // The dialog's settings and the layer that does the sending are checked apart: a restored
    // dialog does not by itself prove that the layer received the same configuration.
    QVERIFY(qobject_cast<ISO15765 *>(window->transportLayer())->config() == saved);

    const QList<ServiceTreeItem *> groups = window->serviceModel()->groupItems();
    // The default group comes first, followed by G1 and G2 in the order they were made. Reopening
    // must neither drop the empty default group nor add a second one.
    QCOMPARE(groups.size(), 3);
    QCOMPARE(groups.at(0)->service()->name(), QStringLiteral("Customize Group"));
    QCOMPARE(groups.at(1)->service()->name(), QStringLiteral("G1"));
    QCOMPARE(qobject_cast<GroupServiceObject *>(groups.at(1)->service())->interval(), 50);
    QCOMPARE(qobject_cast<GroupServiceObject *>(groups.at(2)->service())->interval(), 20);
    QVERIFY(servicesOf(groups.at(0)).isEmpty());

    const QList<ServiceView> g1 = servicesOf(groups.at(1));
    QCOMPARE(g1.size(), 2);
    QCOMPARE(g1.at(0).id, 0x10);
    QCOMPARE(g1.at(0).name, QStringLiteral("Extended"));
    QCOMPARE(g1.at(0).request, QByteArray::fromHex("1003"));
    // The ids come from the transport configuration: the request id is txFcId, 0x7E0, and the
    // response id is 0x7E8.
    QCOMPARE(g1.at(0).requestId, 0x7E0u);
    QCOMPARE(g1.at(0).responseId, 0x7E8u);
    QCOMPARE(g1.at(1).request, QByteArray::fromHex("22F190"));

    // Both groups' services survive, although they share their positions.
    const QList<ServiceView> g2 = servicesOf(groups.at(2));
    QCOMPARE(g2.size(), 3);
    QCOMPARE(g2.at(0).id, 0x31);
    QCOMPARE(g2.at(0).request, QByteArray::fromHex("3181FF00"));
    QVERIFY(g2.at(0).suppress);
    QVERIFY(!g2.at(0).physical);
    QCOMPARE(g2.at(0).requestId, 0x7DFu); // typed for it, kept
    QCOMPARE(g2.at(0).responseId, 0x7E8u);
    QVERIFY(serviceAt(window, 2, 0)->isRequestIdCustomized());
    QCOMPARE(g2.at(1).id, 0xFE);
    QVERIFY(!g2.at(1).enabled);
    // Id 0xFE is put in front of the typed bytes like an ordinary service id, whereas the 0xFF
    // request below consists of the typed bytes only, with no FF in front.
    QCOMPARE(g2.at(1).request, QByteArray::fromHex("FE313030"));
    QCOMPARE(g2.at(2).id, 0xFF);
    QCOMPARE(g2.at(2).request, QByteArray::fromHex("22F190"));

    UdsTesterPresentCyclic *tester = testerPresentCyclicInstance.data();
    QCOMPARE(tester->requestId(), 0x7DFu);
    QCOMPARE(tester->responseId(), 0x7E8u);
    QVERIFY(tester->isEnabled());
    QVERIFY(!tester->isPhysicalRequest());
    QCOMPARE(tester->interval(), 2000);
    QVERIFY(tester->suppressPosRes());

    QCOMPARE(window->settingDialog()->interfaceIndex(), 1);
    QCOMPARE(window->settingDialog()->cddFilePath(), CorvaneTest::dataPath(QStringLiteral("ecu_full.cdd")));
    QVERIFY(CddData::instance()->isLoaded());
}

void UdsConfigStoreTest::doipProjectRoundTrips()
{
    QString path;
    {
        Opened first = open(m_dir.filePath(QStringLiteral("doip.pelm")));
        DiagnosticWindow *window = first.window.get();
        DoIPClient *doip = window->settingDialog()->doipClient();
        // Over DoIP the addresses take the place of CAN ids. The ECU's target address 0x1234 comes
        // back below as the request id of the service, and the tester's source address 0x0E80 as
        // its response id.
        doip->setSourceAddress(0x0E80);
        doip->setTargetAddress(0x1234);
        window->settingDialog()->selectDoIPTransport();
        QCOMPARE(window->transportType(), 1);
        // Selecting DoIP must also switch the layer that the UDS client sends through, and the
        // reopened window has to make the same switch without any call to selectDoIPTransport().
        QCOMPARE(window->udsClient()->transportLayer(), static_cast<UDSTPLayerBase *>(doip));
        ServiceRecord session = record(0x10, "01", "Default");
        QVERIFY(window->addService(session, window->currentGroupItem()->childCount() - 1));
        path = saveToFile(window, first.store.get(), QStringLiteral("doip.pelm"));
        QVERIFY(!path.isEmpty());
    }
    Opened second = open(path);
    DiagnosticWindow *window = second.window.get();
    QCOMPARE(window->transportType(), 1);
    QCOMPARE(window->settingDialog()->doipClient()->sourceAddress(), quint16(0x0E80));
    QCOMPARE(window->settingDialog()->doipClient()->targetAddress(), quint16(0x1234));
    QCOMPARE(window->transportLayer(), static_cast<UDSTPLayerBase *>(window->settingDialog()->doipClient()));
    QCOMPARE(window->udsClient()->transportLayer(), window->transportLayer());
    const QList<ServiceView> services = servicesOf(window->serviceModel()->groupItems().at(0));
    QCOMPARE(services.size(), 1);
    QCOMPARE(services.at(0).requestId, 0x1234u);
    QCOMPARE(services.at(0).responseId, 0xE80u);
    // Only the settings of the transport in use are saved, so a DoIP project has no ISO-TP
    // section. fileHoldsTheKeysAndTexts checks both directions.
    QVERIFY(!second.store->root()->child(QStringLiteral("DiagnosticWindow"))->children().contains(
        QStringLiteral("UDS_ISO15765")));
}

// An outside INI reader sees the keys and texts other tools and older
// versions of the program rely on.
void UdsConfigStoreTest::fileHoldsTheKeysAndTexts()
{
    QString isoPath;
    {
        Opened first = open(m_dir.filePath(QStringLiteral("keys.pelm")));
        fillIsoTpProject(first.window.get());
        isoPath = saveToFile(first.window.get(), first.store.get(), QStringLiteral("keys.pelm"));
    }
    QString doipPath;
    {
        Opened first = open(m_dir.filePath(QStringLiteral("keysdoip.pelm")));
        first.window->settingDialog()->doipClient()->setSourceAddress(0x0E80);
        first.window->settingDialog()->selectDoIPTransport();
        doipPath = saveToFile(first.window.get(), first.store.get(), QStringLiteral("keysdoip.pelm"));
    }
    const QString python = QStringLiteral("/usr/bin/python3");
    if (!QFile::exists(python))
        QSKIP("/usr/bin/python3 is not installed");
    // The parser is set up to show the text as it stands: interpolation=None leaves percent signs
    // alone, optionxform = str keeps the case of the keys, which configparser would otherwise
    // lower, and strict=False accepts repeated sections and keys. The result is one JSON object:
    // file path, then section, then key and value.
    const QString script = QStringLiteral(
        "import configparser, json, sys\n"
        "out = {}\n"
        "for path in sys.argv[1:]:\n"
        "    p = configparser.ConfigParser(interpolation=None, strict=False)\n"
        "    p.optionxform = str\n"
        "    p.read(path)\n"
        "    out[path] = {s: dict(p[s]) for s in p.sections()}\n"
        "print(json.dumps(out))\n");
    QString error;
    const QByteArray output = PeerTools::runPython(python, script, {isoPath, doipPath}, &error);
    // Empty output means that the script failed, and the error text then becomes the failure
    // message. Without this check the JSON would parse to an empty object and the later
    // comparisons would fail with no hint of the cause.
    QVERIFY2(!output.isEmpty(), qPrintable(error));
    const QJsonObject files = QJsonDocument::fromJson(output).object();
    const QJsonObject iso = files.value(isoPath).toObject();
    const QJsonObject doip = files.value(doipPath).toObject();
    // A missing section, a missing key and a key with no value all give an empty string here.
    // Where presence itself matters, contains() is asked instead.
    auto value = [](const QJsonObject &file, const char *section, const char *key) {
        return file.value(QLatin1String(section)).toObject().value(QLatin1String(key)).toString();
    };

    QVERIFY(iso.contains(QStringLiteral("UDS_ISO15765")));
    QVERIFY(!iso.contains(QStringLiteral("UDS_DOIPSetting")));
    QCOMPARE(value(iso, "UDS_ISO15765", "txFcPaddingValue"), QStringLiteral("cc"));
    QCOMPARE(value(iso, "UDS_ISO15765", "txFcId"), QStringLiteral("0x7e0"));
    QCOMPARE(value(iso, "UDS_ISO15765", "rxExtIdMask"), QStringLiteral("0xf"));
    QCOMPARE(value(iso, "UDS_ISO15765", "txFcStMin"), QStringLiteral("14"));
    QCOMPARE(value(iso, "UDS_ISO15765", "txFcFsValue"), QStringLiteral("1"));
    QCOMPARE(value(iso, "UDS_ISO15765", "isTxFcExtIdIncluded"), QStringLiteral("1"));
    // Fixes the number of keys in the section, so a key added or dropped by the writer fails here
    // even if no line above names it.
    QCOMPARE(iso.value(QStringLiteral("UDS_ISO15765")).toObject().size(), 24);

    // Number 0000 belongs to the default group, so G1 is 0001 and G2 is 0002.
    QCOMPARE(value(iso, "UDS_GROUP_0001", "GROUP_NAME"), QStringLiteral("G1"));
    QCOMPARE(value(iso, "UDS_GROUP_0001", "INTERVALS"), QStringLiteral("50"));
    QCOMPARE(value(iso, "UDS_SERVICE_0000", "SERVICE_ID"), QStringLiteral("0x10"));
    QCOMPARE(value(iso, "UDS_SERVICE_0000", "RAWDATA"), QStringLiteral("10 03"));
    QCOMPARE(value(iso, "UDS_SERVICE_0000", "REQUEST_ID"), QStringLiteral("0x7e0"));
    QCOMPARE(value(iso, "UDS_SERVICE_0000", "SERVICE_NAME"), QStringLiteral("Extended"));
    QCOMPARE(value(iso, "UDS_SERVICE_0000", "ENABLED"), QStringLiteral("1"));
    QCOMPARE(value(iso, "UDS_SERVICE_0000", "PHYSCIAL_REQUEST"), QStringLiteral("1"));
    QCOMPARE(value(iso, "UDS_SERVICE_0000", "SUPPRESS_POSTIVE_RESPONSE"), QStringLiteral("0"));
    QCOMPARE(value(iso, "UDS_SERVICE_0001", "SERVICE_ID"), QStringLiteral("0x22"));
    QCOMPARE(value(iso, "UDS_SERVICE_0001", "RAWDATA"), QStringLiteral("22 F1 90"));
    // Services are numbered through the whole project and do not start again in each group: G1
    // uses 0000 and 0001, and the first service of G2 is 0002. Section names are shared by the
    // file, so numbers restarting at 0000 would make the groups' services collide.
    QCOMPARE(value(iso, "UDS_SERVICE_0002", "RAWDATA"), QStringLiteral("31 81 FF 00"));
    QCOMPARE(value(iso, "UDS_SERVICE_0002", "REQUEST_ID"), QStringLiteral("0x7df"));
    QCOMPARE(value(iso, "UDS_SERVICE_0002", "REQUEST_ID_CUSTOMIZED"), QStringLiteral("1"));
    QCOMPARE(value(iso, "UDS_SERVICE_0002", "SUPPRESS_POSTIVE_RESPONSE"), QStringLiteral("1"));
    QCOMPARE(value(iso, "UDS_GROUP_0002", "UDS_SERVICE_0002"), QString());

    QCOMPARE(value(iso, "UDS_GeneralSetting", "Interface"), QStringLiteral("1"));
    QVERIFY(value(iso, "UDS_GeneralSetting", "CddFilePath").endsWith(QLatin1String("ecu_full.cdd")));
    QVERIFY(iso.value(QStringLiteral("UDS_CfgFilePath")).toObject().contains(QStringLiteral("CfgFilePath")));

    // The tester present ids are hex without a prefix, 7df, while the REQUEST_ID of a service is
    // written with one, 0x7e0. The two notations must not be evened out.
    QCOMPARE(value(iso, "UDS_TESTERPRESENT", "REQUEST_ID"), QStringLiteral("7df"));
    QCOMPARE(value(iso, "UDS_TESTERPRESENT", "RESPONSE_ID"), QStringLiteral("7e8"));
    QCOMPARE(value(iso, "UDS_TESTERPRESENT", "IS_ENABLED"), QStringLiteral("1"));
    QCOMPARE(value(iso, "UDS_TESTERPRESENT", "PHYSCIAL_REQUEST"), QStringLiteral("0"));
    QCOMPARE(value(iso, "UDS_TESTERPRESENT", "INTERVAL"), QStringLiteral("2000"));
    QCOMPARE(value(iso, "UDS_TESTERPRESENT", "SUBFUNCTION_INDEX"), QStringLiteral("0"));
    QCOMPARE(value(iso, "UDS_TESTERPRESENT", "SUPPRESS_POSITIVE_RESPONSE"), QStringLiteral("1"));
    // The sub-function is 00, and suppressing the response sets bit 0x80, which gives 3E 80.
    QCOMPARE(value(iso, "UDS_TESTERPRESENT", "RAW_DATA"), QStringLiteral("3E 80"));

    QVERIFY(!doip.contains(QStringLiteral("UDS_ISO15765")));
    QCOMPARE(value(doip, "UDS_DOIPSetting", "SourceAddress"), QStringLiteral("0xe80"));
    QCOMPARE(value(doip, "UDS_DOIPSetting", "TargetAddress"), QStringLiteral("0x0"));
}

void UdsConfigStoreTest::missingConfigurationGivesOneGroup()
{
    Opened opened = open(m_dir.filePath(QStringLiteral("none.pelm")));
    const QList<ServiceTreeItem *> groups = opened.window->serviceModel()->groupItems();
    QCOMPARE(groups.size(), 1);
    QCOMPARE(groups.at(0)->service()->name(), QStringLiteral("Customize Group"));
    // The single child is the placeholder; a window without saved configuration has no services
    // yet.
    QCOMPARE(groups.at(0)->childCount(), 1);
    QCOMPARE(opened.window->transportType(), 0);
}

void UdsConfigStoreTest::sectionWordsDecide_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("services");
    // Each content is a chain: a key without a value names the section to read next. In this row
    // the group names two sections that both describe a service, and the one whose name lacks the
    // word SERVICE must be left out.
    QTest::newRow("serviceKeysWithoutTheWordAreSkipped")
        << QByteArray("[DiagnosticWindow]\nUDS_GROUPS=\n[UDS_GROUPS]\nUDS_GROUP_0000=\n"
                      "[UDS_GROUP_0000]\nGROUP_NAME=A\nINTERVALS=0\nUDS_JOB_0000=\nUDS_SERVICE_0001=\n"
                      "[UDS_JOB_0000]\nSERVICE_ID=0x10\nRAWDATA=10 01\nSERVICE_NAME=no\n"
                      "[UDS_SERVICE_0001]\nSERVICE_ID=0x10\nRAWDATA=10 02\nSERVICE_NAME=yes\nENABLED=1\n")
        << 1;
    // An unknown id must cost only its own entry: 0x99 gives no service, yet the 0x3E entry after
    // it is still read.
    QTest::newRow("unknownServiceIdIsNotCreated")
        << QByteArray("[DiagnosticWindow]\nUDS_GROUPS=\n[UDS_GROUPS]\nUDS_GROUP_0000=\n"
                      "[UDS_GROUP_0000]\nGROUP_NAME=A\nUDS_SERVICE_0000=\nUDS_SERVICE_0001=\n"
                      "[UDS_SERVICE_0000]\nSERVICE_ID=0x99\nRAWDATA=99 01\n"
                      "[UDS_SERVICE_0001]\nSERVICE_ID=0x3e\nRAWDATA=3E 00\nSERVICE_NAME=yes\n")
        << 1;
    // The only key names a file path and no group, so the window falls back to its one default
    // group with no service in it.
    QTest::newRow("cfgFilePathIsSkipped")
        << QByteArray("[DiagnosticWindow]\nUDS_CfgFilePath=\n[UDS_CfgFilePath]\nCfgFilePath=/x.ini\n") << 0;
}

void UdsConfigStoreTest::sectionWordsDecide()
{
    QFETCH(QByteArray, content);
    QFETCH(int, services);
    Opened opened = open(writeProject(QStringLiteral("words.pelm"), content));
    const QList<ServiceTreeItem *> groups = opened.window->serviceModel()->groupItems();
    // Holds for both kinds of row: a group from the file takes the place of the default one
    // instead of joining it, and without groups in the file the default one remains.
    QCOMPARE(groups.size(), 1);
    const QList<ServiceView> restored = servicesOf(groups.at(0));
    QCOMPARE(restored.size(), services);
    // The entry that must survive is named yes in the data, so a count of 1 reached by keeping the
    // wrong entry still fails. The row with no services has no first element to look at.
    if (services)
        QCOMPARE(restored.at(0).name, QStringLiteral("yes"));
}

void UdsConfigStoreTest::legacySimulationLayoutLoads()
{
    // The older layout is reached through Simulations, Simulation1 and UDS1_0000, with the
    // services directly below and no groups. The numbers differ in base: the padding 204 is
    // decimal and equals 0xCC, whereas txFcStMin=14 is read as hex 0x14.
    const QString path = writeProject(
        QStringLiteral("legacysim.pelm"),
        "[Simulations]\nSimulation1=\n[Simulation1]\nUDS1_0000=\nOther=\n"
        "[UDS1_0000]\nISO15765=\nSERVICES_0000=\nSERVICES_0001=\nTESTERPRESENT=\n"
        "[ISO15765]\ntxFcId=0x7e0\nrxId=0x7e8\nrxIdMask=0x7ff\ntxFcPaddingValue=204\n"
        "txFcStMin=14\nisTxFcPadding=1\n"
        "[SERVICES_0000]\nSERVICE_ID=0x10\nREQUEST_ID=0x700\nRESPONSE_ID=0x708\nRAWDATA=10 03\n"
        "SERVICE_NAME=Extended\nENABLED=1\nPHYSCIAL_REQUEST=1\nSUPPRESS_POSTIVE_RESPONSE=0\n"
        "[SERVICES_0001]\nSERVICE_ID=0x22\nRAWDATA=22 F1 90\nSERVICE_NAME=VIN\nENABLED=1\n"
        "[TESTERPRESENT]\nREQUEST_ID=7df\nRESPONSE_ID=7e8\nIS_ENABLED=1\nPHYSCIAL_REQUEST=0\n"
        "INTERVAL=3000\nSUBFUNCTION_INDEX=0\nRAW_DATA=3E 80\n");
    Opened opened = open(path);
    DiagnosticWindow *window = opened.window.get();
    const ISO15765Config *config = window->settingDialog()->iso15765Config();
    QCOMPARE(config->txFcPaddingValue, quint8(0xCC)); // decimal in this layout
    QCOMPARE(config->txFcStMin, quint8(0x14));
    QCOMPARE(config->txFcId, 0x7E0u);
    const QList<ServiceTreeItem *> groups = window->serviceModel()->groupItems();
    QCOMPARE(groups.size(), 1);
    QCOMPARE(groups.at(0)->service()->name(), QStringLiteral("Customize Group"));
    const QList<ServiceView> services = servicesOf(groups.at(0));
    QCOMPARE(services.size(), 2);
    QCOMPARE(services.at(0).request, QByteArray::fromHex("1003"));
    QCOMPARE(services.at(0).requestId, 0x7E0u); // the transport's, not the stored one
    QCOMPARE(services.at(1).request, QByteArray::fromHex("22F190"));
    UdsTesterPresentCyclic *tester = testerPresentCyclicInstance.data();
    QCOMPARE(tester->requestId(), 0x7DFu);
    QVERIFY(tester->isEnabled());
    QVERIFY(!tester->isPhysicalRequest());
    QCOMPARE(tester->interval(), 3000);
    // The section has no key for suppression and init() has cleared the flag, so the setting can
    // only come from the 80 in RAW_DATA=3E 80.
    QVERIFY(tester->suppressPosRes());
}

void UdsConfigStoreTest::legacyDoIPLayoutLoads()
{
    // This layout is recognised by its DiagnosticOverDoIP section and must select DoIP by itself.
    // NetInterface is a hex index: 3f is 3 * 16 + 15 = 63.
    const QString path = writeProject(
        QStringLiteral("legacydoip.pelm"),
        "[DiagnosticOverDoIP]\nDOIPSetting=\nSERVICES_0000=\n"
        "[DOIPSetting]\nSourceAddress=0xe80\nTargetAddress=0x1001\nNetInterface=3f\n"
        "[SERVICES_0000]\nSERVICE_ID=0x11\nRAWDATA=11 01\nSERVICE_NAME=Reset\nENABLED=1\n");
    Opened opened = open(path);
    DiagnosticWindow *window = opened.window.get();
    DoIPClient *doip = window->settingDialog()->doipClient();
    QCOMPARE(window->transportType(), 1);
    QCOMPARE(doip->sourceAddress(), quint16(0x0E80));
    QCOMPARE(doip->targetAddress(), quint16(0x1001));
    QCOMPARE(window->udsClient()->transportLayer(), static_cast<UDSTPLayerBase *>(doip));
    // Index 63 names no address of this host: the client keeps the address
    // the interface list shows, its first (none on a host without IPv4).
    QCOMPARE(doip->networkInterfaceIndex(), doip->hostAddresses().isEmpty() ? -1 : 0);
    const QList<ServiceView> services = servicesOf(window->serviceModel()->groupItems().at(0));
    QCOMPARE(services.size(), 1);
    QCOMPARE(services.at(0).request, QByteArray::fromHex("1101"));
    QCOMPARE(services.at(0).requestId, 0x1001u);
    QCOMPARE(services.at(0).responseId, 0xE80u);
}

void UdsConfigStoreTest::legacyLayoutTakenOverOnce_data()
{
    QTest::addColumn<QByteArray>("project");
    QTest::newRow("simulation layout")
        << QByteArray("[Simulations]\nSimulation1=\n[Simulation1]\nUDS1_0000=\n[UDS1_0000]\nSERVICES_0000=\n"
                      "[SERVICES_0000]\nSERVICE_ID=0x10\nRAWDATA=10 03\nSERVICE_NAME=Extended\nENABLED=1\n");
    QTest::newRow("DoIP layout")
        << QByteArray("[DiagnosticOverDoIP]\nSERVICES_0000=\n"
                      "[SERVICES_0000]\nSERVICE_ID=0x11\nRAWDATA=11 01\nSERVICE_NAME=Reset\nENABLED=1\n");
}

// The older layout stays in the project next to the window's own, which
// holds what was taken over: open and save cycles keep one group.
void UdsConfigStoreTest::legacyLayoutTakenOverOnce()
{
    QFETCH(QByteArray, project);
    QString path = writeProject(QStringLiteral("takenover.pelm"), project);
    // The first pass takes the older layout over, the second opens a file that holds both layouts,
    // and the third would show any growth from one cycle to the next. The file is saved under the
    // same name, so each pass reads what the last one wrote.
    for (int cycle = 0; cycle < 3; ++cycle) {
        Opened opened = open(path);
        const QList<ServiceTreeItem *> groups = opened.window->serviceModel()->groupItems();
        QCOMPARE(groups.size(), 1);
        QCOMPARE(servicesOf(groups.at(0)).size(), 1);
        path = saveToFile(opened.window.get(), opened.store.get(), QStringLiteral("takenover.pelm"));
        QVERIFY(!path.isEmpty());
    }
}

void UdsConfigStoreTest::legacyDoIPInterfaceIsShown()
{
    int ipv4Addresses = 0;
    for (const QHostAddress &address : QNetworkInterface::allAddresses())
        ipv4Addresses += address.protocol() == QAbstractSocket::IPv4Protocol ? 1 : 0;
    // With a single address, index 1 would not exist, and the fallback to index 0 could not be
    // told from a restored choice.
    if (ipv4Addresses < 2)
        QSKIP("the host needs two IPv4 addresses to tell a stored interface from the first");
    const QString path = writeProject(
        QStringLiteral("legacydoipinterface.pelm"),
        "[DiagnosticOverDoIP]\nDOIPSetting=\n"
        "[DOIPSetting]\nSourceAddress=0xe80\nTargetAddress=0x1001\nNetInterface=1\n");
    Opened opened = open(path);
    DiagnosticSettingDialog *dialog = opened.window->settingDialog();
    QCOMPARE(dialog->doipClient()->networkInterfaceIndex(), 1);
    // The client and the box in the dialog hold the index separately, so both are checked: the box
    // must not show the first address while the client uses the second.
    auto *interfaces = dialog->findChild<QComboBox *>(QStringLiteral("cmbNetWorkInterfaces"));
    QVERIFY(interfaces);
    QCOMPARE(interfaces->currentIndex(), 1);
}

// The cyclic tester present is one object for the whole process: a project
// opened after another starts from its own settings or the defaults, and
// saves no settings of the other one.
void UdsConfigStoreTest::testerPresentIsPerProject()
{
    const auto groupBox = [](DiagnosticWindow *window) {
        return window->settingDialog()->findChild<QGroupBox *>(QStringLiteral("gbTestPresentCyclic"));
    };
    const auto intervalField = [](DiagnosticWindow *window) {
        return window->settingDialog()->findChild<QLineEdit *>(QStringLiteral("leTPRInterval"));
    };
    UdsTesterPresentCyclic *tester = testerPresentCyclicInstance.data();
    QString pathA;
    {
        Opened a = open(m_dir.filePath(QStringLiteral("testerA.pelm")));
        // Works through the widgets, not the tester object, so the path from the dialog's controls
        // to the shared object is tested as well.
        groupBox(a.window.get())->setChecked(true);
        intervalField(a.window.get())->setText(QStringLiteral("1500"));
        // QLineEdit sends editingFinished only for a user's Return or loss of focus, never for
        // setText(), so the test has to send it.
        emit intervalField(a.window.get())->editingFinished();
        QVERIFY(tester->isEnabled());
        QCOMPARE(tester->interval(), 1500);
        pathA = saveToFile(a.window.get(), a.store.get(), QStringLiteral("testerA.pelm"));
        QVERIFY(!pathA.isEmpty());
    }
    {
        // Project A is closed, but the shared tester object still exists. Opening B has to bring
        // it back to the defaults, off and 4000, and not leave A's 1500 in place.
        Opened b = open(m_dir.filePath(QStringLiteral("testerB.pelm")));
        QVERIFY(!tester->isEnabled());
        QCOMPARE(tester->interval(), 4000);
        QCOMPARE(tester->rawData(), QByteArray::fromHex("3e00"));
        QVERIFY(!groupBox(b.window.get())->isChecked());
        QCOMPARE(intervalField(b.window.get())->text(), QStringLiteral("4000"));
        // Looks at the saved nodes as well, since values of A could reach B's file even when the
        // dialog shows the defaults.
        QVERIFY(!saveToFile(b.window.get(), b.store.get(), QStringLiteral("testerB.pelm")).isEmpty());
        ProjectStoreNode *saved =
            b.store->root()->child(QStringLiteral("DiagnosticWindow"))->child(QStringLiteral("UDS_TESTERPRESENT"));
        QCOMPARE(saved->child(QStringLiteral("IS_ENABLED"))->value, QStringLiteral("0"));
        QCOMPARE(saved->child(QStringLiteral("INTERVAL"))->value, QStringLiteral("4000"));
    }
    // Opening B in between has set the object back, so 1500 must now come from A's file.
    Opened again = open(pathA);
    QVERIFY(tester->isEnabled());
    QCOMPARE(tester->interval(), 1500);
    QVERIFY(groupBox(again.window.get())->isChecked());
    QCOMPARE(intervalField(again.window.get())->text(), QStringLiteral("1500"));
}

// Each group pauses between its services for its own delay, not for the
// delay of the group the project happens to hold last.
void UdsConfigStoreTest::groupsRunWithTheirOwnDelay()
{
    // The slow group stands last on purpose: if its 600000 ms were applied to the whole project,
    // the fast group could not finish within the 60 seconds allowed below. Service numbers run on
    // across the groups, from 0000 to 0003.
    const QString path = writeProject(
        QStringLiteral("delays.pelm"),
        "[DiagnosticWindow]\nUDS_GROUPS=\n[UDS_GROUPS]\nUDS_GROUP_0000=\nUDS_GROUP_0001=\n"
        "[UDS_GROUP_0000]\nGROUP_NAME=Fast\nINTERVALS=0\nUDS_SERVICE_0000=\nUDS_SERVICE_0001=\n"
        "[UDS_SERVICE_0000]\nSERVICE_ID=0xfe\nRAWDATA=FE 30\nSERVICE_NAME=F1\nENABLED=1\n"
        "[UDS_SERVICE_0001]\nSERVICE_ID=0xfe\nRAWDATA=FE 30\nSERVICE_NAME=F2\nENABLED=1\n"
        "[UDS_GROUP_0001]\nGROUP_NAME=Slow\nINTERVALS=600000\nUDS_SERVICE_0002=\nUDS_SERVICE_0003=\n"
        "[UDS_SERVICE_0002]\nSERVICE_ID=0xfe\nRAWDATA=FE 30\nSERVICE_NAME=S1\nENABLED=1\n"
        "[UDS_SERVICE_0003]\nSERVICE_ID=0xfe\nRAWDATA=FE 30\nSERVICE_NAME=S2\nENABLED=1\n");
    Opened opened = open(path);
    ServiceModel *model = opened.window->serviceModel();
    const QList<ServiceTreeItem *> groups = model->groupItems();
    QCOMPARE(groups.size(), 2);
    ServiceTreeItem *fast = groups.at(0);
    ServiceTreeItem *slow = groups.at(1);
    // Two services and the placeholder in each group.
    QCOMPARE(fast->childCount(), 3);
    QCOMPARE(slow->childCount(), 3);

    // Fast waits for nothing between its two services: its run ends long
    // before the ten minutes of Slow's delay.
    QSignalSpy sent(model, &ServiceModel::allServiceSent);
    model->launchItem(fast);
    QVERIFY(sent.wait(60000));
    QCOMPARE(fast->child(0)->service()->state(), ServiceObject::Successed);
    QCOMPARE(fast->child(1)->service()->state(), ServiceObject::Successed);
    // The signal alone does not say that the thread is done with the group, so the test waits for
    // it to leave before it launches the next one.
    QVERIFY(model->sendThread()->waitUntilLeft(fast, 30000));

    // Slow waits its delay after its first service; a Stop ends the wait
    // before the second one runs.
    model->launchItem(slow);
    // Keeps the event loop running while it polls, so results from the sending thread can arrive.
    // The success of the first service marks the moment when the long pause is due.
    QTRY_COMPARE_WITH_TIMEOUT(slow->child(0)->service()->state(), ServiceObject::Successed, 60000);
    model->stopSending();
    QVERIFY(model->sendThread()->waitUntilLeft(slow, 30000));
    // The wait on the line above also matters here: once the thread has left the group, the state
    // of the second service can no longer change through this run.
    QVERIFY(slow->child(1)->service()->state() != ServiceObject::Successed);
}

namespace {

// Marks the step that loads the image in a list that otherwise holds format values. Those are
// combo box indexes from 0x00 upwards, so a negative number cannot clash with them.
const int LoadImage = -1;

// Stands in for a mouse press on the tree. The slot is found by its name at run time, so renaming
// it in the window still compiles and only shows when the tests run.
void pressItem(DiagnosticWindow *window, ServiceTreeItem *item)
{
    QMetaObject::invokeMethod(window, "on_udsServiceManageTreeView_pressed",
                              Q_ARG(QModelIndex, window->serviceModel()->indexOfItem(item)));
}

// For a missing field it returns a text with the field's name, so the comparison fails with a
// readable message instead of a null pointer being used.
QString fieldText(DiagnosticWindow *window, const char *name)
{
    auto *field = window->findChild<QLineEdit *>(QLatin1String(name));
    return field ? field->text() : QStringLiteral("<no %1>").arg(QLatin1String(name));
}

} // namespace

void UdsConfigStoreTest::downloadBlockRoundTrips_data()
{
    QTest::addColumn<QList<int>>("edits"); // formats chosen, LoadImage for the image
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("size");

    // The low digit of the format gives the bytes of the address, the high digit those of the
    // size. Format 0x44 means four bytes each, so address 0x1000 and size 64 = 0x40 are shown as
    // 0x00001000 and 0x00000040; format 0x22 means two bytes each, 0x1000 and 0x0040.
    QTest::newRow("image, then format 0x44")
        << QList<int>{LoadImage, 0x44} << 0x44 << QStringLiteral("0x00001000") << QStringLiteral("0x00000040");
    QTest::newRow("format 0x44, then image")
        << QList<int>{0x44, LoadImage} << 0x44 << QStringLiteral("0x00001000") << QStringLiteral("0x00000040");
    QTest::newRow("format 0x44, image, format 0x22")
        << QList<int>{0x44, LoadImage, 0x22} << 0x22 << QStringLiteral("0x1000") << QStringLiteral("0x0040");
    // Too long for format 0x00: shown whole, as a run refuses them.
    QTest::newRow("image with format 0x00")
        << QList<int>{LoadImage} << 0x00 << QStringLiteral("0x1000") << QStringLiteral("0x40");
}

// The download block's page and saved form hold the image, the format and
// what a run sends, whatever the order of the edits.
void UdsConfigStoreTest::downloadBlockRoundTrips()
{
    QFETCH(QList<int>, edits);
    QFETCH(int, format);
    QFETCH(QString, address);
    QFETCH(QString, size);

    const QString image = m_dir.filePath(QStringLiteral("app.s19"));
    {
        QFile file(image);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The image holds 64 bytes that start at address 0x1000; the expected address and size in
        // the rows are taken from it.
        file.write(SRecordFixture::range(3, 0x1000, SRecordFixture::pattern(64, 1)));
    }
    // Run twice, on the edited page and on the page of the reopened project, so both must agree on
    // the same expected row. The index of the combo box equals the format value: 0x44 is entry 68.
    const auto checkPage = [&](DiagnosticWindow *window) {
        QCOMPARE(fieldText(window, "leBinFileFullName0xFD"), image);
        QCOMPARE(fieldText(window, "leMemoryAddress0xFD"), address);
        QCOMPARE(fieldText(window, "leMemorySize0xFD"), size);
        auto *combo = window->findChild<QComboBox *>(QStringLiteral("cmbAddressAndLengthFormatIdentifier0xFD"));
        QVERIFY(combo);
        QCOMPARE(combo->currentIndex(), format);
    };

    // A project of its own for each row.
    QString tag = QString::fromLatin1(QTest::currentDataTag());
    tag.remove(QLatin1Char(' ')).remove(QLatin1Char(','));
    const QString name = QStringLiteral("download-%1.pelm").arg(tag);
    QString path;
    {
        Opened first = open(m_dir.filePath(name));
        DiagnosticWindow *window = first.window.get();
        QStringListModel menu({QStringLiteral("@FD - Download Function Block")});
        window->insertFromStandardMenu(menu.index(0));
        ServiceTreeItem *group = window->currentGroupItem();
        // The inserted block sits just before the placeholder, which is the last child, so its row
        // is childCount() - 2.
        pressItem(window, group->child(group->childCount() - 2));
        for (const int edit : qAsConst(edits)) {
            if (edit == LoadImage) {
                auto *field = window->findChild<QLineEdit *>(QStringLiteral("leBinFileFullName0xFD"));
                field->setText(image);
                // setText() alone does not count as a finished edit; the block takes the path over
                // when this signal arrives.
                emit field->editingFinished();
            } else {
                window->findChild<QComboBox *>(QStringLiteral("cmbAddressAndLengthFormatIdentifier0xFD"))
                    ->setCurrentIndex(edit);
            }
        }
        checkPage(window);
        path = saveToFile(window, first.store.get(), name);
        QVERIFY(!path.isEmpty());
    }

    Opened second = open(path);
    DiagnosticWindow *window = second.window.get();
    ServiceTreeItem *item = window->serviceModel()->groupItems().at(0)->child(0);
    auto *block = qobject_cast<UdsDownloadFuncBlock *>(item->service());
    QVERIFY(block);
    // The restored block is checked before its page is opened, which shows that the image was read
    // while the project was loading and not only when the page was shown.
    QCOMPARE(block->firmwareFilePath(), image);
    QCOMPARE(int(block->addressAndLengthFormatIdentifier()), format);
    QCOMPARE(block->totalBytes(), qint64(64));
    // Only the two bytes 10 00 are stored; the padding to the width of the format belongs to the
    // text on the page.
    QCOMPARE(block->segments().first().memoryAddress.toHex(), QByteArray("1000"));
    pressItem(window, item);
    checkPage(window);
}

void UdsConfigStoreTest::doipLocalAddress_data()
{
    QTest::addColumn<bool>("chooseLast");
    QTest::addColumn<QByteArray>("project");

    QTest::newRow("the chosen address comes back") << true << QByteArray();
    // A DoIP section without a local address, as older projects have it. The last row adds one
    // from a range reserved for documentation, which a test host should not own.
    const QByteArray section("[DiagnosticWindow]\nUDS_DOIPSetting=\n"
                             "[UDS_DOIPSetting]\nSourceAddress=0xe80\nTargetAddress=0x1001\n");
    QTest::newRow("older project keeps the first address") << false << section;
    QTest::newRow("address of another host keeps the first address")
        << false << section + "LocalAddress=203.0.113.7\n";
}

// The local address DoIP talks from is saved beside the tester and ECU
// addresses; projects saved without it keep the list's first address.
void UdsConfigStoreTest::doipLocalAddress()
{
    QFETCH(bool, chooseLast);
    QFETCH(QByteArray, project);

    // A temporary client is asked for the list, so the expected index follows the host the test
    // runs on. With no address at all, the index is -1.
    const QList<QHostAddress> addresses = DoIPClient(nullptr, 0).hostAddresses();
    int expected = addresses.isEmpty() ? -1 : 0;
    QString path;
    if (chooseLast) {
        if (addresses.size() < 2)
            QSKIP("the host needs two IPv4 addresses to tell a chosen address from the first");
        Opened first = open(m_dir.filePath(QStringLiteral("local.pelm")));
        DiagnosticSettingDialog *dialog = first.window->settingDialog();
        dialog->doipClient()->setSourceAddress(0x0E80);
        dialog->selectDoIPTransport();
        // The last entry is chosen since it differs from the fallback 0 as soon as there are two
        // addresses.
        expected = addresses.size() - 1;
        dialog->findChild<QComboBox *>(QStringLiteral("cmbNetWorkInterfaces"))->setCurrentIndex(expected);
        QCOMPARE(dialog->doipClient()->networkInterfaceIndex(), expected);
        path = saveToFile(first.window.get(), first.store.get(), QStringLiteral("local.pelm"));
        QVERIFY(!path.isEmpty());
        ProjectStoreNode *saved =
            first.store->root()->child(QStringLiteral("DiagnosticWindow"))->child(QStringLiteral("UDS_DOIPSetting"));
        // The address is saved as text and not as an index, so it can be looked up again if the
        // order of the host's addresses changes.
        QCOMPARE(saved->child(QStringLiteral("LocalAddress"))->value, addresses.last().toString());
    } else {
        path = writeProject(QStringLiteral("local.pelm"), project);
    }

    Opened second = open(path);
    DiagnosticSettingDialog *dialog = second.window->settingDialog();
    QCOMPARE(second.window->transportType(), 1);
    QCOMPARE(dialog->doipClient()->sourceAddress(), quint16(0x0E80));
    QCOMPARE(dialog->doipClient()->networkInterfaceIndex(), expected);
    QCOMPARE(dialog->findChild<QComboBox *>(QStringLiteral("cmbNetWorkInterfaces"))->currentIndex(), expected);
}

void UdsConfigStoreTest::restoredPathsThatAreNoFilesAreToldAtOnce_data()
{
    // The rows come from a shared helper: kind selects the sort of unusable path to make, and
    // reason is the text expected after the path in the status bar.
    UnusablePaths::addRows();
}

// The CDD and a download block's image are read as the window is built from
// the project: a path that is no file is refused at once, the window opens
// and its status bar says what could not be read.
void UdsConfigStoreTest::restoredPathsThatAreNoFilesAreToldAtOnce()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    // One byte more than the larger of the two limits, so a single size is too big for the CDD
    // reader and for the image reader alike.
    const qint64 pastTheLimits = qMax(CddData::MaxFileSize, UdsDownloadFuncBlock::MaxBinaryImageBytes) + 1;
    const QString cdd = UnusablePaths::make(m_dir, kind, QStringLiteral("ecu-%1.cdd").arg(kind), pastTheLimits);
    const QString image = UnusablePaths::make(m_dir, kind, QStringLiteral("app-%1.bin").arg(kind), pastTheLimits);
    QVERIFY(!cdd.isEmpty() && !image.isEmpty());
    // Set up before the first window, since setting the paths there may already read them. It is
    // asked after saving and again after reopening, so a read that hung in either phase fails the
    // test.
    const UnusablePaths::HangWatchdog watchdog(QStringList{cdd, image});

    const QString name = QStringLiteral("paths-%1.pelm").arg(kind);
    QString path;
    {
        Opened first = open(m_dir.filePath(name));
        DiagnosticWindow *window = first.window.get();
        window->applyGeneralSettings(cdd, 0);
        ServiceRecord block = record(0xFD, "", "Download");
        // The saved form of the block as hex digits: two zero bytes, followed by the UTF-8 bytes
        // of the path. It replaces the empty data given to record() above.
        block.rawData = QByteArray("0000" + image.toUtf8().toHex());
        QVERIFY(window->addService(block, window->currentGroupItem()->childCount() - 1));
        path = saveToFile(window, first.store.get(), name);
        QVERIFY(!path.isEmpty());
    }
    QVERIFY(!watchdog.fired());

    Opened second = open(path);
    QVERIFY(!watchdog.fired());
    DiagnosticWindow *window = second.window.get();
    QVERIFY(!CddData::instance()->isLoaded());
    auto *block = qobject_cast<UdsDownloadFuncBlock *>(serviceAt(window, 0, 0));
    QVERIFY(block);
    // A path that cannot be read is still kept, so the project does not lose the user's setting.
    QCOMPARE(block->firmwareFilePath(), image);
    const QString shown = window->statusBar()->currentMessage();
    // Both messages are looked for in the same status text, so the second refusal must not
    // overwrite the first.
    QVERIFY2(shown.contains(cdd + QLatin1Char(' ') + reason), qPrintable(shown));
    QVERIFY2(shown.contains(image + QLatin1Char(' ') + reason), qPrintable(shown));
}

// The key library path in a security access block's saved form (0xFC,
// suppress, access type, manual, then record, key and path, each after its
// length byte), which the project keeps relative to itself: found after the
// record and the key, replaced with the length byte set, and a form that
// ends before its path left as it is.
void UdsConfigStoreTest::keyLibraryPathOfSavedForm_data()
{
    QTest::addColumn<QByteArray>("form");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("withOther"); // the form with the path "/x/k.so"
    // The length byte 07 counts the seven characters of /x/k.so. It is followed by a slash, which
    // is no hex digit, so the escape ends where it should.
    const QByteArray other = QByteArrayLiteral("\x07/x/k.so");
    const QByteArray head = QByteArray::fromHex("fc001100");
    // After the four head bytes come 02 aa bb, a record of two bytes, then 01 cc, a key of one
    // byte, then 04 and the four characters of the path. A reader has to step over both lengths to
    // find it.
    QTest::newRow("after a record and a key")
        << head + QByteArray::fromHex("02aabb01cc") + "\x04k.so" << "k.so"
        << head + QByteArray::fromHex("02aabb01cc") + other;
    QTest::newRow("no record, no key") << head + QByteArray::fromHex("0000") + "\x04k.so" << "k.so"
                                       << head + QByteArray::fromHex("0000") + other;
    QTest::newRow("empty path") << head + QByteArray::fromHex("000000") << ""
                                << head + QByteArray::fromHex("0000") + other;
    // The length 05 includes a closing zero byte that does not belong to the path. The size 6 is
    // given explicitly, because a QByteArray built from the bare literal would stop at that zero.
    QTest::newRow("path ends at a zero byte") << head + QByteArray::fromHex("0000") + QByteArray("\x05k.so\0", 6)
                                              << "k.so" << head + QByteArray::fromHex("0000") + other;
    // Differs from the empty path above by one byte: there a length of 00 is present and can be
    // replaced, here the form stops before any path length and stays unchanged.
    QTest::newRow("form ends before the path") << head + QByteArray::fromHex("0000") << ""
                                               << head + QByteArray::fromHex("0000");
    // The record is empty, and the key claims five bytes but only one follows. Reading on by the
    // stated length would pass the end of the form.
    QTest::newRow("form ends inside the key") << head + QByteArray::fromHex("000501") << ""
                                              << head + QByteArray::fromHex("000501");
    QTest::newRow("form ends before the record") << QByteArray::fromHex("fc00") << "" << QByteArray::fromHex("fc00");
}

void UdsConfigStoreTest::keyLibraryPathOfSavedForm()
{
    QFETCH(QByteArray, form);
    QFETCH(QString, path);
    QFETCH(QByteArray, withOther);
    QCOMPARE(UdsSecurityAccessFuncBlock::keyLibraryPathOf(form), path);
    // Compared as hex so that a failure prints readable bytes. The rows whose form ends early
    // expect their own bytes back.
    QCOMPARE(UdsSecurityAccessFuncBlock::withKeyLibraryPath(form, QStringLiteral("/x/k.so")).toHex(), withOther.toHex());
    // A path longer than a length byte counts is not written.
    QCOMPARE(UdsSecurityAccessFuncBlock::withKeyLibraryPath(form, QString(256, QLatin1Char('k'))), form);
}

CORVANE_TEST_CLASS(UdsConfigStoreTest);

#include "tst_udsconfigstore.moc"
