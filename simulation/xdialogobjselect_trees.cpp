// The ten pickers: which database each reads, its tree and its reader.
#include "xdialogobjselect.h"

#include "pickertrees.h"

#include <device/xbusframe.h>
#include <project/databasemanager.h>

#include <ASAM/FIBEX.h>
#include <Vector/DBC.h>
#include <ldfcore/ldfnetwork.h>

#include <QStandardItemModel>

using namespace PickerTrees;

namespace {

// Outputs are written only for an object row.
template <typename Convert>
bool readObject(bool chosen, const QString &rowName, QString &name, Convert convert)
{
    if (!chosen)
        return false;
    name = rowName;
    // convert holds the caller's object variable by reference and runs only here, after
    // selectedRow() has filled it.
    convert();
    return true;
}

// A node reader names any chosen row, folders too, and is true only for a
// node row.
bool readNode(bool chosen, const QString &rowName, QString &name)
{
    // The row name is null until selectedRow() writes one, so with nothing chosen the caller's
    // name stays.
    if (!rowName.isNull())
        name = rowName;
    return chosen;
}

} // namespace

// ------------------------------------------------------------------ DBC --

XDialogDbcNodeSelect::XDialogDbcNodeSelect(IProject *project, QWidget *parent)
    : XDialogObjSelect(project, parent)
{
    setWindowTitle(tr("Nodes"));
}

XDialogDbcNodeSelect::~XDialogDbcNodeSelect() = default;

// The base has just emptied the model. The network is asked for anew at each rebuild, since
// loading or unloading can change it; without one the method returns before attachModel(), which
// leaves a tree with neither rows nor headers. Otherwise the order is headers, rows, then
// attachModel(), whose header fit needs the columns to exist.
void XDialogDbcNodeSelect::loadObjects(int bus)
{
    m_network = DataBaseManager::instance()->dbcNetwork(bus);
    if (!m_network)
        return;
    m_model->setHorizontalHeaderLabels(nodeHeaders());
    addNodeTree(m_model, *m_network);
    // true fits only the first column to its contents.
    attachModel(true);
}

XDialogDbcMsgSelect::XDialogDbcMsgSelect(IProject *project, QWidget *parent)
    : XDialogObjSelect(project, parent)
{
    setWindowTitle(tr("Messages"));
}

XDialogDbcMsgSelect::~XDialogDbcMsgSelect() = default;

// Works as the node picker does, with the message tree; each object row holds the identifier that
// selectedMessage() reads.
void XDialogDbcMsgSelect::loadObjects(int bus)
{
    m_network = DataBaseManager::instance()->dbcNetwork(bus);
    if (!m_network)
        return;
    m_model->setHorizontalHeaderLabels(messageHeaders());
    addMessageTree(m_model, *m_network);
    // false fits the first and, where it exists, the third column.
    attachModel(false);
}

XDialogDbcSignalSelect::XDialogDbcSignalSelect(IProject *project, QWidget *parent)
    : XDialogObjSelect(project, parent)
{
    setWindowTitle(tr("Signals"));
}

XDialogDbcSignalSelect::~XDialogDbcSignalSelect() = default;

// The rows use the message columns, and a signal row's object is its message's identifier rather
// than anything of the signal itself.
void XDialogDbcSignalSelect::loadObjects(int bus)
{
    m_network = DataBaseManager::instance()->dbcNetwork(bus);
    if (!m_network)
        return;
    m_model->setHorizontalHeaderLabels(messageHeaders());
    addSignalTree(m_model, *m_network);
    attachModel(false);
}

// ------------------------------------------------------------------ LDF --

XDialogLdfNodeSelect::XDialogLdfNodeSelect(IProject *project, QWidget *parent)
    : XDialogObjSelect(project, parent)
{
    setWindowTitle(tr("Nodes"));
}

XDialogLdfNodeSelect::~XDialogLdfNodeSelect() = default;

// The tree functions are overloaded on the database type, so passing an LdfNetwork picks the LIN
// tree.
void XDialogLdfNodeSelect::loadObjects(int bus)
{
    m_network = DataBaseManager::instance()->ldfNetwork(bus);
    if (!m_network)
        return;
    m_model->setHorizontalHeaderLabels(nodeHeaders());
    addNodeTree(m_model, *m_network);
    attachModel(true);
}

XDialogLdfMsgSelect::XDialogLdfMsgSelect(IProject *project, QWidget *parent)
    : XDialogObjSelect(project, parent)
{
    setWindowTitle(tr("Messages"));
}

XDialogLdfMsgSelect::~XDialogLdfMsgSelect() = default;

void XDialogLdfMsgSelect::loadObjects(int bus)
{
    m_network = DataBaseManager::instance()->ldfNetwork(bus);
    if (!m_network)
        return;
    m_model->setHorizontalHeaderLabels(messageHeaders());
    addMessageTree(m_model, *m_network);
    attachModel(false);
}

XDialogLdfSignalSelect::XDialogLdfSignalSelect(IProject *project, QWidget *parent)
    : XDialogObjSelect(project, parent)
{
    setWindowTitle(tr("Signals"));
}

XDialogLdfSignalSelect::~XDialogLdfSignalSelect() = default;

void XDialogLdfSignalSelect::loadObjects(int bus)
{
    m_network = DataBaseManager::instance()->ldfNetwork(bus);
    if (!m_network)
        return;
    m_model->setHorizontalHeaderLabels(messageHeaders());
    addSignalTree(m_model, *m_network);
    attachModel(false);
}

// ---------------------------------------------------------------- FIBEX --
// One FIBEX database serves every interface, so these pickers show it
// whichever interface is current.

XDialogFibexNodeSelect::XDialogFibexNodeSelect(IProject *project, QWidget *parent)
    : XDialogObjSelect(project, parent)
{
    setWindowTitle(tr("Nodes"));
}

XDialogFibexNodeSelect::~XDialogFibexNodeSelect() = default;

// The nodes are those of channel "Channel_A"; a database without it gives
// an empty tree.
void XDialogFibexNodeSelect::loadObjects(int bus)
{
    m_fibex = DataBaseManager::instance()->fibexModel(bus);
    if (!m_fibex)
        return;
    const ASAM::FIBEX::FBChannel *channel = m_fibex->getChannelByName(QStringLiteral("Channel_A"));
    if (!channel)
        return;
    m_model->setHorizontalHeaderLabels(nodeHeaders());
    addNodeTree(m_model, *channel);
    attachModel(true);
}

XDialogFibexMsgSelect::XDialogFibexMsgSelect(IProject *project, QWidget *parent)
    : XDialogObjSelect(project, parent)
{
    setWindowTitle(tr("Messages"));
}

XDialogFibexMsgSelect::~XDialogFibexMsgSelect() = default;

// The frames of the first channel; a database without channels gives an
// empty tree.
void XDialogFibexMsgSelect::loadObjects(int bus)
{
    m_fibex = DataBaseManager::instance()->fibexModel(bus);
    // The tests run left to right: first() may only be called on a list that is not empty.
    if (!m_fibex || m_fibex->channels.isEmpty() || !m_fibex->channels.first())
        return;
    m_model->setHorizontalHeaderLabels(fibexMessageHeaders());
    addMessageTree(m_model, *m_fibex->channels.first());
    attachModel(false);
}

XDialogFibexSignalSelect::XDialogFibexSignalSelect(IProject *project, QWidget *parent)
    : XDialogObjSelect(project, parent)
{
    setWindowTitle(tr("Signals"));
}

XDialogFibexSignalSelect::~XDialogFibexSignalSelect() = default;

void XDialogFibexSignalSelect::loadObjects(int bus)
{
    m_fibex = DataBaseManager::instance()->fibexModel(bus);
    if (!m_fibex)
        return;
    m_model->setHorizontalHeaderLabels(messageHeaders());
    // Every channel adds its signals to the one model, whereas the node picker reads a named
    // channel and the message picker the first. A database without channels still gets its
    // headers.
    for (const ASAM::FIBEX::FBChannel *channel : m_fibex->channels) {
        if (channel)
            addSignalTree(m_model, *channel);
    }
    attachModel(false);
}

// ---------------------------------------------------------- all signals --

XDialogAllSignalSelect::XDialogAllSignalSelect(IProject *project, QWidget *parent)
    : XDialogObjSelect(project, parent)
{
    // Makes setSelectedSignal() store a list of reference and bus, the form selectedSignal() below
    // unpacks; a bare reference would be refused there.
    m_rowsNameTheirBus = true;
    setWindowTitle(tr("Signals"));
}

XDialogAllSignalSelect::~XDialogAllSignalSelect() = default;

// Every loaded database of every bus, whatever the interface.
void XDialogAllSignalSelect::loadObjects(int bus)
{
    // The interface still governs the rebuild: showEvent() calls this again when it changed,
    // though the rows come from the same databases.
    Q_UNUSED(bus)
    DataBaseManager *databases = DataBaseManager::instance();
    m_model->setHorizontalHeaderLabels(messageHeaders());
    for (int can : {BusCan1, BusCan2}) {
        // The bus constants serve as array offsets: BusCan1 gives slot 0 and BusCan2 slot 1, which
        // holds only while the two are consecutive.
        m_dbcNetworks[can - BusCan1] = databases->dbcNetwork(can);
        // The reader needs the bus in each row, so it is passed here, unlike in the
        // single-database pickers.
        if (const Vector::DBC::Network *network = m_dbcNetworks[can - BusCan1])
            addSignalTree(m_model, *network, can);
    }
    for (int lin : {BusLin1, BusLin2}) {
        m_ldfNetworks[lin - BusLin1] = databases->ldfNetwork(lin);
        if (const ASAM::LDF::LdfNetwork *network = m_ldfNetworks[lin - BusLin1])
            addSignalTree(m_model, *network, lin);
    }
    m_fibex = databases->fibexModel(BusFlexRay1);
    if (m_fibex) {
        for (const ASAM::FIBEX::FBChannel *channel : m_fibex->channels) {
            if (channel)
                addSignalTree(m_model, *channel, BusFlexRay1);
        }
    }
    // Reached with no database at all too, so the view then shows headers over an empty tree.
    attachModel(false);
}

// -------------------------------------------------------------- readers --

bool XDialogDbcNodeSelect::selectedNode(QString &name) const
{
    QString row;
    QVariant object;
    // Arguments may be evaluated in any order. The row name is bound by reference, so readNode()
    // sees what selectedRow() wrote; a by-value parameter could copy it too early.
    return readNode(selectedRow(row, object), row, name);
}

bool XDialogFibexNodeSelect::selectedNode(QString &name) const
{
    QString row;
    QVariant object;
    // As in the DBC reader, a folder row changes name although the result is false.
    return readNode(selectedRow(row, object), row, name);
}

bool XDialogLdfNodeSelect::selectedNode(QString &name) const
{
    QString row;
    QVariant object;
    return readNode(selectedRow(row, object), row, name);
}

bool XDialogDbcMsgSelect::selectedMessage(QString &name, uint &id) const
{
    QString row;
    QVariant object;
    return readObject(selectedRow(row, object), row, name, [&] { id = object.toUInt(); });
}

bool XDialogLdfMsgSelect::selectedMessage(QString &name, uchar &id) const
{
    QString row;
    QVariant object;
    // Keeps the low eight bits; LIN frame identifiers run from 0 to 63, so a value such as 0x3F
    // passes unchanged.
    return readObject(selectedRow(row, object), row, name, [&] { id = uchar(object.toUInt()); });
}

bool XDialogFibexMsgSelect::selectedMessage(QString &name, FibexFrameKey &key) const
{
    QString row;
    QVariant object;
    // The key comes back whole; a variant that cannot be converted would give a
    // default-constructed key.
    return readObject(selectedRow(row, object), row, name,
                      [&] { key = object.value<FibexFrameKey>(); });
}

bool XDialogDbcSignalSelect::selectedSignal(QString &name, uint &frameId) const
{
    QString row;
    QVariant object;
    return readObject(selectedRow(row, object), row, name, [&] { frameId = object.toUInt(); });
}

bool XDialogDbcSignalSelect::selectedSignal(QString &name, int &frameId) const
{
    // The local id keeps frameId untouched on failure. A key with the top bit set turns negative,
    // 0x80000123 becoming -2147483357, and uint() in the inline findFrameData() restores it.
    uint id = 0;
    if (!selectedSignal(name, id))
        return false;
    frameId = int(id);
    return true;
}

bool XDialogLdfSignalSelect::selectedSignal(QString &name, uint &frameId) const
{
    QString row;
    QVariant object;
    return readObject(selectedRow(row, object), row, name, [&] { frameId = object.toUInt(); });
}

bool XDialogLdfSignalSelect::selectedSignal(QString &name, int &frameId) const
{
    // An int cannot bind to the uint reference of the other overload, hence the separate variable.
    uint id = 0;
    if (!selectedSignal(name, id))
        return false;
    frameId = int(id);
    return true;
}

bool XDialogFibexSignalSelect::selectedSignal(QString &name, FibexFrameKey &key) const
{
    QString row;
    QVariant object;
    return readObject(selectedRow(row, object), row, name,
                      [&] { key = object.value<FibexFrameKey>(); });
}

bool XDialogAllSignalSelect::selectedSignal(QString &name, uint &id, FibexFrameKey &key,
                                            uint &bus) const
{
    QString row;
    QVariant object;
    if (!selectedRow(row, object))
        return false;
    // A row's object is a list of frame reference and bus; a bare number or key converts to an
    // empty list and is refused.
    const QVariantList pair = object.toList();
    if (pair.isEmpty() || !pair.first().isValid())
        return false;
    bus = pair.value(1).toUInt();
    name = row;
    const QVariant &reference = pair.first();
    // The stored type decides, not the bus number: a FlexRay reference fills key and leaves id,
    // any other fills id and leaves key.
    if (qstrcmp(reference.typeName(), "FibexFrameKey") == 0)
        key = reference.value<FibexFrameKey>();
    else
        id = reference.toUInt();
    return true;
}

bool XDialogAllSignalSelect::selectedSignal(QString &name, int &id, FibexFrameKey &key,
                                            uint &bus) const
{
    // Starts from the caller's id because a FlexRay signal leaves it alone: -1 goes in as
    // 4294967295 and comes back as -1.
    uint frameId = uint(id);
    if (!selectedSignal(name, frameId, key, bus))
        return false;
    id = int(frameId);
    return true;
}
