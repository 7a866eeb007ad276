#pragma once

// A device configuration dialog on a project without a device link: every
// command it sends stays in a spy, every reply it sees is injected, and its
// warnings are recorded instead of shown.

#include "busenginetestsupport.h"
#include "testregistry.h"

#include <device/busengine.h>
#include <devicedialogs/deviceconfig.h>
#include <device/devicefeatureflags.h>
#include <project/iproject.h>

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSignalSpy>
#include <QtTest>

#include <functional>
#include <memory>

namespace DeviceConfigRigSupport {

struct Warning
{
    QString title;
    QString text;
    QString detail;
};

inline QList<Warning> &warnings()
{
    static QList<Warning> list;
    return list;
}

inline void recordWarning(QWidget *, const QString &title, const QString &text, const QString &detail)
{
    warnings().append({title, text, detail});
}

inline QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

inline QList<QByteArray> hexList(const QStringList &texts)
{
    QList<QByteArray> list;
    for (const QString &t : texts)
        list << QByteArray::fromHex(t.toLatin1());
    return list;
}

inline void setFlags(quint8 family, bool fd, bool ethernet)
{
    DeviceFeatureFlags &flags = DeviceFeatureFlags::instance();
    flags.setFamilyCode(family);
    flags.setCanFdSupported(fd);
    flags.setBitTimingCmdSupported(fd);
    flags.setEthernetSupported(ethernet);
    flags.setSupportedProtocols(QByteArray());
}

// Collects the debug lines of the device category while it lives.
class DebugCapture
{
public:
    DebugCapture()
    {
        s_lines.clear();
        QLoggingCategory::setFilterRules(QStringLiteral("corvane.device.debug=true"));
        m_previous = qInstallMessageHandler(&DebugCapture::handler);
    }
    ~DebugCapture()
    {
        qInstallMessageHandler(m_previous);
        QLoggingCategory::setFilterRules(QStringLiteral("corvane.device.debug=false"));
    }
    int count(const QString &part) const
    {
        int n = 0;
        for (const QString &line : qAsConst(s_lines))
            n += line.contains(part) ? 1 : 0;
        return n;
    }

private:
    static void handler(QtMsgType, const QMessageLogContext &, const QString &message) { s_lines << message; }
    static inline QStringList s_lines;
    QtMessageHandler m_previous = nullptr;
};

class Rig
{
public:
    explicit Rig(quint8 family = 48, bool fd = true, bool ethernet = true)
    {
        QLoggingCategory::setFilterRules(QStringLiteral("corvane.device.debug=false"));
        DeviceConfig::fillDelayMs = 0;
        DeviceConfig::replyWindowMs = 600000;
        m_previousWarning = DeviceConfig::showWarning;
        DeviceConfig::showWarning = &recordWarning;
        warnings().clear();
        setFlags(family, fd, ethernet);
        project = std::make_unique<IProject>(nullptr, QString());
        project->updateDeviceState(false);
        spy = std::make_unique<QSignalSpy>(project.get(), &Project::sigSendRawData);
        dialog = std::make_unique<DeviceConfig>(project.get());
    }
    ~Rig()
    {
        spy.reset();
        dialog.reset();
        project.reset();
        DeviceConfig::fillDelayMs = 100;
        DeviceConfig::replyWindowMs = 2000;
        DeviceConfig::showWarning = m_previousWarning;
        setFlags(0, false, false);
    }

    // The replies of a device in its default state (the dialog's default
    // record) to the queries of the CAN and LIN pages and the protocol list;
    // the IP settings are left to each test.
    static QList<QByteArray> defaultReplies()
    {
        QList<QByteArray> replies{hex("08a35058")};
        if (!DeviceFeatureFlags::instance().isFamilyCodeFrom32To49())
            return replies;
        // As the device answered at connect: the CAN FD and bit-timing
        // queries only when it has them.
        const DeviceFeatureFlags &flags = DeviceFeatureFlags::instance();
        for (const char *head : {"54", "5c"}) {
            const QByteArray h = hex(head);
            replies << h + hex("010000") << h + hex("040000") << h + hex("2004");
            if (flags.canFdSupported())
                replies << h + hex("1000000000") << h + hex("1100000000");
            if (flags.bitTimingCmdSupported())
                replies << h + hex("12") + QByteArray(15, '\0') << h + hex("13") + QByteArray(15, '\0');
        }
        for (const char *head : {"b4", "bc"}) {
            const QByteArray h = hex(head);
            replies << h + hex("0120") << h + hex("020192") << h + hex("0301") << h + hex("13ff");
        }
        return replies;
    }

    // Opens the dialog; the replies, after those of a device in its default
    // state, arrive before the fill step, which runs from the event loop.
    bool open(const QList<QByteArray> &replies = {})
    {
        dialog->refreshForDevice();
        for (const QByteArray &raw : defaultReplies() + replies)
            reply(raw);
        const bool filled = QTest::qWaitFor([this] { return dialog->fillStepDone(); }, 20000);
        spy->clear();
        return filled;
    }
    void reply(const QByteArray &raw) { emit project->halCmdFrameResponse(raw); }
    QList<QByteArray> sent() const
    {
        QList<QByteArray> list;
        for (const QList<QVariant> &call : qAsConst(*spy))
            list << call.at(0).toByteArray();
        return list;
    }
    // What the apply steps send, without the query cycle that follows Apply.
    QList<QByteArray> apply()
    {
        spy->clear();
        dialog->applySettings();
        return sent();
    }
    // The sent commands whose first byte is one of `firsts` and, when given,
    // whose second byte lies in [opFirst, opLast].
    static QList<QByteArray> only(const QList<QByteArray> &frames, QList<quint8> firsts, int opFirst = 0,
                                  int opLast = 0xFF)
    {
        QList<QByteArray> list;
        for (const QByteArray &f : frames) {
            if (f.size() >= 2 && firsts.contains(quint8(f.at(0))) && quint8(f.at(1)) >= opFirst
                && quint8(f.at(1)) <= opLast)
                list << f;
        }
        return list;
    }
    template<typename T>
    T *widget(const char *name) const
    {
        T *w = dialog->findChild<T *>(QLatin1String(name));
        if (!w)
            qWarning("no widget %s", name);
        return w;
    }
    bool click(const char *slot) { return QMetaObject::invokeMethod(dialog.get(), slot); }

    std::unique_ptr<IProject> project;
    std::unique_ptr<QSignalSpy> spy;
    std::unique_ptr<DeviceConfig> dialog;

private:
    DeviceConfig::WarningFunction m_previousWarning = nullptr;
};

// The dialog against our engine: the demo project, the phases and the link.

inline QString demoProject()
{
    return QDir::cleanPath(CorvaneTest::dataPath(QStringLiteral("../../../demo/demo.pelm")));
}

// Generous phases, so the fill follows the replies even on a slow machine,
// and a device with bit timing commands and Ethernet.
inline void useEnginePhases(quint8 family, bool fd)
{
    DeviceConfig::fillDelayMs = 1500;
    DeviceConfig::replyWindowMs = 20000;
    DeviceFeatureFlags &flags = DeviceFeatureFlags::instance();
    flags.setFamilyCode(family);
    flags.setCanFdSupported(fd);
    flags.setBitTimingCmdSupported(true);
    flags.setEthernetSupported(true);
}

// The phases and flags back as the other tests expect them.
inline void restorePhases()
{
    DeviceConfig::fillDelayMs = 100;
    DeviceConfig::replyWindowMs = 2000;
    DeviceFeatureFlags &flags = DeviceFeatureFlags::instance();
    flags.setFamilyCode(0);
    flags.setCanFdSupported(false);
    flags.setBitTimingCmdSupported(false);
    flags.setEthernetSupported(false);
}

// Gives the project a link to the engine the test settings point at; the
// caller waits for the connection. The project owns the link.
inline BusEngine *linkToEngine(IProject &project)
{
    auto *link = new BusEngine(&project, QStringLiteral("127.0.0.1"));
    project.setHAL(link);
    emit project.sigServerChanged();
    return link;
}

// Starts our engine without its demo traffic, with the arguments, and points
// the test settings at it; a failure is recorded for the running test.
inline void startEngine(BusEngineTestSupport::TestSettings &settings, BusEngineTestSupport::EngineProcess &engine,
                        const QStringList &arguments)
{
    QVERIFY2(QFileInfo::exists(BusEngineTestSupport::engineProgram()), "build corvane-busengine first");
    QVERIFY2(QFileInfo::exists(demoProject()), qPrintable(demoProject()));
    QVERIFY2(engine.start(QStringList{QStringLiteral("--no-demo")} + arguments), "our bus engine did not start");
    settings.pointAt(engine.port(), false);
}

// Starts our engine with the arguments, connects a project on the demo
// project to it and runs the body on a dialog of that project; the engine
// must stop cleanly afterwards.
inline void withEngineDialog(quint8 family, bool fd, const QStringList &arguments,
                             const std::function<void(IProject &, DeviceConfig &)> &body)
{
    using namespace BusEngineTestSupport;
    TestSettings settings;
    EngineProcess engine;
    startEngine(settings, engine, arguments);
    if (QTest::currentTestFailed())
        return;
    useEnginePhases(family, fd);
    {
        IProject project(nullptr, demoProject());
        linkToEngine(project);
        QTRY_VERIFY_WITH_TIMEOUT(project.deviceConnected() == 1, 30000);
        DeviceConfig dialog(&project);
        body(project, dialog);
        dialog.close();
    }
    QCOMPARE(engine.stop(), QString());
}

// Screenshots for a look by eye, only when a folder is named.
inline void saveShot(QWidget *w, const QString &name)
{
    const QString folder = qEnvironmentVariable("CORVANE_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    w->grab().save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

} // namespace DeviceConfigRigSupport
