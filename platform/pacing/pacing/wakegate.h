#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace Pacing {

// Where an idle thread sleeps until another thread has something for it.
// A wake that comes before the sleep is kept: the next sleep ends at once.
// Shared (std::shared_ptr) by the sleeper and those who wake it, so that a
// wake never reaches a sleeper that has gone.
class WakeGate
{
public:
    // Any thread.
    void wake()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_woken = true;
        }
        m_changed.notify_all();
    }
    // Until woken or timeoutMs have passed; true when woken.
    bool sleep(int timeoutMs)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        const bool woken = m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0),
                                              [this] { return m_woken; });
        m_woken = false;
        return woken;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_woken = false;
};

} // namespace Pacing
