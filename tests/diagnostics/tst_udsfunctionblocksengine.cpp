/*
 * Runs the multi-DID write, the security access and the download blocks against the simulated ECU
 * over one engine link. The link is opened once for the class, and the ECU is reset before every
 * test, so a test opens the session and unlocks the level it needs itself. A block's own status,
 * state and log are checked first. Separate raw requests through exchange() then ask the ECU what
 * really changed.
 */
#include "intelhexpeers.h"
#include "srecordfixture.h"
#include "testregistry.h"
#include "udsenginefixture.h"
#include "udstestsupport.h"

#include <diagnostics/udsdownloadfuncblock.h>
#include <diagnostics/udsreply.h>
#include <diagnostics/udsrun.h>
#include <diagnostics/udssecurityaccessfuncblock.h>
#include <diagnostics/udswritedidsfunctionblock.h>
#include <ecu/ecutable.h>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace UdsEngineSupport;
using UdsTestSupport::hex;

namespace {

// Sets the receive and flow control IDs only. The request ID comes with each job, through
// address() or exchange().
ISO15765Config ecuConfig()
{
    ISO15765Config c;
    c.rxFcId = EcuTable::ResponseId;
    c.rxId = EcuTable::ResponseId;
    c.txFcId = EcuTable::PhysicalRequestId;
    c.isTxFramePadding = true;
    c.isTxFcPadding = true;
    return c;
}

template<typename Job>
void address(Job &job)
{
    job.setRequestId(EcuTable::PhysicalRequestId);
    job.setResponseId(EcuTable::ResponseId);
}

} // namespace

// The three function blocks against the simulated ECU through our engine.
class UdsFunctionBlocksEngineTest : public EngineFixture
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void writeDidsStopsAtRefusedDid();
    void keyLibrariesUnlock_data();
    void keyLibrariesUnlock();
    void downloadsIntelHexImage();
    void downloadAgainAfterStop();

private:
    // Drops the status of sendCmd, so a failed exchange shows up only as bytes that differ from
    // the expected answer.
    QByteArray exchange(const QByteArray &request);
    // Programming session, unlocked: what a download needs.
    void unlockForDownload();
};

void UdsFunctionBlocksEngineTest::initTestCase()
{
    startEngineLink();
    // A failed check inside a helper returns from that helper only, so the caller has to look for
    // the failure and stop here itself.
    if (QTest::currentTestFailed())
        return;
    DeviceFeatureFlags::instance().setSupportedProtocols(queryProtocols());
    m_transport->setParameters(ecuConfig(), true);
}

void UdsFunctionBlocksEngineTest::init()
{
    // A hard reset, answered with 0x11 + 0x40 = 0x51. It keeps the session and unlocked level of
    // one test from leaking into the next.
    QCOMPARE(exchange(hex("1101")), hex("5101"));
}

void UdsFunctionBlocksEngineTest::cleanupTestCase()
{
    stopEngineLink();
}

QByteArray UdsFunctionBlocksEngineTest::exchange(const QByteArray &request)
{
    UdsTestSupport::RawJob job(m_client.get(), request);
    job.setRequestId(EcuTable::PhysicalRequestId);
    QByteArray response;
    job.sendCmd(response);
    return response;
}

void UdsFunctionBlocksEngineTest::writeDidsStopsAtRefusedDid()
{
    // Only the service and session bytes are compared, because the bytes after them carry the
    // ECU's timing values.
    QCOMPARE(exchange(hex("1003")).left(2), hex("5003"));
    UdsWriteDIDsFunctionBlock block(m_client.get());
    address(block);
    // 0x0101 needs the unlocked level: refused, and 0x0100 is not written again.
    block.setDataIdentifiers({{0x0100, hex("0a0b0c0d")}, {0x0101, hex("5678")}, {0x0100, hex("01010101")}});
    QSignalSpy log(&block, &UdsServiceObject::sigServiceLog);
    QByteArray response;
    // Status 6 goes with a negative response here, as in the wrong key row below.
    QCOMPARE(block.sendCmd(response), 6);
    QCOMPARE(block.state(), ServiceObject::Failed);
    // The caller gets the refusal itself: service 0x2E, code 0x33, security access denied.
    QCOMPARE(response, hex("7f2e33"));
    // Request and answer for 0x0100, then request and refusal for 0x0101. Sending the third entry
    // would add to these four.
    QCOMPARE(log.count(), 4);
    // Reading 0x0100 back gives the first value. 01010101 here would mean the block went on after
    // the refusal.
    QCOMPARE(exchange(hex("220100")), hex("6201000a0b0c0d"));
}

void UdsFunctionBlocksEngineTest::keyLibrariesUnlock_data()
{
    // "load" is the result of loadKeyLibrary and "status" that of sendCmd. "writeAnswer" is what
    // the ECU says to a later protected write, which shows whether it is really unlocked.
    QTest::addColumn<QString>("library");
    QTest::addColumn<int>("load");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("response");
    QTest::addColumn<QByteArray>("writeAnswer");

    QTest::newRow("ECU's key") << QStringLiteral(CORVANE_TEST_KEYLIB_GOOD) << 0 << 0 << hex("6702") << hex("6e0101");
    // This library loads and yields a key, so the failure comes from the ECU: code 0x35, invalid
    // key.
    QTest::newRow("wrong key") << QStringLiteral(CORVANE_TEST_KEYLIB_WRONG) << 0 << 6 << hex("7f2735") << hex("7f2e33");
    // Loading already fails, yet sendCmd is still called and must report that it has no key. The
    // empty response means the received bytes are not compared.
    QTest::newRow("no GenerateKeyEx") << QStringLiteral(CORVANE_TEST_KEYLIB_NOSYMBOL) << -2
                                      << int(UdsSecurityAccessFuncBlock::KeyNotComputed) << QByteArray() << hex("7f2e33");
}

void UdsFunctionBlocksEngineTest::keyLibrariesUnlock()
{
    QFETCH(QString, library);
    QFETCH(int, load);
    QFETCH(int, status);
    QFETCH(QByteArray, response);
    QFETCH(QByteArray, writeAnswer);

    QCOMPARE(exchange(hex("1003")).left(2), hex("5003"));
    UdsSecurityAccessFuncBlock block(m_client.get());
    address(block);
    QCOMPARE(block.loadKeyLibrary(library), load);
    QByteArray got;
    QCOMPARE(block.sendCmd(got), status);
    QCOMPARE(block.state(), status == 0 ? ServiceObject::Successed : ServiceObject::Failed);
    if (!response.isEmpty())
        QCOMPARE(got, response);
    // Writes DID 0x0101, the one refused while locked, so 6e0101 proves the unlock at the ECU and
    // not just in the block's state.
    QCOMPARE(exchange(hex("2e01019abc")), writeAnswer);
}

// An image of two ranges written by srec_cat as Intel HEX lands in the ECU's
// memory as python3-intelhex reads the same file.
void UdsFunctionBlocksEngineTest::downloadsIntelHexImage()
{
    IntelHexPeers::Tools tools;
    const QString missing = IntelHexPeers::find(tools);
    if (!missing.isEmpty())
        QSKIP(qPrintable(missing));
    QTemporaryDir dir;
    const QString image = dir.filePath(QStringLiteral("ecu.app.hex"));
    IntelHexPeers::Ranges expected;
    // The end addresses are exclusive: 0x1000 to 0x1A37 gives 2615 bytes and 0x4000 to 0x4100
    // gives 256. The gap between them keeps the ranges apart.
    IntelHexPeers::writeAndRead(tools,
                                {"-generate", "0x1000", "0x1A37", "-repeat-string", "Corvane download ",
                                 "-generate", "0x4000", "0x4100", "-repeat-data", "0xA5", "0x5A", "0x00"},
                                image, expected);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(expected.size(), 2);

    unlockForDownload();
    QByteArray response;

    UdsDownloadFuncBlock block(m_client.get());
    address(block);
    // Four bytes of address and four bytes of length in the download request.
    block.setAddressAndLengthFormatIdentifier(0x44);
    block.setFirmwareFilePath(image);
    // The image is already split when the path is set, before a request goes out.
    QCOMPARE(block.segments().size(), 2);
    QSignalSpy progress(&block, &UdsDownloadFuncBlock::sigCurrTransferDataProgress);
    QCOMPARE(block.sendCmd(response), 0);
    QCOMPARE(block.state(), ServiceObject::Successed);
    // Checked before last(), which must not be called on an empty list.
    QVERIFY(!progress.isEmpty());
    QCOMPARE(progress.last().first().toInt(), 100);

    IntelHexPeers::compareEcuMemory([this](const QByteArray &request) { return exchange(request); }, expected);
}

void UdsFunctionBlocksEngineTest::unlockForDownload()
{
    // The unlock comes after both session changes, because under UDS a session change drops the
    // security level.
    QCOMPARE(exchange(hex("1003")).left(2), hex("5003"));
    QCOMPARE(exchange(hex("1002")).left(2), hex("5002"));
    UdsSecurityAccessFuncBlock unlock(m_client.get());
    address(unlock);
    // Odd types ask for the seed and the next even one sends the key, so this pair is 0x11 and
    // 0x12. keyLibrariesUnlock leaves the type alone and gets 0x02 in its answer.
    unlock.setAccessType(0x11);
    QCOMPARE(unlock.loadKeyLibrary(QStringLiteral(CORVANE_TEST_KEYLIB_GOOD)), 0);
    QByteArray response;
    QCOMPARE(unlock.sendCmd(response), 0);
}

// Stopped in the middle of a transfer, the block still ends the transfer it
// began, so the next download goes through without a reset of the ECU.
void UdsFunctionBlocksEngineTest::downloadAgainAfterStop()
{
    using SRecordFixture::pattern;
    using SRecordFixture::range;
    unlockForDownload();
    if (QTest::currentTestFailed())
        return;
    QTemporaryDir dir;
    const QString image = dir.filePath(QStringLiteral("app.s19"));
    QFile file(image);
    QVERIFY(file.open(QIODevice::WriteOnly));
    const QByteArray data = pattern(3000, 3);
    file.write(range(2, 0x1000, data));
    // Flushes the records to disk before the block reads the file by its path.
    file.close();

    UdsDownloadFuncBlock block(m_client.get());
    address(block);
    block.setAddressAndLengthFormatIdentifier(0x44);
    block.setFirmwareFilePath(image);
    // Counts the 3000 payload bytes, not the longer S-record text.
    QCOMPARE(block.totalBytes(), qint64(data.size()));
    QByteArray response;
    {
        // The Stop of the send thread, made once a third has gone out.
        UdsRun run(1);
        // Ties the run to this inner block. The second download below lies outside it, so the stop
        // no longer applies there.
        const UdsRun::Scope scope(&run);
        QSignalSpy log(&block, &UdsServiceObject::sigServiceLog);
        // The progress signal arrives while sendCmd is still running, so the stop falls inside the
        // transfer, after about 900 of 3000 bytes.
        const QMetaObject::Connection stopper = connect(&block, &UdsDownloadFuncBlock::sigCurrTransferDataProgress,
                                                        &block, [&run](int percent) {
                                                            if (percent >= 30)
                                                                run.stop();
                                                        });
        QCOMPARE(block.sendCmd(response), int(UDSReply::RequestStopped));
        // The lambda holds a reference to run, which dies at the closing brace, and the second
        // download passes 30 percent too.
        disconnect(stopper);
        QStringList exits;
        for (const QList<QVariant> &arguments : qAsConst(log)) {
            const UdsLogFormat record = arguments.first().value<UdsLogFormat>();
            // Requests and responses are both logged under the request's service ID, so this picks
            // up the transfer exit and its answer: exactly one 37 and one 77.
            if (record.serviceId == 0x37)
                exits.append(QString::fromLatin1(record.data.toHex()));
        }
        QCOMPARE(exits, (QStringList{"37", "77"}));
    }

    // Same block, same session, still unlocked. An unfinished transfer in the ECU would make it
    // refuse this new download.
    QCOMPARE(block.sendCmd(response), 0);
    QCOMPARE(block.state(), ServiceObject::Successed);
    // Compares the full 3000 bytes, so the second run must have started from the beginning and not
    // from where the first stopped.
    IntelHexPeers::compareEcuMemory([this](const QByteArray &request) { return exchange(request); },
                                    {qMakePair(quint32(0x1000), data)});
}

CORVANE_TEST_CLASS(UdsFunctionBlocksEngineTest);

#include "tst_udsfunctionblocksengine.moc"
