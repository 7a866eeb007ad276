#pragma once

#include <QByteArray>
#include <QString>

namespace Vector {
namespace DBC {
class Message;
class Signal;
} // namespace DBC
} // namespace Vector

// The records of the device's on-board screen tables, mirrored in memory by
// the screen configuration dialog and edited by the widget settings dialog.
// A default record is an empty one; slot number 255 stands for no slot.
namespace ScreenTables {
enum : int {
    HotkeyCount = 20,
    CheckboxCount = 21,
    SliderCount = 5,
    SlotCount = 47,
    NoSlot = 255,
};
enum WidgetKind : int { Hotkey = 1, Checkbox = 2, Slider = 3 };
} // namespace ScreenTables

// One widget: a hotkey, a check box or a slider.
struct ScreenWidgetSettings
{
    QString name; // empty: the widget is not defined
    // 0 no default; 1 the Off value (check box only); 2 the value or the On
    // value is the default.
    quint8 defaultState = 0;
    quint8 signalIndex = ScreenTables::NoSlot;
    quint8 messageIndex = ScreenTables::NoSlot;
    quint64 rawValue = 0;    // value, or the check box's On value
    quint64 offRawValue = 0; // the check box's Off value
    double value = 0;
    double offValue = 0;

    bool isDefined() const
    {
        return !name.isEmpty() && signalIndex != ScreenTables::NoSlot && messageIndex != ScreenTables::NoSlot;
    }
};

// One message slot; an id of 0 marks a free slot.
struct ScreenMessage
{
    quint16 cycleTime = 0;
    quint16 delayTime = 0;
    QByteArray frameBytes; // header byte, identifier bytes, data, as sent
    quint8 bus = 0;        // 0 CAN 1, 1 CAN 2
    quint32 id = 0;
    bool extended = false; // the identifier's form as the device holds it
    quint8 dlc = 0;
    quint8 format = 0; // 0 classic CAN, 1 CAN FD
    QByteArray data;
    Vector::DBC::Message *dbcMessage = nullptr; // not owned

    bool isFree() const { return id == 0; }
};

// One signal slot; a bit length of 0 marks a free slot.
struct ScreenSignal
{
    quint8 startBit = 0;
    quint8 bitLength = 0;
    quint8 byteOrder = 0; // 0 Motorola, 1 Intel
    quint8 valueType = 0; // 0 unsigned, 1 signed
    double factor = 0;
    double offset = 0;
    double minimum = 0;
    double maximum = 0;
    Vector::DBC::Signal *dbcSignal = nullptr; // not owned

    bool isFree() const { return bitLength == 0; }
};
