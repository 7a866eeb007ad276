/*
 * Drives the connect dialog through its whole life with a device: connection reports, the six
 * queries that follow, the replies, the time-out, the disconnect and the buttons. Queries leave as
 * the project's sigSendRawData signal, where a spy collects them; replies enter through
 * halCmdFrameResponse or straight through handleCmdResponse(). What the dialog learns ends up in
 * the DeviceFeatureFlags singleton and Utils::Base::deviceVersion, which are shared by the
 * process, so init() clears them before a test. The dialog reads replies from a connection report
 * until the version reply or a disconnect, and the tests follow that order.
 */
#include "busenginetestsupport.h"
#include "testregistry.h"

#include <device/busengine.h>
#include <devicedialogs/connectdialog.h>
#include <device/devicefeatureflags.h>
#include <device/hal.h>
#include <project/iproject.h>
#include <utilbase/base.h>

#include <QComboBox>
#include <QLabel>
#include <QMutex>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>
#include <memory>

using namespace BusEngineTestSupport;

namespace {

// Upper limit in ms for the waits on the event loop; a wait ends as soon as its condition holds.
constexpr int kTimeout = 20000;

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// A reply opens with the same two bytes as its query, here those of the version query, and the
// text follows without a length or a terminator.
QByteArray versionReply(const QByteArray &text)
{
    return hex("0892") + text;
}

// The six queries of a connection, in the order they go out.
QList<QByteArray> querySequence()
{
    return {hex("5410"), hex("5c10"), hex("08a3"), hex("5412"), hex("08c5"), hex("0892")};
}

QList<QByteArray> sentFrames(const QSignalSpy &spy)
{
    QList<QByteArray> frames;
    for (const QList<QVariant> &call : spy)
        frames << call.at(0).toByteArray();
    return frames;
}

// A QSet has no fixed order, so the bytes are sorted for comparison. They compare as unsigned:
// where char is signed, 0xc0 would otherwise come before 0x50.
QByteArray sortedProtocols()
{
    const QSet<quint8> set = DeviceFeatureFlags::instance().supportedProtocols();
    QByteArray bytes;
    for (quint8 byte : set)
        bytes.append(char(byte));
    std::sort(bytes.begin(), bytes.end(), [](char a, char b) { return quint8(a) < quint8(b); });
    return bytes;
}

QStringList names(const QSignalSpy &spy)
{
    QStringList out;
    for (const QList<QVariant> &call : spy)
        out << call.at(0).toString();
    return out;
}

// One switch serves the three feature flags, so that a test can start with them set and see the
// connection clear them.
void setFlags(quint8 family, bool on, const QByteArray &protocols)
{
    DeviceFeatureFlags &flags = DeviceFeatureFlags::instance();
    flags.setFamilyCode(family);
    flags.setCanFdSupported(on);
    flags.setBitTimingCmdSupported(on);
    flags.setEthernetSupported(on);
    flags.setSupportedProtocols(protocols);
}

// A link that only notes which device the project chose.
class NamingLink : public HAL
{
    Q_OBJECT

public:
    using HAL::HAL;
    // The project moves the link to a thread of its own while the test reads the names from the
    // main thread, so both sides take the mutex.
    void updateCurrentDevice(const QString &name) override
    {
        QMutexLocker lock(&m_mutex);
        m_names << name;
    }
    // Returns a copy made under the lock, which stays valid while further names arrive.
    QStringList names() const
    {
        QMutexLocker lock(&m_mutex);
        return m_names;
    }

private:
    // Mutable so that the const names() can lock it.
    mutable QMutex m_mutex;
    QStringList m_names;
};

} // namespace

// The dialog fed with replies directly: the project has a link that talks
// to no engine, so every reply the dialog sees is one the test made.
class ConnectDialogTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void formAsBuilt();
    void queriesFollowEachConnect();
    void replies_data();
    void replies();
    void lateRepliesAreTakenUpUntilTheVersion();
    void disconnectNamesNone();
    void deviceListPassesFirstName();
    void buttons();

private:
    // Runs a "connected" report and waits for its six queries.
    void connectAndWaitForQueries();

    std::unique_ptr<IProject> m_project;
    std::unique_ptr<ConnectDialog> m_dialog;
    std::unique_ptr<QSignalSpy> m_sent;
    // Not owned here. It is set anew by init() and must not be used once m_project is gone.
    NamingLink *m_link = nullptr;
};

void ConnectDialogTest::init()
{
    // Without a delay the six queries go out as fast as the event loop allows. The response
    // time-out is longer than kTimeout, so its error text does not get into the tests that leave
    // it at this value.
    ConnectDialog::queryDelayMs = 0;
    ConnectDialog::responseTimeoutMs = 60000;
    setFlags(0, false, QByteArray());
    Utils::Base::deviceVersion.clear();
    m_project = std::make_unique<IProject>(nullptr, QString());
    m_link = new NamingLink(m_project.get(), QStringLiteral("test"));
    m_project->setHAL(m_link); // the project's link thread owns it
    m_dialog = std::make_unique<ConnectDialog>(m_project.get());
    // The spy starts with an empty list for each test, so connectAndWaitForQueries() can count
    // from what it finds.
    m_sent = std::make_unique<QSignalSpy>(m_project.get(), &Project::sigSendRawData);
}

void ConnectDialogTest::cleanup()
{
    // The spy watches the project and the dialog was built on it, so both go before the project
    // does.
    m_sent.reset();
    m_dialog.reset();
    m_project.reset();
    // The two times are static members and would otherwise carry over to other tests in the same
    // program.
    ConnectDialog::queryDelayMs = 150;
    ConnectDialog::responseTimeoutMs = BusEngine::DefaultReplyTimeoutMs;
}

void ConnectDialogTest::connectAndWaitForQueries()
{
    // Counts from the current size because the spy keeps the queries of earlier connections: a
    // second call waits for 12, not 6.
    const int before = m_sent->size();
    m_dialog->updateDeviceConnState(QStringLiteral("dev"), true);
    QTRY_COMPARE_WITH_TIMEOUT(m_sent->size(), before + 6, kTimeout);
}

void ConnectDialogTest::formAsBuilt()
{
    QCOMPARE(m_dialog->objectName(), QStringLiteral("ConnectDialog"));
    QCOMPARE(m_dialog->windowTitle(), QStringLiteral("Connect Device"));
    QCOMPARE(m_dialog->size(), QSize(436, 250));
    auto *status = m_dialog->findChild<QLabel *>(QStringLiteral("m_lbDeviceStatus"));
    QVERIFY(status);
    QCOMPARE(status->text(), QStringLiteral("Disconnected"));
    // The device information is there to be read, so its field is disabled from the start.
    QVERIFY(!m_dialog->findChild<QPlainTextEdit *>(QStringLiteral("m_pteDeviceInfo"))->isEnabled());
    const QStringList buttons{QStringLiteral("m_pbRefresh"), QStringLiteral("m_pbConnect"),
                              QStringLiteral("pbDisconnect"), QStringLiteral("m_pbCancel")};
    const QStringList texts{QStringLiteral("Refresh"), QStringLiteral("Connect"),
                            QStringLiteral("Disconnect"), QStringLiteral("Close")};
    for (int i = 0; i < buttons.size(); ++i)
        QCOMPARE(m_dialog->findChild<QPushButton *>(buttons.at(i))->text(), texts.at(i));

    // Writes a picture of the dialog when the environment variable names a directory; otherwise
    // this part does nothing.
    const QString shot = qEnvironmentVariable("CORVANE_SCREENSHOT_DIR");
    if (!shot.isEmpty()) {
        m_dialog->updateDeviceList({QStringLiteral("VB-1"), QStringLiteral("VB-2")});
        m_dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_dialog.get()));
        m_dialog->grab().save(QDir(shot).filePath(QStringLiteral("connectdialog.png")));
    }
}

void ConnectDialogTest::queriesFollowEachConnect()
{
    auto *status = m_dialog->findChild<QLabel *>(QStringLiteral("m_lbDeviceStatus"));
    // The flags start out set, so that finding them clear afterwards proves that the connection
    // did it.
    setFlags(48, true, hex("50"));
    connectAndWaitForQueries();
    QCOMPARE(status->text(), QStringLiteral("Connected"));
    QCOMPARE(sentFrames(*m_sent), querySequence());
    // Cleared at the start of the sequence; family and protocols stay.
    DeviceFeatureFlags &flags = DeviceFeatureFlags::instance();
    QVERIFY(!flags.canFdSupported());
    QVERIFY(!flags.bitTimingCmdSupported());
    QVERIFY(!flags.ethernetSupported());
    QCOMPARE(int(flags.familyCode()), 48);
    QCOMPARE(sortedProtocols(), hex("50"));

    // A second report in a row runs it again and clears what the first set.
    m_dialog->handleCmdResponse(hex("5c1001010203"));
    QVERIFY(flags.canFdSupported());
    connectAndWaitForQueries();
    QVERIFY(!flags.canFdSupported());
    // No disconnect lies between the two reports, so the dialog must not take the second one for a
    // repetition to be ignored.
    QCOMPARE(sentFrames(*m_sent), querySequence() + querySequence());
}

// The replies of a row are sent in their order after a fresh connection. The test sets the three
// flags and the protocol list {0x50} before connecting, so "false" means cleared by the
// connection, and "50" means that no protocol reply was taken up.
void ConnectDialogTest::replies_data()
{
    QTest::addColumn<int>("familyBefore");
    QTest::addColumn<QList<QByteArray>>("replies");
    QTest::addColumn<bool>("canFd");
    QTest::addColumn<bool>("bitTiming");
    QTest::addColumn<bool>("ethernet");
    QTest::addColumn<QByteArray>("protocols");
    QTest::addColumn<int>("family");
    QTest::addColumn<QStringList>("rootNames");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("info");

    const QByteArray pelmo = versionReply("PELMO Software Version Number: V1.0.0");
    // The word PELMO stands for family 32, and the version is what follows the colon and the V.
    QTest::newRow("version only: flags stay clear, protocols stay")
        << 0 << QList<QByteArray>{pelmo} << false << false << false << hex("50") << 32
        << QStringList{"PELMO"} << "1.0.0" << "PELMO Software Version Number: V1.0.0";
    // The protocol reply names 0xc0 twice; the set holds it once, hence "5058c0".
    QTest::newRow("all six answered")
        << 0
        << QList<QByteArray>{hex("541001010203"), hex("5c1001010203"), hex("08a35058c0c0"),
                             hex("541200010203000104"), hex("08c5c0a80001ffffff00c0a800fe00"), pelmo}
        << true << true << true << hex("5058c0") << 32 << QStringList{"PELMO"} << "1.0.0"
        << "PELMO Software Version Number: V1.0.0";
    // Four payload bytes are enough even if they are all zero: the presence of the options counts,
    // not their values. The next row has one byte fewer and is ignored.
    QTest::newRow("FD options of the second channel alone")
        << 0 << QList<QByteArray>{hex("5c1000000000")} << true << false << false << hex("50") << 0
        << QStringList{} << "" << "";
    QTest::newRow("FD options with three payload bytes are ignored")
        << 0 << QList<QByteArray>{hex("5410010102")} << false << false << false << hex("50") << 0
        << QStringList{} << "" << "";
    QTest::newRow("bit timing: payload not looked at")
        << 0 << QList<QByteArray>{hex("5412")} << false << true << false << hex("50") << 0
        << QStringList{} << "" << "";
    // A reply without payload is still an answer, so the 0x50 from before is dropped, unlike in
    // the rows with no protocol reply.
    QTest::newRow("empty protocol list empties the set")
        << 0 << QList<QByteArray>{hex("08a3")} << false << false << false << QByteArray() << 0
        << QStringList{} << "" << "";
    // The first byte is 0x50 where the reply has 0x54; the rest equals a valid FD options reply.
    QTest::newRow("CAN frame without the command bit is no reply")
        << 0 << QList<QByteArray>{hex("501001010203")} << false << false << false << hex("50") << 0
        << QStringList{} << "" << "";
    QTest::newRow("Orvid: code set, no name")
        << 0 << QList<QByteArray>{versionReply("Orvid box: V2.0")} << false << false << false
        << hex("50") << 16 << QStringList{} << "2.0" << "Orvid box: V2.0";
    // TALMOR also matches inside TALMOR2, so the longer word has to be tested first or family 49
    // would come out as 48. Both families are announced under the name TALMOR.
    QTest::newRow("TALMOR2 wins over TALMOR anywhere in the text")
        << 0 << QList<QByteArray>{versionReply("X TALMOR TALMOR2: V3")} << false << false << false
        << hex("50") << 49 << QStringList{"TALMOR"} << "3" << "X TALMOR TALMOR2: V3";
    // Family 16 has no name to announce, so rootNames stays empty; the next row keeps family 48,
    // which has one.
    QTest::newRow("no family word keeps the code and names nothing")
        << 16 << QList<QByteArray>{versionReply("Widget: V9.1")} << false << false << false
        << hex("50") << 16 << QStringList{} << "9.1" << "Widget: V9.1";
    QTest::newRow("no family word repeats the kept family's name")
        << 48 << QList<QByteArray>{versionReply("Widget: V9.1")} << false << false << false
        << hex("50") << 48 << QStringList{"TALMOR"} << "9.1" << "Widget: V9.1";
    // The family and the shown text do not depend on the colon. The version stays as init() left
    // it, which is empty.
    QTest::newRow("no colon keeps the version")
        << 0 << QList<QByteArray>{versionReply("PELMO 1.0")} << false << false << false << hex("50")
        << 32 << QStringList{"PELMO"} << "" << "PELMO 1.0";
    // The explicit length of 20 takes in the zero byte and the four letters behind it; without it
    // the QByteArray would end at the zero and the row would test nothing.
    QTest::newRow("text ends at its first zero byte")
        << 0 << QList<QByteArray>{versionReply(QByteArray("TALMOR fw: V1.2\0junk", 20))} << false
        << false << false << hex("50") << 48 << QStringList{"TALMOR"} << "1.2" << "TALMOR fw: V1.2";
    // The Ethernet and bit timing replies would set their flags and the second version would give
    // family 48, had the first version reply not ended the reading.
    QTest::newRow("replies after the version reply are not read")
        << 0 << QList<QByteArray>{pelmo, hex("08c5c0a80001"), hex("5412"), versionReply("TALMOR: V2")}
        << false << false << false << hex("50") << 32 << QStringList{"PELMO"} << "1.0.0"
        << "PELMO Software Version Number: V1.0.0";
    // The empty reply does not end the reading, which the Ethernet reply after it proves by
    // setting its flag.
    QTest::newRow("empty version reply is not the version")
        << 0 << QList<QByteArray>{hex("0892"), hex("08c5")} << false << false << true << hex("50")
        << 0 << QStringList{} << "" << "";
    QTest::newRow("a one-byte frame is not decoded")
        << 0 << QList<QByteArray>{hex("08")} << false << false << false << hex("50") << 0
        << QStringList{} << "" << "";
}

void ConnectDialogTest::replies()
{
    QFETCH(int, familyBefore);
    QFETCH(QList<QByteArray>, replies);
    QFETCH(bool, canFd);
    QFETCH(bool, bitTiming);
    QFETCH(bool, ethernet);
    QFETCH(QByteArray, protocols);
    QFETCH(int, family);
    QFETCH(QStringList, rootNames);
    QFETCH(QString, version);
    QFETCH(QString, info);

    setFlags(quint8(familyBefore), true, hex("50"));
    connectAndWaitForQueries();
    // Created after the connection, so it records just the names that the replies bring about.
    QSignalSpy named(m_project.get(), &IProject::rootDevNameUpdate);
    // The reply takes the project's signal to the dialog. The checks below follow without a wait,
    // so the dialog has to have handled it by the time emit returns.
    for (const QByteArray &reply : replies)
        emit m_project->halCmdFrameResponse(reply);

    DeviceFeatureFlags &flags = DeviceFeatureFlags::instance();
    QCOMPARE(flags.canFdSupported(), canFd);
    QCOMPARE(flags.bitTimingCmdSupported(), bitTiming);
    QCOMPARE(flags.ethernetSupported(), ethernet);
    QCOMPARE(sortedProtocols(), protocols);
    QCOMPARE(int(flags.familyCode()), family);
    QCOMPARE(names(named), rootNames);
    QCOMPARE(Utils::Base::deviceVersion, version);
    QCOMPARE(m_dialog->findChild<QPlainTextEdit *>(QStringLiteral("m_pteDeviceInfo"))->toPlainText(), info);
}

// A slow device is known late rather than never: after the time-out its
// replies still count, until its version reply.
void ConnectDialogTest::lateRepliesAreTakenUpUntilTheVersion()
{
    // Has to be set before the connection, in place of the long value from init().
    ConnectDialog::responseTimeoutMs = 100;
    auto *info = m_dialog->findChild<QPlainTextEdit *>(QStringLiteral("m_pteDeviceInfo"));
    // Replies before any connection are not read.
    m_dialog->handleCmdResponse(hex("08c5"));
    QVERIFY(!DeviceFeatureFlags::instance().ethernetSupported());

    connectAndWaitForQueries();
    m_dialog->handleCmdResponse(hex("5412"));
    // The time-out is about the version: the bit timing reply does not keep the error text away.
    QTRY_COMPARE_WITH_TIMEOUT(info->toPlainText(), QStringLiteral("Error to get Device Version!"), kTimeout);
    m_dialog->handleCmdResponse(hex("08c5"));
    m_dialog->handleCmdResponse(versionReply("PELMO: V1.0.0"));
    DeviceFeatureFlags &flags = DeviceFeatureFlags::instance();
    QVERIFY(flags.bitTimingCmdSupported());
    QVERIFY(flags.ethernetSupported());
    QCOMPARE(int(flags.familyCode()), 32);
    QCOMPARE(Utils::Base::deviceVersion, QStringLiteral("1.0.0"));
    // The late version is added below the error text and does not replace it.
    QCOMPARE(info->toPlainText(), QStringLiteral("Error to get Device Version!\nPELMO: V1.0.0"));

    // After the version reply nothing more counts.
    m_dialog->handleCmdResponse(hex("541000000000"));
    // The payload has four bytes, so this reply would have set the flag before the version reply.
    QVERIFY(!flags.canFdSupported());
    m_dialog->handleCmdResponse(versionReply("TALMOR: V2.0.0"));
    // TALMOR would have changed the family to 48.
    QCOMPARE(int(flags.familyCode()), 32);

    // A disconnect ends the wait as well.
    connectAndWaitForQueries();
    m_dialog->updateDeviceConnState(QStringLiteral("dev"), false);
    m_dialog->handleCmdResponse(versionReply("TALMOR: V2.0.0"));
    // Still the family of the first connection: neither the new queries nor the disconnect reset
    // it, and the reply after the disconnect is not read.
    QCOMPARE(int(flags.familyCode()), 32);
}

void ConnectDialogTest::disconnectNamesNone()
{
    auto *info = m_dialog->findChild<QPlainTextEdit *>(QStringLiteral("m_pteDeviceInfo"));
    connectAndWaitForQueries();
    QSignalSpy named(m_project.get(), &IProject::rootDevNameUpdate);
    m_dialog->handleCmdResponse(versionReply("PELMO: V1"));
    QCOMPARE(info->toPlainText(), QStringLiteral("PELMO: V1"));
    m_dialog->updateDeviceConnState(QStringLiteral("dev"), false);
    // The name comes from the version reply, and the disconnect takes it back by announcing NONE.
    QCOMPARE(names(named), (QStringList{"PELMO", "NONE"}));
    QVERIFY(info->toPlainText().isEmpty());
    QCOMPARE(m_dialog->findChild<QLabel *>(QStringLiteral("m_lbDeviceStatus"))->text(),
             QStringLiteral("Disconnected"));
    // A connect report names nothing by itself.
    connectAndWaitForQueries();
    // Still the two names from before, since a name needs a version reply.
    QCOMPARE(names(named).size(), 2);
}

void ConnectDialogTest::deviceListPassesFirstName()
{
    m_dialog->updateDeviceList({QStringLiteral("A"), QStringLiteral("B")});
    auto *list = m_dialog->findChild<QComboBox *>(QStringLiteral("m_cbDeviceList"));
    QCOMPARE(list->count(), 2);
    QCOMPARE(list->currentText(), QStringLiteral("A"));
    // The names reach the link in order, so an empty one passed on here would stand between A and
    // B. The B that follows also gives the wait below something to end on.
    m_dialog->updateDeviceList({});
    QCOMPARE(list->count(), 0);
    m_dialog->updateDeviceList({QStringLiteral("B")});
    // The empty list passed nothing on.
    QTRY_COMPARE_WITH_TIMEOUT(m_link->names(), (QStringList{"A", "B"}), kTimeout);
}

void ConnectDialogTest::buttons()
{
    QSignalSpy opened(m_project.get(), &Project::sigOpenDevice);
    QSignalSpy closed(m_project.get(), &Project::sigCloseDevice);
    // The signal is overloaded, so the variant with the int has to be picked explicitly.
    QSignalSpy refreshed(m_project.get(), qOverload<int>(&Project::sigRefreshDevice));
    auto *info = m_dialog->findChild<QPlainTextEdit *>(QStringLiteral("m_pteDeviceInfo"));

    m_dialog->findChild<QPushButton *>(QStringLiteral("m_pbConnect"))->click();
    QCOMPARE(opened.size(), 1);
    QCOMPARE(opened.at(0).at(0).toString(), QString()); // empty list: an empty name
    m_dialog->updateDeviceList({QStringLiteral("VB-7")});
    m_dialog->findChild<QPushButton *>(QStringLiteral("m_pbConnect"))->click();
    QCOMPARE(opened.at(1).at(0).toString(), QStringLiteral("VB-7"));

    // The text is put there so that its removal by the disconnect button can be seen.
    info->setPlainText(QStringLiteral("old"));
    m_dialog->findChild<QPushButton *>(QStringLiteral("pbDisconnect"))->click();
    QCOMPARE(closed.size(), 1);
    QVERIFY(info->toPlainText().isEmpty());

    m_dialog->findChild<QPushButton *>(QStringLiteral("m_pbRefresh"))->click();
    QCOMPARE(refreshed.size(), 1);
    QCOMPARE(refreshed.at(0).at(0).toInt(), 0);

    auto *label = m_dialog->findChild<QLabel *>(QStringLiteral("m_lbDeviceList"));
    QCOMPARE(label->styleSheet(), QStringLiteral("color: rgb(204, 0, 0);"));
    m_dialog->setDisconnectedStyle(false);
    QCOMPARE(label->styleSheet(), QStringLiteral("color:black;"));
    m_dialog->setDisconnectedStyle(true);
    QCOMPARE(label->styleSheet(), QStringLiteral("color:red;"));

    // The dialog has to be visible first, or the check that closing hides it would hold without a
    // click.
    m_dialog->show();
    m_dialog->findChild<QPushButton *>(QStringLiteral("m_pbCancel"))->click();
    QVERIFY(!m_dialog->isVisible());
    QCOMPARE(m_dialog->result(), int(QDialog::Rejected));
}

CORVANE_TEST_CLASS(ConnectDialogTest);

#include "tst_connectdialog.moc"
