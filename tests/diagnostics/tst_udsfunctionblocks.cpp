/*
 * Runs the write-DIDs, security-access and download blocks through a UDSClient whose transport
 * answers from a function of the request, so whole conversations play out inside sendCmd() with no
 * hardware. A run test sets up the transport and its answer, then the client and the block, calls
 * sendCmd(), and compares the returned status, the block's state, the requests recorded by the
 * transport and the rows the block logged. Tests of the saved form need no conversation: they give
 * the block a null client and check that parseRawData() followed by rawData() yields the expected
 * bytes. The download tests also write image files into a temporary folder, and the order of
 * setting format, address and path matters to them.
 */
#include "srecordfixture.h"
#include "testregistry.h"
#include "udstestsupport.h"

#include <diagnostics/udsclient.h>
#include <diagnostics/udsdownloadfuncblock.h>
#include <diagnostics/udsreply.h>
#include <diagnostics/udsrun.h>
#include <diagnostics/udssecurityaccessfuncblock.h>
#include <diagnostics/udstracemodel.h>
#include <diagnostics/udswritedidsfunctionblock.h>
#include <logging/xframelogger.h>

#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <memory>

using namespace UdsTestSupport;
using SRecordFixture::pattern;
using SRecordFixture::range;

namespace {

// Answers every request at once from a function of the request; an empty
// answer is no answer.
class AnsweringTransport : public ScriptedTransport
{
public:
    // May be left unset, which send() treats as silence; calling an empty std::function would
    // throw. Lambdas put here mostly capture the test's locals by reference, so those have to live
    // as long as the run.
    std::function<QByteArray(const QByteArray &)> answer;

    void send(int id, const QByteArray &request) override
    {
        // Recorded before the answer is asked for, so a request that stays unanswered, or whose
        // answer function stops the run, still shows up in requests().
        sent.append(Sent{id, request});
        const QByteArray reply = answer ? answer(request) : QByteArray();
        if (!reply.isEmpty())
            inject({0, reply});
    }

    // Keeps the order of sending and drops the ids, so a test can compare the conversation index
    // by index.
    QList<QByteArray> requests() const
    {
        QList<QByteArray> out;
        for (const Sent &s : sent)
            out.append(s.bytes);
        return out;
    }
};

// A positive answer to every request: the SID plus 0x40, then the echo of
// RequestDownload's block length or TransferData's counter.
QByteArray positive(const QByteArray &request, quint16 blockLength = 0x0102)
{
    // The request must hold at least its SID byte, as at(0) has no fallback for an empty array.
    const quint8 sid = quint8(request.at(0));
    QByteArray reply(1, char(sid + 0x40));
    // The 0x20 announces a block length of two bytes, which follow high byte first: with the
    // default length a 34 request gets 74 20 01 02. Likewise 36 05 gets 76 05, 2E 01 00 with data
    // gets 6E 01 00, and 37 gets a bare 77.
    if (sid == 0x34)
        reply += QByteArray::fromHex("20") + char(blockLength >> 8) + char(blockLength & 0xFF);
    else if (sid == 0x36 || sid == 0x27)
        reply += request.mid(1, 1);
    else if (sid == 0x2E)
        reply += request.mid(1, 2);
    return reply;
}

// Returns the path even if the file could not be opened, so a failure shows up later in the block
// that reads it. An existing file is truncated, which lets the launch tests replace an image under
// the same name. The QFile closes at the end of the function, so its content is flushed before the
// caller uses the path.
QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
    return path;
}

// The gap from 0x8100 to 0x8FFF keeps the ranges apart, so the image makes two downloads of 256
// and 16 bytes, 272 in all.
QByteArray twoRangeImage()
{
    return range(1, 0x8000, pattern(256, 1)) + range(1, 0x9000, pattern(16, 2));
}

// Intel HEX data records of 16 bytes from `start` (below 64 KiB), and the
// end record.
QByteArray intelHex(quint16 start, const QByteArray &data)
{
    QByteArray out;
    // The last record takes what is left: 40 bytes become records of 16, 16 and 8. Empty data
    // gives the end record alone.
    for (int at = 0; at < data.size(); at += 16) {
        const QByteArray chunk = data.mid(at, 16);
        const quint16 address = quint16(start + at);
        QByteArray record;
        // The record header is the data count, the address high byte first, and type 00 for data.
        record.append(char(chunk.size())).append(char(address >> 8)).append(char(address & 0xFF)).append('\0');
        record += chunk;
        // The checksum is the two's complement of the byte sum, so that a whole record adds up to
        // 0 modulo 256. The fixed end record shows it: 00 00 00 01 sums to 1, and its checksum is
        // FF.
        quint8 sum = 0;
        for (const char b : record)
            sum = quint8(sum + quint8(b));
        record.append(char(quint8(-sum)));
        out += ":" + record.toHex().toUpper() + "\n";
    }
    return out + ":00000001FF\n";
}

// Each RequestDownload's address and size and the bytes of its TransferData
// blocks, as "8000+256:<hex>".
QStringList downloadsOf(const QList<QByteArray> &requests)
{
    // A list entry is opened by a RequestDownload and filled by the blocks after it, so the result
    // does not depend on how the data was cut into blocks.
    QStringList out;
    for (const QByteArray &request : requests) {
        // The offsets below hold for format 0x44: SID, data format and format identifier, then
        // four address bytes from index 3 and four size bytes from index 7. 34 00 44 00008000
        // 00000100 becomes "8000+256:", address in hex and size in decimal. Of a data block,
        // mid(2) drops the SID and the counter. A block before the first RequestDownload is
        // ignored, since last() needs a non-empty list.
        const quint8 sid = quint8(request.at(0));
        if (sid == 0x34)
            out.append(QStringLiteral("%1+%2:")
                           .arg(QString::number(request.mid(3, 4).toHex().toUInt(nullptr, 16), 16).toUpper())
                           .arg(request.mid(7, 4).toHex().toUInt(nullptr, 16)));
        else if (sid == 0x36 && !out.isEmpty())
            out.last() += QString::fromLatin1(request.mid(2).toHex());
    }
    return out;
}

} // namespace

// Qt Test calls the private slots by itself. A slot named like another plus _data runs first and
// builds a table, and the test of that name then runs once per row, so the two names and the
// column names must stay in step.
class UdsFunctionBlocksTest : public QObject
{
    Q_OBJECT

private slots:
    void writeDidsSavedForm_data();
    void writeDidsSavedForm();
    void writeDidsStopsAtFirstRefusal();
    void writeDidsRefusesUnsavableRecord();

    void securitySavedForm_data();
    void securitySavedForm();
    void securityRefusesLongFields();
    void securityRestoreNeverLoadsTheLibrary();
    void securityLoadsKeyLibrary_data();
    void securityLoadsKeyLibrary();
    void securityRun_data();
    void securityRun();
    void blockStoppedAtAnyStepEndsStopped_data();
    void blockStoppedAtAnyStepEndsStopped();

    void downloadSavedForm_data();
    void downloadSavedForm();
    void downloadSegmentsOfSRecordImage();
    void downloadRawImageTakesPageAddress();
    void downloadCounterWraps();
    void downloadProgressSteps_data();
    void downloadProgressSteps();
    void downloadFailures_data();
    void downloadFailures();
    void downloadConvertsIntelHex();
    void downloadReadsIntelHexWhateverTheLineEnds_data();
    void downloadReadsIntelHexWhateverTheLineEnds();
    void downloadStopsWhenStoppedFromOutside();
    void downloadGoesWhereTheImageSays_data();
    void downloadGoesWhereTheImageSays();
    void downloadSendsTheFileAsItIsAtLaunch_data();
    void downloadSendsTheFileAsItIsAtLaunch();
    void downloadRefusesFileDamagedBeforeLaunch();
    void downloadRefusalsReachTheTraceAndTheLog_data();
    void downloadRefusalsReachTheTraceAndTheLog();
};

// ---- write DIDs ----

void UdsFunctionBlocksTest::writeDidsSavedForm_data()
{
    QTest::addColumn<QByteArray>("saved");
    QTest::addColumn<int>("records");
    QTest::addColumn<QByteArray>("rebuilt");

    // After the byte FB each record is a two-byte DID, a two-byte length and the data: F190 0002
    // 0102, then 0100 0000, a record with no data that must survive the round trip.
    const QByteArray two = hex("fbf190000201020100 0000");
    QTest::newRow("two records") << two << 2 << two;
    // A record header takes four bytes after FB. These four rows leave zero to three bytes for it,
    // so no record comes out and the rebuilt form is FB alone.
    QTest::newRow("one byte") << hex("fb") << 0 << hex("fb");
    QTest::newRow("two bytes") << hex("fbf1") << 0 << hex("fb");
    QTest::newRow("three bytes") << hex("fbf190") << 0 << hex("fb");
    QTest::newRow("four bytes") << hex("fbf19000") << 0 << hex("fb");
    // The header promises four data bytes and two are there: the record is kept with those two,
    // and its length is written back as 0002.
    QTest::newRow("data cut short") << hex("fbf19000040102") << 1 << hex("fbf190000201 02");
    // The first record is complete; the single byte 01 after it is too little for a second header
    // and is dropped.
    QTest::newRow("second header cut") << hex("fbf19000010101") << 1 << hex("fbf19000010 1");
}

void UdsFunctionBlocksTest::writeDidsSavedForm()
{
    QFETCH(QByteArray, saved);
    QFETCH(int, records);
    QFETCH(QByteArray, rebuilt);

    // No client is needed, as nothing is sent here.
    UdsWriteDIDsFunctionBlock block(nullptr);
    QCOMPARE(block.rawData(), hex("fb"));
    block.parseRawData(saved);
    QCOMPARE(block.dataIdentifiers().size(), records);
    QCOMPARE(block.rawData(), rebuilt);
    if (QTest::currentDataTag() == QLatin1String("two records")) {
        QCOMPARE(block.dataIdentifiers().at(0), (DataIdentifierRecord{0xF190, hex("0102")}));
        QCOMPARE(block.dataIdentifiers().at(1), (DataIdentifierRecord{0x0100, QByteArray()}));
    }
}

// Three runs of one block: with an empty list, with a refusal in the middle, and with the refused
// DID taken out. The last shows that a failed run leaves nothing behind that would spoil the next.
void UdsFunctionBlocksTest::writeDidsStopsAtFirstRefusal()
{
    AnsweringTransport transport;
    // DID 0x0101 gets the negative response 7F 2E 31, other requests a positive one.
    transport.answer = [](const QByteArray &request) {
        return request.mid(1, 2) == hex("0101") ? hex("7f2e31") : positive(request);
    };
    UDSClient client(&transport);
    UdsWriteDIDsFunctionBlock block(&client);
    block.setRequestId(0x7E0);
    QSignalSpy log(&block, &UdsServiceObject::sigServiceLog);
    QByteArray response;
    // An empty list is a failure and not a run with nothing to do: the result is -1, nothing
    // reaches the transport, and one notice carries the request id and the reason.
    QCOMPARE(block.sendCmd(response), -1);
    QCOMPARE(block.state(), ServiceObject::Failed);
    QVERIFY(transport.sent.isEmpty());
    QCOMPARE(log.count(), 1);
    const UdsLogFormat refusal = records(log).first();
    QCOMPARE(refusal.direction, int(UdsLogFormat::Notice));
    QCOMPARE(refusal.status, int(UdsLogFormat::Failed));
    QCOMPARE(refusal.id, 0x7E0);
    QCOMPARE(refusal.note, QStringLiteral("Write DIDs not started: no DID to write"));
    // Emptied so that the count after the next run covers that run alone.
    log.clear();

    QVERIFY(block.setDataIdentifiers({{0x0100, hex("01")}, {0x0101, hex("02")}, {0x0102, hex("03")}}));
    // 0x0100 is written, 0x0101 is refused and 0x0102 is never sent. The caller gets the refusal
    // itself as the response, and 6 is the status of a negative response here.
    QCOMPARE(block.sendCmd(response), 6);
    QCOMPARE(block.state(), ServiceObject::Failed);
    QCOMPARE(transport.requests(), (QList<QByteArray>{hex("2e010001"), hex("2e010102")}));
    QCOMPARE(response, hex("7f2e31"));
    QCOMPARE(log.count(), 4); // two requests, two responses, as the block's

    // Index 1 is the refused DID. Index 5 lies past the end of the two records left and must
    // change nothing, so the next run writes 0x0100 and 0x0102 and succeeds.
    block.removeDataIdentifier(1);
    block.removeDataIdentifier(5);
    QCOMPARE(block.sendCmd(response), 0);
    QCOMPARE(block.state(), ServiceObject::Successed);
}

// The saved form has two bytes for a record's length, so 0xFFFF data bytes are the most a record
// can hold.
void UdsFunctionBlocksTest::writeDidsRefusesUnsavableRecord()
{
    UdsWriteDIDsFunctionBlock block(nullptr);
    QVERIFY(block.setDataIdentifiers({{0x0100, hex("01")}}));
    // 0x10000 bytes is one too many. The whole new list is refused, the error names the DID, and
    // the list set before stays in force, as the unchanged saved form shows.
    QVERIFY(!block.setDataIdentifiers({{0x0200, QByteArray(0x10000, 'x')}}));
    QVERIFY(block.errorString().contains(QStringLiteral("0x200")));
    QCOMPARE(block.rawData(), hex("fb0100000101"));
    QVERIFY(block.setDataIdentifiers({{0x0200, QByteArray(0xFFFF, 'x')}}));
    // One byte FB, four of header and 65535 of data make 65540.
    QCOMPARE(block.rawData().size(), 1 + 4 + 0xFFFF);
}

// ---- security access ----

void UdsFunctionBlocksTest::securitySavedForm_data()
{
    QTest::addColumn<QByteArray>("saved");
    QTest::addColumn<QByteArray>("rebuilt");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("key");

    // FC and three bytes of settings come first, then three fields with a one-byte length each:
    // data record, key and library path. With all three fields empty that makes seven bytes, the
    // shortest form that is accepted.
    const QByteArray fresh = hex("fc00010000 0000");
    QTest::newRow("fresh") << fresh << fresh << QString() << QByteArray();
    // Read field by field: settings 01 03 01, data record 02 with 11 22, key 02 with AA BB, path
    // 03 with "/li".
    QTest::newRow("fields") << hex("fc0103010211 22 02aabb 03 2f6c69") << hex("fc0103010211 22 02aabb 03 2f6c69")
                            << QStringLiteral("/li") << hex("aabb");
    QTest::newRow("one character path") << hex("fc000100 00 00 01 78") << hex("fc000100 00 00 01 78")
                                        << QStringLiteral("x") << QByteArray();
    QTest::newRow("UTF-8 path") << hex("fc000100 00 00 04 2fc3a96b") << hex("fc000100 00 00 04 2fc3a96b")
                                << QString::fromUtf8("/\xC3\xA9k") << QByteArray();
    // Written by older versions in Latin-1: 0xE9 alone is no UTF-8.
    QTest::newRow("Latin-1 path") << hex("fc000100 00 00 03 2fe96b") << hex("fc000100 00 00 04 2fc3a96b")
                                  << QString::fromUtf8("/\xC3\xA9k") << QByteArray();
    // The length byte says five and two bytes are there: the path is taken as "/a" and its length
    // written back as 02.
    QTest::newRow("path cut short") << hex("fc000100 00 00 05 2f61") << hex("fc000100 00 00 02 2f61")
                                    << QStringLiteral("/a") << QByteArray();
    // The key itself is complete, but the path's length byte is missing after it. The key is then
    // not taken over either and comes back empty.
    QTest::newRow("key without path byte") << hex("fc000100 00 02 aabb") << hex("fc000100 00 00 00")
                                           << QString() << QByteArray();
    // With six bytes nothing is taken over, not even the settings 01 03 that are present; the
    // block keeps the values of a new one.
    QTest::newRow("too short") << hex("fc010300 0000") << fresh << QString() << QByteArray();
}

void UdsFunctionBlocksTest::securitySavedForm()
{
    QFETCH(QByteArray, saved);
    QFETCH(QByteArray, rebuilt);
    QFETCH(QString, path);
    QFETCH(QByteArray, key);

    UdsSecurityAccessFuncBlock block(nullptr);
    // Pins the defaults before parsing, because the row for a too short form relies on them
    // staying untouched.
    QCOMPARE(block.rawData(), hex("fc000100000000"));
    block.parseRawData(saved);
    QCOMPARE(block.rawData(), rebuilt);
    QCOMPARE(block.keyLibraryPath(), path);
    QCOMPARE(block.securityKey(), key);
}

void UdsFunctionBlocksTest::securityRefusesLongFields()
{
    UdsSecurityAccessFuncBlock block(nullptr);
    // Key and data record each have a one-byte length in the saved form, so 255 is the largest
    // size and 256 the first to be refused.
    QVERIFY(block.setSecurityKey(QByteArray(255, 'k')));
    QVERIFY(!block.setSecurityKey(QByteArray(256, 'k')));
    QVERIFY(!block.setSecurityAccessDataRecord(QByteArray(300, 'd')));
    // A path longer than the saved form holds is held (the project may keep
    // it relative to itself, shorter), but the block's own form leaves it out.
    QCOMPARE(block.loadKeyLibrary(QString(256, QLatin1Char('p'))), -1);
    QCOMPARE(block.keyLibraryPath(), QString(256, QLatin1Char('p')));
    // Two bytes a character: 128 of them do not fit either, 127 and one more do.
    const QString wide(128, QChar(0x00E9));
    block.setKeyLibraryPath(wide);
    QCOMPARE(block.keyLibraryPath(), wide);
    QVERIFY(!UdsSecurityAccessFuncBlock::fitsSavedForm(wide));
    QVERIFY(UdsSecurityAccessFuncBlock::unsavedPathText(wide).contains(QStringLiteral("256 bytes")));
    QVERIFY(UdsSecurityAccessFuncBlock::fitsSavedForm(QString(127, QChar(0x00E9)) + QLatin1Char('a')));
    // The path set last is too long, so its field is written with length 0: 4 bytes of FC and
    // settings, 1 for the empty data record, 1 plus 255 for the key and 1 for the path make 262.
    const QByteArray saved = block.rawData();
    QCOMPARE(saved.size(), 4 + 1 + 1 + 255 + 1);

    // A left-out path must still leave a form that reads back cleanly, with the key intact.
    UdsSecurityAccessFuncBlock restored(nullptr);
    restored.parseRawData(saved);
    QCOMPARE(restored.securityKey(), QByteArray(255, 'k'));
    QCOMPARE(restored.rawData(), saved);
}

void UdsFunctionBlocksTest::securityRestoreNeverLoadsTheLibrary()
{
    // The build supplies the path of the test library. It has to fit the saved form's 255 bytes,
    // or the path would be left out and the comparison below would fail.
    const QByteArray path(CORVANE_TEST_KEYLIB_GOOD);
    UdsSecurityAccessFuncBlock saving(nullptr);
    QCOMPARE(saving.loadKeyLibrary(QString::fromUtf8(path)), 0);
    QVERIFY(saving.isKeyLibraryLoaded());

    UdsSecurityAccessFuncBlock restored(nullptr);
    // Parsing takes over the path without opening the library. The round trip therefore keeps the
    // path but not the loaded state, and both blocks still save to the same bytes.
    restored.parseRawData(saving.rawData());
    QCOMPARE(restored.keyLibraryPath(), QString::fromUtf8(path));
    QVERIFY(!restored.isKeyLibraryLoaded());
    QCOMPARE(restored.rawData(), saving.rawData());
}

void UdsFunctionBlocksTest::securityLoadsKeyLibrary_data()
{
    // The results tell two failures apart: -2 for a library that loads but lacks the GenerateKeyEx
    // symbol, -1 for a path from which nothing is loaded.
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("result");
    QTest::newRow("good") << QStringLiteral(CORVANE_TEST_KEYLIB_GOOD) << 0;
    QTest::newRow("without GenerateKeyEx") << QStringLiteral(CORVANE_TEST_KEYLIB_NOSYMBOL) << -2;
    QTest::newRow("missing") << QStringLiteral("/nonexistent/libkey.so") << -1;
    // A name without a folder gives -1 too, where a system loader left to itself would search its
    // library path for it.
    QTest::newRow("bare name") << QStringLiteral("testkey_good") << -1;
    QTest::newRow("folder") << QStringLiteral("/tmp") << -1;
    QTest::newRow("not a library") << QStringLiteral(CORVANE_TEST_NOT_A_LIBRARY) << -1;
}

void UdsFunctionBlocksTest::securityLoadsKeyLibrary()
{
    QFETCH(QString, path);
    QFETCH(int, result);
    UdsSecurityAccessFuncBlock block(nullptr);
    QCOMPARE(block.loadKeyLibrary(path), result);
    // A library without the symbol counts as not loaded, the same as one that could not be opened.
    QCOMPARE(block.isKeyLibraryLoaded(), result == 0);
    // The path is kept after a failure as well, so the choice can still be shown and saved.
    QCOMPARE(block.keyLibraryPath(), path);
}

void UdsFunctionBlocksTest::securityRun_data()
{
    QTest::addColumn<int>("accessType");
    QTest::addColumn<QString>("library"); // empty: none loaded
    QTest::addColumn<bool>("manual");
    QTest::addColumn<QByteArray>("seedAnswer");
    QTest::addColumn<QByteArray>("keyAnswer");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("state");
    QTest::addColumn<QList<QByteArray>>("requests");

    const QString good = QStringLiteral(CORVANE_TEST_KEYLIB_GOOD);
    // The test library's key for seed 11 22 33 44 at level 1.
    const QByteArray seed = hex("11223344");
    // Traced for this seed: the exclusive or gives 0x4B1EA553, rotating left by 5 gives
    // 0x63D4AA69, and the addition, modulo 2^32, gives 0x8302E7B5. The key goes out high byte
    // first, as 27 02 83 02 E7 B5.
    quint32 v = 0x11223344u ^ 0x5A3C9617u;
    v = ((v << 5) | (v >> 27)) + 0x1F2E3D4Cu;
    const QByteArray key = QByteArray().append(char(v >> 24)).append(char(v >> 16)).append(char(v >> 8)).append(char(v));

    // The plain course: the seed is asked for with an odd access type, and the key goes out with
    // the next higher one.
    QTest::newRow("script") << 1 << good << false << hex("6701") + seed << hex("6702") << 0 << int(ServiceObject::Successed)
                            << QList<QByteArray>{hex("2701"), hex("2702") + key};
    // The library's own key length counts when it lies within the buffer.
    QTest::newRow("library reports 2 bytes") << 1 << QStringLiteral(CORVANE_TEST_KEYLIB_SHORT) << false << hex("6701") + seed
                                             << hex("6702") << 0 << int(ServiceObject::Successed)
                                             << QList<QByteArray>{hex("2701"), hex("2702") + key.left(2)};
    // A reported length beyond the buffer is not followed; the request still carries the four-byte
    // key.
    QTest::newRow("library reports too much") << 1 << QStringLiteral(CORVANE_TEST_KEYLIB_OVERLONG) << false
                                              << hex("6701") + seed << hex("6702") << 0 << int(ServiceObject::Successed)
                                              << QList<QByteArray>{hex("2701"), hex("2702") + key};
    // With the manual key switched on no library is needed, and AB CD, set in securityRun(), is
    // sent as it stands. Level 3 asks with 03 and answers with 04.
    QTest::newRow("manual") << 3 << QString() << true << hex("6703") + seed << hex("6704") << 0 << int(ServiceObject::Successed)
                            << QList<QByteArray>{hex("2703"), hex("2704abcd")};
    // The access type is sent in seven bits: 0xFF goes out as 7F, and the key's type, one higher,
    // wraps round to 00.
    QTest::newRow("access type FF") << 0xFF << QString() << true << hex("67ff") + seed << hex("6700") << 0
                                    << int(ServiceObject::Successed) << QList<QByteArray>{hex("277f"), hex("2700abcd")};
    // The seed is fetched first and the missing library shows up only when the key is due, so one
    // request has gone out when the run fails. The key set by hand is not used as a substitute
    // while manual is off.
    QTest::newRow("no library") << 1 << QString() << false << hex("6701") + seed << QByteArray()
                                << int(UdsSecurityAccessFuncBlock::KeyNotComputed) << int(ServiceObject::Failed)
                                << QList<QByteArray>{hex("2701")};
    // The library is given three seed bytes and declines, so no key request follows.
    QTest::newRow("library refuses seed") << 1 << good << false << hex("6701") + hex("112233") << QByteArray()
                                          << int(UdsSecurityAccessFuncBlock::KeyNotComputed) << int(ServiceObject::Failed)
                                          << QList<QByteArray>{hex("2701")};
    // Status 6 stands for a negative response here, whichever of the two requests it answers.
    QTest::newRow("seed refused") << 1 << good << false << hex("7f2722") << QByteArray() << 6 << int(ServiceObject::Failed)
                                  << QList<QByteArray>{hex("2701")};
    // The answer is positive but carries no seed after the access type. That gives status 9, the
    // same the download rows expect for a block length that cannot be used.
    QTest::newRow("seed too short") << 1 << good << false << hex("6701") << QByteArray() << 9 << int(ServiceObject::Failed)
                                    << QList<QByteArray>{hex("2701")};
    QTest::newRow("key refused") << 1 << good << false << hex("6701") + seed << hex("7f2735") << 6 << int(ServiceObject::Failed)
                                 << QList<QByteArray>{hex("2701"), hex("2702") + key};
}

void UdsFunctionBlocksTest::securityRun()
{
    QFETCH(int, accessType);
    QFETCH(QString, library);
    QFETCH(bool, manual);
    QFETCH(QByteArray, seedAnswer);
    QFETCH(QByteArray, keyAnswer);
    QFETCH(int, status);
    QFETCH(int, state);
    QFETCH(QList<QByteArray>, requests);

    AnsweringTransport transport;
    // Seed and key requests differ in the lowest bit of the access type, so a request with the
    // parity of the configured type gets the seed answer. For 0xFF, 7F is odd and gets the seed,
    // 00 is even and gets the key's answer.
    transport.answer = [&](const QByteArray &request) {
        return (quint8(request.at(1)) & 1) == (accessType & 1) ? seedAnswer : keyAnswer;
    };
    UDSClient client(&transport);
    UdsSecurityAccessFuncBlock block(&client);
    block.setRequestId(0x7E0);
    block.setAccessType(quint8(accessType));
    block.setManualKey(manual);
    // Set in all rows on purpose: the library rows expect the computed key, which shows that this
    // one stays unused unless manual is on.
    block.setSecurityKey(hex("abcd"));
    // Loaded before the spy is attached, so the log holds rows of the run and none of the
    // preparation.
    if (!library.isEmpty())
        QCOMPARE(block.loadKeyLibrary(library), 0);
    QSignalSpy log(&block, &UdsServiceObject::sigServiceLog);
    QByteArray response;
    QCOMPARE(block.sendCmd(response), status);
    QCOMPARE(int(block.state()), state);
    QCOMPARE(transport.requests(), requests);
    // A failed run's last row in the trace says it failed, and why.
    const QList<UdsLogFormat> rows = records(log);
    QVERIFY(!rows.isEmpty());
    // The last row says Success exactly when the block ended Successed.
    QCOMPARE(rows.last().status == UdsLogFormat::Success, state == ServiceObject::Successed);
    // A refused request can end the log with its own response row, so the text is checked just
    // when the last row is a notice of the block.
    if (rows.last().direction == UdsLogFormat::Notice) {
        QCOMPARE(rows.last().status, int(UdsLogFormat::Failed));
        QCOMPARE(rows.last().id, 0x7E0);
        QVERIFY(rows.last().note.startsWith(QStringLiteral("Security access stopped: ")));
    }
}

void UdsFunctionBlocksTest::blockStoppedAtAnyStepEndsStopped_data()
{
    // The number only selects which block the test builds.
    QTest::addColumn<int>("block"); // the service id: 0xFC, 0xFB or 0xFA
    // The request at which Stop comes (-1: before the run begins), once its
    // answer is in or while the block waits for it.
    QTest::addColumn<int>("stopAt");
    QTest::addColumn<bool>("answered");
    QTest::addColumn<QList<QByteArray>>("sent"); // the first two bytes of each request

    const QByteArray seed = hex("2701");
    const QByteArray key = hex("2702");
    // Stopped before the run begins, so sendCmd() must return without sending anything.
    QTest::newRow("security access: before the seed request") << 0xFC << -1 << false << QList<QByteArray>();
    QTest::newRow("security access: waiting for the seed") << 0xFC << 0 << false << QList<QByteArray>{seed};
    // Here the seed has been received when Stop comes, and the block must notice that before it
    // computes and sends a key.
    QTest::newRow("security access: the seed in, the key not yet computed")
        << 0xFC << 0 << true << QList<QByteArray>{seed};
    QTest::newRow("security access: waiting for the key's answer")
        << 0xFC << 1 << false << QList<QByteArray>{seed, key};
    // The DIDs 0x0100 and 0x0101 share their high byte, so the first two bytes of both requests
    // are 2E 01. The third DID is not sent.
    QTest::newRow("write DIDs: waiting for the second write's answer")
        << 0xFB << 1 << false << QList<QByteArray>{hex("2e01"), hex("2e01")};
    // The ECU may have begun its transfer: its end is still asked for.
    QTest::newRow("download: waiting for RequestDownload's answer")
        << 0xFA << 0 << false << QList<QByteArray>{hex("3400"), hex("37")};
}

// Stop at any step of a block of several requests: the block ends stopped
// with the status of a stopped request, and nothing says it failed.
void UdsFunctionBlocksTest::blockStoppedAtAnyStepEndsStopped()
{
    QFETCH(int, block);
    QFETCH(int, stopAt);
    QFETCH(bool, answered);
    QFETCH(QList<QByteArray>, sent);

    // The block is never handed this run; the scope object is the link through which run.stop()
    // reaches it. Both are declared before the client and the block and so outlive them.
    UdsRun run(1);
    const UdsRun::Scope scope(&run);
    AnsweringTransport transport;
    int requests = 0;
    transport.answer = [&](const QByteArray &request) {
        // The counter stands left of the && so that it rises with each request. Returning an empty
        // array after the stop leaves the request unanswered, so the block has to end through the
        // stop.
        if (requests++ == stopAt && !answered) {
            run.stop();
            return QByteArray();
        }
        // A seed request needs an answer of its own, because positive() would echo the access type
        // without a seed. Block length 0x52 is 82, which leaves 80 data bytes a block.
        return quint8(request.at(0)) == 0x27 && (quint8(request.at(1)) & 1) ? hex("670111223344")
                                                                             : positive(request, 0x0052);
    };
    UDSClient client(&transport);
    QTemporaryDir dir;
    // Declared after the client and the transport, so the block is destroyed first, while both
    // still exist. The settings are made through the concrete type before the pointer is handed
    // over.
    std::unique_ptr<UdsServiceObject> job;
    if (block == 0xFC) {
        auto *security = new UdsSecurityAccessFuncBlock(&client);
        QCOMPARE(security->loadKeyLibrary(QStringLiteral(CORVANE_TEST_KEYLIB_GOOD)), 0);
        job.reset(security);
    } else if (block == 0xFB) {
        auto *write = new UdsWriteDIDsFunctionBlock(&client);
        QVERIFY(write->setDataIdentifiers({{0x0100, hex("01")}, {0x0101, hex("02")}, {0x0102, hex("03")}}));
        job.reset(write);
    } else {
        auto *download = new UdsDownloadFuncBlock(&client);
        download->setAddressAndLengthFormatIdentifier(0x44);
        download->setFirmwareFilePath(writeFile(dir, QStringLiteral("s.s19"), twoRangeImage()));
        job.reset(download);
    }
    job->setRequestId(0x7E0);
    int responses = 0;
    // Handles the answered rows: Stop comes while the response with index stopAt is being logged,
    // after it has arrived and before the block takes its next step. The connection ends with the
    // job, which is destroyed before the captured locals.
    connect(job.get(), &UdsServiceObject::sigServiceLog, this, [&](const UdsLogFormat &record) {
        if (answered && record.direction == UdsLogFormat::Response && responses++ == stopAt)
            run.stop();
    });
    QSignalSpy log(job.get(), &UdsServiceObject::sigServiceLog);
    if (stopAt < 0)
        run.stop();

    QByteArray response;
    // The status is that of a stopped request whatever the step was, so a caller can tell it from
    // a failure.
    QCOMPARE(job->sendCmd(response), int(UDSReply::RequestStopped));
    QCOMPARE(job->state(), ServiceObject::Stopped);
    QList<QByteArray> got;
    // Two bytes tell the steps apart (27 01 from 27 02) without repeating key and image data in
    // the table.
    for (const QByteArray &request : transport.requests())
        got.append(request.left(2));
    QCOMPARE(got, sent);
    for (const UdsLogFormat &record : records(log))
        QVERIFY2(record.status != UdsLogFormat::Failed, qPrintable(record.note));
}

// ---- download ----

void UdsFunctionBlocksTest::downloadSavedForm_data()
{
    // The form is FD, the data format byte, the format identifier, then address, size and image
    // path. The identifier's low half gives the number of address bytes and its high half the
    // number of size bytes: 44 00008000 00000100 has four of each.
    QTest::addColumn<QByteArray>("saved");
    QTest::addColumn<QByteArray>("rebuilt");
    QTest::addColumn<QString>("path");

    // Missing format bytes count as 00, and with widths of zero no address or size follows.
    QTest::newRow("fresh") << hex("fd") << hex("fd0000") << QString();
    QTest::newRow("format only") << hex("fd00") << hex("fd0000") << QString();
    QTest::newRow("address and size") << hex("fd00440000800000000100") << hex("fd00440000800000000100") << QString();
    // Format 0x21 means one address byte and two size bytes. The address 80 is there and the size
    // is not, so 00 00 is added.
    QTest::newRow("missing size zero-filled") << hex("fd002180") << hex("fd0021800000") << QString();
    // Format 0x12 wants two address bytes and finds one: 80 is padded in front to 00 80, which
    // keeps its value, and the missing size becomes 00.
    QTest::newRow("short address padded") << hex("fd001280") << hex("fd0012008000") << QString();
    QTest::newRow("UTF-8 path") << hex("fd001100 00") + "/m\xC3\xBC.s19" << hex("fd001100 00") + "/m\xC3\xBC.s19"
                                << QString::fromUtf8("/m\xC3\xBC.s19");
    // FC alone is no valid UTF-8, so the path is read as Latin-1 and written back in UTF-8 as C3
    // BC.
    QTest::newRow("Latin-1 path") << hex("fd001100 00") + "/m\xFC.s19" << hex("fd001100 00") + "/m\xC3\xBC.s19"
                                  << QString::fromUtf8("/m\xC3\xBC.s19");
    // The path ends at the first zero byte. The explicit length 11 is needed, since a QByteArray
    // made from the bare literal would itself stop there.
    QTest::newRow("path up to zero") << hex("fd001100 00") + QByteArray("/a.s19\0junk", 11) << hex("fd001100 00") + "/a.s19"
                                     << QStringLiteral("/a.s19");
}

void UdsFunctionBlocksTest::downloadSavedForm()
{
    QFETCH(QByteArray, saved);
    QFETCH(QByteArray, rebuilt);
    QFETCH(QString, path);
    UdsDownloadFuncBlock block(nullptr);
    block.parseRawData(saved);
    QCOMPARE(block.rawData(), rebuilt);
    QCOMPARE(block.firmwareFilePath(), path);
}

// Image 0x8000..0x80FF and 0x9000..0x900F with format 0x44: two segments,
// the page shows the first.
void UdsFunctionBlocksTest::downloadSegmentsOfSRecordImage()
{
    QTemporaryDir dir;
    const QString path = writeFile(dir, QStringLiteral("image.S19"), twoRangeImage());
    AnsweringTransport transport;
    transport.answer = [](const QByteArray &request) { return positive(request); };
    UDSClient client(&transport);
    UdsDownloadFuncBlock block(&client);
    // Set before the image is read, because the address and size shown on the page take their
    // widths from it: 0x44 gives four bytes each.
    block.setAddressAndLengthFormatIdentifier(0x44);
    block.setFirmwareFilePath(path);
    QCOMPARE(block.segments().size(), 2);
    QCOMPARE(block.totalBytes(), qint64(272));
    QCOMPARE(block.memoryAddress(), hex("00008000"));
    QCOMPARE(block.memorySize(), hex("00000100"));
    // A segment keeps its address as wide as the image wrote it, two bytes here; it is padded to
    // 00009000 when the request is built.
    QCOMPARE(block.segments().at(1).memoryAddress, hex("9000"));
    QCOMPARE(block.rawData(), hex("fd00440000800000000100") + path.toUtf8());

    QByteArray response;
    QCOMPARE(block.sendCmd(response), 0);
    QCOMPARE(block.state(), ServiceObject::Successed);
    const QList<QByteArray> requests = transport.requests();
    // Two segments of three requests each: RequestDownload, one data block and the transfer exit.
    // Block length 0x0102 is 258 with SID and counter included, so 256 data bytes fit into one
    // block.
    QCOMPARE(requests.size(), 6);
    QCOMPARE(requests.at(0), hex("34004400008000 00000100"));
    QCOMPARE(requests.at(1), hex("3601") + pattern(256, 1));
    QCOMPARE(requests.at(2), hex("37"));
    QCOMPARE(requests.at(3), hex("34004400009000 00000010"));
    // The counter starts again at 01 for the second segment.
    QCOMPARE(requests.at(4), hex("3601") + pattern(16, 2));
    QCOMPARE(requests.at(5), hex("37"));
    QCOMPARE(block.progressPercent(), 100);
    // The page goes on showing the last piece's fields after a run.
    QCOMPARE(block.memoryAddress(), hex("00009000"));
}

void UdsFunctionBlocksTest::downloadRawImageTakesPageAddress()
{
    QTemporaryDir dir;
    const QString path = writeFile(dir, QStringLiteral("app.BIN"), pattern(700, 5));
    AnsweringTransport transport;
    // 0x0202 is 514, so a block carries 512 data bytes.
    transport.answer = [](const QByteArray &request) { return positive(request, 0x0202); };
    UDSClient client(&transport);
    UdsDownloadFuncBlock restored(&client);
    // As a project restores it: address and size before the image.
    restored.parseRawData(hex("fd0042123400000010") + path.toUtf8());
    QCOMPARE(restored.memoryAddress(), hex("1234"));
    QCOMPARE(restored.memorySize(), hex("000002bc"));
    QCOMPARE(restored.segments().first().memoryAddress, hex("1234"));
    QByteArray response;
    QCOMPARE(restored.sendCmd(response), 0);
    const QList<QByteArray> requests = transport.requests();
    QCOMPARE(requests.first(), hex("3400421234000002bc"));
    // One RequestDownload, two data blocks of 512 and 188 bytes, and one transfer exit.
    QCOMPARE(requests.size(), 1 + 2 + 1);
    QCOMPARE(requests.at(2), hex("3602") + pattern(700, 5).mid(512));
}

// Block length 0x0102: 256 data bytes a block; block 256 carries counter 0,
// block 257 counter 1.
void UdsFunctionBlocksTest::downloadCounterWraps()
{
    QTemporaryDir dir;
    // 65792 bytes fill exactly 257 blocks, enough to see the counter pass from FF to 00 and go on
    // to 01.
    const QByteArray data = pattern(256 * 257, 3);
    const QString path = writeFile(dir, QStringLiteral("big.s19"), range(3, 0x100000, data, 64));
    AnsweringTransport transport;
    transport.answer = [](const QByteArray &request) { return positive(request, 0x0102); };
    UDSClient client(&transport);
    UdsDownloadFuncBlock block(&client);
    block.setAddressAndLengthFormatIdentifier(0x44);
    block.setFirmwareFilePath(path);
    QByteArray response;
    QCOMPARE(block.sendCmd(response), 0);
    const QList<QByteArray> requests = transport.requests();
    QCOMPARE(requests.size(), 1 + 257 + 1);
    // Index 0 is the RequestDownload, so the request at index n is data block n.
    QCOMPARE(quint8(requests.at(1).at(1)), quint8(0x01));
    QCOMPARE(quint8(requests.at(255).at(1)), quint8(0xFF));
    QCOMPARE(quint8(requests.at(256).at(1)), quint8(0x00));
    QCOMPARE(quint8(requests.at(257).at(1)), quint8(0x01));
    QByteArray sent;
    // Besides the counters, the joined blocks must equal the image: no byte lost, repeated or
    // moved where the counter wraps.
    for (int i = 1; i <= 257; ++i) {
        QCOMPARE(requests.at(i).size(), 2 + 256);
        sent += requests.at(i).mid(2);
    }
    QCOMPARE(sent, data);
}

void UdsFunctionBlocksTest::downloadProgressSteps_data()
{
    QTest::addColumn<QList<int>>("sizes"); // the image's ranges
    QTest::addColumn<int>("blockLength");
    QTest::addColumn<QList<int>>("steps");

    // Block length 10 leaves 8 data bytes, 0.8 percent of 1000. A step is expected after each
    // second block, so at 16, 32 and 48 bytes: 1.6, 3.2 and 4.8 percent, rounded to 2, 3 and 5.
    // The last of these is 99 at 992 bytes, and block 125 adds the final 100.
    QList<int> everyOther;
    for (int sent = 16; sent <= 992; sent += 16)
        everyOther.append(qRound(sent * 100.0 / 1000));
    everyOther.append(100);
    QTest::newRow("1000 bytes in blocks of 8") << QList<int>{1000} << 10 << everyOther;
    // A single block holds the whole image, so 100 is the one step reported.
    QTest::newRow("one block") << QList<int>{40} << 0x0202 << QList<int>{100};
    // Block length 52 leaves 50 data bytes, and the percentage is taken of all 200 bytes: the
    // second range goes on from 50 and does not start over.
    QTest::newRow("two ranges count on") << QList<int>{100, 100} << 52 << QList<int>{25, 50, 75, 100};
}

void UdsFunctionBlocksTest::downloadProgressSteps()
{
    QFETCH(QList<int>, sizes);
    QFETCH(int, blockLength);
    QFETCH(QList<int>, steps);

    QTemporaryDir dir;
    QByteArray image;
    for (int i = 0; i < sizes.size(); ++i)
        image += range(2, quint32(0x10000 * (i + 1)), pattern(sizes.at(i), i));
    const QString path = writeFile(dir, QStringLiteral("p.s19"), image);
    AnsweringTransport transport;
    transport.answer = [blockLength](const QByteArray &request) { return positive(request, quint16(blockLength)); };
    UDSClient client(&transport);
    UdsDownloadFuncBlock block(&client);
    block.setAddressAndLengthFormatIdentifier(0x44);
    block.setFirmwareFilePath(path);
    QSignalSpy progress(&block, &UdsDownloadFuncBlock::sigCurrTransferDataProgress);
    QByteArray response;
    QCOMPARE(block.sendCmd(response), 0);
    QList<int> got;
    for (const QList<QVariant> &args : progress)
        got.append(args.first().toInt());
    QCOMPARE(got, steps);
}

void UdsFunctionBlocksTest::downloadFailures_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("status");
    QTest::addColumn<QList<QByteArray>>("requests"); // first bytes of each

    // A refused RequestDownload opened no transfer, so no exit follows it.
    QTest::newRow("first RequestDownload refused") << "download1" << 6 << QList<QByteArray>{hex("34")};
    QTest::newRow("second RequestDownload refused") << "download2" << 6
                                                    << QList<QByteArray>{hex("34"), hex("36"), hex("37"), hex("34")};
    // Once a transfer is open it is closed with 37 even after a refused block, but the status
    // stays that of the refusal.
    QTest::newRow("TransferData refused") << "transfer" << 6 << QList<QByteArray>{hex("34"), hex("36"), hex("37")};
    QTest::newRow("transfer exit refused") << "exit" << 6 << QList<QByteArray>{hex("34"), hex("36"), hex("37")};
    // SID and counter alone use up two bytes, so a block length of 2 leaves no room for data and
    // cannot be used, any more than 0 can. In the row after next the answer announces two length
    // bytes and ends before them.
    QTest::newRow("block length 2") << "length2" << 9 << QList<QByteArray>{hex("34")};
    QTest::newRow("block length 0") << "length0" << 9 << QList<QByteArray>{hex("34")};
    QTest::newRow("no block length") << "nolength" << 9 << QList<QByteArray>{hex("34")};
    // In the last three rows the run is refused before the first request: the status is -1 and the
    // request list stays empty.
    QTest::newRow("image unreadable") << "noimage" << -1 << QList<QByteArray>{};
    QTest::newRow("damaged image") << "damaged" << -1 << QList<QByteArray>{};
    QTest::newRow("size field too narrow") << "narrow" << -1 << QList<QByteArray>{};
}

// The first piece that fails ends the run with its status; nothing after it
// is sent and the block reports Failed.
void UdsFunctionBlocksTest::downloadFailures()
{
    QFETCH(QString, fault);
    QFETCH(int, status);
    QFETCH(QList<QByteArray>, requests);

    QTemporaryDir dir;
    QByteArray image = twoRangeImage();
    if (fault == QLatin1String("damaged"))
        image += "S1050000FF\n";
    // This name is never written, so the path points to no file.
    const QString path = fault == QLatin1String("noimage") ? dir.filePath(QStringLiteral("moved.s19"))
                                                           : writeFile(dir, QStringLiteral("f.s19"), image);
    AnsweringTransport transport;
    int downloads = 0;
    transport.answer = [&](const QByteArray &request) -> QByteArray {
        const quint8 sid = quint8(request.at(0));
        if (sid == 0x34) {
            // Counted so that the second RequestDownload can be refused after a first segment that
            // went through.
            ++downloads;
            if ((fault == QLatin1String("download1") && downloads == 1) || (fault == QLatin1String("download2") && downloads == 2))
                return hex("7f3470");
            if (fault == QLatin1String("length2"))
                return hex("74200002");
            if (fault == QLatin1String("length0"))
                return hex("74200000");
            if (fault == QLatin1String("nolength"))
                return hex("7420");
        }
        if (sid == 0x36 && fault == QLatin1String("transfer"))
            return hex("7f3671");
        if (sid == 0x37 && fault == QLatin1String("exit"))
            return hex("7f3724");
        return positive(request);
    };
    UDSClient client(&transport);
    UdsDownloadFuncBlock block(&client);
    // 0x14 leaves one byte for the size, too few for the 256 bytes of the first range.
    block.setAddressAndLengthFormatIdentifier(fault == QLatin1String("narrow") ? 0x14 : 0x44);
    block.setFirmwareFilePath(path);
    QSignalSpy log(&block, &UdsServiceObject::sigServiceLog);
    QByteArray response;
    QCOMPARE(block.sendCmd(response), status);
    QCOMPARE(block.state(), ServiceObject::Failed);
    QList<QByteArray> got;
    for (const QByteArray &request : transport.requests())
        got.append(request.left(1));
    QCOMPARE(got, requests);
    // Whatever ended the run, a row of the trace says it failed (the
    // transfer exit that follows a refused block may well succeed).
    const QList<UdsLogFormat> rows = records(log);
    QVERIFY(std::any_of(rows.cbegin(), rows.cend(), [](const UdsLogFormat &row) {
        return row.status != UdsLogFormat::Success && row.status != UdsLogFormat::Pending;
    }));
}

// Intel HEX goes through srec_cat into a temporary file: the user's own
// my.s19 next to my.app.hex stays as it was.
void UdsFunctionBlocksTest::downloadConvertsIntelHex()
{
    // Conversion needs the external program, so the test is skipped where it is not installed.
    const QString srecCat = QStandardPaths::findExecutable(QStringLiteral("srec_cat"));
    if (srecCat.isEmpty())
        QSKIP("srec_cat missing (Debian package srecord)");
    QTemporaryDir dir;
    const QString source = writeFile(dir, QStringLiteral("source.s19"), twoRangeImage());
    const QString hexPath = dir.filePath(QStringLiteral("my.app.HEX"));
    QCOMPARE(QProcess::execute(srecCat, {source, QStringLiteral("-o"), hexPath, QStringLiteral("-intel")}), 0);
    const QString own = writeFile(dir, QStringLiteral("my.s19"), "mine\n");

    UdsDownloadFuncBlock block(nullptr);
    block.setAddressAndLengthFormatIdentifier(0x44);
    QSignalSpy messages(&block, &UdsDownloadFuncBlock::sigUserMessage);
    block.setFirmwareFilePath(hexPath);
    // A successful conversion is silent; messages are checked again at the end of the test.
    QCOMPARE(messages.count(), 0);
    QCOMPARE(block.segments().size(), 2);
    QCOMPARE(block.segments().at(0).data, pattern(256, 1));
    QCOMPARE(block.segments().at(1).data, pattern(16, 2));
    QFile mine(own);
    QVERIFY(mine.open(QIODevice::ReadOnly));
    QCOMPARE(mine.readAll(), QByteArray("mine\n"));

    // A file srec_cat cannot read fails the image, and the user is told why.
    const QString broken = writeFile(dir, QStringLiteral("broken.hex"), ":zz\n");
    // A failed read also discards the image loaded before, so no bytes of the old file remain to
    // be sent.
    QCOMPARE(block.readFirmwareImage(broken), -1);
    QVERIFY(block.errorString().startsWith(QStringLiteral("Cannot convert")));
    QCOMPARE(block.totalBytes(), qint64(0));

    // Without srec_cat on the path the user is told so.
    const QByteArray path = qgetenv("PATH");
    // This folder holds no srec_cat, so with it as the whole search path the program cannot be
    // found. The old value is kept above because the change applies to the whole process.
    qputenv("PATH", dir.path().toLocal8Bit());
    QCOMPARE(block.readFirmwareImage(hexPath), -1);
    qputenv("PATH", path);
    // Exactly one message: the unreadable file before it was reported through errorString() alone.
    QCOMPARE(messages.count(), 1);
    QCOMPARE(messages.first().at(0).toString(), QStringLiteral("Tranlate Info"));
    QCOMPARE(messages.first().at(1).toString(), QStringLiteral("Cannot Find srec_cat.exe tools!"));
}

void UdsFunctionBlocksTest::downloadReadsIntelHexWhateverTheLineEnds_data()
{
    QTest::addColumn<QByteArray>("lineEnd");
    QTest::addColumn<bool>("damaged"); // the second record's checksum broken
    QTest::newRow("LF") << QByteArray("\n") << false;
    QTest::newRow("CR LF") << QByteArray("\r\n") << false;
    QTest::newRow("CR") << QByteArray("\r") << false;
    QTest::newRow("CR, damaged record named") << QByteArray("\r") << true;
}

// srec_cat itself takes LF and CR LF only; a file with CR line ends reads
// the same, and a damaged record in it is named by its line.
void UdsFunctionBlocksTest::downloadReadsIntelHexWhateverTheLineEnds()
{
    QFETCH(QByteArray, lineEnd);
    QFETCH(bool, damaged);
    if (QStandardPaths::findExecutable(QStringLiteral("srec_cat")).isEmpty())
        QSKIP("srec_cat missing (Debian package srecord)");

    // 48 bytes give three data records and the end record. The text has LF ends at first, and the
    // damage below is done before they are replaced because it searches for them.
    QByteArray text = intelHex(0x8000, pattern(48, 3));
    if (damaged) {
        // The inner search finds the end of the first line, the outer one that of the second. The
        // character before it is the last checksum digit; swapping 0 for 1, or anything else for
        // 0, is certain to change it.
        const int end = text.indexOf('\n', text.indexOf('\n') + 1); // end of the second record
        text[end - 1] = text.at(end - 1) == '0' ? '1' : '0';
    }
    QTemporaryDir dir;
    const QString path = writeFile(dir, QStringLiteral("app.hex"), text.replace("\n", lineEnd));
    UdsDownloadFuncBlock block(nullptr);
    block.setAddressAndLengthFormatIdentifier(0x44);
    block.setFirmwareFilePath(path);
    if (damaged) {
        // The error names the file the user chose, and the number 2 shows that the lines are still
        // counted one by one with CR ends.
        QVERIFY2(block.errorString().startsWith(QStringLiteral("Cannot convert ") + path), qPrintable(block.errorString()));
        QVERIFY2(block.errorString().contains(QStringLiteral("app.hex: 2: ")), qPrintable(block.errorString()));
        QCOMPARE(block.totalBytes(), qint64(0));
        return;
    }
    QCOMPARE(block.errorString(), QString());
    QCOMPARE(block.segments().size(), 1);
    QCOMPARE(block.segments().first().memoryAddress, hex("8000"));
    QCOMPARE(block.segments().first().data, pattern(48, 3));
}

// The service tree stops a run by setting the state: the block finishes the
// block in flight, leaves the transfer and keeps the state it was given.
void UdsFunctionBlocksTest::downloadStopsWhenStoppedFromOutside()
{
    QTemporaryDir dir;
    const QString path = writeFile(dir, QStringLiteral("s.s19"), twoRangeImage());
    AnsweringTransport transport;
    UDSClient client(&transport);
    UdsDownloadFuncBlock block(&client);
    // Assigned after the block exists, because the lambda changes the block's state. It does so
    // while the first data block is in flight, then still answers that block.
    transport.answer = [&block](const QByteArray &request) {
        if (quint8(request.at(0)) == 0x36)
            block.setState(ServiceObject::Stopped);
        return positive(request, 0x0052);
    };
    block.setAddressAndLengthFormatIdentifier(0x44);
    block.setFirmwareFilePath(path);
    QByteArray response;
    // With 80 data bytes a block the first segment would take four blocks. One is sent, then the
    // exit, and the second segment is not begun. The result is -1 here, unlike the status of a
    // stopped request.
    QCOMPARE(block.sendCmd(response), -1);
    QCOMPARE(block.state(), ServiceObject::Stopped);
    QList<QByteArray> got;
    for (const QByteArray &request : transport.requests())
        got.append(request.left(2));
    QCOMPARE(got, (QList<QByteArray>{hex("3400"), hex("3601"), hex("37")}));
}

void UdsFunctionBlocksTest::downloadGoesWhereTheImageSays_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<QByteArray>("pageAddress"); // typed before the image is read
    QTest::addColumn<int>("formatWhenRead");
    QTest::addColumn<int>("formatAtRun");
    QTest::addColumn<QList<QByteArray>>("downloads"); // the RequestDownloads sent
    QTest::addColumn<QString>("refusal");             // empty: the run goes ahead

    // Type 3 records carry four-byte addresses and type 1 records two-byte ones, so the two ranges
    // differ in the width they bring along.
    const QByteArray high = range(3, 0x08000000, pattern(64, 1));
    const QByteArray low = range(1, 0x8000, pattern(64, 2));
    QTest::newRow("address fits its width") << "image.s19" << high << QByteArray() << 0x44 << 0x44
                                            << QList<QByteArray>{hex("34004408000000 00000040")} << QString();
    QTest::newRow("short address padded") << "image.s19" << low << QByteArray() << 0x44 << 0x44
                                          << QList<QByteArray>{hex("34004400008000 00000040")} << QString();
    // 0x42 has two address bytes, too few for 0x08000000, yet the run uses the format in force at
    // launch, so the segment must have kept its full address.
    QTest::newRow("format widened after the image was read")
        << "image.s19" << high << QByteArray() << 0x42 << 0x44 << QList<QByteArray>{hex("34004408000000 00000040")} << QString();
    QTest::newRow("address wider than the format")
        << "image.s19" << high << QByteArray() << 0x42 << 0x42 << QList<QByteArray>{}
        << "Download not started: segment 0 at 0x08000000: 0x08000000 needs 4 bytes, but the "
           "AddressAndLengthFormatIdentifier 0x42 gives the memory address 2 bytes.";
    // Segment 0 would fit. All segments are checked before the first request, so the ECU is not
    // left with half an image.
    QTest::newRow("second segment too wide, nothing sent")
        << "image.s19" << low + range(3, 0x01000000, pattern(16, 3)) << QByteArray() << 0x22 << 0x22 << QList<QByteArray>{}
        << "Download not started: segment 1 at 0x01000000: 0x01000000 needs 4 bytes, but the "
           "AddressAndLengthFormatIdentifier 0x22 gives the memory address 2 bytes.";
    // 300 bytes are 0x012C, which needs two bytes where 0x12 leaves one for the size.
    QTest::newRow("size wider than the format")
        << "image.s19" << range(1, 0x8000, pattern(300, 4)) << QByteArray() << 0x12 << 0x12 << QList<QByteArray>{}
        << "Download not started: segment 0 at 0x8000: 0x012C needs 2 bytes, but the "
           "AddressAndLengthFormatIdentifier 0x12 gives the memory size 1 bytes.";
    // Narrowing from four to two address bytes cuts only zeros from 00001234, so nothing is lost
    // and the run goes ahead.
    QTest::newRow("raw image, typed address, format narrowed")
        << "image.bin" << pattern(64, 5) << hex("00001234") << 0x44 << 0x42
        << QList<QByteArray>{hex("3400421234 00000040")} << QString();
}

// Addresses and sizes of an image are fitted to the format when the request
// is built; one that would have to be cut stops the run before anything is
// sent, as a typed one is refused on the page.
void UdsFunctionBlocksTest::downloadGoesWhereTheImageSays()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, image);
    QFETCH(QByteArray, pageAddress);
    QFETCH(int, formatWhenRead);
    QFETCH(int, formatAtRun);
    QFETCH(QList<QByteArray>, downloads);
    QFETCH(QString, refusal);

    QTemporaryDir dir;
    const QString path = writeFile(dir, file, image);
    AnsweringTransport transport;
    transport.answer = [](const QByteArray &request) { return positive(request, 0x0202); };
    UDSClient client(&transport);
    UdsDownloadFuncBlock block(&client);
    block.setAddressAndLengthFormatIdentifier(quint8(formatWhenRead));
    // Typed before the path is set, since a raw image takes its address from the page when it is
    // read.
    if (!pageAddress.isEmpty())
        block.setMemoryAddress(pageAddress);
    block.setFirmwareFilePath(path);
    // An address too wide for the present format is no error at reading time; the format may still
    // change before launch.
    QCOMPARE(block.errorString(), QString());
    block.setAddressAndLengthFormatIdentifier(quint8(formatAtRun));
    QByteArray response;
    // The refusal is also printed as a warning. Announcing it keeps the output quiet and makes the
    // test fail if the warning does not come.
    if (!refusal.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, qPrintable(refusal));
    QCOMPARE(block.sendCmd(response), refusal.isEmpty() ? 0 : -1);
    QCOMPARE(block.state(), refusal.isEmpty() ? ServiceObject::Successed : ServiceObject::Failed);
    QCOMPARE(block.errorString(), refusal);
    QList<QByteArray> sent;
    for (const QByteArray &request : transport.requests()) {
        if (quint8(request.at(0)) == 0x34)
            sent.append(request);
    }
    QCOMPARE(sent, downloads);
    if (!refusal.isEmpty())
        QVERIFY(transport.requests().isEmpty());
}

void UdsFunctionBlocksTest::downloadSendsTheFileAsItIsAtLaunch_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("whenSet");
    QTest::addColumn<QByteArray>("atLaunch");
    QTest::addColumn<QStringList>("downloads");

    const QByteArray oldData = pattern(48, 1);
    const QByteArray newData = pattern(40, 7);
    // Builds the expected entry in the notation of downloadsOf(), from the head and the data in
    // hex.
    const auto text = [](const char *head, const QByteArray &data) { return QLatin1String(head) + QString::fromLatin1(data.toHex()); };
    // The new image changes the number of segments too: 48 bytes in one range become 24 at 0x8000
    // and 16 at 0x9000, so the segments must be rebuilt along with the data.
    QTest::newRow("S-records") << "app.s19" << range(1, 0x8000, oldData)
                               << range(1, 0x8000, newData.left(24)) + range(1, 0x9000, newData.mid(24))
                               << QStringList{text("8000+24:", newData.left(24)), text("9000+16:", newData.mid(24))};
    // Here the address moves as well, from 0x8000 to 0x8100.
    QTest::newRow("Intel HEX") << "app.hex" << intelHex(0x8000, oldData) << intelHex(0x8100, newData)
                               << QStringList{text("8100+40:", newData)};
    QTest::newRow("raw image") << "app.bin" << oldData << newData << QStringList{text("1234+40:", newData)};
}

// A build writes a new image to the same file after its path was set: the
// ECU gets the file as it is when the download is launched.
void UdsFunctionBlocksTest::downloadSendsTheFileAsItIsAtLaunch()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, whenSet);
    QFETCH(QByteArray, atLaunch);
    QFETCH(QStringList, downloads);
    if (file.endsWith(QLatin1String(".hex")) && QStandardPaths::findExecutable(QStringLiteral("srec_cat")).isEmpty())
        QSKIP("srec_cat missing (Debian package srecord)");

    QTemporaryDir dir;
    const QString path = writeFile(dir, file, whenSet);
    AnsweringTransport transport;
    transport.answer = [](const QByteArray &request) { return positive(request, 0x0202); };
    UDSClient client(&transport);
    UdsDownloadFuncBlock block(&client);
    block.setAddressAndLengthFormatIdentifier(0x44);
    // The typed address matters to the raw image alone; the other two rows expect the addresses
    // written in their files.
    block.setMemoryAddress(hex("1234"));
    block.setFirmwareFilePath(path);
    QCOMPARE(block.errorString(), QString());
    // The block is told nothing of this change, so it has to read the file again inside sendCmd().
    writeFile(dir, file, atLaunch);

    QByteArray response;
    QCOMPARE(block.sendCmd(response), 0);
    QCOMPARE(block.state(), ServiceObject::Successed);
    QCOMPARE(downloadsOf(transport.requests()), downloads);
}

// An image damaged after its path was set is refused at Launch with the
// line named, in the trace too, and nothing is sent.
void UdsFunctionBlocksTest::downloadRefusesFileDamagedBeforeLaunch()
{
    QTemporaryDir dir;
    const QString path = writeFile(dir, QStringLiteral("app.s19"), twoRangeImage());
    AnsweringTransport transport;
    transport.answer = [](const QByteArray &request) { return positive(request, 0x0202); };
    UDSClient client(&transport);
    UdsDownloadFuncBlock block(&client);
    block.setAddressAndLengthFormatIdentifier(0x44);
    block.setFirmwareFilePath(path);
    QCOMPARE(block.segments().size(), 2);
    QByteArray damaged = twoRangeImage();
    // The first "\nS1" found is the start of the second line; removing the character after the
    // line break leaves a line that begins with 1.
    damaged.remove(damaged.indexOf("\nS1") + 1, 1); // the second line loses its S
    writeFile(dir, QStringLiteral("app.s19"), damaged);

    QSignalSpy log(&block, &UdsServiceObject::sigServiceLog);
    QByteArray response;
    QCOMPARE(block.sendCmd(response), -1);
    QCOMPARE(block.state(), ServiceObject::Failed);
    QVERIFY(transport.requests().isEmpty());
    QVERIFY2(block.errorString().endsWith(QStringLiteral("Line 2: not an S-record")), qPrintable(block.errorString()));
    // The notice is the whole log, as no request was sent that could add rows.
    QCOMPARE(log.count(), 1);
    const UdsLogFormat notice = log.first().first().value<UdsLogFormat>();
    QCOMPARE(notice.direction, int(UdsLogFormat::Notice));
    QVERIFY2(notice.note.startsWith(QStringLiteral("Download not started: Cannot read the firmware image")),
             qPrintable(notice.note));
    QVERIFY(notice.note.endsWith(QStringLiteral("Line 2: not an S-record")));
}

void UdsFunctionBlocksTest::downloadRefusalsReachTheTraceAndTheLog_data()
{
    QTest::addColumn<QString>("file");       // empty: no image chosen
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<QByteArray>("atLaunch"); // written after the path was set; empty: left alone
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("reason");      // part of the row's description

    const QByteArray high = range(3, 0x08000000, pattern(64, 1));
    // Format 0x00 gives zero bytes to the address, so no address at all can be expressed.
    QTest::newRow("format too small") << "app.s19" << high << QByteArray() << 0x00
                                      << "Download not started: segment 0 at 0x08000000: 0x08000000 needs 4 bytes, "
                                         "but the AddressAndLengthFormatIdentifier 0x00 gives the memory address 0 bytes.";
    QTest::newRow("no image chosen") << QString() << QByteArray() << QByteArray() << 0x44
                                     << "Download not started: no firmware image chosen";
    QTest::newRow("image unreadable at launch")
        << "app.s19" << high << QByteArray("S1 not a record\n") << 0x44
        << "Download not started: Cannot read the firmware image";
    // The file is well formed, with a header and an end record, but there is nothing between them
    // to send.
    QTest::newRow("image without data") << "app.s19" << SRecordFixture::line(0, 0, "hdr") + SRecordFixture::line(9, 0, {})
                                        << QByteArray() << 0x44 << "app.s19 holds no data to program";
}

// A run refused before its first request ends Failed, and the trace and the
// UDS log say why in a failed row of the block's request identifier.
void UdsFunctionBlocksTest::downloadRefusalsReachTheTraceAndTheLog()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, image);
    QFETCH(QByteArray, atLaunch);
    QFETCH(int, format);
    QFETCH(QString, reason);

    QTemporaryDir dir;
    AnsweringTransport transport;
    transport.answer = [](const QByteArray &request) { return positive(request); };
    UDSClient client(&transport);
    UdsDownloadFuncBlock block(&client);
    block.setRequestId(0x7E0);
    block.setResponseId(0x7E8);
    block.setAddressAndLengthFormatIdentifier(quint8(format));
    // Without a file name the path is never set, which is the row with no image chosen.
    if (!file.isEmpty())
        block.setFirmwareFilePath(writeFile(dir, file, image));
    if (!atLaunch.isEmpty())
        writeFile(dir, file, atLaunch);
    UdsTraceModel trace;
    const QString logPath = dir.filePath(QStringLiteral("run.uds"));
    QVERIFY(trace.logger()->open(logPath, 0, 0));
    // Connected before the run, because the row is emitted inside sendCmd().
    connect(&block, &UdsServiceObject::sigServiceLog, &trace, &UdsTraceModel::handleUdsLogInfo);

    QByteArray response;
    QCOMPARE(block.sendCmd(response), -1);
    QCOMPARE(block.state(), ServiceObject::Failed);
    QVERIFY(transport.requests().isEmpty());
    QVERIFY2(block.errorString().contains(reason), qPrintable(block.errorString()));

    QCOMPARE(trace.rowCount(), 1);
    const auto cell = [&trace](int column) { return trace.data(trace.index(0, column)).toString(); };
    QCOMPARE(cell(UdsTraceModel::StateColumn), QStringLiteral("Failed"));
    QCOMPARE(cell(UdsTraceModel::IdColumn), QStringLiteral("0x7e0"));
    // The trace shows the same text the block reports through errorString(), so the two cannot
    // drift apart.
    QCOMPARE(cell(UdsTraceModel::DescriptionColumn), block.errorString());

    // Closed before reading, so that text still buffered by the logger is in the file.
    trace.logger()->close();
    QFile log(logPath);
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    // Matches the end of the row from the state onward; what stands before it in the line is not
    // compared. 0xfd is also the first byte of the download block's saved form.
    const QByteArray row = "\t\tFailed\t0xfd\t\t" + block.errorString().toUtf8() + "\t\t\t\n";
    QVERIFY2(text.contains(row), text.constData());
}

// The class is defined in a source file, so its moc output has to be included after it; without
// that the program lacks the class's meta-object and does not link.
CORVANE_TEST_CLASS(UdsFunctionBlocksTest);

#include "tst_udsfunctionblocks.moc"
