/*
 * Builds a small tree of pretend installations in a temporary folder and asks InstalledShare which
 * files belong to a share folder. initTestCase() lays out the folders and links once, and the
 * later slots ask about paths in that tree without changing it. The two-argument holds() judges a
 * file against the folder that InstalledShare::folder() found beside a program's folder, the
 * one-argument form against any installation. Each data row pairs a path relative to the root with
 * the expected answer.
 */
#include "testregistry.h"

#include <project/installedshare.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Which files belong to an installation's share folder: <prefix>/share/corvane
// beside <prefix>/bin, links resolved.
class InstalledShareTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void holds_data();
    void holds();
    void noShareFolderHoldsNothing();
    void anyInstallationHolds_data();
    void anyInstallationHolds();

private:
    QString path(const QString &relative) const { return QDir(m_root).filePath(relative); }

    QTemporaryDir m_dir;
    QString m_root;
};

void InstalledShareTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // The temporary folder may itself lie behind a link, so the root is resolved first. holds()
    // compares the found share folder with path() text for text, and an unresolved root could
    // differ from a resolved result.
    m_root = QFileInfo(m_dir.path()).canonicalFilePath();
    QDir root(m_root);
    for (const char *folder : {"prefix/bin", "prefix/share/corvane/demo", "prefix/share/corvane2", "home",
                               "opt/bin", "opt/share/corvane/demo", "loose/share/corvane/demo",
                               "data/corvane/demo"})
        QVERIFY(root.mkpath(QLatin1String(folder)));
    // Another installation: its program beside its share folder.
    QFile program(path(QStringLiteral("opt/bin/corvane")));
    // Opening for writing creates the empty file; the owner's execute bit is then added to the
    // permissions it already has.
    QVERIFY(program.open(QIODevice::WriteOnly));
    QVERIFY(program.setPermissions(program.permissions() | QFileDevice::ExeOwner));
    QFile demo(path(QStringLiteral("prefix/share/corvane/demo/demo.pelm")));
    QVERIFY(demo.open(QIODevice::WriteOnly));
    QVERIFY(QFile::link(path(QStringLiteral("prefix/share/corvane/demo")), path(QStringLiteral("home/demo"))));
    QVERIFY(QFile::link(path(QStringLiteral("prefix/share/corvane/demo/demo.pelm")),
                        path(QStringLiteral("home/linked.pelm"))));
}

void InstalledShareTest::holds_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("held");
    QTest::newRow("the installed demo") << "prefix/share/corvane/demo/demo.pelm" << true;
    QTest::newRow("a file not written yet in it") << "prefix/share/corvane/demo/mine.pelm" << true;
    QTest::newRow("reached through .. from the bin folder") << "prefix/bin/../share/corvane/demo/demo.pelm"
                                                           << true;
    // A plain test of the leading text would accept this path, since corvane2 begins with corvane.
    QTest::newRow("a folder that only starts alike") << "prefix/share/corvane2/demo.pelm" << false;
    QTest::newRow("the user's own folder") << "home/demo.pelm" << false;
    QTest::newRow("a link to the installed demo") << "home/linked.pelm" << true;
    QTest::newRow("a new file through a link to its folder") << "home/demo/new.pelm" << true;
    QTest::newRow("no file") << "" << false;
}

void InstalledShareTest::holds()
{
    QFETCH(QString, file);
    QFETCH(bool, held);
    const QString share = InstalledShare::folder(path(QStringLiteral("prefix/bin")));
    QCOMPARE(share, path(QStringLiteral("prefix/share/corvane")));
    // An empty name is passed on as it is, because path() would build a path at the root from it.
    QCOMPARE(InstalledShare::holds(file.isEmpty() ? file : path(file), share), held);
}

void InstalledShareTest::noShareFolderHoldsNothing()
{
    // A program run where it was built has no share folder beside it.
    const QString share = InstalledShare::folder(path(QStringLiteral("home")));
    QCOMPARE(share, QString());
    QVERIFY(!InstalledShare::holds(path(QStringLiteral("prefix/share/corvane/demo/demo.pelm")), share));
}

void InstalledShareTest::anyInstallationHolds_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("held");
    QTest::newRow("another prefix's demo") << "opt/share/corvane/demo/demo.pelm" << true;
    QTest::newRow("another prefix's share folder itself") << "opt/share/corvane/mine.pelm" << true;
    // There is no bin folder beside this one: it counts through XDG_DATA_DIRS, which the slot
    // points at data.
    QTest::newRow("a data folder the system lists") << "data/corvane/demo/demo.pelm" << true;
    QTest::newRow("a share/corvane without a program beside") << "loose/share/corvane/demo/demo.pelm" << false;
    QTest::newRow("beside another prefix's share folder") << "opt/share/demo.pelm" << false;
    QTest::newRow("the user's own folder") << "home/demo.pelm" << false;
    QTest::newRow("no file") << "" << false;
}

void InstalledShareTest::anyInstallationHolds()
{
    QFETCH(QString, file);
    QFETCH(bool, held);
    const QByteArray oldDataDirs = qgetenv("XDG_DATA_DIRS");
    qputenv("XDG_DATA_DIRS", path(QStringLiteral("data")).toLocal8Bit());
    // The answer is kept and compared only after the variable is written back: a failing QCOMPARE
    // returns from the slot at once and would leave the test's data folder set for later code.
    const bool holds = InstalledShare::holds(file.isEmpty() ? file : path(file));
    qputenv("XDG_DATA_DIRS", oldDataDirs);
    QCOMPARE(holds, held);
}

CORVANE_TEST_CLASS(InstalledShareTest);

#include "tst_installedshare.moc"
