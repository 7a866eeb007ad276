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
    };

    // The process-wide plan of a database frame, made on first request.
    static const SignalPlan *forDbc(const Vector::DBC::Message *message);
    static const SignalPlan *forLdf(const ASAM::LDF::LdfNetwork *network,
                                    const ASAM::LDF::LdfFrame *frame);
    static const SignalPlan *forFibex(const ASAM::FIBEX::FBFrame *frame);

    Kind kind() const { return m_kind; }
    int size() const { return m_sources.size(); }
    const QString &name(int index) const { return m_sources.at(index).name; }

    // The plan of what payload carries: for a multiplexed DBC message the
    // plan of the signals its multiplexors select (made once per selection
    // and kept as long as this plan), so that no signal is decoded from
    // another one's bits; this plan for every other frame.
    const SignalPlan *selectedBy(const QByteArray &payload) const;

    // Decodes every signal of the payload into raw and physical values, in
    // plan order: raws and phys each hold size() values.
    void decode(const QByteArray &payload, double *raws, double *phys) const;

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

    Kind m_kind = Dbc;
    const void *m_object = nullptr; // the message, LDF frame or FIBEX frame
    const ASAM::LDF::LdfNetwork *m_ldfNetwork = nullptr;
    QVector<Source> m_sources;
    QStringList m_senders;
    QStringList m_receivers;
    QVector<int> m_senderIds;
    QVector<int> m_receiverIds;
    quint64 m_nodeBits = 0;
    // A multiplexed DBC message's plans by selection ('1' per selected
    // source), under the registry's lock.
    bool m_multiplexed = false;
    mutable QHash<QByteArray, const SignalPlan *> m_selections;
};
