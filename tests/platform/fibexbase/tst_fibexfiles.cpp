// FIBEX files as tools write them: codings nothing uses, clusters of other
// buses beside FlexRay, FIBEX 4 files; and the third-party FIBEX files of
// the shared corpus, read in place (skipped when the corpus is not there).
#include "testregistry.h"

#include <ASAM/FIBEX.h>

#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>
#include <QtTest>

using namespace ASAM::FIBEX;

namespace {

// Gives the whole FlexRay sample as bytes, or an empty array when it cannot be opened. There is no
// check here: in editsOfAFlexRayFile an empty text contains no search string, so the first edit
// fails the row.
QByteArray fixture()
{
    QFile in(CorvaneTest::dataPath(QStringLiteral("flexray.xml")));
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
}

// The corpus lies beside the repository (shared/corpus); a worktree lies one
// folder deeper. CORVANE_CORPUS names it elsewhere.
QString corpusRoot()
{
    // Candidates are tried in order, so the environment variable goes before the two relative
    // places.
    QStringList candidates;
    if (!qEnvironmentVariableIsEmpty("CORVANE_CORPUS"))
        candidates << qEnvironmentVariable("CORVANE_CORPUS");
    // The ".." parts stay in the path here; canonicalPath() resolves them once a candidate has
    // matched.
    const QString repo =
        QDir(CorvaneTest::dataPath(QString())).absoluteFilePath(QStringLiteral("../../../.."));
    candidates << repo + QStringLiteral("/../shared/corpus") << repo + QStringLiteral("/../../shared/corpus");
    for (const QString &candidate : candidates) {
        // The folder counts as the corpus only if it holds files.list. A variable that points
        // elsewhere is therefore passed over silently and the relative places are still tried.
        if (QFileInfo(candidate + QStringLiteral("/files.list")).isFile())
            return QDir(candidate).canonicalPath();
    }
    // An empty string means no corpus, which corpusLoadsOrIsRefused_data turns into a skip.
    return QString();
}

// Keeps the order of the model, so a comparison with the result checks the order of the channels
// as well as their names. The pointer is dereferenced unchecked: call it only after a successful
// load.
QStringList channelNames(const Fibex *fibex)
{
    QStringList names;
    for (const FBChannel *channel : fibex->channels)
        names << channel->name();
    return names;
}

// A CAN cluster with one channel and one frame whose signal has a coding
// that no FlexRay frame could use: read, it would fail the file.
const char *const kCanCluster =
    "<fx:CLUSTERS>\n"
    "      <fx:CLUSTER ID=\"CL_CAN\"><ho:SHORT-NAME>Body</ho:SHORT-NAME>\n"
    "        <fx:PROTOCOL xsi:type=\"can:PROTOCOL-TYPE\">CAN</fx:PROTOCOL>\n"
    "        <fx:CHANNEL-REFS><fx:CHANNEL-REF ID-REF=\"CH_CAN\"/></fx:CHANNEL-REFS>\n"
    "      </fx:CLUSTER>";
// Each of these pieces begins with the opening tag of its section, since it replaces that tag in
// the sample and so puts its element first in the section. The IDs form a chain: CL_CAN refers to
// CH_CAN, then FR_CAN, SIG_CAN and COD_CAN.
const char *const kCanChannel =
    "<fx:CHANNELS>\n"
    "      <fx:CHANNEL ID=\"CH_CAN\"><ho:SHORT-NAME>Body_CAN</ho:SHORT-NAME>\n"
    "        <fx:FRAME-TRIGGERINGS><fx:FRAME-TRIGGERING ID=\"FT_CAN\">\n"
    "          <fx:IDENTIFIER><fx:IDENTIFIER-VALUE>291</fx:IDENTIFIER-VALUE></fx:IDENTIFIER>\n"
    "          <fx:FRAME-REF ID-REF=\"FR_CAN\"/>\n"
    "        </fx:FRAME-TRIGGERING></fx:FRAME-TRIGGERINGS>\n"
    "      </fx:CHANNEL>";
// 1500 bytes is more than a FlexRay payload can hold (254).
const char *const kCanFrame =
    "<fx:FRAMES>\n"
    "      <fx:FRAME ID=\"FR_CAN\"><ho:SHORT-NAME>Door</ho:SHORT-NAME><fx:BYTE-LENGTH>1500</fx:BYTE-LENGTH>\n"
    "        <fx:SIGNAL-INSTANCES><fx:SIGNAL-INSTANCE ID=\"SI_CAN\">\n"
    "          <fx:SEQUENCE-NUMBER>0</fx:SEQUENCE-NUMBER><fx:SIGNAL-REF ID-REF=\"SIG_CAN\"/>\n"
    "        </fx:SIGNAL-INSTANCE></fx:SIGNAL-INSTANCES>\n"
    "      </fx:FRAME>";
const char *const kCanSignal =
    "<fx:SIGNALS>\n"
    "      <fx:SIGNAL ID=\"SIG_CAN\"><ho:SHORT-NAME>DoorOpen</ho:SHORT-NAME>"
    "<fx:CODING-REF ID-REF=\"COD_CAN\"/></fx:SIGNAL>";
// The coding has no CODED-TYPE, hence no bit length.
const char *const kCanCoding =
    "<fx:CODINGS>\n"
    "      <fx:CODING ID=\"COD_CAN\"><ho:SHORT-NAME>Bool</ho:SHORT-NAME></fx:CODING>";

} // namespace

// Qt Test runs each slot once per row of the slot with the same name plus "_data";
// warningsAreBounded has no rows and runs once.
class FibexFilesTest : public QObject
{
    Q_OBJECT

private slots:
    void editsOfAFlexRayFile_data();
    void editsOfAFlexRayFile();
    void warningsAreBounded();
    void corpusLoadsOrIsRefused_data();
    void corpusLoadsOrIsRefused();
};

// Each row edits the sample: from[i] is replaced by to[i], so both lists need the same length. To
// insert an element, a row replaces a section's opening tag with that tag followed by the element.
void FibexFilesTest::editsOfAFlexRayFile_data()
{
    QTest::addColumn<QByteArrayList>("from");
    QTest::addColumn<QByteArrayList>("to");
    QTest::addColumn<QString>("error"); // empty: loads
    QTest::addColumn<QStringList>("warnings");
    QTest::addColumn<QStringList>("channels");

    // In model order, as channelNames returns them.
    const QStringList flexRay = {"Channel_A", "Channel_B"};
    QTest::newRow("an unused coding of bit length 0")
        << QByteArrayList{"<fx:CODINGS>"}
        << QByteArrayList{"<fx:CODINGS><fx:CODING ID=\"COD_ZERO\"><ho:SHORT-NAME>Zero</ho:SHORT-NAME>"
                          "<ho:CODED-TYPE ho:BASE-DATA-TYPE=\"A_UINT8\"><ho:BIT-LENGTH>0</ho:BIT-LENGTH>"
                          "</ho:CODED-TYPE></fx:CODING>"}
        << QString() << QStringList() << flexRay;
    // The counterpart of the row above: the same bit length 0, now put in an existing coding of
    // the sample, must refuse the file.
    QTest::newRow("a used coding of bit length 0 still fails")
        << QByteArrayList{"<ho:BIT-LENGTH>3</ho:BIT-LENGTH>"}
        << QByteArrayList{"<ho:BIT-LENGTH>0</ho:BIT-LENGTH>"}
        << "bit length 0 out of range (1 to 64)" << QStringList() << QStringList();
    QTest::newRow("an unused signal without coding")
        << QByteArrayList{"<fx:SIGNALS>"}
        << QByteArrayList{"<fx:SIGNALS><fx:SIGNAL ID=\"SIG_LOOSE\"><ho:SHORT-NAME>Loose</ho:SHORT-NAME>"
                          "</fx:SIGNAL>"}
        << QString() << QStringList() << flexRay;
    // The signal instance refers to a signal of the sample, SIG_TEMP, but gives no bit position.
    // No frame uses the PDU, so this must pass without even a warning.
    QTest::newRow("an unused PDU without bit positions")
        << QByteArrayList{"<fx:PDUS>"}
        << QByteArrayList{"<fx:PDUS><fx:PDU ID=\"PDU_DLT\"><fx:BYTE-LENGTH>2</fx:BYTE-LENGTH>"
                          "<fx:SIGNAL-INSTANCES><fx:SIGNAL-INSTANCE ID=\"SI_DLT\"><fx:SEQUENCE-NUMBER>0"
                          "</fx:SEQUENCE-NUMBER><fx:SIGNAL-REF ID-REF=\"SIG_TEMP\"/></fx:SIGNAL-INSTANCE>"
                          "</fx:SIGNAL-INSTANCES></fx:PDU>"}
        << QString() << QStringList() << flexRay;
    QTest::newRow("a CAN cluster before the FlexRay one")
        << QByteArrayList{"<fx:CLUSTERS>", "<fx:CHANNELS>", "<fx:FRAMES>", "<fx:SIGNALS>",
                          "<fx:CODINGS>"}
        << QByteArrayList{kCanCluster, kCanChannel, kCanFrame, kCanSignal, kCanCoding} << QString()
        << QStringList{"line 8: cluster \"Body\" (CAN) is not read (1 frames): only FlexRay "
                       "clusters are"}
        << flexRay;
    // There is no PROTOCOL element here: the bus name in the warning has to come from the prefix
    // of xsi:type, in capitals. Without channel references the count is 0 frames.
    QTest::newRow("an Ethernet cluster named by its schema type")
        << QByteArrayList{"<fx:CLUSTERS>"}
        << QByteArrayList{"<fx:CLUSTERS>\n<fx:CLUSTER ID=\"CL_ETH\" xsi:type=\"ethernet:CLUSTER-TYPE\">"
                          "<ho:SHORT-NAME>Backbone</ho:SHORT-NAME></fx:CLUSTER>"}
        << QString()
        << QStringList{"line 8: cluster \"Backbone\" (ETHERNET) is not read (0 frames): only "
                       "FlexRay clusters are"}
        << flexRay;
    // Turning the sample's own cluster into CAN leaves nothing to decode, yet the load succeeds:
    // the expected error is empty, the channel list is empty and two warnings tell why.
    QTest::newRow("a file of a CAN cluster only")
        << QByteArrayList{"<fx:PROTOCOL>FlexRay</fx:PROTOCOL>"}
        << QByteArrayList{"<fx:PROTOCOL>CAN</fx:PROTOCOL>"} << QString()
        << QStringList{"line 8: cluster \"Chassis\" (CAN) is not read (4 frames): only FlexRay "
                       "clusters are",
                       "no FlexRay channel: the file holds nothing to decode"}
        << QStringList();
    QTest::newRow("FIBEX 4 is refused") << QByteArrayList{"VERSION=\"3.1.0\""}
                                        << QByteArrayList{"VERSION=\"4.1.2\""}
                                        << "FIBEX 4.1.2 files are not supported: only FIBEX 2 and 3 "
                                           "files are read"
                                        << QStringList() << QStringList();
    // The attribute is removed altogether, and the result must equal that of the unedited sample.
    QTest::newRow("no version: read as FIBEX 3") << QByteArrayList{"VERSION=\"3.1.0\""}
                                                 << QByteArrayList{""} << QString() << QStringList()
                                                 << flexRay;
}

void FibexFilesTest::editsOfAFlexRayFile()
{
    QFETCH(QByteArrayList, from);
    QFETCH(QByteArrayList, to);
    QFETCH(QString, error);
    QFETCH(QStringList, warnings);
    QFETCH(QStringList, channels);

    QByteArray text = fixture();
    // Edits are applied one after the other, each to the first match in the text as edited so far.
    // An inserted piece must therefore not contain the search string of a later edit of its row.
    for (int i = 0; i < from.size(); ++i) {
        const int at = text.indexOf(from.at(i));
        // Without this check a search string gone from the sample would leave the text unedited,
        // and a row that expects a clean load would pass without testing anything.
        QVERIFY2(at >= 0, from.at(i).constData());
        text.replace(at, from.at(i).size(), to.at(i));
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("edited.xml"));
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(text);
    // Closing flushes the buffered bytes, so that the load below sees the complete file.
    out.close();

    File file;
    const bool ok = file.load(path);
    // The message is checked at both ends only: it starts with the path and ends with the row's
    // text, which leaves room for a position such as a line number between them.
    if (!error.isEmpty()) {
        QVERIFY(!ok);
        QVERIFY(!file.fibex());
        QVERIFY2(file.errorString().startsWith(path + QStringLiteral(": ")), qPrintable(file.errorString()));
        QVERIFY2(file.errorString().endsWith(error), qPrintable(file.errorString()));
        // A refused file has no model, and the checks below dereference it.
        return;
    }
    QVERIFY2(ok, qPrintable(file.errorString()));
    QCOMPARE(file.warnings(), warnings);
    QCOMPARE(channelNames(file.fibex()), channels);
    // Only FlexRay clusters enter the model, so the first channel, the one
    // the program decodes with, is a FlexRay channel.
    for (const FBCluster *cluster : file.fibex()->clusters)
        QCOMPARE(cluster->name(), QStringLiteral("Chassis"));
    // The row with only a CAN cluster has no channels, and first() must not be called on an empty
    // list. In the other rows that load, the edits must leave this frame with its five signals.
    if (!channels.isEmpty()) {
        const FBFrame *brake = file.fibex()->channels.first()->getFrame(1, 0, 1);
        QVERIFY(brake);
        QCOMPARE(brake->signalList.size(), 5);
    }
}

void FibexFilesTest::warningsAreBounded()
{
    // 300 CAN clusters beside the FlexRay one: the first 200 are told, the
    // rest counted.
    QByteArray clusters = "<fx:CLUSTERS>";
    for (int i = 0; i < 300; ++i)
        clusters += "<fx:CLUSTER ID=\"CAN" + QByteArray::number(i) + "\"><ho:SHORT-NAME>Can"
                    + QByteArray::number(i) + "</ho:SHORT-NAME><fx:PROTOCOL>CAN</fx:PROTOCOL></fx:CLUSTER>\n";
    QByteArray text = fixture();
    // This overload replaces every occurrence, unlike the replacement by position in
    // editsOfAFlexRayFile.
    text.replace("<fx:CLUSTERS>", clusters);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("many.xml"));
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(text);
    out.close();
    File file;
    QVERIFY2(file.load(path), qPrintable(file.errorString()));
    // 200 warnings in full plus one closing line make 201; that line counts the remaining 300 -
    // 200 = 100.
    QCOMPARE(file.warnings().size(), 201);
    QCOMPARE(file.warnings().first(),
             QStringLiteral("line 7: cluster \"Can0\" (CAN) is not read (0 frames): only FlexRay "
                            "clusters are"));
    QCOMPARE(file.warnings().last(), QStringLiteral("100 more warnings not shown"));
    // The FlexRay cluster comes after all 300 and must still be read once the limit on warnings is
    // reached.
    QCOMPARE(channelNames(file.fibex()), QStringList({"Channel_A", "Channel_B"}));
}

// ------------------------------------------------------------------ corpus --

void FibexFilesTest::corpusLoadsOrIsRefused_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("error"); // empty: loads
    QTest::addColumn<QStringList>("warnings");

    const QString root = corpusRoot();
    // A skip in the data slot skips the whole test, so corpusLoadsOrIsRefused never runs with an
    // empty root.
    if (root.isEmpty())
        QSKIP("the shared corpus of third-party files is not there");

    // Every FIBEX file of the corpus has its row: a file added to the corpus
    // gets its expectation written down.
    QStringList found;
    QDirIterator it(root, {QStringLiteral("*.xml")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << QDir(root).relativeFilePath(it.next());
    // The iterator promises no order; sorting keeps the rows in the same order on every machine.
    found.sort();
    QCOMPARE(found.size(), 25);

    const QString fibex4 = QStringLiteral("FIBEX 4.1.2 files are not supported: only FIBEX 2 and 3 "
                                          "files are read");
    const QString nothing = QStringLiteral("no FlexRay channel: the file holds nothing to decode");
    auto canOnly = [&](int frames) {
        return QStringList{QStringLiteral("line 8: cluster \"clusterShort\" (CAN) is not read (%1 "
                                          "frames): only FlexRay clusters are")
                               .arg(frames),
                           nothing};
    };
    // canmatrix's exports: one CAN cluster each, no version.
    const QHash<QString, int> canmatrixFrames = {
        {"from_arxml/test_CAN.xml", 28}, {"from_dbc/test.xml", 2},  {"from_dbf/test.xml", 2},
        {"from_json/test.xml", 2},       {"from_kcd/test_test.kcd.xml", 26},
        {"from_sym/test.xml", 28},       {"from_xls/test.xml", 25}, {"from_xlsx/test.xml", 25},
    };
    for (const QString &file : qAsConst(found)) {
        QString error;
        QStringList warnings;
        if (file.startsWith(QLatin1String("LarsVoelker/"))) {
            error = fibex4; // the FIBEX 4.1.2 examples of CAN, CAN FD and Ethernet
        } else if (file.startsWith(QLatin1String("COVESA/"))) {
            warnings = QStringList{nothing}; // FIBEX 3.1 of DLT messages: no cluster
        } else {
            // The last two parts of the path, for example "from_dbc/test.xml", because several
            // exports share the file name test.xml.
            const QString key = file.section(QLatin1Char('/'), -2);
            // value() would give 0 for an unknown key, so a file without an entry is stopped here
            // and named.
            QVERIFY2(canmatrixFrames.contains(key), qPrintable(file));
            warnings = canOnly(canmatrixFrames.value(key));
        }
        QTest::newRow(qPrintable(file)) << file << error << warnings;
    }
}

void FibexFilesTest::corpusLoadsOrIsRefused()
{
    QFETCH(QString, file);
    QFETCH(QString, error);
    QFETCH(QStringList, warnings);
    const QString path = corpusRoot() + QLatin1Char('/') + file;
    File fibex;
    const bool ok = fibex.load(path);
    if (!error.isEmpty()) {
        QVERIFY(!ok);
        // Compared in full, unlike in editsOfAFlexRayFile: the refusal of a version carries no
        // line number.
        QCOMPARE(fibex.errorString(), path + QStringLiteral(": ") + error);
        return;
    }
    QVERIFY2(ok, qPrintable(fibex.errorString()));
    QCOMPARE(fibex.warnings(), warnings);
    // A file with nothing to decode still yields a model, only one without channels.
    QVERIFY(fibex.fibex());
}

CORVANE_TEST_CLASS(FibexFilesTest);
#include "tst_fibexfiles.moc"
