#pragma once

#include <QByteArray>
#include <QList>

// Which of the requests sent on one DoIP connection the entity's ACKs and
// NACKs answer. The entity answers every diagnostic message with one ACK or
// one NACK, in the order it received them, and may quote the start of the
// message it answers. The request in flight is the one sent last.
class DoIPAcknowledgements
{
public:
    // Requests kept waiting for their ACK: an entity that never answers
    // must not make the list grow without end.
    static const int MaxAwaited = 64;

    // A request's diagnostic message (its UDS bytes) went out.
    void sent(const QByteArray &request);
    // A positive ACK, with what it quotes (may be nothing).
    void acknowledged(const QByteArray &quoted);
    // A NACK, with what it quotes (nothing for a generic NACK): true when it
    // refuses the request in flight. One that quotes another request, or
    // quotes nothing once the request in flight was acknowledged, refuses
    // an earlier request, never the one in flight.
    bool refusesRequestInFlight(const QByteArray &quoted);
    // A new connection: nothing sent on the old one is answered any more.
    void clear();

private:
    struct Awaited
    {
        quint64 serial = 0;
        QByteArray request;
    };
    // The oldest awaited request the quote names (the oldest of all when it
    // quotes nothing), or -1.
    int quotedIndex(const QByteArray &quoted) const;
    bool inFlightAwaited() const;

    QList<Awaited> m_awaited;
    quint64 m_lastSerial = 0;
};
