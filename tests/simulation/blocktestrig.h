#pragma once

// A project with a node editor of one interface, for blocks that need a
// view, a project store and a project to send through. The project's
// raw-send and frame-send paths are recorded in the calling thread.

#include "testregistry.h"

#include <device/framekeycache.h>
#include <device/xbusframe.h>
#include <project/databasemanager.h>
#include <project/iproject.h>
#include <project/projectstore.h>
#include <simulation/simulationview.h>
#include <simulation/txbufferindexpool.h>
#include <simulation/xblock.h>

#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QtTest>

#include <memory>

namespace BlockTest {

constexpr int WaitMs = 20000;

// Records the raw commands and frames the project passes on.
class CommandLog : public QObject
{
public:
    explicit CommandLog(Project *project)
    {
        connect(project, &Project::sigSendRawData, this,
                [this](const QByteArray &raw) { append(raw); }, Qt::DirectConnection);
    }
    QList<QByteArray> take()
    {
        QMutexLocker locker(&m_mutex);
        QList<QByteArray> out;
        out.swap(m_raw);
        return out;
    }
    QList<QByteArray> all()
    {
        QMutexLocker locker(&m_mutex);
        return m_raw;
    }

private:
    void append(const QByteArray &raw)
    {
        QMutexLocker locker(&m_mutex);
        m_raw.append(raw);
    }
    QMutex m_mutex;
    QList<QByteArray> m_raw;
};

class ViewRig
{
public:
    explicit ViewRig(int interfaceIndex = BusCan1, const QString &projectPath = QString())
        : project(nullptr, projectPath)
    {
        view = std::make_unique<SimulationView>(&project, interfaceIndex);
    }
    ProjectStoreNode *storeRoot() const { return project.projectStore()->root(); }

    IProject project;
    std::unique_ptr<SimulationView> view;
};

// A fresh project whose raw commands are recorded, with every device
// transmit buffer free and no FlexRay frame cached: where each test that
// places FlexRay frames starts.
inline void openSendingProject(std::unique_ptr<IProject> &project, std::unique_ptr<CommandLog> &log)
{
    TxBufferIndexPool::instance()->reset();
    FrameKeyCache::instance()->clear();
    project = std::make_unique<IProject>(nullptr, QString());
    log = std::make_unique<CommandLog>(project.get());
}

// What such a test leaves behind: no project, buffers and cache as found.
inline void closeSendingProject(std::unique_ptr<IProject> &project, std::unique_ptr<CommandLog> &log)
{
    log.reset();
    project.reset();
    FrameKeyCache::instance()->clear();
    TxBufferIndexPool::instance()->reset();
}

// The block of that name on the view, null when there is none.
inline XBlock *blockNamed(SimulationView *view, const QString &name)
{
    for (XBlock *block : view->blocks()) {
        if (block->name() == name)
            return block;
    }
    return nullptr;
}

inline QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

} // namespace BlockTest
