/*
 * Drives PanelDialog through its forms, buttons and store node, and checks each step in three
 * places: the payload of the shared frame record, the commands captured in the log, and what the
 * form shows. The FIBEX fixture is loaded once, while the project, the log and the warning hook
 * are renewed for each test row. Most tests build the same four-signal panel, empty the log after
 * preparing it, act, and compare what was logged since. Panels are locals of the tests, so they
 * are gone before cleanup() closes the project they point to.
 */
#include "blocktestrig.h"
#include "localerows.h"

#include <device/xframedata.h>
#include <simulation/paneldialog.h>
#include <simulation/panelsignalform.h>
#include <settings/typednumber.h>
#include <views/doubleslider.h>

#include <ASAM/FIBEX.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <memory>

using namespace BlockTest;

// The panel's work at the raw-send path, against a FIBEX fixture of two
// frames: PanelLights (slot 26, base cycle 1, repetition 2: HeadLamp Off/On,
// DimLevel 0.5 %/bit with default 20, RearFog_UB) and PanelClimate (slot
// 27: WiperMode Off/Slow/Fast/Auto, CabinTemp raw - 40 degC).
namespace {

// The three numbers are slot, base cycle and repetition. Lights therefore goes out in cycles 1, 3,
// 5 and so on, and Climate in every cycle. The saved id, frOffset and frRepetition in
// configurationRoundTrip() come from this key.
const FibexFrameKey Lights{26, 1, 2};
const FibexFrameKey Climate{27, 0, 1};

// One transmit-buffer command in words: "on 26 <payload>" and "off 26
// <payload>" for an entry placed enabled or disabled, "delete <index>".
QString describe(const QByteArray &raw)
{
    // Size and the two leading bytes are checked before bytes 2 to 5 are read. Anything else comes
    // back as "other" with its hex dump, so an unexpected command shows up in the comparison
    // instead of being dropped.
    if (raw.size() < 6 || quint8(raw.at(0)) != 0xE4 || raw.at(1) != 0x10)
        return QStringLiteral("other ") + QString::fromLatin1(raw.toHex());
    // The index is big-endian in bytes 2 and 3. It is printed in hex here, so tests that expect a
    // "delete" line must also format txBufferIndex() with base 16.
    const int index = (quint8(raw.at(2)) << 8) | quint8(raw.at(3));
    const quint8 operation = quint8(raw.at(5));
    if (operation == 0x10)
        return QStringLiteral("delete %1").arg(index, 0, 16);
    // A delete is complete without the frame header, which is why the longer minimum is asked for
    // only after that case. The payload starts at byte 12.
    if (raw.size() < 12)
        return QStringLiteral("short ") + QString::fromLatin1(raw.toHex());
    // The slot has eleven bits: the low three of byte 7 above the eight of byte 8. Bytes 00 1a
    // give 26, and 01 1a would give 256 + 26 = 282. Unlike the index it is printed in decimal.
    const int slot = ((quint8(raw.at(7)) & 0x07) << 8) | quint8(raw.at(8));
    return QStringLiteral("%1 %2 %3")
        .arg(operation == 0 ? QStringLiteral("on") : QStringLiteral("off"))
        .arg(slot)
        .arg(QString::fromLatin1(raw.mid(12).toHex()));
}

QStringList describeAll(const QList<QByteArray> &commands)
{
    QStringList out;
    for (const QByteArray &raw : commands)
        out.append(describe(raw));
    // The panel walks its frames in hash order.
    out.sort();
    return out;
}

// Returns null when the panel has no such form. Most callers dereference the result directly, so
// they must ask for a signal they know is on the panel.
PanelSignalForm *formOf(const PanelDialog &panel, const QString &signal)
{
    for (PanelSignalForm *form : panel.forms()) {
        if (form->signalName() == signal)
            return form;
    }
    return nullptr;
}

// The physical value the signal's frame carries now.
double busValue(const PanelDialog &panel, const QString &signal)
{
    // Meant for the two numeric signals: CabinTemp is looked up in PanelClimate and any other name
    // in PanelLights. WiperMode would thus be searched in the wrong frame and give NaN. The frame
    // must still be on the panel, because the pointer is not checked.
    const QString frameName = signal == QLatin1String("CabinTemp") ? QStringLiteral("PanelClimate")
                                                                   : QStringLiteral("PanelLights");
    for (const FrameSignalValue &entry : panel.frame(frameName)->signalValues()) {
        if (entry.signal.signalName() == signal)
            return entry.phyValue;
    }
    return qQNaN();
}

// Where the slider's handle stands now, as its style draws it.
QRect handleRect(const QSlider *slider)
{
    // QSlider keeps its own initStyleOption() protected, so the option is filled by hand from the
    // public getters. The fields must match what the slider paints with, or the rectangle would
    // miss the handle and a press at its centre would not grab it.
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = slider->orientation();
    if (slider->orientation() == Qt::Horizontal)
        option.state |= QStyle::State_Horizontal;
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = slider->sliderPosition();
    option.sliderValue = slider->value();
    option.singleStep = slider->singleStep();
    option.pageStep = slider->pageStep();
    // Uses option.direction, which initFrom() has set above. In a left-to-right layout without
    // inverted appearance this is false, so the minimum lies at the left.
    option.upsideDown = slider->invertedAppearance() != (option.direction == Qt::RightToLeft);
    option.tickPosition = slider->tickPosition();
    option.tickInterval = slider->tickInterval();
    return slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider);
}

void moveHeldMouse(QWidget *widget, QPoint at)
{
    // A move is not caused by a button, so the button argument is NoButton, while the held left
    // button is given in the buttons state. Without that state the slider would not take the move
    // as part of a drag. The event is delivered synchronously, so the caller can read the sent
    // value right after the call.
    QMouseEvent event(QEvent::MouseMove, at, widget->mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

} // namespace

// Qt Test runs initTestCase() and cleanupTestCase() once, and init() and cleanup() around each row
// of each test. A test may therefore change the project, the warnings or the frame values without
// clearing up for the next one, as long as its panel dies within the test.
class PanelDialogFramesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void signalInfo_data();
    void signalInfo();
    void addingSendsNothing();
    void valueChange_data();
    void valueChange();
    void typedValueIsTakenOrRefused_data();
    void typedValueIsTakenOrRefused();
    void sliderShowsTheValueItSends_data();
    void sliderShowsTheValueItSends();
    void keysMoveTheValueInTheSignalsSteps_data();
    void keysMoveTheValueInTheSignalsSteps();
    void draggedSliderStandsOnTheValueSent_data();
    void draggedSliderStandsOnTheValueSent();
    void startAndStop();
    void startOnAnEmptyPanel();
    void removingTheSignalsOfAFrame();
    void removingWhileRunningIsRefused();
    void deleteAll();
    void destructionDeletesTheBuffers();
    void configurationRoundTrip();
    void foreignChildrenAreLeftAlone();
    void screenshot();

private:
    // A panel with HeadLamp and DimLevel of slot 26, WiperMode and
    // CabinTemp of slot 27.
    std::unique_ptr<PanelDialog> fullPanel();
    ProjectStoreNode *panelNode() const;

    // Must outlive every panel of a test: the dialogs take it as a raw pointer, and destroying a
    // panel that has been started still sends delete commands.
    std::unique_ptr<IProject> m_project;
    // Collects the raw commands sent through the project. Tests read it with all(), or with take()
    // to leave it empty for the next step.
    std::unique_ptr<CommandLog> m_log;
    // The warnings raised since init(), each as "title|text".
    QStringList m_warnings;
};

void PanelDialogFramesTest::initTestCase()
{
    // The model is bound to BusFlexRay1, the same bus the panels and the cache lookups name. If
    // loading fails, the loader's message is shown and no test runs.
    const DatabaseLoadResult result = DataBaseManager::instance()->loadFibex(
        CorvaneTest::dataPath(QStringLiteral("panel_frames.xml")), BusFlexRay1);
    QVERIFY2(result.loaded, qPrintable(result.error));
}

void PanelDialogFramesTest::init()
{
    openSendingProject(m_project, m_log);
    m_warnings.clear();
    // The hook is static and shared by the panels. It records warnings as text, so a refusal can
    // be compared and no message box stops the run. It captures this, which is why cleanup() takes
    // it out again.
    PanelDialog::setWarner([this](const QString &title, const QString &text) {
        m_warnings.append(title + QLatin1Char('|') + text);
    });
}

void PanelDialogFramesTest::cleanup()
{
    PanelDialog::setWarner(nullptr);
    closeSendingProject(m_project, m_log);
}

void PanelDialogFramesTest::cleanupTestCase()
{
    DataBaseManager::instance()->unloadFibex(BusFlexRay1);
}

ProjectStoreNode *PanelDialogFramesTest::panelNode() const
{
    // The path matches the panel name that fullPanel() passes. The steps are chained without
    // checks, so child() has to yield a node at each level.
    return m_project->projectStore()->root()->child(QStringLiteral("Simulations"))
        ->child(QStringLiteral("Simulation5"))->child(QStringLiteral("Panel5_0001"));
}

std::unique_ptr<PanelDialog> PanelDialogFramesTest::fullPanel()
{
    auto panel = std::make_unique<PanelDialog>(QStringLiteral("Panel5_0001"), panelNode(),
                                               m_project.get(), BusFlexRay1);
    // The order matters only for the forms: the first signal of each frame brings the frame onto
    // the panel and the second joins it. Four forms thus share two frames.
    panel->addSignal(QStringLiteral("HeadLamp"), Lights);
    panel->addSignal(QStringLiteral("DimLevel"), Lights);
    panel->addSignal(QStringLiteral("WiperMode"), Climate);
    panel->addSignal(QStringLiteral("CabinTemp"), Climate);
    return panel;
}

void PanelDialogFramesTest::signalInfo_data()
{
    QTest::addColumn<QString>("signal");
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<double>("minimum");
    QTest::addColumn<double>("maximum");
    QTest::addColumn<QString>("editor");
    // Each row names the one editor expected: descriptions give a combo box, a plain number a line
    // edit, and a _UB flag without descriptions a check box. The limits are physical, so DimLevel
    // ends at 100 % although its raw value goes up to 200.
    QTest::newRow("value descriptions") << "HeadLamp" << QStringList{"Off", "On"} << "" << 0.0
                                        << 1.0 << "combo";
    QTest::newRow("no descriptions: the default value") << "DimLevel" << QStringList{"20"} << "%"
                                                         << 0.0 << 100.0 << "line";
    QTest::newRow("_UB flag without descriptions") << "RearFog_UB" << QStringList{"0"} << ""
                                                   << 0.0 << 1.0 << "check";
    // WiperMode belongs to PanelClimate but is asked of PanelLights. The info then keeps the
    // names, has no values and a range of 0 to 0, and the form still appears with a combo box.
    QTest::newRow("signal not in the frame") << "WiperMode" << QStringList{} << "" << 0.0 << 0.0
                                             << "combo";
}

void PanelDialogFramesTest::signalInfo()
{
    QFETCH(QString, signal);
    QFETCH(QStringList, values);
    QFETCH(QString, unit);
    QFETCH(double, minimum);
    QFETCH(double, maximum);
    QFETCH(QString, editor);
    const QSharedPointer<XFrameData> frame = FrameKeyCache::instance()->sharedFibexFrame(
        Lights, DataBaseManager::instance()->fibexModel(BusFlexRay1), BusFlexRay1);
    const PanelSignalInfo info = PanelDialog::buildSignalInfo(*frame, signal);
    QCOMPARE(info.frameName, QStringLiteral("PanelLights"));
    QCOMPARE(info.signalName, signal);
    QCOMPARE(info.values, values);
    QCOMPARE(info.unit, unit);
    QCOMPARE(info.minimum, minimum);
    QCOMPARE(info.maximum, maximum);

    // Built without a store node, so nothing saved can add forms; the only form is the one added
    // next.
    PanelDialog panel(QStringLiteral("Panel5_0001"), nullptr, m_project.get(), BusFlexRay1);
    PanelSignalForm *form = panel.addSignal(signal, Lights);
    QVERIFY(form);
    // Each comparison is made in both directions, so a second editor on the form fails just as a
    // missing one does.
    QCOMPARE(form->checkBox() != nullptr, editor == QLatin1String("check"));
    QCOMPARE(form->comboBox() != nullptr, editor == QLatin1String("combo"));
    QCOMPARE(form->valueEdit() != nullptr, editor == QLatin1String("line"));
}

void PanelDialogFramesTest::addingSendsNothing()
{
    const std::unique_ptr<PanelDialog> panel = fullPanel();
    QCOMPARE(panel->forms().size(), 4);
    // Sorted because the panel gives its frame names in no fixed order.
    QStringList frames = panel->frameNames();
    frames.sort();
    QCOMPARE(frames, (QStringList{QStringLiteral("PanelClimate"), QStringLiteral("PanelLights")}));
    // The frames are the shared records.
    QCOMPARE(panel->frame(QStringLiteral("PanelLights")),
             FrameKeyCache::instance()->sharedFibexFrame(
                 Lights, DataBaseManager::instance()->fibexModel(BusFlexRay1), BusFlexRay1));
    // A new form stands in the middle of the panel.
    const PanelSignalForm *form = formOf(*panel, QStringLiteral("HeadLamp"));
    QCOMPARE(form->geometry().center(), panel->canvas()->rect().center());
    QVERIFY(m_log->all().isEmpty());

    // Adding a signal a second time returns null, warns once and leaves the four forms as they
    // were.
    QVERIFY(!panel->addSignal(QStringLiteral("DimLevel"), Lights));
    QCOMPARE(m_warnings, QStringList{QStringLiteral(
                             "Exist Already|Signal Has Already Existed In The Panel!!!")});
    QCOMPARE(panel->forms().size(), 4);
}

void PanelDialogFramesTest::valueChange_data()
{
    QTest::addColumn<bool>("running");
    QTest::addColumn<QString>("frame");
    QTest::addColumn<QString>("signal");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<double>("raw");
    QTest::addColumn<double>("physical");
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<QString>("kept"); // the form's value afterwards
    // PanelLights starts as 00 14 00 00 (DimLevel's default 20), PanelClimate
    // as zeros.
    QTest::newRow("number while stopped: physical to raw")
        << false << "PanelLights" << "DimLevel" << "30" << hex("003c0000") << 60.0 << 30.0
        << QStringList{} << "30";
    QTest::newRow("description while stopped")
        << false << "PanelClimate" << "WiperMode" << "Fast" << hex("02000000") << 2.0 << 2.0
        << QStringList{} << "Fast";
    // The offset is undone before encoding: -15 + 40 = 25, or 19 in hex.
    QTest::newRow("number through an offset")
        << false << "PanelClimate" << "CabinTemp" << "-15" << hex("00190000") << 25.0 << -15.0
        << QStringList{} << "-15";
    QTest::newRow("neither number nor description encodes 0")
        << false << "PanelLights" << "DimLevel" << "bright" << hex("00000000") << 0.0 << 0.0
        << QStringList{} << "0"; // a numeric field shows what went out
    // 42.3 / 0.5 is 84.6, which rounds to raw 85 (hex 55). Decoded again that is 42.5, and the
    // form must show this value and not the one typed.
    QTest::newRow("number between two steps: the step sent")
        << false << "PanelLights" << "DimLevel" << "42.3" << hex("00550000") << 85.0 << 42.5
        << QStringList{} << "42.5";
    // Only WiperMode changes, yet PanelLights is expected in the log too, with its unchanged
    // payload. A stopped panel updates the record but sends nothing, as the rows above show.
    QTest::newRow("while running every frame is placed again")
        << true << "PanelClimate" << "WiperMode" << "Auto" << hex("03000000") << 3.0 << 3.0
        << QStringList{QStringLiteral("on 26 00140000"), QStringLiteral("on 27 03000000")} << "Auto";
}

void PanelDialogFramesTest::valueChange()
{
    QFETCH(bool, running);
    QFETCH(QString, frame);
    QFETCH(QString, signal);
    QFETCH(QString, text);
    QFETCH(QByteArray, payload);
    QFETCH(double, raw);
    QFETCH(double, physical);
    QFETCH(QStringList, sent);
    QFETCH(QString, kept);
    const std::unique_ptr<PanelDialog> panel = fullPanel();
    if (running) {
        // The commands of the start itself are taken out of the log, so that the comparison below
        // sees only those caused by the new value.
        panel->on_startSignalButton_clicked();
        m_log->take();
    }
    // As the form reports a settled value.
    formOf(*panel, signal)->SigValueChanged(text);
    const QSharedPointer<XFrameData> record = panel->frame(frame);
    QCOMPARE(record->data().toHex(), payload.toHex());
    const auto entry = std::find_if(record->signalValues().cbegin(), record->signalValues().cend(),
                                    [&signal](const FrameSignalValue &value) {
                                        return value.signal.signalName() == signal;
                                    });
    QVERIFY(entry != record->signalValues().cend());
    QCOMPARE(entry->rawValue, raw);
    QCOMPARE(entry->phyValue, physical);
    // The checksums of protected frames read the signal object's value.
    QCOMPARE(entry->signal.fibexSignal()->currentRawValue, raw);
    QCOMPARE(describeAll(m_log->take()), sent);
    QCOMPARE(formOf(*panel, signal)->value(), kept);
}

void PanelDialogFramesTest::typedValueIsTakenOrRefused_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("signal");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("leaveByEnter"); // else the focus moves on
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("payload"); // PanelClimate's or PanelLights's bytes
    QTest::addColumn<QString>("why"); // part of the hint; empty: none shown
    // CabinTemp: raw - 40 degC, -40 to 215, on the bus -40 (raw 0).
    // DimLevel: 0.5 %/bit, 0 to 100, on the bus 10 (raw 20).
    QTest::newRow("inside the range") << "C" << "CabinTemp" << "21" << true << "21" << "003d0000" << "";
    QTest::newRow("German decimal comma") << "de_DE" << "DimLevel" << "42,5" << true << "42.5" << "00550000" << "";
    QTest::newRow("French decimal comma") << "fr_FR" << "DimLevel" << "42,5" << true << "42.5" << "00550000" << "";
    // A decimal point is taken in a German locale too, and the field shows the point in either
    // case. Under "C", by contrast, the comma row below is refused.
    QTest::newRow("German decimal point") << "de_DE" << "DimLevel" << "42.5" << true << "42.5" << "00550000" << "";
    QTest::newRow("beyond the range") << "C" << "CabinTemp" << "300" << true << "-40" << "00000000"
                                      << "from -40 to 215";
    QTest::newRow("beyond the range, field left") << "C" << "CabinTemp" << "300" << false << "-40"
                                                  << "00000000" << "from -40 to 215";
    // 100,5 is a readable number in German but lies above 100. The field returns to 10, the
    // physical value of the raw 20 (hex 14) that the frame started with.
    QTest::newRow("German, beyond the range") << "de_DE" << "DimLevel" << "100,5" << true << "10"
                                              << "00140000" << "from 0 to 100";
    QTest::newRow("decimal comma where none is written") << "C" << "DimLevel" << "42,5" << true << "10"
                                                          << "00140000" << "from 0 to 100";
}

// A number typed into a running panel, in the user's language: taken and
// sent, or refused where it was typed with the range named, the field back
// at the value the bus carries and nothing sent.
void PanelDialogFramesTest::typedValueIsTakenOrRefused()
{
    QFETCH(QString, locale);
    QFETCH(QString, signal);
    QFETCH(QString, typed);
    QFETCH(bool, leaveByEnter);
    QFETCH(QString, shown);
    QFETCH(QString, payload);
    QFETCH(QString, why);
    // In force before the panel is built, so that its editors are created and read under the row's
    // locale.
    LOCALE_ROW(scoped, locale);
    const std::unique_ptr<PanelDialog> panel = fullPanel();
    panel->show();
    // Keyboard focus needs an active window. Without it the focus change that ends the input in
    // the "field left" row might not happen.
    QVERIFY(QTest::qWaitForWindowActive(panel.get()));
    panel->on_startSignalButton_clicked();
    m_log->take();
    PanelSignalForm *form = formOf(*panel, signal);
    QLineEdit *edit = form->valueEdit();
    QVERIFY(edit);
    edit->setFocus();
    edit->clear();
    QTest::keyClicks(edit, typed);
    // Makes sure every typed character reached the field. Otherwise a refused row could pass
    // because a character was swallowed while typing, and not because the whole value was turned
    // down.
    QCOMPARE(edit->text(), typed);
    if (leaveByEnter)
        QTest::keyClick(edit, Qt::Key_Return);
    else
        formOf(*panel, QStringLiteral("DimLevel"))->commentEdit()->setFocus();

    const QString frame = signal == QLatin1String("CabinTemp") ? QStringLiteral("PanelClimate")
                                                               : QStringLiteral("PanelLights");
    QCOMPARE(panel->frame(frame)->data().toHex(), payload.toLatin1());
    QCOMPARE(edit->text(), shown);
    QCOMPARE(form->value(), shown);
    const QString hint = TypedNumber::shownHint(edit);
    if (why.isEmpty()) {
        // Enough for an accepted value, since its bytes are already checked above. A refusal must
        // send nothing and leave a hint naming both the range and the text that was typed.
        QVERIFY(!m_log->take().isEmpty());
    } else {
        QVERIFY(m_log->take().isEmpty());
        QVERIFY2(hint.contains(why), qPrintable(hint));
        QVERIFY2(hint.contains(typed), qPrintable(hint));
    }
}

void PanelDialogFramesTest::sliderShowsTheValueItSends_data()
{
    QTest::addColumn<QString>("signal");
    QTest::addColumn<int>("position"); // in the signal's steps from its minimum
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("payload");
    // CabinTemp: 1 degC per bit over -40..215; DimLevel: 0.5 % per bit over
    // 0..100.
    QTest::newRow("a degree") << "CabinTemp" << 128 << "88" << "00800000";
    QTest::newRow("a degree below zero") << "CabinTemp" << 36 << "-4" << "00240000";
    QTest::newRow("a half percent") << "DimLevel" << 85 << "42.5" << "00550000";
    QTest::newRow("right end") << "DimLevel" << 200 << "100" << "00c80000";
}

// A slider move sends a value the signal can hold; the field beside it
// shows that value.
void PanelDialogFramesTest::sliderShowsTheValueItSends()
{
    QFETCH(QString, signal);
    QFETCH(int, position);
    QFETCH(QString, shown);
    QFETCH(QString, payload);
    const std::unique_ptr<PanelDialog> panel = fullPanel();
    PanelSignalForm *form = formOf(*panel, signal);
    // The cast selects the integer setValue() of the base class, so the position is given in steps
    // and not as a physical value. The panel is stopped here, and the record is updated all the
    // same.
    static_cast<QAbstractSlider *>(form->slider())->setValue(position);
    const QString frame = signal == QLatin1String("CabinTemp") ? QStringLiteral("PanelClimate")
                                                               : QStringLiteral("PanelLights");
    QCOMPARE(panel->frame(frame)->data().toHex(), payload.toLatin1());
    QCOMPARE(form->valueEdit()->text(), shown);
    QCOMPARE(form->value(), shown);
}

void PanelDialogFramesTest::keysMoveTheValueInTheSignalsSteps_data()
{
    QTest::addColumn<QString>("signal");
    QTest::addColumn<int>("key");
    QTest::addColumn<double>("reached"); // after ten presses
    // CabinTemp from 88 degC in 1 degC steps (255 of them), DimLevel from
    // 50 % in 0.5 % steps (200 of them); a page is about a hundredth of the
    // range in whole steps: 3 degC, 1 %.
    QTest::newRow("Right, degrees") << "CabinTemp" << int(Qt::Key_Right) << 98.0;
    QTest::newRow("Left, degrees") << "CabinTemp" << int(Qt::Key_Left) << 78.0;
    QTest::newRow("Up, degrees") << "CabinTemp" << int(Qt::Key_Up) << 98.0;
    QTest::newRow("Down, degrees") << "CabinTemp" << int(Qt::Key_Down) << 78.0;
    QTest::newRow("PageUp, degrees") << "CabinTemp" << int(Qt::Key_PageUp) << 118.0;
    QTest::newRow("PageDown, degrees") << "CabinTemp" << int(Qt::Key_PageDown) << 58.0;
    QTest::newRow("Right, half percents") << "DimLevel" << int(Qt::Key_Right) << 55.0;
    QTest::newRow("Left, half percents") << "DimLevel" << int(Qt::Key_Left) << 45.0;
    QTest::newRow("Up, half percents") << "DimLevel" << int(Qt::Key_Up) << 55.0;
    QTest::newRow("Down, half percents") << "DimLevel" << int(Qt::Key_Down) << 45.0;
    QTest::newRow("PageUp, half percents") << "DimLevel" << int(Qt::Key_PageUp) << 60.0;
    QTest::newRow("PageDown, half percents") << "DimLevel" << int(Qt::Key_PageDown) << 40.0;
}

// Every press of a key on the slider sends the next value the signal can
// carry (a page: several), and the handle stands on the value sent.
void PanelDialogFramesTest::keysMoveTheValueInTheSignalsSteps()
{
    QFETCH(QString, signal);
    QFETCH(int, key);
    QFETCH(double, reached);
    const bool degrees = signal == QLatin1String("CabinTemp");
    const std::unique_ptr<PanelDialog> panel = fullPanel();
    PanelSignalForm *form = formOf(*panel, signal);
    // The start values lie far enough from both ends that ten pages either way never reach a
    // limit, where a press would no longer change the value.
    form->SigValueChanged(degrees ? QStringLiteral("88") : QStringLiteral("50"));
    const double start = degrees ? 88.0 : 50.0;
    const double step = degrees ? 1.0 : 0.5;
    QCOMPARE(form->slider()->doubleValue(), start);

    double before = start;
    for (int press = 1; press <= 10; ++press) {
        QTest::keyClick(form->slider(), Qt::Key(key));
        const double sent = busValue(*panel, signal);
        // Catches a press that sends the previous value again, as would happen if a key moved the
        // handle by less than one step of the signal. Both step sizes are exact in binary, so no
        // tolerance is needed. A NaN from busValue() fails here as well.
        QVERIFY2(std::abs(sent - before) >= step,
                 qPrintable(QStringLiteral("press %1 sent %2 again").arg(press).arg(sent)));
        QCOMPARE(form->slider()->doubleValue(), sent);
        QCOMPARE(form->value(), TypedNumber::text(sent));
        before = sent;
    }
    // The loop accepts any change of at least one step, in either direction. This fixes the
    // direction and the total distance.
    QCOMPARE(before, reached);
}

void PanelDialogFramesTest::draggedSliderStandsOnTheValueSent_data()
{
    QTest::addColumn<QString>("signal");
    QTest::addColumn<int>("pixels"); // how far the handle is dragged, to the right when positive
    QTest::newRow("degrees, to the right") << "CabinTemp" << 37;
    QTest::newRow("degrees, to the left") << "CabinTemp" << -29;
    QTest::newRow("half percents, to the right") << "DimLevel" << 23;
    QTest::newRow("half percents, to the left") << "DimLevel" << -31;
}

// The handle follows the mouse while it is dragged, sending every value it
// passes, and stands on each value sent: while held and once let go.
void PanelDialogFramesTest::draggedSliderStandsOnTheValueSent()
{
    QFETCH(QString, signal);
    QFETCH(int, pixels);
    const bool degrees = signal == QLatin1String("CabinTemp");
    const std::unique_ptr<PanelDialog> panel = fullPanel();
    panel->show();
    QVERIFY(QTest::qWaitForWindowExposed(panel.get()));
    PanelSignalForm *form = formOf(*panel, signal);
    // Starts the handle well inside the range, so that the drags of up to 37 pixels have room on
    // both sides.
    form->SigValueChanged(degrees ? QStringLiteral("88") : QStringLiteral("50"));
    DoubleSlider *slider = form->slider();
    const double minimum = degrees ? -40.0 : 0.0;
    const double step = degrees ? 1.0 : 0.5;

    // Measured after the value is set, because the handle has moved with it. The press must land
    // on the handle itself: a press on the groove would not start a drag.
    const QPoint grip = handleRect(slider).center();
    QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, grip);
    QVERIFY(slider->isSliderDown());
    QSet<QString> sentWhileHeld;
    QPoint at = grip;
    for (int moved = 0; moved < std::abs(pixels); ++moved) {
        // One pixel at a time, so the handle is checked at each point the mouse passes and not
        // just at the end.
        at += QPoint(pixels > 0 ? 1 : -1, 0);
        moveHeldMouse(slider, at);
        const double sent = busValue(*panel, signal);
        sentWhileHeld.insert(form->value());
        // Compared with == on purpose: QCOMPARE allows a small difference between doubles, and a
        // handle slightly off the sent value would go unnoticed.
        QVERIFY2(slider->doubleValue() == sent,
                 qPrintable(QStringLiteral("held at %1, %2 sent").arg(slider->doubleValue()).arg(sent)));
        // The value must lie a whole number of steps above the minimum. 42.5 % gives 42.5 / 0.5 =
        // 85, while 42.3 % would give 84.6 and fail.
        const double steps = (sent - minimum) / step;
        QCOMPARE(steps, std::round(steps));
    }
    // A pixel can stand for several steps or for none, so the number of values is not tied to the
    // distance. More than two different ones show that values were sent during the drag and not
    // only at its start.
    QVERIFY2(sentWhileHeld.size() > 2, "the drag sent nothing new");
    const QString held = form->value();
    QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, at);
    QVERIFY(!slider->isSliderDown());

    // Nothing more was sent by letting go, and the handle stayed.
    QCOMPARE(form->value(), held);
    QCOMPARE(form->valueEdit()->text(), held);
    QCOMPARE(slider->doubleValue(), busValue(*panel, signal));
}

void PanelDialogFramesTest::startAndStop()
{
    const std::unique_ptr<PanelDialog> panel = fullPanel();
    // The flags are the Enable boxes of the nodes and generators that share
    // the frames: the panel sends without touching them.
    QMap<QString, bool> boxes;
    // Remembered before the start and compared after both clicks, since the records are shared and
    // a flag changed here would show up outside the panel.
    for (const QString &name : panel->frameNames())
        boxes.insert(name, panel->frame(name)->isEnabled());
    panel->startButton()->click();
    QVERIFY(panel->isRunning());
    QCOMPARE(panel->startButton()->text(), QStringLiteral("Stop"));
    QVERIFY(!panel->addSignalButton()->isEnabled());
    QVERIFY(!panel->deleteAllButton()->isEnabled());
    for (const PanelSignalForm *form : panel->forms())
        QVERIFY(!form->isMovable());
    const QList<QByteArray> started = m_log->take();
    // Starting places both frames with their current payloads. Stopping writes the same payloads
    // disabled and does not delete the buffers, so the next start can use them again.
    QCOMPARE(describeAll(started),
             (QStringList{QStringLiteral("on 26 00140000"), QStringLiteral("on 27 00000000")}));
    for (const QString &name : panel->frameNames())
        QCOMPARE(panel->frame(name)->isEnabled(), boxes.value(name));

    panel->startButton()->click();
    QVERIFY(!panel->isRunning());
    QCOMPARE(panel->startButton()->text(), QStringLiteral("Start"));
    QVERIFY(panel->addSignalButton()->isEnabled());
    QVERIFY(panel->deleteAllButton()->isEnabled());
    for (const PanelSignalForm *form : panel->forms())
        QVERIFY(form->isMovable());
    const QList<QByteArray> stopped = m_log->take();
    QCOMPARE(describeAll(stopped),
             (QStringList{QStringLiteral("off 26 00140000"), QStringLiteral("off 27 00000000")}));
    for (const QString &name : panel->frameNames())
        QCOMPARE(panel->frame(name)->isEnabled(), boxes.value(name));
    // The same buffers are written again.
    QSet<QByteArray> heads;
    // Bytes 2 and 3 hold the buffer index. The four commands of start and stop must name only two
    // different indexes, one per frame. New buffers at the stop would make it more.
    for (const QByteArray &raw : started + stopped)
        heads.insert(raw.mid(2, 2));
    QCOMPARE(heads.size(), 2);
}

void PanelDialogFramesTest::startOnAnEmptyPanel()
{
    PanelDialog panel(QStringLiteral("Panel5_0001"), nullptr, m_project.get(), BusFlexRay1);
    // With no frames to send the click has no effect: the button keeps its text, signals can still
    // be added, and nothing is logged.
    panel.startButton()->click();
    QVERIFY(!panel.isRunning());
    QCOMPARE(panel.startButton()->text(), QStringLiteral("Start"));
    QVERIFY(panel.addSignalButton()->isEnabled());
    QVERIFY(m_log->all().isEmpty());
}

void PanelDialogFramesTest::removingTheSignalsOfAFrame()
{
    const std::unique_ptr<PanelDialog> panel = fullPanel();
    // Start and stop once, so that each frame has a buffer which is left disabled. Signals can be
    // removed again only after the stop.
    panel->startButton()->click();
    panel->startButton()->click();
    // Holding the record keeps it alive after the panel drops the frame, so its index can still be
    // read at the end. The index text is taken now because deletion resets it.
    const QSharedPointer<XFrameData> lights = panel->frame(QStringLiteral("PanelLights"));
    const QString index = QString::number(lights->txBufferIndex(), 16);
    m_log->take();

    // The form is deleted later, from the event loop, since its own action triggered the removal.
    // The panel's list forgets it at once, and the guarded pointer turns null when the form is
    // really gone.
    QPointer<PanelSignalForm> head = formOf(*panel, QStringLiteral("HeadLamp"));
    head->deleteAction()->trigger();
    // The frame keeps its buffer while one of its signals is on the panel.
    QVERIFY(m_log->take().isEmpty());
    QVERIFY(panel->frame(QStringLiteral("PanelLights")));
    QVERIFY(!panel->hasSignal(QStringLiteral("HeadLamp")));
    QTRY_VERIFY_WITH_TIMEOUT(!head, kTryTimeoutMs);

    // DimLevel is the last signal of PanelLights on the panel, so now the buffer is deleted and
    // the frame leaves. The record goes back to index 0xFFFF, and the two forms of PanelClimate
    // stay.
    formOf(*panel, QStringLiteral("DimLevel"))->deleteAction()->trigger();
    QCOMPARE(describeAll(m_log->take()), QStringList{QStringLiteral("delete ") + index});
    QVERIFY(!panel->frame(QStringLiteral("PanelLights")));
    QCOMPARE(lights->txBufferIndex(), quint16(0xFFFF));
    QCOMPARE(panel->forms().size(), 2);
    QVERIFY(m_warnings.isEmpty());
}

void PanelDialogFramesTest::removingWhileRunningIsRefused()
{
    const std::unique_ptr<PanelDialog> panel = fullPanel();
    panel->startButton()->click();
    m_log->take();
    // The delete action can still be triggered during a run. The panel answers with a warning and
    // keeps the form, its frame and the buffer.
    formOf(*panel, QStringLiteral("WiperMode"))->deleteAction()->trigger();
    QCOMPARE(m_warnings,
             QStringList{QStringLiteral("Warning!|Please don't delete signal when running")});
    QCOMPARE(panel->forms().size(), 4);
    QVERIFY(panel->hasSignal(QStringLiteral("WiperMode")));
    QVERIFY(m_log->take().isEmpty());
}

void PanelDialogFramesTest::deleteAll()
{
    const std::unique_ptr<PanelDialog> panel = fullPanel();
    panel->startButton()->click();
    panel->startButton()->click();
    m_log->take();
    QStringList deleted;
    // Collected before the click, because afterwards the panel no longer lists its frames. The hex
    // format matches what describe() prints.
    for (const QString &name : panel->frameNames())
        deleted.append(QStringLiteral("delete ") + QString::number(panel->frame(name)->txBufferIndex(), 16));
    deleted.sort();
    // Something else on the area goes too.
    new QWidget(panel->canvas());
    panel->deleteAllButton()->click();
    // The panel keeps nothing of its frames: the buffers the stop left
    // disabled are deleted and given back.
    QCOMPARE(describeAll(m_log->take()), deleted);
    QVERIFY(panel->forms().isEmpty());
    QVERIFY(panel->frameNames().isEmpty());
    // No event loop runs between the click and this check, so the children must be deleted
    // directly. Widgets merely waiting for deletion would still be found here.
    QVERIFY(panel->canvas()->findChildren<QWidget *>().isEmpty());
    // An emptied panel starts nothing.
    panel->startButton()->click();
    QCOMPARE(panel->startButton()->text(), QStringLiteral("Start"));
    QVERIFY(m_log->take().isEmpty());
}

void PanelDialogFramesTest::destructionDeletesTheBuffers()
{
    std::unique_ptr<PanelDialog> panel = fullPanel();
    panel->startButton()->click();
    QStringList expected;
    for (const QString &name : panel->frameNames())
        expected.append(QStringLiteral("delete ")
                        + QString::number(panel->frame(name)->txBufferIndex(), 16));
    expected.sort();
    m_log->take();
    // Destroyed while still running. The expected list holds only the two deletes, so the
    // destructor must not send disabling commands first. The indexes were read beforehand, while
    // the panel still knew its frames.
    panel.reset();
    QCOMPARE(describeAll(m_log->take()), expected);
    QCOMPARE(expected.size(), 2);
}

void PanelDialogFramesTest::configurationRoundTrip()
{
    ProjectStoreNode *node = panelNode();
    {
        const std::unique_ptr<PanelDialog> panel = fullPanel();
        PanelSignalForm *dim = formOf(*panel, QStringLiteral("DimLevel"));
        dim->commentEdit()->setText(QStringLiteral("dash lights"));
        // Setting the text from code does not emit editingFinished, so it is emitted by hand to
        // make the form take the comment. The value field below needs the same.
        emit dim->commentEdit()->editingFinished();
        dim->valueEdit()->setText(QStringLiteral("42.5"));
        emit dim->valueEdit()->editingFinished();
        dim->move(30, 40);
        PanelSignalForm *wiper = formOf(*panel, QStringLiteral("WiperMode"));
        wiper->comboBox()->setCurrentText(QStringLiteral("Slow"));
        wiper->move(300, 200);
        formOf(*panel, QStringLiteral("HeadLamp"))->move(10, 150);
        formOf(*panel, QStringLiteral("CabinTemp"))->move(10, 250);
        // Saved explicitly inside the block. The panel is then destroyed, so the reopened one has
        // only the store node to work from.
        panel->saveConfig();
    }
    // Each signal has a child node named after the panel and the signal. Its id is the slot in
    // hex, so 26 is stored as 1a, while frOffset and frRepetition are the 1 and 2 of Lights.
    ProjectStoreNode *saved = node->child(QStringLiteral("Panel5_0001_DimLevel"));
    const QMap<QString, QString> expected{
        {QStringLiteral("SignalName"), QStringLiteral("DimLevel")},
        {QStringLiteral("FrameName"), QStringLiteral("PanelLights")},
        {QStringLiteral("id"), QStringLiteral("1a")},
        {QStringLiteral("frOffset"), QStringLiteral("1")},
        {QStringLiteral("frRepetition"), QStringLiteral("2")},
        {QStringLiteral("frTxMode"), QStringLiteral("1")},
        {QStringLiteral("comment"), QStringLiteral("dash lights")},
        {QStringLiteral("value"), QStringLiteral("42.5")},
        {QStringLiteral("type"), QStringLiteral("SignalForm")},
        {QStringLiteral("x"), QStringLiteral("30")},
        {QStringLiteral("y"), QStringLiteral("40")}};
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        QCOMPARE(saved->child(it.key())->value, it.value());
    // Only its presence is checked; no value is laid down for it here.
    QVERIFY(saved->children().contains(QStringLiteral("frChannel")));

    // A new project's frames: the reopened panel encodes the saved values.
    FrameKeyCache::instance()->clear();
    m_log->take();
    PanelDialog reopened(QStringLiteral("Panel5_0001"), node, m_project.get(), BusFlexRay1);
    // Restoring values encodes them into the records but sends nothing, just as adding signals
    // does.
    QVERIFY(m_log->take().isEmpty());
    QCOMPARE(reopened.forms().size(), 4);
    struct Expected
    {
        const char *signal;
        QPoint at;
        const char *comment;
        const char *value;
    };
    // HeadLamp was only moved, so it comes back with its first value and an empty comment.
    // CabinTemp is covered by the count of four alone.
    const Expected forms[] = {{"DimLevel", {30, 40}, "dash lights", "42.5"},
                              {"WiperMode", {300, 200}, "", "Slow"},
                              {"HeadLamp", {10, 150}, "", "Off"}};
    for (const Expected &each : forms) {
        const PanelSignalForm *form = formOf(reopened, QString::fromLatin1(each.signal));
        QVERIFY2(form, each.signal);
        QCOMPARE(form->pos(), each.at);
        QCOMPARE(form->comment(), QString::fromLatin1(each.comment));
        QCOMPARE(form->commentEdit()->text(), QString::fromLatin1(each.comment));
        QCOMPARE(form->value(), QString::fromLatin1(each.value));
    }
    QCOMPARE(formOf(reopened, QStringLiteral("DimLevel"))->valueEdit()->text(),
             QStringLiteral("42.5"));
    QCOMPARE(formOf(reopened, QStringLiteral("WiperMode"))->comboBox()->currentText(),
             QStringLiteral("Slow"));
    // 42.5 % is raw 85; Slow is raw 1.
    QCOMPARE(reopened.frame(QStringLiteral("PanelLights"))->data().toHex(),
             QByteArray("00550000"));
    QCOMPARE(reopened.frame(QStringLiteral("PanelClimate"))->data().toHex(),
             QByteArray("01000000"));
}

void PanelDialogFramesTest::foreignChildrenAreLeftAlone()
{
    ProjectStoreNode *node = panelNode();
    ProjectStoreNode *foreign = node->child(QStringLiteral("Layout"));
    foreign->child(QStringLiteral("type"))->setValue(QStringLiteral("Grid"));
    // Uses the same id as PanelLights, so a panel that went by the id alone would take this node
    // for a signal. Its type is Grid and not SignalForm, and that must keep it out.
    foreign->child(QStringLiteral("id"))->setValue(QStringLiteral("1a"));
    {
        PanelDialog panel(QStringLiteral("Panel5_0001"), node, m_project.get(), BusFlexRay1);
        QVERIFY(panel.forms().isEmpty());
        QVERIFY(panel.frameNames().isEmpty());
        panel.addSignal(QStringLiteral("HeadLamp"), Lights);
        // Saving must add its own child next to the foreign one. The checks below would fail if it
        // cleared the node first or wrote further entries into Layout.
        panel.saveConfig();
    }
    QStringList children;
    node->childNames(children);
    QCOMPARE(children, (QStringList{QStringLiteral("Layout"), QStringLiteral("Panel5_0001_HeadLamp")}));
    QCOMPARE(foreign->child(QStringLiteral("type"))->value, QStringLiteral("Grid"));
    QCOMPARE(foreign->children().size(), 2);
}

void PanelDialogFramesTest::screenshot()
{
    const QString target = qEnvironmentVariable("CORVANE_SCREENSHOT_DIR");
    // Skipped unless a directory is given, so an ordinary run writes no file.
    if (target.isEmpty())
        QSKIP("set CORVANE_SCREENSHOT_DIR to keep a picture of the panel");
    PanelDialog panel(QStringLiteral("Panel5_0001"), nullptr, m_project.get(), BusFlexRay1);
    panel.setWindowTitle(QStringLiteral("Panel5_0001"));
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    // The signals are added after the panel is shown, and each form is then moved from the middle,
    // where new ones are placed, so that they do not cover one another. The three show a check
    // box, a combo box and a number field with its slider.
    panel.addSignal(QStringLiteral("RearFog_UB"), Lights)->move(20, 20);
    panel.addSignal(QStringLiteral("WiperMode"), Climate)->move(20, 110);
    PanelSignalForm *dim = panel.addSignal(QStringLiteral("DimLevel"), Lights);
    dim->move(20, 200);
    static_cast<QAbstractSlider *>(dim->slider())->setValue(425);
    panel.startButton()->click();
    // Layouts and updates still queued are done before the picture.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QVERIFY(panel.grab().save(QDir(target).filePath(QStringLiteral("paneldialog.png"))));
}

CORVANE_TEST_CLASS(PanelDialogFramesTest);

#include "tst_paneldialog_frames.moc"
