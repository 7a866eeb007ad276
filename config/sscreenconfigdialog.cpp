/*
 * Mirrors the screen tables of a connected device and shows its hotkeys, check boxes and sliders
 * as buttons. A full refresh empties the tables, sends one read request per table and opens a two
 * second window. Replies reach handleCmdResponse, which sorts them by sub command into messages,
 * signals and widgets; takeWidget also puts the name on the matching button. Replies that come
 * after the window has closed, or with an index outside their table, are dropped. A clicked button
 * opens one shared settings dialog, and a change reported by it starts the next full refresh.
 */
#include "sscreenconfigdialog.h"

#include "screenvaluecodec.h"
#include "sscreenitemdialog.h"
#include "ui_sscreenconfigdialog.h"

#include <Vector/DBC.h>
#include <device/xbusframe.h>
#include <device/xcmdframe.h>
#include <project/databasemanager.h>
#include <project/iproject.h>

#include <QPushButton>
#include <QSignalMapper>
#include <QTimer>

// The pictures live in the static core library: registered by hand, and
// outside any namespace, as Q_INIT_RESOURCE requires.
static void initScreenImages()
{
    Q_INIT_RESOURCE(screenimages);
}

namespace {

// A slot number from the device: anything outside the tables is no slot, so
// nothing indexes a table with it.
quint8 checkedSlot(quint8 slot)
{
    return slot < ScreenTables::SlotCount ? slot : quint8(ScreenTables::NoSlot);
}

} // namespace

// setupUi also connects slots by name, so on_pbCancel_clicked depends on the button keeping its
// object name. A null project is accepted: no replies are connected and readFromDevice sends
// nothing.
SScreenConfigDialog::SScreenConfigDialog(IProject *project, QWidget *parent)
    : QDialog(parent), ui(new Ui::SScreenConfigDialog), m_project(project), m_replyWindow(new QTimer(this))
{
    // Before the form is built, so that a picture the form names can already be found.
    initScreenImages();
    ui->setupUi(this);
    // The device shows no monitor items: the page stays a hidden child.
    ui->tabWidget->removeTab(3);

    m_replyWindow->setSingleShot(true);
    m_replyWindow->setInterval(ReplyWindowMs);
    // Expiry only sets a flag that handleCmdResponse tests. The reply connection stays, so a later
    // read merely has to clear the flag.
    connect(m_replyWindow, &QTimer::timeout, this, [this] { m_readWindowClosed = true; });

    auto *mapper = new QSignalMapper(this);
    connect(mapper, &QSignalMapper::mappedInt, this, &SScreenConfigDialog::screenWidgetClicked);
    // The three maps must be filled before the loop below, which gives a mapping only to the
    // buttons found here.
    mapButtons(ui->wdHotkey, m_hotkeyButtons, ScreenTables::Hotkey);
    mapButtons(ui->wdChkbox, m_checkboxButtons, ScreenTables::Checkbox);
    mapButtons(ui->wdSlider, m_sliderButtons, ScreenTables::Slider);
    for (QMap<int, QPushButton *> *buttons : {&m_hotkeyButtons, &m_checkboxButtons, &m_sliderButtons}) {
        const int kind = buttons == &m_hotkeyButtons ? ScreenTables::Hotkey
                       : buttons == &m_checkboxButtons ? ScreenTables::Checkbox
                                                        : ScreenTables::Slider;
        for (auto it = buttons->cbegin(); it != buttons->cend(); ++it) {
            // Kind and index travel in one int with the index in the low byte: index 2 of kind 2
            // becomes 0x202, or 514, and screenWidgetClicked splits it again. An index above 255
            // would spill into the kind.
            mapper->setMapping(it.value(), it.key() | (kind << 8));
            connect(it.value(), &QPushButton::clicked, mapper, qOverload<>(&QSignalMapper::map));
        }
    }
    if (m_project)
        connect(m_project, &Project::halCmdFrameResponse, this, &SScreenConfigDialog::handleCmdResponse);
}

SScreenConfigDialog::~SScreenConfigDialog()
{
    // The timer, the mapper and the settings dialog are children of this dialog and go with it;
    // the form object has no such owner.
    delete ui;
}

// A button's index is the number in its name less one: pbHk_1 is hotkey 0.
void SScreenConfigDialog::mapButtons(QWidget *panel, QMap<int, QPushButton *> &buttons, int)
{
    for (QPushButton *button : panel->findChildren<QPushButton *>()) {
        const QStringList parts = button->objectName().split(QLatin1Char('_'));
        // Only a name with exactly one underscore and a number of 1 or more after it counts:
        // pbHk_10 gives index 9, while pbHk_0 would give -1 and is passed over.
        if (parts.size() != 2)
            continue;
        bool ok = false;
        const int index = parts.at(1).toInt(&ok) - 1;
        if (!ok || index < 0)
            continue;
        // Two buttons with the same number would share one key, and the one found later would
        // replace the other.
        buttons.insert(index, button);
        // The panel's small font: a button's own style sheet keeps it from
        // inheriting it, and a name of nine letters must fit a hotkey.
        button->setFont(panel->font());
    }
}

// A kind that is neither hotkey nor check box falls to the sliders, as it does in widgetButton.
// clearTables replaces the vectors' contents, so a pointer to an element must not be kept across a
// refresh.
QVector<ScreenWidgetSettings> &SScreenConfigDialog::widgets(int kind)
{
    if (kind == ScreenTables::Hotkey)
        return m_hotkeys;
    if (kind == ScreenTables::Checkbox)
        return m_checkboxes;
    return m_sliders;
}

// Gives null for an index without a button, so takeWidget tests the result before it sets a text.
QPushButton *SScreenConfigDialog::widgetButton(int kind, int index) const
{
    const QMap<int, QPushButton *> &buttons = kind == ScreenTables::Hotkey     ? m_hotkeyButtons
                                              : kind == ScreenTables::Checkbox ? m_checkboxButtons
                                                                               : m_sliderButtons;
    return buttons.value(index);
}

void SScreenConfigDialog::refreshFromDevice(int flags)
{
    // Cleared before reading, because a reply overwrites only the entry it names: a widget the
    // device no longer reports would otherwise stay on show.
    if (flags & 1)
        clearTables();
    readFromDevice(flags & ~2);
    show();
    raise();
}

void SScreenConfigDialog::readFromDevice(int flags)
{
    // Reopened before anything is sent, so that no reply is turned away by the flag left from an
    // earlier read.
    m_readWindowClosed = false;
    if ((flags & 1) && m_project) {
        // Each request has four bytes: 08 F0, the sub command and FF. 0x02 reads messages, 0x12
        // signals, 0x22 hotkeys, 0x32 check boxes and 0x42 sliders, the codes by which
        // handleCmdResponse sorts the replies.
        for (quint8 sub : {0x02, 0x12, 0x22, 0x32, 0x42})
            m_project->sendRawData(QByteArray::fromRawData("\x08\xF0", 2) + char(sub) + char(0xFF));
    }
    m_replyWindow->start();
}

void SScreenConfigDialog::clearTables()
{
    // The tables get their size here. Until this has run once they are empty, and every index in a
    // reply is out of range.
    m_hotkeys = QVector<ScreenWidgetSettings>(ScreenTables::HotkeyCount);
    m_checkboxes = QVector<ScreenWidgetSettings>(ScreenTables::CheckboxCount);
    m_sliders = QVector<ScreenWidgetSettings>(ScreenTables::SliderCount);
    m_screenSignals = QVector<ScreenSignal>(ScreenTables::SlotCount);
    m_screenMessages = QVector<ScreenMessage>(ScreenTables::SlotCount);
    for (const QMap<int, QPushButton *> *buttons : {&m_hotkeyButtons, &m_checkboxButtons, &m_sliderButtons}) {
        for (QPushButton *button : *buttons)
            button->setText(QString());
    }
}

void SScreenConfigDialog::handleCmdResponse(const QByteArray &raw)
{
    if (m_readWindowClosed || raw.size() < 2)
        return;
    // Together the two masks let through 0x08 to 0x0B: the upper five bits must be 00001 and bit 2
    // must be clear, which refuses 0x0C to 0x0F.
    const quint8 header = quint8(raw.at(0));
    // Device command replies only, not channel commands.
    if ((header & 0xF8) != 0x08 || (header & 0x04))
        return;
    const XCmdFrame frame(raw);
    if (frame.responseType() != CmdResponseScreen)
        return;
    int index = -1;
    // Each reply type is taken under two codes, such as 0x20 and 0x22, and parsed alike; the reads
    // sent by this dialog use the second. The parsers return 0 on success.
    switch (frame.subCommand()) {
    case 0x00:
    case 0x02: {
        quint16 cycle = 0, delay = 0;
        quint8 messageHeader = 0;
        QByteArray bytes;
        if (frame.parseCmdResponseScreenMessage(index, cycle, delay, messageHeader, bytes) == 0
            && index >= 0 && index < m_screenMessages.size())
            takeMessage(index, cycle, delay, messageHeader, bytes);
        break;
    }
    case 0x10:
    case 0x12: {
        // Parsed into locals first, so that a reply that fails to parse or names no slot leaves
        // the table as it was.
        quint8 startBit = 0, bitLength = 0, byteOrder = 0, valueType = 0;
        double factor = 0, offset = 0;
        quint64 rawMinimum = 0, rawMaximum = 0;
        if (frame.parseCmdResponseScreenSignal(index, startBit, bitLength, byteOrder, valueType, factor, offset,
                                               rawMinimum, rawMaximum) != 0
            || index < 0 || index >= m_screenSignals.size())
            break;
        ScreenSignal &signal = m_screenSignals[index];
        signal.startBit = startBit;
        signal.bitLength = bitLength;
        signal.byteOrder = byteOrder;
        signal.valueType = valueType;
        signal.factor = factor;
        signal.offset = offset;
        // The limits arrive as raw values and are stored as physical numbers, converted with the
        // factor, offset and value type of the same reply.
        signal.minimum = ScreenValueCodec::limitToPhysical(rawMinimum, factor, offset, valueType);
        signal.maximum = ScreenValueCodec::limitToPhysical(rawMaximum, factor, offset, valueType);
        break;
    }
    case 0x20:
    case 0x22: {
        quint8 state = 0, messageSlot = 0, signalSlot = 0, nameLength = 0;
        QByteArray name;
        quint64 value = 0;
        // The index goes on unchecked, unlike in the two cases above, since takeWidget tests it
        // against the table it picks.
        if (frame.parseCmdResponseScreenHotkeyWidget(index, state, messageSlot, signalSlot, nameLength, name, value) == 0)
            takeWidget(ScreenTables::Hotkey, index, state, messageSlot, signalSlot, name, value, 0);
        break;
    }
    case 0x30:
    case 0x32: {
        quint8 state = 0, messageSlot = 0, signalSlot = 0, nameLength = 0;
        QByteArray name;
        quint64 on = 0, off = 0;
        if (frame.parseCmdResponseScreenCheckboxWidget(index, state, messageSlot, signalSlot, nameLength, name, on, off)
            == 0)
            takeWidget(ScreenTables::Checkbox, index, state, messageSlot, signalSlot, name, on, off);
        break;
    }
    case 0x40:
    case 0x42: {
        quint8 state = 0, messageSlot = 0, signalSlot = 0, nameLength = 0, position = 0;
        QByteArray name;
        quint64 value = 0;
        if (frame.parseCmdResponseScreenSliderWidget(index, state, messageSlot, signalSlot, nameLength, name, position,
                                                     value)
            == 0)
            takeWidget(ScreenTables::Slider, index, state, messageSlot, signalSlot, name, value, 0);
        break;
    }
    default:
        break;
    }
}

// Expects an index already checked by the caller. The header and bytes are kept as received for
// any bus, but format, id and data are unpacked only for the two CAN buses.
void SScreenConfigDialog::takeMessage(int index, quint16 cycleTime, quint16 delayTime, quint8 header,
                                      const QByteArray &messageBytes)
{
    ScreenMessage &message = m_screenMessages[index];
    message.cycleTime = cycleTime;
    message.delayTime = delayTime;
    message.frameBytes.clear();
    message.frameBytes.append(char(header));
    message.frameBytes.append(messageBytes);
    const int bus = busIdFromHeader(header);
    // A negative result, meaning no bus was found, is stored as 0xFF, which fails the CAN test
    // below.
    message.bus = bus < 0 ? quint8(0xFF) : quint8(bus);
    if (message.bus != BusCan1 && message.bus != BusCan2)
        return;
    message.format = (header & 0x80) ? 1 : 0;
    const XBusFrame frame(message.bus, false, false, false, false, messageBytes);
    if (frame.isValid()) {
        message.id = frame.id();
        message.extended = frame.isExtended();
        message.dlc = quint8(frame.dataLength());
        message.data = frame.data();
    }
    if (Vector::DBC::Network *network = DataBaseManager::instance()->dbcNetwork(message.bus))
        message.dbcMessage = network->findMsgByID(message.id, message.extended);
}

// offRawValue counts only for a check box. The hotkey and slider calls pass 0, and the off value
// in their records is left alone.
void SScreenConfigDialog::takeWidget(int kind, int index, quint8 defaultState, quint8 messageSlot,
                                     quint8 signalSlot, const QByteArray &name, quint64 rawValue,
                                     quint64 offRawValue)
{
    QVector<ScreenWidgetSettings> &table = widgets(kind);
    if (index < 0 || index >= table.size())
        return;
    ScreenWidgetSettings &widget = table[index];
    widget.defaultState = defaultState;
    widget.messageIndex = checkedSlot(messageSlot);
    widget.signalIndex = checkedSlot(signalSlot);
    widget.name = QString::fromUtf8(name);
    widget.rawValue = rawValue;
    if (kind == ScreenTables::Checkbox)
        widget.offRawValue = offRawValue;
    if (QPushButton *button = widgetButton(kind, index))
        button->setText(widget.name);
}

void SScreenConfigDialog::screenWidgetClicked(int param)
{
    const int kind = (param >> 8) & 0xFF;
    const int index = param & 0xFF;
    // Built at the first click and then reused. Its parent must be this dialog, because the
    // settings dialog reaches the tables by casting its parent.
    if (!m_widgetDialog) {
        m_widgetDialog = new SScreenItemDialog(m_project, this);
        m_widgetDialog->setModal(false);
        // Reading everything back makes the tables hold what the device reports, not what was
        // entered.
        connect(m_widgetDialog, &SScreenItemDialog::widgetChanged, this, [this] { refreshFromDevice(1); });
    }
    m_widgetDialog->openForWidget(kind, index);
}

void SScreenConfigDialog::on_pbCancel_clicked()
{
    // This hides the dialog but keeps the tables, and replies are still taken while the window is
    // open.
    reject();
}
