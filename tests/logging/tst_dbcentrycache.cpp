// The entries the log readers build from a channel's DBC database: whatever
// the identifiers and however many, each entry is the one the database
// gives for its identifier, or a plain one for an identifier it lacks.
#include "testregistry.h"

#include <logging/dbcentrycache.h>

#include <Vector/DBC.h>

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// What a reader's entry shows of its database message.
QString describe(const XFrameData &entry)
{
    QStringList parts{QString::number(entry.busId()), QString::number(entry.id(), 16),
                      entry.dbFrame().isNull() ? QStringLiteral("-") : entry.dbFrame().frameName(),
                      QString::fromLatin1(entry.dataRef().toHex()), entry.isFd() ? QStringLiteral("fd") : QString(),
                      QString::number(entry.startDelay())};
    for (const FrameSendTiming &timing : entry.sendTimings())
        parts << QStringLiteral("cycle %1").arg(timing.cycleTime);
    for (const FrameSignalValue &value : entry.signalValues())
        parts << QStringLiteral("%1=%2").arg(value.signal.signalName()).arg(value.rawValue);
    return parts.join(QLatin1Char(' '));
}

// As the reader builds an entry without a cache.
QString expected(quint32 id, int busId, const Vector::DBC::Network *network)
{
    XFrameData entry;
    entry.initFromDbcMessage(id, network, busId);
    return describe(entry);
}

QString cached(DbcEntryCache &cache, quint32 id, int busId, const Vector::DBC::Network *network)
{
    bool known = false;
    XFrameData entry = cache.entry(id, false, busId, network, &known);
    if (!known)
        entry.setId(id);
    return describe(entry);
}

// Messages 0x100 to 0x13F, and 0x18FF0000 on: each with two signals whose
// start values and the message's cycle time tell the messages apart.
QByteArray database(int variant)
{
    QByteArray text = "VERSION \"\"\nBU_: A\n";
    QByteArray attributes = "BA_DEF_ BO_ \"GenMsgCycleTime\" INT 0 10000;\nBA_DEF_DEF_ \"GenMsgCycleTime\" 0;\n";
    for (int m = 0; m < 128; ++m) {
        const quint32 id = m < 64 ? 0x100u + quint32(m) : (0x80000000u | (0x18FF0000u + quint32(m)));
        text += "BO_ " + QByteArray::number(id) + " M" + QByteArray::number(m) + ": 8 A\n"
              + " SG_ A" + QByteArray::number(m) + " : 0|8@1+ (1,0) [0|255] \"\" A\n"
              + " SG_ B" + QByteArray::number(m) + " : 8|16@1+ (1,0) [0|65535] \"\" A\n";
        attributes += "BA_ \"GenMsgCycleTime\" BO_ " + QByteArray::number(id) + " "
                    + QByteArray::number(10 * (m + variant)) + ";\n";
    }
    return text + attributes;
}

} // namespace

class DbcEntryCacheTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void entriesAreTheDatabases_data();
    void entriesAreTheDatabases();
    void anotherDatabaseReplacesTheEntries();

private:
    bool load(Vector::DBC::File &file, int variant);

    QTemporaryDir m_dir;
    Vector::DBC::File m_database;
};

bool DbcEntryCacheTest::load(Vector::DBC::File &file, int variant)
{
    const QString path = m_dir.filePath(QStringLiteral("db%1.dbc").arg(variant));
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(database(variant)) <= 0)
        return false;
    out.close();
    return file.load(path) == 0;
}

void DbcEntryCacheTest::initTestCase()
{
    QVERIFY(load(m_database, 1));
    QCOMPARE(m_database.network.messages.size(), 128);
}

void DbcEntryCacheTest::entriesAreTheDatabases_data()
{
    QTest::addColumn<QVector<quint32>>("ids");
    QTest::addColumn<bool>("withDatabase");

    QVector<quint32> few;
    for (int i = 0; i < 2000; ++i)
        few << (i % 3 == 0 ? 0x18FF0040u + quint32(i % 64) : 0x100u + quint32((i * 7) % 80));
    // Far more distinct identifiers than any table has slots, the known
    // ones among them, each coming back after many others.
    QRandomGenerator random(67);
    QVector<quint32> many;
    for (int i = 0; i < 60000; ++i) {
        if (i % 10 == 0)
            many << (i % 20 ? 0x100u + quint32(i / 10 % 64) : 0x18FF0040u + quint32(i / 20 % 64));
        else
            many << random.bounded(i % 3 ? 0x800u : 0x20000000u);
    }
    many += many.mid(0, 20000);
    QTest::newRow("few identifiers") << few << true;
    QTest::newRow("random identifiers") << many << true;
    QTest::newRow("random identifiers, no database") << many << false;
}

void DbcEntryCacheTest::entriesAreTheDatabases()
{
    QFETCH(QVector<quint32>, ids);
    QFETCH(bool, withDatabase);
    const Vector::DBC::Network *network = withDatabase ? &m_database.network : nullptr;
    DbcEntryCache cache;
    for (int i = 0; i < ids.size(); ++i) {
        const int bus = i % 4 == 3 ? BusCan2 : BusCan1;
        const QString entry = cached(cache, ids.at(i), bus, network);
        // Comparing every entry takes long under the sanitizers; the known
        // identifiers and a sample of the rest show what is kept.
        if (ids.at(i) < 0x140 || ids.at(i) >= 0x18FF0000 || i % 97 == 0)
            QCOMPARE(entry, expected(ids.at(i), bus, network));
    }
}

void DbcEntryCacheTest::anotherDatabaseReplacesTheEntries()
{
    Vector::DBC::File other;
    QVERIFY(load(other, 2));
    DbcEntryCache cache;
    for (const quint32 id : {0x100u, 0x13Fu, 0x18FF0040u, 0x7FFu}) {
        QCOMPARE(cached(cache, id, BusCan1, &m_database.network), expected(id, BusCan1, &m_database.network));
        QCOMPARE(cached(cache, id, BusCan1, &other.network), expected(id, BusCan1, &other.network));
        QCOMPARE(cached(cache, id, BusCan1, nullptr), expected(id, BusCan1, nullptr));
    }
    QVERIFY(expected(0x100, BusCan1, &m_database.network) != expected(0x100, BusCan1, &other.network));
}

CORVANE_TEST_CLASS(DbcEntryCacheTest);
#include "tst_dbcentrycache.moc"
