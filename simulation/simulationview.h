#pragma once

#include <app/saveconfiginterface.h>

#include <QGraphicsView>
#include <QList>
#include <QReadWriteLock>
#include <QStringList>

class IProject;
class XBlock;
class XRootBlock;

// The node editor of one interface: a scene of block boxes. The frame
// dispatcher reads the block list and the node names from its own thread,
// so both are guarded; blocks are only added and removed in the GUI thread.
class SimulationView : public QGraphicsView, public SaveConfigInterface
{
    Q_OBJECT

public:
    SimulationView(IProject *project, int interfaceIndex, QWidget *parent = nullptr);
    ~SimulationView() override;

    IProject *project() const { return m_project; }
    int interfaceIndex() const { return m_interfaceIndex; }

    // A copy of the list: root, real and simulated blocks.
    QList<XBlock *> blocks() const;
    XBlock *rootBlock() const;
    // True when a node box of that name exists. Any thread.
    bool containsNode(const QString &name) const;

    // Adds a real ECU box for each name not shown yet. GUI thread.
    void addRealNodes(const QStringList &names);

    void loadConfig() override {}
    void saveConfig() override {}

private:
    void restoreWindowsWhenDatabasesArrived();
    void addBlock(XBlock *block);
    void placeBox(XBlock *block);

    IProject *const m_project;
    const int m_interfaceIndex;
    mutable QReadWriteLock m_lock;
    QList<XBlock *> m_blocks;
    XRootBlock *m_rootBlock = nullptr;
};
