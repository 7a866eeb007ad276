#include "simulationview.h"

#include "simulationframe.h"
#include "xblock.h"

#include <project/iproject.h>
#include <project/projectdatabases.h>

#include <QFutureWatcher>

#include <QGraphicsScene>

namespace {
const int kColumnWidth = 160;
const int kRowHeight = 90;
} // namespace

SimulationView::SimulationView(IProject *project, int interfaceIndex, QWidget *parent)
    : QGraphicsView(parent), m_project(project), m_interfaceIndex(interfaceIndex)
{
    setScene(new QGraphicsScene(this));
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setRenderHint(QPainter::Antialiasing);
    m_rootBlock = new XRootBlock(this, QStringLiteral("Network"));
    addBlock(m_rootBlock);
    restoreWindowsWhenDatabasesArrived();
}

// The windows restore the signals they show from the databases; while the
// project's databases are still loading they wait for them, so that no
// saved signal is dropped for a database on its way.
void SimulationView::restoreWindowsWhenDatabasesArrived()
{
    const QFuture<QList<DatabaseLoadResult>> loading = ProjectDatabases::lastLoading();
    if (loading.isFinished()) {
        if (auto *box = qobject_cast<SimulationRootFrame *>(m_rootBlock->frame()))
            box->restoreWindows();
        return;
    }
    auto *watcher = new QFutureWatcher<QList<DatabaseLoadResult>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        if (!m_rootBlock)
            return;
        if (auto *box = qobject_cast<SimulationRootFrame *>(m_rootBlock->frame()))
            box->restoreWindows();
    });
    watcher->setFuture(loading);
}

SimulationView::~SimulationView()
{
    QList<XBlock *> blocks;
    {
        QWriteLocker locker(&m_lock);
        blocks.swap(m_blocks);
        m_rootBlock = nullptr;
    }
    for (XBlock *block : blocks) {
        if (block->frame())
            scene()->removeItem(block->frame());
        delete block;
    }
}

QList<XBlock *> SimulationView::blocks() const
{
    QReadLocker locker(&m_lock);
    return m_blocks;
}

XBlock *SimulationView::rootBlock() const
{
    QReadLocker locker(&m_lock);
    return m_rootBlock;
}

bool SimulationView::containsNode(const QString &name) const
{
    QReadLocker locker(&m_lock);
    for (const XBlock *block : m_blocks) {
        if (block->kind() != XBlock::RootBlock && block->name() == name)
            return true;
    }
    return false;
}

void SimulationView::addRealNodes(const QStringList &names)
{
    for (const QString &name : names) {
        if (!name.isEmpty() && !containsNode(name))
            addBlock(new XRealBlock(this, name));
    }
}

void SimulationView::addBlock(XBlock *block)
{
    {
        QWriteLocker locker(&m_lock);
        m_blocks.append(block);
    }
    placeBox(block);
}

void SimulationView::placeBox(XBlock *block)
{
    SimulationFrame *box = block->frame();
    if (!box)
        return;
    if (block->kind() == XBlock::RootBlock) {
        box->setPos(20, 20);
    } else {
        const int index = blocks().size() - 2;
        box->setPos(20 + kColumnWidth * (1 + index % 5), 20 + kRowHeight * (index / 5));
    }
    scene()->addItem(box);
}
