/*
 * Drives the screen configuration dialogs of a real main window against an engine process and
 * checks both the raw commands sent and the tables read back. One window, one engine and one
 * project serve the whole run, so screen slots filled by one test are still there for the next. A
 * test opens a widget dialog, fills its fields by object name and applies them, then polls the
 * configuration dialog until the replies have updated its buttons, hotkeys, messages and signals.
 */
#include "testregistry.h"
#include "busenginetestsupport.h"

#include <app/mainwindow.h>
#include <config/sscreenconfigdialog.h>
#include <config/sscreenitemdialog.h>
#include <device/xcmdframe.h>
#include <project/databasemanager.h>
#include <project/iproject.h>
#include <project/projectstore.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <memory>

using namespace BusEngineTestSupport;

namespace {

// Upper bound for each poll; a wait ends as soon as its condition holds, so a larger value only
// delays failures.
const int Timeout = kTryTimeoutMs;

// Keeps the frames starting 08 F0, in sending order. A four-byte frame ending in FF, such as 08 F0
// 22 FF, is a read-all and is dropped, so the tests can count just the writes.
QList<QByteArray> screenCommands(const QSignalSpy &spy)
{
    QList<QByteArray> commands;
    for (const QList<QVariant> &call : spy) {
        const QByteArray raw = call.at(0).toByteArray();
        // The read-alls that follow OK are the configuration dialog's.
        if (raw.startsWith(QByteArray("\x08\xF0", 2)) && !(raw.size() == 4 && quint8(raw.at(3)) == 0xFF))
            commands.append(raw);
    }
    return commands;
}

} // namespace

// The on-board screen against our bus engine, which keeps screen items and
// reads them back: what OK sends is what the next read-back shows.
class ScreenEngineTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    // Qt Test runs these slots in declaration order, and the order matters: the second test shares
    // the message the first one created, the third erases the second's hotkey, and the last
    // overwrites local state that earlier tests compare.
    void newHotkeyIsSentAndReadBack();
    void secondWidgetSharesTheMessageAndKeepsItsSign();
    void eraseDeletesOnlyUnreferencedSlots();
    void doubleSignalValueIsReadBackAsTyped();
    void repliesAfterTheWindowClosesAreIgnored();

private:
    // Kind 1 with index n is the button of hotkeys().at(n).
    SScreenItemDialog *openWidget(int kind, int index);
    void fill(const QMap<QString, QString> &fields);
    void waitForReadBack(int kind, int index, const QString &name);

    QTemporaryDir m_dir;
    // Declared before the engine and the window, so it is destroyed after both.
    std::unique_ptr<TestSettings> m_settings;
    EngineProcess m_engine;
    std::unique_ptr<MainWindow> m_window;
    SScreenConfigDialog *m_config = nullptr;
    // The dialog opened last, on which fill() works; not owned here. Call openWidget() before
    // using it.
    SScreenItemDialog *m_item = nullptr;
};

void ScreenEngineTest::initTestCase()
{
    // The settings must name the engine's port before the main window is built, because the
    // project connects through them.
    m_settings = std::make_unique<TestSettings>();
    QVERIFY2(m_engine.start({QStringLiteral("--no-demo")}), "our bus engine did not start");
    m_settings->pointAt(m_engine.port());
    const QString path = m_dir.filePath(QStringLiteral("screen.pelm"));
    ProjectStore store{QString()};
    store.root()->child(QStringLiteral("IProject"))->child(QStringLiteral("name"))->setValue(QStringLiteral("Screen"));
    QVERIFY(store.save(&path));
    m_window = std::make_unique<MainWindow>(path);
    IProject *project = m_window->project();
    QTRY_VERIFY_WITH_TIMEOUT(project->deviceConnected() == 1, Timeout);
    project->showScreenConfig();
    m_config = project->screenConfig();
    QVERIFY(m_config);
    QVERIFY(m_config->isVisible());
    QCOMPARE(m_config->hotkeys().size(), 20);
}

void ScreenEngineTest::cleanupTestCase()
{
    // The window goes first so that its project is gone before the engine stops; the settings
    // outlive both.
    m_window.reset();
    QCOMPARE(m_engine.stop(), QString());
    m_settings.reset();
}

SScreenItemDialog *ScreenEngineTest::openWidget(int kind, int index)
{
    m_config->widgetButton(kind, index)->click();
    m_item = m_config->widgetDialog();
    return m_item;
}

// QMap iterates in key order, not in the order written at the call: cb* fields come first, then
// hotkey_*, then le*. A field that must be set after the others needs a second call. A fixed combo
// box takes its value as an index, an editable one as text, and a button is checked only by "1".
void ScreenEngineTest::fill(const QMap<QString, QString> &fields)
{
    for (auto it = fields.cbegin(); it != fields.cend(); ++it) {
        QWidget *widget = m_item->findChild<QWidget *>(it.key());
        QVERIFY2(widget, qPrintable(it.key()));
        if (auto *edit = qobject_cast<QLineEdit *>(widget))
            edit->setText(it.value());
        else if (auto *combo = qobject_cast<QComboBox *>(widget))
            combo->isEditable() ? combo->setEditText(it.value()) : combo->setCurrentIndex(it.value().toInt());
        else if (auto *check = qobject_cast<QAbstractButton *>(widget))
            check->setChecked(it.value() == QLatin1String("1"));
    }
}

// Waits for the button's text only. Messages and signals are polled separately by the callers,
// since the name may show before those tables are filled.
void ScreenEngineTest::waitForReadBack(int kind, int index, const QString &name)
{
    QTRY_COMPARE_WITH_TIMEOUT(m_config->widgetButton(kind, index)->text(), name, Timeout);
}

void ScreenEngineTest::newHotkeyIsSentAndReadBack()
{
    QSignalSpy sent(m_window->project(), &Project::sigSendRawData);
    openWidget(1, 0);
    fill({{"leAlias", "Start"}, {"leMsgId", "0x123"}, {"leStartBit", "8"}, {"leLength", "8"}, {"cbByteOrder", "1"},
          {"leFactor", "1"}, {"leOffset", "0"}, {"leMin", "0"}, {"leMax", "255"}, {"leMsgCycleTime", "100"},
          {"hotkey_cbValue", "5"}});
    // fill() handles line edits, combo boxes and buttons only, so the DLC is set through its
    // property. The value box is ticked in a further call to come after all the other fields.
    m_item->findChild<QWidget *>(QStringLiteral("spMsgDlc"))->setProperty("value", 8);
    fill({{"hotkey_ckValue", "1"}});
    m_item->findChild<QPushButton *>(QStringLiteral("pbOk"))->click();
    const QList<QByteArray> commands = screenCommands(sent);
    QCOMPARE(commands.size(), 3);
    // The third byte tells the commands apart, and their order is part of the check.
    QCOMPARE(quint8(commands.at(0).at(2)), quint8(0x00));
    QCOMPARE(quint8(commands.at(1).at(2)), quint8(0x10));
    QCOMPARE(quint8(commands.at(2).at(2)), quint8(0x20));
    waitForReadBack(1, 0, QStringLiteral("Start"));
    QTRY_COMPARE_WITH_TIMEOUT(m_config->screenMessages().at(0).id, quint32(0x123), Timeout);
    QTRY_COMPARE_WITH_TIMEOUT(m_config->screenSignals().at(0).bitLength, quint8(8), Timeout);
    QCOMPARE(m_config->hotkeys().at(0).messageIndex, quint8(0));
    QCOMPARE(m_config->hotkeys().at(0).rawValue, quint64(5));
    // Start bit 8 with length 8 is byte 1 of the payload, and value 5 with factor 1 and offset 0
    // is raw 5, hence 00 05 followed by zeros.
    QCOMPARE(m_config->screenMessages().at(0).data, QByteArray::fromHex("0005000000000000"));
}

void ScreenEngineTest::secondWidgetSharesTheMessageAndKeepsItsSign()
{
    // Same id as the first hotkey but bits 16 to 23, next to its bits 8 to 15. The message slot 0
    // is therefore reused, a new signal goes to slot 1, and message slot 1 keeps id 0.
    openWidget(1, 1);
    fill({{"leAlias", "Neg"}, {"leMsgId", "0x123"}, {"leStartBit", "16"}, {"leLength", "8"}, {"cbByteOrder", "1"},
          {"cbValueType", "1"}, {"leFactor", "0.5"}, {"leOffset", "0"}, {"leMin", "-10"}, {"leMax", "10"},
          {"hotkey_cbValue", "-2.5"}});
    QVERIFY(m_item->applySettings());
    emit m_item->widgetChanged();
    waitForReadBack(1, 1, QStringLiteral("Neg"));
    QTRY_COMPARE_WITH_TIMEOUT(m_config->screenSignals().at(1).bitLength, quint8(8), Timeout);
    QCOMPARE(m_config->hotkeys().at(1).messageIndex, quint8(0));
    QCOMPARE(m_config->hotkeys().at(1).signalIndex, quint8(1));
    QCOMPARE(m_config->screenMessages().at(1).id, quint32(0));
    QCOMPARE(m_config->screenSignals().at(1).minimum, -10.0);
    QCOMPARE(m_config->screenSignals().at(1).maximum, 10.0);
    // Opened again after the read-back: the same numbers, negative ones too.
    openWidget(1, 1);
    // With factor 0.5 the value -2.5 is raw -5, so it returns as -2.50 only if the sign survives
    // the eight-bit round trip.
    QCOMPARE(m_item->findChild<QComboBox *>(QStringLiteral("hotkey_cbValue"))->currentText(), QStringLiteral("-2.50"));
    QCOMPARE(m_item->findChild<QLineEdit *>(QStringLiteral("leMin"))->text(), QStringLiteral("-10"));
    QCOMPARE(m_item->findChild<QLineEdit *>(QStringLiteral("leFactor"))->text(), QStringLiteral("0.5"));
    m_item->reject();
}

void ScreenEngineTest::eraseDeletesOnlyUnreferencedSlots()
{
    // The prompts are replaced before pbClear is clicked, so the erase is confirmed without anyone
    // answering a dialog.
    SScreenItemDialog::Prompts prompts;
    prompts.confirmErase = [](QWidget *, const QString &, const QString &) { return true; };
    prompts.tellNoSlot = [](QWidget *, const QString &, const QString &) {};
    SScreenItemDialog::setPrompts(prompts);
    QSignalSpy sent(m_window->project(), &Project::sigSendRawData);
    openWidget(1, 1);
    m_item->findChild<QPushButton *>(QStringLiteral("pbClear"))->click();
    m_item->findChild<QPushButton *>(QStringLiteral("pbOk"))->click();
    SScreenItemDialog::resetPrompts();
    const QList<QByteArray> commands = screenCommands(sent);
    QCOMPARE(commands.size(), 2);
    // Index 255 means no message and no signal. Signal 1 had no other user and is deleted, while
    // message 0 is still used by hotkey 0, so no third command follows.
    QCOMPARE(commands.at(0), XCmdFrame::buildScreenCmdSetHotkeyWidget(1, 0, 255, 255, QString(), 0));
    QCOMPARE(commands.at(1), XCmdFrame::buildScreenCmdDeleteSignal(1));
    waitForReadBack(1, 0, QStringLiteral("Start"));
    QTRY_COMPARE_WITH_TIMEOUT(m_config->screenMessages().at(0).id, quint32(0x123), Timeout);
    QTRY_COMPARE_WITH_TIMEOUT(m_config->screenSignals().at(0).bitLength, quint8(8), Timeout);
    QCOMPARE(m_config->screenSignals().at(1).bitLength, quint8(0));
    QCOMPARE(m_config->hotkeys().at(1).name, QString());
}

// A hotkey on the double signal Ratio of corners.dbc (0|64@1-, SIG_VALTYPE_
// 2): the device holds the IEEE pattern of the value typed, in the widget
// and in the message's default payload, and the widget opens with it again.
void ScreenEngineTest::doubleSignalValueIsReadBackAsTyped()
{
    const QString dbc =
        QDir::cleanPath(CorvaneTest::dataPath(QStringLiteral("../../simulation/data/corners.dbc")));
    QVERIFY(DataBaseManager::instance()->loadDbc(dbc, BusCan1).loaded);
    // Unloads the database on every way out, including the early return of a failed check, so it
    // can't leak into other tests.
    const auto unload = qScopeGuard([] { DataBaseManager::instance()->unloadDbc(BusCan1); });
    const quint64 pattern = 0x3FF199999999999Aull; // struct.pack('<d', 1.1)
    openWidget(1, 3);
    m_item->applyDbcSignal(QStringLiteral("Ratio"), 0x101);
    m_item->findChild<QCheckBox *>(QStringLiteral("hotkey_ckValue"))->setChecked(true);
    QLineEdit *value = m_item->findChild<QComboBox *>(QStringLiteral("hotkey_cbValue"))->lineEdit();
    // Typed as key presses, because setText() would not emit textEdited; the field is cleared
    // first since keys insert into what is already there.
    value->clear();
    QTest::keyClicks(value, QStringLiteral("1.1"));
    m_item->findChild<QPushButton *>(QStringLiteral("pbOk"))->click();
    waitForReadBack(1, 3, QStringLiteral("Ratio"));
    const quint8 messageSlot = m_config->hotkeys().at(3).messageIndex;
    // Rejects 255, the index of a hotkey without a message, before the value is used to address
    // the message table.
    QVERIFY(messageSlot < 47);
    // The bytes of the pattern 3FF199999999999A, lowest first.
    QTRY_COMPARE_WITH_TIMEOUT(m_config->screenMessages().at(messageSlot).data, QByteArray::fromHex("9a9999999999f13f"),
                              Timeout);
    QCOMPARE(m_config->hotkeys().at(3).rawValue, pattern);
    openWidget(1, 3);
    QCOMPARE(m_item->findChild<QComboBox *>(QStringLiteral("hotkey_cbValue"))->currentText(), QStringLiteral("1.10"));
    m_item->reject();
}

void ScreenEngineTest::repliesAfterTheWindowClosesAreIgnored()
{
    // Once the reply window has run out the dialog must stop taking replies. The spy exists before
    // the state is checked, and the wait is skipped if the window has already closed.
    QSignalSpy closed(m_config->replyWindow(), &QTimer::timeout);
    if (!m_config->readWindowClosed())
        QVERIFY(closed.wait(SScreenConfigDialog::ReplyWindowMs + Timeout));
    // Local markers that differ from what the engine holds for hotkey 0, "Start"; a reply that was
    // still accepted would overwrite them.
    m_config->hotkeys()[0].name = QStringLiteral("Local");
    m_config->widgetButton(1, 0)->setText(QString());
    QSignalSpy replies(m_window->project(), &Project::halCmdFrameResponse);
    m_window->project()->sendRawData(QByteArray::fromHex("08F022FF"));
    // Proves that a response did reach the project, so unchanged markers mean it was ignored
    // rather than never sent. Pending events are then processed to let queued deliveries reach the
    // dialog.
    QTRY_VERIFY_WITH_TIMEOUT(!replies.isEmpty(), Timeout);
    QCoreApplication::processEvents();
    QCOMPARE(m_config->hotkeys().at(0).name, QStringLiteral("Local"));
    QCOMPARE(m_config->widgetButton(1, 0)->text(), QString());
}

CORVANE_TEST_CLASS(ScreenEngineTest);

#include "tst_screenengine.moc"
