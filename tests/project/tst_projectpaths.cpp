/*
 * Checks the text under which a project keeps a file's path and that this text still leads to the
 * file after the project moves or is opened through a link. The table-driven tests work on made-up
 * paths and pair the expected text with a round trip through resolve. The link tests need real
 * files, which makeFile creates in one temporary folder shared by the whole class; each test keeps
 * to its own sub-folders there.
 */
#include "testregistry.h"

#include <project/projectpaths.h>

#include <QTemporaryDir>
#include <QtTest>

// How a project keeps the files it names, and where it finds them again
// when it is reached through a link.
class ProjectPathsTest : public QObject
{
    Q_OBJECT

private slots:
    void storedFormIsRelativeOnlyInTheProjectFolder_data();
    void storedFormIsRelativeOnlyInTheProjectFolder();
    void rebaseKeepsTheSameFile_data();
    void rebaseKeepsTheSameFile();
    void linkInAnotherFolderResolvesFromTheRealFolder();
    void fileChosenThroughALinkIsKeptRelative();

private:
    // A file with some content below the temporary folder, links resolved.
    QString makeFile(const QString &name);

    QTemporaryDir m_dir;
};

// The base folder is made canonical first because the temporary path may itself run through a
// link, and the tests compare the returned path as text with resolved ones. If the file cannot be
// written the path is returned all the same.
QString ProjectPathsTest::makeFile(const QString &name)
{
    const QString path = QDir(QFileInfo(m_dir.path()).canonicalFilePath()).filePath(name);
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write("x");
    return path;
}

void ProjectPathsTest::storedFormIsRelativeOnlyInTheProjectFolder_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("project");
    QTest::addColumn<QString>("expected");
    QTest::newRow("beside the project") << "/p/ecu.cdd" << "/p/demo.pelm" << "ecu.cdd";
    QTest::newRow("below the project") << "/p/images/app.s19" << "/p/demo.pelm" << "images/app.s19";
    QTest::newRow("a sibling folder stays absolute") << "/q/a.dbc" << "/p/demo.pelm" << "/q/a.dbc";
    // A bare text prefix test would take /p2 for a part of /p; the match has to end at a folder
    // boundary.
    QTest::newRow("a folder that only starts alike") << "/p2/a.dbc" << "/p/demo.pelm" << "/p2/a.dbc";
    QTest::newRow("a relative path is the project's already") << "../db/a.dbc" << "/p/demo.pelm"
                                                              << "../db/a.dbc";
    QTest::newRow("no project file keeps it") << "/p/a.dbc" << "" << "/p/a.dbc";
    QTest::newRow("no file") << "" << "/p/demo.pelm" << "";
}

void ProjectPathsTest::storedFormIsRelativeOnlyInTheProjectFolder()
{
    QFETCH(QString, file);
    QFETCH(QString, project);
    QFETCH(QString, expected);
    const QString stored = ProjectPaths::storedForm(file, project);
    QCOMPARE(stored, expected);
    // The round trip holds for absolute input only: ../db/a.dbc would resolve to /db/a.dbc, which
    // is not the text passed in.
    if (!project.isEmpty() && QDir::isAbsolutePath(file))
        QCOMPARE(ProjectPaths::resolve(stored, project), file);
}

void ProjectPathsTest::rebaseKeepsTheSameFile_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("oldProject");
    QTest::addColumn<QString>("newProject");
    QTest::addColumn<QString>("expected");
    // A relative path stays relative even when it now leaves the project's folder, unlike
    // storedForm, which keeps an absolute path to a sibling folder absolute.
    QTest::newRow("relative, into a sibling folder") << "ecu.cdd" << "/p/demo.pelm" << "/q/copy.pelm"
                                                     << "../p/ecu.cdd";
    // The file lies outside the old project's folder but inside the new one, so the new folder
    // decides that it becomes relative.
    QTest::newRow("absolute in the new project's folder") << "/q/ecu.cdd" << "/p/demo.pelm"
                                                          << "/q/copy.pelm" << "ecu.cdd";
    // Old and new project are the same here, so rebase also has to shorten a path when nothing has
    // moved.
    QTest::newRow("absolute in the same project's folder") << "/p/ecu.cdd" << "/p/demo.pelm"
                                                           << "/p/demo.pelm" << "ecu.cdd";
    QTest::newRow("absolute elsewhere stays") << "/shared/ecu.cdd" << "/p/demo.pelm" << "/q/copy.pelm"
                                              << "/shared/ecu.cdd";
    QTest::newRow("relative, into the folder of the file") << "db/a.dbc" << "/p/demo.pelm"
                                                           << "/p/db/copy.pelm" << "a.dbc";
}

void ProjectPathsTest::rebaseKeepsTheSameFile()
{
    QFETCH(QString, stored);
    QFETCH(QString, oldProject);
    QFETCH(QString, newProject);
    QFETCH(QString, expected);
    const QString rebased = ProjectPaths::rebase(stored, oldProject, newProject);
    QCOMPARE(rebased, expected);
    QCOMPARE(ProjectPaths::resolve(rebased, newProject), ProjectPaths::resolve(stored, oldProject));
}

// The project opened through a link in another folder: its files are
// found beside the file the link leads to.
void ProjectPathsTest::linkInAnotherFolderResolvesFromTheRealFolder()
{
    const QString project = makeFile(QStringLiteral("real/demo.pelm"));
    const QString database = makeFile(QStringLiteral("real/can1.dbc"));
    // The placeholder is made only to create the links folder. The link's own name has to stay
    // free, since QFile::link does not replace an existing file.
    const QString link = QFileInfo(makeFile(QStringLiteral("links/placeholder"))).path()
        + QStringLiteral("/demo.pelm");
    QVERIFY(QFile::link(project, link));

    // Without this step can1.dbc would be looked for in the links folder, where there is none.
    const QString opened = ProjectPaths::canonicalFile(link);
    QCOMPARE(opened, project);
    QCOMPARE(ProjectPaths::resolve(QStringLiteral("can1.dbc"), opened), database);
    // Saved into the links' folder: the path leads from there to the file.
    const QString copy = QFileInfo(link).path() + QStringLiteral("/copy.pelm");
    // From links the path climbs one level and enters real. The copy itself is never written, so
    // the canonicalFile call below also has to cope with a path that has no file behind it.
    const QString rebased = ProjectPaths::rebase(QStringLiteral("can1.dbc"), opened, copy);
    QCOMPARE(rebased, QStringLiteral("../real/can1.dbc"));
    QVERIFY(QFileInfo::exists(ProjectPaths::resolve(rebased, ProjectPaths::canonicalFile(copy))));
}

// A file picked through a link to the project's folder lies in that folder.
void ProjectPathsTest::fileChosenThroughALinkIsKeptRelative()
{
    const QString project = makeFile(QStringLiteral("linkedfolder/real/demo.pelm"));
    makeFile(QStringLiteral("linkedfolder/real/ecu.cdd"));
    // Cleaning turns linkedfolder/real/../alias into linkedfolder/alias, a link placed beside the
    // folder it leads to.
    const QString folderLink = QFileInfo(project).path() + QStringLiteral("/../alias");
    QVERIFY(QFile::link(QFileInfo(project).path(), QDir::cleanPath(folderLink)));
    const QString chosen = QDir::cleanPath(folderLink) + QStringLiteral("/ecu.cdd");
    // As text, the chosen path under alias shares no project folder with real, so the relative
    // form can only come from resolving the link first.
    QCOMPARE(ProjectPaths::storedForm(chosen, project), QStringLiteral("ecu.cdd"));
}

CORVANE_TEST_CLASS(ProjectPathsTest);

#include "tst_projectpaths.moc"
