#pragma once

#include <project/frametimeline.h>

#include <QVector>

// The times a line hands out, taken as the dispatcher takes them: a
// provisional time waits, and moves by what the line settles it by.
class SettledTimes
{
public:
    explicit SettledTimes(const FrameTimeLine &line) : m_line(line) {}

    // Right after frameTime: the time it returned. Returns the frame's index.
    int take(qint64 time)
    {
        if (m_line.doubtSettled()) {
            for (const int i : qAsConst(m_provisional))
                m_times[i] = FrameTimeLine::settledTime(m_times.at(i), m_line.settledShiftMs());
            m_provisional.clear();
        }
        if (m_line.provisional())
            m_provisional.append(m_times.size());
        m_times.append(time);
        return m_times.size() - 1;
    }
    qint64 at(int i) const { return m_times.at(i); }
    int size() const { return m_times.size(); }
    // The first frame still waiting for the line to settle it, or -1.
    int firstUnsettled() const { return m_provisional.isEmpty() ? -1 : m_provisional.first(); }
    // The holder waited long enough: the waiting frames take the times
    // taken for now, moved by what FrameTimeLine::settle returned.
    void giveUp(qint64 shiftMs)
    {
        for (const int i : qAsConst(m_provisional))
            m_times[i] = FrameTimeLine::settledTime(m_times.at(i), shiftMs);
        m_provisional.clear();
    }

private:
    const FrameTimeLine &m_line;
    QVector<qint64> m_times;
    QVector<int> m_provisional;
};
