#include "xdialogobjselect.h"

#include <device/framekeycache.h>
#include <device/xbusframe.h>
#include <project/databasemanager.h>

XDialogObjSelect::XDialogObjSelect(IProject *project, QWidget *parent)
    : QDialog(parent), m_project(project)
{
    connect(DataBaseManager::instance(), &DataBaseManager::networkDbUpdated, this,
            &XDialogObjSelect::markOutOfDate);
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
