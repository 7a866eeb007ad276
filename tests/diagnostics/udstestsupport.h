#pragma once

// Helpers of the diagnostics suite: a transport that records what it is
// asked to send and answers from a script, and a project that records raw
// device frames.

#include <diagnostics/serviceobject.h>
#include <diagnostics/udstplayerbase.h>
#include <project/project.h>

#include <QByteArray>
#include <QList>
#include <QSignalSpy>
#include <QTimer>

namespace UdsTestSupport {

inline QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// The log records a job emitted, in order.
inline QList<UdsLogFormat> records(const QSignalSpy &spy)
{
    QList<UdsLogFormat> out;
    for (const QList<QVariant> &args : spy)
        out.append(args.first().value<UdsLogFormat>());
    return out;
}

// One scripted answer: after delayMs, a notification with these bytes.
struct Answer
{
    int delayMs = 0;
    QByteArray data;
    int type = NetworkNotification_t::Data;
    int result = NetworkNotification_t::Ok;
    QString note;
};

class ScriptedTransport : public UDSTPLayerBase
{
    Q_OBJECT

public:
    explicit ScriptedTransport(int maxLength = 4095)
        : UDSTPLayerBase(nullptr, 0)
        , m_maxLength(maxLength)
    {
    }

    struct Sent
    {
        int id;
        QByteArray bytes;
    };

    // Answers to the next requests, one list per request in order; a request
    // without a script gets no answer.
    QList<QList<Answer>> script;
    QList<Sent> sent;
    QList<QByteArray> raw;
    // Tells of each request whether it went out (scripted as SendStatus
    // answers).
    bool confirms = false;

    int maxRequestLength() const override { return m_maxLength; }
    bool confirmsSend() const override { return confirms; }

    void sendRawData(const QByteArray &bytes) override { raw.append(bytes); }
    void send(int id, const QByteArray &request) override
    {
        sent.append(Sent{id, request});
        if (script.isEmpty())
            return;
        for (const Answer &answer : script.takeFirst())
            inject(answer);
    }

    void inject(const Answer &answer)
    {
        QTimer::singleShot(answer.delayMs, this, [this, answer] {
            NetworkNotification_t notify;
            notify.id = 0x7E8;
            notify.type = answer.type;
            notify.result = answer.result;
            notify.data = answer.data;
            notify.note = answer.note;
            emit indication(notify);
        });
    }

private:
    int m_maxLength;
};

// A project without a device link: raw frames are recorded, device frames
// are injected through its ISO-TP signal.
class RecordingProject : public Project
{
    Q_OBJECT

public:
    RecordingProject()
        : Project(nullptr)
    {
        connect(this, &Project::sigSendRawData, this,
                [this](const QByteArray &raw) { frames.append(raw); });
    }

    void inject(const QByteArray &frame) { emit halIsotpResponse(frame); }

    QList<QByteArray> frames;
};

// A job whose request is given whole; it runs the standard exchange.
class RawJob : public UdsServiceObject
{
public:
    RawJob(UDSClient *client, const QByteArray &request, int serviceId = 0x10,
           const QString &name = QStringLiteral("Raw"))
        : UdsServiceObject(client, QStringLiteral("$FF - "), name, serviceId)
    {
        m_requestData = request;
    }
    int sendCmd(QByteArray &response) override { return sendStandardRequest(response); }
    void buildRequest() override { ++builds; }
    void setRequest(const QByteArray &request) { m_requestData = request; }
    void showProgress(bool on, int percent) { setProgress(on, percent); }

    int builds = 0;
};

} // namespace UdsTestSupport
