#include "doipacknowledgements.h"

void DoIPAcknowledgements::sent(const QByteArray &request)
{
    if (m_awaited.size() >= MaxAwaited)
        m_awaited.removeFirst();
    m_awaited.append({++m_lastSerial, request});
}

void DoIPAcknowledgements::acknowledged(const QByteArray &quoted)
{
    const int index = quotedIndex(quoted);
    if (index >= 0)
        m_awaited.removeAt(index);
}

bool DoIPAcknowledgements::refusesRequestInFlight(const QByteArray &quoted)
{
    if (quoted.isEmpty()) {
        // Nothing names the request. The next request goes out only once
        // the one before has ended, so while the request in flight still
        // waits for the entity's word the refusal is that word; once it was
        // acknowledged, the refusal can only be an earlier request's.
        if (inFlightAwaited()) {
            m_awaited.removeLast();
            return true;
        }
        if (!m_awaited.isEmpty())
            m_awaited.removeFirst();
        return false;
    }
    const int index = quotedIndex(quoted);
    if (index < 0)
        return false;
    const bool inFlight = m_awaited.at(index).serial == m_lastSerial;
    m_awaited.removeAt(index);
    return inFlight;
}

void DoIPAcknowledgements::clear()
{
    m_awaited.clear();
}

int DoIPAcknowledgements::quotedIndex(const QByteArray &quoted) const
{
    for (int i = 0; i < m_awaited.size(); ++i) {
        if (m_awaited.at(i).request.startsWith(quoted))
            return i;
    }
    return -1;
}

bool DoIPAcknowledgements::inFlightAwaited() const
{
    return !m_awaited.isEmpty() && m_awaited.last().serial == m_lastSerial;
}
