/*
 * Edits one screen widget together with the message slot and signal slot it uses. openForWidget
 * picks the slots, ties them to the database and fills the form. From then on value and payload
 * follow each other: a value is coded into the payload through codingSignal and
 * writeValueToRawData, and a typed payload is decoded into the value whose box is ticked. Picking
 * a database signal refills the form. The tables belong to the parent configuration dialog, which
 * clears and rereads them when OK reports a change, so records are fetched anew through widget,
 * signal and message.
 */
#include "sscreenitemdialog.h"

#include "mydoublevalidator.h"
#include "screensignalcoding.h"
#include "screenvaluecodec.h"
#include "sscreenconfigdialog.h"
#include "ui_sscreenitemdialog.h"

#include <DBCHelper.h>
#include <Vector/DBC.h>
#include <project/projectshell.h>
#include <device/hextext.h>
#include <device/xframedata.h>
#include <project/databasemanager.h>
#include <project/iproject.h>
#include <settings/typednumber.h>
#include <simulation/xdialogobjselect.h>

#include <QLineEdit>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QSignalBlocker>

#include <cmath>

Q_LOGGING_CATEGORY(lcScreenItem, "corvane.screen")

using namespace ScreenValueCodec;

namespace {

// The largest payload a screen message can carry (CAN FD); a database
// message claiming more is cut to it.
const int MaxPayload = 64;

bool confirmEraseDefault(QWidget *parent, const QString &title, const QString &text)
{
    // No is the preselected button, and only an explicit Yes counts as consent.
    return QMessageBox::warning(parent, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        == QMessageBox::Yes;
}

void tellNoSlotDefault(QWidget *parent, const QString &title, const QString &text)
{
    QMessageBox::warning(parent, title, text);
}

SScreenItemDialog::Prompts defaultPrompts()
{
    return {confirmEraseDefault, tellNoSlotDefault};
}

// Text that is no number reads as 0, so an empty field means start bit 0 or length 0. Of a larger
// number the low eight bits remain: 300 becomes 44.
quint8 low8(const QString &text)
{
    return quint8(text.toUInt());
}

// Shortest text that reads back as the same double: 0.0625 stays 0.0625.
QString exactText(double value)
{
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

// A limit as numbers are shown, unless that text reads as no finite number
// (a double's largest, rounded up to 15 digits): then its exact text.
QString limitText(double value)
{
    const QString shown = TypedNumber::text(value);
    const std::optional<double> back = TypedNumber::read(shown);
    // The largest double, 1.7976931348623157e+308, becomes 1.79769313486232e+308 at 15 digits,
    // which lies above it and cannot be read back as a finite number.
    return back && std::isfinite(*back) ? shown : exactText(value);
}

} // namespace

// One set of prompts shared by all these dialogs and made on first use. It is returned by
// reference because setPrompts and resetPrompts assign through it.
SScreenItemDialog::Prompts &screenItemPrompts()
{
    static SScreenItemDialog::Prompts current = defaultPrompts();
    return current;
}

void SScreenItemDialog::setPrompts(const Prompts &prompts)
{
    screenItemPrompts() = prompts;
}

void SScreenItemDialog::resetPrompts()
{
    screenItemPrompts() = defaultPrompts();
}

// Needs an SScreenConfigDialog as its parent. With any other parent the cast gives null, widget
// finds no record and openForWidget returns without showing anything.
SScreenItemDialog::SScreenItemDialog(IProject *project, QWidget *parent)
    : QDialog(parent)
    , ui(new Ui::SScreenItemDialog)
    , m_project(project)
    , m_configDialog(qobject_cast<SScreenConfigDialog *>(parent))
{
    ui->setupUi(this);
    // Controls are sorted by object name, so a new control in this group follows the widget kind
    // only if its name contains hotkey, chkbox or slider. One that matches none is in no list, and
    // showControls leaves it alone.
    for (QWidget *control : ui->grpWidget->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        const QString name = control->objectName();
        if (name.contains(QLatin1String("hotkey")))
            m_hotkeyControls.append(control);
        else if (name.contains(QLatin1String("chkbox")))
            m_checkboxControls.append(control);
        else if (name.contains(QLatin1String("slider")))
            m_sliderControls.append(control);
    }
    // Also when the program changes the current item (clearing, refilling,
    // selecting): the payload follows the value shown.
    const QList<QPair<QComboBox *, void (SScreenItemDialog::*)()>> combos{
        {ui->hotkey_cbValue, &SScreenItemDialog::hotkey_cbValue_textEdited},
        {ui->chkbox_cbOnValue, &SScreenItemDialog::chkbox_cbOnValue_textEdited},
        {ui->chkbox_cbOffValue, &SScreenItemDialog::chkbox_cbOffValue_textEdited}};
    // The form must make these combo boxes editable, because lineEdit gives null otherwise.
    // textEdited reports typing only; a text set by the program does not emit it.
    for (const auto &combo : combos) {
        connect(combo.first->lineEdit(), &QLineEdit::textEdited, this, combo.second);
        connect(combo.first, qOverload<int>(&QComboBox::currentIndexChanged), this, combo.second);
        // A description picked while its item is current (after a typed
        // value) changes no index, but is a choice all the same.
        connect(combo.first, qOverload<int>(&QComboBox::activated), this, combo.second);
        // Any number until a database signal gives the value its range.
        combo.first->setValidator(new TypedNumberValidator(combo.first));
        TypedNumber::guard(combo.first);
    }
    for (QLineEdit *edit : {ui->leFactor, ui->leOffset, ui->leMin, ui->leMax}) {
        edit->setValidator(new TypedNumberValidator(edit));
        TypedNumber::guard(edit);
    }
}

SScreenItemDialog::~SScreenItemDialog()
{
    delete ui;
}

// Null without a configuration dialog or for an index outside the table. The pointer leads into
// that dialog's vector and goes stale with a refresh, so fetch it again instead of keeping it.
ScreenWidgetSettings *SScreenItemDialog::widget() const
{
    if (!m_configDialog)
        return nullptr;
    QVector<ScreenWidgetSettings> &table = m_configDialog->widgets(m_kind);
    return m_index >= 0 && m_index < table.size() ? &table[m_index] : nullptr;
}

// A slot number at or past the end of the table, as a widget without a slot has, yields a shared
// default signal, so callers can read the result without a null test.
const ScreenSignal &SScreenItemDialog::signal() const
{
    static const ScreenSignal none;
    if (!m_configDialog || m_signalSlot >= m_configDialog->screenSignals().size())
        return none;
    return m_configDialog->screenSignals()[m_signalSlot];
}

// Follows the same rule as signal: without a valid slot the bus, id and payload are those of a
// default message.
const ScreenMessage &SScreenItemDialog::message() const
{
    static const ScreenMessage none;
    if (!m_configDialog || m_messageSlot >= m_configDialog->screenMessages().size())
        return none;
    return m_configDialog->screenMessages()[m_messageSlot];
}

void SScreenItemDialog::openForWidget(int kind, int index)
{
    m_kind = kind;
    m_index = index;
    ScreenWidgetSettings *record = widget();
    if (!record)
        return;
    // A widget without a slot opens with the first free one; when none is
    // free it opens with none, and OK says so.
    m_signalSlot = record->signalIndex;
    if (m_signalSlot >= ScreenTables::SlotCount) {
        m_signalSlot = ScreenTables::NoSlot;
        findFreeSignal(m_signalSlot);
    }
    m_messageSlot = record->messageIndex;
    if (m_messageSlot >= ScreenTables::SlotCount) {
        m_messageSlot = ScreenTables::NoSlot;
        findFreeMessage(m_messageSlot);
    }

    // Asked only now that the slots are settled, because the bus of the chosen message decides
    // which database applies.
    m_network = DataBaseManager::instance()->dbcNetwork(message().bus);
    if (m_network && m_messageSlot != ScreenTables::NoSlot && m_signalSlot != ScreenTables::NoSlot) {
        ScreenMessage &slotMessage = m_configDialog->screenMessages()[m_messageSlot];
        ScreenSignal &slotSignal = m_configDialog->screenSignals()[m_signalSlot];
        // The message comes first, since the signal is searched for inside it. Signal replies
        // carry no name, only a layout and scaling, so start bit and length have to identify the
        // database signal.
        slotMessage.dbcMessage = m_network->findMsgByID(slotMessage.id, slotMessage.extended);
        slotSignal.dbcSignal = findDbcSignal(slotSignal.startBit, slotSignal.bitLength, slotMessage.dbcMessage);
    }
    const ScreenSignal &slotSignal = signal();
    // The dialog keeps its own copy, so that codingSignal does not depend on the database's object
    // staying in place.
    m_dbcSignal.reset(slotSignal.dbcSignal ? new Vector::DBC::Signal(*slotSignal.dbcSignal) : nullptr);
    // Read back by the rules they were written by: a signed signal's
    // negative values stay negative, a double's pattern is its number.
    const Vector::DBC::Signal coding = ScreenSignalCoding::codingSignal(slotSignal, m_dbcSignal.get());
    // takeWidget stores raw values only: the signal that turns them into physical numbers is known
    // for certain once the slots have been resolved.
    record->value = coding.physicalOfBits(record->rawValue);
    if (kind == ScreenTables::Checkbox)
        record->offValue = coding.physicalOfBits(record->offRawValue);
    // Visibility is settled before adjustSize, which fits the window to the controls on show.
    showControls();
    fillForm();
    adjustSize();
    show();
    raise();
}

// A slider is edited through the hotkey controls, so its own stay hidden. The other methods
// likewise ask only whether the kind is a check box.
void SScreenItemDialog::showControls()
{
    const bool checkbox = m_kind == ScreenTables::Checkbox;
    for (QWidget *control : qAsConst(m_hotkeyControls))
        control->setVisible(!checkbox);
    for (QWidget *control : qAsConst(m_checkboxControls))
        control->setVisible(checkbox);
    for (QWidget *control : qAsConst(m_sliderControls))
        control->setVisible(false);
}

// Gives nothing while either text is not a number. Callers then leave the signal's bits alone
// instead of coding with an assumed scale.
std::optional<SScreenItemDialog::Scaling> SScreenItemDialog::scaling() const
{
    const std::optional<double> factor = TypedNumber::read(ui->leFactor->text());
    const std::optional<double> offset = TypedNumber::read(ui->leOffset->text());
    if (!factor || !offset)
        return std::nullopt;
    return Scaling{*factor, *offset};
}

// Reads the layout as the form shows it now, edits included. With unreadable scaling the factor
// and offset keep the defaults of a new ScreenSignal, which is why writeValueToRawData tests
// scaling for itself.
ScreenSignal SScreenItemDialog::formLayout() const
{
    ScreenSignal layout;
    layout.startBit = low8(ui->leStartBit->text());
    layout.bitLength = low8(ui->leLength->text());
    layout.byteOrder = quint8(ui->cbByteOrder->currentIndex());
    layout.valueType = quint8(ui->cbValueType->currentIndex());
    if (const std::optional<Scaling> scale = scaling()) {
        layout.factor = scale->factor;
        layout.offset = scale->offset;
    }
    return layout;
}

// Built afresh on each call, so an edit to the length, order or scaling takes effect with the next
// value that is coded.
Vector::DBC::Signal SScreenItemDialog::codingSignal() const
{
    return ScreenSignalCoding::codingSignal(formLayout(), m_dbcSignal.get());
}

// A text found in the list, compared without regard to case, passes without a range test, since
// the entries come from the signal's own descriptions.
bool SScreenItemDialog::valueFits(QComboBox *combo, double value) const
{
    if (combo->findText(combo->currentText(), Qt::MatchFixedString) >= 0)
        return true;
    return ScreenSignalCoding::holds(codingSignal(), value);
}

QString SScreenItemDialog::rangeHint() const
{
    const std::pair<double, double> range = ScreenSignalCoding::typedRange(codingSignal());
    return tr("Type a number from %1 to %2: the signal's bits hold no other value.")
        .arg(TypedNumber::text(range.first), TypedNumber::text(range.second));
}

QString SScreenItemDialog::valueText(double value) const
{
    // The text must give the same bits back and read as the value itself:
    // rounding takes a shorter text to the same raw value (-0.04 for -0.0375
    // at a factor of 0.0625).
    const QString shown = TypedNumber::text(value);
    const bool scaled = scaling().has_value();
    const Vector::DBC::Signal coding = codingSignal();
    const quint64 bits = coding.bitsOfPhysical(value);
    // The search starts at two decimals and stops at the first text that passes: 5 becomes 5.00,
    // and 0.0625 needs four decimals. A number too small for 15 decimals, such as 1e-20, ends in
    // exactText.
    for (int decimals = 2; decimals <= 15; ++decimals) {
        const QString text = QString::number(value, 'f', decimals);
        if (TypedNumber::text(text.toDouble()) == shown && (!scaled || coding.bitsOfPhysical(text.toDouble()) == bits))
            return text;
    }
    return exactText(value);
}

// Needs a record, which openForWidget has made sure of. The layout and scaling go in before the
// values, because valueText reads them back from the form to code each value.
void SScreenItemDialog::fillForm()
{
    const ScreenWidgetSettings *record = widget();
    const ScreenSignal &slotSignal = signal();
    const ScreenMessage &slotMessage = message();
    ui->cbBus->setCurrentIndex(slotMessage.bus != 0 ? 1 : 0);
    ui->cbFormat->setCurrentIndex(slotMessage.format ? 1 : 0);
    ui->leAlias->setText(record->name);
    ui->leLength->setText(QString::number(slotSignal.bitLength));
    ui->leStartBit->setText(QString::number(slotSignal.startBit));
    ui->cbByteOrder->setCurrentIndex(slotSignal.byteOrder != 0 ? 1 : 0);
    ui->cbValueType->setCurrentIndex(slotSignal.valueType != 0 ? 1 : 0);
    ui->leFactor->setText(exactText(slotSignal.factor));
    ui->leOffset->setText(exactText(slotSignal.offset));
    ui->leMin->setText(exactText(slotSignal.minimum));
    ui->leMax->setText(exactText(slotSignal.maximum));
    if (m_kind == ScreenTables::Checkbox) {
        // A stored state of 1 ticks the off value and 2 the on value; any other ticks neither. For
        // the other kinds any state but 0 ticks the single box.
        ui->chkbox_ckOffValue->setChecked(record->defaultState == 1);
        ui->chkbox_ckOnValue->setChecked(record->defaultState == 2);
        refillValueCombo(ui->chkbox_cbOffValue, valueText(record->offValue), slotSignal.dbcSignal);
        refillValueCombo(ui->chkbox_cbOnValue, valueText(record->value), slotSignal.dbcSignal);
    } else {
        ui->hotkey_ckValue->setChecked(record->defaultState != 0);
        refillValueCombo(ui->hotkey_cbValue, valueText(record->value), slotSignal.dbcSignal);
    }
    ui->leMsgName->clear();
    ui->leSigName->clear();
    if (slotMessage.dbcMessage)
        ui->leMsgName->setText(slotMessage.dbcMessage->name);
    if (slotSignal.dbcSignal)
        ui->leSigName->setText(slotSignal.dbcSignal->name);
    // The payload last: the value slots above rewrote it.
    ui->leMsgId->setText(hexNumberString(slotMessage.id));
    ui->spMsgDlc->setValue(slotMessage.dlc);
    ui->leMsgRawData->setText(hexByteString(slotMessage.data));
    ui->leMsgCycleTime->setText(QString::number(slotMessage.cycleTime));
    ui->leMsgDelayTime->setText(QString::number(slotMessage.delayTime));
}

// Changes the form alone: the chosen slots and the tables stay as they are. The database signal is
// dropped first, so that the zeros set below are not coded by it.
void SScreenItemDialog::clearForm()
{
    m_dbcSignal.reset();
    ui->cbBus->setCurrentIndex(0);
    ui->cbFormat->setCurrentIndex(0);
    ui->leAlias->clear();
    ui->leLength->setText(QStringLiteral("0"));
    ui->leStartBit->setText(QStringLiteral("0"));
    ui->cbByteOrder->setCurrentIndex(0);
    ui->cbValueType->setCurrentIndex(0);
    for (QLineEdit *edit : {ui->leFactor, ui->leOffset, ui->leMin, ui->leMax})
        edit->setText(QStringLiteral("0"));
    ui->hotkey_ckValue->setChecked(false);
    ui->hotkey_cbValue->clear();
    setComboValue(ui->hotkey_cbValue, QStringLiteral("0"));
    ui->chkbox_ckOffValue->setChecked(false);
    ui->chkbox_ckOnValue->setChecked(false);
    for (QComboBox *combo : {ui->chkbox_cbOffValue, ui->chkbox_cbOnValue}) {
        combo->clear();
        setComboValue(combo, QStringLiteral("0"));
    }
    ui->leMsgName->clear();
    ui->leSigName->clear();
    ui->leMsgId->setText(QStringLiteral("0x00"));
    // Length and payload come after the value boxes. Clearing those can run their slots, which
    // would pad the payload to the former length again.
    ui->spMsgDlc->setValue(0);
    ui->leMsgRawData->clear();
    ui->leMsgCycleTime->setText(QStringLiteral("0"));
    ui->leMsgDelayTime->setText(QStringLiteral("0"));
}

// Fits the payload to the message length and, if asked, puts the value into the signal's bits. At
// a length of 8, three typed bytes gain five zero bytes and ten bytes lose the last two. setText
// emits no textEdited, so the result does not come back through on_leMsgRawData_textEdited.
void SScreenItemDialog::writeValueToRawData(double value, bool write)
{
    const quint8 startBit = low8(ui->leStartBit->text());
    const quint8 bitLength = low8(ui->leLength->text());
    const bool intel = ui->cbByteOrder->currentIndex() != 0;
    const std::optional<Scaling> scale = scaling();
    const int dlc = quint8(ui->spMsgDlc->value());
    QByteArray bytes = payloadFromText(ui->leMsgRawData->text());
    if (bytes.size() < dlc)
        bytes.append(QByteArray(dlc - bytes.size(), '\0'));
    else
        bytes.truncate(dlc);
    // Without a factor and an offset there is no raw value to write.
    if (write && scale)
        insertRawValue(bytes, intel, startBit, bitLength, codingSignal().bitsOfPhysical(value));
    ui->leMsgRawData->setText(hexByteString(bytes));
}

double SScreenItemDialog::defaultPhysicalValue(quint32 id, quint8 startBit, double factor, double offset,
                                               Vector::DBC::Network *network) const
{
    // The form holds a number alone: it names the message by value.
    const Vector::DBC::Message *dbcMessage = network ? network->findMsgByID(id, false) : nullptr;
    if (dbcMessage) {
        // The start bit alone identifies the signal here, and the first match is taken.
        for (const Vector::DBC::Signal &dbcSignal : dbcMessage->signalMap) {
            if (dbcSignal.startBit == startBit)
                return dbcSignal.physicalOfBits(DBCHelper::getDefaultSignalBits(&dbcSignal, network));
        }
    }
    // A signal the database does not know gets the physical value of raw 0: with a factor of 0.5
    // and an offset of -40 that is -40.
    return offset + factor * 0;
}

// Runs when no default value is ticked any more, and returns the signal's bits to the database's
// start value. Without readable scaling only the length of the payload is adjusted.
void SScreenItemDialog::writeDatabaseDefault()
{
    const std::optional<Scaling> scale = scaling();
    if (!scale) {
        writeValueToRawData(0, false);
        return;
    }
    writeValueToRawData(defaultPhysicalValue(parseIdentifierText(ui->leMsgId->text()), low8(ui->leStartBit->text()),
                                             scale->factor, scale->offset, m_network),
                        true);
}

void SScreenItemDialog::writeComboValue(QComboBox *combo, bool write)
{
    // A value still being typed (a sign, a separator) leaves the payload's
    // field as it is; so does one the signal's bits cannot hold, which
    // would reach the bus as another value.
    const std::optional<double> value = comboValue(combo);
    // A text that gives no number counts as fitting, so that an unfinished entry brings up no
    // hint; the missing value still holds back the write below. The hint also waits for the box to
    // be ticked, since an unticked value is not written.
    const bool fits = !value || valueFits(combo, *value);
    if (write && !fits)
        TypedNumber::showHint(combo->lineEdit(), rangeHint());
    // Called even when there is nothing to write, because the payload still has to be fitted to
    // the message length.
    writeValueToRawData(value.value_or(0), write && value && fits);
}

// The tick decides whether the value reaches the payload: with the box empty it can be edited
// without touching the signal's bits.
void SScreenItemDialog::hotkey_cbValue_textEdited()
{
    writeComboValue(ui->hotkey_cbValue, ui->hotkey_ckValue->isChecked());
}

void SScreenItemDialog::chkbox_cbOnValue_textEdited()
{
    writeComboValue(ui->chkbox_cbOnValue, ui->chkbox_ckOnValue->isChecked());
}

void SScreenItemDialog::chkbox_cbOffValue_textEdited()
{
    writeComboValue(ui->chkbox_cbOffValue, ui->chkbox_ckOffValue->isChecked());
}

// The way back from bytes to value. With an Intel signal of 8 unsigned bits at start bit 0, a
// factor of 0.5 and an offset of -40, a first byte of 64 hex is raw 100 and shows as 10.00, unless
// a list entry has that value.
void SScreenItemDialog::on_leMsgRawData_textEdited(const QString &text)
{
    const quint8 startBit = low8(ui->leStartBit->text());
    const quint8 bitLength = low8(ui->leLength->text());
    const bool intel = ui->cbByteOrder->currentIndex() != 0;
    const std::optional<Scaling> scale = scaling();
    const QByteArray bytes = payloadFromText(text);
    const quint64 raw = extractRawValue(bytes, intel, startBit, bitLength);
    // Only a ticked value follows the payload. With none ticked the target stays null, and just
    // the message length is updated.
    QComboBox *target = nullptr;
    if (m_kind != ScreenTables::Checkbox) {
        if (ui->hotkey_ckValue->isChecked())
            target = ui->hotkey_cbValue;
    } else if (ui->chkbox_ckOnValue->isChecked()) {
        target = ui->chkbox_cbOnValue;
    } else if (ui->chkbox_ckOffValue->isChecked()) {
        target = ui->chkbox_cbOffValue;
    }
    if (target && scale)
        setComboValue(target, valueText(codingSignal().physicalOfBits(raw)));
    // The payload text has the focus while it is typed in, so on_spMsgDlc_valueChanged ignores
    // this change of length.
    ui->spMsgDlc->setValue(bytes.size());
}

void SScreenItemDialog::on_spMsgDlc_valueChanged(int)
{
    // Only a length the user sets in this field refits the payload. The program's own changes, as
    // in fillForm, clearForm and applyDbcSignal, are followed by setting or clearing the payload
    // itself.
    if (!ui->spMsgDlc->hasFocus())
        return;
    // With neither check box value ticked the last branch runs; as its box is empty too, only the
    // payload's length changes.
    if (m_kind != ScreenTables::Checkbox)
        hotkey_cbValue_textEdited();
    else if (ui->chkbox_ckOnValue->isChecked())
        chkbox_cbOnValue_textEdited();
    else
        chkbox_cbOffValue_textEdited();
}

void SScreenItemDialog::on_hotkey_ckValue_stateChanged(int state)
{
    if (state == Qt::Checked)
        hotkey_cbValue_textEdited();
    else
        writeDatabaseDefault();
}

// Keeps the on and off boxes exclusive. Ticking one unticks the other, whose slot then runs, finds
// this box ticked and writes nothing. The database default goes in only when both are empty.
void SScreenItemDialog::on_chkbox_ckOnValue_stateChanged(int state)
{
    if (state == Qt::Checked) {
        chkbox_cbOnValue_textEdited();
        if (ui->chkbox_ckOffValue->isChecked())
            ui->chkbox_ckOffValue->setChecked(false);
    } else if (!ui->chkbox_ckOffValue->isChecked()) {
        writeDatabaseDefault();
    }
}

// The mirror of the on box. The off value is written before the on box is cleared, and the nested
// call does not overwrite it because this box already counts as ticked.
void SScreenItemDialog::on_chkbox_ckOffValue_stateChanged(int state)
{
    if (state == Qt::Checked) {
        chkbox_cbOffValue_textEdited();
        if (ui->chkbox_ckOnValue->isChecked())
            ui->chkbox_ckOnValue->setChecked(false);
    } else if (!ui->chkbox_ckOnValue->isChecked()) {
        writeDatabaseDefault();
    }
}

// Gives no value while the text is neither in the list nor a readable number, which
// writeComboValue takes as nothing to write.
std::optional<double> SScreenItemDialog::comboValue(QComboBox *combo) const
{
    if (combo->findText(combo->currentText(), Qt::MatchFixedString) >= 0)
        return combo->currentData().toDouble();
    return TypedNumber::read(combo->currentText());
}

void SScreenItemDialog::setComboValue(QComboBox *combo, const QString &text)
{
    // An entry is preferred to a bare number, first by its text and then by its value: 0.00
    // selects an entry named Off whose number is 0. Among entries of equal value the first one
    // wins.
    int found = combo->findText(text, Qt::MatchFixedString);
    const std::optional<double> number = TypedNumber::read(text);
    for (int i = 0; found < 0 && number && i < combo->count(); ++i) {
        if (combo->itemData(i).toDouble() == *number)
            found = i;
    }
    if (found >= 0) {
        // A change of index runs the value slot and so rewrites the payload. The edit text set in
        // the other branch runs no such slot.
        combo->setCurrentIndex(found);
    } else {
        // A value the program shows is no refused keystroke: a start value
        // with more decimals than may be typed brings up no hint.
        const QSignalBlocker quiet(combo->lineEdit());
        combo->setEditText(text);
    }
}

// Adds to the list without clearing it, which refillValueCombo does first. The signal must not be
// null. The first entry added to an empty combo box becomes current and runs the value slot, so
// fillForm and applyDbcSignal set the payload after their refills.
void SScreenItemDialog::fillValueCombo(Vector::DBC::Signal *dbcSignal, QComboBox *combo)
{
    combo->setEditable(true);
    // By the database's own keys, which a 32-bit pair would cut: -1 "SNA"
    // of an unsigned signal is all its bits set.
    for (auto it = dbcSignal->valueDescriptions.cbegin(); it != dbcSignal->valueDescriptions.cend(); ++it)
        combo->addItem(it.value(), ScreenSignalCoding::physicalOfDescription(*dbcSignal, it.key()));
    const std::pair<double, double> range = ScreenSignalCoding::typedRange(*dbcSignal);
    const double bottom = range.first;
    const double top = range.second;
    // One validator per combo: a refill replaces the last one.
    if (auto *old = qobject_cast<TypedNumberValidator *>(const_cast<QValidator *>(combo->validator())))
        old->deleteLater();
    auto *validator = new MyDoubleValidator(bottom, top, 2, combo);
    validator->setNotation(QDoubleValidator::StandardNotation);
    // Until this call the combo box still points to its former validator, which is why that one is
    // deleted later and not at once.
    combo->setValidator(validator);
    TypedNumber::guard(combo);
    qCDebug(lcScreenItem).noquote() << QStringLiteral("min = %1, max = %2")
                                           .arg(QString::number(bottom, 'g', 6), QString::number(top, 'g', 6));
}

// Without a database signal the list stays empty and the text alone is shown.
void SScreenItemDialog::refillValueCombo(QComboBox *combo, const QString &text, Vector::DBC::Signal *dbcSignal)
{
    combo->clear();
    if (dbcSignal)
        fillValueCombo(dbcSignal, combo);
    setComboValue(combo, text);
}

// Start bit and length must both agree, so a slot with a different length is not taken for the
// database signal. Multiplexed signals can share both, and then the first one in signalMap is
// returned.
Vector::DBC::Signal *SScreenItemDialog::findDbcSignal(quint8 startBit, quint8 bitLength,
                                                      Vector::DBC::Message *dbcMessage) const
{
    if (!dbcMessage)
        return nullptr;
    for (Vector::DBC::Signal &dbcSignal : dbcMessage->signalMap) {
        if (dbcSignal.startBit == startBit && dbcSignal.bitSize == bitLength)
            return &dbcSignal;
    }
    return nullptr;
}

// The message must not be null; applyDbcSignal calls this only after it has found one.
QByteArray SScreenItemDialog::defaultMessageData(const Vector::DBC::Message *dbcMessage,
                                                 Vector::DBC::Network *network) const
{
    // As a generator sends the message: exact start values, only the
    // signals their multiplexors select, in a length a frame has.
    XFrameData frame;
    frame.initFromDbcMessage(dbcMessage->id, network, BusCan1, dbcMessage->extended);
    return frame.data().left(MaxPayload);
}

void SScreenItemDialog::on_pbDbcSignal_clicked()
{
    // The picker is obtained from the project and is not deleted here. exec blocks until the user
    // has chosen, and 0 means the choice was cancelled.
    XDialogDbcSignalSelect *picker = m_project ? m_project->dbcSignalSelect() : nullptr;
    if (!picker || picker->exec() == 0)
        return;
    QString name;
    int id = 0;
    if (picker->selectedSignal(name, id)) {
        qCDebug(lcScreenItem).noquote() << QStringLiteral("select signal = %1, id = %2").arg(name).arg(id);
        // The picker hands the message key over as an int; the cast gives back the same 32 bits
        // even if the top one made it negative.
        applyDbcSignal(name, quint32(id));
    } else {
        qCDebug(lcScreenItem) << "no signal selected";
    }
}

void SScreenItemDialog::applyDbcSignal(const QString &name, quint32 messageKey)
{
    using Vector::DBC::Network;
    ProjectShell *shell = m_project && m_project->mainWindow() ? m_project->shell() : nullptr;
    // The interface selected in the main window decides which database is searched. Without a main
    // window the project's current interface does, and without a project it is channel 0.
    const int channel = shell ? shell->currentInterfaceIndex() : (m_project ? m_project->currentInterface() : 0);
    Vector::DBC::Network *network = DataBaseManager::instance()->dbcNetwork(channel);
    Vector::DBC::Message *dbcMessage =
        network ? network->findMsgByID(Network::keyId(messageKey), Network::keyExtended(messageKey))
                : nullptr;
    // A missing database, message or signal all end in a null here, so one test covers the three
    // and the form stays unchanged unless the signal is found.
    Vector::DBC::Signal *dbcSignal = dbcMessage ? dbcMessage->findSignalByName(name) : nullptr;
    if (!dbcSignal)
        return;
    ui->leAlias->setText(dbcSignal->name);
    ui->leSigName->setText(dbcSignal->name);
    ui->leLength->setText(QString::number(dbcSignal->bitSize));
    ui->leStartBit->setText(QString::number(dbcSignal->startBit));
    // A DBC file marks Motorola order with 0 and Intel order with 1, and an unsigned signal with a
    // plus sign. Index 0 is thus Motorola, which agrees with writeValueToRawData taking any other
    // index as Intel.
    ui->cbByteOrder->setCurrentIndex(dbcSignal->byteOrder == '0' ? 0 : 1);
    ui->cbValueType->setCurrentIndex(dbcSignal->valueType == '+' ? 0 : 1);
    // The scaling exact: OK saves it as read from the texts, and the values
    // are coded by the database signal only while it is the same. The range
    // is the one a value may be typed in, within what the bits hold, shown
    // as numbers are shown (-3276.7, not the product's -3276.7000000000003).
    m_dbcSignal = std::make_unique<const Vector::DBC::Signal>(*dbcSignal);
    ui->leFactor->setText(exactText(dbcSignal->factor));
    ui->leOffset->setText(exactText(dbcSignal->offset));
    const std::pair<double, double> range = ScreenSignalCoding::typedRange(*dbcSignal);
    ui->leMin->setText(limitText(range.first));
    ui->leMax->setText(limitText(range.second));
    const QString defaultText =
        exactText(dbcSignal->physicalOfBits(DBCHelper::getDefaultSignalBits(dbcSignal, network)));
    // The refills can run the value slots, which code with the layout, scaling and m_dbcSignal
    // from the form. All of these must be set above, or the value would be coded by the former
    // signal.
    if (m_kind != ScreenTables::Checkbox) {
        refillValueCombo(ui->hotkey_cbValue, defaultText, dbcSignal);
    } else {
        refillValueCombo(ui->chkbox_cbOnValue, defaultText, dbcSignal);
        refillValueCombo(ui->chkbox_cbOffValue, defaultText, dbcSignal);
    }
    ui->leMsgName->setText(dbcMessage->name);
    ui->leMsgId->setText(hexNumberString(dbcMessage->id));
    // This stays below the refills, whose slots write into the payload: the start values of the
    // whole message replace whatever they left there.
    const QByteArray payload = defaultMessageData(dbcMessage, network);
    ui->spMsgDlc->setValue(payload.size());
    ui->leMsgRawData->setText(hexByteString(payload));
    ui->leMsgCycleTime->setText(QString::number(DBCHelper::getMessageCycleTime(
        dbcMessage, network, reinterpret_cast<const unsigned char *>(payload.constData()))));
    ui->cbFormat->setCurrentIndex(DBCHelper::isMessageForamtFD(dbcMessage, network) ? 1 : 0);
}

void SScreenItemDialog::on_pbClear_clicked()
{
    clearForm();
}

// If the settings are not applied the dialog stays open with its entries. widgetChanged goes out
// before accept, and the configuration dialog answers it at once by clearing its tables, so no
// record fetched earlier may be used after the emit.
void SScreenItemDialog::on_pbOk_clicked()
{
    if (!applySettings())
        return;
    emit widgetChanged();
    accept();
}

// Edits dropped here do not come back, because the next openForWidget fills the form from the
// tables again.
void SScreenItemDialog::on_pbCancel_clicked()
{
    reject();
}
