// Bad input: truncated, unbalanced, garbage and mutated files load or fail
// cleanly (the suite runs under ASan and UBSan), never hang.
#include "ldftesthelpers.h"
#include "processortimer.h"
#include "testregistry.h"

#include <QtTest>

#include <random>

using namespace ASAM::LDF;
using LdfTest::LoadedText;

namespace {

// A file that can't be opened gives an empty array, just like an empty file. Callers therefore
// check isEmpty() first, which also keeps the modulo by text.size() in randomMutationsOfFixtures
// from dividing by zero.
QByteArray fixture(const QString &name)
{
    QFile file(CorvaneTest::dataPath(name));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// Loads text quietly (bad input writes messages) and touches the result.
bool loadQuietly(const QByteArray &text, QStringList *messages = nullptr)
{
    // The message handler is global to the process and replaces the one QtTest installs, so
    // QTest::ignoreMessage sees nothing while text loads here. Every path out of this function has
    // to reach the call that puts the previous handler back.
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext &, const QString &) {});
    bool ok = false;
    {
        LoadedText loaded(text);
        ok = loaded.ok;
        if (messages)
            *messages = loaded.file->messages();
        // Walk everything the reader made.
        const LdfNetwork &net = loaded.net();
        // Eight bytes is the largest LIN frame payload. The buffer is shared by all frames and not
        // cleared between signals.
        QByteArray data(8, '\0');
        for (const LdfFrame *frame : net.frames) {
            for (const SignalOffset &entry : frame->signalOffsets) {
                // All 64 bits are set, so a signal of any width is offered more than or exactly
                // its largest raw value. Results are dropped here and below: the calls are made so
                // that the sanitizers can watch them.
                frame->encode(data, ~0ULL, entry.signal->name);
                QString text, description;
                frame->getTextValues(data, entry.signal->name, text, description);
                entry.signal->physicalToRawValue(entry.signal->maximumPhyValue());
            }
        }
        for (const LdfScheduleTable *table : net.scheduleTables) {
            for (const ScheduleEntry &entry : table->entries) {
                // A damaged table may name a frame that does not exist, so each name is tried in
                // both lookups whatever its kind.
                net.getFrameByName(entry.name);
                net.getEventTriggeredFrameByName(entry.name);
            }
        }
    }
    qInstallMessageHandler(previous);
    return ok;
}

} // namespace

// QtTest finds tests through the private slots and runs a slot once per row of the slot with the
// same name plus _data, so the two names must change together.
class LdfRobustnessTest : public QObject
{
    Q_OBJECT

private slots:
    void unbalancedBlocksFail_data();
    void unbalancedBlocksFail();
    void extraClosingBraces();
    void garbageFails_data();
    void garbageFails();
    void everyTruncationOfAFixture();
    void randomMutationsOfFixtures();
    void pathologicalTextsFinish_data();
    void pathologicalTextsFinish();
};

void LdfRobustnessTest::unbalancedBlocksFail_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("block");
    QTest::addColumn<QString>("error");
    const QString unclosed = QStringLiteral("unexpected end of file");
    QTest::newRow("file ends after the header")
        << QByteArray("LIN_description_file;\nNodes {\n") << "Nodes" << unclosed;
    QTest::newRow("file ends inside a frame")
        << QByteArray("LIN_description_file;\nNodes {\nMaster: M, 5 ms, 1 ms;\nSlaves: S;\n}\n"
                      "Signals {\nA: 8, 0, M, S;\n}\nFrames {\n  F: 0x10, M, 1 {\n    A, 0;\n")
        << "Frames" << unclosed;
    QTest::newRow("one brace missing at the end")
        << QByteArray("Schedule_tables {\n  T {\n    F delay 10 ms;\n  }\n") << "Schedule_tables" << unclosed;
    // Depth goes 1 for the header, 3 after the two braces, then 2 after the single closing one, so
    // the block is still open at the end.
    QTest::newRow("more '{' than '}' on a line")
        << QByteArray("Signals {\n  A: 8, {{0, M;\n}\n") << "Signals" << unclosed;
    QTest::newRow("header without brace never opened")
        << QByteArray("Signals\nA: 8, 0, M, S;\n") << "Signals"
        << QStringLiteral("is not followed by '{'");
    QTest::newRow("no newline at the end")
        << QByteArray("Nodes {\n Master: M, 5 ms, 1 ms; Slaves: S;") << "Nodes" << unclosed;
}

void LdfRobustnessTest::unbalancedBlocksFail()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, block);
    QFETCH(QString, error);
    // This has to be set before the load, and QtTest fails the test if the warning never comes.
    // The text is escaped because one row contains '{', which has a meaning in regular
    // expressions. LoadedText is used directly, since loadQuietly would hide the warning from
    // QtTest.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(error)));
    ProcessorTimer timer;
    timer.start();
    LoadedText loaded(text);
    QVERIFY(timer.elapsed() < kRunawayProcessorMs);
    QVERIFY(!loaded.ok);
    QVERIFY(loaded.file->errorString().contains(error));
    QVERIFY(loaded.file->errorString().contains(QLatin1Char('"') + block + QLatin1Char('"')));
    // The message names the file; its last line is the same text.
    QVERIFY(loaded.file->errorString().startsWith(loaded.file->path.isEmpty()
                                                      ? loaded.dir.path()
                                                      : loaded.file->path));
    QVERIFY(loaded.file->errorString().endsWith(loaded.file->messages().last()));
}

void LdfRobustnessTest::extraClosingBraces()
{
    // A '}' that would take the depth below 0 is not counted: the block
    // ends, and the next one reads normally.
    LoadedText loaded("Nodes {\n  Master: M, 5 ms, 1 ms;\n  Slaves: S1;\n}}}\n"
                      "Signals {\n  A: 8, 0, M, S1;\n}\n}\n");
    QVERIFY(loaded.ok);
    // Master M and slave S1 both count as nodes.
    QCOMPARE(loaded.net().nodes.size(), 2);
    QCOMPARE(loaded.net().signalsByName.size(), 1);
}

void LdfRobustnessTest::garbageFails_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("blank lines") << QByteArray("\n\n   \n\t\n");
    QTest::newRow("prose") << QByteArray("This is not a LIN description file.\nAt all.\n");
    QTest::newRow("a DBC file") << QByteArray("VERSION \"\"\nBU_: A B\nBO_ 100 M: 8 A\n");
    QByteArray binary;
    // The fixed seed gives the same bytes on each run.
    std::mt19937 rng(99);
    for (int i = 0; i < 4096; ++i) {
        char c = char(rng());
        if (c == 'N' || c == 'S' || c == 'F' || c == 'L' || c == 'E' || c == 'n' || c == 's'
            || c == 'f' || c == 'l' || c == 'e')
            c = '#'; // keep block words out of it
        binary.append(c);
    }
    QTest::newRow("random bytes") << binary;
    QTest::newRow("NUL bytes") << QByteArray(1000, '\0');
    QTest::newRow("invalid UTF-8") << QByteArray("\xff\xfe\xed\xa0\x80\xc0\xaf\n\xf4\x90\x80\x80\n");
}

void LdfRobustnessTest::garbageFails()
{
    QFETCH(QByteArray, text);
    QStringList messages;
    QVERIFY(!loadQuietly(text, &messages));
    // last() must not be called on an empty list, so this check comes first.
    QVERIFY(!messages.isEmpty());
    QVERIFY(messages.last().contains(QLatin1String("no LIN description")));
}

void LdfRobustnessTest::everyTruncationOfAFixture()
{
    const QByteArray whole = fixture(QStringLiteral("body_lin21.ldf"));
    QVERIFY(!whole.isEmpty());
    // The uncut file must load, or failures of the cut ones would prove nothing.
    QVERIFY(loadQuietly(whole));
    int failed = 0;
    int loaded = 0;
    // Cuts fall at 0, 13, 26 and so on; each one costs a full load, hence the step. Cut 0 is the
    // empty text that garbageFails also covers.
    for (int cut = 0; cut < whole.size(); cut += 13) {
        if (loadQuietly(whole.left(cut)))
            ++loaded;
        else
            ++failed;
    }
    // Most cuts fall inside a block and fail; the others load what is there.
    QVERIFY(failed > 0);
    QVERIFY(loaded > 0);
}

void LdfRobustnessTest::randomMutationsOfFixtures()
{
    const QStringList names = {QStringLiteral("body_lin21.ldf"), QStringLiteral("seat_lin20.ldf"),
                               QStringLiteral("climate_lin22.ldf")};
    // One generator serves all the fixtures in turn, so adding or reordering names changes the
    // mutations of those that follow.
    std::mt19937 rng(1234);
    const char interesting[] = "{};:,\"/ 0x\n\t{}ms";
    for (const QString &name : names) {
        const QByteArray whole = fixture(name);
        QVERIFY(!whole.isEmpty());
        for (int round = 0; round < 40; ++round) {
            QByteArray text = whole;
            const int edits = 1 + int(rng() % 8);
            for (int e = 0; e < edits; ++e) {
                // The text must not become empty here. At most 7 edits come before the last one
                // and each removes up to 40 bytes, so a fixture needs more than 280 bytes.
                const int at = int(rng() % uint(text.size()));
                switch (rng() % 4) {
                case 0:
                    // The minus 1 leaves out the terminating NUL, so 16 characters can be drawn.
                    // Braces are listed twice and come up twice as often as the others.
                    text[at] = interesting[rng() % (sizeof(interesting) - 1)];
                    break;
                case 1:
                    // Removes 1 to 40 bytes; QByteArray stops at the end of the text if fewer
                    // remain.
                    text.remove(at, 1 + int(rng() % 40));
                    break;
                case 2:
                    // Copies 0 to 59 bytes from elsewhere in the same text, which can duplicate
                    // entries or leave half a block in a strange place.
                    text.insert(at, text.mid(int(rng() % uint(text.size())), int(rng() % 60)));
                    break;
                default:
                    text[at] = char(rng());
                    break;
                }
            }
            // The result is ignored because a mutated file may still be valid.
            loadQuietly(text); // must neither crash nor hang
        }
    }
}

void LdfRobustnessTest::pathologicalTextsFinish_data()
{
    QTest::addColumn<QByteArray>("text");
    // The 2000 entries share one line of 36,000 characters and none is finished. A reader that
    // searched on to the end from each start would do quadratic work, which is what the time limit
    // is there to show.
    QByteArray longLine = "Frames {\n";
    for (int i = 0; i < 2000; ++i)
        longLine += "F: 1, M, 1 { A, 0 ";
    longLine += "\n}\n";
    QTest::newRow("unfinished frame entries") << longLine;

    QByteArray signalNoise = "Signals {\n";
    for (int i = 0; i < 3000; ++i)
        signalNoise += ": 1, {, :";
    signalNoise += "\n}\n";
    QTest::newRow("signal-like noise") << signalNoise;

    QByteArray nodes = "Nodes {\nMaster: M";
    for (int i = 0; i < 2000; ++i)
        nodes += ", 5 ms";
    nodes += "\n}\n";
    QTest::newRow("nodes with many ms") << nodes;

    // The header and 5000 more braces open, then 5001 close, so this text is balanced and reaches
    // depth 5001.
    QByteArray deep = "Node_attributes {\n";
    for (int i = 0; i < 5000; ++i)
        deep += "{\n";
    for (int i = 0; i < 5001; ++i)
        deep += "}\n";
    QTest::newRow("deep nesting") << deep;

    QByteArray tables = "Schedule_tables {\n";
    for (int i = 0; i < 2000; ++i)
        tables += "T { F delay 1 ms ";
    tables += "\n}\n";
    QTest::newRow("unterminated tables") << tables;

    QByteArray etf = "Event_triggered_frames {\n";
    for (int i = 0; i < 3000; ++i)
        etf += "E: C, 1, ";
    etf += "\n}\n";
    QTest::newRow("event-triggered noise") << etf;
}

void LdfRobustnessTest::pathologicalTextsFinish()
{
    QFETCH(QByteArray, text);
    ProcessorTimer timer;
    timer.start();
    // Loading or failing are both accepted; only the time counts.
    loadQuietly(text);
    QVERIFY2(timer.elapsed() < kRunawayProcessorMs, qPrintable(QString::number(timer.elapsed())));
}

// The class has Q_OBJECT in a .cpp file, so the moc output must be included after its definition.
CORVANE_TEST_CLASS(LdfRobustnessTest);
#include "tst_ldfrobustness.moc"
