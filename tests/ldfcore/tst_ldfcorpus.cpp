// LIN description files that nobody on this project wrote (LIN 1.3 to 2.2,
// ISO 17987 and J2602, from a public LDF parser's tests and examples), read
// in place from the shared corpus: each loads, with the warnings it
// deserves, or is refused with a message naming its line; a few values
// decode as the files make certain. Skipped when the corpus is not there.
#include "ldftesthelpers.h"
#include "testregistry.h"

#include <QDir>
#include <QDirIterator>
#include <QtTest>

using namespace ASAM::LDF;

namespace {

// The corpus lies beside the repository (shared/corpus); a worktree lies one
// folder deeper. CORVANE_CORPUS names it elsewhere.
QString corpusRoot()
{
    // The order matters, because the first candidate that holds files.list wins. The environment
    // variable comes first and so overrides the two relative guesses.
    QStringList candidates;
    // An empty variable counts as unset. Otherwise the candidate would be an empty path, and the
    // test below would look for "/files.list" at the root of the file system.
    if (!qEnvironmentVariableIsEmpty("CORVANE_CORPUS"))
        candidates << qEnvironmentVariable("CORVANE_CORPUS");
    // The test data folder lies three levels below the repository folder. The ".." parts stay in
    // the string until canonicalPath() resolves them below.
    const QString repo = QDir(CorvaneTest::dataPath(QString())).absoluteFilePath(QStringLiteral("../../.."));
    candidates << repo + QStringLiteral("/../shared/corpus") << repo + QStringLiteral("/../../shared/corpus");
    for (const QString &candidate : candidates) {
        // A folder counts as the corpus only if files.list is in it; mere existence is not enough.
        // A CORVANE_CORPUS that names a folder without that file is passed over, and the search
        // goes on to the next candidate.
        if (QFileInfo(candidate + QStringLiteral("/files.list")).isFile())
            return QDir(candidate).canonicalPath();
    }
    // The null string means that no corpus was found; initTestCase() turns it into a skip.
    return QString();
}

// Folder prefixes relative to the corpus root. The closing slash belongs to them, since file names
// are appended directly, and the two prefixes keep equal names such as "tests/ldf/..." apart.
const char *const kParser = "c4deszes/ldfparser@2de76f53d1/";
const char *const kParserLater = "c4deszes/ldfparser@967c8ccbc9/";

// Loads one file on construction and keeps the parsed File beside the result. The tests hold it in
// a local variable for as long as they use the network and frames reached through it.
struct Loaded
{
    File file;
    bool ok = false;

    explicit Loaded(const QString &path)
    {
        // Messages printed during the load are swallowed, as many of these files are expected to
        // draw warnings. Nothing is lost to the checks, which read File::messages() instead. The
        // handler is global to the process, so the previous one is put back right after the load;
        // otherwise later tests would run without their output.
        const QtMessageHandler previous =
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
        ok = file.load(path);
        qInstallMessageHandler(previous);
    }
};

QString decodedText(const LdfFrame *frame, const QByteArray &payload, const QString &signal)
{
    QString text, description;
    return frame->getTextValues(payload, signal, text, description) ? text : QStringLiteral("<none>");
}

} // namespace

// Qt Test runs initTestCase() first and pairs each "_data" slot with the test of the same name,
// which then runs once per row. As the class is declared in a .cpp file, its generated .moc has to
// be included at the end.
class LdfCorpusTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void everyFileIsListed();
    void loadsOrIsRefused_data();
    void loadsOrIsRefused();
    void decodedValues_data();
    void decodedValues();

private:
    // Set once in initTestCase() and only read afterwards. It has no closing slash, so the tests
    // add one before the file name.
    QString m_root;
};

void LdfCorpusTest::initTestCase()
{
    m_root = corpusRoot();
    // A skip in initTestCase() also skips the tests that follow, so none of them has to cope with
    // an empty root.
    if (m_root.isEmpty())
        QSKIP("the shared corpus of third-party files is not there");
}

void LdfCorpusTest::everyFileIsListed()
{
    // Every LDF file of the corpus has its row below: a file added to the
    // corpus gets its expectations written down.
    QStringList found;
    QDirIterator it(m_root, {QStringLiteral("*.ldf")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << QDir(m_root).relativeFilePath(it.next());
    // The iterator promises no order, while the comparison below depends on it. Entries in the
    // expected list must stand in sorted order by character code: "lin22.ldf" comes before
    // "lin_diagnostics.ldf" because '2' sorts before '_'.
    found.sort();
    // A missing file fails the comparison just as an added one does. Only this list is compared,
    // so a new file needs an entry here and a row in loadsOrIsRefused_data().
    const QStringList expected = {
        QLatin1String(kParser) + "examples/lin22.ldf",
        QLatin1String(kParser) + "tests/ldf/iso17987.ldf",
        QLatin1String(kParser) + "tests/ldf/j2602_1.ldf",
        QLatin1String(kParser) + "tests/ldf/j2602_1_no_values.ldf",
        QLatin1String(kParser) + "tests/ldf/ldf_with_sporadic_frames.ldf",
        QLatin1String(kParser) + "tests/ldf/lin13.ldf",
        QLatin1String(kParser) + "tests/ldf/lin20.ldf",
        QLatin1String(kParser) + "tests/ldf/lin21.ldf",
        QLatin1String(kParser) + "tests/ldf/lin22.ldf",
        QLatin1String(kParser) + "tests/ldf/lin_diagnostics.ldf",
        QLatin1String(kParser) + "tests/ldf/lin_encoders.ldf",
        QLatin1String(kParser) + "tests/ldf/lin_schedules.ldf",
        QLatin1String(kParser) + "tests/ldf/no_signal_subscribers.ldf",
        QLatin1String(kParserLater) + "examples/network.ldf",
        QLatin1String(kParserLater) + "tests/ldf/logic_error.ldf",
        QLatin1String(kParserLater) + "tests/ldf/syntax_error.ldf",
        QLatin1String(kParserLater) + "tests/ldf/valid.ldf",
    };
    QCOMPARE(found, expected);
}

void LdfCorpusTest::loadsOrIsRefused_data()
{
    // Values are streamed into a row in the order of these columns, and fetched by name and type
    // in the test. A new column needs a value at the same place in each row.
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("messages"); // the refusal last, when refused
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("nodes");
    QTest::addColumn<int>("signalCount");
    QTest::addColumn<int>("frames");
    QTest::addColumn<int>("eventFrames");
    QTest::addColumn<int>("tables");

    const QString p = QLatin1String(kParser), q = QLatin1String(kParserLater);
    const QStringList none;
    // Names the row after its file and fills the first column, so the rows below start with the
    // messages. The return type is spelled out to hand back a reference: further values must go
    // into the row that Qt Test holds, and QTestData cannot be copied.
    auto row = [](const QString &file) -> QTestData & {
        return QTest::newRow(qPrintable(file)) << file;
    };
    // Read as: no messages, loads, 3 nodes, 6 signals, 5 frames, 1 event-triggered frame, 5
    // schedule tables.
    row(p + "examples/lin22.ldf") << none << true << 3 << 6 << 5 << 1 << 5;
    row(p + "tests/ldf/iso17987.ldf")
        << QStringList{"line 14: signals wider than 8 bits are decoded least significant byte "
                       "first: \"LIN_sig_byte_order_big_endian;\" is not applied"}
        << true << 3 << 10 << 8 << 2 << 5;
    row(p + "tests/ldf/j2602_1.ldf") << none << true << 2 << 2 << 2 << 0 << 1;
    row(p + "tests/ldf/j2602_1_no_values.ldf") << none << true << 2 << 2 << 2 << 0 << 1;
    row(p + "tests/ldf/ldf_with_sporadic_frames.ldf") << none << true << 2 << 3 << 1 << 0 << 1;
    row(p + "tests/ldf/lin13.ldf") << none << true << 3 << 49 << 7 << 0 << 2;
    row(p + "tests/ldf/lin20.ldf") << none << true << 2 << 2 << 2 << 0 << 1;
    row(p + "tests/ldf/lin21.ldf") << none << true << 3 << 6 << 5 << 1 << 5;
    row(p + "tests/ldf/lin22.ldf") << none << true << 3 << 6 << 5 << 1 << 5;
    row(p + "tests/ldf/lin_diagnostics.ldf") << none << true << 3 << 6 << 5 << 1 << 5;
    row(p + "tests/ldf/lin_encoders.ldf") << none << true << 2 << 2 << 1 << 0 << 3;
    // Frame identifiers 0x40 to 0x45, which a LIN header cannot carry: once
    // sent as 0x00 to 0x05. The frames are left out, each told.
    QStringList beyond;
    const char *const lateFrames[] = {"LeftLightStatus", "RightLightStatus", "LeftLightSet",
                                      "RightLightSet",   "LeftLightError",   "RightLightError"};
    for (int i = 0; i < 6; ++i)
        beyond << QStringLiteral("line %1: frame \"%2\" has the identifier 0x4%3, outside 0 to 63 "
                                 "(0x00 to 0x3F) of a LIN frame: it was not read")
                      .arg(43 + 3 * i)
                      .arg(QLatin1String(lateFrames[i]))
                      .arg(i);
    // Leaving out the frames does not remove their signals: 6 signals remain with 0 frames, and
    // the event-triggered frame and the 6 tables are still counted.
    row(p + "tests/ldf/lin_schedules.ldf") << beyond << true << 3 << 6 << 0 << 1 << 6;
    // A master without slaves (a keep-alive frame): once no node at all.
    row(p + "tests/ldf/no_signal_subscribers.ldf") << none << true << 1 << 1 << 1 << 0 << 1;
    // Signals and frames published by "MasterECU", a node the file does not
    // declare: the frames are left out, and the user is told.
    row(q + "examples/network.ldf") << QStringList{"line 19: no node named \"MasterECU\" existed"}
                                    << true << 2 << 4 << 0 << 0 << 0;
    row(q + "tests/ldf/logic_error.ldf")
        << QStringList{"line 19: no node named \"MasterECU\" existed"} << true << 2 << 4 << 0 << 0
        << 0;
    // The zeros only fill the columns: for a refused file the test returns before it compares any
    // counts.
    row(q + "tests/ldf/syntax_error.ldf")
        << QStringList{"line 7: \"Nodes\" is not followed by '{' (found \"Master: Master, 5 ms, "
                       "0.1 ms ;\")"}
        << false << 0 << 0 << 0 << 0 << 0;
    row(q + "tests/ldf/valid.ldf") << QStringList{"line 29: no node named \"Slave\" existed"}
                                   << true << 4 << 4 << 1 << 0 << 0;
}

void LdfCorpusTest::loadsOrIsRefused()
{
    QFETCH(QString, file);
    QFETCH(QStringList, messages);
    QFETCH(bool, ok);
    QFETCH(int, nodes);
    QFETCH(int, signalCount);
    QFETCH(int, frames);
    QFETCH(int, eventFrames);
    QFETCH(int, tables);

    const QString path = m_root + QLatin1Char('/') + file;
    Loaded loaded(path);
    QCOMPARE(loaded.ok, ok);
    QCOMPARE(loaded.file.messages(), messages);
    if (!ok) {
        // The error string is the path, a colon and the last message. A row with ok false must
        // therefore list at least the refusal, or last() would be called on an empty list.
        QCOMPARE(loaded.file.errorString(), path + QStringLiteral(": ") + messages.last());
        return;
    }
    // Warnings alone leave the error string empty, as for iso17987.ldf, which loads with one
    // message.
    QVERIFY(loaded.file.errorString().isEmpty());
    const LdfNetwork &net = *loaded.file.network;
    QCOMPARE(net.nodes.size(), nodes);
    QCOMPARE(net.signalsByName.size(), signalCount);
    QCOMPARE(net.frames.size(), frames);
    QCOMPARE(net.eventTriggeredFrames.size(), eventFrames);
    QCOMPARE(net.scheduleTables.size(), tables);
    for (const LdfFrame *frame : net.frames) {
        // A frame whose publisher is unknown must have been left out of the list, not kept with a
        // null publisher. For networks without frames the loop checks nothing.
        QVERIFY(frame->publisher);
        // Every signal fits the frame's data.
        QVERIFY2(frame->requiredLength() <= frame->dataLength(), qPrintable(frame->name));
    }
}

void LdfCorpusTest::decodedValues_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("frame");
    QTest::addColumn<QString>("signal");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("receivers");

    const QString p = QLatin1String(kParser);
    const QString lin22 = p + "tests/ldf/lin22.ldf";
    // LightEncoding: 0 "Off", 1..254 scale 1 offset 100 "lux", 255 "error".
    QTest::newRow("LIN 2.2: a logical value")
        << lin22 << "LSM_Frm1" << "LeftIntLightsSwitch" << QByteArray::fromHex("0000") << "Off"
        << QStringList{"CEM"};
    // The second byte is 0x64 = 100, within 1..254, so 100 * 1 + 100 = 200. The expected text is
    // the number without its unit.
    QTest::newRow("LIN 2.2: a physical value")
        << lin22 << "LSM_Frm1" << "LeftIntLightsSwitch" << QByteArray::fromHex("0064") << "200"
        << QStringList{"CEM"};
    // 255 lies just outside the physical range 1..254, so the logical value's text is expected
    // instead of a number.
    QTest::newRow("LIN 2.2: the error value")
        << lin22 << "LSM_Frm1" << "LeftIntLightsSwitch" << QByteArray::fromHex("00FF") << "error"
        << QStringList{"CEM"};
    QTest::newRow("LIN 2.2: a frame for two slaves")
        << lin22 << "CEM_Frm1" << "InternalLightsRequest" << QByteArray::fromHex("02") << "error"
        << QStringList{"LSM", "RSM"};
    // Temp: 0..250 scale 0.5 offset -40 "degree"; Speed: scale 0.008 offset 250.
    const QString lin13 = p + "tests/ldf/lin13.ldf";
    // Byte 4, counted from 0, is 0x64 = 100, and 100 * 0.5 - 40 = 10.
    QTest::newRow("LIN 1.3: a temperature")
        << lin13 << "VL1_CPM_Frm1" << "WaterTempLow" << QByteArray::fromHex("00000000640000FF")
        << "10" << QStringList{"CEM"};
    // Byte 2 is 0x64 = 100, and 100 * 0.008 + 250 = 250.8.
    QTest::newRow("LIN 1.3: a speed")
        << lin13 << "VL1_CPM_Frm2" << "FanIdealSpeed" << QByteArray::fromHex("0000640000") << "250.8"
        << QStringList{"CEM"};
    QTest::newRow("LIN 1.3: a frame for two slaves")
        << lin13 << "VL1_CEM_Frm1" << "RearFogLampInd" << QByteArray::fromHex("290000") << "on"
        << QStringList{"CPM", "LSM"};
    // 0x29 is 0010 1001 in binary; the bits from bit 3 upwards give 0x29 >> 3 = 5.
    QTest::newRow("LIN 1.3: a signal without encoding is its raw value")
        << lin13 << "VL1_CEM_Frm1" << "IgnitionKeyPos" << QByteArray::fromHex("290000") << "5"
        << QStringList{"CPM", "LSM"};
    const QString encoders = p + "tests/ldf/lin_encoders.ldf";
    // The bytes 0x01 0x02 give one decimal digit each, "12". The same payload serves the next row,
    // where 0x41 0x42 are the characters "AB".
    QTest::newRow("LIN 2.1: BCD") << encoders << "dummy_frame" << "bcd_signal"
                                  << QByteArray::fromHex("0102414200000000") << "12"
                                  << QStringList{"main_node"};
    QTest::newRow("LIN 2.1: ASCII") << encoders << "dummy_frame" << "ascii_signal"
                                    << QByteArray::fromHex("0102414200000000") << "AB"
                                    << QStringList{"main_node"};
    // encTemperature: 0..200 scale 0.5 offset -20.
    QTest::newRow("ISO 17987: a temperature")
        << p + "tests/ldf/iso17987.ldf" << "MotorState_Cycl" << "MotorTemp"
        << QByteArray::fromHex("006400000000") << "30" << QStringList{"VectorMasterNode"};
    QTest::newRow("J2602: a logical value")
        << p + "tests/ldf/j2602_1.ldf" << "VL1_LSM_Frm1" << "InternalLightsSwitch"
        << QByteArray::fromHex("02") << "error" << QStringList{"CEM"};
    // The empty list states that the frame has no subscribers at all, yet its signal must still
    // decode: 0xFF is 255.
    QTest::newRow("a master without slaves: its frame")
        << p + "tests/ldf/no_signal_subscribers.ldf" << "DummyFrame" << "DummySignal_0"
        << QByteArray::fromHex("FF00000000000000") << "255" << QStringList{};
}

void LdfCorpusTest::decodedValues()
{
    QFETCH(QString, file);
    QFETCH(QString, frame);
    QFETCH(QString, signal);
    QFETCH(QByteArray, payload);
    QFETCH(QString, text);
    QFETCH(QStringList, receivers);

    Loaded loaded(m_root + QLatin1Char('/') + file);
    QVERIFY(loaded.ok);
    const LdfFrame *read = loaded.file.network->getFrameByName(frame);
    // Stops here on an unknown frame name, before decodedText() and the subscriber check
    // dereference the pointer.
    QVERIFY(read);
    QCOMPARE(decodedText(read, payload, signal), text);
    // Lists are compared in order, so a row must name its receivers in the order keys() returns
    // them; the rows above have them alphabetically.
    QCOMPARE(read->subscribers.keys(), receivers);
}

CORVANE_TEST_CLASS(LdfCorpusTest);
#include "tst_ldfcorpus.moc"
