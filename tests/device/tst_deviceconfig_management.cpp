/*
 * Drives the device configuration dialog without a device and checks what it sends, writes, shows
 * and warns. For the tests that use the dialog, a project and a dialog are built, the test clicks
 * by invoking a slot by name, and the outcome is read from three records: the frames caught by a
 * spy on the project's send signal, the captions of the file prompts and the recorded warnings.
 * The delays are static members of the dialog, shortened before each test and put back after it.
 * The dialog must be built and its first fill finished before a click, since the frames of that
 * fill are dropped from the record.
 */
#include "deviceconfigrig.h"
#include "testregistry.h"
#include "unusablepaths.h"
#include "timerorder.h"
#include "warningrecorder.h"

#include <devicedialogs/deviceconfig.h>
#include <devicedialogs/deviceconfigprompts.h>
#include <device/devicefeatureflags.h>
#include <devicedialogs/tprogressdialog.h>
#include <project/iproject.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Upper limit in milliseconds for the waits that poll a condition. They end as soon as the
// condition holds, so a large value costs time only when a test fails.
constexpr int kTimeout = 20000;

// One line for each CAN channel, then a LIN line whose last field counts the slave lines after it,
// then the cyclic messages. In "1,1,19200,1,2" the 2 announces the two lines with 0x10 and 0x11,
// while LIN 2 ends in 0 and has none. The CAN lines here carry no rate, only its place in the list
// as the fourth field.
const QByteArray kExample = "1,0,0,3\n"
                            "0,1,1,0\n"
                            "1,1,19200,1,2\n"
                            "1,0x10,0x50,11 22\n"
                            "0,0x11,0x11,\n"
                            "0,0,9600,0,0\n"
                            "1,0,100,0,0x0123,01 02 03\n";
// The same pages as saved now: each CAN line records its rate after the
// place in the list (on this 40 MHz family the CAN FD arbitration list).
const QByteArray kSavedExample = QByteArray(kExample)
                                     .replace("1,0,0,3\n", "1,0,0,3,400000\n")
                                     .replace("0,1,1,0\n", "0,1,1,0,1000000\n");

// Records the class of every modal window while it lives.
class ModalWatch : public QObject
{
public:
    // Polls because the windows of interest open and close inside a slot that blocks the caller.
    // Their nested event loop still serves this timer. A window is noted again at every tick it is
    // open, so the list holds duplicates and is to be searched, not counted.
    ModalWatch()
    {
        connect(&m_poll, &QTimer::timeout, this, [this] {
            if (QWidget *modal = QApplication::activeModalWidget())
                seen << QString::fromLatin1(modal->metaObject()->className());
        });
        m_poll.start(2);
    }
    QStringList seen;

private:
    QTimer m_poll;
};

// A table cell has no item until one is set, and item() then returns null. The new item belongs to
// the table. The row and column must exist already, which is why prepareTables sets the counts
// first.
QTableWidgetItem *itemAt(QTableWidget *table, int row, int column)
{
    if (!table->item(row, column))
        table->setItem(row, column, new QTableWidgetItem);
    return table->item(row, column);
}

} // namespace

// The page "Management": save, restore and reboot with their wait dialog,
// and the device configuration files through the dialog's widgets.
class DeviceConfigManagementTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init and cleanup around every test function, and around every row of a
    // function with a _data partner, so each row starts with fresh objects.
    void init();
    void cleanup();
    void waitDialog_data();
    void waitDialog();
    void deviceActions_data();
    void deviceActions();
    void saveConfigWritesTheExample();
    void loadConfigFillsAppliesAndSaves();
    void configFileErrors();
    void hostileFilesLoad_data();
    void hostileFilesLoad();
    void loadingWhatIsNoFileIsRefusedAtOnce_data();
    void loadingWhatIsNoFileIsRefusedAtOnce();
    void handEditedCanFieldsAreTakenOrNamed_data();
    void handEditedCanFieldsAreTakenOrNamed();

private:
    void build();
    void readPages();
    QList<QByteArray> sent() const;
    template<typename T>
    T *widget(const char *name) const
    {
        // Finds the child by its object name at any depth. The result is null when the name or the
        // type does not match.
        return m_dialog->findChild<T *>(QLatin1String(name));
    }
    void prepareTables();
    void setExampleWidgets();

    // Declared before the dialog and the spy that refer to it, so that it is also destroyed after
    // them.
    std::unique_ptr<IProject> m_project;
    std::unique_ptr<DeviceConfig> m_dialog;
    std::unique_ptr<QSignalSpy> m_sent;
    // One folder for the whole test object, so files stay between tests. Tests that reuse a name
    // open it for writing, which empties it first.
    QTemporaryDir m_dir;
    // The answer the replaced file prompts give. Empty plays a cancelled prompt.
    QString m_chosenFile;
    std::unique_ptr<WarningRecorder> m_recorder;
    // One "caption|filter" entry for each file prompt asked for, in order.
    QStringList m_captions;
};

// The static delays are set before a dialog exists. The reply window of 60 s is longer than the
// longest polling wait of 20 s, so it does not run out during one.
void DeviceConfigManagementTest::init()
{
    QLoggingCategory::setFilterRules(QStringLiteral("corvane.device.debug=false"));
    DeviceConfig::fillDelayMs = 0;
    DeviceConfig::replyWindowMs = 60000;
    DeviceConfig::waitDialogMs = 100;
    DeviceConfig::reloadAfterResetMs = 200;
    DeviceConfig::applyTimerMs = 200;
    DeviceFeatureFlags::instance().setFamilyCode(48);
    m_project = std::make_unique<IProject>(nullptr, QString());
    // The argument is true for a missing device, as configFileErrors uses it, so false makes the
    // device present.
    m_project->updateDeviceState(false);
    m_sent = std::make_unique<QSignalSpy>(m_project.get(), &Project::sigSendRawData);
    m_recorder = std::make_unique<WarningRecorder>();
    m_captions.clear();
    m_chosenFile.clear();
    // The same function serves saving and opening. The recorded caption is what tells a test which
    // of the two was asked for. It captures this object, so cleanup has to take it out again.
    auto chooser = [this](QWidget *, const QString &caption, const QString &, const QString &filter) {
        m_captions << caption + QLatin1Char('|') + filter;
        return m_chosenFile;
    };
    DeviceConfigPrompts::saveFileName = chooser;
    DeviceConfigPrompts::openFileName = chooser;
}

// The spy and the dialog go before the project they were made from. The delays, the prompts and
// the family code are shared by the whole process and would otherwise reach the tests that run
// next.
void DeviceConfigManagementTest::cleanup()
{
    m_sent.reset();
    m_dialog.reset();
    m_project.reset();
    DeviceConfigPrompts::reset();
    m_recorder.reset();
    DeviceConfig::fillDelayMs = 100;
    DeviceConfig::replyWindowMs = 2000;
    DeviceConfig::waitDialogMs = 1000;
    DeviceConfig::reloadAfterResetMs = 500;
    DeviceConfig::applyTimerMs = 2000;
    DeviceFeatureFlags::instance().setFamilyCode(0);
}

// Not part of init, since waitDialog needs no configuration dialog.
void DeviceConfigManagementTest::build()
{
    m_dialog = std::make_unique<DeviceConfig>(m_project.get());
    m_dialog->refreshForDevice();
    // Frames of the first fill must all be out before the spy is emptied, or they would be counted
    // as the result of a later click.
    QTRY_VERIFY_WITH_TIMEOUT(m_dialog->fillStepDone(), kTimeout);
    m_sent->clear();
}

// The device answers the channel pages' queries: they are read, as a file
// is saved only of pages read from the device.
void DeviceConfigManagementTest::readPages()
{
    // Emitting the project's own signal plays the arrival of the frames. No wait follows, so the
    // pages have to be filled by the time the signal returns.
    for (const QByteArray &raw : DeviceConfigRigSupport::Rig::defaultReplies())
        emit m_project->halCmdFrameResponse(raw);
    for (int page : {DeviceConfig::FilledCan1, DeviceConfig::FilledCan2, DeviceConfig::FilledLin1,
                     DeviceConfig::FilledLin2})
        QVERIFY(m_dialog->pageFilled(page));
    m_sent->clear();
}

// The spy keeps the arguments of each call as variants. The frame is the first one, and the order
// is the order of sending.
QList<QByteArray> DeviceConfigManagementTest::sent() const
{
    QList<QByteArray> list;
    for (const QList<QVariant> &call : qAsConst(*m_sent))
        list << call.at(0).toByteArray();
    return list;
}

// The expected interval is a hundredth of the total in whole milliseconds: 1000 gives 10, 250
// gives 2 and 50 gives 0.
void DeviceConfigManagementTest::waitDialog_data()
{
    QTest::addColumn<int>("totalMs");
    QTest::addColumn<int>("interval");
    QTest::newRow("one second") << 1000 << 10;
    QTest::newRow("250 ms") << 250 << 2;
    QTest::newRow("below 100 ms") << 50 << 0;
}

void DeviceConfigManagementTest::waitDialog()
{
    QFETCH(int, totalMs);
    QFETCH(int, interval);
    TProgressDialog wait(totalMs);
    auto *timer = wait.findChild<QTimer *>(QStringLiteral("waitTimer"));
    // The timer runs from construction on, before exec is called.
    QVERIFY(timer && timer->isActive());
    QCOMPARE(timer->interval(), interval);
    QCOMPARE(wait.windowTitle(), QStringLiteral("Please Wait ..."));
    QCOMPARE(wait.minimum(), 0);
    QCOMPARE(wait.maximum(), 100);
    QVERIFY(wait.isModal());
    // Without a close button or a push button, the dialog offers no control for ending the wait
    // early.
    QVERIFY(!(wait.windowFlags() & Qt::WindowCloseButtonHint));
    QVERIFY(wait.findChildren<QPushButton *>().isEmpty());
    QList<int> values;
    // Negative values lie outside the range of 0 to 100 and are left out of the order check.
    connect(wait.findChild<QProgressBar *>(), &QProgressBar::valueChanged, this, [&values](int v) {
        if (v >= 0)
            values << v;
    });
    // The lower bound checked at the end allows for early ticks: 101 * 10 * 8 / 10 is 808 ms for
    // one second, 101 * 2 * 8 / 10 is 161 ms for 250 ms, and 0 for the shortest wait.
    QElapsedTimer clock;
    clock.start();
    wait.exec(); // ends by itself
    QVERIFY(!wait.isVisible());
    // Passes for a first value of 0 or 1. A larger one, say 5, is compared with 0 so that the
    // failure message shows it.
    QCOMPARE(values.first(), values.first() <= 1 ? values.first() : 0);
    QCOMPARE(values.last(), 100);
    // The bar may skip or repeat a value but not go back.
    QVERIFY(std::is_sorted(values.begin(), values.end()));
    // 101 intervals; Qt's coarse timers may fire a little early.
    QVERIFY2(clock.elapsed() >= 101 * interval * 8 / 10, qPrintable(QString::number(clock.elapsed())));
}

// Each row names the slot of a button, the one frame it has to send, and whether the dialog reads
// the device again afterwards. Save changes nothing the pages show, so it has no reload.
void DeviceConfigManagementTest::deviceActions_data()
{
    QTest::addColumn<QString>("slot");
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<bool>("reloads");
    QTest::newRow("Save") << QStringLiteral("on_btnSave_clicked") << QByteArray::fromHex("08c0") << false;
    QTest::newRow("Restore to Default") << QStringLiteral("on_btnRestore_clicked") << QByteArray::fromHex("08c1")
                                        << true;
    QTest::newRow("Reboot") << QStringLiteral("on_btnReboot_clicked") << QByteArray::fromHex("0880") << true;
}

void DeviceConfigManagementTest::deviceActions()
{
    QFETCH(QString, slot);
    QFETCH(QByteArray, command);
    QFETCH(bool, reloads);
    build();
    // Made after build, so that it records only windows opened by the action.
    ModalWatch watch;
    // The slot is called by name and returns false here if it no longer exists. In the same thread
    // the call is direct and comes back only when the slot has finished.
    QVERIFY(QMetaObject::invokeMethod(m_dialog.get(), slot.toLatin1().constData()));
    // The wait dialog ran and ended before the slot returned.
    QVERIFY(watch.seen.contains(QLatin1String("TProgressDialog")));
    QVERIFY(!QApplication::activeModalWidget());
    // Checked at once, before the reload delay of 200 ms can pass: so far the command alone has
    // gone out.
    QCOMPARE(sent(), QList<QByteArray>{command});
    if (reloads) {
        // The frame 0892 shows that the reload has run. The frame e40300 is then checked without a
        // wait, so it has to be out by that time, and the command must not have been sent twice.
        QTRY_VERIFY_WITH_TIMEOUT(sent().contains(QByteArray::fromHex("0892")), kTimeout);
        QCOMPARE(sent().count(command), 1);
        QVERIFY(sent().contains(QByteArray::fromHex("e40300")));
    } else {
        // Lets the reload delay pass. A reload wrongly started by Save would show as further
        // frames in the comparison below.
        QVERIFY(CorvaneTest::timersStartedBeforeFired(DeviceConfig::reloadAfterResetMs));
        QCOMPARE(sent(), QList<QByteArray>{command});
    }
}

// Gives the tables the rows and cells the CAN, LIN and cyclic pages give
// them, where the pages have not made them yet.
void DeviceConfigManagementTest::prepareTables()
{
    for (const char *name : {"tblLIN1SST", "tblLIN2SST"}) {
        auto *table = widget<QTableWidget>(name);
        // qMax only adds columns and leaves a table alone that its page has already made larger.
        table->setColumnCount(qMax(4, table->columnCount()));
    }
    auto *cyclic = widget<QTableWidget>("tblPeriodicMsg");
    cyclic->setColumnCount(qMax(7, cyclic->columnCount()));
    cyclic->setRowCount(qMax(16, cyclic->rowCount()));
    for (int row = 0; row < 16; ++row) {
        for (int column : {3, 4}) {
            // A box the page has set is kept. A new one belongs to the table and has two entries,
            // so that the indexes 0 and 1 exist.
            if (!qobject_cast<QComboBox *>(cyclic->cellWidget(row, column))) {
                auto *box = new QComboBox;
                box->addItems({QStringLiteral("A"), QStringLiteral("B")});
                cyclic->setCellWidget(row, column, box);
            }
        }
        for (int column : {0, 1, 2, 5, 6})
            itemAt(cyclic, row, column);
        // Every row starts unchecked, whatever the page has set, so a test has to check the rows
        // it wants on.
        itemAt(cyclic, row, 0)->setCheckState(Qt::Unchecked);
    }
    for (QComboBox *box : {widget<QComboBox>("linVersion1"), widget<QComboBox>("leLIN2Version")}) {
        // The example selects index 1, and an index beyond the entries would leave the box with no
        // selection.
        while (box->count() < 3)
            box->addItem(QString::number(box->count()));
    }
}

// Puts into the widgets what kExample says, line by line. The two must be changed together, as the
// save test compares the written file with the text derived from it.
void DeviceConfigManagementTest::setExampleWidgets()
{
    prepareTables();
    widget<QCheckBox>("cbCAN1Enable")->setChecked(true);
    widget<QRadioButton>("radioTTypeHCAN1")->setChecked(true);
    widget<QRadioButton>("radioTModeNormal1")->setChecked(true);
    widget<QComboBox>("canFreq1")->setCurrentIndex(3);
    // Together these four give "0,1,1,0": off, type 1 for fault tolerant, mode 1 for standby,
    // first rate in the list. The load test expects standby to be disabled for this type, but
    // setChecked works on a disabled button too.
    widget<QCheckBox>("cbCAN2Enable")->setChecked(false);
    widget<QRadioButton>("radioTTypeFTCAN2")->setChecked(true);
    widget<QRadioButton>("radioTModeStandby2")->setChecked(true);
    widget<QComboBox>("canFreq2")->setCurrentIndex(0);
    widget<QCheckBox>("cbLIN1Enable")->setChecked(true);
    widget<QComboBox>("linVersion1")->setCurrentIndex(1);
    widget<QLineEdit>("linSpeed1")->setText(QStringLiteral("19200"));
    widget<QCheckBox>("ckAutoCksum")->setChecked(true);
    auto *lin1 = widget<QTableWidget>("tblLIN1SST");
    lin1->setRowCount(0);
    const char *rows[2][4] = {{"1", "0x10", "0x50", "11 22"}, {"0", "0x11", "0x11", ""}};
    for (const auto &r : rows) {
        // Each pass appends a row and then fills the last one. Column 0 is a check box, so the
        // texts start at column 1.
        DeviceConfig::appendTableRow(lin1, 4);
        const int row = lin1->rowCount() - 1;
        itemAt(lin1, row, 0)->setCheckState(r[0][0] == '1' ? Qt::Checked : Qt::Unchecked);
        for (int c = 1; c < 4; ++c)
            itemAt(lin1, row, c)->setText(QLatin1String(r[c]));
    }
    widget<QCheckBox>("cbLIN2Enable")->setChecked(false);
    widget<QComboBox>("leLIN2Version")->setCurrentIndex(0);
    widget<QLineEdit>("leLIN2Speed")->setText(QStringLiteral("9600"));
    widget<QCheckBox>("ckLIN2AutoCksum")->setChecked(false);
    widget<QTableWidget>("tblLIN2SST")->setRowCount(0);
    auto *cyclic = widget<QTableWidget>("tblPeriodicMsg");
    // Rows with an empty ID, and the unchecked row 7 with the ID "0", have no line in the expected
    // file.
    for (int row = 0; row < 16; ++row)
        itemAt(cyclic, row, 5)->setText(row == 7 ? QStringLiteral("0") : QString());
    // Row 3 is the only cyclic row that reaches the file. Its values give "1,0,100,0,0x0123,01 02
    // 03", which does not say which row they came from.
    itemAt(cyclic, 3, 0)->setCheckState(Qt::Checked);
    itemAt(cyclic, 3, 1)->setText(QStringLiteral("0"));
    itemAt(cyclic, 3, 2)->setText(QStringLiteral("100"));
    qobject_cast<QComboBox *>(cyclic->cellWidget(3, 3))->setCurrentIndex(0);
    itemAt(cyclic, 3, 5)->setText(QStringLiteral("0x0123"));
    itemAt(cyclic, 3, 6)->setText(QStringLiteral("01 02 03"));
}

void DeviceConfigManagementTest::saveConfigWritesTheExample()
{
    build();
    // Needed before saving, since a page that was not read from the device is not saved.
    readPages();
    setExampleWidgets();
    m_chosenFile = m_dir.filePath(QStringLiteral("example.cfg"));
    {
        // A longer file before leaves no trace.
        QFile old(m_chosenFile);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(4096, 'x'));
    }
    QVERIFY(QMetaObject::invokeMethod(m_dialog.get(), "on_btnSaveConfig_clicked"));
    QCOMPARE(m_captions, QStringList{QStringLiteral("Save File|pelmo (*.cfg)")});
    QFile file(m_chosenFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Both sides are raw bytes, as the file is opened without text mode. This also fixes the line
    // ends to a single newline.
    QCOMPARE(file.readAll(), kSavedExample);
    // Writing the file concerns the pages only and sends nothing to the device.
    QCOMPARE(sent(), QList<QByteArray>());
    QCOMPARE(WarningRecorder::lines(), QStringList());
}

// Fills the pages with values that differ from the file, loads it, and looks at three moments: the
// pages when the first frame goes out, the frames once the slot has returned, and the save that a
// timer sends later.
void DeviceConfigManagementTest::loadConfigFillsAppliesAndSaves()
{
    build();
    prepareTables();
    auto *lin1 = widget<QTableWidget>("tblLIN1SST");
    lin1->setRowCount(0);
    DeviceConfig::appendTableRow(lin1, 4);
    // A slave row that is there before the load, to show that the rows of the file are added after
    // it.
    itemAt(lin1, 0, 1)->setText(QStringLiteral("0x3C"));
    auto *cyclic = widget<QTableWidget>("tblPeriodicMsg");
    itemAt(cyclic, 5, 5)->setText(QStringLiteral("0x55"));
    // Not the mode in the file, so finding normal checked later proves that the load set it.
    widget<QRadioButton>("radioTModeSleep1")->setChecked(true);

    m_chosenFile = m_dir.filePath(QStringLiteral("load.cfg"));
    QFile file(m_chosenFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // replace changes the array in place, so it works on a copy. Line ends of carriage return and
    // newline must load like plain newlines.
    QByteArray crlf = kExample;
    file.write(crlf.replace("\n", "\r\n"));
    file.close();

    // What the pages show when Apply reads them, before the reload.
    struct Snapshot
    {
        // Only the first frame takes the snapshot. The connection is direct, so the widgets are
        // read while the frame is being sent, before a reload can overwrite them.
        bool taken = false;
        int linRows = 0;
        QString firstLinId, thirdLinData, cyclic0Id, cyclic0Data, cyclic5Id, lin1Speed;
        bool can1On = false, can1Normal = false, can2FaultTolerant = false, standby2Enabled = false;
        int can1Rate = -1;
        QByteArray firstFrame;
    } snap;
    // The project outlives this function: the snapshot's connection must not.
    QObject snapshotSink;
    connect(m_project.get(), &Project::sigSendRawData, &snapshotSink, [&](const QByteArray &frame) {
        if (snap.taken)
            return;
        snap.taken = true;
        snap.firstFrame = frame;
        snap.linRows = lin1->rowCount();
        snap.firstLinId = lin1->item(0, 1)->text();
        // The row may be absent if the load failed, and item() would then be null. The row count
        // is compared first below, so an empty text cannot hide that.
        snap.thirdLinData = lin1->rowCount() > 2 ? lin1->item(2, 3)->text() : QString();
        snap.cyclic0Id = cyclic->item(0, 5)->text();
        snap.cyclic0Data = cyclic->item(0, 6)->text();
        snap.cyclic5Id = cyclic->item(5, 5)->text();
        snap.lin1Speed = widget<QLineEdit>("linSpeed1")->text();
        snap.can1On = widget<QCheckBox>("cbCAN1Enable")->isChecked();
        snap.can1Normal = widget<QRadioButton>("radioTModeNormal1")->isChecked();
        snap.can1Rate = widget<QComboBox>("canFreq1")->currentIndex();
        snap.can2FaultTolerant = widget<QRadioButton>("radioTTypeFTCAN2")->isChecked();
        snap.standby2Enabled = widget<QRadioButton>("radioTModeStandby2")->isEnabled();
    });
    QVERIFY(QMetaObject::invokeMethod(m_dialog.get(), "on_btnLoadConfig_clicked"));
    QCOMPARE(m_captions, QStringList{QStringLiteral("Open Config File|Document files (*.cfg);;All files(*.*)")});
    QVERIFY(snap.taken);
    // One row from before and the two slave lines of the file.
    QCOMPARE(snap.linRows, 3); // the old row first
    QCOMPARE(snap.firstLinId, QStringLiteral("0x3C"));
    QCOMPARE(snap.thirdLinData, QString());
    QCOMPARE(snap.cyclic0Id, QStringLiteral("0x0123")); // row 0, not row 3
    QCOMPARE(snap.cyclic0Data, QStringLiteral("01 02 03"));
    QCOMPARE(snap.cyclic5Id, QStringLiteral("0x55")); // rows after the last line keep theirs
    QCOMPARE(snap.lin1Speed, QStringLiteral("19200"));
    QVERIFY(snap.can1On);
    QVERIFY(snap.can1Normal);
    // The lines of kExample have no rate field, so the place in the list decides.
    QCOMPARE(snap.can1Rate, 3);
    QVERIFY(snap.can2FaultTolerant);
    QVERIFY(!snap.standby2Enabled); // fault tolerant: normal and sleep only
    QVERIFY(WarningRecorder::lines().isEmpty());

    // Applied, read back, and saved at the apply timer's next tick.
    QVERIFY(sent().contains(QByteArray::fromHex("0892")));
    // 08c0 is the command of the Save button. It must not be out yet when the slot returns, as it
    // follows only with the apply timer, set to 200 ms here.
    QVERIFY(!sent().contains(QByteArray::fromHex("08c0")));
    QTRY_VERIFY_WITH_TIMEOUT(sent().contains(QByteArray::fromHex("08c0")), kTimeout);
    QCOMPARE(sent().count(QByteArray::fromHex("08c0")), 1);
    // Past the apply timer's next tick, had it kept running.
    QVERIFY(CorvaneTest::timersStartedBeforeFired(DeviceConfig::applyTimerMs, Qt::CoarseTimer));
    QCOMPARE(sent().count(QByteArray::fromHex("08c0")), 1);
}

// Goes through three cases in one dialog: cancelled prompts, a path in a folder that does not
// exist, and no device. The frames and warnings build up from one step to the next, while the
// captions are emptied before the last.
void DeviceConfigManagementTest::configFileErrors()
{
    build();
    readPages();
    // Cancelled dialogs: nothing.
    QVERIFY(QMetaObject::invokeMethod(m_dialog.get(), "on_btnSaveConfig_clicked"));
    QVERIFY(QMetaObject::invokeMethod(m_dialog.get(), "on_btnLoadConfig_clicked"));
    // Each button asked once and accepted the empty answer.
    QCOMPARE(m_captions.size(), 2);
    QVERIFY(WarningRecorder::lines().isEmpty());
    QVERIFY(sent().isEmpty());

    m_chosenFile = m_dir.filePath(QStringLiteral("no/such/folder/x.cfg"));
    QVERIFY(QMetaObject::invokeMethod(m_dialog.get(), "on_btnSaveConfig_clicked"));
    QVERIFY(QMetaObject::invokeMethod(m_dialog.get(), "on_btnLoadConfig_clicked"));
    // One warning for each button, in the order of the clicks. Only the one for loading names the
    // path.
    QCOMPARE(WarningRecorder::lines(),
             (QStringList{QStringLiteral("sdf/can't open"),
                          QStringLiteral("Warnning/can't open/%1 does not exist").arg(m_chosenFile)}));
    QVERIFY(sent().isEmpty());

    // No device: the pages are disabled and neither button asks for a file.
    m_project->updateDeviceState(true);
    // Makes the dialog take up the changed device state before the buttons are tried again.
    m_dialog->reloadFromDevice();
    m_captions.clear();
    QVERIFY(QMetaObject::invokeMethod(m_dialog.get(), "on_btnSaveConfig_clicked"));
    QVERIFY(QMetaObject::invokeMethod(m_dialog.get(), "on_btnLoadConfig_clicked"));
    QVERIFY(m_captions.isEmpty());
}

// linRows is the largest number of rows the LIN 1 table may ever have, including the one row the
// test puts there first.
void DeviceConfigManagementTest::hostileFilesLoad_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("linRows");
    // The count is beyond a signed 32-bit number, and 40 slave lines really follow, with the IDs
    // 0x0 to 0x27. The table must stop at 10 rows.
    QByteArray many = "1\n1\n1,0,19200,1,4000000000\n";
    for (int i = 0; i < 40; ++i)
        many += "1,0x" + QByteArray::number(i, 16) + ",0,\n";
    // The count promises 2147483647 lines but one follows, cut short. That one and the row from
    // before make 2.
    QTest::newRow("huge slave count, cut file") << QByteArray("1,0,0,1\n0\n1,0,19200,1,2147483647\n1,0x10\n") << 2;
    QTest::newRow("more slave lines than rows") << many << 10;
    QTest::newRow("short lines") << QByteArray("\n\n1\n\n1,\n,,\n") << 1;
    // The length is given because the text begins with a zero byte, at which the constructor would
    // otherwise stop.
    QTest::newRow("binary") << QByteArray("\x00\xff,\x01\n\r\r\n,,,,,,,,,,,,\n", 20) << 1;
}

void DeviceConfigManagementTest::hostileFilesLoad()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, linRows);
    build();
    prepareTables();
    auto *lin1 = widget<QTableWidget>("tblLIN1SST");
    lin1->setRowCount(0);
    DeviceConfig::appendTableRow(lin1, 4);
    // Follows the peak and not the final count, because loading goes on to apply and reload, which
    // may change the table again.
    int mostRows = lin1->rowCount();
    QObject sink; // destroyed before the values the slot below writes to
    connect(lin1->model(), &QAbstractItemModel::rowsInserted, &sink,
            [&] { mostRows = qMax(mostRows, lin1->rowCount()); });
    m_chosenFile = m_dir.filePath(QStringLiteral("hostile.cfg"));
    QFile file(m_chosenFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    QVERIFY(QMetaObject::invokeMethod(m_dialog.get(), "on_btnLoadConfig_clicked"));
    QCOMPARE(mostRows, linRows);
    QVERIFY(WarningRecorder::lines().isEmpty());
}

void DeviceConfigManagementTest::loadingWhatIsNoFileIsRefusedAtOnce_data()
{
    // Comes first because it declares the columns, which Qt Test needs before a row can be added.
    UnusablePaths::addRows();
    QTest::newRow("read that fails") << "unreadable" << "Cannot read";
}

void DeviceConfigManagementTest::loadingWhatIsNoFileIsRefusedAtOnce()
{
    // kind selects what is put at the path, and reason is a text the warning has to contain. The
    // size passed on is 1 << 30 bytes, which is 1 GiB.
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    build();
    // Past any limit a file of a few dozen lines could have.
    m_chosenFile = UnusablePaths::make(m_dir, kind, QStringLiteral("device-%1.cfg").arg(kind), qint64(1) << 30);
    QVERIFY(!m_chosenFile.isEmpty());
    {
        // Lives only around the click, so that the time spent making the path does not count.
        const UnusablePaths::HangWatchdog watchdog(m_chosenFile);
        QVERIFY(QMetaObject::invokeMethod(m_dialog.get(), "on_btnLoadConfig_clicked"));
        QVERIFY(!watchdog.fired());
    }
    QCOMPARE(WarningRecorder::lines().size(), 1);
    const QString warning = WarningRecorder::lines().first();
    // The warning is checked in parts, since the text between the path and the reason is left
    // open. On failure the whole of it is printed.
    QVERIFY2(warning.startsWith(QStringLiteral("Warnning/can't open/")), qPrintable(warning));
    QVERIFY2(warning.contains(m_chosenFile), qPrintable(warning));
    QVERIFY2(warning.contains(reason), qPrintable(warning));
    QVERIFY(sent().isEmpty());
}

void DeviceConfigManagementTest::handEditedCanFieldsAreTakenOrNamed_data()
{
    QTest::addColumn<QByteArray>("can1");  // the CAN 1 line of the file
    QTest::addColumn<QString>("named");    // what the warning says of it; empty: no warning
    // The pattern for a rate field that does not hold a plain positive number. The text is quoted
    // exactly as it stands in the file.
    const QString rate = QStringLiteral("CAN 1: the rate \"%1\" is no rate in bit/s; the rate was left as it was");
    QTest::newRow("a rate") << QByteArray("1,0,0,2,500000") << QString();
    // An empty rate beside the place -1 means that nothing was recorded, which is no mistake and
    // gives no warning.
    QTest::newRow("no rate recorded") << QByteArray("1,0,0,-1,") << QString();
    QTest::newRow("500k") << QByteArray("1,0,0,2,500k") << rate.arg(QStringLiteral("500k"));
    QTest::newRow("1 000 000") << QByteArray("1,0,0,7,1 000 000") << rate.arg(QStringLiteral("1 000 000"));
    QTest::newRow("0") << QByteArray("1,0,0,2,0") << rate.arg(QStringLiteral("0"));
    QTest::newRow("-1") << QByteArray("1,0,0,2,-1") << rate.arg(QStringLiteral("-1"));
    QTest::newRow("+500000") << QByteArray("1,0,0,2,+500000") << rate.arg(QStringLiteral("+500000"));
    // 4294967296 is one more than the largest unsigned 32-bit number and would become 0 if it were
    // cut to 32 bits.
    QTest::newRow("beyond 32 bits") << QByteArray("1,0,0,2,4294967296") << rate.arg(QStringLiteral("4294967296"));
    // A well-formed number that the device does not offer, hence another text than for a field
    // that is no number.
    QTest::newRow("a rate beyond every row")
        << QByteArray("1,0,0,2,5000000")
        << QStringLiteral("CAN 1: the file's 5000000 bit/s is no rate this device runs; its rate was left as it was");
    QTest::newRow("type of no button") << QByteArray("1,7,0,2,500000")
                                       << QStringLiteral("CAN 1: the transceiver type \"7\" is none of 0, 1 and 2; "
                                                         "the type was left as it was");
    QTest::newRow("mode of no button") << QByteArray("1,0,x,2,500000")
                                       << QStringLiteral("CAN 1: the transceiver mode \"x\" is none of 0 to 4; the "
                                                         "mode was left as it was");
    // Empty fields pass without a warning, unlike fields with a wrong value.
    QTest::newRow("type and mode left empty") << QByteArray("1,,,2,500000") << QString();
}

// A field edited by hand into something that is not a value of its kind is
// named as not taken, never dropped without a word.
void DeviceConfigManagementTest::handEditedCanFieldsAreTakenOrNamed()
{
    QFETCH(QByteArray, can1);
    QFETCH(QString, named);
    build();
    m_chosenFile = m_dir.filePath(QStringLiteral("edited.cfg"));
    QFile file(m_chosenFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The CAN 2 line is valid, so any warning comes from the CAN 1 line. The file ends there, and
    // the missing LIN and cyclic lines must not be reported either.
    file.write(can1 + "\n0,0,0,2,500000\n");
    file.close();
    QVERIFY(QMetaObject::invokeMethod(m_dialog.get(), "on_btnLoadConfig_clicked"));
    // Joining all warnings into one text makes the comparison fail on an additional one as well as
    // on a wrong one.
    const QString told = WarningRecorder::lines().join(QLatin1Char('|'));
    QCOMPARE(told, named.isEmpty() ? QString()
                                   : QStringLiteral("Upload Settings/Not every setting of the file was put on the "
                                                    "pages./")
                                         + named);
}

// The .moc file has to be included after the class, because a class with Q_OBJECT is defined in a
// source file here and not in a header.
CORVANE_TEST_CLASS(DeviceConfigManagementTest);

#include "tst_deviceconfig_management.moc"
