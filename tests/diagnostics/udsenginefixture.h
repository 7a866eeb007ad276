#pragma once

// The engine fixture of the diagnostics suites that talk to the simulated
// ECU: our bus engine on a free loopback port, a project linked to it, the
// ISO 15765-2 transport on channel 0 and a client over it.

#include "busenginetestsupport.h"

#include <device/busengine.h>
#include <device/devicefeatureflags.h>
#include <device/xcmdframe.h>
#include <diagnostics/iso15765.h>
#include <diagnostics/udsclient.h>
#include <project/project.h>

#include <QFileInfo>
#include <QList>
#include <QtTest>

#include <memory>

namespace UdsEngineSupport {

const int LinkTimeout = kTryTimeoutMs;

// Starts our engine on a free loopback port, with further arguments of its
// own, and points the settings at it; a failed check leaves the pointers it
// did not reach empty.
inline void startEngine(std::unique_ptr<BusEngineTestSupport::TestSettings> &settings,
                        std::unique_ptr<BusEngineTestSupport::EngineProcess> &engine,
                        const QStringList &arguments = QStringList())
{
    using namespace BusEngineTestSupport;
    QVERIFY2(QFileInfo::exists(engineProgram()), "build corvane-busengine first");
    settings = std::make_unique<TestSettings>();
    engine = std::make_unique<EngineProcess>();
    QVERIFY(engine->start(QStringList{QStringLiteral("--no-demo")} + arguments));
    settings->pointAt(engine->port());
}

// Stops the engine and drops the settings; the check finds no error of the
// engine.
inline void stopEngine(std::unique_ptr<BusEngineTestSupport::TestSettings> &settings,
                       std::unique_ptr<BusEngineTestSupport::EngineProcess> &engine)
{
    const QString errors = engine ? engine->stop() : QString();
    engine.reset();
    settings.reset();
    QVERIFY2(errors.isEmpty(), qPrintable(errors));
}

// What the connect dialog asks on every connection: the device's protocol
// set; empty when no answer comes in time.
inline QByteArray queryProtocols(Project *project)
{
    QByteArray protocols;
    const QMetaObject::Connection c = QObject::connect(project, &Project::halCmdFrameResponse, project,
                                                       [&protocols](const QByteArray &pdu) {
                                                           const XCmdFrame frame(pdu);
                                                           if (frame.responseType() == CmdResponseProtocols)
                                                               protocols = frame.data();
                                                       });
    project->sendRawData(XCmdFrame::buildDeviceCmdGetProtocols());
    // Without an answer the list stays empty, which the caller checks.
    if (!QTest::qWaitFor([&protocols] { return !protocols.isEmpty(); }, LinkTimeout))
        qWarning("the engine did not report its protocols");
    QObject::disconnect(c);
    return protocols;
}

// The project of the fixture: it records the device's connection state and
// the bus traffic the link classifies as such.
class EngineProject : public Project
{
    Q_OBJECT

public:
    EngineProject()
        : Project(nullptr)
    {
    }
    void updateDeviceConnState(const QString &, bool isConnected) override { connected = isConnected; }
    void handleFrame(const QByteArray &pdu) override { traffic.append(pdu); }

    bool connected = false;
    QList<QByteArray> traffic;
};

// Base of a suite with one engine for all its tests.
class EngineFixture : public QObject
{
    Q_OBJECT

protected:
    // Starts the engine, with further arguments of its own, and connects
    // the link; a failed check leaves the members it did not reach empty
    // (see QTest::currentTestFailed()).
    void startEngineLink(const QStringList &arguments = QStringList())
    {
        startEngine(m_settings, m_engine, arguments);
        if (QTest::currentTestFailed())
            return;
        m_project = std::make_unique<EngineProject>();
        m_project->setHAL(new BusEngine(m_project.get(), QStringLiteral("127.0.0.1")));
        QTRY_VERIFY_WITH_TIMEOUT(m_project->connected, LinkTimeout);
        m_transport = std::make_unique<ISO15765>(m_project.get(), 0);
        m_client = std::make_unique<UDSClient>(m_transport.get());
    }

    // Takes the link down and stops the engine; the checks must find no
    // error of the engine.
    void stopEngineLink()
    {
        m_client.reset();
        m_transport.reset();
        m_project.reset();
        DeviceFeatureFlags::instance().setSupportedProtocols(QByteArray());
        stopEngine(m_settings, m_engine);
    }

    QByteArray queryProtocols() { return UdsEngineSupport::queryProtocols(m_project.get()); }

    std::unique_ptr<BusEngineTestSupport::TestSettings> m_settings;
    std::unique_ptr<BusEngineTestSupport::EngineProcess> m_engine;
    std::unique_ptr<EngineProject> m_project;
    std::unique_ptr<ISO15765> m_transport;
    std::unique_ptr<UDSClient> m_client;
};

} // namespace UdsEngineSupport
