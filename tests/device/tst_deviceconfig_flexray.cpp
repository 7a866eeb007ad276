/*
 * Drives the FlexRay page of the dialog without a device: replies are emitted as signals of the
 * project, and what the dialog sends is caught by a signal spy. init() prepares the project, the
 * spy and the warning recorder, but each test calls build() itself, because a FIBEX database has
 * to be loaded before the dialog is made. The reply builders give the page known values, so an
 * Apply should then send just the cells that differ. Shared settings and the loaded database
 * outlive a test, so cleanup() puts them back.
 */
#include "testregistry.h"
#include "timerorder.h"
#include "warningrecorder.h"

#include <devicedialogs/deviceconfig.h>
#include <device/devicefeatureflags.h>
#include <device/flexrayparams.h>
#include <project/databasemanager.h>
#include <project/iproject.h>

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLoggingCategory>
#include <QSignalSpy>
#include <QTableWidget>
#include <QtTest>

#include <memory>

namespace {

// Milliseconds. The wait ends as soon as its condition holds, so the long limit costs time only
// when a test fails.
constexpr int kTimeout = 20000;
// Loading and unloading must name the same channel, or cleanup() would leave a database behind for
// the next test.
constexpr int kFibexChannel = 4;

// Rows of the page: cluster parameters 0-23, node parameters 24-48.
int clusterRow(quint8 id)
{
    // The position of the id in the table, not the id itself: 0x10 follows 0x09 and is row 10. An
    // unknown id gives -1.
    return clusterParamTable.keys().indexOf(id);
}

int nodeRow(quint8 id)
{
    // Node rows follow the 24 cluster rows, so 0x07 is row 31. An unknown id would give 23, which
    // is a cluster row, so pass ids of the node table.
    return 24 + nodeParamTable.keys().indexOf(id);
}

QByteArray clusterReply(quint16 staticSlot, quint8 wakeupValue)
{
    // The 33 bytes include the selector in byte 0, which stays 0 for the cluster parameters.
    QByteArray data(33, '\0');
    data[1] = char(8); // gColdstartAttempts
    // High byte first: 300 is 0x012C and is stored as 01 2C.
    data[7] = char(staticSlot >> 8);
    data[8] = char(staticSlot & 0xFF);
    for (int offset : {11, 12, 14, 15, 16}) // the five wake-up parameters
        data[offset] = char(wakeupValue);
    return QByteArray::fromHex("e403") + data;
}

QByteArray nodeReply(quint32 listenTimeout)
{
    QByteArray data(41, '\0');
    // Selector 1 marks the node parameters. It is one of the 41 bytes.
    data[0] = char(0x01);
    // Writes 32 bits, high byte first, by shifts of 24, 16, 8 and 0: 640064 becomes 00 09 C4 40.
    for (int i = 0; i < 4; ++i)
        data[9 + i] = char(listenTimeout >> (24 - 8 * i));
    return QByteArray::fromHex("e403") + data;
}

} // namespace

// The page "FlexRay 1" against replies the test makes and FIBEX fixtures of
// our own: the 49 rows, the database column and Apply.
class DeviceConfigFlexRayTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void freshPageWithoutDatabase();
    void replies();
    void apply_data();
    void apply();
    void databaseColumn();
    void controllerChoiceKeptAcrossReloads();
    void applyFromDatabase();
    void checkedBoxWithoutDatabaseTakesCustom();

private:
    void build();
    // Stands in for the device. The tests read the cells right after the call, so the dialog has
    // to handle the reply within the emit.
    void reply(const QByteArray &raw) { emit m_project->halCmdFrameResponse(raw); }
    QList<QByteArray> setCommands() const;
    QString cell(int row, int column) const { return m_table->item(row, column)->text(); }
    // Writes the cell as if the user had typed it. Column 1 is Custom and column 2 Database.
    void edit(int row, int column, const QString &text) { m_table->item(row, column)->setText(text); }
    void loadFibex(const char *file);

    std::unique_ptr<IProject> m_project;
    std::unique_ptr<DeviceConfig> m_dialog;
    std::unique_ptr<QSignalSpy> m_sent;
    // Belongs to the dialog, so it is valid only from build() until cleanup().
    QTableWidget *m_table = nullptr;
    std::unique_ptr<WarningRecorder> m_recorder;
};

void DeviceConfigFlexRayTest::init()
{
    QLoggingCategory::setFilterRules(QStringLiteral("corvane.device.debug=false"));
    // Static values and a singleton, shared with other test classes. They are set before build()
    // makes the dialog, and cleanup() sets them back.
    DeviceConfig::fillDelayMs = 0;
    DeviceConfig::replyWindowMs = 60000;
    DeviceFeatureFlags::instance().setFamilyCode(48);
    m_project = std::make_unique<IProject>(nullptr, QString());
    m_project->updateDeviceState(false);
    // The spy needs the project to exist, and it must be in place before the dialog sends
    // anything.
    m_sent = std::make_unique<QSignalSpy>(m_project.get(), &Project::sigSendRawData);
    m_recorder = std::make_unique<WarningRecorder>();
}

void DeviceConfigFlexRayTest::cleanup()
{
    // The dialog was given a pointer to the project, so it goes before the project does. The
    // recorder is dropped after both and still records while they are torn down.
    m_sent.reset();
    m_dialog.reset();
    m_project.reset();
    DataBaseManager::instance()->unloadFibex(kFibexChannel);
    m_recorder.reset();
    DeviceConfig::fillDelayMs = 100;
    DeviceConfig::replyWindowMs = 2000;
    DeviceFeatureFlags::instance().setFamilyCode(0);
}

void DeviceConfigFlexRayTest::build()
{
    // Not part of init(), since some tests load a database first and others want the page without
    // one.
    m_dialog = std::make_unique<DeviceConfig>(m_project.get());
    m_table = m_dialog->findChild<QTableWidget *>(QStringLiteral("tblFR1Protocol"));
    m_dialog->reloadFromDevice();
    // Forgets what the reload itself sent, so the spy holds only what the test causes.
    m_sent->clear();
}

void DeviceConfigFlexRayTest::loadFibex(const char *file)
{
    const DatabaseLoadResult result =
        DataBaseManager::instance()->loadFibex(CorvaneTest::dataPath(QLatin1String(file)), kFibexChannel);
    // The load result is not judged; what counts is that a database is present afterwards.
    // QVERIFY2 leaves only this helper, so the calling test runs on after a failure.
    QVERIFY2(DataBaseManager::instance()->fibexFile(kFibexChannel), file);
    Q_UNUSED(result)
}

QList<QByteArray> DeviceConfigFlexRayTest::setCommands() const
{
    QList<QByteArray> list;
    for (const QList<QVariant> &call : qAsConst(*m_sent)) {
        const QByteArray frame = call.at(0).toByteArray();
        // A set command has a selector, a parameter id and a value after e403. Frames of three
        // bytes or fewer carry no value and are left out.
        if (frame.startsWith(QByteArray::fromHex("e403")) && frame.size() > 3)
            list << frame;
    }
    return list;
}

void DeviceConfigFlexRayTest::freshPageWithoutDatabase()
{
    build();
    QCOMPARE(m_table->rowCount(), 49);
    QCOMPARE(m_table->columnCount(), 5);
    QStringList headers;
    for (int c = 0; c < 5; ++c)
        headers << m_table->horizontalHeaderItem(c)->text();
    // The extra parentheses keep the macro from splitting the list at its commas.
    QCOMPARE(headers, (QStringList{"Parameter", "Custom", "Database", "Unit", "Description"}));
    QCOMPARE(m_table->columnWidth(0), 180);
    QCOMPARE(m_table->font().pointSize(), 8);
    QCOMPARE(cell(9, 0), QStringLiteral("gdWakeupSymbolRxIdle"));
    QCOMPARE(cell(10, 0), QStringLiteral("gdWakeupSymbolRxLow"));
    // The row stored in the table must agree with the position that clusterRow() works out.
    QCOMPARE(clusterParamTable.value(0x10).row, 10);
    QCOMPARE(cell(24, 0), QStringLiteral("pAllowHaltDueToClock"));
    QCOMPARE(cell(31, 0), QStringLiteral("pdListenTimeout"));
    QCOMPARE(cell(32, 0), QStringLiteral("pExternOffsetCorrection"));
    QCOMPARE(cell(48, 0), QStringLiteral("pPayloadLengthDynMax"));
    QCOMPARE(cell(6, 3), QStringLiteral("MT"));
    QCOMPARE(m_table->item(6, 4)->toolTip(), cell(6, 4));
    // With neither reply nor database, Custom shows "0" while Database is empty: empty means no
    // value known. Only Custom can be edited.
    for (int row = 0; row < 49; ++row) {
        QCOMPARE(cell(row, 1), QStringLiteral("0"));
        QCOMPARE(cell(row, 2), QString());
        for (int column = 0; column < 5; ++column)
            QCOMPARE(bool(m_table->item(row, column)->flags() & Qt::ItemIsEditable), column == 1);
    }
    QVERIFY(!m_dialog->findChild<QCheckBox *>(QStringLiteral("ckIsFR1DbUsed"))->isEnabled());
    QCOMPARE(m_dialog->findChild<QComboBox *>(QStringLiteral("cbFR1DbName"))->count(), 0);
    QCOMPARE(m_dialog->findChild<QComboBox *>(QStringLiteral("cbFR1Controller"))->count(), 0);
    QVERIFY(!m_table->currentItem());
}

void DeviceConfigFlexRayTest::replies()
{
    build();
    reply(clusterReply(300, 0));
    QCOMPARE(cell(clusterRow(0x06), 1), QStringLiteral("300"));
    QCOMPARE(cell(clusterRow(0x00), 1), QStringLiteral("8"));
    // The record behind the page must change along with the cell, because Apply compares against
    // it.
    QCOMPARE(m_dialog->sysConfRead().frConf.cluster.gdStaticSlot, quint16(300));
    reply(nodeReply(640064));
    QCOMPARE(cell(nodeRow(0x07), 1), QStringLiteral("640064"));

    // A refused reply shows the unchanged record again: edits go back.
    edit(clusterRow(0x06), 1, QStringLiteral("12"));
    // Must be announced before the reply. The test also fails if the message never comes.
    QTest::ignoreMessage(QtWarningMsg, "parseCmdResponseFrGetClusterAll parse error");
    reply(QByteArray::fromHex("e40300") + QByteArray(31, '\x07'));
    QCOMPARE(cell(clusterRow(0x06), 1), QStringLiteral("300"));
    edit(nodeRow(0x07), 1, QStringLiteral("1"));
    QTest::ignoreMessage(QtWarningMsg, "parseCmdResponseFrGetNodeAll parse error");
    // One byte short as well: 40 data bytes where the node parameters need 41.
    reply(QByteArray::fromHex("e40301") + QByteArray(39, '\x07'));
    QCOMPARE(cell(nodeRow(0x07), 1), QStringLiteral("640064"));

    // Other selectors and empty data change nothing.
    edit(clusterRow(0x06), 1, QStringLiteral("12"));
    // Selector 02 belongs to neither group. Unlike a refused reply it does not redraw, so the edit
    // 12 stays.
    reply(QByteArray::fromHex("e40302") + QByteArray(40, '\x07'));
    reply(QByteArray::fromHex("e403"));
    QCOMPARE(cell(clusterRow(0x06), 1), QStringLiteral("12"));

    // A reload starts from the defaults.
    m_dialog->reloadFromDevice();
    QCOMPARE(cell(clusterRow(0x06), 1), QStringLiteral("0"));
    QCOMPARE(m_dialog->sysConfRead().frConf.node.pdListenTimeout, quint32(0));
}

void DeviceConfigFlexRayTest::apply_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QString>("warning");
    // The cases start from the replies of apply(): gdStaticSlot 300, gColdstartAttempts 8 and
    // pdListenTimeout 640064.
    QTest::newRow("unchanged sends nothing") << clusterRow(0x06) << QStringLiteral("300") << QByteArray()
                                             << QString();
    // After e403 come selector 00, id 06 and the value in the width of the parameter, here two
    // bytes: 301 is 012D.
    QTest::newRow("gdStaticSlot 301") << clusterRow(0x06) << QStringLiteral("301")
                                      << QByteArray::fromHex("e4030006012d") << QString();
    QTest::newRow("pdListenTimeout 70000") << nodeRow(0x07) << QStringLiteral("70000")
                                           << QByteArray::fromHex("e403010700011170") << QString();
    // The largest value of four bytes; 4294967296 below is the first that no longer fits.
    QTest::newRow("pMicroPerCycle at 32 bits") << nodeRow(0x19) << QStringLiteral("4294967295")
                                               << QByteArray::fromHex("e4030119ffffffff") << QString();
    // The parameter is one byte wide, so 255 is its limit. The value is refused with a warning and
    // not cut down to 0.
    QTest::newRow("gColdstartAttempts 256 is too wide") << clusterRow(0x00) << QStringLiteral("256") << QByteArray()
                                                        << QStringLiteral("gColdstartAttempts");
    QTest::newRow("pdListenTimeout beyond 32 bits") << nodeRow(0x07) << QStringLiteral("4294967296")
                                                    << QByteArray() << QStringLiteral("pdListenTimeout");
    QTest::newRow("letters are no number") << clusterRow(0x06) << QStringLiteral("12a") << QByteArray()
                                           << QStringLiteral("gdStaticSlot");
    QTest::newRow("a sign is no number") << clusterRow(0x06) << QStringLiteral("-1") << QByteArray()
                                         << QStringLiteral("gdStaticSlot");
    // Unlike bad text, an empty cell brings no warning; it is skipped.
    QTest::newRow("an empty cell is no value") << clusterRow(0x06) << QString() << QByteArray() << QString();
}

void DeviceConfigFlexRayTest::apply()
{
    QFETCH(int, row);
    QFETCH(QString, text);
    QFETCH(QByteArray, command);
    QFETCH(QString, warning);
    build();
    reply(clusterReply(300, 0));
    reply(nodeReply(640064));
    // Applying right after the replies must send nothing. The spy is not cleared, so the later
    // comparison covers both calls.
    m_dialog->applySettings();
    QCOMPARE(setCommands(), QList<QByteArray>()); // unchanged
    edit(row, 1, text);
    m_dialog->applySettings();
    QCOMPARE(setCommands(), command.isEmpty() ? QList<QByteArray>() : QList<QByteArray>{command});
    if (warning.isEmpty()) {
        // An empty list would prove nothing before the pending timers have run.
        QVERIFY(CorvaneTest::timersStartedBeforeFired(0)); // the warnings are shown from the event loop
        QCOMPARE(WarningRecorder::lines(), QStringList());
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(WarningRecorder::lines().size(), 1, kTimeout);
        QVERIFY2(WarningRecorder::lines().first().contains(warning), qPrintable(WarningRecorder::lines().first()));
    }
}

void DeviceConfigFlexRayTest::databaseColumn()
{
    loadFibex("flexray_params.xml");
    build();
    auto *dbName = m_dialog->findChild<QComboBox *>(QStringLiteral("cbFR1DbName"));
    auto *controllers = m_dialog->findChild<QComboBox *>(QStringLiteral("cbFR1Controller"));
    QVERIFY(m_dialog->findChild<QCheckBox *>(QStringLiteral("ckIsFR1DbUsed"))->isEnabled());
    QCOMPARE(dbName->count(), 1);
    QCOMPARE(dbName->itemText(0), QStringLiteral("Powertrain"));
    QCOMPARE(controllers->count(), 3);
    QCOMPARE(controllers->itemText(0), QStringLiteral("Alpha"));
    QCOMPARE(controllers->currentIndex(), 0);
    // The combo box carries the ECU pointer as item data, and the type name must match for the
    // pointer to be read back.
    QCOMPARE(QByteArray(QMetaType::typeName(controllers->itemData(1).userType())),
             QMetaObject::normalizedType("ASAM::FIBEX::FBEcu *"));

    QCOMPARE(cell(clusterRow(0x00), 2), QStringLiteral("8"));
    QCOMPARE(cell(clusterRow(0x06), 2), QStringLiteral("300"));
    QCOMPARE(cell(clusterRow(0x02), 2), QString()); // not in the file
    QCOMPARE(cell(clusterRow(0x11), 2), QStringLiteral("301"));
    QCOMPARE(cell(clusterRow(0x12), 2), QStringLiteral("180"));
    QCOMPARE(cell(clusterRow(0x13), 2), QString()); // transmit low time left out

    // One row per node parameter with the text expected for each of the three controllers. An
    // empty text means the cell must be empty.
    struct Expect { quint8 id; const char *alpha; const char *beta; const char *gamma; };
    const Expect expects[] = {
        {0x07, "401202", "70000", ""}, {0x11, "7", "9", ""}, {0x12, "1", "0", ""},
        {0x13, "1", "1", ""}, {0x23, "1", "0", "2"}, {0x24, "33", "", ""}, {0x19, "200000", "", ""},
    };
    for (int ecu = 0; ecu < 3; ++ecu) {
        controllers->setCurrentIndex(ecu);
        for (const Expect &e : expects) {
            const char *want = ecu == 0 ? e.alpha : ecu == 1 ? e.beta : e.gamma;
            QVERIFY2(cell(nodeRow(e.id), 2) == QLatin1String(want),
                     qPrintable(QStringLiteral("%1 of ECU %2: %3").arg(cell(nodeRow(e.id), 0)).arg(ecu).arg(cell(nodeRow(e.id), 2))));
        }
        // Only the node rows' database column follows the choice.
        QCOMPARE(cell(clusterRow(0x06), 2), QStringLiteral("300"));
        QCOMPARE(cell(nodeRow(0x07), 1), QStringLiteral("0"));
    }

    loadFibex("flexray_params_nowakeup.xml");
    m_dialog->reloadFromDevice();
    QCOMPARE(dbName->itemText(0), QStringLiteral("Sleepless"));
    // The choice made last in the loop survives a reload, even with another database.
    QCOMPARE(controllers->currentIndex(), 2); // Gamma, chosen last
    controllers->setCurrentIndex(0);
    // These are the five wake-up parameters. Values left by the first database must be gone, not
    // shown as 0.
    for (quint8 id : {0x09, 0x10, 0x11, 0x12, 0x13})
        QCOMPARE(cell(clusterRow(id), 2), QString());
    // For these two a missing key slot is an answer, so they show 0 and not an empty cell.
    QCOMPARE(cell(nodeRow(0x12), 2), QStringLiteral("0")); // no key slot
    QCOMPARE(cell(nodeRow(0x13), 2), QStringLiteral("0"));
}

void DeviceConfigFlexRayTest::controllerChoiceKeptAcrossReloads()
{
    loadFibex("flexray_params.xml");
    build();
    auto *controllers = m_dialog->findChild<QComboBox *>(QStringLiteral("cbFR1Controller"));
    // Beta is picked because index 0 is what a fresh page shows; a forgotten choice would go
    // unseen with Alpha.
    controllers->setCurrentIndex(1);
    m_dialog->reloadFromDevice();
    QCOMPARE(controllers->currentIndex(), 1);
    QCOMPARE(cell(nodeRow(0x07), 2), QStringLiteral("70000"));
    // Without a database the boxes are empty; the choice is kept for later.
    DataBaseManager::instance()->unloadFibex(kFibexChannel);
    m_dialog->reloadFromDevice();
    // The boxes are really empty here, so the index found at the end must have been remembered
    // outside them.
    QCOMPARE(controllers->count(), 0);
    QCOMPARE(cell(nodeRow(0x07), 2), QString());
    loadFibex("flexray_params.xml");
    m_dialog->reloadFromDevice();
    QCOMPARE(controllers->currentIndex(), 1);
}

void DeviceConfigFlexRayTest::applyFromDatabase()
{
    loadFibex("flexray_params_nowakeup.xml");
    build();
    auto *useDb = m_dialog->findChild<QCheckBox *>(QStringLiteral("ckIsFR1DbUsed"));
    useDb->setChecked(true);
    // Wake-up values of 5 matter here: had the device reported 0, sending nothing and treating an
    // empty cell as 0 would look alike.
    reply(clusterReply(12, 5));
    reply(nodeReply(640064));
    m_dialog->applySettings();
    // The wake-up cells are empty: nothing for them, not 0. Every other
    // cell that the database fills and that differs goes out.
    const QList<QByteArray> expected = {
        QByteArray::fromHex("e403000103"),       // gdActionPointOffset 3
        QByteArray::fromHex("e4030006012c"),     // gdStaticSlot 300
        QByteArray::fromHex("e40300151388"),     // gMacroPerCycle 5000
        QByteArray::fromHex("e4030019003c"),     // gNumberOfStaticSlots 60
        QByteArray::fromHex("e403002110"),       // gPayloadLengthStatic 16
        QByteArray::fromHex("e403010700061f32"),  // pdListenTimeout 401202
        QByteArray::fromHex("e403011900030d40"), // pMicroPerCycle 200000
        QByteArray::fromHex("e403012301"),       // pWakeupChannel 1
        QByteArray::fromHex("e403012421"),       // pWakeupPattern 33
    };
    QCOMPARE(setCommands(), expected);
    QVERIFY(CorvaneTest::timersStartedBeforeFired(0)); // the warnings are shown from the event loop
    QCOMPARE(WarningRecorder::lines(), QStringList());
}

void DeviceConfigFlexRayTest::checkedBoxWithoutDatabaseTakesCustom()
{
    loadFibex("flexray_params.xml");
    build();
    auto *useDb = m_dialog->findChild<QCheckBox *>(QStringLiteral("ckIsFR1DbUsed"));
    useDb->setChecked(true);
    DataBaseManager::instance()->unloadFibex(kFibexChannel);
    // The tick stays although the box is disabled, so Apply cannot go by the tick alone.
    m_dialog->reloadFromDevice();
    QVERIFY(!useDb->isEnabled());
    QVERIFY(useDb->isChecked());
    // No reply came, so the record still holds its zeros. Of the custom cells only this one
    // differs, and the empty database column would have sent nothing.
    edit(clusterRow(0x06), 1, QStringLiteral("300"));
    m_dialog->applySettings();
    QCOMPARE(setCommands(), QList<QByteArray>{QByteArray::fromHex("e4030006012c")});
}

CORVANE_TEST_CLASS(DeviceConfigFlexRayTest);

#include "tst_deviceconfig_flexray.moc"
