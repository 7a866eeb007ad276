#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

namespace Vector {
namespace DBC {
class Message;
class Signal;
} // namespace DBC
} // namespace Vector

namespace ASAM {
namespace LDF {
class LdfFrame;
class LdfNetwork;
class LdfSignal;
} // namespace LDF
namespace FIBEX {
class FBFrame;
class FBSignal;
} // namespace FIBEX
} // namespace ASAM

// How the signals of one database frame are decoded: its signals in the
// order a record lists them (by name), with what the routing needs of a DBC
// message worked out once. A plan points into its database, which lives as
// long as the process (DataBaseManager keeps every database it loaded), and
// plans live as long too: a record anywhere may make its texts from one.
class SignalPlan
{
public:
    enum Kind { Dbc, Ldf, Fibex };

    struct Source
    {
        QString name;
        const void *signal = nullptr; // the kind's signal; for LDF may be null
        // The fewest payload bytes that carry every bit of the signal; -1
        // when none do.
        int requiredBytes = 0;
    };

    // The process-wide plan of a database frame, made on first request.
    static const SignalPlan *forDbc(const Vector::DBC::Message *message);
    static const SignalPlan *forLdf(const ASAM::LDF::LdfNetwork *network,
                                    const ASAM::LDF::LdfFrame *frame);
    static const SignalPlan *forFibex(const ASAM::FIBEX::FBFrame *frame);

    Kind kind() const { return m_kind; }
    int size() const { return m_sources.size(); }
    const QString &name(int index) const { return m_sources.at(index).name; }

    // The plan of what payload carries: the signals whose bits all lie
    // within its bytes and, of a multiplexed DBC message, whose multiplexors
    // (carried themselves) select them. A frame shorter than its message
    // has no value for a signal it does not carry, and no signal is decoded
    // from another one's bits. Made once per selection and kept as long as
    // this plan; this plan itself when the payload carries every signal.
    const SignalPlan *selectedBy(const QByteArray &payload) const;

    // Decodes the signal at index of the payload into its raw and physical
    // value. The payload carries every signal of the plan (a plan
    // selectedBy gave for it).
    void decode(int index, const QByteArray &payload, double *raw, double *phy) const;
    // The exact raw bits of one signal, which a double above 2^53 cannot
    // hold.
    quint64 rawBits(int index, const QByteArray &payload) const;

    // The texts of one signal, exactly as the database library gives them,
    // the value description taking the place of the value when there is one.
    void texts(int index, const QByteArray &payload, QString *valueText, QString *description) const;
    QString unit(int index) const;
    QString comment(int index) const;

    // DBC messages: the senders (the transmitter, else the transmitter list)
    // and the receivers of all signals, each once, for routing to nodes.
    const QStringList &senders() const { return m_senders; }
    const QStringList &receivers() const { return m_receivers; }
    // The same as NodeNames numbers, and the summary of both lists.
    const QVector<int> &senderIds() const { return m_senderIds; }
    const QVector<int> &receiverIds() const { return m_receiverIds; }
    quint64 nodeBits() const { return m_nodeBits; }

private:
    SignalPlan() = default;
    // A copy holding only the sources whose selected flag is set.
    SignalPlan *subset(const QByteArray &selected) const;
    // Notes from which payload size on every signal is carried.
    void noteCarriedSize();
    unsigned long long bitsOf(int index, const unsigned char *bytes, int size) const;

    Kind m_kind = Dbc;
    const void *m_object = nullptr; // the message, LDF frame or FIBEX frame
    const ASAM::LDF::LdfNetwork *m_ldfNetwork = nullptr;
    QVector<Source> m_sources;
    QStringList m_senders;
    QStringList m_receivers;
    QVector<int> m_senderIds;
    QVector<int> m_receiverIds;
    quint64 m_nodeBits = 0;
    bool m_multiplexed = false;
    // Payloads of at least this many bytes carry every signal; INT_MAX when
    // some signal is never carried.
    int m_carriedFrom = 0;
    // The plans of the other selections ('1' per selected source), under
    // the registry's lock.
    mutable QHash<QByteArray, const SignalPlan *> m_selections;
};
