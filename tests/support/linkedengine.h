#pragma once

// Our bus engine on a free loopback port with the program's device link
// opened on it: the rig of the suites that talk to the engine through the
// link the program uses.

#include "busenginetestsupport.h"

#include <device/busengine.h>

#include <QFileInfo>

#include <memory>

namespace BusEngineTestSupport {

class LinkedEngine
{
public:
    ~LinkedEngine() { stop(); }

    // Empty when the engine's device is open through the link; otherwise
    // what failed. The arguments go to the engine after "--no-demo".
    QString start(int timeoutMs = kTryTimeoutMs, const QStringList &arguments = {})
    {
        if (!QFileInfo::exists(engineProgram()))
            return QStringLiteral("build corvane-busengine first");
        m_settings = std::make_unique<TestSettings>();
        m_engine = std::make_unique<EngineProcess>();
        if (!m_engine->start(QStringList{QStringLiteral("--no-demo")} + arguments))
            return QStringLiteral("our bus engine did not start");
        m_settings->pointAt(m_engine->port());
        m_link = std::make_unique<BusEngine>(nullptr, QStringLiteral("127.0.0.1"));
        if (!QTest::qWaitFor([this] { return m_link->linkState() == LinkDeviceOpen; }, timeoutMs))
            return QStringLiteral("the engine's device did not open through the link");
        return QString();
    }

    BusEngine *link() const { return m_link.get(); }

    // What the engine wrote on ending, when it did not end cleanly (a
    // sanitizer report among it); empty otherwise.
    QString stop()
    {
        m_link.reset();
        const QString errors = m_engine ? m_engine->stop() : QString();
        m_engine.reset();
        m_settings.reset();
        return errors;
    }

private:
    std::unique_ptr<TestSettings> m_settings;
    std::unique_ptr<EngineProcess> m_engine;
    std::unique_ptr<BusEngine> m_link;
};

} // namespace BusEngineTestSupport
