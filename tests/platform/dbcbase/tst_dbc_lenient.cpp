#include "largedbcfiles.h"
#include "measurebounds.h"
#include "processortimer.h"
#include "testregistry.h"

#include <Vector/DBC.h>

#include <QTemporaryDir>
#include <QTextCodec>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

using namespace Vector::DBC;

namespace {

int loadText(File &file, const QByteArray &text, const QTemporaryDir &dir)
{
    const QString path = dir.filePath(QStringLiteral("test.dbc"));
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return -1;
    out.write(text);
    out.close();
    return file.load(path);
}

// What a load kept, compactly: messages in identifier order as
// "name:signals", each signal marked "*" when it is a multiplexor switch,
// "@n" when switch value n selects it, "{n}" with n value descriptions and
// '"' with a comment.
QString summary(const Network &network)
{
    QStringList messages;
    for (const Message &m : network.messages) {
        QStringList names;
        for (const Signal &s : m.signalMap) {
            QString n = s.name;
            if (s.isMultiplexorSwitch)
                n += QLatin1Char('*');
            if (s.isMultiplexed)
                n += QStringLiteral("@%1").arg(s.multiplexerSwitchValue);
            if (!s.valueDescriptions.isEmpty())
                n += QStringLiteral("{%1}").arg(s.valueDescriptions.size());
            if (!s.comment.isEmpty())
                n += QLatin1Char('"');
            names << n;
        }
        messages << m.name + QLatin1Char(':') + names.join(QLatin1Char(','));
    }
    return messages.join(QLatin1Char('|'));
}

// Lines 1 to 4; every case starts on line 5.
const QByteArray head = "VERSION \"\"\nBU_: A\nBO_ 1 Good: 8 A\n SG_ S : 0|8@1+ (1,0) [0|0] \"\" A\n";
// Read after the case: the rest of the file still loads.
const QByteArray tail = "BO_ 3 After: 8 A\n SG_ T : 0|8@1+ (1,0) [0|0] \"\" A\n";

} // namespace

// Files from the field carry slips that other tools read past. A statement
// that cannot be read costs that statement, with a warning naming the file
// and line; only what would make decoding unsafe is left out.
class DbcLenientTest : public QObject
{
    Q_OBJECT

private slots:
    void classicMessageLongerThanAFrameIsTold_data();
    void classicMessageLongerThanAFrameIsTold();
    void unreadableStatementsAreSkipped_data();
    void unreadableStatementsAreSkipped();
    void fileWithoutReadableMessageFails_data();
    void fileWithoutReadableMessageFails();
    void overlongStatementsAreSkipped_data();
    void overlongStatementsAreSkipped();
    void hugeCommentStaysWithinBounds();
    void largestRealFileLoads();
    void wideSignedSignals_data();
    void wideSignedSignals();
    void textsReadInEitherEncoding_data();
    void textsReadInEitherEncoding();
    void valueListsKeepTheLastTextOfAValue();
    void signalLayoutReadsAlikeHoweverWritten_data();
    void signalLayoutReadsAlikeHoweverWritten();
    void textsKeepWhatTheirBackslashesStandFor_data();
    void textsKeepWhatTheirBackslashesStandFor();
    void laterStatementsFindEverySignal_data();
    void laterStatementsFindEverySignal();
};

void DbcLenientTest::classicMessageLongerThanAFrameIsTold_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<bool>("told");
    QTest::newRow("12 bytes marked classic") << QByteArray("12") << QByteArray("0") << true;
    QTest::newRow("12 bytes marked extended classic") << QByteArray("12") << QByteArray("1") << true;
    QTest::newRow("12 bytes marked CAN FD") << QByteArray("12") << QByteArray("2") << false;
    QTest::newRow("12 bytes without a mark: CAN FD by its length") << QByteArray("12") << QByteArray()
                                                                    << false;
    QTest::newRow("8 bytes marked classic") << QByteArray("8") << QByteArray("0") << false;
}

// A classic frame carries 8 bytes: the rest of such a message is never sent.
void DbcLenientTest::classicMessageLongerThanAFrameIsTold()
{
    QFETCH(QByteArray, message);
    QFETCH(QByteArray, format);
    QFETCH(bool, told);
    QByteArray text = "VERSION \"\"\nBU_: A\nBO_ 1 Long: " + message
                      + " A\n SG_ S : 0|8@1+ (1,0) [0|0] \"\" A\n"
                        "BA_DEF_ BO_ \"VFrameFormat\" ENUM \"StandardCAN\",\"ExtendedCAN\",\"CAN_FD\";\n"
                        "BA_DEF_DEF_ \"VFrameFormat\" \"StandardCAN\";\n";
    if (!format.isEmpty())
        text += "BA_ \"VFrameFormat\" BO_ 1 " + format + ";\n";
    else
        text.replace("BA_DEF_DEF_ \"VFrameFormat\" \"StandardCAN\";\n", "");
    QTemporaryDir dir;
    File file;
    QCOMPARE(loadText(file, text, dir), int(File::Ok));
    const QStringList warnings = file.warnings();
    if (!told) {
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
        return;
    }
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(warnings.first().startsWith(QStringLiteral("message Long is 12 bytes long but marked as classic CAN")),
             qPrintable(warnings.first()));
}

void DbcLenientTest::unreadableStatementsAreSkipped_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("withTail");
    QTest::addColumn<QString>("kept");
    QTest::addColumn<QString>("warning"); // empty: none

    const QString good = QStringLiteral("Good:S");
    const QString after = QStringLiteral("|After:T");
    QTest::newRow("signal comment without the signal name")
        << QByteArray("CM_ SG_ 1 \"no name\";\n") << true << good + after
        << "line 5: skipped CM_: expected a name in CM_ SG_, found 'no name'";
    QTest::newRow("comment with a bare number")
        << QByteArray("CM_ 1 \"bare\";\n") << true << good + after
        << "line 5: skipped CM_: unexpected '1' in CM_";
    QTest::newRow("VAL_ without ';' keeps its values")
        << QByteArray("VAL_ 1 S 0 \"Off\" 1 \"On\"\n") << true << "Good:S{2}" + after
        << "line 5: VAL_ has no closing ';'";
    QTest::newRow("VAL_ without ';' at the end of the file")
        << QByteArray("VAL_ 1 S 0 \"Off\" 1 \"On\"") << false << "Good:S{2}"
        << "line 5: VAL_ has no closing ';'";
    QTest::newRow("CM_ without ';' keeps its text")
        << QByteArray("CM_ SG_ 1 S \"kept\"\n") << true << "Good:S\"" + after
        << "line 5: CM_ has no closing ';'";
    QTest::newRow("message and signal names starting with a digit")
        << QByteArray("BO_ 2 2017_5: 8 A\n SG_ 0_COUNTER : 0|4@1+ (1,0) [0|0] \"\" A\n"
                      " SG_ 64_BIT_LE : 0|64@1+ (1,0) [0|1] \"\" A\n")
        << true << good + "|2017_5:0_COUNTER,64_BIT_LE" + after << "";
    QTest::newRow("bare m multiplexer is the switch")
        << QByteArray("BO_ 2 Mux: 8 A\n SG_ Sel m : 0|2@1+ (1,0) [0|3] \"\" A\n"
                      " SG_ V m1 : 8|8@1+ (1,0) [0|0] \"\" A\n")
        << true << good + "|Mux:Sel*,V@1" + after
        << "line 6: signal Sel has the multiplexer indicator 'm': read as the switch 'M'";
    QTest::newRow("signal over 64 bits")
        << QByteArray("BO_ 2 Big: 8 A\n SG_ Text : 0|1600@1+ (1,0) [0|4.4E+481] \"\" A\n"
                      " SG_ Ok : 0|8@1+ (1,0) [0|0] \"\" A\n")
        << true << good + "|Big:Ok" + after
        << "line 6: signal Text of message Big is 1600 bits wide (1 to 64 allowed): left out";
    QTest::newRow("signal of length 0")
        << QByteArray("BO_ 2 Zero: 8 A\n SG_ X : 0|0@1+ (1,0) [0|0] \"\" A\n") << true
        << good + "|Zero:" + after << "line 6: signal X of message Zero is 0 bits wide";
    QTest::newRow("intel signal past the payload")
        << QByteArray("BO_ 2 Short: 2 A\n SG_ Out : 8|16@1+ (1,0) [0|0] \"\" A\n") << true
        << good + "|Short:" + after << "line 6: signal Out lies outside message Short of 2 bytes: left out";
    QTest::newRow("motorola signal past the payload")
        << QByteArray("BO_ 2 Short: 1 A\n SG_ Out : 7|9@0+ (1,0) [0|0] \"\" A\n") << true
        << good + "|Short:" + after << "line 6: signal Out lies outside message Short of 1 bytes";
    QTest::newRow("motorola signal filling the payload is kept")
        << QByteArray("BO_ 2 Fit: 2 A\n SG_ In : 7|16@0+ (1,0) [0|0] \"\" A\n") << true
        << good + "|Fit:In" + after << "";
    QTest::newRow("identifier out of range leaves out the message")
        << QByteArray("BO_ 1073743490 Odd: 8 A\n SG_ X : 0|8@1+ (1,0) [0|0] \"\" A\n") << true
        << good + after
        << "line 5: skipped BO_ and its signals: message identifier 1073743490 out of range";
    QTest::newRow("message longer than 64 bytes")
        << QByteArray("BO_ 2 Long: 100 A\n SG_ X : 0|8@1+ (1,0) [0|0] \"\" A\n") << true
        << good + after << "line 5: skipped BO_ and its signals: message Long is 100 bytes long (at most 64)";
    QTest::newRow("duplicate identifier keeps the first message")
        << QByteArray("BO_ 1 Again: 8 A\n SG_ Y : 0|8@1+ (1,0) [0|0] \"\" A\n") << true
        << good + after
        << "line 5: message Again has the identifier 0x1 of message Good: left out with its signals";
    QTest::newRow("duplicate signal name keeps the first signal")
        << QByteArray("BO_ 2 Twice: 8 A\n SG_ T : 0|8@1+ (1,0) [0|0] \"\" A\n"
                      " SG_ T : 8|8@1+ (1,0) [0|0] \"\" A\n")
        << true << good + "|Twice:T" + after << "line 7: message Twice has a second signal T: left out";
    QTest::newRow("attribute type BOOL")
        << QByteArray("BA_DEF_ BO_ \"Receivable\" BOOL False True;\nBA_ \"Receivable\" BO_ 1 True;\n")
        << true << good + after << "line 5: attribute Receivable has the type BOOL, read as an enumeration";
    QTest::newRow("attribute type ENU")
        << QByteArray("BA_DEF_ BO_ \"GenMsgSendType\" ENU;\nBA_ \"GenMsgSendType\" BO_ 1 \"\";\n")
        << true << good + after << "line 5: attribute GenMsgSendType has the type ENU";
    QTest::newRow("byte order 2")
        << QByteArray("BO_ 2 M2: 8 A\n SG_ X : 0|8@2+ (1,0) [0|0] \"\" A\n SG_ Y : 8|8@1+ (1,0) [0|0] \"\" A\n")
        << true << good + "|M2:Y" + after << "line 6: skipped SG_: 2 out of range in SG_ (byte order) (0 to 1)";
    QTest::newRow("stray character")
        << QByteArray("BO_ 2 M2: 8 A\n SG_ X : 0|8@1+ (1,0) [0|0] \"\" A #\n SG_ Y : 8|8@1+ (1,0) [0|0] \"\" A\n")
        << true << good + "|M2:X,Y" + after << "line 6: skipped text: unexpected character '#'";
    QTest::newRow("float type on a signal of 8 bits")
        << QByteArray("SIG_VALTYPE_ 1 S : 1;\n") << true << good + after
        << "line 5: skipped SIG_VALTYPE_: signal S has 8 bits, not those of its float type";
    QTest::newRow("unknown statement without ';'")
        << QByteArray("SIG_GROUP_ 1 G 1 : S\n") << true << good + after << "line 5: SIG_GROUP_ has no closing ';'";
    QTest::newRow("attribute default without ';'")
        << QByteArray("BA_DEF_DEF_ \"X\" 1\nBA_ \"X\" 2;\n") << true << good + after
        << "line 5: BA_DEF_DEF_ has no closing ';'";
    QTest::newRow("word that begins no statement")
        << QByteArray("NOT_A_STATEMENT 1 2;\n") << true << good + after
        << "line 5: skipped NOT_A_STATEMENT: unknown statement 'NOT_A_STATEMENT'";
    QTest::newRow("text without closing quote")
        << QByteArray("CM_ BO_ 1 \"open\nBO_ 3 After: 8 A\n") << false << good + "|After:"
        << "line 5: skipped CM_: expected a quoted text in CM_ BO_, found text has no closing quote";
    QTest::newRow("signal before any message")
        << QByteArray("BA_ \"X\" 1;\n SG_ X : 0|8@1+ (1,0) [0|0] \"\" A\n") << true << good + after
        << "line 6: skipped SG_: signal outside a message";
}

void DbcLenientTest::unreadableStatementsAreSkipped()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, withTail);
    QFETCH(QString, kept);
    QFETCH(QString, warning);

    QTemporaryDir dir;
    File file;
    QCOMPARE(loadText(file, head + text + (withTail ? tail : QByteArray()), dir), int(File::Ok));
    QCOMPARE(summary(file.network), kept);
    const QStringList warnings = file.warnings();
    if (warning.isEmpty()) {
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
        return;
    }
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(warnings.first().startsWith(dir.filePath(QStringLiteral("test.dbc")) + QStringLiteral(": ")),
             qPrintable(warnings.first()));
    QVERIFY2(warnings.first().contains(warning), qPrintable(warnings.first()));
}

void DbcLenientTest::fileWithoutReadableMessageFails_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("error"); // empty: loads as an empty database
    const QByteArray top = "VERSION \"\"\nBU_: A\n";
    QTest::newRow("open text") << top + "CM_ \"never closed;\n" << "line 3: unexpected text has no closing quote in CM_";
    QTest::newRow("signal outside message") << top + " SG_ X : 0|8@1+ (1,0) [0|0] \"\" A\n" << "line 3: signal outside a message";
    QTest::newRow("message of 100 bytes") << top + "BO_ 1 M: 100 A\n" << "line 3: message M is 100 bytes long";
    QTest::newRow("identifier beyond 32 bits") << top + "BO_ 4294967296 M: 8 A\n" << "line 3: 4294967296 out of range";
    QTest::newRow("identifier beyond 29 bits") << top + "BO_ 1073743490 M: 8 A\n" << "line 3: message identifier 1073743490 out of range";
    QTest::newRow("number where a name belongs") << top + "BO_ 1 2: 8 A\n" << "line 3: expected a name in BO_";
    QTest::newRow("plain text") << QByteArray("hello world\n") << "line 1: unknown statement 'hello'";
    QTest::newRow("binary") << QByteArray("\x01\x02PK\x03\x04", 6) << "line 1: unexpected character";
    QTest::newRow("header only is an empty database") << top << "";
    QTest::newRow("empty file is an empty database") << QByteArray() << "";
}

void DbcLenientTest::fileWithoutReadableMessageFails()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, error);
    QTemporaryDir dir;
    File file;
    file.network.name = QStringLiteral("before");
    const int status = loadText(file, text, dir);
    if (error.isEmpty()) {
        QCOMPARE(status, int(File::Ok));
        QVERIFY(file.network.messages.isEmpty());
        return;
    }
    QCOMPARE(status, int(File::ParseError));
    QVERIFY2(file.errorString().startsWith(dir.filePath(QStringLiteral("test.dbc")) + QStringLiteral(": ")),
             qPrintable(file.errorString()));
    QVERIFY2(file.errorString().contains(error), qPrintable(file.errorString()));
    QCOMPARE(file.network.name, QStringLiteral("before"));
}

// One value or statement longer than any real file has is skipped with a
// warning, never held whole; the statements around it load.
void DbcLenientTest::overlongStatementsAreSkipped_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("kept");
    QTest::addColumn<QString>("warning");

    const int over = 1 << 20; // the longest value kept, in characters
    QTest::newRow("comment over the value limit")
        << "CM_ BO_ 1 \"" + QByteArray(over + 1, 'x') + "\";\n" << "Good:S|After:T"
        << "line 5: skipped CM_: expected a quoted text in CM_ BO_, found text longer than 1048576 characters";
    QTest::newRow("comment at the value limit")
        << "CM_ SG_ 1 S \"" + QByteArray(over, 'x') + "\";\n" << "Good:S\"|After:T" << "";
    QTest::newRow("name over the value limit")
        << "BO_ 2 " + QByteArray(over + 1, 'N') + ": 8 A\n SG_ X : 0|8@1+ (1,0) [0|0] \"\" A\n"
        << "Good:S|After:T" << "line 5: skipped BO_ and its signals: expected a name in BO_, found name or number longer than 1048576 characters";
    // 17 MiB of value descriptions in one statement.
    QByteArray pairs;
    const QByteArray pair = "1 \"" + QByteArray(1020, 'v') + "\" ";
    while (pairs.size() <= (17 << 20))
        pairs += pair;
    QTest::newRow("statement over the statement limit")
        << "VAL_ 1 S " + pairs + ";\n" << "Good:S|After:T"
        << "line 5: skipped VAL_: expected a value or ';', found statement longer than 16777216 characters";
}

void DbcLenientTest::overlongStatementsAreSkipped()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, kept);
    QFETCH(QString, warning);
    QTemporaryDir dir;
    File file;
    QCOMPARE(loadText(file, head + text + tail, dir), int(File::Ok));
    QCOMPARE(summary(file.network), kept);
    if (warning.isEmpty()) {
        QVERIFY2(file.warnings().isEmpty(), qPrintable(file.warnings().join(QLatin1Char('\n'))));
    } else {
        QCOMPARE(file.warnings().size(), 1);
        QVERIFY2(file.warnings().first().endsWith(warning), qPrintable(file.warnings().first()));
    }
}

// A 100 MB comment (the size limit for a file is 256 MB): the load must
// not run away (its speed is bench_dbc's concern) and must hold at most
// four times the file's size plus
// 64 MiB at its peak (the bytes, then the text at two bytes a character;
// the comment itself is never copied). Measured in Release builds only: the
// sanitizers multiply both. The refusal itself is checked in every build by
// overlongStatementsAreSkipped.
void DbcLenientTest::hugeCommentStaysWithinBounds()
{
#if !defined(NDEBUG) || defined(__SANITIZE_ADDRESS__)
    QSKIP("time and memory bounds are checked in Release builds");
#else
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("huge.dbc"));
    {
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(head);
        out.write("CM_ BO_ 1 \"");
        const QByteArray chunk(1 << 20, 'c');
        for (int i = 0; i < 100; ++i)
            out.write(chunk);
        out.write("\";\n");
        out.write(tail);
    }
    const qint64 size = QFileInfo(path).size();

    // Resets the peak resident size to the current one.
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1)
        QSKIP("the peak resident size cannot be reset here");
    clear.close();
    const qint64 before = statusKiB("VmRSS:");

    ProcessorTimer timer;
    timer.start();
    File file;
    QCOMPARE(file.load(path), int(File::Ok));
    const qint64 ms = timer.elapsed();
    const qint64 peakGrowth = (statusKiB("VmHWM:") - before) * 1024;

    QCOMPARE(summary(file.network), QStringLiteral("Good:S|After:T"));
    QCOMPARE(file.warnings().size(), 1);
    qInfo("%lld MB comment: %lld ms, peak %lld MB above the start", size >> 20, ms, peakGrowth >> 20);
    QVERIFY2(ms < kRunawayProcessorMs, qPrintable(QString::number(ms)));
    QVERIFY2(peakGrowth <= 4 * size + (64 << 20), qPrintable(QString::number(peakGrowth)));
#endif
}

// The bounds leave room for the largest databases in use: a file of over 7 MB,
// 4,000 messages with 28 signals each, comments and value descriptions,
// loads whole, without a warning and without running away (Release builds
// only; bench_dbc measures how fast; the corpus test loads real files in
// every build).
void DbcLenientTest::largestRealFileLoads()
{
#if !defined(NDEBUG) || defined(__SANITIZE_ADDRESS__)
    QSKIP("the largest files are loaded in Release builds");
#else
    const int messages = kLargestRealShapeMessages;
    const int perMessage = kLargestRealShapeSignals;
    const QByteArray text = largestRealShapeDbc();
    QVERIFY(text.size() > 7000000);

    QTemporaryDir dir;
    File file;
    ProcessorTimer timer;
    timer.start();
    QCOMPARE(loadText(file, text, dir), int(File::Ok));
    const qint64 ms = timer.elapsed();
    qInfo("%d MB, %d messages: %lld ms", int(text.size() >> 20), messages, ms);
    QVERIFY2(file.warnings().isEmpty(), qPrintable(file.warnings().value(0)));
    QCOMPARE(file.network.messages.size(), messages);
    QCOMPARE(file.network.messages.last().signalMap.size(), perMessage);
    QVERIFY2(ms < kRunawayProcessorMs, qPrintable(QString::number(ms)));
#endif
}

// 63- and 64-bit signed signals of both signs: the sign extension must not
// overflow, and the value descriptions key the signed value.
void DbcLenientTest::wideSignedSignals_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<qint64>("raw");
    QTest::addColumn<QString>("description");

    const qint64 min64 = std::numeric_limits<qint64>::min();
    const qint64 max64 = std::numeric_limits<qint64>::max();
    // Intel, so the payload's first byte is the lowest.
    QTest::newRow("63 bits, most negative") << "S63" << QByteArray("0000000000000040") << -(qint64(1) << 62) << "";
    QTest::newRow("63 bits, minus one") << "S63" << QByteArray("FFFFFFFFFFFFFF7F") << qint64(-1) << "Minus one";
    QTest::newRow("63 bits, most positive") << "S63" << QByteArray("FFFFFFFFFFFFFF3F") << (qint64(1) << 62) - 1 << "";
    QTest::newRow("63 bits, bit 63 not its own") << "S63" << QByteArray("0100000000000080") << qint64(1) << "One";
    QTest::newRow("64 bits, most negative") << "S64" << QByteArray("0000000000000080") << min64 << "";
    QTest::newRow("64 bits, minus one") << "S64" << QByteArray("FFFFFFFFFFFFFFFF") << qint64(-1) << "Minus one";
    QTest::newRow("64 bits, most positive") << "S64" << QByteArray("FFFFFFFFFFFFFF7F") << max64 << "";
    // Motorola, most significant bit first from bit 7 of byte 0.
    QTest::newRow("63 bits motorola, negative") << "B63" << QByteArray("8000000000000000") << -(qint64(1) << 62) << "";
    QTest::newRow("63 bits motorola, positive") << "B63" << QByteArray("7FFFFFFFFFFFFFFE") << (qint64(1) << 62) - 1 << "";
}

void DbcLenientTest::wideSignedSignals()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, payload);
    QFETCH(qint64, raw);
    QFETCH(QString, description);

    QTemporaryDir dir;
    File file;
    QCOMPARE(loadText(file,
                      "BO_ 1 Wide: 8 A\n"
                      " SG_ S63 : 0|63@1- (1,0) [0|0] \"\" A\n"
                      " SG_ S64 : 0|64@1- (1,0) [0|0] \"\" A\n"
                      " SG_ B63 : 7|63@0- (1,0) [0|0] \"\" A\n"
                      "VAL_ 1 S63 -1 \"Minus one\" 1 \"One\";\n"
                      "VAL_ 1 S64 -1 \"Minus one\";\n",
                      dir),
             int(File::Ok));
    const Signal *s = file.network.findMsgByID(1, false)->findSignalByName(name);
    QVERIFY(s);
    const QByteArray data = QByteArray::fromHex(payload);
    const std::vector<uchar> bytes(data.begin(), data.end());
    QCOMPARE(s->signedRaw(s->decode(bytes.data())), raw);
    double value = 0;
    QVERIFY(s->processAsDouble(bytes.data(), value));
    QCOMPARE(value, double(raw));
    QString text, desc;
    QCOMPARE(s->getTextValues(bytes.data(), text, desc), !description.isEmpty());
    QCOMPARE(desc, description);
}

// Files come in UTF-8 or in the Windows code page; names may hold letters
// beyond ASCII, and blanks beyond ASCII separate like spaces.
void DbcLenientTest::textsReadInEitherEncoding_data()
{
    const QString text = QStringLiteral(
        "BU_: Steuerger\u00e4t\n"
        "BO_ 1 Gr\u00fc\u00dfe: 8 Steuerger\u00e4t\n"
        " SG_ Temperatur\u00b5 : 0|8@1+ (1,0) [0|0] \"\u00b0C\" Steuerger\u00e4t\n"
        "CM_ SG_ 1 Temperatur\u00b5\u00a0\"\u00c4u\u00dferes \\\"Ma\u00df\\\"\";\n"
        "VAL_ 1 Temperatur\u00b5 0 \"\u00dcberlast\" 1 \"\u20ac\";\n");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("UTF-8") << text.toUtf8();
    QTest::newRow("UTF-8 with a byte order mark") << QByteArray("\xEF\xBB\xBF") + text.toUtf8();
    QTest::newRow("Windows code page") << QTextCodec::codecForName("windows-1252")->fromUnicode(text);
}

void DbcLenientTest::textsReadInEitherEncoding()
{
    QFETCH(QByteArray, bytes);

    QTemporaryDir dir;
    File file;
    QCOMPARE(loadText(file, bytes, dir), int(File::Ok));
    QVERIFY2(file.warnings().isEmpty(), qPrintable(file.warnings().join(QLatin1Char('\n'))));
    QCOMPARE(file.network.nodes.keys(), QStringList{QStringLiteral("Steuerger\u00e4t")});
    const Message *m = file.network.findMsgByID(1, false);
    QVERIFY(m);
    QCOMPARE(m->name, QStringLiteral("Gr\u00fc\u00dfe"));
    QCOMPARE(m->transmitter, QStringLiteral("Steuerger\u00e4t"));
    const Signal *s = m->findSignalByName(QStringLiteral("Temperatur\u00b5"));
    QVERIFY(s);
    QCOMPARE(s->unit, QStringLiteral("\u00b0C"));
    QCOMPARE(s->receivers, QStringList{QStringLiteral("Steuerger\u00e4t")});
    QCOMPARE(s->comment, QStringLiteral("\u00c4u\u00dferes \"Ma\u00df\""));
    QCOMPARE(s->valueDescriptions.value(0), QStringLiteral("\u00dcberlast"));
    QCOMPARE(s->valueDescriptions.value(1), QStringLiteral("\u20ac"));
}

// Value lists are often written alike for many signals; a value listed
// twice keeps the text given last, whichever signal the list belongs to.
void DbcLenientTest::valueListsKeepTheLastTextOfAValue()
{
    QTemporaryDir dir;
    File file;
    QCOMPARE(loadText(file,
                      "BO_ 1 M: 8 A\n"
                      " SG_ S1 : 0|8@1+ (1,0) [0|0] \"\" A\n"
                      " SG_ S2 : 8|8@1+ (1,0) [0|0] \"\" A\n"
                      " SG_ S3 : 16|8@1+ (1,0) [0|0] \"\" A\n"
                      "VAL_TABLE_ T 2 \"Two\" 1 \"One\" 2 \"Deux\" ;\n"
                      "VAL_ 1 S1 2 \"Two\" 1 \"One\" 2 \"Deux\" ;\n"
                      "VAL_ 1 S2 2 \"Two\" 1 \"One\" 2 \"Deux\" ;\n"
                      "VAL_ 1 S3 2 \"Deux\" 1 \"One\" 2 \"Two\" ;\n",
                      dir),
             int(File::Ok));
    const ValueDescriptions deux{{1, QStringLiteral("One")}, {2, QStringLiteral("Deux")}};
    QCOMPARE(file.network.valueTables.value(QStringLiteral("T")), deux);
    const Message *m = file.network.findMsgByID(1, false);
    QCOMPARE(m->findSignalByName(QStringLiteral("S1"))->valueDescriptions, deux);
    QCOMPARE(m->findSignalByName(QStringLiteral("S2"))->valueDescriptions, deux);
    const ValueDescriptions two{{1, QStringLiteral("One")}, {2, QStringLiteral("Two")}};
    QCOMPARE(m->findSignalByName(QStringLiteral("S3"))->valueDescriptions, two);
}


void DbcLenientTest::signalLayoutReadsAlikeHoweverWritten_data()
{
    QTest::addColumn<QByteArray>("layout");

    QTest::newRow("plain") << QByteArray("8|12@1- (0.5,-40) [-40|1000]");
    QTest::newRow("blanks and tabs") << QByteArray(" 8 |\t12 @ 1 - ( 0.5 , -40 ) [ -40 | 1000 ] ");
    QTest::newRow("over several lines") << QByteArray("8|12@1-\n (0.5,-40)\n [-40|1000]");
    QTest::newRow("exponents") << QByteArray("8|12@1- (5e-1,-4E1) [-4.0e1|1e+3]");
    QTest::newRow("signs, leading zeros and bare points")
        << QByteArray("+8|012@01- (.50,-040.) [-040|+1000.]");
    QTest::newRow("more digits than a double holds")
        << QByteArray("8|12@1- (0.50000000000000000000001,-40.000000000000000000001) [-40|1000]");
    QTest::newRow("carriage returns") << QByteArray("8|12@1-\r (0.5,-40)\r [-40|1000]");
}

// Most files write a signal's layout plainly on one line and are read by a
// short path; every other way of writing it must read the same.
void DbcLenientTest::signalLayoutReadsAlikeHoweverWritten()
{
    QFETCH(QByteArray, layout);

    QTemporaryDir dir;
    File file;
    QCOMPARE(loadText(file, "BO_ 1 M: 8 A\n SG_ S : " + layout + " \"km/h\" A,B\n", dir), int(File::Ok));
    QCOMPARE(file.warnings(), QStringList());
    const Signal *s = file.network.findMsgByID(1, false)->findSignalByName(QStringLiteral("S"));
    QVERIFY(s);
    QCOMPARE(s->startBit, 8u);
    QCOMPARE(s->bitSize, 12u);
    QCOMPARE(s->byteOrder, '1');
    QCOMPARE(s->valueType, '-');
    QCOMPARE(s->factor, 0.5);
    QCOMPARE(s->offset, -40.0);
    QCOMPARE(s->minimum, -40.0);
    QCOMPARE(s->maximum, 1000.0);
    QCOMPARE(s->unit, QStringLiteral("km/h"));
    QCOMPARE(s->receivers, (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
}

void DbcLenientTest::textsKeepWhatTheirBackslashesStandFor_data()
{
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<QString>("text");

    QTest::newRow("no backslash") << QByteArray("plain") << QStringLiteral("plain");
    QTest::newRow("escaped quote") << QByteArray("say \\\"hi\\\"") << QStringLiteral("say \"hi\"");
    QTest::newRow("escaped backslash") << QByteArray("a\\\\b") << QStringLiteral("a\\b");
    QTest::newRow("backslash before a letter") << QByteArray("C:\\temp") << QStringLiteral("C:\\temp");
    QTest::newRow("escaped backslash at the end") << QByteArray("end\\\\") << QStringLiteral("end\\");
    QTest::newRow("escape beside a letter beyond ASCII")
        << QByteArray("\xc3\xa4\\\"\xc3\xb6") << QStringLiteral("\u00e4\"\u00f6");
}

// Texts are decoded where they are kept, after the file was read through.
void DbcLenientTest::textsKeepWhatTheirBackslashesStandFor()
{
    QFETCH(QByteArray, written);
    QFETCH(QString, text);

    QTemporaryDir dir;
    File file;
    QCOMPARE(loadText(file,
                      "BO_ 1 M: 8 A\n SG_ S : 0|8@1+ (1,0) [0|0] \"" + written + "\" A\n"
                      "CM_ BO_ 1 \"" + written + "\";\n"
                      "VAL_ 1 S 0 \"" + written + "\" 1 \"" + written + "\";\n",
                      dir),
             int(File::Ok));
    QCOMPARE(file.warnings(), QStringList());
    const Message *m = file.network.findMsgByID(1, false);
    QVERIFY(m);
    QCOMPARE(m->comment, text);
    const Signal *s = m->findSignalByName(QStringLiteral("S"));
    QVERIFY(s);
    QCOMPARE(s->unit, text);
    QCOMPARE(s->valueDescriptions.value(0), text);
    QCOMPARE(s->valueDescriptions.value(1), text);
}

// Comments, value descriptions and attributes name a signal by its
// message's identifier and its name, in any order: each must reach its own
// signal, in messages of a few signals and of many, whether the statements
// follow the order the signals were read, go backwards, or name another
// message each time. A left-out message with the same identifier, and
// names no message holds, reach nothing.
void DbcLenientTest::laterStatementsFindEverySignal_data()
{
    QTest::addColumn<int>("signalsPerMessage");
    QTest::addColumn<QString>("order");
    for (const int count : {1, 5, 32, 33, 60}) {
        for (const char *order : {"as read", "backwards", "across messages"})
            QTest::addRow("%d signals, %s", count, order) << count << QString::fromLatin1(order);
    }
}

void DbcLenientTest::laterStatementsFindEverySignal()
{
    QFETCH(int, signalsPerMessage);
    QFETCH(QString, order);
    const int messages = 4;
    auto name = [](int m, int k) { return "S" + QByteArray::number(m) + "_" + QByteArray::number(k); };
    QByteArray text = "VERSION \"\"\nBU_: A\n";
    for (int m = 1; m <= messages; ++m) {
        text += "BO_ " + QByteArray::number(m) + " M" + QByteArray::number(m) + ": 8 A\n";
        for (int k = 0; k < signalsPerMessage; ++k)
            text += " SG_ " + name(m, k) + " : " + QByteArray::number(k) + "|1@1+ (1,0) [0|1] \"\" A\n";
    }
    // The same identifier again: left out with its signals, whose names
    // are the first message's.
    text += "BO_ 1 Again: 8 A\n SG_ " + name(1, 0) + " : 0|1@1+ (1,0) [0|1] \"\" A\n";
    text += "BA_DEF_ SG_ \"Weight\" INT 0 1000;\n";
    QVector<QPair<int, int>> named;
    if (order == QLatin1String("across messages")) {
        for (int k = 0; k < signalsPerMessage; ++k) {
            for (int m = 1; m <= messages; ++m)
                named.append({m, k});
        }
    } else {
        for (int m = 1; m <= messages; ++m) {
            for (int k = 0; k < signalsPerMessage; ++k)
                named.append({m, k});
        }
        if (order == QLatin1String("backwards"))
            std::reverse(named.begin(), named.end());
    }
    for (const auto &n : qAsConst(named)) {
        const QByteArray id = QByteArray::number(n.first);
        const QByteArray tag = QByteArray::number(n.first * 1000 + n.second);
        text += "CM_ SG_ " + id + " " + name(n.first, n.second) + " \"c" + tag + "\";\n";
        text += "VAL_ " + id + " " + name(n.first, n.second) + " 1 \"v" + tag + "\" ;\n";
        text += "BA_ \"Weight\" SG_ " + id + " " + name(n.first, n.second) + " " + QByteArray::number(n.second) + ";\n";
    }
    // Names that no message holds.
    text += "CM_ SG_ 2 " + name(1, 0) + " \"wrong message\";\nCM_ SG_ 1 Missing \"none\";\n"
            "CM_ SG_ 9 " + name(1, 0) + " \"no message\";\n";

    QTemporaryDir dir;
    File file;
    QCOMPARE(loadText(file, text, dir), int(File::Ok));
    QCOMPARE(file.warnings().size(), 1); // the left-out message
    QCOMPARE(file.network.messages.size(), messages);
    for (int m = 1; m <= messages; ++m) {
        const Message &message = file.network.messages.value(unsigned(m));
        QCOMPARE(message.signalMap.size(), signalsPerMessage);
        for (int k = 0; k < signalsPerMessage; ++k) {
            const Signal &signal = message.signalMap.value(QString::fromLatin1(name(m, k)));
            const QString tag = QString::number(m * 1000 + k);
            QCOMPARE(signal.comment, QLatin1Char('c') + tag);
            QCOMPARE(signal.valueDescriptions, (ValueDescriptions{{1, QLatin1Char('v') + tag}}));
            QCOMPARE(signal.attributeValues.value(QStringLiteral("Weight")).number, double(k));
        }
    }
}

CORVANE_TEST_CLASS(DbcLenientTest);
#include "tst_dbc_lenient.moc"
