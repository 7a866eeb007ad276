#pragma once

// What the diagnostics benchmarks that talk to our engine's ECU share: the
// application their event loop needs, and a project linked to an idle
// engine with the device's protocol set taken as the connect dialog takes it.

#include <device/busengine.h>
#include <device/devicefeatureflags.h>
#include <device/xcmdframe.h>
#include <diagnostics/iso15765.h>
#include <project/project.h>

#include "floodingengine.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <functional>
#include <memory>

namespace BenchEngineLink {

// The program's application, made on first use under the given name.
inline QCoreApplication &application(const char *programName)
{
    static int argc = 1;
    static QByteArray name(programName);
    static char *argv[] = {name.data(), nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// Turns the event loop until done() holds or ms have passed; whether it holds.
inline bool waitFor(const std::function<bool()> &done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    return done();
}

// The transport settings that address one ECU: requests and flow control go
// out on requestId, its answers and flow control come back on responseId.
inline ISO15765Config ecuAddressing(quint32 requestId, quint32 responseId)
{
    ISO15765Config config;
    config.rxFcId = responseId;
    config.rxId = responseId;
    config.txFcId = requestId;
    return config;
}

class LinkedProject : public Project
{
public:
    LinkedProject()
        : Project(nullptr)
    {
    }
    void updateDeviceConnState(const QString &, bool isConnected) override { connected = isConnected; }
    bool connected = false;
};

// Our idle engine on a free port and a project connected to it; error() says
// what did not come up (null when all did). The engine ends with the link.
class EngineLink
{
public:
    EngineLink()
    {
        const quint16 port = startIdleEngine(m_engine);
        if (port == 0) {
            m_error = "corvane-busengine did not start";
            return;
        }
        m_settings = std::make_unique<LinkSettings>(port, true);
        m_project.setHAL(new BusEngine(&m_project, QStringLiteral("127.0.0.1")));
        if (!waitFor([this] { return m_project.connected; }, 15000)) {
            m_error = "no device";
            return;
        }
        QByteArray protocols;
        const QMetaObject::Connection c =
            QObject::connect(&m_project, &Project::halCmdFrameResponse, [&protocols](const QByteArray &pdu) {
                const XCmdFrame frame(pdu);
                if (frame.responseType() == CmdResponseProtocols)
                    protocols = frame.data();
            });
        m_project.sendRawData(XCmdFrame::buildDeviceCmdGetProtocols());
        waitFor([&protocols] { return !protocols.isEmpty(); }, 15000);
        QObject::disconnect(c);
        DeviceFeatureFlags::instance().setSupportedProtocols(protocols);
    }

    ~EngineLink()
    {
        m_engine.terminate();
        m_engine.waitForFinished(10000);
    }

    EngineLink(const EngineLink &) = delete;
    EngineLink &operator=(const EngineLink &) = delete;

    const char *error() const { return m_error; }
    Project *project() { return &m_project; }

private:
    QProcess m_engine;
    std::unique_ptr<LinkSettings> m_settings;
    LinkedProject m_project;
    const char *m_error = nullptr;
};

} // namespace BenchEngineLink
