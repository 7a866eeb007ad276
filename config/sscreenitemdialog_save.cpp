/*
 * Turns the form into records in the configuration dialog's signal, message and widget tables and
 * sends a device command for each record it changes. applySettings reads and checks the form,
 * picks the signal and message slots, and only then lets setMessage, setSignal and storeWidget
 * write. Widgets refer to signals and messages by slot number and may share a slot, so an old slot
 * is deleted only once the widget has moved off it and no other defined widget uses it.
 * storeWidget leaves the slider position in m_sliderPosition for sendWidget, which reads the rest
 * from the stored record.
 */
#include "sscreenitemdialog.h"

#include "screensignalcoding.h"
#include "screenvaluecodec.h"
#include "sscreenconfigdialog.h"
#include "ui_sscreenitemdialog.h"

#include <device/xbusframe.h>
#include <device/xcmdframe.h>
#include <project/iproject.h>
#include <settings/typednumber.h>

using namespace ScreenValueCodec;

SScreenItemDialog::Prompts &screenItemPrompts();

namespace {

// What each widget command carries of the name: the device screen has room
// for so many characters.
int nameRoom(int kind)
{
    // The limit applies to the command only: sendWidget cuts the name, while the record keeps it
    // whole. A hotkey named "Headlights" (10 characters) is sent as "Headlight".
    switch (kind) {
    case ScreenTables::Hotkey:
        return 9;
    case ScreenTables::Checkbox:
        return 10;
    default:
        return 20;
    }
}

} // namespace

// OK: the widget is saved on one of three paths (same layout and message,
// new layout on the same message, another message), or erased when its
// settings are incomplete. Slots found by identifier or layout are shared
// and used unchanged.
bool SScreenItemDialog::applySettings()
{
    ScreenWidgetSettings *record = widget();
    if (!record)
        return false;
    // Remembered before storeWidget overwrites the record, because the clean-up at the end has to
    // know which slots the widget used to hold.
    const quint8 oldSignal = record->signalIndex;
    const quint8 oldMessage = record->messageIndex;

    // toUInt gives 0 for text that is no number, so an unreadable length counts as incomplete
    // settings below and leads to the erase question.
    const quint8 startBit = quint8(ui->leStartBit->text().toUInt());
    const quint8 bitLength = quint8(ui->leLength->text().toUInt());
    // The combo index itself is stored and sent as the byte order, and likewise for value type and
    // bus, so the order of the items in these combos must not change.
    const quint8 byteOrder = quint8(ui->cbByteOrder->currentIndex());
    const quint8 valueType = quint8(ui->cbValueType->currentIndex());
    const quint32 id = parseIdentifierText(ui->leMsgId->text());
    const quint8 bus = quint8(ui->cbBus->currentIndex());
    const bool canFd = ui->cbFormat->currentIndex() != 0;
    const quint8 dlc = quint8(ui->spMsgDlc->value());
    const quint16 cycleTime = quint16(ui->leMsgCycleTime->text().toUInt());
    const quint16 delayTime = quint16(ui->leMsgDelayTime->text().toUInt());
    const QByteArray data = payloadFromText(ui->leMsgRawData->text());
    const QString name = ui->leAlias->text();

    // The on box is tested first, so 2 wins if both boxes are ticked. Hotkeys and sliders share
    // one check box and know only 0 and 2.
    quint8 defaultState = 0;
    if (m_kind == ScreenTables::Checkbox)
        defaultState = ui->chkbox_ckOnValue->isChecked() ? 2 : ui->chkbox_ckOffValue->isChecked() ? 1 : 0;
    else
        defaultState = ui->hotkey_ckValue->isChecked() ? 2 : 0;

    if (name.isEmpty() || bitLength == 0 || id == 0) {
        if (!screenItemPrompts().confirmErase(nullptr, tr("Warning"),
                                              tr("The widget settings will be erased, are you sure?")))
            return false;
        // The widget has to let go of its slots first: the reference checks below scan this widget
        // too, and would still find the old slot numbers in its record.
        storeWidget(QString(), ScreenTables::NoSlot, ScreenTables::NoSlot, 0, 0, Vector::DBC::Signal(), 0, 0, 0);
        if (oldSignal != ScreenTables::NoSlot && !isSignalReferenced(oldSignal))
            deleteSignal(oldSignal);
        if (oldMessage != ScreenTables::NoSlot && !isMessageReferenced(oldMessage))
            deleteMessage(oldMessage);
        return true;
    }

    // Every number saved is read by the one rule: a field that holds none
    // is named, and nothing is saved or sent.
    double factor = 0, offset = 0, minimum = 0, maximum = 0, value = 0, offValue = 0;
    auto take = [this](QLineEdit *edit, const QLabel *label, double *target) {
        return takeNumber(TypedNumber::read(edit->text()), edit->text(), label, target);
    };
    auto takeCombo = [this](QComboBox *combo, const QLabel *label, double *target) {
        return takeNumber(comboValue(combo), combo->currentText(), label, target);
    };
    // The && chain stops at the first field that fails, so the user gets one message at a time.
    // The off value is read for check boxes only; for the other kinds it stays 0.
    const bool numbers =
        take(ui->leFactor, ui->label_5, &factor) && take(ui->leOffset, ui->label_6, &offset)
        && take(ui->leMin, ui->label_7, &minimum) && take(ui->leMax, ui->label_8, &maximum)
        && (m_kind == ScreenTables::Checkbox
                ? takeCombo(ui->chkbox_cbOnValue, ui->chkbox_lblOnValue, &value)
                      && takeCombo(ui->chkbox_cbOffValue, ui->chkbox_lblOffValue, &offValue)
                : takeCombo(ui->hotkey_cbValue, ui->hotkey_lblValue, &value));
    if (!numbers)
        return false;
    // A typed value the signal's bits cannot hold would reach the bus as
    // another value: refused like a text that is no number.
    const Vector::DBC::Signal coding = codingSignal();
    auto fits = [this](QComboBox *combo, const QLabel *label, double number) {
        if (valueFits(combo, number))
            return true;
        TypedNumber::showHint(combo->lineEdit(), rangeHint());
        screenItemPrompts().tellNoSlot(this, tr("Widget Settings"),
                                       tr("%1: %2 is beyond what the signal holds. %3")
                                           .arg(label->text(), combo->currentText(), rangeHint()));
        return false;
    };
    // As with the numbers, the first value that does not fit ends the check, and a check box needs
    // both of its values to fit.
    const bool inRange = m_kind == ScreenTables::Checkbox
                             ? fits(ui->chkbox_cbOnValue, ui->chkbox_lblOnValue, value)
                                   && fits(ui->chkbox_cbOffValue, ui->chkbox_lblOffValue, offValue)
                             : fits(ui->hotkey_cbValue, ui->hotkey_lblValue, value);
    if (!inRange)
        return false;

    // Both comparisons are made before any write, because signal() and message() refer to the
    // opened slots, which setSignal and setMessage may overwrite. Only start bit and length make a
    // layout: changing just the factor or byte order keeps sameLayout true and rewrites the signal
    // in place.
    const ScreenSignal &opened = signal();
    const bool sameLayout = m_signalSlot != ScreenTables::NoSlot && opened.startBit == startBit
                         && opened.bitLength == bitLength;
    const bool sameMessage = m_messageSlot != ScreenTables::NoSlot && message().id == id;

    // The slots a save needs, found before anything changes: with none
    // free, OK says so and sends nothing.
    quint8 signalSlot = m_signalSlot;
    bool newSignal = false;
    // A changed message also sends the signal through the search, even when its layout is
    // unchanged. The widget's own slot is still occupied at this point, so it can be found again
    // and kept.
    if (!(sameLayout && sameMessage)) {
        signalSlot = ScreenTables::NoSlot;
        if (!findSignal(startBit, bitLength, signalSlot)) {
            // The old slot is not released until after the save, so it does not count as free
            // here. With every slot in use, moving a signal from start bit 0 to an unused layout
            // at 8 is refused.
            newSignal = findFreeSignal(signalSlot) != nullptr;
            if (!newSignal) {
                screenItemPrompts().tellNoSlot(this, tr("Widget Settings"),
                                               tr("All %1 screen signals of the device are in use: erase a widget "
                                                  "that uses another signal first.")
                                                   .arg(int(ScreenTables::SlotCount)));
                return false;
            }
        }
    }
    quint8 messageSlot = m_messageSlot;
    bool newMessage = false;
    // With the same identifier the widget stays on its opened slot and no search is needed.
    // Otherwise an existing message with the new identifier is preferred to taking a free slot.
    if (!sameMessage) {
        messageSlot = ScreenTables::NoSlot;
        if (!findMessageById(id, messageSlot)) {
            newMessage = findFreeMessage(messageSlot) != nullptr;
            if (!newMessage) {
                screenItemPrompts().tellNoSlot(this, tr("Widget Settings"),
                                               tr("All %1 screen messages of the device are in use: erase a widget "
                                                  "that uses another message first.")
                                                   .arg(int(ScreenTables::SlotCount)));
                return false;
            }
        }
    }

    if (sameMessage) {
        // Paths A and B: the widget's own message is rewritten from the form.
        setMessage(messageSlot, cycleTime, delayTime, bus, id, dlc, data, canFd);
    } else if (newMessage) {
        // addMessage searches for the free slot again. Nothing has touched the message table since
        // the search above, so it arrives at the same one.
        addMessage(cycleTime, delayTime, bus, id, dlc, data, canFd, messageSlot);
    }
    // A signal slot found by layout may serve other widgets, so it is written only when it is
    // newly taken or when neither layout nor message changed. Message and signal go out before the
    // widget command that names their slots.
    if ((sameLayout && sameMessage) || newSignal)
        setSignal(signalSlot, startBit, bitLength, byteOrder, valueType, factor, offset, minimum, maximum, coding);
    storeWidget(name, signalSlot, messageSlot, value, defaultState, coding, offValue, minimum, maximum);
    // Comes after storeWidget, so this widget no longer counts as a user of the old slot. The
    // comparison with signalSlot protects a slot the widget has just kept.
    if (oldSignal != ScreenTables::NoSlot && oldSignal != signalSlot && !isSignalReferenced(oldSignal))
        deleteSignal(oldSignal);
    if (!sameMessage && oldMessage != ScreenTables::NoSlot && oldMessage != messageSlot
        && !isMessageReferenced(oldMessage))
        deleteMessage(oldMessage);
    return true;
}

// Leaves target untouched on failure, so callers must check the result before using the number.
// Line edits and value combos both pass through here, which gives them the same message.
bool SScreenItemDialog::takeNumber(const std::optional<double> &value, const QString &text, const QLabel *label,
                                   double *target)
{
    if (value) {
        *target = *value;
        return true;
    }
    screenItemPrompts().tellNoSlot(this, tr("Widget Settings"),
                                   tr("%1: \"%2\" is no number. %3")
                                       .arg(label->text(), text, TypedNumber::howToType()));
    return false;
}

// The slider position comes from the range saved with the widget, so a
// slider sharing another widget's signal slot still gets its own position.
// The raw values are the payload bits the device writes for the widget.
void SScreenItemDialog::storeWidget(const QString &name, quint8 signalSlot, quint8 messageSlot, double value,
                                    quint8 defaultState, const Vector::DBC::Signal &coding, double offValue,
                                    double minimum, double maximum)
{
    // Used without a null check: applySettings has already made sure that the widget exists.
    ScreenWidgetSettings *record = widget();
    record->name = name;
    record->signalIndex = signalSlot;
    record->messageIndex = messageSlot;
    record->value = value;
    record->rawValue = coding.bitsOfPhysical(value);
    record->defaultState = defaultState;
    // Reset on every store, so that a position computed earlier cannot leak into this command. It
    // stays 0 for hotkeys and check boxes, and for a slider whose factor is 0.
    m_sliderPosition = 0;
    if (m_kind == ScreenTables::Checkbox) {
        record->offValue = offValue;
        record->offRawValue = coding.bitsOfPhysical(offValue);
    } else if (m_kind != ScreenTables::Hotkey && coding.factor != 0) {
        // Position and limits are compared as raw values, all three coded by the same rules,
        // rather than as physical numbers.
        m_sliderPosition = sliderPosition(record->rawValue, coding.bitsOfPhysical(minimum),
                                          coding.bitsOfPhysical(maximum));
    }
    sendWidget();
}

// Sends what the record holds, so the record must be complete before the call. The kind decides
// the command: a check box adds its off value, a slider its position.
void SScreenItemDialog::sendWidget()
{
    const ScreenWidgetSettings *record = widget();
    const QString name = record->name.left(nameRoom(m_kind));
    const quint8 index = quint8(m_index);
    if (m_kind == ScreenTables::Hotkey) {
        send(XCmdFrame::buildScreenCmdSetHotkeyWidget(index, record->defaultState, record->messageIndex,
                                                      record->signalIndex, name, record->rawValue));
    } else if (m_kind == ScreenTables::Checkbox) {
        send(XCmdFrame::buildScreenCmdSetCheckboxWidget(index, record->defaultState, record->messageIndex,
                                                        record->signalIndex, name, record->rawValue,
                                                        record->offRawValue));
    } else {
        send(XCmdFrame::buildScreenCmdSetSliderWidget(index, record->defaultState, record->messageIndex,
                                                      record->signalIndex, name, m_sliderPosition,
                                                      record->rawValue));
    }
}

void SScreenItemDialog::setMessage(quint8 slot, quint16 cycleTime, quint16 delayTime, quint8 bus, quint32 id,
                                   quint8 dlc, const QByteArray &data, bool canFd)
{
    // A slot beyond the table's end is ignored: no record changes and no command goes out. The
    // other methods that write or delete a slot keep the same rule.
    if (slot >= m_configDialog->screenMessages().size())
        return;
    ScreenMessage &target = m_configDialog->screenMessages()[slot];
    target.id = id;
    // 0x7FF is the largest 11-bit identifier, so 0x7FF stays standard and 0x800 becomes extended.
    target.extended = id > 0x7FF; // the form buildIdBytes gives it below
    target.dlc = dlc;
    target.cycleTime = cycleTime;
    target.delayTime = delayTime;
    target.bus = bus;
    target.data = data;
    // The slot may hold an earlier frame, and the appends below would otherwise extend it. The
    // order is header byte, identifier bytes, payload; CAN FD sets the header's top bit, turning
    // 0x01 into 0x81.
    target.frameBytes.clear();
    target.frameBytes.append(char(headerFromBusId(bus) | (canFd ? 0x80 : 0x00)));
    target.frameBytes.append(buildIdBytes(id, bus, 1));
    target.frameBytes.append(data);
    send(XCmdFrame::buildScreenCmdSetMessage(slot, cycleTime, delayTime, target.frameBytes));
}

void SScreenItemDialog::addMessage(quint16 cycleTime, quint16 delayTime, quint8 bus, quint32 id, quint8 dlc,
                                   const QByteArray &data, bool canFd, quint8 &slot)
{
    if (findFreeMessage(slot))
        setMessage(slot, cycleTime, delayTime, bus, id, dlc, data, canFd);
}

void SScreenItemDialog::deleteMessage(quint8 slot)
{
    if (slot >= m_configDialog->screenMessages().size())
        return;
    // The record is replaced by a default-constructed one, so nothing of the old message stays
    // behind in the table.
    m_configDialog->screenMessages()[slot] = ScreenMessage();
    send(XCmdFrame::buildScreenCmdDeleteMessage(slot));
}

// The limits travel as 32-bit raw numbers, coded as the values are: held
// in what the bits hold, so a slider never reaches beyond them.
void SScreenItemDialog::setSignal(quint8 slot, quint8 startBit, quint8 bitLength, quint8 byteOrder,
                                  quint8 valueType, double factor, double offset, double minimum, double maximum,
                                  const Vector::DBC::Signal &coding)
{
    if (slot >= m_configDialog->screenSignals().size())
        return;
    ScreenSignal &target = m_configDialog->screenSignals()[slot];
    target.startBit = startBit;
    target.bitLength = bitLength;
    target.byteOrder = byteOrder;
    target.valueType = valueType;
    target.factor = factor;
    target.offset = offset;
    target.minimum = minimum;
    target.maximum = maximum;
    // The record keeps the physical limits, while the command carries them raw. With factor 0.5
    // and offset -40, a maximum of 60 is raw 200, since 200 * 0.5 - 40 = 60.
    send(XCmdFrame::buildScreenCmdSetSignal(slot, startBit, bitLength, byteOrder, valueType, factor, offset,
                                            coding.bitsOfPhysical(minimum) & 0xFFFFFFFFu,
                                            coding.bitsOfPhysical(maximum) & 0xFFFFFFFFu));
}

void SScreenItemDialog::deleteSignal(quint8 slot)
{
    if (slot >= m_configDialog->screenSignals().size())
        return;
    ScreenSignal &target = m_configDialog->screenSignals()[slot];
    target = ScreenSignal();
    send(XCmdFrame::buildScreenCmdDeleteSignal(slot));
}

// Takes the lowest free slot. When there is none it returns null and leaves slot as it was, which
// is why applySettings presets it to NoSlot. The pointer leads into the configuration dialog's
// table and must not be kept across a read-back.
ScreenSignal *SScreenItemDialog::findFreeSignal(quint8 &slot) const
{
    QVector<ScreenSignal> &table = m_configDialog->screenSignals();
    for (int i = 0; i < table.size(); ++i) {
        if (table[i].isFree()) {
            slot = quint8(i);
            return &table[i];
        }
    }
    return nullptr;
}

// Returns the first occupied slot with this start bit and length. Byte order, value type and
// scaling are not compared, so 8 bits at start bit 16 match whatever the factor is.
ScreenSignal *SScreenItemDialog::findSignal(quint8 startBit, quint8 bitLength, quint8 &slot) const
{
    QVector<ScreenSignal> &table = m_configDialog->screenSignals();
    for (int i = 0; i < table.size(); ++i) {
        if (!table[i].isFree() && table[i].startBit == startBit && table[i].bitLength == bitLength) {
            slot = quint8(i);
            return &table[i];
        }
    }
    return nullptr;
}

ScreenMessage *SScreenItemDialog::findFreeMessage(quint8 &slot) const
{
    QVector<ScreenMessage> &table = m_configDialog->screenMessages();
    for (int i = 0; i < table.size(); ++i) {
        if (table[i].isFree()) {
            slot = quint8(i);
            return &table[i];
        }
    }
    return nullptr;
}

// The identifier alone decides; bus, format and payload are not compared. Free slots are skipped,
// so leftover values in them cannot match.
ScreenMessage *SScreenItemDialog::findMessageById(quint32 id, quint8 &slot) const
{
    QVector<ScreenMessage> &table = m_configDialog->screenMessages();
    for (int i = 0; i < table.size(); ++i) {
        if (!table[i].isFree() && table[i].id == id) {
            slot = quint8(i);
            return &table[i];
        }
    }
    return nullptr;
}

// Looks through all three widget kinds, since a hotkey and a slider may share a signal. Undefined
// widgets do not count, but the widget being edited does, so its record must be updated before
// asking.
bool SScreenItemDialog::isSignalReferenced(quint8 slot) const
{
    for (int kind : {ScreenTables::Hotkey, ScreenTables::Checkbox, ScreenTables::Slider}) {
        for (const ScreenWidgetSettings &other : m_configDialog->widgets(kind)) {
            if (other.isDefined() && other.signalIndex == slot)
                return true;
        }
    }
    return false;
}

// Asked separately from the signal check, because widgets with different signals can share one
// message.
bool SScreenItemDialog::isMessageReferenced(quint8 slot) const
{
    for (int kind : {ScreenTables::Hotkey, ScreenTables::Checkbox, ScreenTables::Slider}) {
        for (const ScreenWidgetSettings &other : m_configDialog->widgets(kind)) {
            if (other.isDefined() && other.messageIndex == slot)
                return true;
        }
    }
    return false;
}

// Without a project the tables are still changed, but nothing is sent.
void SScreenItemDialog::send(const QByteArray &command)
{
    if (m_project)
        m_project->sendRawData(command);
}
