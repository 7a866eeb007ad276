/*
 * Drives the device configuration dialog with replies made by hand and checks the frames it sends,
 * its widgets, its protocol list and its enabled pages. init() prepares the feature flags, the
 * delays, a project and a spy on outgoing frames; the test then builds the dialog itself, after
 * any change to flags, delays or project store that it needs. From there the usual path is a
 * refresh, raw bytes through reply(), and a look at the widgets or at sent(). Delays and flags are
 * shared by the whole process, so cleanup() sets them back after each row.
 */
#include "deviceconfigrig.h"
#include "timerorder.h"
#include "testregistry.h"

#include <devicedialogs/deviceconfig.h>
#include <device/devicefeatureflags.h>
#include <device/devicelog.h>
#include <project/iproject.h>
#include <project/projectstore.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLoggingCategory>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

namespace {

// Upper limit in milliseconds for the polling waits; they end as soon as their condition holds, so
// the full time passes only on a failure.
constexpr int kTimeout = 20000;

using DeviceConfigRigSupport::DebugCapture;
using DeviceConfigRigSupport::hex;
using DeviceConfigRigSupport::hexList;
using DeviceConfigRigSupport::setFlags;

// The order counts, since queryCycle() compares the whole list of frames. These 13 are expected
// for each family, known or not.
const QStringList kDeviceQueries{"08a3", "0892", "08a5", "0870a1", "087070", "08d000", "08d100", "08d200",
                                 "08d300", "08d400", "08d500", "08d600", "08d700"};
// These 22 follow the device queries for families 48 and 32; the rows for families 16 and 0 expect
// none of them.
const QStringList kChannelQueries{"5401", "5404", "5410", "5411", "5412", "5413", "5420",
                                  "5c01", "5c04", "5c10", "5c11", "5c12", "5c13", "5c20",
                                  "b401", "b402", "b403", "bc01", "bc02", "bc03", "e40300", "e40301"};

} // namespace

// The dialog against replies the test makes: the project has no device
// link, so every frame the dialog sends stays in the spy and every reply it
// sees is emitted by the test.
class DeviceConfigTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void cleanupTestCase();
    void queryCycle_data();
    void queryCycle();
    void replyWindow();
    void ignoredReplies_data();
    void ignoredReplies();
    void basicInfo_data();
    void basicInfo();
    void rateListsHoldEachRateOnce();
    void navigation_data();
    void navigation();
    void pagesFollowTheConnection();
    void reloadResetsChannelSwitches();
    void interfaceItems();
    void fillCreatesInterfaceNodes();
    void protocolReply();
    void protocolReplyOfTwentyBytes();
    void applyProtocols_data();
    void applyProtocols();
    void applyBeforeFillKeepsDeviceChannels_data();
    void applyBeforeFillKeepsDeviceChannels();
    void protocolByteHelpers();

private:
    void build();
    void buildForAllRows();
    // The dialog handles the signal before emit returns, so tests look at labels and frames right
    // after this call without running the event loop.
    void reply(const QByteArray &raw) { emit m_project->halCmdFrameResponse(raw); }
    QList<QByteArray> sent() const;
    template<typename T>
    T *widget(const char *name) const
    {
        // The name is the widget's object name and T its class or a base class of it. findChild
        // gives null when either does not fit, and the callers use the result directly.
        return m_dialog->findChild<T *>(QLatin1String(name));
    }

    // Declared before the dialog and the spy, which refer to it: members are destroyed in reverse
    // order, so the project goes last.
    std::unique_ptr<IProject> m_project;
    std::unique_ptr<DeviceConfig> m_dialog;
    std::unique_ptr<QSignalSpy> m_sent;
    QByteArray m_rowsShareDialog; // the function whose rows reuse one dialog
};

// Runs before each data row, not just once per test function, so a test may change delays and
// flags freely.
void DeviceConfigTest::init()
{
    // Replaces any filter rules set this way before, so each row starts with the debug output of
    // this category off.
    QLoggingCategory::setFilterRules(QStringLiteral("corvane.device.debug=false"));
    // With no delay the fill step still waits for the event loop, which lets a test emit replies
    // between the refresh and the fill.
    DeviceConfig::fillDelayMs = 0;
    // Long enough to stay open during a test; tests that need the window to close set 0 before
    // they refresh.
    DeviceConfig::replyWindowMs = 60000;
    // The default device is of family 48 with CAN FD and Ethernet. Tests for another device call
    // setFlags again before their refresh.
    setFlags(48, true, true);
    // The name is compared as well, so a dialog left over from one function's rows is not handed
    // to the next function. For a shared dialog, just the frames recorded by earlier rows are
    // dropped.
    if (m_dialog && m_rowsShareDialog == QTest::currentTestFunction()) {
        m_sent->clear();
        return;
    }
    // The spy and the dialog must go first, because the assignment to m_project below destroys the
    // project they refer to.
    m_rowsShareDialog.clear();
    m_sent.reset();
    m_dialog.reset();
    m_project = std::make_unique<IProject>(nullptr, QString());
    // The argument is true for a disconnected device, so false means connected;
    // pagesFollowTheConnection() uses both values.
    m_project->updateDeviceState(false);
    // Set up before the dialog exists, so frames sent during its construction would be recorded
    // too.
    m_sent = std::make_unique<QSignalSpy>(m_project.get(), &Project::sigSendRawData);
}

// Kept out of init() because the constructor already reads the project store: navigation() and
// interfaceItems() must set their nodes before this call.
void DeviceConfigTest::build()
{
    m_dialog = std::make_unique<DeviceConfig>(m_project.get());
}

// For rows that look only at what a refresh resets: the dialog of the first
// row serves the others, unless a row fails.
void DeviceConfigTest::buildForAllRows()
{
    // From the second row on, init() has left the dialog in place and nothing is built.
    if (!m_dialog)
        build();
    // init() and cleanup() read this name: the first to reuse the dialog, the second to leave it
    // alive between rows.
    m_rowsShareDialog = QTest::currentTestFunction();
}

void DeviceConfigTest::cleanup()
{
    // After a failed row the shared dialog may be in an unknown state, so it is dropped and the
    // next row builds a new one.
    if (m_rowsShareDialog.isEmpty() || QTest::currentTestFailed())
        cleanupTestCase();
    // init() overrides these values before each row; what is set here holds for code that runs
    // later in the same process.
    DeviceConfig::fillDelayMs = 100;
    DeviceConfig::replyWindowMs = 2000;
    setFlags(0, false, false);
}

// Qt Test calls this once after the last function, when a shared dialog may still be alive, and
// cleanup() calls it for rows that share nothing. Running it twice does no harm, as resetting an
// empty pointer has no effect.
void DeviceConfigTest::cleanupTestCase()
{
    m_rowsShareDialog.clear();
    m_sent.reset();
    m_dialog.reset();
    m_project.reset();
}

// Gives the first argument of each recorded signal, in sending order, since the spy was made or
// last cleared. Tests clear the spy before the step whose frames they want to see alone.
QList<QByteArray> DeviceConfigTest::sent() const
{
    QList<QByteArray> list;
    for (const QList<QVariant> &call : qAsConst(*m_sent))
        list << call.at(0).toByteArray();
    return list;
}

void DeviceConfigTest::queryCycle_data()
{
    QTest::addColumn<int>("family");
    QTest::addColumn<bool>("ethernet");
    // The complete expected sequence as hex strings: the first row has 13 device queries, 22
    // channel queries, 2 Ethernet queries and 2 table queries, 39 frames in all.
    QTest::addColumn<QStringList>("frames");
    QTest::addColumn<bool>("filled");
    // These close the cycle, after the Ethernet pair 08c5 and 08c6 when the device has Ethernet.
    const QStringList slaveTables{"b413ff", "bc13ff"};
    QTest::newRow("family 48 with Ethernet")
        << 48 << true << kDeviceQueries + kChannelQueries + QStringList{"08c5", "08c6"} + slaveTables << true;
    QTest::newRow("family 48 without Ethernet") << 48 << false << kDeviceQueries + kChannelQueries + slaveTables << true;
    QTest::newRow("family 32") << 32 << false << kDeviceQueries + kChannelQueries + slaveTables << true;
    // Ethernet is set here, yet 08c5 and 08c6 are not expected: for this family the cycle ends
    // after the 13 device queries.
    QTest::newRow("family 16: device queries only") << 16 << true << kDeviceQueries << false;
    QTest::newRow("no family") << 0 << true << kDeviceQueries << false;
}

void DeviceConfigTest::queryCycle()
{
    QFETCH(int, family);
    QFETCH(bool, ethernet);
    QFETCH(QStringList, frames);
    QFETCH(bool, filled);
    setFlags(quint8(family), true, ethernet);
    // Must be set before the refresh starts the wait, so that the window closes as soon as the
    // event loop runs.
    DeviceConfig::replyWindowMs = 0;
    build();
    QVERIFY(m_sent->isEmpty()); // construction sends nothing
    m_dialog->refreshForDevice();
    // Compared before the event loop runs again, so the whole cycle has to leave within the
    // refresh itself.
    QCOMPARE(sent(), hexList(frames));
    // Its page waits for the replies; the group itself follows the device.
    QCOMPARE(widget<QGroupBox>("gpEthIPSettings")->isEnabledTo(widget<QStackedWidget>("stackedWidget")->widget(1)),
             ethernet);
    // This test emits no reply, so the fill step and the closing of the window are shown to come
    // from time alone.
    if (filled) {
        QTRY_VERIFY_WITH_TIMEOUT(m_dialog->fillStepDone(), kTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(m_dialog->replyWindowClosed(), kTimeout);
    } else {
        // Neither the fill step nor the window is scheduled: nothing comes.
        QVERIFY(CorvaneTest::timersStartedBeforeFired(
            qMax(DeviceConfig::fillDelayMs, DeviceConfig::replyWindowMs)));
        // Checked after the event loop has had its chance; before that, the flags would be unset
        // for the families that do get filled as well.
        for (int flag = 0; flag < DeviceConfig::FilledFlagCount; ++flag)
            QVERIFY(!m_dialog->pageFilled(flag));
        QVERIFY(!m_dialog->replyWindowClosed());
    }
}

// A reply after the wait is still taken up: the wait only ends the time in
// which missing replies count as "coming".
void DeviceConfigTest::replyWindow()
{
    DeviceConfig::replyWindowMs = 0;
    build();
    DebugCapture capture;
    m_dialog->refreshForDevice();
    QTRY_VERIFY_WITH_TIMEOUT(m_dialog->replyWindowClosed(), kTimeout);
    auto *name = widget<QLabel>("lblDeviceName");
    // The text follows the two header bytes 08 92, so the next byte is the letter T, 0x54, which
    // is the 54 in the expected log line. A count of one shows that the late reply was handled
    // once.
    reply(hex("0892") + "TALMOR Software Version Number: V2.0.0");
    QCOMPARE(name->text(), QStringLiteral("TALMOR"));
    QCOMPARE(capture.count(QStringLiteral("RX CMD[0, 4] RAW = 08 92 54")), 1);

    // The next cycle starts the wait again.
    DeviceConfig::replyWindowMs = 60000;
    // With the long window set beforehand, the new wait cannot run out before the check, so a
    // closed window here would be the old state left standing.
    m_dialog->reloadFromDevice();
    QVERIFY(!m_dialog->replyWindowClosed());
}

// Each row is a reply that the dialog logs once but does not act on, down to an array with no
// bytes, where there is not even a header to look at.
void DeviceConfigTest::ignoredReplies_data()
{
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<bool>("logged");
    QTest::newRow("device reply of kind 65 (opcode 06)") << hex("0806112233") << true;
    QTest::newRow("device reply of kind 0") << hex("0800505858") << true;
    QTest::newRow("device error, kind 1") << hex("085101") << true;
    QTest::newRow("time stamps, kinds 2 and 3") << hex("0886") << true;
    QTest::newRow("warning, kind 5") << hex("08a1") << true;
    QTest::newRow("reset, kind 7") << hex("0880") << true;
    QTest::newRow("screen, kind 11") << hex("08f00001") << true;
    QTest::newRow("channel reply of an unknown op") << hex("547701") << true;
    QTest::newRow("bus frame, no command bit") << hex("5012345678") << true;
    QTest::newRow("header alone") << hex("08") << true;
    QTest::newRow("empty") << QByteArray() << true;
}

void DeviceConfigTest::ignoredReplies()
{
    QFETCH(QByteArray, raw);
    QFETCH(bool, logged);
    // Sharing works because the refresh in each row resets what is compared here.
    buildForAllRows();
    m_dialog->refreshForDevice();
    // Removes the frames of the query cycle, so that anything recorded afterwards would be an
    // answer to the reply under test.
    m_sent->clear();
    // A copy, so it keeps the protocol list as it was while the dialog handles the reply.
    const SysConf before = m_dialog->sysConfRead();
    DebugCapture capture;
    reply(raw);
    QCOMPARE(capture.count(QStringLiteral("RX CMD")), logged ? 1 : 0);
    QVERIFY(m_sent->isEmpty());
    QVERIFY(std::equal(std::begin(before.protocols), std::end(before.protocols),
                       std::begin(m_dialog->sysConfRead().protocols)));
    QCOMPARE(widget<QLabel>("lblDeviceName")->text(), QString());
    QCOMPARE(widget<QLabel>("lblSerialNumber")->text(), QString());
}

void DeviceConfigTest::basicInfo_data()
{
    QTest::addColumn<QList<QByteArray>>("replies");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("serial");
    // Headers of the two replies that fill the labels: 0892 gives name and version, 08a5 gives the
    // serial number text.
    const QByteArray v = hex("0892");
    const QByteArray i = hex("08a5");
    QTest::newRow("our engine's version and information")
        << QList<QByteArray>{v + "PELMO Software Version Number: V1.0.0", i + "PELMO Software Version Number: V1.0.0"}
        << "PELMO" << "V1.0.0" << "PELMO Software Version Number: V1.0.0";
    QTest::newRow("version after the last colon, blanks trimmed")
        << QList<QByteArray>{v + "TALMOR2 build: x:  1.2.3 "} << "TALMOR2" << "1.2.3" << QString();
    // The length of 21 is 13 characters of text, the zero byte and 7 more characters. Without it
    // the array would end at the zero byte and the row would not test the cut.
    QTest::newRow("text ends at its first zero byte")
        << QList<QByteArray>{v + QByteArray("ORVID fw: 9.9\0garbage", 21)} << "ORVID" << "9.9" << QString();
    // Family word and colon are both there, but without a blank the first word cannot be told
    // apart, so not even the version is taken.
    QTest::newRow("no blank: labels unchanged") << QList<QByteArray>{v + "PELMO:1.0"} << QString() << QString() << QString();
    // The blank and the colon are present here; the unknown first word alone is enough to leave
    // both labels as they were.
    QTest::newRow("no family word: labels unchanged")
        << QList<QByteArray>{v + "VirtualBus Software: 1.0"} << QString() << QString() << QString();
    QTest::newRow("family without colon: empty version") << QList<QByteArray>{v + "PELMO device"} << "PELMO" << QString() << QString();
    // The second version reply is a bare header, and the last reply holds just a zero byte, which
    // also counts as empty text. The earlier values 1 and SN1 must stay.
    QTest::newRow("empty texts change nothing")
        << QList<QByteArray>{v + "PELMO x: 1", v, i + "SN1", i + QByteArray(1, '\0')} << "PELMO" << "1" << "SN1";
}

void DeviceConfigTest::basicInfo()
{
    QFETCH(QList<QByteArray>, replies);
    QFETCH(QString, name);
    QFETCH(QString, version);
    QFETCH(QString, serial);
    build();
    m_dialog->refreshForDevice();
    for (const QByteArray &raw : replies)
        reply(raw);
    QCOMPARE(widget<QLabel>("lblDeviceName")->text(), name);
    QCOMPARE(widget<QLabel>("lblSoftwareVersion")->text(), version);
    QCOMPARE(widget<QLabel>("lblSerialNumber")->text(), serial);
    // Neither kind of reply used here fills this label.
    QCOMPARE(widget<QLabel>("lblReleaseDate")->text(), QString());
    // A reload keeps what the labels show.
    m_dialog->reloadFromDevice();
    QCOMPARE(widget<QLabel>("lblDeviceName")->text(), name);
}

void DeviceConfigTest::rateListsHoldEachRateOnce()
{
    build();
    m_dialog->refreshForDevice();
    // A second refresh of the same dialog would double the counts if the lists were filled without
    // being emptied first.
    m_dialog->refreshForDevice();
    const RateItemList arbitration = XCmdFrame::canFdArbitrationRateItems();
    const RateItemList data = XCmdFrame::canFdDataRateItems();
    // With names set, the item text is the rate's label, otherwise the number itself; the item
    // data is the number in both cases. A failing QCOMPARE leaves just the lambda, so the later
    // checks still run.
    auto check = [this](const char *name, const RateItemList &items, bool names) {
        auto *box = widget<QComboBox>(name);
        QCOMPARE(box->count(), items.size());
        for (int i = 0; i < items.size(); ++i) {
            QCOMPARE(box->itemText(i), names ? items.at(i).first : QString::number(items.at(i).second));
            QCOMPARE(box->itemData(i).toInt(), items.at(i).second);
        }
    };
    check("canFreq1", arbitration, true);
    check("canFreq2", arbitration, true);
    check("cbCan1BtRate", arbitration, false);
    check("cbCan2BtRate", arbitration, false);
    check("fdDataFreq1", data, true);
    check("fdDataFreq2", data, true);
    check("cbCan1FDBtRate", data, false);
    check("cbCan2FDBtRate", data, false);
    // The dialog is never shown, so isVisible() would be false for each widget; isHidden() tells
    // whether the widget itself was hidden.
    QVERIFY(!widget<QGroupBox>("gpFdEnable1")->isHidden());

    // A classic device: the classic list, the FD boxes hidden.
    setFlags(32, false, false);
    // The same dialog now serves another kind of device, so the refresh must replace the CAN FD
    // rates, not add to them.
    m_dialog->refreshForDevice();
    m_dialog->refreshForDevice();
    check("canFreq1", XCmdFrame::canBaudRateItems(), true);
    check("canFreq2", XCmdFrame::canBaudRateItems(), true);
    QVERIFY(widget<QGroupBox>("gpFdEnable1")->isHidden());
    QVERIFY(widget<QGroupBox>("gpFdEnable2")->isHidden());
    QVERIFY(!widget<QWidget>("rbCan1StdRatePdv")->isEnabled());
    QVERIFY(!widget<QWidget>("lbCan1BtDiv8")->isHidden());
    QVERIFY(widget<QWidget>("gbTrafficControlCAN1")->isHidden());
}

// The page is an index into the stacked widget. Both top-level entries and items below the
// interfaces are found by their text.
void DeviceConfigTest::navigation_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<int>("page");
    QTest::newRow("Over CAN2") << "Over CAN2" << 12;
    QTest::newRow("Over CAN1") << "Over CAN1" << 11;
    QTest::newRow("Management") << "Management" << 13;
    QTest::newRow("Interface") << "Interface" << 4;
    QTest::newRow("Cyclic Message") << "Cyclic Message" << 3;
    QTest::newRow("channel item CAN 2") << "CAN 2" << 6;
    QTest::newRow("channel item FlexRay 1") << "FlexRay 1" << 9;
    // Page 2 is where navigation() puts the stack before the click, so this row expects the click
    // to change nothing.
    QTest::newRow("child not among the interfaces") << "Bogus" << 2;
}

void DeviceConfigTest::navigation()
{
    QFETCH(QString, item);
    QFETCH(int, page);
    ProjectStoreNode *interfaces = m_project->projectStore()->root()->child(QStringLiteral("Interfaces"));
    // Set before build(), because the constructor creates the interface items from nodes whose
    // value is 1.
    interfaces->child(QStringLiteral("CAN 2"))->setValue(QStringLiteral("1"));
    interfaces->child(QStringLiteral("FlexRay 1"))->setValue(QStringLiteral("1"));
    build();
    m_dialog->addInterfaceItem(QStringLiteral("Bogus"), QStringLiteral("1"));
    auto *tree = widget<QTreeWidget>("treeWidget");
    auto *stack = widget<QStackedWidget>("stackedWidget");
    // No row with a real target expects page 2, so a click that had no effect cannot pass for a
    // correct one.
    stack->setCurrentIndex(2);
    const QList<QTreeWidgetItem *> found = tree->findItems(item, Qt::MatchExactly | Qt::MatchRecursive);
    // The text must be unique in the tree, as the code below clicks the first match.
    QCOMPARE(found.size(), 1);
    // For a child item indexOfTopLevelItem gives -1 and this index is invalid; the block below
    // then builds the target through the parent. That covers two levels, which is as deep as the
    // items used here go.
    const QModelIndex index = tree->model()->index(tree->indexOfTopLevelItem(found.first()), 0);
    QModelIndex target = index;
    if (QTreeWidgetItem *parent = found.first()->parent()) {
        const QModelIndex parentIndex = tree->model()->index(tree->indexOfTopLevelItem(parent), 0);
        target = tree->model()->index(parent->indexOfChild(found.first()), 0, parentIndex);
    }
    // Called by name, as the slot is not reached directly. The call returns false if the name or
    // the argument type no longer fits, so a renamed slot fails here.
    QVERIFY(QMetaObject::invokeMethod(m_dialog.get(), "on_treeWidget_clicked", Q_ARG(QModelIndex, target)));
    QCOMPARE(stack->currentIndex(), page);
}

void DeviceConfigTest::pagesFollowTheConnection()
{
    build();
    auto *stack = widget<QStackedWidget>("stackedWidget");
    // True stands for disconnected, so each page has to be disabled, while the tree and the
    // buttons stay usable.
    m_project->updateDeviceState(true);
    m_dialog->refreshForDevice();
    for (int i = 0; i < stack->count(); ++i)
        QVERIFY2(!stack->widget(i)->isEnabled(), qPrintable(stack->widget(i)->objectName()));
    QVERIFY(widget<QWidget>("treeWidget")->isEnabled());
    for (const char *b : {"btnRefresh", "btnApply", "btnCancel"})
        QVERIFY(widget<QWidget>(b)->isEnabled());
    // The cycle is sent all the same.
    QCOMPARE(sent().first(), hex("08a3"));

    // Connected: the pages built from replies wait for them, the others
    // are enabled at once.
    m_project->updateDeviceState(false);
    QMetaObject::invokeMethod(m_dialog.get(), "on_btnRefresh_clicked");
    const QStringList fromReplies{"IP Settings", "CAN 1", "CAN 2", "LIN 1", "LIN 2", "Over CAN1", "Over CAN2"};
    for (int i = 0; i < stack->count(); ++i) {
        const QString page = DeviceConfig::pageNames().at(i);
        // The two values must differ: CAN 1 is in the list, so its page must be disabled, while a
        // page missing from the list must be enabled. The page names have to follow the order of
        // the stack for this to hold.
        QVERIFY2(stack->widget(i)->isEnabled() != fromReplies.contains(page), qPrintable(page));
    }
}

void DeviceConfigTest::reloadResetsChannelSwitches()
{
    // No fill step yet, so the store names no channel to refill.
    DeviceConfig::fillDelayMs = 60000;
    build();
    m_dialog->refreshForDevice();
    // The boxes are switched on first, since one that was already off would say nothing about the
    // reset.
    for (const char *box : {"cbCAN1Enable", "cbCAN2Enable", "cbLIN1Enable", "cbLIN2Enable"})
        widget<QCheckBox>(box)->setChecked(true);
    m_dialog->reloadFromDevice();
    QVERIFY(!widget<QCheckBox>("cbCAN1Enable")->isChecked());
    QVERIFY(!widget<QCheckBox>("cbCAN2Enable")->isChecked());
    QVERIFY(!widget<QCheckBox>("cbLIN1Enable")->isChecked());
    QVERIFY(widget<QCheckBox>("cbLIN2Enable")->isChecked());
    QVERIFY(!widget<QWidget>("widgetLIN2")->isEnabled());
    QVERIFY(!widget<QWidget>("widgetCAN1")->isEnabled());
    // The FlexRay box was not touched by the test, yet it must be checked and locked after the
    // reload.
    QVERIFY(widget<QCheckBox>("ckFR1Enable")->isChecked());
    QVERIFY(!widget<QCheckBox>("ckFR1Enable")->isEnabled());
}

void DeviceConfigTest::interfaceItems()
{
    ProjectStoreNode *interfaces = m_project->projectStore()->root()->child(QStringLiteral("Interfaces"));
    interfaces->child(QStringLiteral("CAN 1"))->setValue(QStringLiteral("1"));
    interfaces->child(QStringLiteral("LIN 1"))->setValue(QStringLiteral("0"));
    interfaces->child(QStringLiteral("FlexRay 1"))->setValue(QStringLiteral("1"));
    interfaces->child(QStringLiteral("ISO15765-2"))->setValue(QStringLiteral("1"));
    // The value has to be exactly 1: neither this word, nor the 0 of LIN 1, nor the 1 after a
    // blank below gives an item.
    interfaces->child(QStringLiteral("CAN 2"))->setValue(QStringLiteral("true"));
    interfaces->child(QStringLiteral("LIN 2"))->setValue(QStringLiteral(" 1"));
    build();
    QTreeWidgetItem *item = widget<QTreeWidget>("treeWidget")->topLevelItem(4);
    QStringList names;
    for (int i = 0; i < item->childCount(); ++i)
        names << item->child(i)->text(0);
    QCOMPARE(names, (QStringList{"CAN 1", "FlexRay 1", "ISO15765-2"}));
    QVERIFY(item->isExpanded());
    // Adding and expanding the interface items must not move the selection away from the first
    // entry.
    QCOMPARE(widget<QTreeWidget>("treeWidget")->currentItem()->text(0), QStringLiteral("Basic Info"));
    // Nothing is written under "Interfaces".
    QCOMPARE(interfaces->child(QStringLiteral("Over CAN1"))->value, QString());
}

void DeviceConfigTest::fillCreatesInterfaceNodes()
{
    build();
    ProjectStoreNode *interfaces = m_project->projectStore()->root()->child(QStringLiteral("Interfaces"));
    QStringList names;
    interfaces->childNames(names);
    // Construction alone creates no channel nodes; they come with the fill step after a refresh.
    QVERIFY(names.isEmpty());
    QCOMPARE(widget<QTreeWidget>("treeWidget")->topLevelItem(4)->childCount(), 0);
    m_dialog->refreshForDevice();
    QTRY_VERIFY_WITH_TIMEOUT(m_dialog->fillStepDone(), kTimeout);
    interfaces->childNames(names);
    QCOMPARE(names, (QStringList{"CAN 1", "CAN 2", "LIN 1", "LIN 2"}));
    // The new nodes stay without a value, and by the rule in interfaceItems() a node needs the
    // value 1 to get an item.
    for (const QString &name : qAsConst(names))
        QCOMPARE(interfaces->child(name)->value, QString());
}

void DeviceConfigTest::protocolReply()
{
    build();
    m_dialog->refreshForDevice();
    m_sent->clear();
    reply(hex("08a35058d0"));
    // The other 13 bytes are zero, so the comparison also checks that nothing stands behind the
    // three protocols.
    const quint8 expected[16] = {0x50, 0x58, 0xD0};
    QVERIFY(std::equal(std::begin(expected), std::end(expected), m_dialog->sysConfRead().protocols));
    // The D0 in the reply leads to these three queries, while 50 and 58 alone cause none.
    QCOMPARE(sent(), hexList({"c406", "c407", "c408"}));
    QCOMPARE(DeviceFeatureFlags::instance().supportedProtocols(), (QSet<quint8>{0x50, 0x58, 0xD0}));

    // An empty payload leaves the list as it was.
    reply(hex("08a3"));
    QVERIFY(std::equal(std::begin(expected), std::end(expected), m_dialog->sysConfRead().protocols));
    m_sent->clear();
    // The new list replaces the old one: D8 asks for its own three blocks, and the c4 queries do
    // not come again because D0 is gone.
    reply(hex("08a3d8"));
    QCOMPARE(sent(), hexList({"cc06", "cc07", "cc08"}));
}

void DeviceConfigTest::protocolReplyOfTwentyBytes()
{
    build();
    m_dialog->refreshForDevice();
    QByteArray payload;
    for (int i = 1; i <= 20; ++i)
        payload.append(char(i));
    reply(hex("08a3") + payload);
    // The dialog's list has room for 16 bytes and takes the first 16, while the feature flags keep
    // all 20. The values 1 to 20 are distinct, so the size of the set counts them correctly.
    QVERIFY(std::equal(payload.begin(), payload.begin() + 16, m_dialog->sysConfRead().protocols,
                       [](char a, quint8 b) { return quint8(a) == b; }));
    QCOMPARE(DeviceFeatureFlags::instance().supportedProtocols().size(), 20);
}

void DeviceConfigTest::applyProtocols_data()
{
    QTest::addColumn<QByteArray>("deviceList");
    QTest::addColumn<QStringList>("checks");   // boxes checked after the fill
    QTest::addColumn<QStringList>("unchecks"); // boxes unchecked after the fill
    QTest::addColumn<QByteArray>("written");   // empty: no protocol list sent
    // B0 is no longer wanted and leaves slot 2 empty, and the new E0 moves in there: 50 58 b0
    // becomes 50 58 e0.
    QTest::newRow("LIN 1 switched off, FlexRay added in its slot")
        << hex("5058b0") << QStringList{} << QStringList{"cbLIN1Enable"} << hex("5058e0");
    QTest::newRow("same set in another order: nothing sent") << hex("5850e0") << QStringList{} << QStringList{} << QByteArray();
    // The FD box alone does not ask for D0; the next row checks the ISO 15765-2 box too and gets
    // D0 at the end.
    QTest::newRow("CAN 1 with FD, ISO 15765-2 over CAN 1 off: no D0")
        << hex("5058e0") << QStringList{"gpFdEnable1"} << QStringList{} << QByteArray();
    QTest::newRow("CAN 1 with FD and ISO 15765-2 over CAN 1")
        << hex("5058e0") << QStringList{"gpFdEnable1", "cb_Isotp1"} << QStringList{} << hex("5058e0d0");
    // Nothing new takes the place of D8, so the list closes up and E0 moves from slot 3 to slot 2.
    QTest::newRow("ISO 15765-2 over CAN 2 switched off")
        << hex("5058d8e0") << QStringList{} << QStringList{"cb_Isotp2"} << hex("5058e0");
    QTest::newRow("LIN 2 switched on") << hex("5058e0") << QStringList{"cbLIN2Enable"} << QStringList{} << hex("5058e0b8");
    QTest::newRow("all channels off") << hex("5058b0b8e0") << QStringList{}
                                      << QStringList{"cbCAN1Enable", "cbCAN2Enable", "cbLIN1Enable", "cbLIN2Enable"}
                                      << hex("e0");
}

void DeviceConfigTest::applyProtocols()
{
    QFETCH(QByteArray, deviceList);
    QFETCH(QStringList, checks);
    QFETCH(QStringList, unchecks);
    QFETCH(QByteArray, written);
    build();
    m_dialog->refreshForDevice();
    // Before the fill step, which runs from the event loop.
    for (const QByteArray &raw : DeviceConfigRigSupport::Rig::defaultReplies())
        reply(raw);
    // Sent after the default replies, so that the row's list is the one in force when the fill
    // step runs.
    reply(hex("08a3") + deviceList);
    // The blocks of both ISO 15765-2 channels, as a device without settings.
    for (const char *block : {"c4060000" "0000", "c40700" "0000" "0000", "c408000000" "0000", "cc060000" "0000",
                              "cc0700" "0000" "0000", "cc08000000" "0000"})
        reply(hex(block));
    // The rows describe changes made to a filled dialog, so the boxes are touched once the fill
    // has set them from the replies.
    QTRY_VERIFY_WITH_TIMEOUT(m_dialog->pageFilled(DeviceConfig::FilledCan1), kTimeout);
    for (const QString &name : checks) {
        // A checkable group box is not a button class, so each name is first looked up as a group
        // box and then as a button.
        if (auto *box = m_dialog->findChild<QGroupBox *>(name))
            box->setChecked(true);
        else
            m_dialog->findChild<QAbstractButton *>(name)->setChecked(true);
    }
    for (const QString &name : unchecks)
        m_dialog->findChild<QAbstractButton *>(name)->setChecked(false);
    m_sent->clear();
    QVERIFY(QMetaObject::invokeMethod(m_dialog.get(), "on_btnApply_clicked"));
    QList<QByteArray> lists;
    for (const QByteArray &frame : sent()) {
        // A bare 08a3 is the query, which the new cycle after Apply sends again; just a frame with
        // bytes behind the header writes a list.
        if (frame.startsWith(hex("08a3")) && frame.size() > 2)
            lists << frame.mid(2);
    }
    // At most one list may be written, and none at all if the set of protocols has not changed.
    QCOMPARE(lists, written.isEmpty() ? QList<QByteArray>{} : QList<QByteArray>{written});
    // Every Apply is followed by a new cycle.
    QVERIFY(sent().contains(hex("0892")));
}

void DeviceConfigTest::applyBeforeFillKeepsDeviceChannels_data()
{
    QTest::addColumn<int>("family");
    QTest::addColumn<QByteArray>("deviceList");
    QTest::addColumn<QByteArray>("written");
    // The boxes have not been filled from the device yet, so their state must not remove channels.
    // E0 is already in the list, so nothing is left to write.
    QTest::newRow("Apply within the fill delay, everything kept")
        << 48 << hex("5058b0b8d0d8e0") << QByteArray();
    // The four bytes keep their slots and E0 goes into the first free one, slot 4.
    QTest::newRow("family 16, never filled: only FlexRay added") << 16 << hex("5058b0d0") << hex("5058b0d0e0");
    QTest::newRow("no protocol reply: no list is written") << 48 << QByteArray() << QByteArray();
}

void DeviceConfigTest::applyBeforeFillKeepsDeviceChannels()
{
    QFETCH(int, family);
    QFETCH(QByteArray, deviceList);
    QFETCH(QByteArray, written);
    setFlags(quint8(family), true, true);
    // Sixty seconds keep the fill step from running before Apply is called.
    DeviceConfig::fillDelayMs = 60000;
    build();
    m_dialog->refreshForDevice();
    // The row without a list emits no reply at all, which is not the same as a reply with an empty
    // payload.
    if (!deviceList.isEmpty())
        reply(hex("08a3") + deviceList);
    m_sent->clear();
    QVERIFY(QMetaObject::invokeMethod(m_dialog.get(), "on_btnApply_clicked"));
    QList<QByteArray> lists;
    for (const QByteArray &frame : sent()) {
        if (frame.startsWith(hex("08a3")) && frame.size() > 2)
            lists << frame.mid(2);
    }
    QCOMPARE(lists, written.isEmpty() ? QList<QByteArray>{} : QList<QByteArray>{written});
}

void DeviceConfigTest::protocolByteHelpers()
{
    quint8 list[16] = {0x50, 0, 0x58, 0, 0xB0};
    // The zeros between the bytes go away and the order stays: slots 0, 2 and 4 become slots 0, 1
    // and 2.
    compactProtocolBytes(list, 16);
    const quint8 compacted[16] = {0x50, 0x58, 0xB0};
    QVERIFY(std::equal(std::begin(compacted), std::end(compacted), list));
    quint8 full[16];
    std::fill(std::begin(full), std::end(full), quint8(1));
    // With no zero slot left, the byte is not added and the result is -1.
    QCOMPARE(addProtocolByte(full, 0xE0), -1);
    // The compacted list has three bytes, so the new one lands in slot 3, the first that is zero.
    QCOMPARE(addProtocolByte(list, 0xE0), 1);
    QCOMPARE(list[3], quint8(0xE0));
    // A full device list takes no new byte and reports no change.
    quint8 wanted[16] = {0xE0};
    quint8 device[16];
    std::fill(std::begin(device), std::end(device), quint8(0xE0));
    QVERIFY(!reconcileProtocolBytes(device, wanted));
    quint8 wanted2[16] = {0x58, 0xD0};
    quint8 device2[16] = {0x50, 0x58};
    // 50 is not wanted and frees slot 0, 58 stays in slot 1, and the missing D0 takes the freed
    // slot, which gives D0 58 and not 58 D0.
    QVERIFY(reconcileProtocolBytes(device2, wanted2));
    const quint8 reconciled[16] = {0xD0, 0x58};
    QVERIFY(std::equal(std::begin(reconciled), std::end(reconciled), device2));
}

CORVANE_TEST_CLASS(DeviceConfigTest);

#include "tst_deviceconfig.moc"
