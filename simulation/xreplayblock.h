#pragma once

#include <logging/xreplayworker.h>
#include <simulation/xblock.h>

class QThread;

// The engine side of a replay node: a replay thread running the worker that
// plays the node's log, wired to the node's box and, through it, to the
// replay dialog. The block only relays; it sends nothing through its own
// sender, which it stops at once.
class XReplayBlock : public XVirBlock
{
    Q_OBJECT

public:
    XReplayBlock(SimulationView *view, const QString &name);
    ~XReplayBlock() override;

    XReplayWorker *replayWorker() const { return m_replayWorker; }
    QThread *replayThread() const { return m_replayThread; }

public slots:
    // Directly, in the caller's thread: the worker keeps the count atomic.
    void setReplayCycles(int cycles);

signals:
    void sigSetReplayState(ReplayState s);
    void replayModeChanged(bool online);
    void changeReplayRadix(int value);

private:
    QThread *m_replayThread;
    XReplayWorker *m_replayWorker;
};
