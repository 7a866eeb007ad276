// The LDF file reader, section by section, with its edge cases;
// The model's lookups and ownership.
#include "ldftesthelpers.h"
#include "testregistry.h"

#include <QTextStream>
#include <QtTest>

#include <random>

using namespace ASAM::LDF;
using LdfTest::LoadedText;
using LdfTest::basicHeader;

namespace {

// Signals shared by many of the tests below. The text they are joined to has to define the nodes
// M, S1 and S2. The sizes count in the frame tests: A fills 1 byte, B half a byte, C 2 bytes and D
// a single bit. M publishes A and B, S1 publishes C and S2 publishes D.
const QByteArray kSignals = "Signals {\n"
                            "  A: 8, 0, M, S1;\n"
                            "  B: 4, 0x3, M, S1, S2;\n"
                            "  C: 16, 0, S1, M;\n"
                            "  D: 1, 0, S2, M;\n"
                            "}\n";

} // namespace

// Qt Test runs the private slots one by one; a slot ending in _data fills the table for the slot
// of the same name without the ending, which then runs once for each row. Many slots build a small
// description text, have LoadedText load it, check ok and then compare the network. The reader is
// lenient, so ok can be true although a part of the text was dropped: what was kept and what was
// lost have to be checked separately.
class LdfReaderTest : public QObject
{
    Q_OBJECT

private slots:
    // statements and gathering
    void statements_data();
    void statements();
    void networkName();
    void blockLayouts_data();
    void blockLayouts();
    void oneLineSectionEndsOnItsLine();
    void commentsIgnored();
    void cannotOpen();
    void loadTwiceAdds();

    // numbers
    void textNumberMatchesTextStream_data();
    void textNumberMatchesTextStream();
    void textNumberRandomAgainstTextStream();
    void decimalAndReal_data();
    void decimalAndReal();

    // nodes
    void nodes();
    void nodesPatternRandomTexts();

    // signals
    void signalEntries_data();
    void signalEntries();
    void severalByteArraySignals();
    void subscribersWithBlanks();

    // frames
    void frameIdentifiers();
    void duplicateFrameIdentifierReplaces();
    void frameWithUnknownSignalEndsBlock();
    void frameWithUnknownPublisherEndsBlock();
    void frameWithoutLength_data();
    void frameWithoutLength();
    void frameOutgrowingItsIdentifiersLengthIsRefused();

    // event-triggered frames
    void eventTriggeredFrames();

    // schedule tables
    void scheduleTables();

    // encodings and representation
    void encodingTypes();
    void encodingErrorEndsBlock();
    void signalRepresentation();
    void signalRepresentationStopsAtUnknownNames();

    // model lookups and ownership
    void lookups();
    void ownershipAndCopies();
    void objectsPutInByHandAreNotDeleted();
};

// ---------------------------------------------------------------------------

void LdfReaderTest::statements_data()
{
    // A field that the text does not set, or sets in a form the reader does not understand, stays
    // at its default: an empty version or a speed of 0. Neither makes the load fail, which
    // statements() checks through ok.
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<QString>("language");
    QTest::addColumn<double>("speed");

    QTest::newRow("plain") << QByteArray("LIN_protocol_version = \"2.1\";\n"
                                         "LIN_language_version = \"2.0\";\n"
                                         "LIN_speed = 19.2 kbps;\n")
                           << "2.1" << "2.0" << 19.2;
    // The unit is in upper case here, so it too has to match without regard to case.
    QTest::newRow("lower case keywords")
        << QByteArray("lin_protocol_version = \"2.2\";\nlin_language_version=\"2.2\";\n"
                      "lin_speed = 19.2 KBPS;\n")
        << "2.2" << "2.2" << 19.2;
    // A version is text, not a number, so this one has to come through whole. There is no language
    // statement in this row, and that field stays empty.
    QTest::newRow("blanks and tabs") << QByteArray("  LIN_protocol_version\t=  \"J2602_1_1.0\" ;\n"
                                                   "LIN_speed=10.417kbps;\n")
                                     << "J2602_1_1.0" << "" << 10.417;
    QTest::newRow("no speed statement: 0") << QByteArray("LIN_description_file;\n") << ""
                                           << "" << 0.0;
    QTest::newRow("speed not a number: 0") << QByteArray("LIN_speed = fast kbps;\n") << "" << ""
                                           << 0.0;
    // The version lacks its quotes and the speed its unit. Both statements are passed over as if
    // they were not there, and no number is taken from the speed.
    QTest::newRow("statement without match leaves the field")
        << QByteArray("LIN_protocol_version = 2.1;\nLIN_speed = 19.2;\n") << "" << "" << 0.0;
}

void LdfReaderTest::statements()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, protocol);
    QFETCH(QString, language);
    QFETCH(double, speed);
    LoadedText loaded(text);
    QVERIFY(loaded.ok);
    QCOMPARE(loaded.net().protocolVersion, protocol);
    QCOMPARE(loaded.net().languageVersion, language);
    // QCOMPARE allows doubles a small relative difference. With an expected 0.0 that tolerance
    // shrinks to nothing, so the rows without a speed accept only 0 itself.
    QCOMPARE(loaded.net().speed, speed);
}

// The network takes its name from the file, without folder and suffix: Body_Cluster.ldf gives
// Body_Cluster. The path is compared by its end only, because the folder differs from run to run.
void LdfReaderTest::networkName()
{
    LoadedText loaded(basicHeader(), QStringLiteral("Body_Cluster.ldf"));
    QVERIFY(loaded.ok);
    QCOMPARE(loaded.net().name, QStringLiteral("Body_Cluster"));
    QVERIFY(loaded.file->path.endsWith(QLatin1String("/Body_Cluster.ldf")));
    QVERIFY(loaded.file->errorString().isEmpty());
}

void LdfReaderTest::blockLayouts_data()
{
    // The rows all describe the same three nodes with the same two times, so blockLayouts() can
    // hold one fixed set of expectations. What varies is the blank space, the place of the braces
    // and, in the last row, the number of master parameters.
    QTest::addColumn<QByteArray>("nodesBlock");
    QTest::newRow("brace on the header line")
        << QByteArray("Nodes {\n  Master: M, 5 ms, 0.1 ms;\n  Slaves: S1, S2;\n}\n");
    QTest::newRow("brace on its own line (LIN 2.0 style)")
        << QByteArray("Nodes\n{\n  Master: M, 5 ms, 0.1 ms;\n  Slaves: S1, S2;\n}\n");
    QTest::newRow("all on one line after the header")
        << QByteArray("Nodes {\nMaster: M, 5 ms, 0.1 ms; Slaves: S1, S2; }\n");
    QTest::newRow("closing brace on the last entry line")
        << QByteArray("Nodes {\n  Master: M, 5 ms, 0.1 ms;\n  Slaves: S1, S2; }\n");
    QTest::newRow("blank lines and tabs inside")
        << QByteArray("Nodes {\n\n\tMaster :\tM , 5 ms , 0.1 ms ;\n\n\tSlaves : S1 , S2 ;\n}\n");
    // The two parameters after the jitter are not looked at later. The row shows that they do not
    // disturb the reading of the times before them or of the slaves after them.
    QTest::newRow("LIN 2.2 master parameters")
        << QByteArray("Nodes {\n  Master: M, 5 ms, 0.1 ms, 48 bits, 40 %;\n  Slaves: S1, S2;\n}\n");
}

void LdfReaderTest::blockLayouts()
{
    QFETCH(QByteArray, nodesBlock);
    LoadedText loaded("LIN_description_file;\n" + nodesBlock + kSignals);
    QVERIFY(loaded.ok);
    QCOMPARE(loaded.net().nodes.keys(),
             QStringList({QStringLiteral("M"), QStringLiteral("S1"), QStringLiteral("S2")}));
    // The cast itself checks nothing. The type is compared before timeBase and jitter are read,
    // and a failed comparison leaves the test there, so a node of another type is not read as a
    // master.
    auto *master = static_cast<LdfMasterNode *>(loaded.net().nodes.value(QStringLiteral("M")));
    QCOMPARE(master->type, Master);
    QCOMPARE(master->timeBase, 5.0);
    QCOMPARE(master->jitter, 0.1);
    QCOMPARE(loaded.net().nodes.value(QStringLiteral("S2"))->type, Slave);
    QCOMPARE(loaded.net().signalsByName.size(), 4); // the next block is read normally
}

void LdfReaderTest::oneLineSectionEndsOnItsLine()
{
    // Every brace counts, the header's too: an empty section written on one
    // line ends there, and the Nodes after it are read (they were once
    // swallowed into it, leaving the network without nodes).
    const QByteArray text = "LIN_description_file;\n"
                            "Node_attributes { }\n"
                            "Nodes {\n"
                            "  Master: M, 5 ms, 0.1 ms;\n"
                            "  Slaves: S1, S2;\n"
                            "}\n"
                            "}\n"
                            + kSignals;
    LoadedText loaded(text);
    QVERIFY(loaded.ok);
    // Three nodes show that Nodes was read as a section of its own. Four signals show that the
    // stray brace behind it was skipped without taking the Signals section along.
    QCOMPARE(loaded.net().nodes.size(), 3);
    QCOMPARE(loaded.net().signalsByName.size(), 4);
    QCOMPARE(loaded.net().signalsByName.value(QStringLiteral("A"))->publisher,
             loaded.net().nodes.value(QStringLiteral("M")));
    // The stray brace is told.
    QCOMPARE(loaded.file->messages(),
             QStringList({QStringLiteral("line 7: a '}' that closes no section was skipped")}));
}

void LdfReaderTest::commentsIgnored()
{
    // The braces in the comments do not balance, on purpose: counting even one of them would open
    // or close a section in the wrong place. The slave X and the signal B are well-formed entries
    // behind a comment sign, so their absence shows that the whole rest of the line is dropped,
    // not just its braces.
    const QByteArray text = "LIN_description_file; // header { not a block\n"
                            "Nodes { // the nodes { with a brace\n"
                            "  Master: M, 5 ms, 0.1 ms; // }\n"
                            "  // Slaves: X;\n"
                            "  Slaves: S1, S2; // }}}\n"
                            "} // end {\n"
                            "Signals {\n"
                            "  A: 8, 0, M, S1; // B: 8, 0, M, S1;\n"
                            "}\n";
    LoadedText loaded(text);
    QVERIFY(loaded.ok);
    QCOMPARE(loaded.net().nodes.size(), 3);
    QVERIFY(!loaded.net().nodes.contains(QStringLiteral("X")));
    QCOMPARE(loaded.net().signalsByName.keys(), QStringList({QStringLiteral("A")}));
}

void LdfReaderTest::cannotOpen()
{
    File file;
    // A mark set by hand before the load. It has to survive, which shows that a file that cannot
    // be opened leaves the network's name alone.
    file.network->name = QStringLiteral("kept");
    // ignoreMessage does more than keep the log quiet: the test fails if the message does not
    // come. It covers one message, so each failing load below needs its own call ahead of it.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("cannot open")));
    QVERIFY(!file.load(QStringLiteral("/nonexistent/folder/none.ldf")));
    QCOMPARE(file.network->name, QStringLiteral("kept"));
    QVERIFY(file.path.isEmpty());
    QVERIFY(file.errorString().contains(QLatin1String("cannot open")));

    QTemporaryDir dir;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("cannot open")));
    QVERIFY(!file.load(dir.path())); // a folder is no file
}

// A load adds to what the File already holds instead of starting anew. The four signals of the
// first file and E of the second make five, while name and path are those of the file loaded last.
void LdfReaderTest::loadTwiceAdds()
{
    QTemporaryDir dir;
    const QString first = dir.filePath(QStringLiteral("first.ldf"));
    const QString second = dir.filePath(QStringLiteral("second.ldf"));
    QFile a(first), b(second);
    QVERIFY(a.open(QIODevice::WriteOnly));
    a.write(basicHeader() + kSignals);
    // Closing writes out what is still buffered. The reader opens the file by its path, and
    // without this it could find it empty or cut short.
    a.close();
    QVERIFY(b.open(QIODevice::WriteOnly));
    b.write("LIN_description_file;\nSignals {\n  E: 2, 0, M, S2;\n}\n");
    b.close();

    File file;
    QVERIFY(file.load(first));
    QVERIFY(file.load(second));
    QCOMPARE(file.network->signalsByName.size(), 5);
    QCOMPARE(file.network->name, QStringLiteral("second"));
    QCOMPARE(file.path, second);
    // The second file's signal found the first file's node.
    QCOMPARE(file.network->signalsByName.value(QStringLiteral("E"))->publisher,
             file.network->nodes.value(QStringLiteral("M")));
}

// ---------------------------------------------------------------- numbers --

void LdfReaderTest::textNumberMatchesTextStream_data()
{
    // The base follows from the prefix: 0x is hexadecimal, 0b binary, and a 0 before an octal
    // digit octal, so "017" gives 1 * 8 + 7 = 15. "08" and "09" are read as decimal, since 8 and 9
    // are no octal digits. Reading ends at the first character that does not fit, so "12abc" gives
    // 12 and "0x1g" gives 1; a prefix with no digit after it gives 0.
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");
    // Values beyond 32 bits keep their low 32 bits: 4294967297 is 2^32 + 1 and gives 1,
    // 0x123456789 loses its leading 1, and 0xFFFFFFFF becomes -1 as a signed int. A prefix is not
    // recognised behind a sign, so "-0x10" stops after the 0. Two signs in a row are no number and
    // give 0.
    const struct
    {
        const char *text;
        int value;
    } rows[] = {
        {"0", 0},         {"16", 16},       {"0x10", 16},      {"0X3c", 60},   {"0x3C", 60},
        {"017", 15},      {"08", 8},        {"09", 9},         {"0b101", 5},   {"0B11", 3},
        {"-5", -5},       {"+7", 7},        {"  42", 42},      {"12abc", 12},  {"0x", 0},
        {"0b", 0},        {"0b2", 0},       {"-", 0},          {"+", 0},       {"", 0},
        {"abc", 0},       {"0xFFFF", 65535}, {"0xFFFFFFFF", -1}, {"4294967296", 0},
        {"4294967297", 1}, {"-0x10", 0},     {"0x1g", 1},       {"00", 0},      {"0.5", 0},
        {"1.5", 1},       {" \t 0x7f", 127}, {"--1", 0},        {"0x123456789", 0x23456789},
    };
    // The text serves as the name of its row, so a failure report shows the input itself.
    for (const auto &row : rows)
        QTest::newRow(row.text) << QString::fromLatin1(row.text) << row.value;
}

// The same reading is checked twice, against the table and against QTextStream. The table pins the
// numbers; the stream shows that the odd rows, such as "08" or the values cut to 32 bits, are its
// behaviour as well and not slips in the table.
void LdfReaderTest::textNumberMatchesTextStream()
{
    QFETCH(QString, text);
    QFETCH(int, value);
    QCOMPARE(int(detail::textNumber(text)), value);
    // The reading is the one of a text stream with automatic base.
    QString copy = text;
    // The stream works on the string it is given a pointer to, so it gets the copy, and text stays
    // as it was for the last comparison.
    QTextStream stream(&copy);
    stream.setIntegerBase(0);
    // A text without a number leaves 0 here, which is also what textNumber has to give for it.
    int streamed = 0;
    stream >> streamed;
    QCOMPARE(int(detail::textNumber(text)), streamed);
}

void LdfReaderTest::textNumberRandomAgainstTextStream()
{
    // The seed is fixed, so a failing text comes back on the next run. The standard lays down the
    // numbers std::mt19937 produces but not those of its distributions; taking the remainder of
    // rng() therefore gives the same texts with every standard library.
    std::mt19937 rng(4711);
    // The characters are those on which the reading turns: digits, hexadecimal letters, the
    // letters of the prefixes, signs, blanks and a point. The g belongs to no base and ends a
    // number. Lengths run from 0 to 11, so the empty text occurs, and so can values of more than
    // 32 bits.
    const QString alphabet = QStringLiteral("0123456789abcdefxXbB+- \t.g");
    for (int round = 0; round < 5000; ++round) {
        QString text;
        const int length = int(rng() % 12);
        for (int i = 0; i < length; ++i)
            text.append(alphabet.at(int(rng() % alphabet.size())));
        QString copy = text;
        QTextStream stream(&copy);
        stream.setIntegerBase(0);
        int streamed = 0;
        stream >> streamed;
        // Compared by hand rather than with QCOMPARE, so that the failure can show the generated
        // text. The two numbers alone would not tell which input to look at.
        if (int(detail::textNumber(text)) != streamed)
            QFAIL(qPrintable(QStringLiteral("\"%1\": %2, stream %3")
                                 .arg(text)
                                 .arg(detail::textNumber(text))
                                 .arg(streamed)));
    }
}

void LdfReaderTest::decimalAndReal_data()
{
    // These two readings know no prefixes: "0x10" gives 0 in both, where textNumber gives 16. A
    // fraction or an exponent is a number to realNumber only, so "0.5" and "1e3" give 0 as
    // decimals instead of the digits before the point or the e. The same holds for "-1", since
    // decimalNumber has no sign.
    QTest::addColumn<QString>("text");
    QTest::addColumn<uint>("decimal");
    QTest::addColumn<double>("real");
    QTest::newRow("8") << "8" << 8u << 8.0;
    QTest::newRow("0x10 is no decimal") << "0x10" << 0u << 0.0;
    QTest::newRow("-1 is no unsigned decimal") << "-1" << 0u << -1.0;
    QTest::newRow("empty") << "" << 0u << 0.0;
    QTest::newRow("0.5") << "0.5" << 0u << 0.5;
    QTest::newRow("1e3") << "1e3" << 0u << 1000.0;
    QTest::newRow("word") << "abc" << 0u << 0.0;
    // The largest value of 32 unsigned bits. It has to come through uncut, and a double holds it
    // exactly.
    QTest::newRow("4294967295") << "4294967295" << 4294967295u << 4294967295.0;
}

void LdfReaderTest::decimalAndReal()
{
    QFETCH(QString, text);
    QFETCH(uint, decimal);
    QFETCH(double, real);
    QCOMPARE(uint(detail::decimalNumber(text)), decimal);
    QCOMPARE(detail::realNumber(text), real);
}

// ------------------------------------------------------------------ nodes --

void LdfReaderTest::nodes()
{
    // Two Nodes sections in one text: the second adds to the first instead of taking its place.
    // The uneven blanks and the empty pieces at the end of the first list are there to be dropped.
    LoadedText loaded("Nodes {\n  Master: BCM, 5 ms, 0.25 ms;\n  Slaves: A1,A2 , A3,, ;\n}\n"
                      "Nodes {\n  Master: BCM, 10 ms, 1 ms;\n  Slaves: A3;\n}\n");
    QVERIFY(loaded.ok);
    // The keys come sorted, not in file order, so the master is last although both sections name
    // it first. The empty pieces of "A3,, ;" make no nodes, and A3, named in both sections, is
    // there once.
    QCOMPARE(loaded.net().nodes.keys(),
             QStringList({QStringLiteral("A1"), QStringLiteral("A2"), QStringLiteral("A3"),
                          QStringLiteral("BCM")}));
    // A name met again replaces the earlier node.
    auto *master = static_cast<LdfMasterNode *>(loaded.net().nodes.value(QStringLiteral("BCM")));
    QCOMPARE(master->timeBase, 10.0);
    QCOMPARE(master->jitter, 1.0);
    auto *slave = static_cast<LdfSlaveNode *>(loaded.net().nodes.value(QStringLiteral("A1")));
    QCOMPARE(slave->name, QStringLiteral("A1"));
    // The text gives no attributes for this slave, so its other fields keep their defaults.
    QVERIFY(slave->protocol.isEmpty());
    QCOMPARE(slave->nad, 0u);
}

void LdfReaderTest::nodesPatternRandomTexts()
{
    // The reader decides part by part whether the Nodes pattern can match
    // before it runs it; the outcome must be the pattern's own, or, for a
    // master without slaves, the master-only pattern's.
    const QRegularExpression fullPattern(
        QStringLiteral("^Nodes *{ *Master *: *(\\w+?) *, *(.+?) *ms *, *(.+?) *ms *.*; "
                       "*Slaves *: *(.+?) *; *}"),
        QRegularExpression::CaseInsensitiveOption);
    // Here [^;] keeps the match inside the master's statement. With a plain dot it could run
    // across the semicolon and take in pieces of a broken Slaves part; like this, nothing but
    // blanks may stand between that statement and the closing brace.
    const QRegularExpression masterOnlyPattern(
        QStringLiteral("^Nodes *{ *Master *: *(\\w+?) *, *([^;]+?) *ms *, *([^;]+?) *ms *[^;]*; *}"),
        QRegularExpression::CaseInsensitiveOption);
    // Whole tokens rather than single characters, so that random texts come close to a valid
    // section. MS is there because the patterns ignore case, and x stands for a word that none of
    // them asks for.
    const char *const tokens[] = {"Master", ":", "M", ",", " ", "ms", "MS", "5", ";", "Slaves",
                                  "S1", "}", "{", "x"};
    std::mt19937 rng(77);
    int matched = 0;
    for (int round = 0; round < 3000; ++round) {
        QString text = QStringLiteral("Nodes {");
        // Left to chance alone, hardly any text would match. Odd rounds therefore start with a
        // master up to its first time, and each third round ends with a complete Slaves part.
        // Round 3 has both and needs only something like "5" and "ms" in between to match, while
        // round 2 has neither and is nearly sure not to.
        if (round % 2)
            text += QStringLiteral("Master: M, 5 ms, ");
        const int count = int(rng() % 14);
        for (int i = 0; i < count; ++i)
            text += QLatin1String(tokens[rng() % (sizeof(tokens) / sizeof(tokens[0]))]);
        if (round % 3 == 0)
            text += QStringLiteral("; Slaves: S1; }");
        // A new File in each round, so its network holds the nodes of this text only. parseNodes
        // is called directly, which leaves the splitting into sections out of this test.
        File file;
        QString copy = text;
        file.parseNodes(copy);
        // The full pattern is tried first and the master-only one just when it fails, so a section
        // with slaves is judged by the pattern that includes them.
        QRegularExpressionMatch m = fullPattern.match(text);
        if (!m.hasMatch())
            m = masterOnlyPattern.match(text);
        QCOMPARE(!file.network->nodes.isEmpty(), m.hasMatch());
        if (m.hasMatch()) {
            ++matched;
            // Group 1 is the master's name in both patterns, so this check serves whichever of
            // them matched.
            QVERIFY(file.network->nodes.contains(m.captured(1)));
        }
    }
    // A guard on the test itself: if hardly any text matched, the rounds would only show that both
    // sides reject nonsense.
    QVERIFY(matched > 50);
}

// ---------------------------------------------------------------- signals --

void LdfReaderTest::signalEntries_data()
{
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("size");
    // The enumeration travels as an int, which QFETCH can carry without the type being known to
    // the meta-type system.
    QTest::addColumn<int>("valueType");
    QTest::addColumn<QVector<short>>("init");
    QTest::addColumn<QString>("publisher");
    QTest::addColumn<QStringList>("subscribers");

    QTest::newRow("scalar") << QByteArray("Sig: 8, 0, M, S1;") << "Sig" << 8 << int(Scalar)
                            << QVector<short>{0} << "M" << QStringList{"S1"};
    // Initial values are kept as signed 16-bit numbers. 0xFFFF has all 16 bits set and so reads
    // back as -1; a caller who wants 65535 has to convert it to an unsigned type.
    QTest::newRow("hex init") << QByteArray("Sig: 16, 0xFFFF, S1, M;") << "Sig" << 16
                              << int(Scalar) << QVector<short>{-1} << "S1" << QStringList{"M"};
    QTest::newRow("lower-case hex init") << QByteArray("Sig: 12, 0xabc, M, S1;") << "Sig" << 12
                                         << int(Scalar) << QVector<short>{0xABC} << "M"
                                         << QStringList{"S1"};
    // The braces alone make this a byte array. Its size of 16 bits and its zeros would fit a
    // scalar just as well, so neither may decide the type.
    QTest::newRow("byte array of two zeros")
        << QByteArray("Sig: 16, {0, 0}, M, S1, S2;") << "Sig" << 16 << int(ByteArray)
        << QVector<short>{0, 0} << "M" << QStringList{"S1", "S2"};
    // One element for each value, whatever the blanks round the commas. 0xFF stays 255 because an
    // element has 16 bits, unlike 0xFFFF in the scalar row above. A signal without subscribers is
    // accepted.
    QTest::newRow("byte array of hex values")
        << QByteArray("Sig: 24, {0x01, 0x02 ,0xFF}, M;") << "Sig" << 24 << int(ByteArray)
        << QVector<short>{1, 2, 255} << "M" << QStringList{};
    // The empty publisher column makes signalEntries() ask for a null pointer. The unknown
    // subscriber is not dropped: its name stays as a key with a null node. Keys are sorted, which
    // puts Ghost before S1.
    QTest::newRow("unknown publisher is null")
        << QByteArray("Sig: 1, 1, Nobody, S1, Ghost;") << "Sig" << 1 << int(Scalar)
        << QVector<short>{1} << "" << QStringList{"Ghost", "S1"};
    QTest::newRow("no blanks at all") << QByteArray("Sig:2,3,M,S2;") << "Sig" << 2 << int(Scalar)
                                      << QVector<short>{3} << "M" << QStringList{"S2"};
    // 0x12345 needs 17 bits; the low 16 of them, 0x2345, are kept and the leading 1 is lost.
    QTest::newRow("init value cut to 16 bits")
        << QByteArray("Sig: 32, 0x12345, M, S1;") << "Sig" << 32 << int(Scalar)
        << QVector<short>{0x2345} << "M" << QStringList{"S1"};
    // The size is held in 8 bits, so 300 becomes 300 - 256 = 44. The entry is still read and the
    // load does not fail.
    QTest::newRow("size cut to 8 bits") << QByteArray("Sig: 300, 0, M, S1;") << "Sig" << 44
                                        << int(Scalar) << QVector<short>{0} << "M"
                                        << QStringList{"S1"};
}

void LdfReaderTest::signalEntries()
{
    QFETCH(QByteArray, entry);
    QFETCH(QString, name);
    QFETCH(int, size);
    QFETCH(int, valueType);
    QFETCH(QVector<short>, init);
    QFETCH(QString, publisher);
    QFETCH(QStringList, subscribers);

    LoadedText loaded(basicHeader() + "Signals {\n  " + entry + "\n  After: 3, 0, M, S1;\n}\n");
    QVERIFY(loaded.ok);
    LdfSignal *signal = loaded.net().signalsByName.value(name);
    // Ends the row here if the entry was not read, since the lines below go through the pointer.
    QVERIFY(signal);
    QCOMPARE(signal->name, name);
    QCOMPARE(int(signal->size), size);
    QCOMPARE(int(signal->valueType), valueType);
    QCOMPARE(signal->initValue, init);
    QVERIFY(!signal->encoding);
    if (publisher.isEmpty())
        QVERIFY(!signal->publisher);
    else
        QCOMPARE(signal->publisher, loaded.net().nodes.value(publisher));
    QCOMPARE(signal->subscribers.keys(), subscribers);
    // A known subscriber has to be the very node object of the network, not an equal one. For an
    // unknown name the lookup gives null, so the same comparison also demands the null entry of
    // the Ghost row.
    for (auto it = signal->subscribers.cbegin(); it != signal->subscribers.cend(); ++it)
        QCOMPARE(it.value(), loaded.net().nodes.value(it.key(), nullptr));
    // The signal after it is read.
    QVERIFY(loaded.net().signalsByName.contains(QStringLiteral("After")));
}

void LdfReaderTest::severalByteArraySignals()
{
    // The mended fault: a greedy brace pattern let the first byte array
    // swallow the rest of the section.
    LoadedText loaded(basicHeader()
                      + "Signals {\n"
                        "  First: 16, {0x01, 0x02}, M, S1;\n"
                        "  Plain: 8, 5, M, S1;\n"
                        "  Second: 24, {0x0A, 0x0B, 0x0C}, S1, M;\n"
                        "  Third: 8, {0x7F}, S2, M;\n"
                        "  Last: 4, 0, S2, M;\n"
                        "}\n");
    QVERIFY(loaded.ok);
    const auto &byName = loaded.net().signalsByName;
    // A match running from the first opening brace to the last closing one would take Plain and
    // Second into First and leave fewer than five signals. The scalars between and behind the
    // arrays show that reading picks up again after each closing brace.
    QCOMPARE(byName.size(), 5);
    QCOMPARE(byName.value(QStringLiteral("First"))->initValue, QVector<short>({1, 2}));
    QCOMPARE(byName.value(QStringLiteral("First"))->valueType, ByteArray);
    QCOMPARE(byName.value(QStringLiteral("Plain"))->initValue, QVector<short>({5}));
    QCOMPARE(byName.value(QStringLiteral("Plain"))->valueType, Scalar);
    QCOMPARE(byName.value(QStringLiteral("Second"))->initValue, QVector<short>({10, 11, 12}));
    QCOMPARE(byName.value(QStringLiteral("Second"))->publisher,
             loaded.net().nodes.value(QStringLiteral("S1")));
    QCOMPARE(byName.value(QStringLiteral("Third"))->initValue, QVector<short>({0x7F}));
    QCOMPARE(byName.value(QStringLiteral("Last"))->size, quint8(4));
}

void LdfReaderTest::subscribersWithBlanks()
{
    LoadedText loaded(basicHeader()
                      + "Signals {\n  A: 8, 0, M,   S1 ,   S2 ;\n}\n"
                        "Frames {\n  F: 0x10, M, 1 {\n    A, 0;\n  }\n}\n");
    QVERIFY(loaded.ok);
    LdfSignal *a = loaded.net().signalsByName.value(QStringLiteral("A"));
    QCOMPARE(a->subscribers.keys(), QStringList({QStringLiteral("S1"), QStringLiteral("S2")}));
    // The frame shows what a blank left in a name would do: "S1 " is not equal to "S1", and the
    // frame would no longer count as received by that node. The sender is checked as well, since a
    // node must not receive a frame merely because it publishes it.
    LdfFrame *frame = loaded.net().frames.value(0x10);
    QVERIFY(frame->isRxFrameForNode(QStringLiteral("S1")));
    QVERIFY(frame->isRxFrameForNode(QStringLiteral("S2")));
    QVERIFY(!frame->isRxFrameForNode(QStringLiteral("M")));
    QVERIFY(frame->isTxFrameForNode(QStringLiteral("M")));
}

// ----------------------------------------------------------------- frames --

void LdfReaderTest::frameIdentifiers()
{
    LoadedText loaded(basicHeader() + kSignals
                      + "Frames {\n"
                        "  Hex: 0x3C, M, 1 {\n    A, 0;\n  }\n"
                        "  Dec: 61, S1, 2 {\n    C, 0;\n  }\n"
                        "  Oct: 010, S2, 1 {\n    D, 0;\n  }\n"
                        "}\n");
    QVERIFY(loaded.ok);
    const auto &frames = loaded.net().frames;
    // The prefix decides the base here too: 0x3C is 60, 61 is decimal, and 010 is octal and
    // therefore 8. The map is sorted by identifier, so the frame written last comes first.
    QCOMPARE(frames.keys(), QList<quint8>({8, 60, 61}));
    LdfFrame *hex = frames.value(60);
    QCOMPARE(hex->name, QStringLiteral("Hex"));
    QCOMPARE(hex->id, quint8(0x3C));
    QCOMPARE(hex->length, quint8(1));
    QCOMPARE(hex->publisher, loaded.net().nodes.value(QStringLiteral("M")));
    QCOMPARE(hex->signalOffsets.value(QStringLiteral("A")).offset, quint8(0));
    // The pointers are compared, not the names: the frame has to refer to the network's own signal
    // object, so that whatever is set on the signal later is seen through the frame.
    QCOMPARE(hex->signalOffsets.value(QStringLiteral("A")).signal,
             loaded.net().signalsByName.value(QStringLiteral("A")));
    QVERIFY(hex->extraMap.isEmpty());
    QCOMPARE(frames.value(61)->name, QStringLiteral("Dec"));
    QCOMPARE(frames.value(8)->name, QStringLiteral("Oct"));
}

void LdfReaderTest::duplicateFrameIdentifierReplaces()
{
    // 0x3C and 60 name the same frame; the later one replaces the earlier,
    // and the user is told.
    QTest::ignoreMessage(QtInfoMsg, "frame \"Later\" has the identifier 0x3C of frame \"Early\", "
                                    "which it replaces");
    LoadedText loaded(basicHeader() + kSignals
                      + "Frames {\n"
                        "  Early: 0x3C, M, 1 {\n    A, 0;\n  }\n"
                        "  Later: 60, S1, 2 {\n    C, 0;\n  }\n"
                        "}\n");
    QVERIFY(loaded.ok);
    QCOMPARE(loaded.net().frames.size(), 1);
    QCOMPARE(loaded.net().frames.value(60)->name, QStringLiteral("Later"));
    // The replaced frame must be gone from the lookup by name as well, not only from the map of
    // identifiers.
    QVERIFY(!loaded.net().getFrameByName(QStringLiteral("Early")));
    QCOMPARE(loaded.net().getFrameByName(QStringLiteral("Later")), loaded.net().frames.value(60));
    QCOMPARE(loaded.file->messages().size(), 1);
    // The messages kept by the file carry the line number in front, while the text that goes to
    // the log does not. That is why the expected log message above begins with the word frame.
    QVERIFY(loaded.file->messages().first().startsWith(QStringLiteral("line ")));
}

// An unknown signal ends the Frames section, not the file. Before is kept. Broken is not added,
// although its first signal B exists, so no frame with only a part of its signals gets into the
// network. After is correct in itself but is lost too, because nothing behind the error in that
// section is read.
void LdfReaderTest::frameWithUnknownSignalEndsBlock()
{
    QTest::ignoreMessage(QtInfoMsg, "no signal named \"Missing\" existed");
    LoadedText loaded(basicHeader() + kSignals
                      + "Frames {\n"
                        "  Before: 0x10, M, 1 {\n    A, 0;\n  }\n"
                        "  Broken: 0x11, M, 2 {\n    B, 0;\n    Missing, 8;\n  }\n"
                        "  After: 0x12, S1, 2 {\n    C, 0;\n  }\n"
                        "}\n");
    QVERIFY(loaded.ok); // lenient: the file still loads
    QCOMPARE(loaded.net().frames.keys(), QList<quint8>({0x10}));
    QCOMPARE(loaded.file->messages(),
             QStringList({QStringLiteral("line 19: no signal named \"Missing\" existed")}));
}

// A frame has to have a known publisher. This is stricter than in Signals, where an unknown
// publisher leaves a null pointer and the reading goes on (see signalEntries). The outcome is that
// of an unknown signal: frames before the broken one stay, and those after it are not read.
void LdfReaderTest::frameWithUnknownPublisherEndsBlock()
{
    QTest::ignoreMessage(QtInfoMsg, "no node named \"Ghost\" existed");
    LoadedText loaded(basicHeader() + kSignals
                      + "Frames {\n"
                        "  Before: 0x10, M, 1 {\n    A, 0;\n  }\n"
                        "  Broken: 0x11, Ghost, 1 {\n    B, 0;\n  }\n"
                        "  After: 0x12, S1, 2 {\n    C, 0;\n  }\n"
                        "}\n");
    QVERIFY(loaded.ok);
    QCOMPARE(loaded.net().frames.keys(), QList<quint8>({0x10}));
    QCOMPARE(loaded.file->messages(),
             QStringList({QStringLiteral("line 19: no node named \"Ghost\" existed")}));
}

void LdfReaderTest::frameWithoutLength_data()
{
    // length is compared with the field stored in the frame, dataLength with the result of the
    // method of that name. The rows expect the same number from both, whether the length was
    // written in the file or follows from the identifier.
    QTest::addColumn<QByteArray>("protocol");
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("dataLength");
    // Identifiers imply the length, in every protocol version: 0-31 two
    // bytes, 32-47 four, 48-63 eight.
    QTest::newRow("LIN 2.1, identifier 0x10") << QByteArray("2.1") << QByteArray("F: 0x10, M {")
                                              << 2 << 2;
    QTest::newRow("LIN 2.0, identifier 0x22") << QByteArray("2.0") << QByteArray("F: 0x22, M {")
                                              << 4 << 4;
    QTest::newRow("SAE J2602, identifier 0x31") << QByteArray("J2602_1_1.0")
                                                << QByteArray("F: 0x31, M {") << 8 << 8;
    // 0x22 is 34, which by itself implies 4 bytes. The 3 written in the file has to win, in the
    // stored length and in dataLength() alike.
    QTest::newRow("LIN 2.2, a length given wins") << QByteArray("2.2")
                                                  << QByteArray("F: 0x22, M, 3 {") << 3 << 3;
    QTest::newRow("LIN 1.3, identifier 16") << QByteArray("1.3") << QByteArray("F: 16, M {") << 2
                                            << 2;
    QTest::newRow("LIN 1.3, identifier 33") << QByteArray("1.3") << QByteArray("F: 33, M {") << 4
                                            << 4;
    QTest::newRow("LIN 1.3, identifier 0x30") << QByteArray("1.3") << QByteArray("F: 0x30, M {")
                                              << 8 << 8;
    QTest::newRow("LIN 1.3, a length given wins") << QByteArray("1.3")
                                                  << QByteArray("F: 33, M, 3 {") << 3 << 3;
}

void LdfReaderTest::frameWithoutLength()
{
    QFETCH(QByteArray, protocol);
    QFETCH(QByteArray, frame);
    QFETCH(int, length);
    QFETCH(int, dataLength);
    // A takes bits 0 to 7 and B, 4 bits wide, bits 12 to 15. Together they need 16 bits, which
    // just fits the 2 bytes of the smallest rows. Moving B up by a single bit would make the
    // frames with a low identifier too short for their signals, and those loads would be refused.
    LoadedText loaded(basicHeader() + "LIN_protocol_version = \"" + protocol + "\";\n" + kSignals
                      + "Frames {\n  " + frame + "\n    A, 0;\n    B, 12;\n  }\n}\n");
    QVERIFY(loaded.ok);
    QCOMPARE(loaded.net().frames.size(), 1);
    // The identifier changes from row to row, so the frame is taken by position. The count checked
    // above makes sure that there is one.
    LdfFrame *read = loaded.net().frames.first();
    QCOMPARE(int(read->length), length);
    QCOMPARE(read->dataLength(), dataLength);
    QCOMPARE(read->signalOffsets.value(QStringLiteral("B")).offset, quint8(12));
}

void LdfReaderTest::frameOutgrowingItsIdentifiersLengthIsRefused()
{
    // Frame 0x05 implies 2 bytes; C at bit 8 needs 3.
    LoadedText loaded(basicHeader() + kSignals
                      + "Frames {\n  Wide: 0x05, S1 {\n    C, 8;\n  }\n}\n");
    // C starts at bit 8 and is 16 bits wide, so it ends at bit 24, the end of the third byte.
    // Unlike an unknown name, which only cuts the section short, this makes the whole load fail,
    // and the reason is in errorString() rather than among the messages.
    QVERIFY(!loaded.ok);
    QVERIFY2(loaded.file->errorString().contains(QStringLiteral("frame \"Wide\" gives no length")),
             qPrintable(loaded.file->errorString()));
    QVERIFY2(loaded.file->errorString().contains(QStringLiteral("need 3 bytes")),
             qPrintable(loaded.file->errorString()));
}

// ------------------------------------------------- event-triggered frames --

void LdfReaderTest::eventTriggeredFrames()
{
    // The entries name a collision table, an identifier and then the frames. F1 and F2 are defined
    // in the Frames section above, so their names can be resolved to frame objects.
    LoadedText loaded(basicHeader() + kSignals
                      + "Frames {\n"
                        "  F1: 0x10, S1, 2 {\n    C, 0;\n  }\n"
                        "  F2: 0x11, S2, 1 {\n    D, 0;\n  }\n"
                        "}\n"
                        "Event_triggered_frames {\n"
                        "  Evt: Resolver, 58, F1, Nope, F2;\n"
                        "  HexEvt: Resolver2, 0x3C, F2 , F1 ;\n"
                        "}\n");
    QVERIFY(loaded.ok);
    const auto &etfs = loaded.net().eventTriggeredFrames;
    QCOMPARE(etfs.keys(), QList<quint8>({58, 0x3C}));
    EventTriggeredFrame *evt = etfs.value(58);
    QCOMPARE(evt->name, QStringLiteral("Evt"));
    QCOMPARE(evt->collisionTable, QStringLiteral("Resolver"));
    // The unknown name counts as well: it keeps its place in the list, so the positions agree with
    // the text. It ends neither the entry nor the section, unlike an unknown signal in Frames.
    // Code that walks this list has to check each pointer.
    QCOMPARE(evt->frames.size(), 3);
    QCOMPARE(evt->frames.at(0), loaded.net().getFrameByName(QStringLiteral("F1")));
    QVERIFY(!evt->frames.at(1)); // no frame of that name: a null entry
    QCOMPARE(evt->frames.at(2), loaded.net().getFrameByName(QStringLiteral("F2")));
    QVERIFY(!evt->reserved);
    // An identifier written in hex reads as such (once it read as 0).
    EventTriggeredFrame *hex = etfs.value(0x3C);
    QCOMPARE(hex->name, QStringLiteral("HexEvt"));
    // The blanks round the names of this entry do not add pieces or keep it from being read.
    QCOMPARE(hex->frames.size(), 2);
    QCOMPARE(loaded.net().getEventTriggeredFrameByName(QStringLiteral("Evt")), evt);
    // Only the case differs from the name found above, so the lookup tells upper from lower case.
    QVERIFY(!loaded.net().getEventTriggeredFrameByName(QStringLiteral("evt")));
}

// -------------------------------------------------------- schedule tables --

void LdfReaderTest::scheduleTables()
{
    // The two tables differ in purpose: Normal holds plain frames with one of them repeated,
    // Config holds entries with arguments in braces, a piece that cannot be read, and keywords in
    // upper case.
    LoadedText loaded(basicHeader()
                      + "Schedule_tables {\n"
                        "  Normal {\n"
                        "    F1 delay 10 ms;\n"
                        "    F2 delay 12.5 ms;\n"
                        "    F1 delay 20 ms;\n"
                        "  }\n"
                        "  Config {\n"
                        "    AssignNAD { S1 } delay 15 ms;\n"
                        "    FreeFormat { 0x7F, 0x06, 0xB5 } delay 15 ms;\n"
                        "    this entry has no delay;\n"
                        "    MasterReq DELAY 10 MS;\n"
                        "  }\n"
                        "}\n");
    QVERIFY(loaded.ok);
    const auto &tables = loaded.net().scheduleTables;
    // Tables are kept in a list in file order, so Normal comes before Config, which sorting by
    // name would turn round.
    QCOMPARE(tables.size(), 2);
    LdfScheduleTable *normal = tables.at(0);
    QCOMPARE(normal->name, QStringLiteral("Normal"));
    // entries keeps each slot in its order, the repeated F1 included. delays has one value for
    // each name, so the first 10 ms of F1 is overwritten by 20 and two keys remain for three
    // slots. The running order and the time of a single slot can therefore be had from entries
    // only.
    QCOMPARE(normal->entries.size(), 3);
    QCOMPARE(normal->entries.at(1).name, QStringLiteral("F2"));
    QCOMPARE(normal->entries.at(1).delay, 12.5);
    QVERIFY(normal->entries.at(1).arguments.isEmpty());
    QCOMPARE(normal->entries.at(1).kind, quint8(0));
    QCOMPARE(normal->delays.value(QStringLiteral("F1")), 20.0); // the last delay stays
    QCOMPARE(normal->delays.size(), 2);
    QVERIFY(normal->reservedList.isEmpty());
    QVERIFY(normal->reservedHash.isEmpty());

    LdfScheduleTable *config = tables.at(1);
    QCOMPARE(config->name, QStringLiteral("Config"));
    QCOMPARE(config->entries.size(), 3); // the piece without delay is skipped
    QCOMPARE(config->entries.at(0).name, QStringLiteral("AssignNAD"));
    // The braces of an argument list belong to the entry and must not close the table. They are
    // kept in the text together with everything between them, so whoever needs the single values
    // has to take them apart.
    QCOMPARE(config->entries.at(0).arguments, QStringLiteral("{ S1 }"));
    QCOMPARE(config->entries.at(1).arguments, QStringLiteral("{ 0x7F, 0x06, 0xB5 }"));
    QCOMPARE(config->entries.at(2).name, QStringLiteral("MasterReq"));
    // Written as "DELAY 10 MS": keyword and unit match without regard to case. The entry also
    // follows the skipped piece, which shows that a piece without a delay does not end the table.
    QCOMPARE(config->entries.at(2).delay, 10.0);
}

// ---------------------------------------------- encodings, representation --

void LdfReaderTest::encodingTypes()
{
    // Mixed puts the good and the odd entries into one type: a value given twice, one without a
    // text, a text with a comma, a hexadecimal bound and a range that is too short. None of them
    // ends the section, since the three types after it are read as well.
    LoadedText loaded(basicHeader()
                      + "Signal_encoding_types {\n"
                        "  Mixed {\n"
                        "    logical_value, 0, \"Off\";\n"
                        "    Logical_Value, 0x10, \"Sixteen\";\n"
                        "    logical_value, 3, \"With, comma\";\n"
                        "    logical_value, 4;\n"
                        "    logical_value, 0, \"Replaced\";\n"
                        "    physical_value, 1, 254, 0.5, -10, \"km/h\";\n"
                        "    physical_value, 0x10, 300, 2, 0;\n"
                        "    physical_value, 1, 2, 3;\n"
                        "  }\n"
                        "  Bcd { bcd_value; }\n"
                        "  Ascii { ascii_value; }\n"
                        "  Last { bcd_value; ascii_value; }\n"
                        "}\n");
    QVERIFY(loaded.ok);
    const auto &types = loaded.net().encodingTypes;
    QCOMPARE(types.keys(), QStringList({QStringLiteral("Ascii"), QStringLiteral("Bcd"),
                                        QStringLiteral("Last"), QStringLiteral("Mixed")}));
    LdfSigEncodingRule *mixed = types.value(QStringLiteral("Mixed"));
    QCOMPARE(mixed->kind, 0);
    // The raw value 0 is given twice, and the later text replaces "Off".
    QCOMPARE(mixed->logicalValues.value(0), QStringLiteral("Replaced"));
    QCOMPARE(mixed->logicalValues.value(16), QStringLiteral("Sixteen"));
    // Asked first because value() gives an empty string for a missing key too. Only together do
    // the two lines show that the entry was kept and its text lost.
    QVERIFY(mixed->logicalValues.contains(3));
    QCOMPARE(mixed->logicalValues.value(3), QString()); // a comma in the text: empty
    QCOMPARE(mixed->logicalValues.value(4), QString());
    QCOMPARE(mixed->physicalRanges.size(), 2); // the short entry is ignored
    const PhysicalRange &first = mixed->physicalRanges.at(0);
    QCOMPARE(first.min, 1u);
    QCOMPARE(first.max, 254u);
    QCOMPARE(first.scale, 0.5);
    QCOMPARE(first.offset, -10.0);
    QCOMPARE(first.unit, QStringLiteral("km/h"));
    // A raw value and a bound are read by different rules: 0x10 is 16 as a logical value above,
    // but not as the lower bound of this range. The bound also enters the extremes below, where
    // this range starts at 0.
    const PhysicalRange &second = mixed->physicalRanges.at(1);
    QCOMPARE(second.min, 0u); // a hexadecimal bound stores 0
    QCOMPARE(second.max, 300u);
    QVERIFY(second.unit.isEmpty());
    // Extremes computed after reading.
    QCOMPARE(mixed->minRaw, 0.0);
    QCOMPARE(mixed->maxRaw, 300.0);
    // The first range runs from 1 * 0.5 - 10 = -9.5 to 254 * 0.5 - 10 = 117, the second from 0 * 2
    // + 0 = 0 to 300 * 2 + 0 = 600. The extremes are taken over both, so the lowest value comes
    // from one range and the highest from the other.
    QCOMPARE(mixed->minPhy, -9.5);
    QCOMPARE(mixed->maxPhy, 600.0);
    QCOMPARE(types.value(QStringLiteral("Bcd"))->kind, 3);
    QCOMPARE(types.value(QStringLiteral("Ascii"))->kind, 4);
    QCOMPARE(types.value(QStringLiteral("Last"))->kind, 4); // the last entry decides
}

// text_value is no kind of entry the reader knows. Bad is dropped whole, although its first entry
// is correct, and After is lost because the error ends the section. Good, finished before the
// error, stays, and the load still succeeds with a message.
void LdfReaderTest::encodingErrorEndsBlock()
{
    QTest::ignoreMessage(QtInfoMsg, "error encoding type");
    LoadedText loaded(basicHeader()
                      + "Signal_encoding_types {\n"
                        "  Good { logical_value, 1, \"One\"; }\n"
                        "  Bad { logical_value, 1, \"One\"; text_value, 2; }\n"
                        "  After { logical_value, 2, \"Two\"; }\n"
                        "}\n");
    QVERIFY(loaded.ok);
    QCOMPARE(loaded.net().encodingTypes.keys(), QStringList({QStringLiteral("Good")}));
    QCOMPARE(loaded.file->messages(), QStringList({QStringLiteral("line 11: error encoding type")}));
}

void LdfReaderTest::signalRepresentation()
{
    LoadedText loaded(basicHeader() + kSignals
                      + "Signal_encoding_types {\n"
                        "  E1 { logical_value, 0, \"Zero\"; }\n"
                        "  E2 { physical_value, 0, 255, 1, 0, \"V\"; }\n"
                        "}\n"
                        "Signal_representation {\n"
                        "  E1: A, B;\n"
                        "  E2 : C ,D ;\n"
                        "}\n");
    QVERIFY(loaded.ok);
    const auto &byName = loaded.net().signalsByName;
    // The signals are compared by pointer: A and B share one encoding object, that of the network,
    // and have no copies of their own. The second line of the section has blanks before its colon
    // and round its comma, which must not become part of the names.
    LdfSigEncodingRule *e1 = loaded.net().encodingTypes.value(QStringLiteral("E1"));
    LdfSigEncodingRule *e2 = loaded.net().encodingTypes.value(QStringLiteral("E2"));
    QCOMPARE(byName.value(QStringLiteral("A"))->encoding, e1);
    QCOMPARE(byName.value(QStringLiteral("B"))->encoding, e1);
    QCOMPARE(byName.value(QStringLiteral("C"))->encoding, e2);
    QCOMPARE(byName.value(QStringLiteral("D"))->encoding, e2);
    // The unit is no field of the signal entry; it comes from the physical range of the encoding
    // that was just attached.
    QCOMPARE(byName.value(QStringLiteral("C"))->getUnit(), QStringLiteral("V"));
}

void LdfReaderTest::signalRepresentationStopsAtUnknownNames()
{
    LoadedText loaded(basicHeader() + kSignals
                      + "Signal_encoding_types {\n  E1 { logical_value, 0, \"Zero\"; }\n}\n"
                        "Signal_representation {\n"
                        "  E1: A, Nope, B;\n"
                        "  E1: C;\n"
                        "}\n");
    QVERIFY(loaded.ok);
    const auto &byName = loaded.net().signalsByName;
    QVERIFY(byName.value(QStringLiteral("A"))->encoding); // assigned before stays
    // B stands behind the unknown name on the same line, and C on a line of its own after it. Both
    // stay without an encoding, because the first unknown name ends the whole section and not only
    // its line.
    QVERIFY(!byName.value(QStringLiteral("B"))->encoding);
    QVERIFY(!byName.value(QStringLiteral("C"))->encoding);

    // The same stop, this time at an encoding type that does not exist. A comes before it and has
    // its encoding; C comes after it and has none, although its own line is correct.
    LoadedText unknownType(basicHeader() + kSignals
                           + "Signal_encoding_types {\n  E1 { logical_value, 0, \"Zero\"; }\n}\n"
                             "Signal_representation {\n  E1: A;\n  Nope: B;\n  E1: C;\n}\n");
    QVERIFY(unknownType.net().signalsByName.value(QStringLiteral("A"))->encoding);
    QVERIFY(!unknownType.net().signalsByName.value(QStringLiteral("C"))->encoding);

    // A line without a colon ends the section too, even though E1 and B are both known names.
    LoadedText noColon(basicHeader() + kSignals
                       + "Signal_encoding_types {\n  E1 { logical_value, 0, \"Zero\"; }\n}\n"
                         "Signal_representation {\n  E1: A;\n  E1 B;\n  E1: C;\n}\n");
    QVERIFY(noColon.net().signalsByName.value(QStringLiteral("A"))->encoding);
    QVERIFY(!noColon.net().signalsByName.value(QStringLiteral("C"))->encoding);
}

// ------------------------------------------------ lookups and ownership --

void LdfReaderTest::lookups()
{
    // Two frames may share a name, since frames are kept by identifier. The one with the higher
    // identifier is written first, so a lookup that went by file order would find 0x20 and fail
    // the first check.
    LoadedText loaded(basicHeader() + kSignals
                      + "Frames {\n"
                        "  Same: 0x20, M, 1 {\n    A, 0;\n  }\n"
                        "  Same: 0x05, S1, 2 {\n    C, 0;\n  }\n"
                        "  Other: 0x10, M, 1 {\n    B, 0;\n  }\n"
                        "}\n");
    QVERIFY(loaded.ok);
    LdfNetwork &net = loaded.net();
    // The first by ascending identifier.
    QCOMPARE(net.getFrameByName(QStringLiteral("Same")), net.frames.value(0x05));
    QVERIFY(!net.getFrameByName(QStringLiteral("same"))); // case differs
    QVERIFY(!net.getFrameByName(QString()));
    // The result is ordered by identifier as well: 0x10 comes before 0x20, although it is written
    // last.
    QCOMPARE(net.getTxFramesForNode(QStringLiteral("M")),
             QList<LdfFrame *>({net.frames.value(0x10), net.frames.value(0x20)}));
    QCOMPARE(net.getTxFramesForNode(QStringLiteral("S1")),
             QList<LdfFrame *>({net.frames.value(0x05)}));
    // S2 publishes the signal D, but none of these frames has S2 as its publisher, and that is
    // what makes a node the sender of a frame.
    QVERIFY(net.getTxFramesForNode(QStringLiteral("S2")).isEmpty());
    // The frames do not name their receivers. S1 receives them because it subscribes to A, which
    // is in 0x20, and to B, which is in 0x10. The frame 0x05 carries C, which goes to M, and is
    // not in the list.
    QCOMPARE(net.getRxFramesForNode(QStringLiteral("S1")),
             QList<LdfFrame *>({net.frames.value(0x10), net.frames.value(0x20)}));
    QVERIFY(net.getRxFramesForNode(QStringLiteral("Nobody")).isEmpty());
    // Ordinary frames are not found by the lookup for event-triggered ones, even if the name is
    // right.
    QVERIFY(!net.getEventTriggeredFrameByName(QStringLiteral("Same")));
}

void LdfReaderTest::ownershipAndCopies()
{
    // Objects replaced by duplicates stay valid while the network lives
    // (other objects still point to them); a copy of the network keeps
    // every object alive after the original is gone.
    LdfNetwork copy;
    // Both pointers are set inside the scope below and used after it. By then the loaded network
    // is gone, and only copy can keep their objects alive.
    LdfSignal *oldA = nullptr;
    LdfFrame *frame = nullptr;
    {
        LoadedText loaded(basicHeader() + kSignals
                          + "Frames {\n  F: 0x10, M, 1 {\n    A, 0;\n  }\n}\n"
                            "Signals {\n  A: 4, 0, S2, S1;\n}\n");
        QVERIFY(loaded.ok);
        frame = loaded.net().frames.value(0x10);
        oldA = frame->signalOffsets.value(QStringLiteral("A")).signal;
        // The second Signals section put a new A with 4 bits into the map, but the frame was read
        // before it and still points to the A with 8 bits. Deleting an object as soon as it is
        // replaced would leave the frame with a dangling pointer.
        QVERIFY(oldA != loaded.net().signalsByName.value(QStringLiteral("A")));
        QCOMPARE(oldA->size, quint8(8));
        // The assignment has to come before the scope ends, while the original still holds the
        // objects that copy is to share.
        copy = loaded.net();
    }
    // The addresses are the same as before, so copying a network does not clone its objects. A
    // change made through one copy is therefore visible in the other.
    QCOMPARE(copy.frames.value(0x10), frame);
    QCOMPARE(frame->name, QStringLiteral("F"));
    // The old A is no longer in the map of either network, so the copy has to keep more alive than
    // what its maps can reach.
    QCOMPARE(oldA->size, quint8(8));
    QCOMPARE(frame->publisher->name, QStringLiteral("M"));
    QCOMPARE(copy.signalsByName.value(QStringLiteral("A"))->size, quint8(4));
}

void LdfReaderTest::objectsPutInByHandAreNotDeleted()
{
    // A network does not own what is put into its maps by hand. These objects live on the stack,
    // where a delete would be undefined behaviour, so the caller stays responsible for them and
    // has to keep them alive as long as the network uses them.
    LdfMasterNode master(QStringLiteral("M"), 5, 0.1);
    LdfSignal signal(QStringLiteral("S"), 8, Scalar, {0}, &master, {});
    // The order of the three matters: the signal points to the master and the frame to both.
    // Locals are destroyed in reverse order, so no object is outlived by one that points to it.
    LdfFrame frame(QStringLiteral("F"), 1, &master, 1, {{QStringLiteral("S"), SignalOffset{0, &signal}}},
                   {});
    {
        // The network gets a scope of its own so that its destructor runs while the three objects
        // still exist. The lookups inside show that it works with such objects as it does with
        // those the reader made.
        LdfNetwork net;
        net.nodes.insert(master.name, &master);
        net.signalsByName.insert(signal.name, &signal);
        net.frames.insert(frame.id, &frame);
        QCOMPARE(net.getFrameByName(QStringLiteral("F")), &frame);
        QCOMPARE(net.getTxFramesForNode(QStringLiteral("M")), QList<LdfFrame *>({&frame}));
    }
    // The stack objects outlive the network untouched (ASan would report a
    // delete of them).
    QCOMPARE(frame.publisher, static_cast<LdfNode *>(&master));
}

CORVANE_TEST_CLASS(LdfReaderTest);
#include "tst_ldfreader.moc"
