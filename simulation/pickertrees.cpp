/*
 * Fills an item model with one tree per call for a DBC network, an LDF network or a FIBEX channel:
 * its nodes, its messages, or its signals. Rows meant to be picked carry a reference under
 * ObjectRole: the node's name, or the key of a message; a signal row carries the key of the
 * message it belongs to, paired with a bus when one is given. A tree is built detached and its
 * root handed to the model last. The model is never cleared here, so repeated calls put several
 * networks side by side.
 */
#include "pickertrees.h"

#include <device/fibexframekey.h>
#include <device/hextext.h>

#include <ASAM/FIBEX.h>
#include <DBCHelper.h>
#include <Vector/DBC.h>
#include <ldfcore/ldfnetwork.h>

#include <QIcon>
#include <QStandardItemModel>

namespace PickerTrees {
namespace {

// Made once per tree and shared by its rows: QIcon is implicitly shared, so a row copies a handle
// and not the picture.
struct Icons
{
    QIcon network{QStringLiteral(":images/ic_network.png")};
    QIcon node{QStringLiteral(":images/ic_node.png")};
    QIcon message{QStringLiteral(":images/ic_message.png")};
    QIcon signal{QStringLiteral(":images/ic_signal.png")};
};

// The returned row has no owner until it is appended to a parent or a model. Without a valid
// object the role stays unset, so reading ObjectRole gives an invalid QVariant.
QStandardItem *item(const QIcon &icon, const QString &text, const QVariant &object = QVariant())
{
    auto *row = new QStandardItem(icon, text);
    if (object.isValid())
        row->setData(object, ObjectRole);
    return row;
}

// The name in column 0 and the identifier cells from column 2 on; "Tx Node"
// (column 1) stays empty.
void appendRow(QStandardItem *parent, QStandardItem *name, const QStringList &cells = {})
{
    if (cells.isEmpty()) {
        parent->appendRow(name);
        return;
    }
    QList<QStandardItem *> row;
    row.reserve(2 + cells.size());
    // The null item keeps column 1 free, so three cells land in columns 2, 3 and 4. Without it
    // they would stand one header too far left.
    row << name << nullptr;
    for (const QString &cell : cells)
        row << new QStandardItem(cell);
    parent->appendRow(row);
}

// Slot identifiers, base cycles and repetitions are signed in the model;
// widened as signed values, a negative one shows all 16 digits.
QString signedHex(qint64 value)
{
    // For example -1 becomes 2^64 - 1, shown as sixteen F digits.
    return hexNumberString(quint64(value));
}

QVariant withBus(const QVariant &reference, int bus)
{
    // Readers of ObjectRole meet two shapes: the bare reference for NoBus, else a list with the
    // reference at index 0 and the bus at index 1.
    if (bus == NoBus)
        return reference;
    return QVariantList{reference, bus};
}

// The message's key: a standard and an extended message of one number are
// two choices.
QVariant dbcReference(const Vector::DBC::Message &message)
{
    return QVariant(uint(Vector::DBC::Network::messageKey(message.id, message.extended)));
}

QVariant ldfReference(const ASAM::LDF::LdfFrame &frame)
{
    // Stored as int, where a DBC reference is a uint; whoever reads the role has to know which
    // kind of network the row came from.
    return QVariant(int(frame.id));
}

QVariant fibexReference(const ASAM::FIBEX::FBFrame &frame)
{
    // The slot alone does not name a frame: two frames can share a slot in different cycles, so
    // base cycle and repetition belong to the key.
    FibexFrameKey key;
    key.slotId = frame.slotId;
    key.baseCycle = frame.baseCycle;
    key.repetition = frame.cycleRepetition;
    return QVariant::fromValue(key);
}

QStringList fibexCells(const ASAM::FIBEX::FBFrame &frame)
{
    // The order must match columns 2 to 4 of fibexMessageHeaders: Id, BaseCycle, Repetition.
    return {signedHex(frame.slotId), signedHex(frame.baseCycle), signedHex(frame.cycleRepetition)};
}

// Folder rows carry no object: the pickers refuse them.
QStandardItem *folder(const QIcon &icon, const QString &text)
{
    return item(icon, text);
}

// Takes any range of frame pointers and skips null ones. A list returned by value may be passed
// directly: it lives until the call has ended, and rowOf is not kept.
template <typename Frames, typename RowOf>
void appendMessages(QStandardItem *parent, const Frames &frames, RowOf rowOf)
{
    for (const auto *frame : frames) {
        if (frame)
            rowOf(parent, *frame);
    }
}

} // namespace

QStringList nodeHeaders()
{
    return {QStringLiteral("Name"), QStringLiteral("Comment")};
}

QStringList messageHeaders()
{
    return {QStringLiteral("Name"), QStringLiteral("Tx Node"), QStringLiteral("Id"),
            QStringLiteral("Comment")};
}

QStringList fibexMessageHeaders()
{
    // The three identifier columns take the cells of fibexCells. FIBEX signal rows fill just the
    // first of them, with the slot.
    return {QStringLiteral("Name"),      QStringLiteral("Tx Node"),    QStringLiteral("Id"),
            QStringLiteral("BaseCycle"), QStringLiteral("Repetition"), QStringLiteral("Comment")};
}

// ------------------------------------------------------------- node trees --

void addNodeTree(QStandardItemModel *model, const Vector::DBC::Network &network)
{
    const Icons icons;
    QStandardItem *root = item(icons.network, network.name);
    QStandardItem *nodes = folder(icons.node, QStringLiteral("Nodes"));
    // The name serves as text and as object, so a picked node is identified by its name alone.
    for (const Vector::DBC::Node &node : network.nodes)
        appendRow(nodes, item(icons.node, node.name, node.name));
    root->appendRow(nodes);
    // Appended last: the model takes ownership of the whole subtree, and its views are told of one
    // insertion instead of one per row.
    model->appendRow(root);
}

void addNodeTree(QStandardItemModel *model, const ASAM::LDF::LdfNetwork &network)
{
    const Icons icons;
    QStandardItem *root = item(icons.network, network.name);
    QStandardItem *nodes = folder(icons.node, QStringLiteral("Nodes"));
    for (const ASAM::LDF::LdfNode *node : network.nodes) {
        if (node)
            appendRow(nodes, item(icons.node, node->name, node->name));
    }
    root->appendRow(nodes);
    model->appendRow(root);
}

void addNodeTree(QStandardItemModel *model, const ASAM::FIBEX::FBChannel &channel)
{
    const Icons icons;
    QStandardItem *root = item(icons.network, channel.name());
    QStandardItem *nodes = folder(icons.node, QStringLiteral("Nodes"));
    for (const ASAM::FIBEX::FBEcu *ecu : channel.nodes) {
        if (ecu)
            appendRow(nodes, item(icons.node, ecu->name(), ecu->name()));
    }
    root->appendRow(nodes);
    model->appendRow(root);
}

// ---------------------------------------------------------- message trees --

void addMessageTree(QStandardItemModel *model, const Vector::DBC::Network &network)
{
    const Icons icons;
    // One row maker serves the full list and the Tx and Rx folders, so a message has the same
    // reference wherever it is picked.
    const auto messageRow = [&icons](QStandardItem *parent, const Vector::DBC::Message &message) {
        appendRow(parent, item(icons.message, message.name, dbcReference(message)),
                  {hexNumberString(message.id)});
    };
    QStandardItem *root = item(icons.network, network.name);
    QStandardItem *messages = folder(icons.message, QStringLiteral("Messages"));
    for (const Vector::DBC::Message &message : network.messages)
        messageRow(messages, message);
    root->appendRow(messages);

    // The helper only reads, but takes the network as it is handed out.
    auto *readable = const_cast<Vector::DBC::Network *>(&network);
    QStandardItem *nodes = folder(icons.node, QStringLiteral("Nodes"));
    for (const Vector::DBC::Node &node : network.nodes) {
        // Unlike in the node trees, the node row gets no object here: in this tree a message is
        // the choice, and the node merely groups.
        QStandardItem *nodeRow = item(icons.node, node.name);
        QStandardItem *tx = folder(icons.message, QStringLiteral("Tx Messages"));
        appendMessages(tx, DBCHelper::getTxMessages4Node(node.name, readable), messageRow);
        QStandardItem *rx = folder(icons.message, QStringLiteral("Rx Messages"));
        appendMessages(rx, DBCHelper::getRxMessages4Node(node.name, readable), messageRow);
        nodeRow->appendRow(tx);
        nodeRow->appendRow(rx);
        appendRow(nodes, nodeRow);
    }
    root->appendRow(nodes);
    model->appendRow(root);
}

void addMessageTree(QStandardItemModel *model, const ASAM::LDF::LdfNetwork &network)
{
    const Icons icons;
    const auto messageRow = [&icons](QStandardItem *parent, const ASAM::LDF::LdfFrame &frame) {
        appendRow(parent, item(icons.message, frame.name, ldfReference(frame)),
                  {hexNumberString(frame.id)});
    };
    QStandardItem *root = item(icons.network, network.name);
    QStandardItem *messages = folder(icons.message, QStringLiteral("Messages"));
    appendMessages(messages, network.frames, messageRow);
    root->appendRow(messages);

    QStandardItem *nodes = folder(icons.node, QStringLiteral("Nodes"));
    for (const ASAM::LDF::LdfNode *node : network.nodes) {
        if (!node)
            continue;
        QStandardItem *nodeRow = item(icons.node, node->name);
        QStandardItem *tx = folder(icons.message, QStringLiteral("Tx Messages"));
        // Both lists come from the network by node name, so nodes sharing a name would show the
        // same frames.
        appendMessages(tx, network.getTxFramesForNode(node->name), messageRow);
        QStandardItem *rx = folder(icons.message, QStringLiteral("Rx Messages"));
        appendMessages(rx, network.getRxFramesForNode(node->name), messageRow);
        nodeRow->appendRow(tx);
        nodeRow->appendRow(rx);
        appendRow(nodes, nodeRow);
    }
    root->appendRow(nodes);
    model->appendRow(root);
}

void addMessageTree(QStandardItemModel *model, const ASAM::FIBEX::FBChannel &channel)
{
    const Icons icons;
    const auto messageRow = [&icons](QStandardItem *parent, const ASAM::FIBEX::FBFrame &frame) {
        appendRow(parent, item(icons.message, frame.name(), fibexReference(frame)), fibexCells(frame));
    };
    QStandardItem *root = item(icons.network, channel.name());
    QStandardItem *messages = folder(icons.message, QStringLiteral("Messages"));
    appendMessages(messages, channel.frames, messageRow);
    root->appendRow(messages);

    QStandardItem *nodes = folder(icons.node, QStringLiteral("Nodes"));
    for (const ASAM::FIBEX::FBEcu *ecu : channel.nodes) {
        if (!ecu)
            continue;
        QStandardItem *nodeRow = item(icons.node, ecu->name());
        QStandardItem *tx = folder(icons.message, QStringLiteral("Tx Messages"));
        // Taken as the ECU lists them, without a match against channel.frames. A frame of the
        // channel that one ECU sends and two others receive appears four times: once under
        // Messages, once under Tx and twice under Rx.
        appendMessages(tx, ecu->outputFrames, messageRow);
        QStandardItem *rx = folder(icons.message, QStringLiteral("Rx Messages"));
        appendMessages(rx, ecu->inputFrames, messageRow);
        nodeRow->appendRow(tx);
        nodeRow->appendRow(rx);
        appendRow(nodes, nodeRow);
    }
    root->appendRow(nodes);
    model->appendRow(root);
}

// ----------------------------------------------------------- signal trees --

namespace {

// Both halves of a signal tree from one walk over the messages: the flat
// "Signals" list, whose rows show their message's identifier, and the
// signals under each message row of "Messages".
class SignalTreeBuilder
{
public:
    // The three top rows stay detached until finishInto, which has to be called once, after the
    // last message.
    SignalTreeBuilder(const QString &rootName, int bus)
        : m_bus(bus),
          m_root(item(m_icons.network, rootName)),
          m_signals(folder(m_icons.signal, QStringLiteral("Signals"))),
          m_messages(folder(m_icons.message, QStringLiteral("Messages")))
    {
    }

    // Sets the message that the following addSignal calls belong to, so it must come before the
    // first of them: until then m_messageRow is null.
    void beginMessage(const QString &name, const QVariant &reference, const QString &id)
    {
        m_reference = withBus(reference, m_bus);
        m_id = id;
        // The message row has no object, since a signal is to be picked here and not its message.
        m_messageRow = item(m_icons.message, name);
        appendRow(m_messages, m_messageRow, {id});
    }

    void addSignal(const QString &name)
    {
        // Two separate items, because an item can have just one parent. Both refer to the message;
        // the signal itself is identified by the row's text. A signal name used in two messages
        // gives two flat rows, told apart by the identifier cell.
        appendRow(m_signals, item(m_icons.signal, name, m_reference), {m_id});
        appendRow(m_messageRow, item(m_icons.signal, name, m_reference));
    }

    void finishInto(QStandardItemModel *model)
    {
        // The order of these calls puts "Signals" above "Messages" in the view.
        m_root->appendRow(m_signals);
        m_root->appendRow(m_messages);
        model->appendRow(m_root);
    }

private:
    // Must stay declared before the row pointers: members are initialised in declaration order,
    // and those rows take their icons from here.
    const Icons m_icons;
    const int m_bus;
    QStandardItem *m_root;
    QStandardItem *m_signals;
    QStandardItem *m_messages;
    QStandardItem *m_messageRow = nullptr;
    QVariant m_reference;
    QString m_id;
};

} // namespace

void addSignalTree(QStandardItemModel *model, const Vector::DBC::Network &network, int bus)
{
    SignalTreeBuilder tree(network.name, bus);
    // A message with three signals adds three rows to "Signals" and one row with three children to
    // "Messages"; one without signals still gets its row under "Messages".
    for (const Vector::DBC::Message &message : network.messages) {
        tree.beginMessage(message.name, dbcReference(message), hexNumberString(message.id));
        for (const Vector::DBC::Signal &signal : message.signalMap)
            tree.addSignal(signal.name);
    }
    tree.finishInto(model);
}

void addSignalTree(QStandardItemModel *model, const ASAM::LDF::LdfNetwork &network, int bus)
{
    SignalTreeBuilder tree(network.name, bus);
    for (const ASAM::LDF::LdfFrame *frame : network.frames) {
        if (!frame)
            continue;
        tree.beginMessage(frame->name, ldfReference(*frame), hexNumberString(frame->id));
        // The signal names are the keys of this map, which a range-based loop over a Qt map would
        // not give; the offsets are not needed.
        for (auto it = frame->signalOffsets.cbegin(); it != frame->signalOffsets.cend(); ++it)
            tree.addSignal(it.key());
    }
    tree.finishInto(model);
}

void addSignalTree(QStandardItemModel *model, const ASAM::FIBEX::FBChannel &channel, int bus)
{
    SignalTreeBuilder tree(channel.name(), bus);
    for (const ASAM::FIBEX::FBFrame *frame : channel.frames) {
        if (!frame)
            continue;
        // The cell shows just the slot, while the reference holds the full key: frames sharing a
        // slot look alike in the flat list but remain different choices.
        tree.beginMessage(frame->name(), fibexReference(*frame), signedHex(frame->slotId));
        for (const ASAM::FIBEX::FBSignal *signal : frame->signalList) {
            if (signal)
                tree.addSignal(signal->name());
        }
    }
    tree.finishInto(model);
}

} // namespace PickerTrees
