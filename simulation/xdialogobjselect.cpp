#include "xdialogobjselect.h"

#include <device/framekeycache.h>
#include <device/xbusframe.h>
#include <project/databasemanager.h>
#include <project/iproject.h>

#include <ASAM/FIBEX.h>
#include <Vector/DBC.h>
#include <ldfcore/ldfnetwork.h>

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

enum PickerRole {
    ValueRole = Qt::UserRole,
    IsSignalRole,
    SignalNameRole,
    IdRole,
    SlotRole,
    BaseCycleRole,
    RepetitionRole,
    BusRole,
};

QTreeWidgetItem *addFrameRow(QTreeWidgetItem *parent, const QString &text)
{
    auto *row = new QTreeWidgetItem(parent, {text});
    row->setFlags(Qt::ItemIsEnabled);
    return row;
}

// A selectable signal row carrying what the picker hands out.
void addSignalRow(QTreeWidgetItem *frameRow, const QString &signalName, const QString &value, int id,
                  const FibexFrameKey &key, unsigned bus)
{
    auto *row = new QTreeWidgetItem(frameRow, {signalName});
    row->setData(0, ValueRole, value);
    row->setData(0, IsSignalRole, true);
    row->setData(0, SignalNameRole, signalName);
    row->setData(0, IdRole, id);
    row->setData(0, SlotRole, key.slotId);
    row->setData(0, BaseCycleRole, key.baseCycle);
    row->setData(0, RepetitionRole, key.repetition);
    row->setData(0, BusRole, bus);
}

QTreeWidgetItem *addBusRow(QTreeWidget *tree, int bus)
{
    auto *row = new QTreeWidgetItem(tree, {busName(bus)});
    row->setFlags(Qt::ItemIsEnabled);
    return row;
}

void addDbcSignals(QTreeWidget *tree, int bus, bool prefixed)
{
    const Vector::DBC::Network *network = DataBaseManager::instance()->dbcNetwork(bus);
    if (!network)
        return;
    QTreeWidgetItem *busRow = addBusRow(tree, bus);
    for (const Vector::DBC::Message &message : network->messages) {
        QTreeWidgetItem *frameRow = addFrameRow(busRow, message.name);
        for (const Vector::DBC::Signal &signal : message.signalMap) {
            const QString value = prefixed ? QStringLiteral("CAN") + message.name + signal.name : signal.name;
            addSignalRow(frameRow, signal.name, value, int(message.id), FibexFrameKey(),
                                            unsigned(bus));
        }
    }
}

void addLdfSignals(QTreeWidget *tree, int bus, bool prefixed)
{
    const ASAM::LDF::LdfNetwork *network = DataBaseManager::instance()->ldfNetwork(bus);
    if (!network)
        return;
    QTreeWidgetItem *busRow = addBusRow(tree, bus);
    for (auto it = network->frames.cbegin(); it != network->frames.cend(); ++it) {
        const ASAM::LDF::LdfFrame *frame = it.value();
        if (!frame)
            continue;
        QTreeWidgetItem *frameRow = addFrameRow(busRow, frame->name);
        for (auto signal = frame->signalOffsets.cbegin(); signal != frame->signalOffsets.cend(); ++signal) {
            const QString value = prefixed ? QStringLiteral("LIN") + frame->name + signal.key() : signal.key();
            addSignalRow(frameRow, signal.key(), value, int(it.key()), FibexFrameKey(),
                                            unsigned(bus));
        }
    }
}

void addFibexSignals(QTreeWidget *tree, bool prefixed)
{
    const ASAM::FIBEX::Fibex *model = DataBaseManager::instance()->fibexModel(BusFlexRay1);
    if (!model || model->channels.isEmpty() || !model->channels.first())
        return;
    QTreeWidgetItem *busRow = addBusRow(tree, BusFlexRay1);
    for (const ASAM::FIBEX::FBFrame *frame : model->channels.first()->frames) {
        if (!frame)
            continue;
        QTreeWidgetItem *frameRow = addFrameRow(busRow, frame->name());
        FibexFrameKey key;
        key.slotId = frame->slotId;
        key.baseCycle = frame->baseCycle;
        key.repetition = frame->cycleRepetition;
        for (const ASAM::FIBEX::FBSignal *signal : frame->signalList) {
            if (!signal)
                continue;
            const QString value = prefixed ? QStringLiteral("FlexRay") + frame->name() + signal->name()
                                           : signal->name();
            addSignalRow(frameRow, signal->name(), value, frame->slotId, key,
                                            unsigned(BusFlexRay1));
        }
    }
}

} // namespace

XDialogObjSelect::XDialogObjSelect(IProject *project, QWidget *parent)
    : QDialog(parent), m_project(project)
{
    setWindowTitle(tr("Select Database Object"));
    resize(420, 480);
    auto *layout = new QVBoxLayout(this);
    m_tree = new QTreeWidget(this);
    m_tree->setHeaderHidden(true);
    m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
    layout->addWidget(m_tree);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_tree, &QTreeWidget::itemSelectionChanged, this, &XDialogObjSelect::onSelectionChanged);
    connect(m_tree, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem *item) {
        if (item && item->data(0, IsSignalRole).toBool())
            accept();
    });
    connect(DataBaseManager::instance(), &DataBaseManager::networkDbUpdated, this,
            &XDialogObjSelect::markOutOfDate);
}

int XDialogObjSelect::currentInterface() const
{
    return m_project ? m_project->currentInterface() : 0;
}

void XDialogObjSelect::showEvent(QShowEvent *event)
{
    if (m_outOfDate || m_tree->topLevelItemCount() == 0) {
        m_tree->clear();
        populate(m_tree);
        m_tree->expandToDepth(0);
        m_outOfDate = false;
    }
    QDialog::showEvent(event);
}

void XDialogObjSelect::onSelectionChanged()
{
    const QList<QTreeWidgetItem *> items = m_tree->selectedItems();
    const QTreeWidgetItem *item = items.isEmpty() ? nullptr : items.first();
    if (!item || !item->data(0, IsSignalRole).toBool()) {
        clearSelection();
        return;
    }
    FibexFrameKey key;
    key.slotId = item->data(0, SlotRole).toInt();
    key.baseCycle = qint16(item->data(0, BaseCycleRole).toInt());
    key.repetition = qint16(item->data(0, RepetitionRole).toInt());
    setSelectedSignal(item->data(0, SignalNameRole).toString(), item->data(0, IdRole).toInt(), key,
                      item->data(0, BusRole).toUInt());
    setSelectedObject(item->data(0, ValueRole));
}

void XDialogDbcSignalSelect::populate(QTreeWidget *tree)
{
    const int bus = currentInterface();
    for (int channel : {BusCan1, BusCan2}) {
        if (bus == channel || (bus != BusCan1 && bus != BusCan2))
            addDbcSignals(tree, channel, false);
    }
}

void XDialogLdfSignalSelect::populate(QTreeWidget *tree)
{
    const int bus = currentInterface();
    for (int channel : {BusLin1, BusLin2}) {
        if (bus == channel || (bus != BusLin1 && bus != BusLin2))
            addLdfSignals(tree, channel, false);
    }
}

void XDialogFibexSignalSelect::populate(QTreeWidget *tree)
{
    addFibexSignals(tree, false);
}

void XDialogAllSignalSelect::populate(QTreeWidget *tree)
{
    for (int channel : {BusCan1, BusCan2})
        addDbcSignals(tree, channel, true);
    for (int channel : {BusLin1, BusLin2})
        addLdfSignals(tree, channel, true);
    addFibexSignals(tree, true);
}

void XDialogObjSelect::markOutOfDate()
{
    m_outOfDate = true;
}

QList<XDialogObjSelect *> XDialogObjSelect::createPickers(IProject *project, QWidget *parent)
{
    return {new XDialogDbcNodeSelect(project, parent),   new XDialogDbcMsgSelect(project, parent),
            new XDialogDbcSignalSelect(project, parent), new XDialogFibexNodeSelect(project, parent),
            new XDialogFibexMsgSelect(project, parent),  new XDialogFibexSignalSelect(project, parent),
            new XDialogLdfNodeSelect(project, parent),   new XDialogLdfMsgSelect(project, parent),
            new XDialogLdfSignalSelect(project, parent), new XDialogAllSignalSelect(project, parent)};
}

void XDialogObjSelect::setSelectedSignal(const QString &name, int id, const FibexFrameKey &key,
                                         unsigned bus)
{
    m_selected = name;
    m_signalSelected = true;
    m_signalName = name;
    m_signalId = id;
    m_signalFrameKey = key;
    m_signalBus = bus;
}

void XDialogObjSelect::clearSelection()
{
    m_selected = QVariant();
    m_signalSelected = false;
    m_signalName.clear();
}

bool XDialogObjSelect::selectedSignalParts(QString &name, int &id, FibexFrameKey &key,
                                           unsigned &bus) const
{
    if (!m_signalSelected)
        return false;
    name = m_signalName;
    id = m_signalId;
    key = m_signalFrameKey;
    bus = m_signalBus;
    return true;
}

bool XDialogDbcSignalSelect::selectedSignal(QString &name, int &messageId) const
{
    FibexFrameKey key;
    unsigned bus = 0;
    return selectedSignalParts(name, messageId, key, bus);
}

bool XDialogFibexSignalSelect::selectedSignal(QString &name, FibexFrameKey &frameKey) const
{
    int id = 0;
    unsigned bus = 0;
    return selectedSignalParts(name, id, frameKey, bus);
}

bool XDialogLdfSignalSelect::selectedSignal(QString &name, int &frameId) const
{
    FibexFrameKey key;
    unsigned bus = 0;
    return selectedSignalParts(name, frameId, key, bus);
}

bool XDialogAllSignalSelect::selectedSignal(QString &name, int &id, FibexFrameKey &frameKey,
                                            unsigned &bus) const
{
    return selectedSignalParts(name, id, frameKey, bus);
}

bool findFrameData(int id, const FibexFrameKey &key, unsigned bus,
                   QSharedPointer<XFrameData> &frame)
{
    DataBaseManager *databases = DataBaseManager::instance();
    FrameKeyCache *cache = FrameKeyCache::instance();
    const int channel = int(bus);
    if (channel == BusCan1 || channel == BusCan2) {
        const auto *network = databases->dbcNetwork(channel);
        if (!network)
            return false;
        frame = cache->sharedDbcFrame(quint32(id), network, channel);
        return true;
    }
    if (channel == BusLin1 || channel == BusLin2) {
        const auto *network = databases->ldfNetwork(channel);
        if (!network)
            return false;
        frame = cache->sharedLdfFrame(quint32(id), network, channel);
        return true;
    }
    if (channel == BusFlexRay1) {
        const auto *fibex = databases->fibexModel(channel);
        if (!fibex)
            return false;
        frame = cache->sharedFibexFrame(key, fibex, channel);
        return true;
    }
    return false;
}
