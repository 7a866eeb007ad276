/*
 * Opens two projects on one file in the same process and checks when saving the second one asks
 * before it replaces the first one's save. init() writes the shared file through a bare
 * ProjectStore; the tests then change values in a project's store, save, and read the result back
 * from disk with QSettings. A ModalAnswerer holds the queued answers and records the texts of the
 * dialogs it saw, so a test can show that a question came or that none did. It has to exist before
 * save() is called, since the dialog may come up within that call.
 */
#include "modalanswerer.h"
#include "testregistry.h"

#include <project/iproject.h>
#include <project/projectstore.h>

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// Two windows on one project file: each save notices that the other one
// saved the file since it was read, and asks before replacing it.
class ProjectSaveConflictTest : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void aSaveOverAnotherSaveAsks_data();
    void aSaveOverAnotherSaveAsks();
    void aSaveOverItsOwnFileAsksNothing_data();
    void aSaveOverItsOwnFileAsksNothing();

private:
    QString path(const QString &name) const { return m_dir->filePath(name); }

    std::unique_ptr<QTemporaryDir> m_dir;
};

namespace {

// Compared with the dialog's text as a whole, so a new wording in the program has to be copied
// here. %1 takes the path with the platform's own separators.
const QString kChangedText = QStringLiteral(
    "%1 has been changed on the disk since this project was opened or last saved, by another "
    "window or program. Overwriting it loses those changes.");

// Changes the project's tree in memory; the file follows at the next save().
void setGlobal(IProject &project, const QString &key, const QString &value)
{
    project.projectStore()->root()->child(QStringLiteral("Global"))->child(key)->setValue(value);
}

// Reads the disk and not a project's tree, so it tells whose save the file holds.
QString globalIn(const QString &file, const QString &key)
{
    return QSettings(file, QSettings::IniFormat).value(QStringLiteral("Global/") + key).toString();
}

} // namespace

void ProjectSaveConflictTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    ProjectStore store{QString()};
    store.root()->child(QStringLiteral("IProject"))->child(QStringLiteral("name"))->setValue(QStringLiteral("Shared"));
    // Four characters, like AAAA and BBBB: A's save can replace the value without changing the
    // file's size.
    store.root()->child(QStringLiteral("Global"))->child(QStringLiteral("Owner"))->setValue(QStringLiteral("none"));
    const QString file = path(QStringLiteral("shared.pelm"));
    QVERIFY(store.save(&file));
}

void ProjectSaveConflictTest::aSaveOverAnotherSaveAsks_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("cancelled");
    QTest::addColumn<QString>("ownerInShared"); // whose save the shared file holds afterwards
    QTest::addColumn<bool>("boundToCopy");
    QTest::newRow("Overwrite replaces the other window's save") << int(QMessageBox::Save) << false
                                                                << QStringLiteral("B") << false;
    // Save As takes a second answer, the name of the copy, which the test queues when boundToCopy
    // is set.
    QTest::newRow("Save As keeps the other window's save") << int(QMessageBox::SaveAll) << false
                                                           << QStringLiteral("A") << true;
    QTest::newRow("Cancel keeps the other window's save") << int(QMessageBox::Cancel) << true
                                                          << QStringLiteral("A") << false;
}

// A and B open one file; A saves (a change of the same size: the file's
// size alone would not tell), then B saves and is asked.
void ProjectSaveConflictTest::aSaveOverAnotherSaveAsks()
{
    QFETCH(int, answer);
    QFETCH(bool, cancelled);
    QFETCH(QString, ownerInShared);
    QFETCH(bool, boundToCopy);

    const QString shared = path(QStringLiteral("shared.pelm"));
    const QString copy = path(QStringLiteral("copy.pelm"));
    IProject a(nullptr, shared);
    // B reads the file before A saves, so what B knows of it is out of date when B saves.
    IProject b(nullptr, shared);
    const qint64 sizeBefore = QFileInfo(shared).size();
    setGlobal(a, QStringLiteral("Owner"), QStringLiteral("AAAA"));
    {
        // No answer is queued, as A's save must go through without a dialog. The block ends this
        // answerer before the one for B's save is made.
        ModalAnswerer none;
        QVERIFY(!a.save(false));
        QCoreApplication::processEvents();
        QCOMPARE(none.seenTexts, QStringList());
    }
    // Guards the premise of the test: had the size changed, a check of the size alone would be
    // enough to pass.
    QCOMPARE(QFileInfo(shared).size(), sizeBefore);

    setGlobal(b, QStringLiteral("Owner"), QStringLiteral("BBBB"));
    setGlobal(b, QStringLiteral("OnlyB"), QStringLiteral("1"));
    ModalAnswerer answers;
    answers.then(ModalAnswerer::press(QMessageBox::StandardButton(answer)));
    if (boundToCopy)
        answers.then(ModalAnswerer::chooseFile(copy));
    // save() returns true when the user cancels, so the result equals the column: true for Cancel,
    // false for the other two buttons.
    QCOMPARE(b.save(false), cancelled);
    QVERIFY(answers.allAnswered());
    // value(0) gives an empty string when no dialog was seen, so the comparison fails instead of
    // reading past the end.
    QCOMPARE(answers.seenTexts.value(0), kChangedText.arg(QDir::toNativeSeparators(shared)));

    const QString expectedOwner = ownerInShared == QLatin1String("A") ? QStringLiteral("AAAA")
                                                                      : QStringLiteral("BBBB");
    QCOMPARE(globalIn(shared, QStringLiteral("Owner")), expectedOwner);
    QCOMPARE(QFile::exists(copy), boundToCopy);
    if (boundToCopy) {
        QCOMPARE(globalIn(copy, QStringLiteral("Owner")), QStringLiteral("BBBB"));
        QCOMPARE(b.filePath(), copy);
    } else {
        QCOMPARE(b.filePath(), shared);
    }

    // The next save of B asks again only while the file still holds A's.
    ModalAnswerer again;
    // Queued in every row but used just after a Cancel, hence no allAnswered() check here. After
    // Overwrite or Save As, B's file is the one B wrote itself, and no dialog may come.
    again.then(ModalAnswerer::press(QMessageBox::Cancel));
    b.save(false);
    QCoreApplication::processEvents();
    QCOMPARE(again.seenTexts.size(), cancelled ? 1 : 0);
}

void ProjectSaveConflictTest::aSaveOverItsOwnFileAsksNothing_data()
{
    QTest::addColumn<bool>("removedMeanwhile");
    QTest::newRow("the file as this project saved it") << false;
    QTest::newRow("the file removed meanwhile") << true;
}

void ProjectSaveConflictTest::aSaveOverItsOwnFileAsksNothing()
{
    QFETCH(bool, removedMeanwhile);
    const QString shared = path(QStringLiteral("shared.pelm"));
    IProject project(nullptr, shared);
    ModalAnswerer none;
    // Two saves in a row: the second one finds a file changed since it was opened, but by this
    // project's own first save, which must not count as a conflict.
    for (const QString &owner : {QStringLiteral("first"), QStringLiteral("second")}) {
        setGlobal(project, QStringLiteral("Owner"), owner);
        // Removed before both saves. A missing file holds no changes to lose, so save() has to
        // write it anew without asking.
        if (removedMeanwhile)
            QVERIFY(QFile::remove(shared));
        QVERIFY(!project.save(false));
        QCOMPARE(globalIn(shared, QStringLiteral("Owner")), owner);
    }
    QCoreApplication::processEvents();
    QCOMPARE(none.seenTexts, QStringList());
}

CORVANE_TEST_CLASS(ProjectSaveConflictTest);

#include "tst_projectsaveconflict.moc"
