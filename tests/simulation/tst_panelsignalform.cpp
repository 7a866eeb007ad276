/*
 * Checks the form that shows one signal on a simulation panel, first alone and then inside a
 * PanelDialog. The form tests build a PanelSignalForm from an entry made by entryOf, work its
 * editors with keys, slider positions or mouse events, and compare the widgets, value() and the
 * sigValueChanged reports. The panel tests add forms with addSignal, and those that save open a
 * second dialog on the same node to see what comes back. Warnings pass through a static hook on
 * PanelDialog that tests point at a local list, so the hook has to be taken out after each test.
 */
#include "blocktestrig.h"

#include <simulation/paneldialog.h>
#include <simulation/panelsignalform.h>
#include <simulation/simulationpanelframe.h>
#include <simulation/xpanelblock.h>
#include <views/doubleslider.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace BlockTest;

namespace {

// A numeric signal has one value text (its default value), as the panel
// builds it from the database.
PanelSignalEntry entryOf(const QString &signal, const QStringList &values = {QStringLiteral("0")},
                         const QString &unit = QStringLiteral("km/h"), double minimum = 0,
                         double maximum = 100)
{
    PanelSignalEntry entry;
    entry.frameName = QStringLiteral("GW_VehicleSpeed_01");
    entry.signalName = signal;
    entry.values = values;
    entry.unit = unit;
    // The default range of 0 to 100 is what the slider tests count on: with it a position is ten
    // times the value, so 500 reads as 50 and a typed 75 lands on 750.
    entry.minimum = minimum;
    entry.maximum = maximum;
    return entry;
}

// Records the delete requests a form sends.
class Receiver : public QObject
{
public:
    // In the order the requests came. The pointers are only compared; nothing here owns or deletes
    // the forms.
    QList<PanelSignalForm *> requests;

protected:
    void customEvent(QEvent *event) override
    {
        // Qt hands customEvent every event numbered QEvent::User (1000) or above, so the type has
        // to be checked before the unchecked cast below.
        if (event->type() == PanelCustomEvent::DeleteForm)
            requests.append(static_cast<PanelCustomEvent *>(event)->form());
    }
};

// The three mouse helpers take a point in the form's own coordinates and send the event straight
// to the form, so it need not be shown or lie under a real cursor. The event is handled before the
// helper returns.
void press(QWidget *form, Qt::MouseButton button, QPoint at)
{
    QMouseEvent event(QEvent::MouseButtonPress, at, form->mapToGlobal(at), button, button,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(form, &event);
}

// A move is caused by no button, so the held ones go in the buttons argument alone. The global
// point is worked out from where the form stands now: once a drag has shifted the form, the same
// local point maps to another place on the screen.
void moveTo(QWidget *form, QPoint at, Qt::MouseButtons buttons)
{
    QMouseEvent event(QEvent::MouseMove, at, form->mapToGlobal(at), Qt::NoButton, buttons,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(form, &event);
}

// The button being released no longer counts as held, which is why the held buttons are NoButton
// here, unlike in press().
void release(QWidget *form, Qt::MouseButton button, QPoint at)
{
    QMouseEvent event(QEvent::MouseButtonRelease, at, form->mapToGlobal(at), button, Qt::NoButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(form, &event);
}

} // namespace

// Qt Test runs a slot once per row of the _data slot that shares its name. The class has no
// fields; each test builds its own forms, panels and rigs.
class PanelSignalFormTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    void editorFollowsTheSignal_data();
    void editorFollowsTheSignal();
    void unitLabel_data();
    void unitLabel();
    void numericSignalWithoutSavedValue();
    void sliderMoveReportsTheValue();
    void typingMovesTheSliderSilently();
    void valuesOutsideTheRangeAreNotAccepted();
    void comboBoxReportsItsText();
    void checkBoxStartsAsItsValue_data();
    void checkBoxStartsAsItsValue();
    void commentIsKeptWhenFinished();
    void dragging_data();
    void dragging();
    void deleteRequestGoesToTheReceiver();
    void panelDeletesAFormWhenStopped();
    void panelSavesAndLoadsItsForms();
    void panelRefusesASignalTwice();
    void removedSignalsStayRemoved_data();
    void removedSignalsStayRemoved();
    void panelBlockSavesThroughItsFrame();
};

void PanelSignalFormTest::cleanup()
{
    // A failed QCOMPARE leaves the test function at once, so a reset at the end of a test could be
    // skipped; cleanup() runs even then. Without it the hook would go on pointing at a list that
    // died with the test.
    PanelDialog::setWarner(nullptr);
}

void PanelSignalFormTest::editorFollowsTheSignal_data()
{
    QTest::addColumn<QString>("signal");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("editor");
    // The rows fix the order of the choice: the exact ending _UB gives a check box whatever the
    // kind, then kind 1 gives a combo box and kind 0 a line edit with a slider. Any other kind
    // gives no editor.
    QTest::newRow("_UB in the name wins over kind 1") << "BCM_LowBeam_UB" << 1 << "check";
    QTest::newRow("_UB with kind 0") << "ESP_Active_UB" << 0 << "check";
    QTest::newRow("lower-case _ub is no flag") << "ESP_Active_ub" << 1 << "combo";
    QTest::newRow("kind 1") << "GW_PowerMode" << 1 << "combo";
    QTest::newRow("kind 0") << "GW_VehicleSpeed" << 0 << "line";
    QTest::newRow("another kind") << "GW_Odometer" << 2 << "none";
}

void PanelSignalFormTest::editorFollowsTheSignal()
{
    QFETCH(QString, signal);
    QFETCH(int, kind);
    QFETCH(QString, editor);
    // The canvas is declared before the form so that the form, its child, is destroyed first. The
    // other way round the canvas would delete a form that lives on the stack.
    QWidget canvas;
    PanelSignalForm form(kind, entryOf(signal, {QStringLiteral("Off"), QStringLiteral("On")}),
                         nullptr, &canvas);
    // Each line checks both ways: the expected editor exists and the others are null. For "none"
    // all four pointers must be null.
    QCOMPARE(form.checkBox() != nullptr, editor == QLatin1String("check"));
    QCOMPARE(form.comboBox() != nullptr, editor == QLatin1String("combo"));
    QCOMPARE(form.valueEdit() != nullptr, editor == QLatin1String("line"));
    QCOMPARE(form.slider() != nullptr, editor == QLatin1String("line"));
    if (form.checkBox())
        QCOMPARE(form.checkBox()->text(), QStringLiteral("Enable"));
    // Without an editor there is no value, even though the entry lists Off and On.
    if (editor == QLatin1String("none"))
        QVERIFY(form.value().isEmpty());
    QCOMPARE(form.commentEdit()->placeholderText(), signal);
    // With this policy Qt leaves a right click on the comment edit to its parent, so the form's
    // own menu can open there too.
    QCOMPARE(form.commentEdit()->contextMenuPolicy(), Qt::NoContextMenu);
    QCOMPARE(form.windowTitle(), QStringLiteral("Form"));
}

void PanelSignalFormTest::unitLabel_data()
{
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("shown");
    QTest::newRow("Unitless") << "Unitless" << "";
    // Only the exact spelling "Unitless" is blanked; any other text is shown as it stands.
    QTest::newRow("unitless in lower case") << "unitless" << "unitless";
    QTest::newRow("a unit") << "km/h" << "km/h";
}

void PanelSignalFormTest::unitLabel()
{
    QFETCH(QString, unit);
    QFETCH(QString, shown);
    // The empty list leaves this numeric signal without a default value text; the form has to cope
    // with that.
    PanelSignalForm form(0, entryOf(QStringLiteral("GW_VehicleSpeed"), {}, unit), nullptr, nullptr);
    QCOMPARE(form.unitText(), shown);
}

void PanelSignalFormTest::numericSignalWithoutSavedValue()
{
    PanelSignalForm form(0, entryOf(QStringLiteral("GW_VehicleSpeed")), nullptr, nullptr);
    // The edit stays empty and shows the range as its placeholder, while value() already answers
    // 0. The shown text and the value are therefore not the same thing on a new form.
    QVERIFY(form.valueEdit()->text().isEmpty());
    QCOMPARE(form.valueEdit()->placeholderText(), QStringLiteral("0~100"));
    QCOMPARE(form.slider()->value(), 0);
    QCOMPARE(form.value(), QStringLiteral("0"));
    QVERIFY(form.isMovable());

    // The last two arguments are the saved comment and value. The uneven limits check that the
    // placeholder prints both ends as they are, neither rounded nor padded with zeros.
    PanelSignalForm saved(0, entryOf(QStringLiteral("GW_VehicleSpeed"), {}, QString(), -2.5, 0.125),
                          nullptr, nullptr, QStringLiteral("speed"), QStringLiteral("-1"));
    QCOMPARE(saved.valueEdit()->placeholderText(), QStringLiteral("-2.5~0.125"));
    QCOMPARE(saved.valueEdit()->text(), QStringLiteral("-1"));
    QCOMPARE(saved.value(), QStringLiteral("-1"));
    QCOMPARE(saved.comment(), QStringLiteral("speed"));
    QCOMPARE(saved.commentEdit()->text(), QStringLiteral("speed"));
    // The slider starts at its lowest position whatever the value.
    QCOMPARE(saved.slider()->value(), 0);
}

void PanelSignalFormTest::sliderMoveReportsTheValue()
{
    PanelSignalForm form(0, entryOf(QStringLiteral("GW_VehicleSpeed")), nullptr, nullptr);
    QSignalSpy changes(&form, &PanelSignalForm::sigValueChanged);
    // A position change, as dragging the handle makes it.
    static_cast<QAbstractSlider *>(form.slider())->setValue(500);
    // Position 500 gives "50" with no trailing decimals. A count of exactly one shows that filling
    // in the edit did not send a second report.
    QCOMPARE(form.valueEdit()->text(), QStringLiteral("50"));
    QCOMPARE(changes.count(), 1);
    QCOMPARE(changes.at(0).at(0).toString(), QStringLiteral("GW_VehicleSpeed_01"));
    QCOMPARE(changes.at(0).at(1).toString(), QStringLiteral("GW_VehicleSpeed"));
    QCOMPARE(changes.at(0).at(2).toString(), QStringLiteral("50"));
    QCOMPARE(form.value(), QStringLiteral("50"));
}

void PanelSignalFormTest::typingMovesTheSliderSilently()
{
    PanelSignalForm form(0, entryOf(QStringLiteral("GW_VehicleSpeed")), nullptr, nullptr);
    QSignalSpy changes(&form, &PanelSignalForm::sigValueChanged);
    QTest::keyClicks(form.valueEdit(), QStringLiteral("75"));
    // Typing moves the slider, but that move must not come back as a slider report. The value is
    // sent only on Return, so the count stays 0 until then.
    QCOMPARE(form.slider()->value(), 750);
    QCOMPARE(changes.count(), 0);
    QTest::keyClick(form.valueEdit(), Qt::Key_Return);
    QCOMPARE(changes.count(), 1);
    QCOMPARE(changes.at(0).at(2).toString(), QStringLiteral("75"));
}

void PanelSignalFormTest::valuesOutsideTheRangeAreNotAccepted()
{
    PanelSignalForm form(0, entryOf(QStringLiteral("GW_VehicleSpeed")), nullptr, nullptr);
    QSignalSpy changes(&form, &PanelSignalForm::sigValueChanged);
    QTest::keyClicks(form.valueEdit(), QStringLiteral("150"));
    QTest::keyClick(form.valueEdit(), Qt::Key_Return);
    // The limit has to hold when Return is pressed. If just the last key had been refused, Return
    // would have found 15 in the edit, a value inside the range, and reported it.
    QCOMPARE(changes.count(), 0);
    QCOMPARE(form.value(), QStringLiteral("0"));
    // A seventh decimal is not taken at all.
    form.valueEdit()->clear();
    QTest::keyClicks(form.valueEdit(), QStringLiteral("1.1234567"));
    // The text is cut and not rounded: the last key is dropped, so this is not 1.123457.
    QCOMPARE(form.valueEdit()->text(), QStringLiteral("1.123456"));
}

void PanelSignalFormTest::comboBoxReportsItsText()
{
    const QStringList modes{QStringLiteral("Off"), QStringLiteral("Accessory"), QStringLiteral("Run")};
    PanelSignalForm fresh(1, entryOf(QStringLiteral("GW_PowerMode"), modes), nullptr, nullptr);
    // Without a saved value the first text of the list counts as the value.
    QCOMPARE(fresh.value(), QStringLiteral("Off"));
    QCOMPARE(fresh.comboBox()->minimumHeight(), 25);
    QSignalSpy changes(&fresh, &PanelSignalForm::sigValueChanged);
    fresh.comboBox()->setCurrentIndex(2);
    QCOMPARE(changes.count(), 1);
    QCOMPARE(changes.at(0).at(2).toString(), QStringLiteral("Run"));

    PanelSignalForm saved(1, entryOf(QStringLiteral("GW_PowerMode"), modes), nullptr, nullptr,
                          QString(), QStringLiteral("Accessory"));
    QCOMPARE(saved.comboBox()->currentText(), QStringLiteral("Accessory"));
    // A saved text that is not in the list leaves the box on its first entry, but value() still
    // gives back Crank, so here the two differ.
    PanelSignalForm unknown(1, entryOf(QStringLiteral("GW_PowerMode"), modes), nullptr, nullptr,
                            QString(), QStringLiteral("Crank"));
    QCOMPARE(unknown.comboBox()->currentText(), QStringLiteral("Off"));
    QCOMPARE(unknown.value(), QStringLiteral("Crank"));
}

void PanelSignalFormTest::checkBoxStartsAsItsValue_data()
{
    QTest::addColumn<QString>("given");
    QTest::addColumn<bool>("checked");
    QTest::addColumn<QString>("value");
    QTest::newRow("new form: unchecked and 0") << QString() << false << "0";
    QTest::newRow("saved 1") << "1" << true << "1";
    QTest::newRow("saved 0") << "0" << false << "0";
    // The box is unchecked, yet value() keeps the text as it was saved until the box is toggled.
    QTest::newRow("saved text that is no integer") << "on" << false << "on";
}

void PanelSignalFormTest::checkBoxStartsAsItsValue()
{
    QFETCH(QString, given);
    QFETCH(bool, checked);
    QFETCH(QString, value);
    PanelSignalForm form(0, entryOf(QStringLiteral("BCM_LowBeam_UB")), nullptr, nullptr, QString(),
                         given);
    QCOMPARE(form.checkBox()->isChecked(), checked);
    QCOMPARE(form.value(), value);
    QSignalSpy changes(&form, &PanelSignalForm::sigValueChanged);
    // Two toggles bring the box back to where it began, with one report each. For "1" they send 0
    // and then 1. For "on" they send 1 and then 0, so the saved text ends up replaced by "0".
    form.checkBox()->toggle();
    form.checkBox()->toggle();
    QCOMPARE(changes.count(), 2);
    QCOMPARE(changes.at(0).at(2).toString(), checked ? QStringLiteral("0") : QStringLiteral("1"));
    QCOMPARE(form.value(), checked ? QStringLiteral("1") : QStringLiteral("0"));
}

void PanelSignalFormTest::commentIsKeptWhenFinished()
{
    PanelSignalForm form(0, entryOf(QStringLiteral("GW_VehicleSpeed")), nullptr, nullptr);
    QSignalSpy changes(&form, &PanelSignalForm::sigValueChanged);
    QTest::keyClicks(form.commentEdit(), QStringLiteral("front"));
    // Typed text is not yet the comment; Return takes it over. A comment is no signal value, so
    // sigValueChanged stays silent throughout.
    QVERIFY(form.comment().isEmpty());
    QTest::keyClick(form.commentEdit(), Qt::Key_Return);
    QCOMPARE(form.comment(), QStringLiteral("front"));
    QCOMPARE(changes.count(), 0);
}

void PanelSignalFormTest::dragging_data()
{
    QTest::addColumn<bool>("movable");
    QTest::addColumn<int>("button");
    QTest::addColumn<QPoint>("end");
    // The form starts at (50, 40) and is gripped at (10, 10). Moving to (30, 15) shifts it by (20,
    // 5), which gives (70, 45). In the other rows it has to stay where it was.
    QTest::newRow("left button while movable") << true << int(Qt::LeftButton) << QPoint(70, 45);
    QTest::newRow("right button") << true << int(Qt::RightButton) << QPoint(50, 40);
    QTest::newRow("not movable while the panel runs") << false << int(Qt::LeftButton) << QPoint(50, 40);
}

void PanelSignalFormTest::dragging()
{
    QFETCH(bool, movable);
    QFETCH(int, button);
    QFETCH(QPoint, end);
    QWidget canvas;
    canvas.resize(800, 600);
    PanelSignalForm form(0, entryOf(QStringLiteral("GW_VehicleSpeed")), nullptr, &canvas);
    form.move(50, 40);
    form.setMovable(movable);
    const auto mouseButton = Qt::MouseButton(button);
    press(&form, mouseButton, QPoint(10, 10));
    moveTo(&form, QPoint(30, 15), mouseButton);
    // After a real drag the form has moved, so this local point now maps to a new global one. The
    // release must not shift the form a second time.
    release(&form, mouseButton, QPoint(30, 15));
    QCOMPARE(form.pos(), end);
    // After the release a move drags nothing.
    moveTo(&form, QPoint(60, 60), Qt::NoButton);
    QCOMPARE(form.pos(), end);
}

void PanelSignalFormTest::deleteRequestGoesToTheReceiver()
{
    Receiver receiver;
    PanelSignalForm form(0, entryOf(QStringLiteral("GW_VehicleSpeed")), &receiver, nullptr);
    QCOMPARE(form.contextMenu()->actions().size(), 1);
    QCOMPARE(form.deleteAction()->text(), QStringLiteral("delete"));
    form.deleteAction()->trigger();
    // No event loop runs between the trigger and this check, so the request has to be delivered at
    // once and not posted.
    QCOMPARE(receiver.requests, QList<PanelSignalForm *>{&form});
    QCOMPARE(int(PanelCustomEvent::DeleteForm), 1234);
}

void PanelSignalFormTest::panelDeletesAFormWhenStopped()
{
    // Refusing while running needs frames to start: see the panel's frame
    // tests.
    QStringList warnings;
    PanelDialog::setWarner([&warnings](const QString &title, const QString &text) {
        warnings.append(title + QLatin1Char('|') + text);
    });
    // With neither a node nor a project the panel has nowhere to save, but adding and deleting
    // forms must still work.
    PanelDialog panel(QStringLiteral("Panel5_0001"), nullptr, nullptr, BusFlexRay1);
    PanelSignalForm *speed = panel.addSignal(entryOf(QStringLiteral("GW_VehicleSpeed")));
    // No kind is passed to addSignal here. The entry with one value text gets a line edit, the one
    // with two gets a combo box.
    PanelSignalForm *mode = panel.addSignal(
        entryOf(QStringLiteral("GW_PowerMode"), {QStringLiteral("Off"), QStringLiteral("Run")}));
    QVERIFY(speed->valueEdit());
    QVERIFY(mode->comboBox());
    QVERIFY(speed->isMovable());
    // The form leaves the panel's list at once, but the object may go later, since its own delete
    // action is still being handled during the trigger. The QPointer turns null when the form is
    // really gone, and the timed check runs the event loop until then.
    QPointer<PanelSignalForm> gone(speed);
    speed->deleteAction()->trigger();
    QCOMPARE(panel.forms(), QList<PanelSignalForm *>{mode});
    QVERIFY(warnings.isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(!gone, kTryTimeoutMs);
}

void PanelSignalFormTest::panelSavesAndLoadsItsForms()
{
    ViewRig rig(BusFlexRay1);
    ProjectStoreNode *node = rig.view->configNode()->child(QStringLiteral("Panel5_0001"));
    {
        // This dialog closes at the end of the block, so whatever the second one shows must have
        // come from the node.
        PanelDialog panel(QStringLiteral("Panel5_0001"), node, &rig.project, BusFlexRay1);
        PanelSignalForm *speed = panel.addSignal(entryOf(QStringLiteral("GW_VehicleSpeed")),
                                                 QStringLiteral("front axle"));
        speed->move(120, 200);
        static_cast<QAbstractSlider *>(speed->slider())->setValue(250);
        // The comma in "Run, hot" checks that value texts are not torn apart on their way through
        // the node; a plain comma-joined list would come back with one text too many.
        panel.addSignal(entryOf(QStringLiteral("GW_PowerMode"),
                                {QStringLiteral("Off"), QStringLiteral("Run, hot")}))
            ->comboBox()
            ->setCurrentIndex(1);
        panel.addSignal(entryOf(QStringLiteral("BCM_LowBeam_UB")));
        panel.saveConfig();
    }
    PanelDialog loaded(QStringLiteral("Panel5_0001"), node, &rig.project, BusFlexRay1);
    // Forms come back in the order of their nodes, which are named by
    // their signals.
    const QList<PanelSignalForm *> forms = loaded.forms();
    // Added as speed, mode, beam, the forms return sorted by name: BCM_LowBeam_UB, GW_PowerMode,
    // GW_VehicleSpeed. That puts speed at index 2.
    QCOMPARE(forms.size(), 3);
    QCOMPARE(forms.at(2)->signalName(), QStringLiteral("GW_VehicleSpeed"));
    QCOMPARE(forms.at(2)->value(), QStringLiteral("25"));
    QCOMPARE(forms.at(2)->comment(), QStringLiteral("front axle"));
    QCOMPARE(forms.at(2)->pos(), QPoint(120, 200));
    QCOMPARE(forms.at(1)->signalName(), QStringLiteral("GW_PowerMode"));
    QCOMPARE(forms.at(1)->comboBox()->currentText(), QStringLiteral("Run, hot"));
    QCOMPARE(forms.at(0)->signalName(), QStringLiteral("BCM_LowBeam_UB"));
    QCOMPARE(forms.at(0)->checkBox()->isChecked(), false);
    QCOMPARE(forms.at(0)->value(), QStringLiteral("0"));
}

void PanelSignalFormTest::panelRefusesASignalTwice()
{
    QStringList warnings;
    PanelDialog::setWarner([&warnings](const QString &title, const QString &text) {
        warnings.append(title + QLatin1Char('|') + text);
    });
    PanelDialog panel(QStringLiteral("Panel5_0001"), nullptr, nullptr, BusFlexRay1);
    QVERIFY(panel.addSignal(entryOf(QStringLiteral("GW_VehicleSpeed"))));
    // A refused signal gives a null pointer and one warning, and the form already there stays.
    QVERIFY(!panel.addSignal(entryOf(QStringLiteral("GW_VehicleSpeed"))));
    QCOMPARE(warnings, QStringList{QStringLiteral(
                           "Exist Already|Signal Has Already Existed In The Panel!!!")});
    QCOMPARE(panel.forms().size(), 1);
}

void PanelSignalFormTest::removedSignalsStayRemoved_data()
{
    QTest::addColumn<QStringList>("removed");
    QTest::addColumn<QStringList>("kept");
    const QString speed = QStringLiteral("GW_VehicleSpeed");
    const QString mode = QStringLiteral("GW_PowerMode");
    const QString beam = QStringLiteral("BCM_LowBeam_UB");
    QTest::newRow("none removed") << QStringList{} << QStringList{speed, mode, beam};
    QTest::newRow("the second removed") << QStringList{mode} << QStringList{speed, beam};
    QTest::newRow("first and last removed") << QStringList{speed, beam} << QStringList{mode};
    QTest::newRow("all removed") << QStringList{speed, mode, beam} << QStringList{};
}

void PanelSignalFormTest::removedSignalsStayRemoved()
{
    QFETCH(QStringList, removed);
    QFETCH(QStringList, kept);
    ViewRig rig(BusFlexRay1);
    ProjectStoreNode *node = rig.view->configNode()->child(QStringLiteral("Panel5_0001"));
    // Something else the block keeps under its node.
    node->child(QStringLiteral("Layout"))->child(QStringLiteral("type"))->setValue(QStringLiteral("Grid"));
    {
        PanelDialog panel(QStringLiteral("Panel5_0001"), node, &rig.project, BusFlexRay1);
        for (const QString &name : {QStringLiteral("GW_VehicleSpeed"), QStringLiteral("GW_PowerMode"),
                                    QStringLiteral("BCM_LowBeam_UB")})
            QVERIFY(panel.addSignal(entryOf(name)));
        panel.saveConfig();
    }
    {
        PanelDialog panel(QStringLiteral("Panel5_0001"), node, &rig.project, BusFlexRay1);
        QCOMPARE(panel.forms().size(), 3);
        // Each trigger takes a form out of the panel while the loop is still running, so the loop
        // relies on forms() giving a list of its own.
        for (PanelSignalForm *form : panel.forms()) {
            if (removed.contains(form->signalName()))
                form->deleteAction()->trigger();
        }
        // Writing the remaining forms is not enough: the nodes of the deleted ones must go as
        // well, or the next dialog would load them again.
        panel.saveConfig();
    }
    PanelDialog reopened(QStringLiteral("Panel5_0001"), node, &rig.project, BusFlexRay1);
    QStringList names;
    for (PanelSignalForm *form : reopened.forms())
        names.append(form->signalName());
    // Forms load in node order while the row lists its signals in the order they were added, so
    // both are sorted and only the contents are compared.
    names.sort();
    kept.sort();
    QCOMPARE(names, kept);
    QStringList children;
    node->childNames(children);
    QVERIFY(children.contains(QStringLiteral("Layout")));
    // The extra one is Layout, which saving must leave alone. With the second signal removed that
    // makes speed, beam and Layout, 3 in all; a leftover node would make it 4.
    QCOMPARE(children.size(), kept.size() + 1);
}

void PanelSignalFormTest::panelBlockSavesThroughItsFrame()
{
    ViewRig rig(BusFlexRay1);
    XBlock *block = rig.view->newVirtualItem(PanelItem);
    auto *panel = qobject_cast<XPanelBlock *>(block);
    QVERIFY(panel);
    QCOMPARE(panel->kind(), int(XBlock::PanelBlock));
    panel->panelFrame()->dialog()->addSignal(entryOf(QStringLiteral("GW_VehicleSpeed")));
    // Only the view is told to save. The form reaches the block's node only if the call is passed
    // down from the view to the panel dialog.
    rig.view->saveConfig();
    QCOMPARE(panel->configNode()->children().size(), 1);
    QCOMPARE(panel->configNode()->children().first()->children().value(QStringLiteral("type"))->value,
             QStringLiteral("SignalForm"));
}

CORVANE_TEST_CLASS(PanelSignalFormTest);

#include "tst_panelsignalform.moc"
