/*
 * Opens project files with one bad entry and checks that the damage costs only that entry. Each
 * data row builds the whole file as text from sets of good keys, changing the second entry; the
 * test writes it to disk, opens a view on it, counts the entries the item kept and compares the
 * notice collected in m_told. The notice teller, the frame cache and the buffer index pool are
 * shared by the whole program, so init prepares them and cleanup puts the old teller back and
 * clears the rest.
 */
#include "blocktestrig.h"

#include <project/projectnotice.h>
#include <simulation/paneldialog.h>
#include <simulation/simulationpanelframe.h>
#include <simulation/xlinblocks.h>
#include <simulation/xpanelblock.h>

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace BlockTest;

// A project file damaged or edited by hand: each row puts one number out of
// its range into the second of two saved entries of an item. Opening leaves
// that entry out, tells the user which, and loads the rest.
namespace {

using Keys = QList<QPair<QByteArray, QByteArray>>;

// The keys with the row's one replaced (or added).
Keys withKey(Keys keys, const QByteArray &key, const QByteArray &value)
{
    // keys is a copy, so the shared base sets stay unchanged. A known key keeps its place in the
    // section.
    for (auto &pair : keys) {
        if (pair.first == key) {
            pair.second = value;
            return keys;
        }
    }
    keys.append({key, value});
    return keys;
}

QByteArray section(const QByteArray &name, const Keys &keys)
{
    QByteArray text = "\n[" + name + "]\n";
    for (const auto &pair : keys)
        text += pair.first + '=' + pair.second + '\n';
    return text;
}

// The base sets hold only values in range, so a notice can come from the changed key alone.
// Identifiers are hexadecimal text: the 1f below is slot 31.
const Keys canMessage{{"id", "100"},        {"channel", "0"}, {"dlen", "2"},   {"data", "0102"},
                      {"cycletime", "100"}, {"delay", "0"},   {"en", "true"}, {"isDb", "false"}};
const Keys flexRayMessage{{"id", "1f"},      {"channel", "4"},      {"data", "0102"},
                          {"en", "true"},    {"isDb", "false"},     {"frFlags", "32"},
                          {"frOffset", "1"}, {"frRepetition", "8"}, {"frChannel", "2"},
                          {"frTxMode", "1"}};
const Keys linMessage{{"id", "21"}, {"channel", "2"}, {"dlen", "1"}, {"data", "5a"},
                      {"en", "true"}, {"isDb", "true"}};
const Keys panelSignal{{"type", "SignalForm"},   {"SignalName", "HeadLamp"}, {"FrameName", "PanelLights"},
                       {"id", "1a"},             {"frOffset", "1"},          {"frRepetition", "2"},
                       {"values", "Off,On"},     {"x", "10"},                {"y", "20"}};

QByteArray projectFile(int interfaceIndex, const QByteArray &item, int type,
                       const QByteArray &first, const Keys &firstKeys,
                       const QByteArray &second, const Keys &secondKeys)
{
    // interfaceIndex counts from 0 and the view names from 1, so index 0 gives Simulation1.
    const QByteArray view = "Simulation" + QByteArray::number(interfaceIndex + 1);
    // Three levels refer to each other by name: the view's section lists the item with its type,
    // the item's section lists the two entries, and each entry has a section with its keys. The
    // names must match exactly, or the chain breaks.
    return "[IProject]\nname=damaged\n\n[Simulations]\n" + view + "=\n\n[" + view + "]\n" + item
           + '=' + QByteArray::number(type) + "\n\n[" + item + "]\n" + first + "=\n" + second
           + "=\n" + section(first, firstKeys) + section(second, secondKeys);
}

// The entries the item took from the file; -1 for a LIN node, which without
// its database holds none of them.
int entriesHeld(XBlock *block)
{
    if (qobject_cast<XLinNodeBlock *>(block))
        return -1;
    if (auto *panel = qobject_cast<XPanelBlock *>(block))
        return panel->panelFrame()->dialog()->forms().size();
    // The message list is guarded by this mutex, and the locker holds it until size() has been
    // read.
    QMutexLocker locker(block->messageMutex());
    return block->messages()->size();
}

} // namespace

class DamagedEntriesTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void numbersOutOfRangeAreLeftOutAndTold_data();
    void numbersOutOfRangeAreLeftOutAndTold();

private:
    QTemporaryDir m_dir;
    QStringList m_told;
    ProjectNotice::Teller m_teller;
};

void DamagedEntriesTest::init()
{
    QVERIFY(m_dir.isValid());
    m_told.clear();
    // The lambda captures this, so cleanup must take it out again before the object goes. It keeps
    // only the text of a notice.
    m_teller = ProjectNotice::setTeller(
        [this](const QString &, const QString &text) { m_told.append(text); });
    FrameKeyCache::instance()->clear();
    TxBufferIndexPool::instance()->reset();
}

void DamagedEntriesTest::cleanup()
{
    ProjectNotice::setTeller(m_teller);
    FrameKeyCache::instance()->clear();
    TxBufferIndexPool::instance()->reset();
}

void DamagedEntriesTest::numbersOutOfRangeAreLeftOutAndTold_data()
{
    QTest::addColumn<int>("interfaceIndex");
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("file");
    // What the notice names; empty: nothing out of range, nothing told.
    QTest::addColumn<QString>("told");

    struct Row
    {
        const char *name;
        const char *key;
        const char *value;
    };
    const QByteArray first = "IGB1_0001_msg0001";
    const QByteArray second = "IGB1_0001_msg0002";
    // Only the second entry gets the changed key; the first stays good and must load in each row.
    auto generator = [&](const Keys &base, const char *key, const char *value) {
        return projectFile(BusCan1, "IGB1_0001", CanGeneratorItem, first, canMessage, second,
                           withKey(base, key, value));
    };

    // 1fffffff is the highest 29-bit identifier, so this row expects both entries and no notice.
    QTest::newRow("all in range") << int(BusCan1) << int(CanGeneratorItem)
                                  << generator(canMessage, "id", "1fffffff") << QString();
    // Several values lie just past a limit: 20000000 is one above 29 bits, 2147483648 one above
    // the largest int, 86400001 one millisecond above a day, and the long data string is 65 bytes.
    const Row canRows[] = {
        {"channel far beyond any bus", "channel", "405060708"},
        {"channel of the mixed bus", "channel", "5"},
        {"negative channel", "channel", "-1"},
        {"channel not a number", "channel", "CAN"},
        {"identifier beyond 29 bits", "id", "20000000"},
        {"identifier not hex", "id", "xyz"},
        {"length beyond 64", "dlen", "65"},
        {"negative length", "dlen", "-5"},
        {"length beyond int", "dlen", "2147483648"},
        {"negative cycle", "cycletime", "-10"},
        {"cycle beyond a day", "cycletime", "86400001"},
        {"negative delay", "delay", "-1"},
        {"data beyond 64 bytes", "data", "000102030405060708090a0b0c0d0e0f000102030405060708090a0b0c0d0e0f"
                                         "000102030405060708090a0b0c0d0e0f000102030405060708090a0b0c0d0e0f00"},
    };
    for (const Row &row : canRows) {
        QTest::newRow(row.name) << int(BusCan1) << int(CanGeneratorItem)
                                << generator(canMessage, row.key, row.value)
                                << QStringLiteral("message IGB1_0001_msg0002: %1").arg(QLatin1String(row.key));
    }
    // FlexRay messages inside the same CAN generator. 800 is hexadecimal for 2048, the first
    // number that no longer fits in 11 bits.
    const Row flexRayRows[] = {
        {"slot beyond 2047", "id", "800"},
        {"base cycle beyond 63", "frOffset", "64"},
        {"repetition beyond 64", "frRepetition", "65"},
        {"channel bits beyond A and B", "frChannel", "4"},
        {"transmission mode unknown", "frTxMode", "2"},
        {"header word beyond 16 bits", "frFlags", "65536"},
    };
    for (const Row &row : flexRayRows) {
        QTest::newRow(row.name) << int(BusCan1) << int(CanGeneratorItem)
                                << generator(flexRayMessage, row.key, row.value)
                                << QStringLiteral("message IGB1_0001_msg0002: %1").arg(QLatin1String(row.key));
    }
    // 40 is hexadecimal for 64, one above 3f. A LIN node gives no count without its database, so
    // the two LIN rows rest on the notice alone.
    QTest::newRow("LIN identifier beyond 3f")
        << int(BusLin1) << int(LinNodeItem)
        << projectFile(BusLin1, "Climate", LinNodeItem, "IGBLin3_0001_msg0001", linMessage,
                       "IGBLin3_0001_msg0002", withKey(linMessage, "id", "40"))
        << QStringLiteral("message IGBLin3_0001_msg0002: id");
    QTest::newRow("LIN data beyond 8 bytes")
        << int(BusLin1) << int(LinNodeItem)
        << projectFile(BusLin1, "Climate", LinNodeItem, "IGBLin3_0001_msg0001", linMessage,
                       "IGBLin3_0001_msg0002", withKey(linMessage, "data", "000102030405060708"))
        << QStringLiteral("message IGBLin3_0001_msg0002: data");
    // The notice names a panel signal by its SignalName and not by its section, so the inner
    // withKey gives the second entry its own name before the outer one damages it.
    QTest::newRow("panel slot beyond 2047")
        << int(BusFlexRay1) << int(PanelItem)
        << projectFile(BusFlexRay1, "Panel5_0001", PanelItem, "Panel5_0001_HeadLamp", panelSignal,
                       "Panel5_0001_DimLevel",
                       withKey(withKey(panelSignal, "SignalName", "DimLevel"), "id", "fffff"))
        << QStringLiteral("signal DimLevel: id");
    QTest::newRow("panel base cycle beyond 63")
        << int(BusFlexRay1) << int(PanelItem)
        << projectFile(BusFlexRay1, "Panel5_0001", PanelItem, "Panel5_0001_HeadLamp", panelSignal,
                       "Panel5_0001_DimLevel",
                       withKey(withKey(panelSignal, "SignalName", "DimLevel"), "frOffset", "405060708"))
        << QStringLiteral("signal DimLevel: frOffset");
}

void DamagedEntriesTest::numbersOutOfRangeAreLeftOutAndTold()
{
    QFETCH(int, interfaceIndex);
    QFETCH(QByteArray, file);
    QFETCH(QString, told);
    const QString path = m_dir.filePath(QStringLiteral("damaged.pelm"));
    {
        // The scope closes the file, so its content is on disk before the rig opens it. WriteOnly
        // also truncates the file left by the row before.
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(file);
    }
    // Qt Test fails a test whose announced message doesn't arrive, so this also checks that the
    // warning is logged.
    if (!told.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Project file: left out ")));
    ViewRig rig(interfaceIndex, path);
    QCOMPARE(rig.view->blocks().size(), 2);
    XBlock *item = rig.view->blocks().last();
    // The entry in range loads; the other is left out.
    const int held = entriesHeld(item);
    if (held >= 0)
        QCOMPARE(held, told.isEmpty() ? 2 : 1);
    // Told once the views have restored their items.
    QTRY_VERIFY_WITH_TIMEOUT(!m_told.isEmpty() || told.isEmpty(), WaitMs);
    // For a good file the wait above ends at once, so pending events are run here to let an
    // unwanted or second notice arrive before the count.
    QCoreApplication::processEvents();
    QCOMPARE(m_told.size(), told.isEmpty() ? 0 : 1);
    if (!told.isEmpty())
        QVERIFY2(m_told.first().contains(told), qPrintable(m_told.first()));
}

CORVANE_TEST_CLASS(DamagedEntriesTest);

#include "tst_damagedentries.moc"
