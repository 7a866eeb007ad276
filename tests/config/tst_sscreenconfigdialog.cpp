/*
 * Feeds device replies to SScreenConfigDialog and checks its tables, buttons, reply window and
 * item dialog. The replies come from the ScreenReplies helpers and go straight into
 * handleCmdResponse(), while a spy on the project's sigSendRawData catches what the dialog sends.
 * Most tests begin with refreshFromDevice(), because with bit 0 set it empties the tables, sends
 * the reads and opens the time window in which replies are taken. Each test works on a new project
 * and dialog.
 */
#include "testregistry.h"
#include "screenreplies.h"

#include <config/sscreenconfigdialog.h>
#include <config/sscreenitemdialog.h>
#include <project/iproject.h>

#include <QPushButton>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <memory>

using namespace ScreenReplies;

namespace {

// The unnamed namespace keeps this helper local, so it does not clash with the one of the same
// name in tst_screenvaluecodec.cpp.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// A record of the tables as text, so that a table row can say what it
// expects in one column.
QString describe(SScreenConfigDialog &dialog, const QString &what)
{
    // The text is a table name and an index, such as "hotkey 4". A missing index reads as 0, and
    // at() asserts on one outside the table, so rows must name an existing entry.
    const QStringList parts = what.split(QLatin1Char(' '));
    const int index = parts.value(1).toInt();
    if (parts.at(0) == QLatin1String("message")) {
        const ScreenMessage &m = dialog.screenMessages().at(index);
        return QStringLiteral("%1 %2 %3 bus%4 id%5 dlc%6 fd%7 %8")
            .arg(m.cycleTime).arg(m.delayTime).arg(QString::fromLatin1(m.frameBytes.toHex()))
            .arg(m.bus).arg(m.id, 0, 16).arg(m.dlc).arg(m.format).arg(QString::fromLatin1(m.data.toHex()));
    }
    if (parts.at(0) == QLatin1String("signal")) {
        const ScreenSignal &s = dialog.screenSignals().at(index);
        // The limits get 17 significant digits, enough to tell any two doubles apart; the default
        // of 6 would hide small errors in large limits.
        return QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8")
            .arg(s.startBit).arg(s.bitLength).arg(s.byteOrder).arg(s.valueType)
            .arg(s.factor).arg(s.offset).arg(s.minimum, 0, 'g', 17).arg(s.maximum, 0, 'g', 17);
    }
    // Kinds are 1 for hotkeys, 2 for check boxes and 3 for sliders. A misspelt table name falls
    // through to 3.
    const int kind = parts.at(0) == QLatin1String("hotkey") ? 1 : parts.at(0) == QLatin1String("checkbox") ? 2 : 3;
    const ScreenWidgetSettings &w = dialog.widgets(kind).at(index);
    // Each arg() call replaces the lowest numbered marker left in the text, so the calls must keep
    // the marker order. A name that itself contained %2 would swallow the next value. The raw
    // values are printed in hex without a prefix.
    return QStringLiteral("%1 state%2 msg%3 sig%4 raw%5 off%6 button:%7")
        .arg(w.name).arg(w.defaultState).arg(w.messageIndex).arg(w.signalIndex)
        .arg(w.rawValue, 0, 16).arg(w.offRawValue, 0, 16)
        .arg(dialog.widgetButton(kind, index) ? dialog.widgetButton(kind, index)->text() : QStringLiteral("-"));
}

} // namespace

// The on-board screen tables as the device's replies fill them.
class SScreenConfigDialogTest : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls init() before and cleanup() after every test function and every data row, so no
    // table content carries over from one row to the next.
    void init();
    void cleanup();

    void formShowsThreeTabsOfButtons();
    void refreshSendsTheFiveReadsAndEmptiesTables();
    void repliesFillTheTables_data();
    void repliesFillTheTables();
    void repliesOutsideTheWindowAreIgnored();
    void secondRefreshRestartsTheWindow();
    void buttonsOpenOneWidgetDialog();
    void screenshot();

private:
    // Declared before the dialog so that it is destroyed after it, since the dialog is given a
    // plain pointer to the project.
    std::unique_ptr<IProject> m_project;
    std::unique_ptr<SScreenConfigDialog> m_dialog;
};

void SScreenConfigDialogTest::init()
{
    m_project = std::make_unique<IProject>(nullptr, QString());
    m_dialog = std::make_unique<SScreenConfigDialog>(m_project.get());
}

void SScreenConfigDialogTest::cleanup()
{
    // The dialog goes first, while the project it was built on still exists.
    m_dialog.reset();
    m_project.reset();
}

void SScreenConfigDialogTest::formShowsThreeTabsOfButtons()
{
    QCOMPARE(m_dialog->windowTitle(), QStringLiteral("On-board Screen Applications"));
    auto *tabs = m_dialog->findChild<QTabWidget *>(QStringLiteral("tabWidget"));
    QCOMPARE(tabs->count(), 3);
    QCOMPARE(tabs->tabText(0), QStringLiteral("Hotkey"));
    QCOMPARE(tabs->tabText(2), QStringLiteral("Slider"));
    QVERIFY(!tabs->tabIcon(1).isNull());
    QVERIFY(m_dialog->findChild<QWidget *>(QStringLiteral("tblMonitor")));
    // Pairs of kind and number of buttons. The check after the inner loop asks for one index too
    // many and expects null, which other code here uses to find the end of a row of buttons.
    for (const auto &kind : {qMakePair(1, 20), qMakePair(2, 21), qMakePair(3, 5)}) {
        for (int i = 0; i < kind.second; ++i)
            QVERIFY2(m_dialog->widgetButton(kind.first, i), qPrintable(QStringLiteral("%1/%2").arg(kind.first).arg(i)));
        QVERIFY(!m_dialog->widgetButton(kind.first, kind.second));
    }
    // Indexes count from 0 but object names from 1, so index 4 belongs to pbHk_5.
    QCOMPARE(m_dialog->widgetButton(1, 4)->objectName(), QStringLiteral("pbHk_5"));
    QCOMPARE(m_dialog->widgetButton(2, 20)->objectName(), QStringLiteral("pbCk_21"));
    QCOMPARE(m_dialog->widgetButton(3, 0)->size(), QSize(332, 41));
}

void SScreenConfigDialogTest::refreshSendsTheFiveReadsAndEmptiesTables()
{
    QSignalSpy sent(m_project.get(), &Project::sigSendRawData);
    m_dialog->refreshFromDevice(3);
    // Puts a name into entry 0 so that the second refresh below has something to clear.
    m_dialog->handleCmdResponse(hotkey(0, QStringLiteral("Old")));
    QCOMPARE(sent.size(), 5);
    // The order counts as well, as each command is compared with the signal at the same position.
    const QList<QByteArray> reads{hex("08F002FF"), hex("08F012FF"), hex("08F022FF"), hex("08F032FF"), hex("08F042FF")};
    for (int i = 0; i < reads.size(); ++i)
        QCOMPARE(sent.at(i).at(0).toByteArray(), reads.at(i));
    QVERIFY(m_dialog->isVisible());

    m_dialog->refreshFromDevice(3);
    // Emptying resets the entries but keeps the table sizes, so an index stays valid before its
    // reply has arrived.
    QCOMPARE(m_dialog->hotkeys().size(), 20);
    QCOMPARE(m_dialog->checkboxes().size(), 21);
    QCOMPARE(m_dialog->sliders().size(), 5);
    QCOMPARE(m_dialog->screenMessages().size(), 47);
    QCOMPARE(m_dialog->screenSignals().size(), 47);
    QCOMPARE(m_dialog->hotkeys().at(0).name, QString());
    // 255 stands for no signal assigned; 0 would point at the first slot.
    QCOMPARE(m_dialog->hotkeys().at(0).signalIndex, quint8(255));
    for (int kind = 1; kind <= 3; ++kind) {
        // Runs until widgetButton() returns null, which avoids repeating the number of buttons per
        // kind.
        for (int i = 0; m_dialog->widgetButton(kind, i); ++i)
            QCOMPARE(m_dialog->widgetButton(kind, i)->text(), QString());
    }
    // Without bit 0 nothing is read and nothing emptied.
    m_dialog->handleCmdResponse(hotkey(1, QStringLiteral("Kept")));
    // 2 has bit 0 clear, so the count of sent commands stays at 10, five for each of the two
    // refreshes above, and the name just set remains.
    m_dialog->refreshFromDevice(2);
    QCOMPARE(sent.size(), 10);
    QCOMPARE(m_dialog->hotkeys().at(1).name, QStringLiteral("Kept"));
}

// Each row gives one reply, the entry to look at, and that entry as describe() prints it. Where a
// reply must be ignored, the expected text is the state of an entry right after a refresh: no name
// and slots 255 for a widget, zeros for a message or signal.
void SScreenConfigDialogTest::repliesFillTheTables_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("expected");

    QTest::newRow("hotkey 4 names its button") << hotkey(4, QStringLiteral("Start"), 1, 2, 0x1234, 2)
                                               << "hotkey 4" << "Start state2 msg1 sig2 raw1234 off0 button:Start";
    QTest::newRow("check box 20 names pbCk_21") << checkbox(20, QStringLiteral("Lamp"), 3, 4, 1, 2)
                                                << "checkbox 20" << "Lamp state0 msg3 sig4 raw1 off2 button:Lamp";
    // The 77 shows up as raw4d because raw values are printed in hex.
    QTest::newRow("slider keeps no position") << slider(4, QStringLiteral("Volume"), 5, 6, 77)
                                              << "slider 4" << "Volume state0 msg5 sig6 raw4d off0 button:Volume";
    QTest::newRow("utf-8 name") << hotkey(0, QStringLiteral("Zünden")) << "hotkey 0"
                                << QStringLiteral("Zünden state0 msg0 sig0 raw0 off0 button:Zünden");
    // Valid hotkey indexes are 0 to 19, so the row looks at the last entry to see that it was not
    // overwritten.
    QTest::newRow("hotkey index 20 is outside the table") << hotkey(20, QStringLiteral("Nope")) << "hotkey 19"
                                                         << " state0 msg255 sig255 raw0 off0 button:";
    QTest::newRow("negative index") << hotkey(-1, QStringLiteral("Nope")) << "hotkey 0"
                                    << " state0 msg255 sig255 raw0 off0 button:";
    // Slots run from 0 to 46. Both 47 and 200 are stored as 255, while the rest of the reply, here
    // the name, is still accepted.
    QTest::newRow("slot numbers of 47 and more are no slot") << hotkey(2, QStringLiteral("Far"), 47, 200)
                                                            << "hotkey 2" << "Far state0 msg255 sig255 raw0 off0 button:Far";
    QTest::newRow("truncated widget reply changes nothing") << hotkey(3, QStringLiteral("Cut")).left(12) << "hotkey 3"
                                                           << " state0 msg255 sig255 raw0 off0 button:";
    // Only the first byte is exchanged for 0x0C, so that byte alone must make the dialog turn away
    // an otherwise complete hotkey reply.
    QTest::newRow("channel command reply is not a screen reply")
        << (QByteArray(1, char(0x0C)) + hotkey(3, QStringLiteral("Chan")).mid(1)) << "hotkey 3"
        << " state0 msg255 sig255 raw0 off0 button:";
    QTest::newRow("delete replies have no effect") << reply(hex("0101")) << "message 1"
                                                   << "0 0  bus0 id0 dlc0 fd0 ";
    // After the first byte, 01 23 is the identifier and AA BB the data, whose two bytes give dlc2.
    // The full frame is kept as well.
    QTest::newRow("classic CAN message") << message(1, 100, 10, hex("50 01 23 AA BB")) << "message 1"
                                         << "100 10 500123aabb bus0 id123 dlc2 fd0 aabb";
    QTest::newRow("CAN FD header gives bus 0 and format 1") << message(2, 5, 0, hex("D0 07 FF 01")) << "message 2"
                                                            << "5 0 d007ff01 bus0 id7ff dlc1 fd1 01";
    // The identifier takes four bytes here. 81 23 45 67 reads as 1234567, so the top bit is not
    // part of the number, and 01 02 remain as data.
    QTest::newRow("CAN 2 extended identifier") << message(3, 0, 0, hex("58 81 23 45 67 01 02")) << "message 3"
                                               << "0 0 58812345670102 bus1 id1234567 dlc2 fd0 0102";
    QTest::newRow("LIN header sets only times, bytes and bus") << message(4, 20, 30, hex("B0 11 22")) << "message 4"
                                                               << "20 30 b01122 bus2 id0 dlc0 fd0 ";
    QTest::newRow("truncated message reply changes nothing") << message(5, 20, 30, QByteArray()) << "message 5"
                                                             << "0 0  bus0 id0 dlc0 fd0 ";
    // Limits arrive raw and are stored scaled: 0 * 0.5 - 10 is -10 and 200 * 0.5 - 10 is 90.
    QTest::newRow("signal limits scaled") << signal(0, 8, 16, 1, 0, 0.5, -10, 0, 200) << "signal 0"
                                          << "8 16 1 0 0.5 -10 -10 90";
    QTest::newRow("unsigned limit with all bits set stays unsigned")
        << signal(1, 0, 8, 0, 0, 1, 0, 0, ~quint64(0)) << "signal 1" << "0 8 0 0 1 0 0 1.8446744073709552e+19";
    // 0xFFFFFFF6 is 2^32 - 10, so with value type 1 it reads as the 32-bit number -10. The row
    // above has value type 0 and must not turn its set bits into -1.
    QTest::newRow("signed limits read back negative")
        << signal(2, 0, 8, 0, 1, 1, 0, quint64(0xFFFFFFF6), 10) << "signal 2" << "0 8 0 1 1 0 -10 10";
    QTest::newRow("truncated signal reply changes nothing") << signal(3, 0, 8, 0, 0, 1, 0, 0, 1).left(30) << "signal 3"
                                                            << "0 0 0 0 0 0 0 0";
}

void SScreenConfigDialogTest::repliesFillTheTables()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, what);
    QFETCH(QString, expected);
    // Opens the window for replies and puts the tables into the state that the rows for ignored
    // replies compare with.
    m_dialog->refreshFromDevice(1);
    m_dialog->handleCmdResponse(reply);
    QCOMPARE(describe(*m_dialog, what), expected);
}

void SScreenConfigDialogTest::repliesOutsideTheWindowAreIgnored()
{
    m_dialog->refreshFromDevice(1);
    QSignalSpy closed(m_dialog->replyWindow(), &QTimer::timeout);
    QVERIFY(!m_dialog->readWindowClosed());
    // The timer fires from the event loop, which wait() runs. The extra 5 seconds leave room for a
    // slow machine.
    QVERIFY(closed.wait(SScreenConfigDialog::ReplyWindowMs + 5000));
    QVERIFY(m_dialog->readWindowClosed());
    m_dialog->handleCmdResponse(hotkey(0, QStringLiteral("Late")));
    QCOMPARE(m_dialog->hotkeys().at(0).name, QString());
    // A refresh without bit 0 reopens the window for replies still to come.
    m_dialog->refreshFromDevice(0);
    m_dialog->handleCmdResponse(hotkey(0, QStringLiteral("Again")));
    QCOMPARE(m_dialog->hotkeys().at(0).name, QStringLiteral("Again"));
}

// Overlapping reads: the window belongs to the last one, so its replies are
// not cut off by the earlier read's expiry.
void SScreenConfigDialogTest::secondRefreshRestartsTheWindow()
{
    m_dialog->refreshFromDevice(1);
    // Waits for part of the window to pass without letting events in, so
    // that the window cannot expire however long the machine stalls.
    QTimer *window = m_dialog->replyWindow();
    QElapsedTimer waited;
    waited.start();
    // remainingTime() is worked out from the clock and needs no event loop. The loop ends once 500
    // ms of the window are used up, or at the latest after kTryTimeoutMs if the timer does not
    // count down.
    while (window->remainingTime() > SScreenConfigDialog::ReplyWindowMs - 500
           && waited.elapsed() < kTryTimeoutMs)
        QThread::msleep(10);
    QVERIFY(window->isActive());
    const int before = window->remainingTime();
    QVERIFY(before <= SScreenConfigDialog::ReplyWindowMs - 500);
    m_dialog->refreshFromDevice(1);
    // A restarted timer has nearly the full window left, while before is at least 500 ms short of
    // it. Had the refresh left the timer running, the remaining time could not have grown.
    QVERIFY(m_dialog->replyWindow()->remainingTime() > before);
    // The search covers all descendants, so a refresh that created a second timer beside the first
    // would be noticed.
    QCOMPARE(m_dialog->findChildren<QTimer *>().size(), 1);
}

void SScreenConfigDialogTest::buttonsOpenOneWidgetDialog()
{
    m_dialog->refreshFromDevice(1);
    m_dialog->handleCmdResponse(hotkey(4, QStringLiteral("Start")));
    // click() runs the connected slots before it returns, so the item dialog can be checked
    // without waiting for events.
    m_dialog->widgetButton(1, 4)->click();
    SScreenItemDialog *first = m_dialog->widgetDialog();
    QVERIFY(first);
    QCOMPARE(first->kind(), 1);
    QCOMPARE(first->index(), 4);
    QVERIFY(first->isVisible());
    m_dialog->widgetButton(2, 20)->click();
    // The pointer must stay the same: a click on another button points the open dialog at that
    // widget and opens no second one.
    QCOMPARE(m_dialog->widgetDialog(), first);
    QCOMPARE(first->kind(), 2);
    QCOMPARE(first->index(), 20);
    m_dialog->widgetButton(3, 4)->click();
    QCOMPARE(first->kind(), 3);
    QCOMPARE(first->index(), 4);
}

// Saves one picture per tab for looking at, and is skipped unless the environment variable names a
// directory. Apart from the wait for the window it checks nothing.
void SScreenConfigDialogTest::screenshot()
{
    const QString shot = qEnvironmentVariable("CORVANE_SCREENSHOT_DIR");
    if (shot.isEmpty())
        QSKIP("CORVANE_SCREENSHOT_DIR not set");
    m_dialog->refreshFromDevice(1);
    const QStringList names{"Start", "Stop", "Horn", "Wiper", "Lights", "Defrost", "Zünden", "Park"};
    for (int i = 0; i < names.size(); ++i)
        m_dialog->handleCmdResponse(hotkey(i, names.at(i)));
    // Entries near or at the end of each table are filled too, so the pictures show the far
    // buttons with text, not just the first ones.
    m_dialog->handleCmdResponse(hotkey(17, QStringLiteral("Eighteen")));
    m_dialog->handleCmdResponse(checkbox(0, QStringLiteral("Hazard")));
    m_dialog->handleCmdResponse(checkbox(4, QStringLiteral("Fog lamp")));
    m_dialog->handleCmdResponse(checkbox(20, QStringLiteral("Last")));
    m_dialog->handleCmdResponse(slider(0, QStringLiteral("Fan speed")));
    m_dialog->handleCmdResponse(slider(4, QStringLiteral("Volume")));
    // Waits until the window system has shown the dialog, so that its layout is settled before it
    // is grabbed.
    QVERIFY(QTest::qWaitForWindowExposed(m_dialog.get()));
    auto *tabs = m_dialog->findChild<QTabWidget *>(QStringLiteral("tabWidget"));
    // The file names follow the tab order, because the loop uses one index for both.
    const QStringList files{"screen-hotkeys.png", "screen-checkboxes.png", "screen-sliders.png"};
    for (int i = 0; i < 3; ++i) {
        tabs->setCurrentIndex(i);
        m_dialog->grab().save(QDir(shot).filePath(files.at(i)));
    }
}

CORVANE_TEST_CLASS(SScreenConfigDialogTest);

#include "tst_sscreenconfigdialog.moc"
