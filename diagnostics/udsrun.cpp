#include "udsrun.h"

#include <QEventLoop>

namespace {
thread_local UdsRun *currentRun = nullptr;
} // namespace

UdsRun::UdsRun(quint64 number)
    : m_number(number)
{
}

void UdsRun::stop()
{
    if (!m_stopped.exchange(true))
        emit sigStopped();
}

UdsRun *UdsRun::current()
{
    return currentRun;
}

bool UdsRun::currentStopped()
{
    return currentRun && currentRun->isStopped();
}

bool UdsRun::execUnlessStopped(QEventLoop &loop)
{
    UdsRun *run = currentRun;
    if (!run) {
        loop.exec();
        return true;
    }
    // Queued: the stop comes from the GUI thread, the loop runs here. A stop
    // between the check and exec() still reaches the loop as a posted quit.
    QMetaObject::Connection wake =
        connect(run, &UdsRun::sigStopped, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    if (!run->isStopped())
        loop.exec();
    disconnect(wake);
    return !run->isStopped();
}

UdsRun::Scope::Scope(UdsRun *run)
    : m_previous(currentRun)
{
    currentRun = run;
}

UdsRun::Scope::~Scope()
{
    currentRun = m_previous;
}
