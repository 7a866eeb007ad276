/*
 * Drives the widget settings form of the screen configuration with prepared device replies and
 * simulated input, then checks the commands it sends, the payload it shows and the tables the
 * configuration dialog keeps. init() builds a new project and configuration dialog for each run;
 * open() feeds the replies, clicks a widget's button and then starts a spy on the project's
 * outgoing data. fill() and key clicks edit the form, and applySettings() or the OK button saves
 * it. sent() returns what was recorded since the latest open(), so open() has to come before
 * m_item, field() or sent() is used. The dialog's prompts are replaced by lambdas that answer from
 * and record into the fixture's members.
 */
#include "localerows.h"
#include "screenreplies.h"
#include "testregistry.h"

#include <config/mydoublevalidator.h>
#include <config/sscreenconfigdialog.h>
#include <config/sscreenitemdialog.h>
#include <device/xbusframe.h>
#include <device/hextext.h>
#include <device/xcmdframe.h>
#include <project/databasemanager.h>
#include <project/iproject.h>
#include <settings/typednumber.h>

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QtTest>

#include <memory>

using namespace ScreenReplies;
using F = XCmdFrame;

namespace {

// fromHex() skips characters that are not hex digits, so the literals may use spaces to group
// header and data bytes.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// The corners real DBC files have, shared with the generator's tests.
QString cornersDbc()
{
    // The path climbs out of the test data directory; cleanPath() resolves the ".." steps
    // textually, without touching the disk.
    return QDir::cleanPath(CorvaneTest::dataPath(QStringLiteral("../../simulation/data/corners.dbc")));
}

using QStringMap = QMap<QString, QString>;

// Messages of corners.dbc.
enum : uint { Ranges = 0x100, Doubles = 0x101, Floats = 0x102, Muxed = 0x200, LongFd = 0x400 };

} // namespace

// What the widget settings dialog shows, and what its OK writes and sends.
class SScreenItemDialogTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs the two TestCase slots once around the whole class, but init() and cleanup()
    // around each test function and, for a test with data, around each row. Rows therefore do not
    // share dialog state.
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void newHotkeySendsItsThreeCommandsInOrder();
    // Qt Test pairs a function with the one of the same name plus "_data"; both have to be renamed
    // together or the rows are no longer found.
    void namesAreCutPerKind_data();
    void namesAreCutPerKind();
    void eraseAsksAndDeletesOnlyUnreferencedSlots();
    void secondWidgetSharesTheMessageSlot();
    void changedStartBitMovesTheSignal();
    void sliderPosition_data();
    void sliderPosition();
    void signedValuesAndLimitsAreSentInTwosComplement();
    void noFreeSlotSaysSoAndSendsNothing_data();
    void noFreeSlotSaysSoAndSendsNothing();
    void formShowsTheStoredScalingExactly();
    void payloadAndValueFollowEachOther();
    void typedDlcFitsThePayload();
    void checkboxDefaultsExcludeEachOther();
    void validatorRefusesValuesAboveTheMaximum_data();
    void validatorRefusesValuesAboveTheMaximum();
    void typedValueIsSavedAsTypedOrRefused_data();
    void typedValueIsSavedAsTypedOrRefused();
    void databasePickFillsTheForm();
    void pickShowsTheRangeTheBitsHold_data();
    void pickShowsTheRangeTheBitsHold();
    void chosenValueGoesOutAsItsBits_data();
    void chosenValueGoesOutAsItsBits();
    void savedDoubleWidgetOpensAndSavesUnchanged();
    void checkboxValuesGoOutAsTheirBits();
    void rawDataOfASignedSignalShowsItsNegativeValue();
    void screenshot();

private:
    // Opens the settings of a widget after the device's replies.
    SScreenItemDialog *open(int kind, int index, const QList<QByteArray> &replies = {});
    // Keys are object names of the form's widgets; values are text that fill() converts to suit
    // the widget's type.
    void fill(const QMap<QString, QString> &fields);
    template<typename T>
    T *field(const char *name) const
    {
        // The lookup is by type and object name, and gives null if either differs. Renaming a
        // widget in the form therefore means changing the strings here too.
        return m_item->findChild<T *>(QLatin1String(name));
    }
    QList<QByteArray> sent() const;

    // Declared before m_config, which is built on a raw pointer to it, so that the default
    // destruction order also removes the dialog first.
    std::unique_ptr<IProject> m_project;
    std::unique_ptr<SScreenConfigDialog> m_config;
    // Not owned: the pointer comes from m_config->widgetDialog() and must not be used after
    // m_config is reset.
    SScreenItemDialog *m_item = nullptr;
    std::unique_ptr<QSignalSpy> m_sent;
    // What the erase prompt returns when its wording matches; init() sets it back to "No".
    bool m_eraseAnswer = false;
    int m_eraseAsked = 0;
    // Texts given to the tellNoSlot prompt. Besides full slot tables, the dialog reports refused
    // numbers this way, so tests for both look here.
    QStringList m_noSlot;
};

void SScreenItemDialogTest::initTestCase()
{
    // The prompts are set through static functions and hold this fixture's pointer, so they
    // outlive a single test and have to be reset before the fixture goes away.
    SScreenItemDialog::Prompts prompts;
    prompts.confirmErase = [this](QWidget *, const QString &title, const QString &text) {
        ++m_eraseAsked;
        // The call is counted first, but "Yes" needs the exact title and text as well as
        // m_eraseAnswer. Changed wording thus turns into a "No" and the erase test fails.
        return title == QLatin1String("Warning")
            && text == QLatin1String("The widget settings will be erased, are you sure?") && m_eraseAnswer;
    };
    prompts.tellNoSlot = [this](QWidget *, const QString &, const QString &text) { m_noSlot.append(text); };
    SScreenItemDialog::setPrompts(prompts);
}

void SScreenItemDialogTest::cleanupTestCase()
{
    SScreenItemDialog::resetPrompts();
}

void SScreenItemDialogTest::init()
{
    m_project = std::make_unique<IProject>(nullptr, QString());
    m_config = std::make_unique<SScreenConfigDialog>(m_project.get());
    // Runs while no spy exists yet, so nothing it sends through the project appears in sent().
    m_config->refreshFromDevice(1);
    m_eraseAnswer = false;
    m_eraseAsked = 0;
    m_noSlot.clear();
}

void SScreenItemDialogTest::cleanup()
{
    // Teardown goes from user to used: the spy, the borrowed dialog pointer, the dialog, then the
    // project the dialog points to.
    m_sent.reset();
    m_item = nullptr;
    m_config.reset();
    m_project.reset();
    // The database manager is a singleton. A DBC left loaded would still be there for the next
    // test and could change what its form shows.
    DataBaseManager::instance()->unloadAll();
}

// The replies go in before the click, so the form opens on filled tables. The spy starts after the
// click, which keeps anything sent while opening out of sent(). A second call within one test
// replaces the spy and so starts again from an empty list.
SScreenItemDialog *SScreenItemDialogTest::open(int kind, int index, const QList<QByteArray> &replies)
{
    for (const QByteArray &reply : replies)
        m_config->handleCmdResponse(reply);
    m_config->widgetButton(kind, index)->click();
    m_item = m_config->widgetDialog();
    m_sent = std::make_unique<QSignalSpy>(m_project.get(), &Project::sigSendRawData);
    return m_item;
}

// QMap iterates in key order, not in the order a test writes the fields: "cbByteOrder" and
// "hotkey_cbValue" are set before "leFactor", and "spMsgDlc" comes last. A test that depends on
// another order has to call this more than once.
void SScreenItemDialogTest::fill(const QMap<QString, QString> &fields)
{
    for (auto it = fields.cbegin(); it != fields.cend(); ++it) {
        QWidget *widget = m_item->findChild<QWidget *>(it.key());
        // A failed check leaves fill() only; the calling test is marked as failed but runs on.
        QVERIFY2(widget, qPrintable(it.key()));
        // An editable combo box takes the value as text, a fixed one as an index, so "1" for
        // cbByteOrder selects the second entry. Values are set by the program here, without key
        // events; tests about typing use keyClicks() instead.
        if (auto *edit = qobject_cast<QLineEdit *>(widget))
            edit->setText(it.value());
        else if (auto *combo = qobject_cast<QComboBox *>(widget))
            combo->isEditable() ? combo->setEditText(it.value()) : combo->setCurrentIndex(it.value().toInt());
        else if (auto *spin = qobject_cast<QSpinBox *>(widget))
            spin->setValue(it.value().toInt());
        else if (auto *check = qobject_cast<QCheckBox *>(widget))
            check->setChecked(it.value() == QLatin1String("1"));
    }
}

QList<QByteArray> SScreenItemDialogTest::sent() const
{
    QList<QByteArray> commands;
    // Each recorded emission is a list of arguments; the first one holds the command bytes.
    for (const QList<QVariant> &call : *m_sent)
        commands.append(call.at(0).toByteArray());
    return commands;
}

// Value 5 in the 8 bits from bit 8 lands in byte 1 of the payload, giving 00 05 and six zero
// bytes. The message and signal commands come before the widget command that refers to their
// slots.
void SScreenItemDialogTest::newHotkeySendsItsThreeCommandsInOrder()
{
    open(1, 4);
    // Needs the pointer set by open(), and has to exist before OK is clicked to see the emission.
    QSignalSpy changed(m_item, &SScreenItemDialog::widgetChanged);
    fill({{"leAlias", "Start"}, {"leMsgId", "0x123"}, {"leStartBit", "8"}, {"leLength", "8"}, {"cbByteOrder", "1"},
          {"leFactor", "1"}, {"leOffset", "0"}, {"leMin", "0"}, {"leMax", "255"}, {"spMsgDlc", "8"},
          {"leMsgCycleTime", "100"}, {"hotkey_cbValue", "5"}});
    // Checking the default is what writes the value into the payload. In these tests the second
    // argument of the hotkey command is 2 with this box checked and 0 without it.
    field<QCheckBox>("hotkey_ckValue")->setChecked(true);
    QCOMPARE(field<QLineEdit>("leMsgRawData")->text(), QStringLiteral("00 05 00 00 00 00 00 00"));
    field<QPushButton>("pbOk")->click();

    // The bytes 01 23 in the message header are the id 0x123. In the widget command, 4 is the
    // hotkey's index, and the two zeros before the name are its message and signal slots.
    const QList<QByteArray> expected{
        F::buildScreenCmdSetMessage(0, 100, 0, hex("500123 0005000000000000")),
        F::buildScreenCmdSetSignal(0, 8, 8, 1, 0, 1, 0, 0, 255),
        F::buildScreenCmdSetHotkeyWidget(4, 2, 0, 0, QStringLiteral("Start"), 5)};
    // Clicking OK also starts a read-back, so the three save commands are compared apart from the
    // five that follow them.
    QCOMPARE(sent().mid(0, 3), expected);
    QCOMPARE(changed.count(), 1);
    QVERIFY(!m_item->isVisible());
    // The configuration dialog empties its tables and reads them back.
    QCOMPARE(sent().mid(3), (QList<QByteArray>{hex("08F002FF"), hex("08F012FF"), hex("08F022FF"), hex("08F032FF"),
                                               hex("08F042FF")}));
    // The read-back emptied the table and no device answers in this test, so the name just saved
    // is gone again.
    QCOMPARE(m_config->hotkeys().at(4).name, QString());
}

// The twelve letters exceed the limits of 9 and 10 for the first two kinds, giving "TwelveLet" and
// "TwelveLett", but fit the slider's 20.
void SScreenItemDialogTest::namesAreCutPerKind_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("widgetCommand");
    const QString name = QStringLiteral("TwelveLetter");
    QTest::newRow("hotkey: 9") << 1 << F::buildScreenCmdSetHotkeyWidget(0, 0, 0, 0, name.left(9), 1);
    QTest::newRow("check box: 10") << 2 << F::buildScreenCmdSetCheckboxWidget(0, 0, 0, 0, name.left(10), 1, 0);
    QTest::newRow("slider: 20, whole") << 3 << F::buildScreenCmdSetSliderWidget(0, 0, 0, 0, name, 0, 1);
}

// Fills the value fields of both the hotkey and the check box, so that one set of fields serves
// all three kinds; the slider reads the hotkey's field.
void SScreenItemDialogTest::namesAreCutPerKind()
{
    QFETCH(int, kind);
    QFETCH(QByteArray, widgetCommand);
    open(kind, 0);
    fill({{"leAlias", "TwelveLetter"}, {"leMsgId", "7"}, {"leLength", "8"}, {"leFactor", "1"},
          {"hotkey_cbValue", "1"}, {"chkbox_cbOnValue", "1"}});
    // Called directly, applySettings() saves without the read-back that OK starts: three commands
    // go out and the table keeps its entries.
    QVERIFY(m_item->applySettings());
    QCOMPARE(sent().size(), 3);
    QCOMPARE(sent().at(2), widgetCommand);
    // Only the command carries the cut name; the table in the configuration dialog holds it whole.
    QCOMPARE(m_config->widgets(kind).at(0).name, QStringLiteral("TwelveLetter"));
}

// Hotkeys 0 and 1 share message slot 0 but have signal slots 0 and 1. Erasing hotkey 1 may
// therefore free signal 1, while message 0 has to stay for hotkey 0.
void SScreenItemDialogTest::eraseAsksAndDeletesOnlyUnreferencedSlots()
{
    open(1, 1,
         {message(0, 100, 0, hex("50 01 23 00 00")), signal(0, 8, 8, 1, 0, 1, 0, 0, 255),
          signal(1, 16, 8, 1, 0, 1, 0, 0, 255), hotkey(0, QStringLiteral("A"), 0, 0),
          hotkey(1, QStringLiteral("B"), 0, 1)});
    // Clear resets the form and nothing else: no command goes out until the save is confirmed.
    field<QPushButton>("pbClear")->click();
    QCOMPARE(field<QLineEdit>("leMsgId")->text(), QStringLiteral("0x00"));
    QVERIFY(m_sent->isEmpty());

    // m_eraseAnswer is still false, so the prompt is asked once and the form stays open with the
    // stored widget untouched.
    field<QPushButton>("pbOk")->click(); // No
    QCOMPARE(m_eraseAsked, 1);
    QVERIFY(m_sent->isEmpty());
    QVERIFY(m_item->isVisible());
    QCOMPARE(m_config->hotkeys().at(1).name, QStringLiteral("B"));

    m_eraseAnswer = true;
    QVERIFY(m_item->applySettings());
    // The widget is emptied before its signal is deleted, so it never refers to a deleted slot.
    // 255 in both slot positions stands for no slot.
    QCOMPARE(sent(), (QList<QByteArray>{F::buildScreenCmdSetHotkeyWidget(1, 0, 255, 255, QString(), 0),
                                        F::buildScreenCmdDeleteSignal(1)}));
    QCOMPARE(m_config->hotkeys().at(1).name, QString());
    // A bit length of 0 marks the signal slot as free again; the message with id 0x123 is still in
    // its slot.
    QCOMPARE(m_config->screenSignals().at(1).bitLength, quint8(0));
    QCOMPARE(m_config->screenMessages().at(0).id, quint32(0x123));
}

// The new widget names an id that slot 0 already holds, so it joins that message and gets a signal
// slot of its own.
void SScreenItemDialogTest::secondWidgetSharesTheMessageSlot()
{
    open(1, 2,
         {message(0, 100, 0, hex("50 01 23 AA BB")), signal(0, 8, 8, 1, 0, 1, 0, 0, 255),
          hotkey(0, QStringLiteral("A"), 0, 0)});
    // On opening, the first free message slot is proposed. The match by id happens on saving, when
    // slot 0 is used in place of this 1.
    QCOMPARE(m_item->openedMessageSlot(), quint8(1));
    fill({{"leAlias", "Second"}, {"leMsgId", "0x123"}, {"leStartBit", "0"}, {"leLength", "4"}, {"leFactor", "1"},
          {"leMsgCycleTime", "999"}, {"leMsgRawData", "11 22 33"}, {"spMsgDlc", "3"}, {"hotkey_cbValue", "3"}});
    QVERIFY(m_item->applySettings());
    // No message command is sent: the form's cycle time 999 and its payload do not overwrite a
    // message that hotkey A also uses, and 100 stays stored.
    QCOMPARE(sent(), (QList<QByteArray>{F::buildScreenCmdSetSignal(1, 0, 4, 0, 0, 1, 0, 0, 0),
                                        F::buildScreenCmdSetHotkeyWidget(2, 0, 0, 1, QStringLiteral("Second"), 3)}));
    QCOMPARE(m_config->screenMessages().at(0).cycleTime, quint16(100));
}

// A changed layout is not written over the old signal. It goes to the free slot 1, the widget is
// pointed there, and slot 0 is deleted last, once the widget no longer uses it.
void SScreenItemDialogTest::changedStartBitMovesTheSignal()
{
    open(1, 0,
         {message(0, 100, 0, hex("50 01 23 00 00")), signal(0, 8, 8, 1, 0, 1, 0, 0, 255),
          hotkey(0, QStringLiteral("A"), 0, 0, 5)});
    QCOMPARE(field<QLineEdit>("leStartBit")->text(), QStringLiteral("8"));
    fill({{"leStartBit", "0"}});
    QVERIFY(m_item->applySettings());
    QCOMPARE(sent(), (QList<QByteArray>{F::buildScreenCmdSetMessage(0, 100, 0, hex("50 01 23 00 00")),
                                        F::buildScreenCmdSetSignal(1, 0, 8, 1, 0, 1, 0, 0, 255),
                                        F::buildScreenCmdSetHotkeyWidget(0, 0, 0, 1, QStringLiteral("A"), 5),
                                        F::buildScreenCmdDeleteSignal(0)}));
}

// The expected position is a percentage of the form's range: (value - minimum) / (maximum -
// minimum) * 100. A value of 25 in 0..100 gives 25.
void SScreenItemDialogTest::sliderPosition_data()
{
    QTest::addColumn<QList<QByteArray>>("replies");
    QTest::addColumn<QString>("minimum");
    QTest::addColumn<QString>("maximum");
    QTest::addColumn<int>("position");

    const QByteArray own = message(0, 0, 0, hex("50 01 23 00"));
    QTest::newRow("own slots, 0..100 at 25") << QList<QByteArray>{own, signal(0, 0, 8, 1, 0, 1, 0, 0, 100),
                                                                   slider(0, QStringLiteral("S"), 0, 0, 10)}
                                             << "0" << "100" << 25;
    // Minimum equals maximum, so the formula would divide by zero; the position is 0 instead. The
    // stored signal still says 0..100, which shows that the form's limits count.
    QTest::newRow("empty range") << QList<QByteArray>{own, signal(0, 0, 8, 1, 0, 1, 0, 0, 100),
                                                      slider(0, QStringLiteral("S"), 0, 0, 10)}
                                 << "50" << "50" << 0;
    QTest::newRow("new slider on a shared signal takes the form's range")
        << QList<QByteArray>{own, signal(0, 0, 8, 1, 0, 1, 0, 0, 100)} << "0" << "100" << 25;
    // 0xFFFFFFF6 is -10 in 32-bit two's complement. The test enters 2.5 for this row: (2.5 + 10) /
    // 20 is 62.5 percent, and the fraction is dropped to give 62.
    QTest::newRow("signed range -10..10 at 0") << QList<QByteArray>{own, signal(0, 0, 8, 1, 1, 1, 0, 0xFFFFFFF6, 10),
                                                                     slider(0, QStringLiteral("S"), 0, 0, 10)}
                                               << "-10" << "10" << 62;
}

void SScreenItemDialogTest::sliderPosition()
{
    QFETCH(QList<QByteArray>, replies);
    QFETCH(QString, minimum);
    QFETCH(QString, maximum);
    QFETCH(int, position);
    open(3, 0, replies);
    fill({{"leAlias", "S"}, {"leMsgId", "0x123"}, {"leStartBit", "0"}, {"leLength", "8"}, {"cbByteOrder", "1"},
          {"leFactor", "1"}, {"leOffset", "0"}, {"leMin", minimum}, {"leMax", maximum}, {"hotkey_cbValue", "25"},
          {"spMsgDlc", "1"}});
    // Selected by the row's name, so the string has to match the one in the data function exactly.
    // The second fill() replaces the value and the factor set just before.
    if (QTest::currentDataTag() == QLatin1String("signed range -10..10 at 0"))
        fill({{"hotkey_cbValue", "2.5"}, {"leFactor", "0.5"}, {"leMin", "-10"}, {"leMax", "10"}});
    QVERIFY(m_item->applySettings());
    // The widget command goes out last. Its position byte is ninth from the end, so the offset is
    // counted from the back.
    const QByteArray command = sent().last();
    QCOMPARE(quint8(command.at(2)), quint8(0x40));
    QCOMPARE(int(quint8(command.at(command.size() - 9))), position);
}

// The same kind of negative number appears in three widths: -5 is FB in the one-byte payload, the
// minimum -10 is 0xFFFFFFF6 in 32 bits, and the widget's raw value is sign-extended to 64 bits.
void SScreenItemDialogTest::signedValuesAndLimitsAreSentInTwosComplement()
{
    open(1, 0);
    fill({{"leAlias", "Neg"}, {"leMsgId", "0x10"}, {"leStartBit", "0"}, {"leLength", "8"}, {"cbByteOrder", "1"},
          {"cbValueType", "1"}, {"leFactor", "1"}, {"leOffset", "0"}, {"leMin", "-10"}, {"leMax", "10"},
          {"spMsgDlc", "1"}, {"hotkey_cbValue", "-5"}});
    field<QCheckBox>("hotkey_ckValue")->setChecked(true);
    QCOMPARE(field<QLineEdit>("leMsgRawData")->text(), QStringLiteral("FB"));
    QVERIFY(m_item->applySettings());
    QCOMPARE(sent().at(1), F::buildScreenCmdSetSignal(0, 0, 8, 1, 1, 1, 0, 0xFFFFFFF6ull, 10));
    // ~4 has all bits set except bit 2, which is -5 as a signed 64-bit number.
    QCOMPARE(sent().at(2), F::buildScreenCmdSetHotkeyWidget(0, 2, 0, 0, QStringLiteral("Neg"), ~quint64(4)));
}

void SScreenItemDialogTest::noFreeSlotSaysSoAndSendsNothing_data()
{
    QTest::addColumn<bool>("messagesFull");
    QTest::newRow("all message slots in use") << true;
    QTest::newRow("all signal slots in use") << false;
}

void SScreenItemDialogTest::noFreeSlotSaysSoAndSendsNothing()
{
    QFETCH(bool, messagesFull);
    QList<QByteArray> replies;
    // Fills 47 slots of one table. The messages get ids 0x101 to 0x12F and the signals one bit
    // each at bits 0 to 46, so neither matches the form below and no existing slot can be shared.
    for (int slot = 0; slot < 47; ++slot) {
        if (messagesFull)
            replies.append(message(slot, 0, 0, QByteArray::fromHex("5001") + char(slot + 1)));
        else
            replies.append(signal(slot, quint8(slot), 1, 1, 0, 1, 0, 0, 1));
    }
    open(1, 0, replies);
    // 255 is the answer for no free slot, known as soon as the form opens; the user is told on
    // saving.
    QCOMPARE(messagesFull ? m_item->openedMessageSlot() : m_item->openedSignalSlot(), quint8(255));
    fill({{"leAlias", "Full"}, {"leMsgId", "0x700"}, {"leStartBit", "60"}, {"leLength", "4"}, {"leFactor", "1"}});
    // Even if just one of the two tables is full nothing is sent, so no half-configured widget
    // reaches the device. The form stays open with its input.
    field<QPushButton>("pbOk")->click();
    QVERIFY(m_sent->isEmpty());
    QCOMPARE(m_noSlot.size(), 1);
    QVERIFY(m_item->isVisible());
    QCOMPARE(m_config->hotkeys().at(0).name, QString());
}

// Limits and values are stored raw and shown scaled: 160 * 0.0625 - 0.1 = 9.9 for the maximum, and
// 1 * 0.0625 - 0.1 = -0.0375 for the value. Rounding the factor to 0.06 on display would send back
// a different scaling on the next save.
void SScreenItemDialogTest::formShowsTheStoredScalingExactly()
{
    open(1, 0,
         {message(0, 0, 0, hex("50 01 23 00")), signal(0, 0, 8, 1, 0, 0.0625, -0.1, 0, 160),
          hotkey(0, QStringLiteral("Fine"), 0, 0, 1)});
    QCOMPARE(field<QLineEdit>("leFactor")->text(), QStringLiteral("0.0625"));
    QCOMPARE(field<QLineEdit>("leOffset")->text(), QStringLiteral("-0.1"));
    QCOMPARE(field<QLineEdit>("leMax")->text(), QStringLiteral("9.9"));
    QCOMPARE(field<QComboBox>("hotkey_cbValue")->currentText(), QStringLiteral("-0.0375"));
    QCOMPARE(field<QLineEdit>("leMsgRawData")->text(), QStringLiteral("00"));
    // Saved unchanged: the same scaling and raw value go back.
    QVERIFY(m_item->applySettings());
    QCOMPARE(sent().at(1), F::buildScreenCmdSetSignal(0, 0, 8, 1, 0, 0.0625, -0.1, 0, 160));
    QCOMPARE(sent().at(2), F::buildScreenCmdSetHotkeyWidget(0, 0, 0, 0, QStringLiteral("Fine"), 1));
}

// Typing 27 in byte 1 puts 7 into the signal's four bits from bit 8, and 7 * 2 + 1 shows as 15.00.
// The length field follows the number of bytes typed.
void SScreenItemDialogTest::payloadAndValueFollowEachOther()
{
    open(1, 0);
    fill({{"leStartBit", "8"}, {"leLength", "4"}, {"cbByteOrder", "1"}, {"leFactor", "2"}, {"leOffset", "1"}});
    field<QCheckBox>("hotkey_ckValue")->setChecked(true);
    auto *raw = field<QLineEdit>("leMsgRawData");
    // keyClicks() inserts at the cursor, so old content has to be cleared first.
    raw->clear();
    QTest::keyClicks(raw, QStringLiteral("11 27 33"));
    QCOMPARE(field<QSpinBox>("spMsgDlc")->value(), 3);
    QCOMPARE(field<QComboBox>("hotkey_cbValue")->currentText(), QStringLiteral("15.00"));
    // Clearing the default writes the database default: raw 0 without one.
    field<QCheckBox>("hotkey_ckValue")->setChecked(false);
    // Only the signal's low four bits return to 0. The upper 2 of byte 1 lies outside the signal
    // and is kept, so 27 becomes 20.
    QCOMPARE(raw->text(), QStringLiteral("11 20 33"));
}

// A length change cuts the payload only while the spin box has keyboard focus, which tells a
// user's edit from one made by the program.
void SScreenItemDialogTest::typedDlcFitsThePayload()
{
    open(1, 0);
    fill({{"leMsgRawData", "01 02 03 04 05 06 07 08"}, {"spMsgDlc", "8"}});
    auto *dlc = field<QSpinBox>("spMsgDlc");
    dlc->setValue(2); // set by the program: the payload stays
    QCOMPARE(field<QLineEdit>("leMsgRawData")->text(), QStringLiteral("01 02 03 04 05 06 07 08"));
    m_item->activateWindow();
    dlc->setFocus();
    // Focus depends on the platform's window handling. Without it the second half cannot be tried,
    // so the test is skipped rather than failed.
    if (!QTest::qWaitFor([dlc] { return dlc->hasFocus(); }, 5000))
        QSKIP("the platform gives no keyboard focus");
    // The same call as before, now with focus: the payload is cut to its first four bytes.
    dlc->setValue(4);
    QCOMPARE(field<QLineEdit>("leMsgRawData")->text(), QStringLiteral("01 02 03 04"));
}

// The payload has room for one default, so checking Off clears On and replaces 03 with 01. With
// both unchecked the signal's bits go back to 0.
void SScreenItemDialogTest::checkboxDefaultsExcludeEachOther()
{
    open(2, 0);
    fill({{"leStartBit", "0"}, {"leLength", "8"}, {"cbByteOrder", "1"}, {"leFactor", "1"}, {"spMsgDlc", "1"},
          {"chkbox_cbOnValue", "3"}, {"chkbox_cbOffValue", "1"}});
    auto *on = field<QCheckBox>("chkbox_ckOnValue");
    auto *off = field<QCheckBox>("chkbox_ckOffValue");
    auto *raw = field<QLineEdit>("leMsgRawData");
    on->setChecked(true);
    QCOMPARE(raw->text(), QStringLiteral("03"));
    off->setChecked(true);
    QVERIFY(!on->isChecked());
    QCOMPARE(raw->text(), QStringLiteral("01"));
    off->setChecked(false);
    QCOMPARE(raw->text(), QStringLiteral("00"));
    // isHidden() looks at the widget's own hidden state; isVisible() would also depend on its
    // parents being shown.
    QVERIFY(field<QCheckBox>("hotkey_ckValue")->isHidden());
    QVERIFY(!on->isHidden());
}

// An Invalid result makes a line edit reject the keystroke, while Intermediate lets the text stand
// without accepting it as final. Values below the minimum have to pass as Intermediate, since a
// number such as 50 starting from 10 is reached through 5.
void SScreenItemDialogTest::validatorRefusesValuesAboveTheMaximum_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<int>("state");
    QTest::newRow("inside") << "50" << int(QValidator::Acceptable);
    QTest::newRow("above the maximum") << "150" << int(QValidator::Invalid);
    QTest::newRow("below the minimum may still be typed") << "-5" << int(QValidator::Intermediate);
    QTest::newRow("a lone minus sign") << "-" << int(QValidator::Intermediate);
}

void SScreenItemDialogTest::validatorRefusesValuesAboveTheMaximum()
{
    QFETCH(QString, input);
    QFETCH(int, state);
    MyDoubleValidator validator(0, 100, 2);
    // Fixes the number format, so that the outcome does not depend on the machine's locale.
    validator.setLocale(QLocale::c());
    // validate() takes the cursor position by reference and so needs a variable.
    int position = input.size();
    QCOMPARE(int(validator.validate(input, position)), state);
}

void SScreenItemDialogTest::typedValueIsSavedAsTypedOrRefused_data()
{
    LocaleRows::addRows(LocaleRows::standardCases(QStringLiteral("1000.5"), QStringLiteral("1000,5"), 1000.5));
}

// A hotkey's value typed key by key into its combo box, the scaling typed
// in the row's locale: saved as typed (factor 0.5: raw 2001), or OK names
// the field and sends nothing.
void SScreenItemDialogTest::typedValueIsSavedAsTypedOrRefused()
{
    QFETCH(QString, locale);
    QFETCH(QString, typed);
    QFETCH(bool, accepted);
    QFETCH(double, value);
    LOCALE_ROW(scoped, locale);
    open(1, 0);
    // The factor is entered in the row's locale as well; with the wrong decimal sign the form
    // would not read it as one half.
    const QString half = LocaleRows::writesDecimalComma(locale) ? QStringLiteral("0,5") : QStringLiteral("0.5");
    fill({{"leAlias", "Speed"}, {"leMsgId", "0x123"}, {"leStartBit", "0"}, {"leLength", "16"}, {"cbByteOrder", "1"},
          {"leFactor", half}, {"leOffset", "0"}, {"leMin", "0"}, {"leMax", "30000"}, {"spMsgDlc", "2"}});
    field<QCheckBox>("hotkey_ckValue")->setChecked(true);
    QLineEdit *edit = field<QComboBox>("hotkey_cbValue")->lineEdit();
    edit->clear();
    QTest::keyClicks(edit, typed);
    // 1000.5 / 0.5 is 2001, or 0x07D1, stored low byte first. The payload has to be right before
    // saving, not just in the command.
    if (accepted)
        QCOMPARE(field<QLineEdit>("leMsgRawData")->text(), QStringLiteral("D1 07"));

    QCOMPARE(m_item->applySettings(), accepted);
    if (accepted) {
        QCOMPARE(m_noSlot, QStringList());
        QCOMPARE(sent().size(), 3);
        // Doubling undoes the factor 0.5 and is exact for 1000.5, so the conversion to an integer
        // loses nothing.
        QCOMPARE(sent().at(2), F::buildScreenCmdSetHotkeyWidget(0, 2, 0, 0, QStringLiteral("Speed"),
                                                                quint64(value * 2)));
    } else {
        QVERIFY(m_sent->isEmpty());
        QCOMPARE(m_noSlot.size(), 1);
        // The message is compared with the text left in the field, not with the typed text,
        // because keystrokes may have been refused on the way.
        QVERIFY2(m_noSlot.first().startsWith(QStringLiteral("Value(Phy): \"%1\" is no number.").arg(edit->text())),
                 qPrintable(m_noSlot.first()));
    }
}

// Temp starts at bit 16, so its start value sits in byte 2: 0x32 is 50, and 50 - 40 shows as 10.
// Raw 0 to 255 gives the limits -40 to 215.
void SScreenItemDialogTest::databasePickFillsTheForm()
{
    DataBaseManager::instance()->loadDbc(CorvaneTest::dataPath(QStringLiteral("good.dbc")), BusCan1);
    open(1, 0);
    fill({{"cbBus", "1"}});
    // An unknown signal name leaves the form alone. This is tried first, while the alias is still
    // empty and a change would show.
    m_item->applyDbcSignal(QStringLiteral("Missing"), 256);
    QCOMPARE(field<QLineEdit>("leAlias")->text(), QString());
    m_item->applyDbcSignal(QStringLiteral("Temp"), 256);
    const QMap<QString, QString> expected{{"leAlias", "Temp"},     {"leSigName", "Temp"},     {"leLength", "8"},
                                          {"leStartBit", "16"},    {"leFactor", "1"},         {"leOffset", "-40"},
                                          {"leMin", "-40"},        {"leMax", "215"},          {"leMsgName", "EngineData"},
                                          {"leMsgId", "0x0100"},   {"leMsgCycleTime", "100"},
                                          {"leMsgRawData", "00 00 32 00 00 00 00 00"}};
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        QCOMPARE(m_item->findChild<QLineEdit *>(it.key())->text(), it.value());
    QCOMPARE(field<QComboBox>("hotkey_cbValue")->currentText(), QStringLiteral("10"));
    QCOMPARE(field<QComboBox>("cbByteOrder")->currentIndex(), 1);
    QCOMPARE(field<QSpinBox>("spMsgDlc")->value(), 8);
    QCOMPARE(field<QComboBox>("cbBus")->currentIndex(), 1);
}

void SScreenItemDialogTest::pickShowsTheRangeTheBitsHold_data()
{
    QTest::addColumn<QString>("signalName");
    QTest::addColumn<QString>("minimum");
    QTest::addColumn<QString>("maximum");
    // The database ranges are wider: [-128|128], [0|200], [-5000|5000].
    QTest::newRow("offsetScaledTwelveBits") << "LongSpeed" << "-128" << "127.9375";
    // Eight bits at half a step end at 255 * 0.5 = 127.5, below the 200 of the database.
    QTest::newRow("halfStepByte") << "Level" << "0" << "127.5";
    // A negative factor swaps the ends: raw 32767 gives the minimum -3276.7 and raw -32768 the
    // maximum 3276.8.
    QTest::newRow("negativeFactorSigned") << "SteerRate" << "-3276.7" << "3276.8";
    // [-1|250] of a signed byte: the bits stop at 127.
    QTest::newRow("signedByteWithSna") << "Status" << "-1" << "127";
}

// The minimum and maximum a pick fills in, which the device gets as the
// signal's raw limits (a slider's ends): the database range within what the
// bits hold.
void SScreenItemDialogTest::pickShowsTheRangeTheBitsHold()
{
    QFETCH(QString, signalName);
    QFETCH(QString, minimum);
    QFETCH(QString, maximum);
    // Checked here, so that a database that did not load fails with its own line and not as empty
    // limits below.
    QVERIFY(DataBaseManager::instance()->loadDbc(cornersDbc(), BusCan1).loaded);
    open(3, 0);
    m_item->applyDbcSignal(signalName, Ranges);
    QCOMPARE(field<QLineEdit>("leMin")->text(), minimum);
    QCOMPARE(field<QLineEdit>("leMax")->text(), maximum);
}

void SScreenItemDialogTest::chosenValueGoesOutAsItsBits_data()
{
    QTest::addColumn<uint>("messageId");
    QTest::addColumn<QString>("signalName"); // picked from corners.dbc; empty: the form's own fields
    QTest::addColumn<QStringMap>("fields");
    QTest::addColumn<QString>("entry"); // typed key by key; empty: none
    QTest::addColumn<QString>("item");  // picked from the value combo; empty: none
    QTest::addColumn<QString>("shown");
    // Whether the hint is shown when input ends. It is separate from "saved": after a refused
    // keystroke the hint is up, yet the shorter number left in the field can be saved.
    QTest::addColumn<bool>("hint");
    // Compared in both the form and the message slot. Multi-byte signals are low byte first: 12
    // for LongSpeed is raw (12 + 128) / 0.0625 = 2240, or 0x8C0, written c0 08.
    QTest::addColumn<QByteArray>("payload"); // what the message slot gets
    QTest::addColumn<bool>("saved");
    // Signed values are extended to 64 bits, so -1 is ~0 here although the payload holds only the
    // signal's own bits.
    QTest::addColumn<quint64>("raw"); // what the widget command carries

    const QStringMap none;
    // LongSpeed 0|12@1+ (0.0625,-128) [-128|128]: the bits hold -128 to
    // 127.9375, raw round((v + 128) / 0.0625).
    QTest::newRow("topOfTheBitsGoesOutRounded") << uint(Ranges) << "LongSpeed" << none << "127.93" << QString()
                                                << "127.93" << false << hex("ff0f000000000000") << true
                                                << quint64(4095);
    // 128 is the database maximum: its last keystroke is refused, 12 stays.
    QTest::newRow("keystrokeBeyondTheBitsIsRefused") << uint(Ranges) << "LongSpeed" << none << "128" << QString()
                                                     << "12" << true << hex("c008000000000000") << true
                                                     << quint64(2240);
    // SteerRate 24|16@1- (-0.1,0) [-5000|5000]: the bits hold -3276.7 to
    // 3276.8; a value below may be typed but goes nowhere: the payload keeps
    // the last value typed that fits (-500, raw 5000), OK refuses.
    QTest::newRow("belowTheBitsIsRefused") << uint(Ranges) << "SteerRate" << none << "-5000" << QString() << "-5000"
                                           << true << hex("0000008813000000") << false << quint64(0);
    // 0.05 / -0.1 is -0.5, which rounds to -1: ff ff in bytes 3 and 4. Cutting or rounding toward
    // zero would send 0.
    QTest::newRow("negativeHalfStepRoundsAwayFromZero") << uint(Ranges) << "SteerRate" << none << "0.05" << QString()
                                                        << "0.05" << false << hex("000000ffff000000") << true
                                                        << ~quint64(0);
    // VAL_ -1 "SNA": raw -1 of the signed Status, all bits of the unsigned Mode.
    QTest::newRow("signedSnaIsPickable") << uint(Ranges) << "Status" << none << QString() << "SNA" << "SNA" << false
                                         << hex("0000000000ff0000") << true << ~quint64(0);
    // Mode has 8 bits and no sign, so the same -1 becomes 0xFF in byte 6 and is not extended to 64
    // bits as it is for Status.
    QTest::newRow("unsignedSnaIsAllBitsSet") << uint(Ranges) << "Mode" << none << QString() << "SNA" << "SNA"
                                             << false << hex("000000000000ff00") << true << quint64(0xFF);
    // IEEE patterns, little-endian: struct.pack('<d', 1.1), ('<f', 1.1), ('<d', -7.25e-05).
    QTest::newRow("doubleCarriesTheExactPattern") << uint(Doubles) << "Ratio" << none << "1.1" << QString() << "1.1"
                                                  << false << hex("9a9999999999f13f") << true
                                                  << quint64(0x3FF199999999999Aull);
    // The 32-bit pattern fills the four payload bytes and travels in the widget command with its
    // upper half zero.
    QTest::newRow("floatCarriesTheExactPattern") << uint(Floats) << "Gain" << none << "1.1" << QString() << "1.1"
                                                 << false << hex("cdcc8c3f") << true << quint64(0x3F8CCCCDull);
    // Nothing is typed or picked here, so the value comes from the database start value and has to
    // survive display and saving bit for bit.
    QTest::newRow("doubleStartValueKeepsEveryBit") << uint(Doubles) << "Ratio" << none << QString() << QString()
                                                   << "-7.25e-05" << false << hex("1a170e84640113bf") << true
                                                   << quint64(0xBF130164840E171Aull);
    // a_m0 = 0x1234 and b_m1 = 0xABCD share bits 8-23: multiplexor 0 selects a_m0.
    QTest::newRow("multiplexorSelectsItsGroupsStartValues") << uint(Muxed) << "mux" << none << QString() << QString()
                                                            << "0" << false << hex("003412") << true << quint64(0);
    // 40 bytes is no CAN FD length: the next one, 48, Head in byte 0, Tail in byte 39.
    QTest::newRow("fdMessageTakesTheNextFrameLength")
        << uint(LongFd) << "Head" << none << QString() << QString() << "165" << false
        << (hex("a5") + QByteArray(38, '\0') + hex("5a") + QByteArray(8, '\0')) << true << quint64(0xA5);

    // No database signal: the form's own layout and scaling, one byte. A
    // refused value leaves the payload with the last one that fit (20 at
    // factor 0.5, -12).
    const QStringMap byte{{"leAlias", "W"},  {"leMsgId", "0x123"}, {"leStartBit", "0"}, {"leLength", "8"},
                          {"cbByteOrder", "1"}, {"leOffset", "0"},     {"spMsgDlc", "1"},   {"leFactor", "1"}};
    QStringMap half = byte;
    half["leFactor"] = "0.5";
    // 200 / 0.5 is 400 and does not fit in eight bits; the 20 typed on the way is raw 40, or 0x28,
    // and stays in the payload.
    QTest::newRow("formBeyondTheBitsIsRefused") << uint(0) << QString() << half << "200" << QString() << "200" << true
                                                << hex("28") << false << quint64(0);
    QStringMap tenth = byte;
    tenth["leFactor"] = "0.1";
    // 0.3 / 0.1 is 2.9999999999999996: cut, it would go out as 0.2.
    QTest::newRow("formTenthStepIsRoundedNotCut") << uint(0) << QString() << tenth << "0.3" << QString() << "0.3"
                                                  << false << hex("03") << true << quint64(3);
    QStringMap signedByte = byte;
    signedByte["cbValueType"] = "1";
    // Eight signed bits end at -128. The -12 typed before the last digit is 256 - 12 = 244, or F4.
    QTest::newRow("formSignedBelowTheBitsIsRefused") << uint(0) << QString() << signedByte << "-129" << QString()
                                                     << "-129" << true << hex("f4") << false << quint64(0);
}

// A hotkey set up as a user does it: a signal picked from the database (or
// the form filled in), "Set as Default" checked, a value typed key by key
// or a value description picked, OK. The payload the message slot gets and
// the raw value the widget command carries are the value's bits by the
// DBC's rules, or the value is refused with the hint beside the field and
// nothing is sent.
void SScreenItemDialogTest::chosenValueGoesOutAsItsBits()
{
    QFETCH(uint, messageId);
    QFETCH(QString, signalName);
    QFETCH(QStringMap, fields);
    QFETCH(QString, entry);
    QFETCH(QString, item);
    QFETCH(QString, shown);
    QFETCH(bool, hint);
    QFETCH(QByteArray, payload);
    QFETCH(bool, saved);
    QFETCH(quint64, raw);
    if (!signalName.isEmpty())
        QVERIFY(DataBaseManager::instance()->loadDbc(cornersDbc(), BusCan1).loaded);
    open(1, 0);
    if (!signalName.isEmpty())
        m_item->applyDbcSignal(signalName, messageId);
    // Rows that pick from the database pass an empty map, so the picked fields stay as they are.
    fill(fields);
    // Checked before the value is entered, so each accepted change also goes into the payload.
    field<QCheckBox>("hotkey_ckValue")->setChecked(true);
    auto *combo = field<QComboBox>("hotkey_cbValue");
    if (!item.isEmpty()) {
        // From the list, as a user picks it.
        const int index = combo->findText(item);
        // findText() gives -1 if the description is not in the list, and no row could be clicked
        // then.
        QVERIFY2(index >= 0, qPrintable(item));
        // The popup has to be open before visualRect() gives a useful place to click. A real click
        // also takes the user's path through the combo box, which setCurrentIndex() would skip.
        combo->showPopup();
        QAbstractItemView *list = combo->view();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualRect(list->model()->index(index, 0)).center());
    }
    if (!entry.isEmpty()) {
        combo->lineEdit()->clear();
        QTest::keyClicks(combo->lineEdit(), entry);
    }
    QCOMPARE(combo->currentText(), shown);
    // Passes when a hint text is present exactly if the row expects one.
    QVERIFY2(TypedNumber::shownHint(m_item).isEmpty() != hint, qPrintable(TypedNumber::shownHint(m_item)));
    QCOMPARE(field<QLineEdit>("leMsgRawData")->text(), hexByteString(payload));

    QCOMPARE(m_item->applySettings(), saved);
    // A refused value ends the row here: one message, no command, and no slots to compare.
    if (!saved) {
        QVERIFY(m_sent->isEmpty());
        QCOMPARE(m_noSlot.size(), 1);
        QVERIFY2(m_noSlot.first().contains(QStringLiteral("the signal's bits hold")), qPrintable(m_noSlot.first()));
        return;
    }
    const QString name = signalName.isEmpty() ? QStringLiteral("W") : signalName;
    // Compared as hex text, so a failure prints readable bytes.
    QCOMPARE(m_config->screenMessages().at(0).data.toHex(), payload.toHex());
    QCOMPARE(m_config->hotkeys().at(0).rawValue, raw);
    QCOMPARE(sent().last(), F::buildScreenCmdSetHotkeyWidget(0, 2, 0, 0, name.left(9), raw));
}

// A widget the device holds for a double signal: opened with the database
// loaded it shows its number, and OK sends the same pattern back.
void SScreenItemDialogTest::savedDoubleWidgetOpensAndSavesUnchanged()
{
    QVERIFY(DataBaseManager::instance()->loadDbc(cornersDbc(), BusCan1).loaded);
    // The payload below is this pattern with its bytes reversed, low byte first. The shown 1.10
    // reads back as the same double, so the pattern survives saving.
    const quint64 pattern = 0x3FF199999999999Aull; // 1.1
    open(1, 0,
         {message(0, 0, 0, hex("500101 9a9999999999f13f")), signal(0, 0, 64, 1, 1, 1, 0, 0, 0),
          hotkey(0, QStringLiteral("Ratio"), 0, 0, pattern, 2)});
    QCOMPARE(field<QComboBox>("hotkey_cbValue")->currentText(), QStringLiteral("1.10"));
    QCOMPARE(field<QLineEdit>("leSigName")->text(), QStringLiteral("Ratio"));
    QVERIFY(m_item->applySettings());
    QCOMPARE(sent().last(), F::buildScreenCmdSetHotkeyWidget(0, 2, 0, 0, QStringLiteral("Ratio"), pattern));
    QCOMPARE(m_config->screenMessages().at(0).data, hex("9a9999999999f13f"));
}

// A check box's On and Off values by the same rules: the unsigned Mode's
// "SNA" is all its 8 bits, and an Off value beyond them is refused.
void SScreenItemDialogTest::checkboxValuesGoOutAsTheirBits()
{
    QVERIFY(DataBaseManager::instance()->loadDbc(cornersDbc(), BusCan1).loaded);
    open(2, 0);
    m_item->applyDbcSignal(QStringLiteral("Mode"), Ranges);
    auto *on = field<QComboBox>("chkbox_cbOnValue");
    auto *off = field<QComboBox>("chkbox_cbOffValue");
    // Picks by description, so the test does not rely on the order in which the combo box lists
    // the values.
    on->setCurrentIndex(on->findText(QStringLiteral("Eco")));
    off->setCurrentIndex(off->findText(QStringLiteral("SNA")));
    field<QCheckBox>("chkbox_ckOffValue")->setChecked(true);
    QCOMPARE(field<QLineEdit>("leMsgRawData")->text(), QStringLiteral("00 00 00 00 00 00 FF 00"));
    QVERIFY(m_item->applySettings());
    // The second argument is 1 with the Off default checked; Eco goes out as 1 and SNA as 0xFF.
    QCOMPARE(sent().last(), F::buildScreenCmdSetCheckboxWidget(0, 1, 0, 0, QStringLiteral("Mode"), 1, 0xFF));

    // Opening again replaces the spy, so the commands of the first save do not count below. The
    // "off" pointer is used further, which relies on the same dialog object being shown again.
    open(2, 0);
    off->lineEdit()->clear();
    QTest::keyClicks(off->lineEdit(), QStringLiteral("-1"));
    // -1 is below the range of an unsigned signal. The description SNA may stand for all bits set,
    // but a typed -1 is refused, and the message begins with the field's name.
    QVERIFY(!m_item->applySettings());
    QVERIFY(m_sent->isEmpty());
    QCOMPARE(m_noSlot.size(), 1);
    QVERIFY2(m_noSlot.first().startsWith(QStringLiteral("Off Value")), qPrintable(m_noSlot.first()));
}

// Raw data typed with "Set as Default" checked shows the value its bits
// hold: a signed byte FB is -5, not 251 (which the bits cannot hold).
void SScreenItemDialogTest::rawDataOfASignedSignalShowsItsNegativeValue()
{
    open(1, 0);
    fill({{"leStartBit", "0"}, {"leLength", "8"}, {"cbByteOrder", "1"}, {"cbValueType", "1"}, {"leFactor", "1"},
          {"leOffset", "0"}});
    field<QCheckBox>("hotkey_ckValue")->setChecked(true);
    auto *raw = field<QLineEdit>("leMsgRawData");
    raw->clear();
    // Typed by key, because the value field has to follow the user's edit of the payload: 0xFB is
    // 251, and 251 - 256 = -5.
    QTest::keyClicks(raw, QStringLiteral("FB"));
    QCOMPARE(field<QComboBox>("hotkey_cbValue")->currentText(), QStringLiteral("-5.00"));
}

void SScreenItemDialogTest::screenshot()
{
    const QString shot = qEnvironmentVariable("CORVANE_SCREENSHOT_DIR");
    // Writes an image only when a target directory is given, so an ordinary run skips this.
    if (shot.isEmpty())
        QSKIP("CORVANE_SCREENSHOT_DIR not set");
    open(1, 4,
         {message(0, 100, 0, hex("50 01 23 00 05 00 00 00 00 00 00")), signal(0, 8, 8, 1, 0, 0.0625, 0, 0, 255),
          hotkey(4, QStringLiteral("Start"), 0, 0, 80, 2)});
    // The window has to be on screen and its layout settled, judged by the width of the factor
    // field, or the image would show a half-arranged form.
    QVERIFY(QTest::qWaitForWindowExposed(m_item));
    QTRY_VERIFY_WITH_TIMEOUT(field<QLineEdit>("leFactor")->width() >= 100, kTryTimeoutMs);
    m_item->grab().save(QDir(shot).filePath(QStringLiteral("screen-widget-settings.png")));
}

// The class with Q_OBJECT is defined in a source file, so the generated moc code is included below
// it, where the class is already known.
CORVANE_TEST_CLASS(SScreenItemDialogTest);

#include "tst_sscreenitemdialog.moc"
