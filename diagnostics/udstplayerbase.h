#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QObject>
#include <QString>

class Project;

// What a transport tells the UDS client: the status of a send it made, UDS
// bytes it received, a message it received and refused to take (shown to
// the user, never matched to a request), or the refusal of the peer that
// received the request to pass it on to the ECU (Refused: the note says
// why; the data are the start of the refused request when the peer
// quoted it). Dropped: the peer that confirms the sends will tell nothing
// more of those handed to it so far (the device was reset or lost); the
// note says why.
struct NetworkNotification_t
{
    enum Type { SendStatus = 0, Data = 2, Unexpected = 3, Refused = 4, Dropped = 5 };
    enum Result { Ok = 0, SendFailed = 9 };

    quint32 id = 0;  // CAN id (ISO 15765-2) or DoIP source address of the answer; 0 for a status
    int type = SendStatus;
    int result = Ok;
    QByteArray data; // UDS response bytes, the one status byte, or the refused bytes
    QString note;    // Unexpected: why the message was not taken; SendFailed, Refused, Dropped: why it was not sent
};

Q_DECLARE_METATYPE(NetworkNotification_t)

// A transport that carries UDS requests to an ECU and hands its answers back
// to the UDS client through indication().
class UDSTPLayerBase : public QObject
{
    Q_OBJECT

public:
    UDSTPLayerBase(Project *project, int channel, QObject *parent = nullptr);

    Project *project() const { return m_project; }
    int channel() const { return m_channel; }
    void setChannel(int channel) { m_channel = channel; }

    // The longest request this transport can carry; the client refuses
    // longer ones before they are queued.
    virtual int maxRequestLength() const;
    // True when the transport tells of every request handed to send()
    // whether it went out: a SendStatus notification, Ok once the bytes are
    // on their way, SendFailed with the reason in its note when they never
    // will be. A request that expects no answer is done only then, and the
    // next request is handed over only after it.
    virtual bool confirmsSend() const { return false; }
    // How long, beyond the answer wait, a request of this many bytes may
    // take to go out; a transport that confirms sends and has not told
    // within both is given up on.
    virtual int longestSendMs(int length) const
    {
        Q_UNUSED(length)
        return 0;
    }
    // True when the Ok send status tells that the request's last byte has
    // left for the ECU, so that the wait for its answer counts from there;
    // otherwise it counts from the hand-over to send().
    virtual bool answerWaitFromSendStatus() const { return false; }

public slots:
    // Device frame bytes handed on unchanged.
    virtual void sendRawData(const QByteArray &bytes) = 0;
    virtual void configure();
    // One UDS request to the ECU at id.
    virtual void send(int id, const QByteArray &request) = 0;

signals:
    void indication(NetworkNotification_t notify);

protected:
    Project *m_project;
    int m_channel;
};
