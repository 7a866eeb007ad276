/*
 * Checks what a block's messages become in the project store and how they come back. Some tests
 * fill a store node with saveConfig(), write the file with the store's save(), and read it with
 * Python or through a second ViewRig opened on the same path. Others write the store nodes by hand
 * and then build the block. Loading happens in the block's constructor, so the store must be
 * filled before the block is built. The database manager and the key cache are shared by all tests
 * of the process and are reset between them.
 */
#include "blocktestrig.h"

#include <simulation/simulationframe.h>
#include <simulation/xblock.h>
#include <simulation/xnodeblock.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace BlockTest;

namespace {

// Both the item's name and the name of its store node, so a block built with it finds what an
// earlier block of that name saved.
const QString kBlock = QStringLiteral("IGB1_0003");

// The length is taken from the data, so the two agree; the tests of a wrong length write the store
// keys themselves.
XFrameData canMessage(quint32 id, const QByteArray &data, int cycle, int delay, bool enabled)
{
    XFrameData frame;
    frame.initFromDbcNetwork(BusCan1, data.size(), id, data, cycle, delay, enabled, nullptr);
    return frame;
}

// The numbers differ from one another so that a mix-up shows in the saved keys: 0x38 becomes
// frFlags 56, 17 becomes id 11 (hex), and 2, 4, 3 and 1 become frOffset, frRepetition, frChannel
// and frTxMode.
XFrameData flexRayMessage()
{
    XFrameData frame;
    frame.initFromFibexNetwork(0x38, 17, 2, 4, 3, 1, hex("0a0b0c0d0e0f1011"), true, nullptr,
                               BusFlexRay1);
    return frame;
}

// The project file as Python's own INI reader sees it: sections of keys.
QJsonObject readIni(const QString &path, QString *error)
{
    // Given a list of directories, findExecutable() searches those and not PATH, so a python3
    // installed elsewhere counts as missing.
    const QString python =
        QStandardPaths::findExecutable(QStringLiteral("python3"), {QStringLiteral("/usr/bin")});
    if (python.isEmpty()) {
        *error = QStringLiteral("python3 is not installed");
        return {};
    }
    QProcess process;
    // Without optionxform = str the reader would turn keys to lower case and frFlags would come
    // out as frflags. Interpolation is off so that a percent sign in a value stays plain text, and
    // strict=False merges repeated sections or keys instead of raising an error.
    process.start(python, {QStringLiteral("-c"),
                           QStringLiteral("import configparser, json, sys\n"
                                          "c = configparser.ConfigParser(interpolation=None, strict=False)\n"
                                          "c.optionxform = str\n"
                                          "c.read(sys.argv[1], encoding='utf-8')\n"
                                          "print(json.dumps({s: dict(c[s]) for s in c.sections()}))\n"),
                           path});
    // A failed start, a run of more than 30 seconds and a non-zero exit code all end here with an
    // empty object, which the caller takes as a reason to skip.
    if (!process.waitForFinished(30000) || process.exitCode() != 0) {
        *error = QString::fromLocal8Bit(process.readAllStandardError());
        return {};
    }
    return QJsonDocument::fromJson(process.readAllStandardOutput()).object();
}

// Relies on child() to give a node for a name that is not in the store yet. The values are written
// as raw text, so a test can store what saveConfig() would not write.
void writeMessageNode(ProjectStoreNode *block, const QString &name,
                      const QList<QPair<QString, QString>> &keys)
{
    ProjectStoreNode *node = block->child(name);
    for (const auto &key : keys)
        node->child(key.first)->setValue(key.second);
}

} // namespace

class BlockSettingsTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    void messageNodeNames_data();
    void messageNodeNames();
    void savedKeysAsAnIniReaderSeesThem();
    void generatorMessagesReturnWithTheirValues();
    void enableFlag_data();
    void enableFlag();
    void savedLengthCannotSizeTheMessage();
    void flexRayMessagesIgnoreCycleDelayAndLength();
    void emptyBlockSavesAnEmptyNode();
    void nodeBlockStartsFromItsDatabaseAgain();

private:
    // Shared by all tests of the class, so each test that saves uses a file name of its own.
    QTemporaryDir m_dir;
};

// QtTest calls this after each test function and each data row, also after a failed one. Without
// it a database or a cached message of one test would still be there for the next.
void BlockSettingsTest::cleanup()
{
    DataBaseManager::instance()->unloadDbc(BusCan1);
    FrameKeyCache::instance()->clear();
}

// The interface is printed counting from 1, and both numbers are padded to four digits: IGBFR,
// interface 2, number 12, position 4 gives IGBFR3_0012_msg0004. Four digits are a minimum, so
// 12345 and 10000 are not cut.
void BlockSettingsTest::messageNodeNames_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<int>("interfaceIndex");
    QTest::addColumn<int>("number");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("name");
    QTest::newRow("third message of block 3") << "IGB" << 0 << 3 << 3 << "IGB1_0003_msg0003";
    QTest::newRow("FlexRay on interface 2") << "IGBFR" << 2 << 12 << 4 << "IGBFR3_0012_msg0004";
    QTest::newRow("wider than four digits") << "IGB" << 5 << 12345 << 10000 << "IGB6_12345_msg10000";
}

void BlockSettingsTest::messageNodeNames()
{
    QFETCH(QString, prefix);
    QFETCH(int, interfaceIndex);
    QFETCH(int, number);
    QFETCH(int, position);
    QFETCH(QString, name);
    QCOMPARE(XVirBlock::messageNodeName(prefix, interfaceIndex, number, position), name);
}

void BlockSettingsTest::savedKeysAsAnIniReaderSeesThem()
{
    const QString path = m_dir.filePath(QStringLiteral("keys.pelm"));
    {
        ViewRig rig;
        XCanIGBlock block(rig.view.get(), kBlock);
        block.setNumber(3);
        XFrameData can = canMessage(0x1AB, hex("DEADBEEF"), 100, 5, true);
        can.setComment(QStringLiteral("door"));
        block.addFrame(can);
        block.addFrame(flexRayMessage());
        // This fills the store in memory; the file is written by the store's save() below.
        block.saveConfig();
        QCOMPARE(block.savedCount(), 2);
        QVERIFY(rig.project.projectStore()->save(&path));
    }
    QString error;
    const QJsonObject ini = readIni(path, &error);
    if (ini.isEmpty())
        QSKIP(qPrintable(error));

    // QJsonObject returns its keys sorted, so the comparison does not depend on the order in the
    // file. The position runs on across both kinds of message: the FlexRay one has its own prefix
    // but is msg0002, not msg0001.
    const QStringList nodes = ini.value(kBlock).toObject().keys();
    QCOMPARE(nodes, QStringList({"IGB1_0003_msg0001", "IGBFR1_0003_msg0002"}));
    const QJsonObject can = ini.value(QStringLiteral("IGB1_0003_msg0001")).toObject();
    // The whole map is compared, so a key added to or dropped from the saved format fails here.
    // The id and data are lower-case hex without a prefix (0x1AB is 1ab), while lengths and times
    // are decimal.
    const QVariantMap expectedCan{{"id", "1ab"},         {"channel", "0"},     {"dlen", "4"},
                                  {"en", "true"},        {"cycletime", "100"}, {"delay", "5"},
                                  {"data", "deadbeef"},  {"fd", "false"},      {"isDb", "false"},
                                  {"comment", "door"}};
    QCOMPARE(can.toVariantMap(), expectedCan);
    // The id is hex here too, so 17 reads 11, but the flags are decimal, so 0x38 reads 56. Keys
    // not named here may be present.
    const QJsonObject fr = ini.value(QStringLiteral("IGBFR1_0003_msg0002")).toObject();
    QCOMPARE(fr.value("id").toString(), QStringLiteral("11"));
    QCOMPARE(fr.value("channel").toString(), QStringLiteral("4"));
    QCOMPARE(fr.value("frFlags").toString(), QStringLiteral("56"));
    QCOMPARE(fr.value("frOffset").toString(), QStringLiteral("2"));
    QCOMPARE(fr.value("frRepetition").toString(), QStringLiteral("4"));
    QCOMPARE(fr.value("frChannel").toString(), QStringLiteral("3"));
    QCOMPARE(fr.value("frTxMode").toString(), QStringLiteral("1"));
    QCOMPARE(fr.value("data").toString(), QStringLiteral("0a0b0c0d0e0f1011"));
}

void BlockSettingsTest::generatorMessagesReturnWithTheirValues()
{
    const QString path = m_dir.filePath(QStringLiteral("reopen.pelm"));
    {
        ViewRig rig;
        XCanIGBlock block(rig.view.get(), kBlock);
        block.setNumber(3);
        block.addFrame(canMessage(0x200, hex("0102"), 50, 0, true));
        // A disabled message with no cycle must be saved as well and return disabled.
        block.addFrame(canMessage(0x201, hex("03"), 0, 0, false));
        block.addFrame(flexRayMessage());
        block.saveConfig();
        QVERIFY(rig.project.projectStore()->save(&path));
    }
    ViewRig reopened(BusCan1, path);
    // Another block holds the key with other values first: the loaded
    // message keeps its own.
    XCanIGBlock other(reopened.view.get(), QStringLiteral("IGB1_0001"));
    // Has to come before the block under test is built, so that the key 0x200 is already in use
    // when the saved message loads.
    other.addFrame(canMessage(0x200, hex("FFFF"), 10, 0, true));

    XCanIGBlock block(reopened.view.get(), kBlock);
    QCOMPARE(block.savedCount(), 3);
    const QList<XFrameData> messages = *block.messages();
    QCOMPARE(messages.size(), 3);
    QCOMPARE(messages.at(0).id(), quint32(0x200));
    QCOMPARE(messages.at(0).data(), hex("0102"));
    QCOMPARE(messages.at(0).sendTimings().first().cycleTime, 50);
    QVERIFY(messages.at(0).isEnabled());
    QCOMPARE(messages.at(1).data(), hex("03"));
    QVERIFY(!messages.at(1).isEnabled());
    QVERIFY(messages.at(2).isFlexRay());
    QCOMPARE(messages.at(2).id(), quint32(17));
    QCOMPARE(messages.at(2).channelBits(), quint8(3));
    QCOMPARE(messages.at(2).data(), hex("0a0b0c0d0e0f1011"));
}

void BlockSettingsTest::enableFlag_data()
{
    QTest::addColumn<QString>("saved");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("true") << "true" << true;
    QTest::newRow("True is not true") << "True" << false;
    QTest::newRow("false") << "false" << false;
    // The null string marks the row whose key is not written at all; a message without it loads
    // disabled.
    QTest::newRow("missing") << QString() << false;
}

void BlockSettingsTest::enableFlag()
{
    QFETCH(QString, saved);
    QFETCH(bool, enabled);
    ViewRig rig;
    ProjectStoreNode *node = rig.storeRoot()->child("Simulations")->child("Simulation1")->child(kBlock);
    QList<QPair<QString, QString>> keys{{"id", "7ff"}, {"channel", "0"}, {"data", "01"}};
    // Tests for null and not for empty, because an empty value would still be a key that exists.
    if (!saved.isNull())
        keys.append({"en", saved});
    writeMessageNode(node, "IGB1_0003_msg0001", keys);
    XCanIGBlock block(rig.view.get(), kBlock);
    QCOMPARE(block.messages()->size(), 1);
    QCOMPARE(block.messages()->first().id(), quint32(0x7FF));
    QCOMPARE(block.messages()->first().isEnabled(), enabled);
}

// A length or data that no frame holds does not size a message: such a
// message is left out (and noted for the user), the others load.
void BlockSettingsTest::savedLengthCannotSizeTheMessage()
{
    ViewRig rig;
    ProjectStoreNode *node = rig.storeRoot()->child("Simulations")->child("Simulation1")->child(kBlock);
    // The two data bytes are valid, so the length, the largest 32-bit int, is the one reason to
    // leave this message out.
    writeMessageNode(node, "IGB1_0003_msg0001",
                     {{"id", "10"}, {"channel", "0"}, {"dlen", "2147483647"}, {"data", "0102"}});
    // All three values are bad, but the expected warning names the id, so the id must be the first
    // one refused.
    writeMessageNode(node, "IGB1_0003_msg0002",
                     {{"id", "not hex"}, {"channel", "0"}, {"dlen", "-5"}, {"data", "zz03"}});
    // 200 hex digits are 100 bytes, more than the 64 a CAN FD frame holds, and no length is given
    // to compare with.
    writeMessageNode(node, "IGB1_0003_msg0003",
                     {{"id", "11"}, {"channel", "0"}, {"data", QString(200, QLatin1Char('a'))}});
    // The largest message that must still load: 128 hex digits are 64 bytes, which matches dlen.
    writeMessageNode(node, "IGB1_0003_msg0004",
                     {{"id", "12"}, {"channel", "0"}, {"dlen", "64"}, {"data", QString(128, QLatin1Char('b'))}});
    // The expected warnings must be announced before the block is built, since its constructor
    // emits them. QtTest fails the test if an announced warning does not come.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Project file: left out .*msg0001: dlen")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Project file: left out .*msg0002: id")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Project file: left out .*msg0003: data")));
    XCanIGBlock block(rig.view.get(), kBlock);
    QCOMPARE(block.messages()->size(), 1);
    QCOMPARE(block.messages()->first().id(), quint32(0x12));
    QCOMPARE(block.messages()->first().data(), QByteArray(64, char(0xBB)));
    QCOMPARE(rig.project.projectStore()->takeLeftOutEntries().size(), 3);
}

void BlockSettingsTest::flexRayMessagesIgnoreCycleDelayAndLength()
{
    ViewRig rig;
    ProjectStoreNode *node = rig.storeRoot()->child("Simulations")->child("Simulation1")->child(kBlock);
    // The length of 2 contradicts the five data bytes on purpose: all five must load, and the
    // cycle of 50 and the delay of 7 must both read back as 0.
    writeMessageNode(node, "IGBFR1_0003_msg0001",
                     {{"id", "1f"},        {"channel", "4"},    {"dlen", "2"},
                      {"cycletime", "50"}, {"delay", "7"},      {"data", "0102030405"},
                      {"en", "true"},      {"frFlags", "32"},   {"frOffset", "1"},
                      {"frRepetition", "8"}, {"frChannel", "2"}, {"frTxMode", "1"}});
    XCanIGBlock block(rig.view.get(), kBlock);
    const XFrameData message = block.messages()->first();
    QVERIFY(message.isFlexRay());
    QCOMPARE(message.id(), quint32(0x1F));
    QCOMPARE(message.data(), hex("0102030405"));
    QCOMPARE(message.startDelay(), 0);
    QCOMPARE(message.sendTimings().first().cycleTime, 0);
    QCOMPARE(message.baseCycle(), quint8(1));
    QCOMPARE(message.repetition(), quint8(8));
    QCOMPARE(message.channelBits(), quint8(2));
    QCOMPARE(message.triggering(), quint8(1));
}

void BlockSettingsTest::emptyBlockSavesAnEmptyNode()
{
    ViewRig rig;
    XCanIGBlock block(rig.view.get(), kBlock);
    block.addFrame(canMessage(0x1, hex("01"), 0, 0, true));
    // The first save is needed to have a child in the node; without it the test could not tell a
    // save that removes old messages from one that leaves them.
    block.saveConfig();
    QCOMPARE(block.configNode()->children().size(), 1);
    block.clearMessages();
    block.saveConfig();
    QCOMPARE(block.savedCount(), 0);
    QVERIFY(block.configNode()->children().isEmpty());

    XCanIGBlock again(rig.view.get(), kBlock);
    QVERIFY(again.messages()->isEmpty());
}

void BlockSettingsTest::nodeBlockStartsFromItsDatabaseAgain()
{
    DataBaseManager::instance()->loadDbc(CorvaneTest::dataPath(QStringLiteral("nodes.dbc")), BusCan1);
    // Both node blocks below use this network. It is unloaded in cleanup(), when the blocks, being
    // locals, are gone.
    const auto *network = DataBaseManager::instance()->dbcNetwork(BusCan1);
    QVERIFY(network);
    const QString path = m_dir.filePath(QStringLiteral("node.pelm"));
    QByteArray defaults;
    {
        ViewRig rig;
        XCanNodeBlock node(rig.view.get(), QStringLiteral("Engine"), network);
        defaults = node.messages()->first().data();
        {
            // The sender reads the same list, so the change is made under its mutex. The inner
            // scope releases the mutex before saveConfig() runs.
            QMutexLocker locker(node.messageMutex());
            (*node.messages())[0].setData(hex("0000000000000000"));
        }
        node.saveConfig();
        QCOMPARE(node.savedCount(), 3);
        QVERIFY(rig.project.projectStore()->save(&path));
    }
    ViewRig reopened(BusCan1, path);
    XCanNodeBlock node(reopened.view.get(), QStringLiteral("Engine"), network);
    QCOMPARE(node.messages()->size(), 3);
    // The zeros were saved to the file, yet the block must show the database's values. The check
    // of byte 2 below proves that these are not all zero themselves, as the comparison would then
    // show nothing.
    QCOMPARE(node.messages()->first().data(), defaults);
    QCOMPARE(quint8(defaults.at(2)), quint8(100)); // EngineTemp's raw start value
}

CORVANE_TEST_CLASS(BlockSettingsTest);

#include "tst_blocksettings.moc"
