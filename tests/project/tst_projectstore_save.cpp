/*
 * Saves changed projects to a temporary folder and compares what is on disk afterwards with what
 * the store reports. The refusal tests share one path: writeProject puts a small valid file down,
 * a store loads it and is changed, and expectRefusedSave checks that the failed save altered
 * nothing. The scratch tests build leftover folders whose names carry the pid of an ended or a
 * running process, then look at which ones survive. The sync function is state of the ProjectStore
 * class, not of one store, so it has to be put back between tests.
 */
#include "testregistry.h"

#include <project/projectfilereader.h>
#include <project/projectstore.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <memory>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

// A save either puts a file in place that opens again as it was saved, or
// says why not and leaves the old file; and it leaves nothing behind in the
// temporary folder, not even when it was killed.
class ProjectStoreSaveTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void saveThatWouldNotOpenAgainIsRefused_data();
    void saveThatWouldNotOpenAgainIsRefused();
    void saveBeyondTheEntryLimitIsRefused();
    void saveWhoseSyncFailsKeepsTheOldFile();
    void scratchOfEndedRunsIsRemoved_data();
    void scratchOfEndedRunsIsRemoved();
    void saveRemovesScratchOfKilledSaves();

private:
    QString writeProject(const QByteArray &text);
    void expectRefusedSave(ProjectStore &store, const QString &file, const QByteArray &original,
                           const QString &reason);

    std::unique_ptr<QTemporaryDir> m_dir;
};

namespace {

using Limits = ProjectFileReader;

const QByteArray kOriginal = "[IProject]\nname=Saved\n";

// A process id that ran and has ended.
qint64 endedProcessId()
{
    // The child leaves by _exit, which skips the exit handlers and buffered output it copied from
    // the test process.
    const pid_t pid = fork();
    if (pid == 0)
        _exit(0);
    // Until it is waited for, an ended child stays in the process table and its pid still counts
    // as existing.
    if (pid < 0 || waitpid(pid, nullptr, 0) != pid)
        return -1;
    return pid;
}

// With withOtherFile the folder also gets an empty notes.txt, so it holds more than a save's own
// project.ini.
bool makeScratch(const QString &folder, bool withOtherFile)
{
    if (!QDir().mkpath(folder))
        return false;
    QFile scratch(folder + QStringLiteral("/project.ini"));
    if (!scratch.open(QIODevice::WriteOnly) || scratch.write("[A]\nb=1\n") < 0)
        return false;
    if (withOtherFile) {
        QFile other(folder + QStringLiteral("/notes.txt"));
        if (!other.open(QIODevice::WriteOnly))
            return false;
    }
    return true;
}

bool setAgeInHours(const QString &path, int hours)
{
    // For 48 hours this is now minus 172800 seconds, set as both access and modification time.
    const time_t then = time(nullptr) - time_t(hours) * 3600;
    const timeval times[2] = {{then, 0}, {then, 0}};
    return utimes(QFile::encodeName(path).constData(), times) == 0;
}

} // namespace

// Qt Test calls this before each test function and again for each data row, so no row sees the
// files of another.
void ProjectStoreSaveTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void ProjectStoreSaveTest::cleanup()
{
    // A failed check returns from the test at once, perhaps with a failing sync still set; null
    // brings the normal one back for the next test.
    ProjectStore::setFileSync(nullptr);
    m_dir.reset();
}

// Returns an empty path when the file cannot be opened or written. The QFile closes on return,
// which flushes it, so a store opened on the path reads the whole text.
QString ProjectStoreSaveTest::writeProject(const QByteArray &text)
{
    const QString path = m_dir->filePath(QStringLiteral("p.pelm"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        return QString();
    return path;
}

// The save fails with the reason, the old file stays byte for byte with
// nothing beside it, and the store keeps its changes to be saved later.
void ProjectStoreSaveTest::expectRefusedSave(ProjectStore &store, const QString &file,
                                             const QByteArray &original, const QString &reason)
{
    // Must come before the save: it swallows the expected warning, and Qt Test fails the test if
    // that warning never arrives.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Cannot save ")));
    QVERIFY(!store.save());
    QVERIFY2(store.errorString().contains(reason), qPrintable(store.errorString()));
    QVERIFY2(store.errorString().contains(QStringLiteral("left as it was")), qPrintable(store.errorString()));
    QCOMPARE(store.modified, 1);
    QFile check(file);
    QVERIFY(check.open(QIODevice::ReadOnly));
    QCOMPARE(check.readAll(), original);
    // This holds only while the project is the sole entry in the test folder, so a test that uses
    // this helper must not put anything else there.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList{QFileInfo(file).fileName()});
}

void ProjectStoreSaveTest::saveThatWouldNotOpenAgainIsRefused_data()
{
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("reason");

    // Each row is one byte over its bound, 1048577 for the value and 4097 for the names; the
    // letters are ASCII, so characters and bytes count the same.
    QTest::newRow("a value longer than the reader takes")
        << "S" << "long" << QString(Limits::MaxValueBytes + 1, QLatin1Char('v')) << "the limit is 1 MiB";
    QTest::newRow("a key longer than the reader takes")
        << "S" << QString(Limits::MaxKeyBytes + 1, QLatin1Char('k')) << "1" << "the limit is 4 KiB";
    QTest::newRow("a section name longer than the reader takes")
        << QString(Limits::MaxKeyBytes + 1, QLatin1Char('s')) << "k" << "1" << "the limit is 4 KiB";
}

void ProjectStoreSaveTest::saveThatWouldNotOpenAgainIsRefused()
{
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QString, reason);
    const QString file = writeProject(kOriginal);
    ProjectStore store(file);
    // The file has only the IProject section, so child() creates the section and key asked for
    // here.
    store.root()->child(section)->child(key)->setValue(value);
    expectRefusedSave(store, file, kOriginal, reason);
}

// The fault users met: a node sending every message of a large database
// wrote more entries than the reader opens. Saved up to the limit, the
// project opens again whole; one entry more and the save is refused.
void ProjectStoreSaveTest::saveBeyondTheEntryLimitIsRefused()
{
#if !defined(NDEBUG) || defined(__SANITIZE_ADDRESS__)
    QSKIP("a tree of millions of nodes is built in Release builds only");
#else
    const QString file = writeProject(kOriginal);
    QByteArray atTheLimit;
    {
        ProjectStore store(file);
        // Used again after the first save, so a save has to leave the nodes of the tree in place.
        ProjectStoreNode *section = store.root()->child(QStringLiteral("S"));
        // The section headers "IProject" and "S" and the entry "name" count too.
        for (int i = 0; i < Limits::MaxEntries - 3; ++i)
            section->child(QStringLiteral("k%1").arg(i))->setValue(QStringLiteral("1"));
        QVERIFY2(store.save(), qPrintable(store.errorString()));
        QFile saved(file);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        // The first save replaced kOriginal, so these bytes are what the refused save must leave
        // behind.
        atTheLimit = saved.readAll();
        saved.close();

        // The file stands at exactly MaxEntries, the keys plus the three others; this makes it
        // MaxEntries + 1.
        section->child(QStringLiteral("one more"))->setValue(QStringLiteral("1"));
        expectRefusedSave(store, file, atTheLimit,
                          QStringLiteral("more than %1 sections and entries").arg(Limits::MaxEntries));
    }
    // The first store is gone with its block, and now the file's bytes too, so the reopened tree
    // is not held in memory beside them.
    atTheLimit = QByteArray();
    ProjectStore reopened(file);
    QVERIFY2(reopened.errorString().isEmpty(), qPrintable(reopened.errorString()));
    QCOMPARE(reopened.root()->child(QStringLiteral("S"))->children().size(), Limits::MaxEntries - 3);
#endif
}

// A disk that cannot take the new file (EIO from the sync) fails the save
// instead of putting a file in place that may not be on the disk.
void ProjectStoreSaveTest::saveWhoseSyncFailsKeepsTheOldFile()
{
    const QString file = writeProject(kOriginal);
    ProjectStore store(file);
    store.root()->child(QStringLiteral("IProject"))->child(QStringLiteral("name"))->setValue(QStringLiteral("Changed"));
    // Fails the way fsync does, with -1 and the cause in errno; the store's message must carry the
    // system's text for that cause.
    ProjectStore::setFileSync([](int) {
        errno = EIO;
        return -1;
    });
    expectRefusedSave(store, file, kOriginal, QString::fromLocal8Bit(strerror(EIO)));

    ProjectStore::setFileSync(nullptr);
    // Nothing is set again before this save: the change kept from the failed one is what gets
    // written.
    QVERIFY(store.save());
    // A new store reads the value from the disk, not from the tree that was just saved.
    QCOMPARE(ProjectStore(file).root()->child(QStringLiteral("IProject"))->child(QStringLiteral("name"))->value,
             QStringLiteral("Changed"));
}

void ProjectStoreSaveTest::scratchOfEndedRunsIsRemoved_data()
{
    QTest::addColumn<QString>("name"); // "%1": the pid of the row
    QTest::addColumn<bool>("ownerRuns");
    QTest::addColumn<int>("ageHours");
    QTest::addColumn<bool>("otherFile");
    QTest::addColumn<bool>("removed");

    // Where the name holds a pid, the process decides and not the age: this folder is new and
    // goes, while the running instance's is two days old and stays.
    QTest::newRow("a killed save's") << "corvane-save-%1-a1B2c3" << false << 0 << false << true;
    QTest::newRow("a running instance's") << "corvane-save-%1-a1B2c3" << true << 48 << false << false;
    QTest::newRow("a killed save's holding a file of someone else")
        << "corvane-save-%1-a1B2c3" << false << 0 << true << false;
    // Without a pid in the name only the age can tell: 48 hours is old enough, one hour is not.
    QTest::newRow("an earlier version's, two days old") << "Corvane-a1B2c3" << false << 48 << false << true;
    QTest::newRow("an earlier version's, an hour old") << "Corvane-a1B2c3" << false << 1 << false << false;
    // Shares the letters of "Corvane" but not the dash after them, so a match on the bare word
    // would wrongly remove it.
    QTest::newRow("another program's") << "Corvanex-a1B2c3" << false << 48 << false << false;
}

void ProjectStoreSaveTest::scratchOfEndedRunsIsRemoved()
{
    QFETCH(QString, name);
    QFETCH(bool, ownerRuns);
    QFETCH(int, ageHours);
    QFETCH(bool, otherFile);
    QFETCH(bool, removed);

    QProcess running;
    qint64 pid;
    if (ownerRuns) {
        running.start(QStringLiteral("sleep"), {QStringLiteral("600")});
        QVERIFY(running.waitForStarted());
        pid = running.processId();
    } else {
        pid = endedProcessId();
        QVERIFY(pid > 0);
    }
    // Declared after the process, so it runs first and ends the sleep on every way out, failed
    // checks included. For a process never started it does nothing.
    auto stop = qScopeGuard([&running] {
        running.kill();
        running.waitForFinished();
    });
    // A folder of the test's own, so the count returned below can only come from the one scratch
    // folder made here.
    const QString temp = m_dir->filePath(QStringLiteral("tmp"));
    const QString folder = temp + QLatin1Char('/') + name.arg(pid);
    QVERIFY(makeScratch(folder, otherFile));
    // Has to follow makeScratch, since creating files in the folder sets its modification time to
    // now.
    QVERIFY(setAgeInHours(folder, ageHours));

    QCOMPARE(ProjectStore::removeScratchOfEndedRuns(temp), removed ? 1 : 0);
    QCOMPARE(QFileInfo::exists(folder), !removed);
}

// The cleaning is part of every save, which itself leaves no scratch.
void ProjectStoreSaveTest::saveRemovesScratchOfKilledSaves()
{
    const QString temp = m_dir->filePath(QStringLiteral("tmp"));
    QVERIFY(QDir().mkpath(temp));
    const QByteArray oldTemp = qgetenv("TMPDIR");
    // Qt takes the temporary folder from TMPDIR, so the save cleans and works in this one and not
    // in the user's.
    qputenv("TMPDIR", QFile::encodeName(temp));
    auto restore = qScopeGuard([&oldTemp] {
        // A null array means the variable was not set at all, so it is removed again and not left
        // empty.
        if (oldTemp.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", oldTemp);
    });
    const qint64 pid = endedProcessId();
    QVERIFY(pid > 0);
    QVERIFY(makeScratch(temp + QStringLiteral("/corvane-save-%1-x9Y8z7").arg(pid), false));

    const QString file = writeProject(kOriginal);
    ProjectStore store(file);
    store.root()->child(QStringLiteral("A"))->child(QStringLiteral("b"))->setValue(QStringLiteral("1"));
    QVERIFY(store.save());
    // Empty only if the killed save's folder and this save's own scratch are both gone; the
    // project file lies outside this folder.
    QCOMPARE(QDir(temp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

CORVANE_TEST_CLASS(ProjectStoreSaveTest);
#include "tst_projectstore_save.moc"
