#pragma once

// A device configuration dialog on a project without a device link: every
// command it sends stays in a spy, every reply it sees is injected, and its
// warnings are recorded instead of shown.

#include <device/deviceconfig.h>
#include <device/devicefeatureflags.h>
#include <project/iproject.h>

#include <QLoggingCategory>
#include <QSignalSpy>
#include <QtTest>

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

    // Opens the dialog; the replies arrive before the fill step, which runs
    // from the event loop.
    bool open(const QList<QByteArray> &replies = {})
    {
        dialog->refreshForDevice();
        for (const QByteArray &raw : replies)
            reply(raw);
        const bool filled = QTest::qWaitFor([this] { return dialog->pageFilled(DeviceConfig::FilledIp); }, 20000);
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

} // namespace DeviceConfigRigSupport
