/*
 * Builds the value dialog for one curve of a graphic window, enters a value through the widget of
 * its mode, commits it and checks what reaches the frame, the dialog's texts and the project's raw
 * commands. A CurveEntry carries the texts, the range and the shared frame into the dialog, and a
 * commit writes into that same frame, so a test reads the result through its own pointer. The
 * FlexRay frame copies and the CAN 1 network need the databases that initTestCase loads into the
 * DataBaseManager singleton. Commits that may be refused go through commitAnswering, because a
 * message box blocks its caller.
 */
#include "localerows.h"
#include "testregistry.h"

#include <ASAM/FIBEX.h>
#include <DBCHelper.h>
#include <Vector/DBC.h>
#include <device/framekeycache.h>
#include <project/databasemanager.h>
#include <project/iproject.h>
#include <simulation/frcommander.h>
#include <views/graphicvaluechangedialog.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <QtTest>

namespace {

CurveEntry entryOf(const QString &key, const QStringList &texts, double minimum = 0,
                   double maximum = 100, const QString &unit = QString())
{
    CurveEntry entry;
    entry.key = key;
    entry.valueTexts = texts;
    // One text means a free value, any other number a choice: {"20"} gives false, and an empty
    // list gives true. In a description list the last text is the default raw value, not an item.
    entry.choice = texts.size() != 1;
    entry.minimum = minimum;
    entry.maximum = maximum;
    entry.unit = unit;
    return entry;
}

// The FIBEX database must be loaded before this is called and must hold a frame for this key,
// since the cached frame is dereferenced at once to make the copy.
QSharedPointer<XFrameData> brakeFrame()
{
    FibexFrameKey key;
    key.slotId = 10;
    key.baseCycle = 0;
    key.repetition = 1;
    // A private copy, so that the shared frame of other tests stays as it is.
    const auto shared = FrameKeyCache::instance()->sharedFibexFrame(
        key, DataBaseManager::instance()->fibexModel(BusFlexRay1), BusFlexRay1);
    return QSharedPointer<XFrameData>::create(*shared);
}

// Looks the signal up by name. A name that the frame does not have yields a default-constructed
// entry instead of an error, so a misspelt name shows up as a wrong number.
double rawOf(const QSharedPointer<XFrameData> &frame, const QString &name)
{
    return frame->signalMap().value(name).rawValue;
}

// Commits the dialog's value and answers the "Value Error" box it shows:
// the box's text, empty when it showed none.
QString commitAnswering(GraphicValueChangeDialog &dialog)
{
    QString boxText;
    // Queued before the commit, because a modal box keeps valueCommitTrigger() from returning
    // until someone closes it. The zero timer fires inside the box's own event loop and closes it
    // from there.
    QTimer::singleShot(0, [&boxText]() {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            // Title and buttons must both match for the text to count. A different message box is
            // still rejected below, so the test does not hang, but its text is not reported.
            if (box->windowTitle() == QLatin1String("Value Error") && box->standardButtons() == QMessageBox::Cancel)
                boxText = box->text();
            box->reject();
        }
    });
    dialog.valueCommitTrigger();
    return boxText;
}

} // namespace

class GraphicValueChangeDialogTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs initTestCase once before the tests and cleanupTestCase once after them. A slot
    // whose name ends in _data fills the table for the slot without that ending, which then runs
    // once per row.
    void initTestCase();
    void cleanupTestCase();
    void nameAndColour_data();
    void nameAndColour();
    void unitlessUnit();
    void modes_data();
    void modes();
    void freeValueRange_data();
    void freeValueRange();
    void typedValueIsAppliedAsTypedOrRefused_data();
    void typedValueIsAppliedAsTypedOrRefused();
    void enableSwitchCommits();
    void descriptionCommits();
    void otherInterfaceChangesNothing();
    void flexRayCommitPlacesTheFrame_data();
    void flexRayCommitPlacesTheFrame();
    void canValueGoesIntoTheFrameAsItsBits_data();
    void canValueGoesIntoTheFrameAsItsBits();
    void descriptionListOpensOnTheSignalsValue_data();
    void descriptionListOpensOnTheSignalsValue();

private:
    // These two stay outside the DataBaseManager. They are members because the frames of the
    // description list test are set up from them and must not outlive them.
    Vector::DBC::File m_tablesDbc;
    ASAM::FIBEX::File m_tablesFibex;
};

void GraphicValueChangeDialogTest::initTestCase()
{
    // The result of the load is not looked at here; the check that a model now exists for the bus
    // takes its place. A failure in this function makes Qt Test skip the tests that follow.
    DataBaseManager::instance()->loadFibex(CorvaneTest::dataPath(QStringLiteral("graphicwindow.xml")),
                                           BusFlexRay1);
    QVERIFY(DataBaseManager::instance()->fibexModel(BusFlexRay1));
    // The corners of a DBC: a double signal, -1 "SNA" on signed and
    // unsigned signals.
    QVERIFY(DataBaseManager::instance()
                ->loadDbc(QDir::cleanPath(CorvaneTest::dataPath(QStringLiteral("../../simulation/data/corners.dbc"))),
                          BusCan1)
                .loaded);
    // Text tables that start at 0, at 1 and have gaps, in both databases.
    QCOMPARE(m_tablesDbc.load(CorvaneTest::dataPath(QStringLiteral("texttables.dbc"))), 0);
    // On failure the parser's own error text goes into the test log, since false alone would not
    // tell a missing file from a malformed one.
    QVERIFY2(m_tablesFibex.load(CorvaneTest::dataPath(QStringLiteral("texttables.xml"))),
             qPrintable(m_tablesFibex.errorString()));
}

void GraphicValueChangeDialogTest::cleanupTestCase()
{
    // The manager is a singleton and outlives this object, so what was loaded into it has to be
    // taken out again. The two member databases go with the object.
    DataBaseManager::instance()->unloadFibex(BusFlexRay1);
    DataBaseManager::instance()->unloadDbc(BusCan1);
}

// The part from the percent sign on belongs to the curve's key and not to the signal's name, so
// both rows expect the same label.
void GraphicValueChangeDialogTest::nameAndColour_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("shown");
    QTest::newRow("with count") << "Pressure%2" << "Pressure";
    QTest::newRow("without count") << "Pressure" << "Pressure";
}

void GraphicValueChangeDialogTest::nameAndColour()
{
    QFETCH(QString, key);
    QFETCH(QString, shown);
    GraphicValueChangeDialog dialog(entryOf(key, {"3"}), nullptr, BusCan1, QColor(18, 102, 22));
    QCOMPARE(dialog.signalNameText(), shown);
    // The style holds the curve's colour as two hex digits per channel: 18 is 12, 102 is 66 and 22
    // is 16, which gives #126616.
    QCOMPARE(dialog.signalNameStyle(),
             QStringLiteral("color:#126616; font: 63 12pt \"Bahnschrift SemiBold\";"));
    QCOMPARE(dialog.size(), QSize(502, 266));
}

// The word "Unitless" counts as having no unit and leaves the label empty, while a real unit such
// as "bar" is shown as it stands.
void GraphicValueChangeDialogTest::unitlessUnit()
{
    GraphicValueChangeDialog unitless(entryOf("A%1", {"1"}, 0, 5, "Unitless"), nullptr, BusCan1, Qt::red);
    QCOMPARE(unitless.unitText(), QString());
    GraphicValueChangeDialog bar(entryOf("A%1", {"1"}, 0, 5, "bar"), nullptr, BusCan1, Qt::red);
    QCOMPARE(bar.unitText(), QStringLiteral("bar"));
}

// Mode 0 is the free value, 1 the description list and 2 the enable switch. The "_UB" rows get
// mode 2 with one text and with none, so the number of texts alone does not decide the mode.
void GraphicValueChangeDialogTest::modes_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("minimum");
    QTest::newRow("free value") << "Pressure%1" << QStringList{"20"} << 0 << "20" << "0.000000";
    // Without its frame the dialog knows the default only as a number.
    QTest::newRow("description list without its frame, default shown as number")
        << "BrakeState%1" << QStringList{"Released", "Applied", "Fault", "1"} << 1 << "1" << "";
    // The last text is meant to be the default's number. "x" cannot be read as one, so the current
    // value stays empty rather than turning into 0.
    QTest::newRow("description list without its frame, unreadable default")
        << "BrakeState%1" << QStringList{"Released", "Applied", "x"} << 1 << "" << "";
    QTest::newRow("enable bit on") << "Pressure_UB%1" << QStringList{"1"} << 2 << "Enable" << "";
    QTest::newRow("enable bit off") << "Pressure_UB%1" << QStringList{"0"} << 2 << "Disable" << "";
    QTest::newRow("enable bit, no texts") << "Pressure_UB%1" << QStringList{} << 2 << "Disable" << "";
}

void GraphicValueChangeDialogTest::modes()
{
    QFETCH(QString, key);
    QFETCH(QStringList, texts);
    QFETCH(int, mode);
    QFETCH(QString, current);
    QFETCH(QString, minimum);
    GraphicValueChangeDialog dialog(entryOf(key, texts), nullptr, BusCan1, Qt::blue);
    QCOMPARE(dialog.entryMode(), mode);
    QCOMPARE(dialog.currentValueText(), current);
    QCOMPARE(dialog.minimumText(), minimum);
    // The last text is the default and gets no item: four texts make three items.
    if (mode == GraphicValueChangeDialog::DescriptionList)
        QCOMPARE(dialog.comboBox()->count(), texts.size() - 1);
    // The hint is built from entryOf's default range of 0 to 100 and written without decimals,
    // unlike the minimum label, which shows 0.000000.
    if (mode == GraphicValueChangeDialog::FreeValue)
        QCOMPARE(dialog.lineEdit()->placeholderText(), QStringLiteral("0~100"));
    // With no texts the current value reads "Disable" while the check box starts checked, so the
    // two are checked separately.
    if (mode == GraphicValueChangeDialog::EnableSwitch && texts.isEmpty())
        QVERIFY(dialog.checkBox()->isChecked());
}

// Both limits belong to the range. One raw step is 0.5, so 12.5 becomes raw 25 and 100 becomes raw
// 200. The refused rows expect -1, the value the test puts in beforehand.
void GraphicValueChangeDialogTest::freeValueRange_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<double>("raw");
    QTest::newRow("minimum") << "0" << true << 0.0;
    QTest::newRow("maximum") << "100" << true << 200.0;
    QTest::newRow("inside") << "12.5" << true << 25.0;
    QTest::newRow("above") << "100.5" << false << -1.0;
    QTest::newRow("below") << "-1" << false << -1.0;
}

void GraphicValueChangeDialogTest::freeValueRange()
{
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    QFETCH(double, raw);
    IProject project(nullptr, QString());
    CurveEntry entry = entryOf("Pressure%1", {"20"}, 0, 100);
    entry.frame = brakeFrame();
    // No accepted row produces -1, so finding it after the commit proves that the signal was not
    // written. A start value of 0 could not be told from the "minimum" row.
    entry.frame->signalMap()[QStringLiteral("Pressure")].rawValue = -1.0;
    GraphicValueChangeDialog dialog(entry, &project, BusFlexRay1, Qt::blue);
    dialog.lineEdit()->setText(text);

    QCOMPARE(commitAnswering(dialog),
             accepted ? QString() : QStringLiteral("the value that you want to change is not in the range!"));
    QCOMPARE(rawOf(entry.frame, QStringLiteral("Pressure")), raw);
    // An accepted value also enables the frame; a refused one must leave it disabled as well as
    // unchanged.
    QCOMPARE(entry.frame->isEnabled(), accepted);
    if (accepted)
        QCOMPARE(dialog.currentValueText(), text);
}

void GraphicValueChangeDialogTest::typedValueIsAppliedAsTypedOrRefused_data()
{
    // The same number is handed over in two spellings, with a decimal point and with a decimal
    // comma. The rows supply the locale, the typed text, whether it is accepted and the value
    // expected then.
    LocaleRows::addRows(LocaleRows::standardCases(QStringLiteral("1000.5"), QStringLiteral("1000,5"), 1000.5));
}

// A free value typed key by key: applied as typed (factor 0.5: raw 2001)
// and shown as every number is, or refused with a box that says why and
// the signal left as it was, never taken for 0.
void GraphicValueChangeDialogTest::typedValueIsAppliedAsTypedOrRefused()
{
    QFETCH(QString, locale);
    QFETCH(QString, typed);
    QFETCH(bool, accepted);
    QFETCH(double, value);
    LOCALE_ROW(scoped, locale);
    IProject project(nullptr, QString());
    // The range reaches to 2000 so that 1000.5 lies well inside it. A refusal then comes from
    // reading the text and not from the limits.
    CurveEntry entry = entryOf("Pressure%1", {"20"}, 0, 2000);
    entry.frame = brakeFrame();
    entry.frame->signalMap()[QStringLiteral("Pressure")].rawValue = -1.0;
    GraphicValueChangeDialog dialog(entry, &project, BusFlexRay1, Qt::blue);
    // The key clicks below are inserted into whatever the field holds, so it is emptied first.
    // Keys also pass through a validator if there is one, which setText() would go around.
    dialog.lineEdit()->clear();
    QTest::keyClicks(dialog.lineEdit(), typed);

    const QString boxText = commitAnswering(dialog);
    QCOMPARE(rawOf(entry.frame, QStringLiteral("Pressure")), accepted ? value * 2 : -1.0);
    if (accepted) {
        QCOMPARE(boxText, QString());
        QCOMPARE(dialog.currentValueText(), QStringLiteral("1000.5"));
    } else {
        // The message is compared with what the field really holds, not with the typed keys, as
        // the field may have dropped some of them.
        QVERIFY2(boxText.startsWith(QStringLiteral("\"%1\" is no number.").arg(dialog.lineEdit()->text())),
                 qPrintable(boxText));
        // After a refusal the dialog still shows the 20 it was opened with.
        QCOMPARE(dialog.currentValueText(), QStringLiteral("20"));
    }
}

// Commits twice through one dialog, on and then off, so the second commit has to clear what the
// first one set.
void GraphicValueChangeDialogTest::enableSwitchCommits()
{
    IProject project(nullptr, QString());
    CurveEntry entry = entryOf("Pressure_UB%1", {"0"});
    entry.frame = brakeFrame();
    GraphicValueChangeDialog dialog(entry, &project, BusFlexRay1, Qt::blue);
    dialog.checkBox()->setChecked(true);
    dialog.valueCommitTrigger();
    QCOMPARE(rawOf(entry.frame, QStringLiteral("Pressure_UB")), 1.0);
    // The switch is the lowest bit of payload byte 3. Checking the byte as well shows that the
    // value was encoded and not just stored beside the payload.
    QCOMPARE(quint8(entry.frame->data().at(3)) & 1, 1);
    QCOMPARE(dialog.currentValueText(), QStringLiteral("Enable"));
    dialog.checkBox()->setChecked(false);
    dialog.valueCommitTrigger();
    QCOMPARE(rawOf(entry.frame, QStringLiteral("Pressure_UB")), 0.0);
    QCOMPARE(dialog.currentValueText(), QStringLiteral("Disable"));
}

void GraphicValueChangeDialogTest::descriptionCommits()
{
    IProject project(nullptr, QString());
    CurveEntry entry = entryOf("BrakeState%1", {"Released", "Applied", "Fault", "1"});
    entry.frame = brakeFrame();
    GraphicValueChangeDialog dialog(entry, &project, BusFlexRay1, Qt::blue);
    // "Fault" is the third description and stands for raw 2, which the lowest three bits of
    // payload byte 2 must then hold.
    dialog.comboBox()->setCurrentText(QStringLiteral("Fault"));
    dialog.valueCommitTrigger();
    QCOMPARE(rawOf(entry.frame, QStringLiteral("BrakeState")), 2.0);
    QCOMPARE(quint8(entry.frame->data().at(2)) & 7, 2);
    QCOMPARE(dialog.currentValueText(), QStringLiteral("Fault"));
}

// A window of an interface the dialog does not encode for leaves the frame
// alone, even while the FlexRay tab is shown.
void GraphicValueChangeDialogTest::otherInterfaceChangesNothing()
{
    IProject project(nullptr, QString());
    // The project shows FlexRay while the dialog is built for LIN. If the commit went by the
    // project's interface, the frame would change and the test would fail.
    project.setCurrentInterface(BusFlexRay1);
    CurveEntry entry = entryOf("Pressure%1", {"20"}, 0, 100);
    entry.frame = brakeFrame();
    const QByteArray before = entry.frame->data();
    GraphicValueChangeDialog dialog(entry, &project, BusLin1, Qt::blue);
    // 50 lies inside the range of 0 to 100, so the limits cannot be the reason why nothing
    // happens.
    dialog.lineEdit()->setText(QStringLiteral("50"));
    dialog.valueCommitTrigger();
    QCOMPARE(entry.frame->data(), before);
    QVERIFY(!entry.frame->isEnabled());
}

void GraphicValueChangeDialogTest::flexRayCommitPlacesTheFrame_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("interface"); // of the window the curve is on
    QTest::addColumn<int>("shownTab");
    QTest::addColumn<int>("txMode");
    QTest::addColumn<bool>("placed");
    QTest::newRow("signal of the frame") << "Pressure%1" << int(BusFlexRay1) << int(BusFlexRay1) << 1 << true;
    // A commit whose name matches no signal still sends the frame.
    QTest::newRow("no signal of that name") << "Missing%1" << int(BusFlexRay1) << int(BusFlexRay1) << 1 << true;
    // Transmit mode 0 is the one FlexRay row that expects no command, although interface and
    // signal are the same as in the first row.
    QTest::newRow("transmit mode 0") << "Pressure%1" << int(BusFlexRay1) << int(BusFlexRay1) << 0 << false;
    QTest::newRow("CAN interface") << "Pressure%1" << int(BusCan1) << int(BusCan1) << 1 << false;
    // The window's interface decides, not the tab shown.
    QTest::newRow("FlexRay window, CAN tab shown") << "Pressure%1" << int(BusFlexRay1) << int(BusCan1) << 1 << true;
    QTest::newRow("CAN window, FlexRay tab shown") << "Pressure%1" << int(BusCan1) << int(BusFlexRay1) << 1 << false;
}

void GraphicValueChangeDialogTest::flexRayCommitPlacesTheFrame()
{
    QFETCH(QString, key);
    QFETCH(int, interface);
    QFETCH(int, shownTab);
    QFETCH(int, txMode);
    QFETCH(bool, placed);
    IProject project(nullptr, QString());
    project.setCurrentInterface(shownTab);
    QList<QByteArray> commands;
    QObject commandSink; // goes before the list and the project do
    // The direct connection runs the lambda inside the emit, so commands emitted during the commit
    // are in the list when valueCommitTrigger() returns, without an event loop.
    connect(&project, &Project::sigSendRawData, &commandSink,
            [&commands](const QByteArray &raw) { commands.append(raw); }, Qt::DirectConnection);
    CurveEntry entry = entryOf(key, {"20"}, 0, 100);
    entry.frame = brakeFrame();
    entry.frame->setTriggering(quint8(txMode));
    GraphicValueChangeDialog dialog(entry, &project, interface, Qt::blue);
    dialog.lineEdit()->setText(QStringLiteral("50"));
    dialog.valueCommitTrigger();

    // This comes before the loop, because the loop checks nothing when the list is empty and would
    // let a missing command pass.
    QCOMPARE(!commands.isEmpty(), placed);
    for (const QByteArray &command : qAsConst(commands)) {
        // The payload begins at offset 12, so a frame with 8 data bytes makes a command of 20
        // bytes.
        QCOMPARE(command.left(2), QByteArray::fromHex("e410"));
        QCOMPARE(quint8(command.at(5)), quint8(0)); // the committed frame is enabled
        // The device frame carries the frame's new payload (past the
        // counter and checksum bytes of an E2E frame).
        QCOMPARE(command.mid(12).size(), entry.frame->data().size());
    }
    // Stops the frame while the entry still holds it, since the raw pointer is good no longer than
    // that.
    FRCommander::stopFrame(entry.frame.data(), nullptr);
}

void GraphicValueChangeDialogTest::canValueGoesIntoTheFrameAsItsBits_data()
{
    QTest::addColumn<uint>("id");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QStringList>("texts"); // one: a free value; more: the description list
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QByteArray>("payload");
    // IEEE 754 little-endian pattern of 1.1.
    QTest::newRow("double 1.1, every bit") << 0x101u << "Ratio%1" << QStringList{"0"} << "1.1"
                                           << QByteArray::fromHex("9a9999999999f13f");
    // "SNA" stands first in the list but means raw -1. In this unsigned signal that is ff in byte
    // 6; writing the position in the list would leave 00 there.
    QTest::newRow("SNA of an unsigned signal is all its bits")
        << 0x100u << "Mode%1" << QStringList{"SNA", "Eco", "Sport", "1"} << "SNA"
        << QByteArray::fromHex("0000000000" "00" "ff" "00");
    QTest::newRow("SNA of a signed signal is -1") << 0x100u << "Status%1" << QStringList{"SNA", "Off", "On", "0"}
                                                  << "SNA" << QByteArray::fromHex("0000000000" "ff" "00" "00");
}

// A value chosen for a CAN signal goes into the shared frame as the DBC
// encodes it: a double's exact pattern, a description of raw -1 as -1.
void GraphicValueChangeDialogTest::canValueGoesIntoTheFrameAsItsBits()
{
    QFETCH(uint, id);
    QFETCH(QString, key);
    QFETCH(QStringList, texts);
    QFETCH(QString, chosen);
    QFETCH(QByteArray, payload);
    IProject project(nullptr, QString());
    project.setCurrentInterface(BusCan1);
    // The wide range keeps the limits out of the way, so the encoding alone decides the result.
    CurveEntry entry = entryOf(key, texts, -1e9, 1e9);
    entry.frame = QSharedPointer<XFrameData>::create();
    entry.frame->initFromDbcMessage(id, DataBaseManager::instance()->dbcNetwork(BusCan1), BusCan1);
    // The payload starts as zeros of the expected length. Non-zero bytes afterwards come from the
    // commit, and a value that spills into a neighbouring byte is noticed.
    entry.frame->setData(QByteArray(payload.size(), '\0'));
    GraphicValueChangeDialog dialog(entry, &project, BusCan1, Qt::blue);
    if (texts.size() == 1) {
        dialog.lineEdit()->clear();
        QTest::keyClicks(dialog.lineEdit(), chosen);
    } else {
        dialog.comboBox()->setCurrentText(chosen);
    }
    QCOMPARE(commitAnswering(dialog), QString());
    // Compared as hex so that a failure prints readable bytes.
    QCOMPARE(entry.frame->data().toHex(), payload.toHex());
}

void GraphicValueChangeDialogTest::descriptionListOpensOnTheSignalsValue_data()
{
    QTest::addColumn<int>("bus");
    QTest::addColumn<QString>("signal");
    QTest::addColumn<double>("held"); // the raw value the frame holds; -1: its default
    QTest::addColumn<QString>("shown"); // the item chosen, empty for none
    QTest::addColumn<QString>("current");
    QTest::addColumn<int>("sent"); // the raw value a commit without a change sends
    // The six cases run once per database. CAN 2 makes the test use m_tablesDbc, FlexRay makes it
    // use m_tablesFibex; the expected results are the same for both.
    for (int bus : {int(BusCan2), int(BusFlexRay1)}) {
        const QString db = bus == BusCan2 ? QStringLiteral("DBC, ") : QStringLiteral("FIBEX, ");
        QTest::newRow(qPrintable(db + "table from 0, default")) << bus << "ModeZero" << -1.0 << "Applied" << "Applied" << 1;
        // In a table from 1, raw 2 is "Applied", the item at index 1. Taking the raw value as an
        // index would select "Fault" instead.
        QTest::newRow(qPrintable(db + "table from 1, default")) << bus << "ModeOne" << -1.0 << "Applied" << "Applied" << 2;
        QTest::newRow(qPrintable(db + "table with gaps, default")) << bus << "ModeGaps" << -1.0 << "High" << "High" << 20;
        QTest::newRow(qPrintable(db + "table from 1, value set")) << bus << "ModeOne" << 3.0 << "Fault" << "Fault" << 3;
        QTest::newRow(qPrintable(db + "table with gaps, last value")) << bus << "ModeGaps" << 255.0 << "SNA" << "SNA" << 255;
        // Raw 7 falls into a gap: no item is selected, the current value shows the bare number,
        // and a commit must keep 7 rather than fall back to an item.
        QTest::newRow(qPrintable(db + "value no description names")) << bus << "ModeGaps" << 7.0 << "" << "7" << 7;
    }
}

// The list opens on the item of the value the signal holds (its default
// until another is set), found by value; committing it unchanged puts that
// same value into the frame.
void GraphicValueChangeDialogTest::descriptionListOpensOnTheSignalsValue()
{
    QFETCH(int, bus);
    QFETCH(QString, signal);
    QFETCH(double, held);
    QFETCH(QString, shown);
    QFETCH(QString, current);
    QFETCH(int, sent);
    IProject project(nullptr, QString());
    auto frame = QSharedPointer<XFrameData>::create();
    QStringList texts;
    if (bus == BusCan2) {
        frame->initFromDbcMessage(300, &m_tablesDbc.network, BusCan2);
        const Vector::DBC::Signal *dbc = m_tablesDbc.network.findMsgByID(300, false)->findSignalByName(signal);
        texts = DBCHelper::getSignalDescriptionValues(dbc);
        // The default goes last as a number, which is the order the dialog expects of a
        // description list.
        texts << QString::number(DBCHelper::getDefaultSignalValue(dbc, &m_tablesDbc.network));
    } else {
        frame->initFromFibexFrame(FibexFrameKey{11, 0, 1}, m_tablesFibex.fibex(), BusFlexRay1);
        const ASAM::FIBEX::FBSignal *fibex = frame->dbFrame().fibexFrame()->getSignalByName(signal);
        double defaultValue = 0;
        fibex->getDefaultValue(defaultValue);
        texts = fibex->getValueDescriptionTextAll();
        texts << QString::number(defaultValue);
    }
    // A negative number leaves the default in place. Otherwise raw and physical value are both
    // set, so that they agree whichever one is read.
    if (held >= 0) {
        for (FrameSignalValue &value : frame->signalValues()) {
            if (value.signal.signalName() == signal)
                value.rawValue = value.phyValue = held;
        }
    }
    // The range stays at entryOf's 0 to 100, yet one row commits 255. A value from a description
    // list is therefore not held to the range.
    CurveEntry entry = entryOf(signal + QStringLiteral("%2"), texts);
    entry.frame = frame;
    GraphicValueChangeDialog dialog(entry, &project, bus, Qt::blue);
    QCOMPARE(dialog.entryMode(), int(GraphicValueChangeDialog::DescriptionList));
    QCOMPARE(dialog.comboBox()->currentText(), shown);
    QCOMPARE(dialog.currentValueText(), current);

    dialog.valueCommitTrigger();
    const FrameSignalValue *value = nullptr;
    for (const FrameSignalValue &each : frame->signalValues()) {
        if (each.signal.signalName() == signal)
            value = &each;
    }
    // Stops the test before the pointer is used if the frame has no signal of this name.
    QVERIFY(value);
    QCOMPARE(value->rawValue, double(sent));
    // The signals lie in separate bytes: ModeZero in byte 0, ModeOne in byte 1 and ModeGaps in
    // byte 2. The first two are read from the low four bits, while ModeGaps needs the whole byte
    // to hold 255.
    const int byte = signal == QLatin1String("ModeZero") ? 0 : signal == QLatin1String("ModeOne") ? 1 : 2;
    const int mask = signal == QLatin1String("ModeGaps") ? 0xFF : 0x0F;
    QCOMPARE(quint8(frame->data().at(byte)) & mask, sent);
    QCOMPARE(dialog.currentValueText(), current);
    FRCommander::stopFrame(frame.data(), nullptr);
}

// Registers the class with the test program. The moc file is included below because a Q_OBJECT
// class is defined in this source file and not in a header.
CORVANE_TEST_CLASS(GraphicValueChangeDialogTest);
#include "tst_graphicwindowvaluedialog.moc"
