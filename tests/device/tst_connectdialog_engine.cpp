#include "busenginetestsupport.h"
#include "testregistry.h"

#include <device/busengine.h>
#include <device/connectdialog.h>
#include <device/devicefeatureflags.h>
#include <project/iproject.h>
#include <utilbase/base.h>

#include <QFileInfo>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace BusEngineTestSupport;

namespace {

constexpr int kTimeout = 30000;

struct Learned
{
    int family;
    bool canFd;
    bool bitTiming;
    bool ethernet;
    QString version;
    QString rootName;
    QString info;
};

} // namespace

Q_DECLARE_METATYPE(Learned)

// What a connect learns from our engine's virtual devices, end to end:
// queries through the link to the engine and the replies back.
class ConnectDialogEngineTest : public QObject
{
    Q_OBJECT

private slots:
    void profiles_data();
    void profiles();
};

void ConnectDialogEngineTest::profiles_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<Learned>("learned");
    const QString none;
    QTest::newRow("default: PELMO answering all three")
        << QStringList{} << Learned{32, true, true, true, "1.0.0", "PELMO", "PELMO Software Version Number: V1.0.0"};
    QTest::newRow("PELMO without CAN FD answers")
        << QStringList{"--silent-queries", "fd"}
        << Learned{32, false, true, true, "1.0.0", "PELMO", "PELMO Software Version Number: V1.0.0"};
    QTest::newRow("TALMOR2 answering none of the three")
        << QStringList{"--family", "talmor2", "--silent-queries", "fd,bittiming,ip"}
        << Learned{49, false, false, false, "1.0.0", "TALMOR", "TALMOR2 Software Version Number: V1.0.0"};
    QTest::newRow("ORVID: a code but no name")
        << QStringList{"--family", "ORVID"}
        << Learned{16, true, true, true, "1.0.0", none, "ORVID Software Version Number: V1.0.0"};
    QTest::newRow("no family word")
        << QStringList{"--family", "none"}
        << Learned{0, true, true, true, "1.0.0", none, "VirtualBus Software Version Number: V1.0.0"};
    QTest::newRow("replies held back within the window")
        << QStringList{"--reply-delay", "300"}
        << Learned{32, true, true, true, "1.0.0", "PELMO", "PELMO Software Version Number: V1.0.0"};
    QTest::newRow("replies held back past the window")
        << QStringList{"--reply-delay", "1500"}
        << Learned{0, false, false, false, none, none, "Error to get Device Version!"};
}

void ConnectDialogEngineTest::profiles()
{
    QFETCH(QStringList, arguments);
    QFETCH(Learned, learned);
    QVERIFY2(QFileInfo::exists(engineProgram()), "build corvane-busengine first");

    TestSettings settings;
    EngineProcess engine;
    const QString commandLog = QDir(settings.folder()).filePath(QStringLiteral("commands.log"));
    QVERIFY2(engine.start(QStringList{QStringLiteral("--no-demo"), QStringLiteral("--command-log"), commandLog}
                          + arguments),
             "our bus engine did not start");
    settings.pointAt(engine.port());
    {
        IProject project(nullptr, QString());
        auto *link = new BusEngine(&project, QStringLiteral("127.0.0.1"));
        project.setHAL(link);
        QTRY_VERIFY_WITH_TIMEOUT(project.deviceConnected() == 1, kTimeout);
        const QString device = link->currentDevice();
        QVERIFY(!device.isEmpty());

        ConnectDialog dialog(&project);
        connect(link, &HAL::updateDeviceConnState, &dialog, &ConnectDialog::updateDeviceConnState);
        QSignalSpy named(&project, &IProject::rootDevNameUpdate);
        emit project.sigCloseDevice();
        QTRY_VERIFY_WITH_TIMEOUT(!named.isEmpty(), kTimeout);
        QCOMPARE(named.takeFirst().at(0).toString(), QStringLiteral("NONE"));
        auto *info = dialog.findChild<QPlainTextEdit *>(QStringLiteral("m_pteDeviceInfo"));

        DeviceFeatureFlags &flags = DeviceFeatureFlags::instance();
        flags.setFamilyCode(0);
        flags.setSupportedProtocols(QByteArray());
        Utils::Base::deviceVersion.clear();
        QSignalSpy sent(&project, &Project::sigSendRawData);
        dialog.tryOpen(device);
        QTRY_VERIFY_WITH_TIMEOUT(!info->toPlainText().isEmpty(), kTimeout);
        QCOMPARE(info->toPlainText(), learned.info);

        QCOMPARE(int(flags.familyCode()), learned.family);
        QCOMPARE(flags.canFdSupported(), learned.canFd);
        QCOMPARE(flags.bitTimingCmdSupported(), learned.bitTiming);
        QCOMPARE(flags.ethernetSupported(), learned.ethernet);
        QCOMPARE(Utils::Base::deviceVersion, learned.version);
        QCOMPARE(flags.supportedProtocols().isEmpty(), learned.info.startsWith(QLatin1String("Error")));
        QCOMPARE(named.isEmpty() ? QString() : named.last().at(0).toString(), learned.rootName);

        // The six queries leave in their order; other frames may come between.
        const QList<QByteArray> expected{QByteArray::fromHex("5410"), QByteArray::fromHex("5c10"),
                                         QByteArray::fromHex("08a3"), QByteArray::fromHex("5412"),
                                         QByteArray::fromHex("08c5"), QByteArray::fromHex("0892")};
        QList<QByteArray> queries;
        for (const QList<QVariant> &call : sent) {
            if (expected.contains(call.at(0).toByteArray()))
                queries << call.at(0).toByteArray();
        }
        QCOMPARE(queries, expected);

        // The engine received them in that order too.
        QFile log(commandLog);
        QVERIFY(log.open(QIODevice::ReadOnly));
        QList<QByteArray> logged;
        for (const QByteArray &line : log.readAll().split('\n')) {
            const QByteArray bytes = QByteArray::fromHex(line.split(' ').value(1));
            if (expected.contains(bytes))
                logged << bytes;
        }
        QCOMPARE(logged, expected);
    }
    QCOMPARE(engine.stop(), QString());
}

CORVANE_TEST_CLASS(ConnectDialogEngineTest);

#include "tst_connectdialog_engine.moc"
