// The log readers' line and record rules, the replay filter and the
// millisecond rule, and round trips through our own writers.
#include "logreadhelpers.h"
#include "logtestrecords.h"
#include "testregistry.h"

#include <logging/asclinerules.h>
#include <logging/asclogwriter.h>
#include <logging/binlogwriter.h>
#include <logging/blflogwriter.h>
#include <logging/replayfilter.h>
#include <project/iproject.h>

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <vector>

using namespace LogTest;
using namespace LogRead;

// Feeds lines, records and whole files to the log readers and compares the frames that come out
// with the values they were built from. A slot ending in _data fills a table, and Qt Test runs the
// slot of the same name once per row, with QFETCH picking the columns by name. The line rules are
// called directly on strings. The file tests write into m_dir, read the file back, mostly through
// readAll, and check the frames together with the ok flag.
class LogParsersTest : public QObject
{
    Q_OBJECT

private slots:
    void filterTruthTable_data();
    void filterTruthTable();
    void filterEditsReachAReader();
    void millisecondRule_data();
    void millisecondRule();
    void ascCanLine_data();
    void ascCanLine();
    void ascCanLineFieldsAtAnyWhiteSpace_data();
    void ascCanLineFieldsAtAnyWhiteSpace();
    void ascFlexRayLine_data();
    void ascFlexRayLine();
    void roundTrip_data();
    void roundTrip();
    void ascInterfaceChoosesTheRule();
    void binRecords_data();
    void binRecords();
    void binBrokenRecordKeepsEarlierFrames();
    void csvLines_data();
    void csvLines();
    void csvHeaderOnlyGivesNoFrame();
    void blfObjectKinds();
    void blfShortAndOversizedObjectsAreDropped();
    void filterAppliesPerReader();

private:
    // Created with the test object and removed, contents included, when it is destroyed. Files
    // stay in place between tests, so a new test needs a file name of its own.
    QTemporaryDir m_dir;
};

namespace {

struct FilterSetup
{
    bool exclude;
    int direction;
    QList<QPair<quint32, int>> ids;
};

} // namespace

// In these rows direction acts as a mask: 1 admits received frames, 2 sent ones, 3 both;
// frameDirection is 1 or 2. A frame passes when its direction is admitted and its pair of id and
// bus is listed in include mode, or not listed in exclude mode.
void LogParsersTest::filterTruthTable_data()
{
    QTest::addColumn<bool>("exclude");
    QTest::addColumn<int>("direction");
    QTest::addColumn<quint32>("listedId"); // 0 = no id listed
    QTest::addColumn<int>("listedBus");
    QTest::addColumn<quint32>("id");
    QTest::addColumn<int>("bus");
    QTest::addColumn<int>("frameDirection");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("include, empty set drops") << false << 3 << 0u << 0 << 0x100u << 0 << 1 << false;
    QTest::newRow("include, listed passes") << false << 3 << 0x100u << 0 << 0x100u << 0 << 1 << true;
    QTest::newRow("include, listed on other bus drops") << false << 3 << 0x100u << 1 << 0x100u << 0 << 1 << false;
    // Being listed does not help here: mask 1 and frame direction 2 share no bit, so direction
    // alone drops the frame.
    QTest::newRow("include, listed but wrong direction") << false << 1 << 0x100u << 0 << 0x100u << 0 << 2 << false;
    QTest::newRow("exclude defaults pass received") << true << 1 << 0u << 0 << 0x100u << 0 << 1 << true;
    QTest::newRow("exclude defaults drop sent") << true << 1 << 0u << 0 << 0x100u << 0 << 2 << false;
    QTest::newRow("exclude, listed drops") << true << 3 << 0x7u << 2 << 0x7u << 2 << 2 << false;
    QTest::newRow("direction 3 passes sent") << true << 3 << 0u << 0 << 0x1u << 3 << 2 << true;
    QTest::newRow("direction 2 drops received") << true << 2 << 0u << 0 << 0x1u << 3 << 1 << false;
    QTest::newRow("bus 6, exclude passes") << true << 3 << 0u << 0 << 0x1u << 6 << 1 << true;
    // Lists are kept per bus, so 0x1 listed on bus 0 says nothing about 0x1 on bus 6.
    QTest::newRow("bus 6, include drops") << false << 3 << 0x1u << 0 << 0x1u << 6 << 1 << false;
    // The id is added for bus 4 and asked for on bus 4, yet include mode still drops it, because
    // that bus has no list to add to.
    QTest::newRow("bus 4 add is ignored") << false << 3 << 0x1u << 4 << 0x1u << 4 << 1 << false;
}

void LogParsersTest::filterTruthTable()
{
    QFETCH(bool, exclude);
    QFETCH(int, direction);
    QFETCH(quint32, listedId);
    QFETCH(int, listedBus);
    QFETCH(quint32, id);
    QFETCH(int, bus);
    QFETCH(int, frameDirection);
    QFETCH(bool, accepted);

    ReplayFilter filter;
    filter.setExclude(exclude);
    filter.setDirection(direction);
    // Id 0 marks an empty list in the table, so a row cannot list identifier 0 itself.
    if (listedId)
        filter.addId(listedId, listedBus);
    QCOMPARE(filter.acceptsId(id, bus, frameDirection), accepted);
    // Holds for the whole table, including the row that has just tried to add its id to bus 4.
    QCOMPARE(filter.containsId(listedId, 4), false);

    // clear() keeps mode and direction: an include filter then drops all.
    filter.clear();
    // Checked only where the direction would let the frame through; otherwise the direction would
    // explain the drop and the row would say nothing about clear(). An accepted frame here would
    // mean that an id survived or that the mode had turned to exclude.
    if (!exclude && (direction == 3 || direction == frameDirection))
        QVERIFY(!filter.acceptsId(id, bus, frameDirection));
}

void LogParsersTest::filterEditsReachAReader()
{
    // FlexRay keys: nothing fills them, so include drops and exclude passes.
    ReplayFilter filter;
    filter.setExclude(false);
    filter.setDirection(3);
    QVERIFY(!filter.acceptsFlexRay(0x1A, ReplayFilter::cycleKey(1, 4), 1));
    filter.addFlexRayKey(0x1A, ReplayFilter::cycleKey(1, 4));
    // The key is spelled out to pin its layout: the first argument of cycleKey fills the low 16
    // bits and the second starts at bit 16, so cycleKey(1, 4) is 0x40001.
    QVERIFY(filter.acceptsFlexRay(0x1A, (4u << 16) | 1u, 1));
    // Changing the mode keeps the listed keys, so the key that passed a moment ago is now the one
    // that is dropped.
    filter.setExclude(true);
    QVERIFY(!filter.acceptsFlexRay(0x1A, (4u << 16) | 1u, 1));

    // The dialog edits while a reader thread asks: the answers change, and
    // the sanitizers see no race.
    ReplayFilter shared;
    shared.setExclude(false);
    shared.setDirection(3);
    std::atomic<bool> seen{false};
    std::atomic<bool> stop{false};
    // The lambda holds references to shared, seen and stop, which live on this stack frame, so the
    // thread has to end before they go out of scope.
    QThread *reader = QThread::create([&] {
        while (!stop.load()) {
            if (shared.acceptsId(0x42, 0, 1))
                seen.store(true);
        }
    });
    reader->start();
    // Adds a new id on nearly each turn so that the list keeps changing while the reader asks, and
    // yields to let the reader run. The loop ends early once the reader has seen 0x42; after 2000
    // turns it may end before that, which is why a timed wait follows.
    for (int i = 0; i < 2000 && !seen.load(); ++i) {
        shared.addId(quint32(i), 0);
        shared.addId(0x42, 0);
        QThread::yieldCurrentThread();
    }
    QTRY_VERIFY_WITH_TIMEOUT(seen.load(), kTryTimeoutMs);
    // The order matters: the reader leaves its loop after it sees stop, wait() returns when the
    // thread has finished, and a QThread must not be destroyed while it is still running.
    stop.store(true);
    reader->wait();
    delete reader;
    // A copy takes the listed ids with it, not just the mode and direction.
    ReplayFilter copy = shared;
    QVERIFY(copy.containsId(0x42, 0));
}

void LogParsersTest::millisecondRule_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<quint64>("ms");
    QTest::newRow("1.5 s") << 1.5 << quint64(1500);
    QTest::newRow("61.234 s") << 61.234 << quint64(61234);
    // The rule is neither plain rounding nor plain cutting. 1.9 ms becomes 2, which cutting would
    // make 1, while 1.7 ms in the next row becomes 1, which rounding to nearest would make 2.
    QTest::newRow("0.0019 s rounds up") << 0.0019 << quint64(2);
    QTest::newRow("0.0017 s") << 0.0017 << quint64(1);
    QTest::newRow("12345.678 s keeps its milliseconds") << 12345.678 << quint64(12345678);
    // Needs double precision throughout: near 86400 a float moves in steps of 1/128 s, about 8 ms,
    // and the last millisecond would be lost.
    QTest::newRow("one day") << 86400.001 << quint64(86400001);
    // Negative values and NaN have to be caught before the conversion, since converting them to an
    // unsigned integer is undefined in C++.
    QTest::newRow("negative") << -1.0 << quint64(0);
    QTest::newRow("not a number") << qQNaN() << quint64(0);
}

void LogParsersTest::millisecondRule()
{
    QFETCH(double, seconds);
    QFETCH(quint64, ms);
    QCOMPARE(LogParser::logTimeToMs(seconds), ms);
}

// Rows that expect a rejection carry zeros in the remaining columns. These are fillers that
// ascCanLine() does not look at, because it returns after the verdict.
void LogParsersTest::ascCanLine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<quint32>("id");
    QTest::addColumn<int>("bus");
    QTest::addColumn<bool>("tx");
    QTest::addColumn<bool>("fd");
    QTest::addColumn<bool>("extended");
    QTest::addColumn<int>("length");
    QTest::addColumn<qint64>("time");

    // %1 takes the identifier and %2 whatever follows the eight data bytes. The fields are time,
    // channel, hex identifier, direction, the letter d, the byte count and then that many bytes.
    const QString classic = "   1.500000 1  %1             Rx   d 8  01 02 03 04 05 06 07 08%2";
    QTest::newRow("example line") << classic.arg("123", "") << true << 0x123u << 0 << false << false << false << 8 << qint64(1500);
    QTest::newRow("extended x") << classic.arg("123x", "") << true << 0x123u << 0 << false << false << true << 8 << qint64(1500);
    QTest::newRow("identifier 0 is valid") << classic.arg("0", "") << true << 0u << 0 << false << false << false << 8 << qint64(1500);
    QTest::newRow("identifier not hex") << classic.arg("12g", "") << false << 0u << 0 << false << false << false << 0 << qint64(0);
    // After the data of a classic line there may be nothing or exactly nine more fields; the next
    // row shows that one extra field rejects the line.
    QTest::newRow("nine tail fields") << classic.arg("123", " 1 2 3 4 5 6 7 8 9") << true << 0x123u << 0 << false << false << false << 8 << qint64(1500);
    QTest::newRow("one extra field") << classic.arg("123", " 9") << false << 0u << 0 << false << false << false << 0 << qint64(0);
    // The comment goes before the fields are counted; otherwise its two words would be surplus
    // fields and reject the line.
    QTest::newRow("comment cut") << classic.arg("123", " // note") << true << 0x123u << 0 << false << false << false << 8 << qint64(1500);
    QTest::newRow("data field missing") << "   1.500000 1  123 Rx d 8 01 02 03 04 05 06 07" << false << 0u << 0 << false << false << false << 0 << qint64(0);
    QTest::newRow("channel 3") << "   1.500000 3  123 Rx d 1 01" << false << 0u << 0 << false << false << false << 0 << qint64(0);
    QTest::newRow("channel 2, sent") << "2.25 2 7FF Tx d 2 AA BB" << true << 0x7FFu << 1 << true << false << false << 2 << qint64(2250);
    QTest::newRow("zero length") << "0.001 1 10 Rx d 0" << true << 0x10u << 0 << false << false << false << 0 << qint64(1);
    QTest::newRow("length not a number") << "0.001 1 10 Rx d z" << false << 0u << 0 << false << false << false << 0 << qint64(0);
    // The number does not fit in 32 bits. It must be refused as a length and not wrap round to a
    // smaller one.
    QTest::newRow("huge length") << "0.001 1 10 Rx d 99999999999" << false << 0u << 0 << false << false << false << 0 << qint64(0);
    // A bad time is the one broken field here that does not cost the frame: the line is read and
    // the timestamp becomes 0.
    QTest::newRow("time not a number gives 0") << "abc 1 10 Rx d 1 05" << true << 0x10u << 0 << false << false << false << 1 << qint64(0);
    QTest::newRow("header line") << "date Fri Dec 11 06:26:58.123 am 2026" << false << 0u << 0 << false << false << false << 0 << qint64(0);
    QTest::newRow("empty") << "" << false << 0u << 0 << false << false << false << 0 << qint64(0);
    // A data byte is exactly two hex digits. Three digits fail here and a single digit fails in
    // the next row, even though the number of fields is right in both.
    QTest::newRow("data byte of three digits") << "0.001 1 10 Rx d 1 123" << false << 0u << 0 << false << false << false << 0 << qint64(0);
    QTest::newRow("data byte of one digit") << "0.001 1 10 Rx d 2 76 A" << false << 0u << 0 << false << false << false << 0 << qint64(0);

    // After the identifier come an optional name (%1), two flag fields, the hex length code and
    // the decimal byte count. Code 9 stands for 12 bytes in CAN FD, and 12 bytes from 10 to 1B
    // follow.
    const QString fd = "   2.000000 CANFD   2 Tx        7a0%1  1 0 9 12 10 11 12 13 14 15 16 17 18 19 1A 1B%2";
    // Eight fields; an FD line ends with these eight or with none.
    const QString tail = "   100000  139   3000 0 0 0 0 0";
    QTest::newRow("fd with name and tail") << fd.arg("  EngineData", tail) << true << 0x7A0u << 1 << true << true << false << 12 << qint64(2000);
    QTest::newRow("fd without name") << fd.arg("", tail) << true << 0x7A0u << 1 << true << true << false << 12 << qint64(2000);
    QTest::newRow("fd without tail") << fd.arg("  EngineData", "") << true << 0x7A0u << 1 << true << true << false << 12 << qint64(2000);
    // A number in the place of the name is not taken as a name. Read without one, the four fields
    // would be 12345 1 0 9, giving a byte count of 9 and leaving 12 fields after the data where
    // the tail has eight.
    QTest::newRow("fd name of digits is no name") << fd.arg("  12345", tail) << false << 0u << 0 << false << false << false << 0 << qint64(0);
    // Dropping the last two characters removes one field and leaves a tail of seven.
    QTest::newRow("fd with part of its tail") << fd.arg("  EngineData", tail.left(tail.size() - 2)) << false << 0u << 0 << false << false << false << 0 << qint64(0);
    // This line has 30 fields, as many as a line with a name and the full tail, so the field count
    // alone cannot tell whether a name is present.
    QTest::newRow("fd without name, a field past its tail") << fd.arg("", tail + " 0") << false << 0u << 0 << false << false << false << 0 << qint64(0);
    // Cuts the final 1B down to 1, which leaves the field count right but the byte one digit
    // short.
    QTest::newRow("fd last byte of one digit") << QString(fd.arg("  EngineData", "")).chopped(1) << false << 0u << 0 << false << false << false << 0 << qint64(0);
    QTest::newRow("fd extended, channel 1") << "0.5 CANFD 1 Rx 18DA00F1x 1 0 8 8 01 02 03 04 05 06 07 08" << true << 0x18DA00F1u << 0 << false << true << true << 8 << qint64(500);
    // With the name Nm the line reaches ten fields, but the tenth is the byte count 1 and no data
    // field follows it.
    QTest::newRow("fd count fits but data runs past") << "0.5 CANFD 1 Rx 1 Nm 1 0 1 1" << false << 0u << 0 << false << false << false << 0 << qint64(0);
}

void LogParsersTest::ascCanLine()
{
    QFETCH(QString, line);
    QFETCH(bool, accepted);
    XBusFrame frame;
    QCOMPARE(ASCLogParser::parseCanLine(line, &frame), accepted);
    if (!accepted)
        return;
    QFETCH(quint32, id);
    QFETCH(int, bus);
    QFETCH(bool, tx);
    QFETCH(bool, fd);
    QFETCH(bool, extended);
    QFETCH(int, length);
    QFETCH(qint64, time);
    QCOMPARE(frame.id(), id);
    QCOMPARE(frame.busId(), bus);
    QCOMPARE(frame.isTx(), tx);
    QCOMPARE(frame.isFd(), fd);
    QCOMPARE(frame.isExtended(), extended);
    QCOMPARE(frame.dataLength(), length);
    QCOMPARE(frame.timestamp(), time);
    // 0x50 is CAN 1 and 0x58 is CAN 2, and FD sets bit 0x80, giving 0xD0 and 0xD8. This is the
    // header as the line rule leaves it; after reading a whole ASC file roundTrip() expects the
    // value without 0x80.
    QCOMPARE(int(frame.header()), fd ? (bus ? 0xD8 : 0xD0) : (bus ? 0x58 : 0x50));
}

void LogParsersTest::ascCanLineFieldsAtAnyWhiteSpace_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::newRow("seed 67") << 67u;
    QTest::newRow("seed 1009") << 1009u;
    QTest::newRow("seed 4242") << 4242u;
}

// Frame lines built field by field with runs of every kind of white space
// between, before and after the fields (so that fields start and end at
// every offset of a line), a comment or none after them, and some of them
// spoilt: a data byte split in two, or two bytes run together. Each line is
// read from a buffer of exactly its size; what was built is what is read.
void LogParsersTest::ascCanLineFieldsAtAnyWhiteSpace()
{
    QFETCH(quint32, seed);
    // A fixed seed gives the same 3000 lines on each run, so a failure can be repeated.
    QRandomGenerator random(seed);
    const char spaces[] = {' ', '\t', '\r', '\n', '\v', '\f'};
    // The upper bound of bounded() is exclusive, hence most + 1. With least 0 the run may be
    // empty; between two fields at least one blank is asked for, so that they stay apart.
    const auto blanks = [&](int least, int most) {
        QByteArray run;
        for (int n = int(random.bounded(least, most + 1)); n > 0; --n)
            run += spaces[random.bounded(6)];
        return run;
    };
    const auto hex = [](quint64 value) { return QByteArray::number(value, 16); };
    for (int round = 0; round < 3000; ++round) {
        const bool fd = random.bounded(3) == 0;
        const bool extended = random.bounded(2) == 0;
        // Extended identifiers have 29 bits and standard ones 11. A small extended identifier is
        // possible, so only the x after it marks it as extended.
        const quint32 id = extended ? random.bounded(1u << 29) : random.bounded(1u << 11);
        const int channel = 1 + int(random.bounded(2));
        const bool tx = random.bounded(2) == 0;
        // Gives 0 to 64 bytes for FD and 0 to 8 for classic. FD lengths such as 13, which have no
        // length code of their own, occur too.
        const int length = int(random.bounded(fd ? 65 : 9));
        QByteArray data;
        for (int i = 0; i < length; ++i)
            data += char(random.bounded(256));
        const qint64 ms = qint64(random.bounded(100000000));

        QList<QByteArray> fields;
        // 61005 ms becomes 61.005000: the remainder 5 is padded to three digits, without which it
        // would read as half a second. The exact millisecond is expected back below.
        fields << QByteArray::number(ms / 1000) + '.' + QByteArray::number(ms % 1000).rightJustified(3, '0')
                      + "000";
        const QByteArray idText = hex(id).toUpper() + (extended ? "x" : "");
        const QByteArray direction = tx ? "Tx" : "Rx";
        if (fd) {
            fields << "CANFD" << QByteArray::number(channel) << direction << idText;
            if (random.bounded(2))
                fields << "Msg" + QByteArray::number(random.bounded(100));
            // For more than 8 bytes the length code is f whatever the length, so 20 bytes are
            // written as f 20. The check on frame.length therefore holds only if the reader trusts
            // the decimal count and not the code.
            fields << "1" << "0" << hex(quint64(length > 8 ? 15 : length)) << QByteArray::number(length);
        } else {
            fields << QByteArray::number(channel) << idText << direction << "d" << QByteArray::number(length);
        }
        // Index of the first data byte in fields, which shifts with the kind of line and the
        // optional name; the spoiling below counts from here.
        const int dataStart = int(fields.size());
        for (char byte : data)
            fields << QByteArray(1, byte).toHex().toUpper();
        // An FD line is read only with ten fields or more.
        if (random.bounded(2) || (fd && length == 0)) {
            // Eight fields for FD, nine for classic. An FD line without data gets the tail in any
            // case, since without a name it would have just nine fields.
            for (int i = 0; i < (fd ? 8 : 9); ++i)
                fields << QByteArray::number(random.bounded(100000));
        }
        // Spoilt lines: a data byte split in two, or two run together.
        const int spoil = length >= 2 ? int(random.bounded(6)) : 5;
        // Picks a data byte that is not the last one, so that joining it with its successor runs
        // two data bytes together and not a byte and a tail field.
        const int spoilt = dataStart + int(random.bounded(length > 1 ? length - 1 : 1));
        QByteArray line = blanks(0, 20);
        for (int i = 0; i < fields.size(); ++i) {
            // A7 becomes A and 7 with blanks between them: one field too many, and both too short
            // for a byte.
            if (spoil == 0 && i == spoilt)
                line += fields[i].left(1) + blanks(1, 3) + fields[i].mid(1);
            else
                line += fields[i];
            // Leaving out the blanks after the spoilt field turns 01 and 02 into the single field
            // 0102.
            if (i + 1 < fields.size() && !(spoil == 1 && i == spoilt))
                line += blanks(1, 20);
        }
        line += blanks(0, 20);
        // The blanks before the comment may be none, so the two slashes can touch the last field,
        // as in 0A// note / 7. The single slash inside the note is there as well.
        if (random.bounded(3) == 0)
            line += "// " + blanks(0, 3) + "note / 7";

        // A QByteArray keeps a zero byte behind its contents, which would hide a read past the
        // end. The vector holds just the characters of the line, so an address sanitizer notices
        // even one byte too far.
        const std::vector<char> exact(line.begin(), line.end());
        LogCanFrame frame;
        const bool read = AscLineRules::parseCan(exact.data(), int(exact.size()), &frame);
        // Percent encoding makes tabs and line breaks visible in a failure message; plain spaces
        // stay as they are to keep it readable.
        const QByteArray shown = line.toPercentEncoding(" ");
        if (spoil <= 1) {
            QVERIFY2(!read, shown.constData());
            continue;
        }
        QVERIFY2(read, shown.constData());
        QCOMPARE(frame.id, id);
        QCOMPARE(frame.extended, extended);
        QCOMPARE(frame.bus, channel == 1 ? int(BusCan1) : int(BusCan2));
        QCOMPARE(frame.tx, tx);
        QCOMPARE(frame.fd, fd);
        QCOMPARE(frame.remote, false);
        QCOMPARE(frame.length, length);
        QCOMPARE(QByteArray(frame.data, frame.length), data);
        QCOMPARE(qint64(frame.timeMs), ms);
    }
}

void LogParsersTest::ascFlexRayLine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<int>("slot");
    QTest::addColumn<int>("cycle");
    QTest::addColumn<int>("channelBits");
    QTest::addColumn<bool>("tx");
    QTest::addColumn<QByteArray>("data");

    // The slot, cycle and byte counts are hex, so 1a is slot 26. Channel field 1 gives channel
    // bits 2, and channel field 2 in the next row gives bits 1. Three more fields close the line
    // after the data.
    QTest::newRow("message line") << "1.234 Fr RMSG 0 0 1 1 1a 3 Rx 0 200002 0 0 0 x 2 2 0a 0b 0 0 0" << true << 0x1A << 3 << 2 << false << QByteArray("\x0a\x0b", 2);
    QTest::newRow("channel B, sent") << "1.234 Fr RMSG 0 0 1 2 1a 3f Tx 0 200002 0 0 0 x 1 1 ff 0 0 0" << true << 0x1A << 0x3F << 1 << true << QByteArray("\xff", 1);
    QTest::newRow("pdu line is not read") << "1.234 Fr PDU 0 0 1 1 1a 3 Rx 0 30002 0 0 0 x 2 2 0a 0b 0 0 0 0" << false << 0 << 0 << 0 << false << QByteArray();
    // Well formed otherwise, with no data and the three closing fields, so it is the slot number
    // that rejects it.
    QTest::newRow("slot 0") << "1.234 Fr RMSG 0 0 1 1 0 3 Rx 0 200002 0 0 0 x 0 0 0 0 0" << false << 0 << 0 << 0 << false << QByteArray();
    QTest::newRow("byte count above 254") << "1.234 Fr RMSG 0 0 1 1 1a 3 Rx 0 200002 0 0 0 x ff ff 0 0 0" << false << 0 << 0 << 0 << false << QByteArray();
    // Announces two bytes but has one before the three closing fields.
    QTest::newRow("field count off") << "1.234 Fr RMSG 0 0 1 1 1a 3 Rx 0 200002 0 0 0 x 2 2 0a 0 0 0" << false << 0 << 0 << 0 << false << QByteArray();
    QTest::newRow("too short") << "1.234 Fr RMSG 0 0 1" << false << 0 << 0 << 0 << false << QByteArray();
}

void LogParsersTest::ascFlexRayLine()
{
    QFETCH(QString, line);
    QFETCH(bool, accepted);
    XBusFrame frame;
    QCOMPARE(ASCLogParser::parseFlexRayLine(line, &frame), accepted);
    if (!accepted)
        return;
    QFETCH(int, slot);
    QFETCH(int, cycle);
    QFETCH(int, channelBits);
    QFETCH(bool, tx);
    QFETCH(QByteArray, data);
    QCOMPARE(int(frame.slotId()), slot);
    QCOMPARE(int(frame.cycleCount()), cycle);
    QCOMPARE(int(frame.channelBits()), channelBits);
    QCOMPARE(frame.isTx(), tx);
    QCOMPARE(frame.data(), data);
    QCOMPARE(frame.busId(), int(BusFlexRay1));
    // Both accepted rows begin with 1.234, so the time is checked here as a constant and has no
    // column.
    QCOMPARE(frame.timestamp(), qint64(1234));
    QCOMPARE(int(frame.frameWord()), 0x20);
}

namespace {

// Mixes the properties by different remainders of i so that they meet in many combinations: frame
// 11, for example, is FD, extended and on CAN 2 at once. Frames 3, 7 and 11 are FD when withFd is
// set.
QList<Frame> canFrames(bool withFd)
{
    QList<Frame> frames;
    for (int i = 0; i < 12; ++i) {
        Frame f;
        f.bus = i % 2 ? BusCan2 : BusCan1;
        f.tx = i % 3 == 0;
        f.fd = withFd && i % 4 == 3;
        f.extended = i % 5 == 1;
        // The standard identifiers reach 10 * 0x51 = 0x32A and stay within 11 bits, while the
        // extended ones lie far above. BIN needs that gap, because it recovers the extended flag
        // from the size of the identifier.
        f.id = f.extended ? 0x18DA0000u + quint32(i) : quint32(i * 0x51);
        // The FD frames have odd i, so they get 12 + 52 = 64 bytes. The classic ones run from 0 to
        // 8 bytes and include empty frames.
        f.data = bytes(i * 7, f.fd ? 12 + (i % 2) * 52 : i % 9);
        // Three decimals make the time a whole number of milliseconds, such as 3.753 for i = 3, so
        // no rule for fractions of a millisecond can blur the comparison.
        f.time = QString::number(i * 1.25 + 0.001 * i, 'f', 3);
        frames << f;
    }
    return frames;
}

} // namespace

void LogParsersTest::roundTrip_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("asc") << int(Asc);
    QTest::newRow("blf") << int(Blf);
    QTest::newRow("bin") << int(Bin);
}

void LogParsersTest::roundTrip()
{
    QFETCH(int, kind);
    const QList<Frame> frames = canFrames(true);
    const QString path = m_dir.filePath(QStringLiteral("trip%1.%2").arg(kind).arg(kind == Asc ? "asc" : kind == Blf ? "blf" : "bin"));
    {
        std::unique_ptr<LogWriter> writer;
        if (kind == Asc)
            writer = std::make_unique<CANASCLogWriter>(path, 0, 0);
        else if (kind == Blf)
            writer = std::make_unique<CANBlfLogWritter>(path, 0, 0);
        else
            writer = std::make_unique<BINLogWriter>(path, 0, 0);
        for (const Frame &f : frames)
            writer->write(record(f).data());
        // The file has to be complete before it is read back; the enclosing block also destroys
        // the writer before readAll opens the path.
        writer->close();
    }
    bool ok = false;
    const QList<XFrameData> read = readAll(Kind(kind), path, &ok);
    QVERIFY(ok);
    QCOMPARE(read.size(), frames.size());
    for (int i = 0; i < frames.size(); ++i) {
        const Frame &f = frames.at(i);
        const XFrameData &r = read.at(i);
        QCOMPARE(r.id(), f.id);
        QCOMPARE(r.busId(), f.bus);
        QCOMPARE(r.isFd(), f.fd);
        // BIN marks identifiers by their four-byte field, which the writer
        // chooses by size.
        QCOMPARE(r.isExtended(), f.extended);
        QCOMPARE(r.isTx(), f.tx);
        QCOMPARE(r.data(), f.data);
        // 3.753 * 1000 may come out slightly below 3753 in floating point, so the expected value
        // is rounded and not cut.
        QCOMPARE(r.timestamp(), qint64(qRound(f.time.toDouble() * 1000)));
        QVERIFY(r.isEnabled());
        // Only BLF CAN FD objects keep their own header.
        const int classic = f.bus == BusCan1 ? 0x50 : 0x58;
        // An FD frame on CAN 2 is expected as 0xD8 from BLF but as 0x58 from ASC and BIN, while
        // isFd() has to be true for all three. Code that needs the kind of frame should ask isFd()
        // and not the header.
        QCOMPARE(int(r.header()), kind == Blf && f.fd ? classic | 0x80 : classic);
        QCOMPARE(r.channelName(), busName(f.bus));
    }
}

void LogParsersTest::ascInterfaceChoosesTheRule()
{
    const QString path = m_dir.filePath("mixed.asc");
    writeFile(path, "1.0 1 100 Rx d 1 01\n"
                    "1.234 Fr RMSG 0 0 1 1 1a 3 Rx 0 200002 0 0 0 x 2 2 0a 0b 0 0 0\n"
                    "2.0 2 200 Tx d 1 02\n");
    // Choosing CAN 1 still returns the frame of channel 2: the interface selects which kind of
    // line is read, not which channel.
    QCOMPARE(readAll(Asc, path, nullptr, nullptr, BusCan1).size(), 2);
    QCOMPARE(readAll(Asc, path, nullptr, nullptr, BusCan2).size(), 2);
    const QList<XFrameData> flexRay = readAll(Asc, path, nullptr, nullptr, BusFlexRay1);
    QCOMPARE(flexRay.size(), 1);
    QCOMPARE(int(flexRay.first().slotId()), 0x1A);
    QCOMPARE(int(flexRay.first().cycleCount()), 3);
    QCOMPARE(int(flexRay.first().channelBits()), 2);
    // For LIN and for all buses no line rule applies to ASC, so the file reads as empty.
    QCOMPARE(readAll(Asc, path, nullptr, nullptr, BusLin1).size(), 0);
    QCOMPARE(readAll(Asc, path, nullptr, nullptr, BusAll).size(), 0);

    // The project's interface when the reader is made holds for the whole
    // reading, whatever tab the user switches to later.
    IProject project(nullptr, QString());
    project.setCurrentInterface(BusFlexRay1);
    QList<XFrameData> frames;
    ASCLogParser parser(&project, &frames, path, nullptr, 0);
    // Switched after the parser was made but before it starts. If the parser asked the project
    // only now, it would return the two CAN frames and not the one FlexRay frame.
    project.setCurrentInterface(BusCan1);
    parser.setReadToEnd(true);
    QVERIFY(parser.startParsing());
    QCOMPARE(frames.size(), 1);
    QVERIFY(frames.first().isFlexRay());
}

void LogParsersTest::binRecords_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("count");
    QTest::addColumn<quint32>("id");
    QTest::addColumn<int>("bus");
    QTest::addColumn<bool>("fd");
    QTest::addColumn<bool>("tx");
    QTest::addColumn<int>("status");

    // The byte after the first four is a length that covers the rest: flags 22, identifier 0123,
    // data 0102 and status 07 make 6 bytes, and the whole record 11. Flags 0x22 read as CAN FD on
    // channel 1, sent.
    const QByteArray narrow = QByteArray::fromHex("000005DC 06 22 0123 0102 07");
    QTest::newRow("fd channel 1 sent") << narrow << 1 << 0x123u << 0 << true << true << 7;
    // Flags 0x10 also go with two-byte identifiers in the broken-record test, so they do not tell
    // the width. The top bit of the four-byte field is not part of the identifier: 0x80000123
    // reads as 0x123.
    QTest::newRow("wide identifier") << QByteArray::fromHex("00000001 07 10 80000123 AA 00") << 1 << 0x123u << 0 << false << false << 0;
    // The first record is stepped over by its length and gives no frame, so the record after it is
    // still found at the right place.
    QTest::newRow("flags 0x00 passed over") << QByteArray::fromHex("00000001 05 00 0001 AA 00") + narrow << 1 << 0x123u << 0 << true << true << 7;
    QTest::newRow("lin 2") << QByteArray::fromHex("00000001 05 38 0010 AA 00") << 1 << 0x10u << 3 << false << false << 0;
    // The last four bytes give the header length, here 16, high byte first. The size is passed
    // explicitly because the literal contains zero bytes.
    QByteArray header("TALMOR.L\0\0\0\x10", 12);
    // Fills the header up to its stated 16 bytes. A reader that assumed 12 would take these bytes
    // for the start of a record.
    header.append(4, '\xEE');
    QTest::newRow("header of 16 bytes") << header + narrow << 1 << 0x123u << 0 << true << true << 7;
    QByteArray plainHeader("TALMOR.L\0\0\0\x0c", 12);
    QTest::newRow("header of 12 bytes") << plainHeader + narrow << 1 << 0x123u << 0 << true << true << 7;
    // An empty file counts as read successfully, with no frames.
    QTest::newRow("empty file") << QByteArray() << 0 << 0u << 0 << false << false << 0;
}

void LogParsersTest::binRecords()
{
    QFETCH(QByteArray, file);
    QFETCH(int, count);
    const QString path = m_dir.filePath(QStringLiteral("%1.bin").arg(QTest::currentDataTag()));
    writeFile(path, file);
    bool ok = false;
    const QList<XFrameData> read = readAll(Bin, path, &ok);
    QVERIFY(ok);
    QCOMPARE(read.size(), count);
    // last() must not be called on an empty list, so the row without frames ends here.
    if (!count)
        return;
    QFETCH(quint32, id);
    QFETCH(int, bus);
    QFETCH(bool, fd);
    QFETCH(bool, tx);
    QFETCH(int, status);
    QCOMPARE(read.last().id(), id);
    QCOMPARE(read.last().busId(), bus);
    QCOMPARE(read.last().isFd(), fd);
    QCOMPARE(read.last().isTx(), tx);
    QCOMPARE(int(read.last().status()), status);
}

void LogParsersTest::binBrokenRecordKeepsEarlierFrames()
{
    const QByteArray good = QByteArray::fromHex("00000001 06 10 0123 0102 00");
    // Has to be set up before the read that prints the warning. Qt Test also fails the test if the
    // announced message does not arrive. The offset is 11 because the good record takes 4 + 1 + 6
    // bytes.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("broken record at offset 11"));
    // Length 3 is too short for a two-byte identifier.
    const QString broken = m_dir.filePath("broken.bin");
    // A good record follows the broken one, yet one frame is expected: reading stops at the bad
    // length instead of looking for the next record. The frames before it are kept and the read
    // still reports success.
    writeFile(broken, good + QByteArray::fromHex("00000002 03 10 0123") + good);
    bool ok = false;
    QCOMPARE(readAll(Bin, broken, &ok).size(), 1);
    QVERIFY(ok);

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("truncated record at offset 11"));
    const QString truncated = m_dir.filePath("truncated.bin");
    // Eight bytes hold the first four, the length 6 and just three of the six bytes it announces.
    writeFile(truncated, good + good.left(8));
    QCOMPARE(readAll(Bin, truncated, &ok).size(), 1);
}

void LogParsersTest::csvLines_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<int>("bus");
    QTest::addColumn<bool>("tx");
    QTest::addColumn<QByteArray>("data");

    // The line ends in three commas that carry no field. Counting from 0, field 1 is the time, 5
    // the direction (T or R), 7 the bus name, 9 the hex identifier, and the data starts at 12.
    QTest::newRow("hs can, sent") << "0,1.5,a,b,c,T,d,HS CAN,e,123,f,g,01,02,0A,,,"  << true << 0 << true << QByteArray("\x01\x02\x0a", 3);
    QTest::newRow("ms can, received") << "0,2.0,a,b,c,R,d,MS CAN,e,7FF,f,g,FF,,,"  << true << 1 << false << QByteArray("\xff", 1);
    // Without the closing commas eleven fields remain, enough for a frame with an empty payload.
    QTest::newRow("eleven fields, no data") << "0,2.0,a,b,c,R,d,MS CAN,e,7FF,f,,,"  << true << 1 << false << QByteArray();
    QTest::newRow("other channel dropped") << "0,2.0,a,b,c,R,d,LS CAN,e,7FF,f,g,FF,,,"  << false << 0 << false << QByteArray();
    QTest::newRow("identifier not hex") << "0,2.0,a,b,c,R,d,HS CAN,e,XYZ,f,g,FF,,,"  << false << 0 << false << QByteArray();
    QTest::newRow("data not hex") << "0,2.0,a,b,c,R,d,HS CAN,e,1,f,g,QQ,,,"  << false << 0 << false << QByteArray();
    QTest::newRow("too few fields") << "0,2.0,a,b,c,R,d,HS CAN,,,"  << false << 0 << false << QByteArray();
    // Nothing but the closing commas, so an empty line is left once they are taken off.
    QTest::newRow("three characters") << ",,,"  << false << 0 << false << QByteArray();
}

void LogParsersTest::csvLines()
{
    QFETCH(QString, line);
    QFETCH(bool, accepted);
    XBusFrame frame;
    QCOMPARE(CSVLogParser::parseCsvLine(line, &frame), accepted);
    if (!accepted)
        return;
    QFETCH(int, bus);
    QFETCH(bool, tx);
    QFETCH(QByteArray, data);
    QCOMPARE(frame.busId(), bus);
    QCOMPARE(frame.isTx(), tx);
    QCOMPARE(frame.data(), data);
}

void LogParsersTest::csvHeaderOnlyGivesNoFrame()
{
    // The header lines are valid frame lines on purpose: a reader that failed to skip one would
    // return a frame and the count would not be 0.
    QByteArray header;
    for (int i = 0; i < CSVLogParser::HeaderLines; ++i)
        header += "0,1.0,a,b,c,T,d,HS CAN,e,123,f,g,01,,,\n"; // header lines are never read
    const QString path = m_dir.filePath("header.csv");
    writeFile(path, header);
    bool ok = false;
    QCOMPARE(readAll(Csv, path, &ok).size(), 0);
    QVERIFY(ok);

    // One line past the header is the first to count. It ends in CR LF, which must not disturb the
    // three closing commas.
    writeFile(path, header + "0,1.25,a,b,c,T,d,HS CAN,e,123,f,g,01,,,\r\n");
    const QList<XFrameData> read = readAll(Csv, path, &ok);
    QCOMPARE(read.size(), 1);
    QCOMPARE(read.first().timestamp(), qint64(1250));
}

namespace {

// Builds a zero-filled BLF object with its 32-byte header in little-endian order: signature,
// header size, version, object size, type, the flag for nanosecond times, and the time at offset
// 24. The caller fills in the payload from offset 32, so size must be at least 32.
QByteArray object(quint32 type, int size, quint64 ns)
{
    QByteArray o(size, '\0');
    auto *p = reinterpret_cast<uchar *>(o.data());
    qToLittleEndian<quint32>(BL_OBJ_SIGNATURE, p);
    qToLittleEndian<quint16>(32, p + 4);
    qToLittleEndian<quint16>(1, p + 6);
    qToLittleEndian<quint32>(quint32(size), p + 8);
    qToLittleEndian<quint32>(type, p + 12);
    qToLittleEndian<quint32>(BL_OBJ_FLAG_TIME_ONE_NANS, p + 16);
    qToLittleEndian<quint64>(ns, p + 24);
    return o;
}

// A failing QVERIFY returns from this helper only; the failure is recorded, but the calling test
// carries on.
void writeBlf(const QString &path, const QList<QByteArray> &objects)
{
    BLHANDLE h = BLCreateFile(path, BL_GENERIC_WRITE);
    QVERIFY(h != blInvalidHandle());
    // Takes each object by value because the write call needs a pointer to non-const data.
    for (QByteArray o : objects)
        QVERIFY(BLWriteObject(h, reinterpret_cast<BLObjectHeaderBase *>(o.data())));
    BLCloseHandle(h);
}

// Payload layout: channel at 32, flags at 34, length at 35, identifier at 36 and data from 40. A
// smaller size makes an object that is too short for its length, so size must still be at least
// 40.
QByteArray can(quint16 channel, quint32 id, int dlc, quint8 flags, int size = 48)
{
    QByteArray o = object(BL_OBJ_TYPE_CAN_MESSAGE, size, 1500000000ull);
    auto *p = reinterpret_cast<uchar *>(o.data());
    qToLittleEndian<quint16>(channel, p + 32);
    p[34] = flags;
    p[35] = quint8(dlc);
    qToLittleEndian<quint32>(id, p + 36);
    // The second condition keeps the writes inside a shortened object: with size 44 only four data
    // bytes are set.
    for (int i = 0; i < 8 && 40 + i < size; ++i)
        p[40 + i] = quint8(0xA0 + i);
    return o;
}

} // namespace

void LogParsersTest::blfObjectKinds()
{
    QByteArray lin = object(BL_OBJ_TYPE_LIN_MESSAGE2, 184, 2500000000ull);
    lin[44] = 1;
    lin[69] = 0x10;
    lin[70] = 2;
    lin[144] = 0x11;
    lin[145] = 0x22;
    lin[154] = 2; // transmission request: received
    // Byte 36 holds the channel bits 3, byte 48 the slot, byte 56 the data count, byte 58 the
    // cycle 5, and the data starts at 116.
    QByteArray flexRay = object(BL_OBJ_TYPE_FR_RCVMESSAGE_EX, 376, 3000000000ull);
    flexRay[36] = 3;
    flexRay[38] = 1;
    flexRay[48] = 0x1A;
    flexRay[56] = 1;
    flexRay[58] = 5;
    flexRay[68] = 1; // null frame
    flexRay[116] = 0x77;
    QByteArray fd = object(BL_OBJ_TYPE_CAN_FD_MESSAGE_64, 144, 1000000ull);
    fd[32] = 2;
    fd[33] = 9; // 12 bytes
    fd[36] = 0x23;
    fd[66] = 1;
    const QString path = m_dir.filePath("kinds.blf");
    // A frame of channel 7, a bus the program does not have, is left out.
    writeBlf(path, {can(1, 0x123, 2, 0), object(65, 40, 0), can(2, 0x80000456u, 8, 1, 56),
                    can(7, 0x789, 1, 0), lin, object(999, 64, 0), flexRay, fd});
    bool ok = false;
    QList<XFrameData> read = readAll(Blf, path, &ok);
    QVERIFY(ok);
    QCOMPARE(read.size(), 5);
    // Channels count from 1 in the file and buses from 0 in the frame, so channel 1 is bus 0.
    QCOMPARE(read[0].busId(), 0);
    QCOMPARE(read[0].data(), QByteArray("\xa0\xa1", 2));
    QCOMPARE(read[0].timestamp(), qint64(1500));
    QCOMPARE(read[1].busId(), 1);
    QVERIFY(read[1].isExtended());
    // Bit 31 of the stored identifier marks it as extended and is taken off: 0x80000456 becomes
    // 0x456.
    QCOMPARE(read[1].id(), 0x456u);
    QVERIFY(read[1].isTx());
    QVERIFY(read[2].isLin());
    QCOMPARE(read[2].busId(), int(BusLin1));
    QCOMPARE(read[2].id(), 0x10u);
    QVERIFY(!read[2].isTx());
    QCOMPARE(read[2].timestamp(), qint64(2500));
    QVERIFY(read[3].isFlexRay());
    QCOMPARE(int(read[3].channelBits()), 3);
    QCOMPARE(int(read[3].cycleCount()), 5);
    QCOMPARE(read[3].frameTypeName(), QStringLiteral("Null Frame"));
    QVERIFY(read[3].isTx());
    QCOMPARE(int(read[4].header()), 0xD8);
    QCOMPARE(read[4].busId(), 1);
    QVERIFY(read[4].isFd());
    // The length comes from code 9 in byte 33; no byte of the object holds the number 12 itself.
    QCOMPARE(read[4].dataLength(), 12);
    QCOMPARE(read[4].channelName(), QStringLiteral("CAN 2"));
}

void LogParsersTest::blfShortAndOversizedObjectsAreDropped()
{
    QByteArray linLong = object(BL_OBJ_TYPE_LIN_MESSAGE2, 184, 0);
    // Nine bytes, where a LIN frame carries at most eight.
    linLong[70] = 9;
    QByteArray flexRayLong = object(BL_OBJ_TYPE_FR_RCVMESSAGE_EX, 376, 0);
    // 255 bytes, one more than a FlexRay frame can carry. Starting at 116 they would end at 371,
    // within the object of 376, so a check against the object size alone would let them pass.
    flexRayLong[56] = char(0xFF);
    flexRayLong[48] = 1;
    QByteArray canFdShort = object(BL_OBJ_TYPE_CAN_FD_MESSAGE_64, 80, 0);
    canFdShort[33] = 15; // 64 bytes in an object of 80
    const QString path = m_dir.filePath("short.blf");
    // The first object promises 8 bytes but has room for 4, and the second gives a length of 9 for
    // a classic frame. The sound frame with identifier 3 comes last to show that a dropped object
    // does not end the reading.
    writeBlf(path, {can(1, 1, 8, 0, 44), can(1, 2, 9, 0), linLong, flexRayLong, canFdShort,
                    object(BL_OBJ_TYPE_LIN_MESSAGE2, 100, 0), can(1, 3, 1, 0)});
    bool ok = false;
    const QList<XFrameData> read = readAll(Blf, path, &ok);
    QVERIFY(ok);
    QCOMPARE(read.size(), 1);
    QCOMPARE(read.first().id(), 3u);
}

void LogParsersTest::filterAppliesPerReader()
{
    ReplayFilter filter;
    filter.setExclude(false);
    filter.setDirection(3);
    filter.addId(0x100, 0);
    const QString asc = m_dir.filePath("filter.asc");
    writeFile(asc, "1.0 1 100 Rx d 1 01\n1.0 1 101 Rx d 1 01\n");
    QCOMPARE(readAll(Asc, asc, nullptr, &filter).size(), 1);

    // BIN CAN FD records are tested with bus 6.
    const QString bin = m_dir.filePath("filter.bin");
    // Two records with identifier 0x100 that differ in their flags: 0x20 is CAN FD and 0x10
    // classic CAN. Only the classic one is looked up on bus 0, where the id is listed.
    writeFile(bin, QByteArray::fromHex("00000001 05 20 0100 AA 00 00000001 05 10 0100 AA 00"));
    QCOMPARE(readAll(Bin, bin, nullptr, &filter).size(), 1);
    filter.addId(0x100, 6);
    QCOMPARE(readAll(Bin, bin, nullptr, &filter).size(), 1); // bus 6 has no set
    filter.setExclude(true);
    // The count is again 1, but the frame is the other one: the classic record is listed on bus 0
    // and now dropped, while the FD record on bus 6 is not listed and passes.
    QCOMPARE(readAll(Bin, bin, nullptr, &filter).size(), 1);

    // CSV frames never meet the filter.
    QByteArray csv;
    for (int i = 0; i < CSVLogParser::HeaderLines; ++i)
        csv += "h\n";
    csv += "0,1.0,a,b,c,T,d,HS CAN,e,100,f,g,01,,,\n";
    const QString csvPath = m_dir.filePath("filter.csv");
    writeFile(csvPath, csv);
    // The filter is still in exclude mode with 0x100 listed on bus 0, which is this very HS CAN
    // frame. Were it asked, the frame would be dropped and the count would be 0.
    QCOMPARE(readAll(Csv, csvPath, nullptr, &filter).size(), 1);
}

CORVANE_TEST_CLASS(LogParsersTest);
#include "tst_logparsers.moc"
