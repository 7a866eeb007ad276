#include "processortimer.h"
#include "projectentries.h"
#include "testregistry.h"

#include <project/projectfilereader.h>
#include <project/projectstore.h>

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Project files from other machines are bounded in what they can make the
// store hold: entries, key and value lengths and the text of all entries
// together. Every fixture is generated here.
class ProjectStoreLimitsTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void hostileFileRefused_data();
    void hostileFileRefused();
    void filesAtTheLimitsLoad_data();
    void filesAtTheLimitsLoad();
    void largestRealProjectLoads();
    void worstFilesStayWithinMemory_data();
    void worstFilesStayWithinMemory();

private:
    QString write(const QByteArray &text);

    std::unique_ptr<QTemporaryDir> m_dir;
};

namespace {

using Limits = ProjectFileReader;

// Every project file has these; the bounds, not their absence, must refuse.
const QByteArray projectHead = "[IProject]\nname=Bench\n";

} // namespace

void ProjectStoreLimitsTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void ProjectStoreLimitsTest::cleanup()
{
    m_dir.reset();
}

QString ProjectStoreLimitsTest::write(const QByteArray &text)
{
    const QString path = m_dir->filePath(QStringLiteral("hostile.pelm"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        return QString();
    return path;
}

// Each file breaks one bound by a little; it is refused whole, with a message
// that names the limit, and the store is not bound to it (a save asks for a
// name instead of replacing it).
void ProjectStoreLimitsTest::hostileFileRefused_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("message");

    const QString tooManyEntries = QStringLiteral("more than %1 sections and entries").arg(Limits::MaxEntries);
    QTest::newRow("one entry too many")
        << projectHead + "[S]\n" + numberedEntries(Limits::MaxEntries) << tooManyEntries;
    QByteArray sameKey = projectHead + "[S]\n";
    for (int i = 0; i < Limits::MaxEntries; ++i)
        sameKey += "a=1\n";
    QTest::newRow("one key given over and over") << sameKey << tooManyEntries;
    QByteArray headers = projectHead;
    for (int i = 0; i < Limits::MaxEntries; ++i)
        headers += "[s]\n";
    QTest::newRow("section headers only") << headers << tooManyEntries;
    QTest::newRow("value one byte too long")
        << projectHead + "[S]\nshort=1\nlong=" + QByteArray(Limits::MaxValueBytes + 1, 'v') + "\n"
        << QStringLiteral("line 5 holds a value of 1.0 MiB; the limit is 1 MiB");
    QTest::newRow("unclosed quote runs to the end")
        << projectHead + "[S]\nlong=\"" + QByteArray(Limits::MaxValueBytes / 2, 'v') + "\n"
               + numberedEntries(Limits::MaxValueBytes / 8)
        << QStringLiteral("line 4 holds a value of");
    QTest::newRow("key one byte too long")
        << projectHead + "[S]\n" + QByteArray(Limits::MaxKeyBytes + 1, 'k') + "=1\n"
        << QStringLiteral("line 4 holds a key of 4097 bytes; the limit is 4 KiB");
    QTest::newRow("section name one byte too long")
        << projectHead + "[" + QByteArray(Limits::MaxKeyBytes + 1, 's') + "]\na=1\n"
        << QStringLiteral("line 3 names a section of 4097 bytes; the limit is 4 KiB");
    // A 70 KB file: the long section name is held again in every entry's key.
    QTest::newRow("long section name repeated in every key")
        << projectHead + "[" + QByteArray(Limits::MaxKeyBytes, 's') + "]\n"
               + numberedEntries(Limits::MaxTextBytes / Limits::MaxKeyBytes + 1)
        << QStringLiteral("more than 64 MiB of text");
}

void ProjectStoreLimitsTest::hostileFileRefused()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, message);
    const QString path = write(text);
    QVERIFY(!path.isEmpty());

    const ProjectFileReader::Result read = ProjectFileReader::readFile(path);
    QVERIFY2(read.error.contains(message), qPrintable(read.error));
    QVERIFY(read.values.isEmpty());
    QVERIFY(ProjectFileReader::notAProjectReason(path).contains(message));

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(message)));
    ProjectStore store(path);
    QVERIFY(!store.hasFile());
    QVERIFY(store.errorString().contains(message));
    QVERIFY(store.root()->children().isEmpty());
}

// Exactly at each bound the file still loads whole.
void ProjectStoreLimitsTest::filesAtTheLimitsLoad_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("valueSize");

    const QByteArray key(Limits::MaxKeyBytes, 'k');
    const QByteArray section(Limits::MaxKeyBytes, 's');
    QTest::newRow("value of the largest size")
        << projectHead + "[S]\nv=" + QByteArray(Limits::MaxValueBytes, 'v') + "\n" << "S" << "v"
        << Limits::MaxValueBytes;
    QTest::newRow("key of the largest size")
        << projectHead + "[S]\n" + key + "=1\n" << "S" << QString::fromLatin1(key) << 1;
    QTest::newRow("section name of the largest size")
        << projectHead + "[" + section + "]\nk=1\n" << QString::fromLatin1(section) << "k" << 1;
}

void ProjectStoreLimitsTest::filesAtTheLimitsLoad()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(int, valueSize);
    const QString path = write(text);
    QVERIFY(ProjectFileReader::notAProjectReason(path).isEmpty());
    ProjectStore store(path);
    QVERIFY(store.hasFile());
    QVERIFY2(store.errorString().isEmpty(), qPrintable(store.errorString()));
    QCOMPARE(store.root()->child(section)->child(key)->value.size(), valueSize);
    QCOMPARE(store.root()->child(QStringLiteral("IProject"))->child(QStringLiteral("name"))->value,
             QStringLiteral("Bench"));
}

// A large project of many sections (windows, blocks, frames), keys and
// values as the program writes them; the largest in use, some 600,000
// entries, is bench_projectstore's.
void ProjectStoreLimitsTest::largestRealProjectLoads()
{
    QByteArray text = projectHead;
    const int sections = 400;
    const int perSection = 50;
    for (int s = 0; s < sections; ++s) {
        text += "[Blk" + QByteArray::number(s) + "_m1]\n";
        for (int k = 0; k < perSection; ++k) {
            text += "signal_" + QByteArray::number(k) + "_color=#ff8800\n";
        }
        text += "frameData=\"0x18FF0001,8,00 11 22 33 44 55 66 77,100,cyclic\"\n";
    }
    const QString path = write(text);
    ProjectStore store(path);
    QVERIFY2(store.errorString().isEmpty(), qPrintable(store.errorString()));
    QCOMPARE(store.root()->children().size(), sections + 1);
    const ProjectStoreNode *last = store.root()->child(QStringLiteral("Blk399_m1"));
    QCOMPARE(last->children().size(), perSection + 1);
    QCOMPARE(last->children().value(QStringLiteral("frameData"))->value,
             QStringLiteral("0x18FF0001,8,00 11 22 33 44 55 66 77,100,cyclic"));
}

// The worst files a user can be given: each loads or is refused, never
// runs away, and grows the process by less than 1 GB at its peak (before
// the bounds, 5 million short keys took 29 s and 2.1 GB, a 250 MB line over
// 1 GB); how fast is bench_projectstore's concern. Checked in Release
// builds; the refusals themselves are checked in every build above.
void ProjectStoreLimitsTest::worstFilesStayWithinMemory_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("loads");
    QTest::newRow("5 million short keys") << 0 << false;
    QTest::newRow("250 MB single line") << 1 << false;
    QTest::newRow("all the entries and all the text") << 2 << true;
    QTest::newRow("all the entries, short ones") << 3 << true;
}

void ProjectStoreLimitsTest::worstFilesStayWithinMemory()
{
#if !defined(NDEBUG) || defined(__SANITIZE_ADDRESS__)
    QSKIP("memory bounds are checked in Release builds");
#else
    QFETCH(int, kind);
    QFETCH(bool, loads);
    QByteArray text = projectHead + "[S]\n";
    switch (kind) {
    case 0:
        text += numberedEntries(5000000);
        break;
    case 1:
        text += "v=" + QByteArray(250 * 1000 * 1000, 'v') + "\n";
        break;
    case 2: {
        // As many entries as allowed, together holding as much text as allowed.
        const int count = Limits::MaxEntries - 10;
        text += numberedEntries(count, QByteArray((Limits::MaxTextBytes - 64) / count - 16, 'v'));
        break;
    }
    default:
        text += numberedEntries(Limits::MaxEntries - 10);
        break;
    }
    const QString path = write(text);
    QVERIFY(!path.isEmpty());
    const qint64 size = text.size();
    text = QByteArray(); // only the file holds it now

    // Resets the peak resident size to the current one.
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1)
        QSKIP("the peak resident size cannot be reset here");
    clear.close();
    const qint64 before = statusKiB("VmRSS:");

    ProcessorTimer timer;
    timer.start();
    if (!loads)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("limit")));
    {
        ProjectStore store(path);
        QCOMPARE(store.hasFile(), loads);
        QCOMPARE(store.errorString().isEmpty(), loads);
    }
    const qint64 ms = timer.elapsed();
    const qint64 peakGrowth = (statusKiB("VmHWM:") - before) * 1024;
    qInfo("%lld MB: %lld ms of processor time, peak %lld MB above the start", size >> 20, ms, peakGrowth >> 20);
    QVERIFY2(ms < kRunawayProcessorMs, qPrintable(QString::number(ms)));
    QVERIFY2(peakGrowth < (qint64(1) << 30), qPrintable(QString::number(peakGrowth)));
#endif
}

CORVANE_TEST_CLASS(ProjectStoreLimitsTest);
#include "tst_projectstore_limits.moc"
