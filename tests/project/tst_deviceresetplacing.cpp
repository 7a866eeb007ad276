// When a reset device has what the program keeps in it placed again: once
// it has told its protocols (the ISO-TP set-up extends that set), or, when
// it does not tell them in time, after the wait and again at a late answer.
#include "testregistry.h"

#include <device/devicefeatureflags.h>
#include <device/xcmdframe.h>
#include <project/project.h>

#include <QtTest>

namespace {

// A project that records each placing and what the device had told by then.
class PlacingProject : public Project
{
    Q_OBJECT

public:
    PlacingProject()
        : Project(nullptr)
    {
        connect(this, &Project::sigDeviceProtocolsRead, this, [this] { events << QStringLiteral("protocols read"); });
    }

    QStringList events;

protected:
    void placeDeviceEntries(bool afterReset) override
    {
        const bool told = !DeviceFeatureFlags::instance().supportedProtocols().isEmpty();
        events << QStringLiteral("placed%1%2")
                      .arg(afterReset ? QString() : QStringLiteral(" (not after a reset)"))
                      .arg(told ? QStringLiteral(", protocols known") : QStringLiteral(", protocols unknown"));
    }
};

QByteArray protocolsReply()
{
    return QByteArray::fromHex("08a3b8");
}

} // namespace

class DeviceResetPlacingTest : public QObject
{
    Q_OBJECT

private slots:
    void placedOnceTheDeviceIsSettled_data();
    void placedOnceTheDeviceIsSettled();
};

void DeviceResetPlacingTest::placedOnceTheDeviceIsSettled_data()
{
    // Each step: "reset", "other reply", "protocols", "wait" (beyond the
    // protocols wait).
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("events");
    const QString placedKnown = QStringLiteral("placed, protocols known");
    const QString read = QStringLiteral("protocols read");
    QTest::newRow("answered: placed with the set, then told")
        << QStringList{"reset", "other reply", "protocols"} << QStringList{placedKnown, read};
    QTest::newRow("never answered: placed after the wait")
        << QStringList{"reset", "wait"} << QStringList{QStringLiteral("placed, protocols unknown")};
    QTest::newRow("answered after the wait: placed again with the set, then told")
        << QStringList{"reset", "wait", "protocols"}
        << QStringList{QStringLiteral("placed, protocols unknown"), placedKnown, read};
    QTest::newRow("reset again before the answer: placed once")
        << QStringList{"reset", "reset", "protocols"} << QStringList{placedKnown, read};
    QTest::newRow("a protocols reply nobody asked for places nothing")
        << QStringList{"protocols"} << QStringList{};
}

void DeviceResetPlacingTest::placedOnceTheDeviceIsSettled()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, events);
    DeviceFeatureFlags::instance().setSupportedProtocols(protocolsReply().mid(2));
    PlacingProject project;
    for (const QString &step : steps) {
        if (step == QLatin1String("reset")) {
            const int before = project.events.size();
            project.deviceWasReset();
            // Nothing goes in before the device has settled.
            QCOMPARE(project.events.size(), before);
        } else if (step == QLatin1String("other reply")) {
            emit project.halCmdFrameResponse(QByteArray::fromHex("0880"));
        } else if (step == QLatin1String("protocols")) {
            emit project.halCmdFrameResponse(protocolsReply());
        } else if (step == QLatin1String("wait")) {
            QTest::qWait(Project::ProtocolsWaitMs + 500);
        }
    }
    QCOMPARE(project.events, events);
}

CORVANE_TEST_CLASS(DeviceResetPlacingTest);

#include "tst_deviceresetplacing.moc"
