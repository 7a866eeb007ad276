/*
 * Checks how a tree of ProjectStore nodes is written to an INI file and read back. Most tests
 * follow one path: make a tree with build() or a file with writeFile(), load or save it through
 * ProjectStore, then compare flatten() of the result with the expected paths. In the file, a
 * depth-1 node is a section and its children are that section's entries; a deeper node with
 * children is an entry of its parent plus a section named by its own key. Two independent readers,
 * QSettings and Python's configparser, check the file itself. Damaged, oversized and unwritable
 * files are covered too, with the warnings and the state the store must keep.
 */
#include "testregistry.h"

#include <project/projectfilereader.h>
#include <project/projectstore.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <memory>

using Tree = QMap<QString, QString>;

// A slot ending in _data supplies the rows for the slot it is named after. init() and cleanup()
// run around each row, so no row finds files left by another.
class ProjectStoreTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void exampleRoundTrip();
    void fileLayoutLimits();
    void childOfDepth1NodeIsWrittenEmpty();
    void removeChild_data();
    void removeChild();
    void removedNodeStaysRemoved_data();
    void removedNodeStaysRemoved();
    void renameChild_data();
    void renameChild();
    void dumpOfLoadedRoot();
    void textRoundTrip_data();
    void textRoundTrip();
    void anyKeyComesBackAsSectionAndEntry_data();
    void anyKeyComesBackAsSectionAndEntry();
    void keysOfEarlierFilesReadAsBefore_data();
    void keysOfEarlierFilesReadAsBefore();
    void readerMatchesQSettings_data();
    void readerMatchesQSettings();
    void damagedFile_data();
    void damagedFile();
    void fixtureFiles_data();
    void fixtureFiles();
    void oversizedFileIsNotBound();
    void saveFailure_data();
    void saveFailure();
    void saveWithoutFile();

private:
    QString path(const QString &name) const { return m_dir->filePath(name); }
    // Returns the full path, ready to hand to a ProjectStore.
    QString writeFile(const QString &name, const QByteArray &data) const;
    static Tree flatten(const ProjectStoreNode *node);
    static void flattenInto(const ProjectStoreNode *node, const QString &prefix, Tree &out);
    static void build(ProjectStoreNode *node, const Tree &paths);
    static QJsonObject readWithConfigParser(const QString &file);

    std::unique_ptr<QTemporaryDir> m_dir;
};

QString ProjectStoreTest::writeFile(const QString &name, const QByteArray &data) const
{
    QFile file(path(name));
    // write() returns the number of bytes taken, so a short write counts as a failure too. The run
    // is aborted, since comparisons with half a fixture would say nothing.
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
        qFatal("cannot write fixture");
    return file.fileName();
}

// Every node below `node` as "A/B/C" -> value.
Tree ProjectStoreTest::flatten(const ProjectStoreNode *node)
{
    // The map sorts by path, so results compare equal whatever the order in which nodes were made.
    Tree out;
    flattenInto(node, QString(), out);
    return out;
}

void ProjectStoreTest::flattenInto(const ProjectStoreNode *node, const QString &prefix, Tree &out)
{
    for (auto it = node->children().constBegin(); it != node->children().constEnd(); ++it) {
        // A key that holds '/' looks like two levels here. Two nodes giving the same path would
        // leave one entry, which is why the test of arbitrary keys also compares the number of
        // paths.
        const QString path = prefix.isEmpty() ? it.key() : prefix + QLatin1Char('/') + it.key();
        out.insert(path, it.value()->value);
        flattenInto(it.value(), path, out);
    }
}

// Makes the nodes on the way as needed: "A/C/D" yields A, C and D. A null value makes the node
// without calling setValue(), which leaves the store unmodified; an empty but non-null "" is set
// like any other text.
void ProjectStoreTest::build(ProjectStoreNode *node, const Tree &paths)
{
    for (auto it = paths.constBegin(); it != paths.constEnd(); ++it) {
        ProjectStoreNode *at = node;
        const QStringList parts = it.key().split(QLatin1Char('/'));
        for (const QString &part : parts)
            at = at->child(part);
        if (!it.value().isNull())
            at->setValue(it.value());
    }
}

// The file as an independent INI reader sees it: section -> {name -> value}.
QJsonObject ProjectStoreTest::readWithConfigParser(const QString &file)
{
    // Turned off are the parser's own rules that would hide what the file holds: '%' as
    // interpolation, the error on duplicates, and the lowering of entry names. The sections are
    // printed as one JSON object.
    static const char script[] =
        "import configparser, json, sys\n"
        "p = configparser.ConfigParser(interpolation=None, strict=False)\n"
        "p.optionxform = str\n"
        "p.read(sys.argv[1])\n"
        "print(json.dumps({s: dict(p.items(s)) for s in p.sections()}))\n";
    QProcess python;
    python.start(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromLatin1(script), file});
    // A Python that fails to start, hangs for 30 seconds or ends with an error gives an empty
    // object, so the caller's comparison fails, with the error output in the log.
    if (!python.waitForFinished(30000) || python.exitCode() != 0) {
        qWarning() << python.readAllStandardError();
        return {};
    }
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

void ProjectStoreTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void ProjectStoreTest::cleanup()
{
    // Destroying the QTemporaryDir deletes the folder and what the test wrote into it.
    m_dir.reset();
}

void ProjectStoreTest::exampleRoundTrip()
{
    const QString file = path(QStringLiteral("example.pelm"));
    {
        ProjectStore store(QString{});
        QVERIFY(!store.hasFile());
        // A store made without a file starts with the root value "1"; one loaded from a file has
        // "0", as checked after the reload below.
        QCOMPARE(store.root()->value, QStringLiteral("1"));
        build(store.root(), {{"A/B", "1"}, {"A/C", "on"}, {"A/C/D", "x"}, {"Gone/Leaf", "v"}});
        // Stays at 1 after several setValue() calls: a flag, not a count of changes.
        QCOMPARE(store.modified, 1);
        QVERIFY(store.save(&file));
        QCOMPARE(store.modified, 0);
        QVERIFY(store.hasFile());

        // Removed nodes must not survive the next save.
        const QString gone = QStringLiteral("Gone");
        // Gone was written by the first save, so the second has to drop its section and not merely
        // add to the file. That save() takes no name because the first one bound the store to the
        // file.
        store.root()->removeChild(&gone);
        QVERIFY(store.save());
    }

    if (QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty())
        QSKIP("python3 is needed for the independent INI reader");
    const QJsonObject sections = readWithConfigParser(file);
    // C stands in the file twice: as the entry C=on of section A, and as a section of its own for
    // its child D. The value of A has no place in the file.
    const QJsonObject expected{{"A", QJsonObject{{"B", "1"}, {"C", "on"}}},
                               {"C", QJsonObject{{"D", "x"}}}};
    QCOMPARE(sections, expected);

    ProjectStore reloaded(file);
    QVERIFY(reloaded.hasFile());
    QCOMPARE(reloaded.root()->value, QStringLiteral("0"));
    QCOMPARE(reloaded.root()->key, QStringLiteral("RootConfig"));
    // A was never given a value and reads back as "1", as a depth-1 node does. Section C does not
    // become a top node, because the entry C in section A claims it.
    QCOMPARE(flatten(reloaded.root()), (Tree{{"A", "1"}, {"A/B", "1"}, {"A/C", "on"}, {"A/C/D", "x"}}));
    QCOMPARE(reloaded.modified, 0);
    QVERIFY(reloaded.errorString().isEmpty());
}

// What the layout cannot keep, every user of the store relies on.
void ProjectStoreTest::fileLayoutLimits()
{
    const QString file = path(QStringLiteral("limits.pelm"));
    {
        ProjectStore store(QString{});
        // Lonely has no children, so there is no entry to write under a section and the node is
        // lost. Top keeps its child but not its text: "not saved" reads back as "1".
        build(store.root(), {{"Lonely", "value only"},
                             {"Top", "not saved"},
                             {"Top/Entry", "e"},
                             {"P/C/x", "1"},
                             {"Q/C/y", "2"}});
        QVERIFY(store.save(&file));
    }
    ProjectStore reloaded(file);
    QCOMPARE(flatten(reloaded.root()),
             (Tree{{"Top", "1"}, {"Top/Entry", "e"},
                   // Two nodes C with children share the section C.
                   {"P", "1"}, {"P/C", ""}, {"P/C/x", "1"}, {"P/C/y", "2"},
                   {"Q", "1"}, {"Q/C", ""}, {"Q/C/x", "1"}, {"Q/C/y", "2"}}));

    // Keys outside any section are not part of the tree.
    const QString outside = writeFile(QStringLiteral("outside.pelm"), "top=1\n[A]\nB=2\n");
    ProjectStore withOutside(outside);
    QCOMPARE(flatten(withOutside.root()), (Tree{{"A", "1"}, {"A/B", "2"}}));
}

void ProjectStoreTest::childOfDepth1NodeIsWrittenEmpty()
{
    const QString file = writeFile(QStringLiteral("p.pelm"), "[A]\nB=1\n");
    {
        ProjectStore store(file);
        // child() makes the missing node X with an empty value. That alone does not set the
        // modified flag, but save() writes X all the same.
        ProjectStoreNode *x = store.root()->child(QStringLiteral("A"))->child(QStringLiteral("X"));
        QVERIFY(x->value.isEmpty());
        QCOMPARE(store.modified, 0);
        QVERIFY(store.save());
    }
    QSettings check(file, QSettings::IniFormat);
    // contains() tells an empty entry from a missing one; the value alone would be an empty string
    // in both cases.
    QVERIFY(check.contains(QStringLiteral("A/X")));
    QCOMPARE(check.value(QStringLiteral("A/X")).toString(), QString());
    QCOMPARE(check.value(QStringLiteral("A/B")).toString(), QStringLiteral("1"));
}

void ProjectStoreTest::removeChild_data()
{
    QTest::addColumn<QStringList>("children");
    QTest::addColumn<QString>("name"); // null: remove all
    QTest::addColumn<QStringList>("remaining");
    QTest::addColumn<int>("modified");

    const QStringList three{"a", "b", "c"};
    QTest::newRow("all of three") << three << QString() << QStringList() << 1;
    // With nothing to remove, the flag must stay 0, just as for an absent name.
    QTest::newRow("all of none") << QStringList() << QString() << QStringList() << 0;
    QTest::newRow("one by name") << three << "b" << QStringList{"a", "c"} << 1;
    QTest::newRow("absent name") << three << "x" << three << 0;
}

void ProjectStoreTest::removeChild()
{
    QFETCH(QStringList, children);
    QFETCH(QString, name);
    QFETCH(QStringList, remaining);
    QFETCH(int, modified);

    ProjectStore store(QString{});
    ProjectStoreNode *node = store.root()->child(QStringLiteral("N"));
    // The grandchildren give each child a subtree, so removal is tried on more than leaves. Making
    // nodes leaves the flag at 0, so a 1 afterwards comes from removeChild().
    for (const QString &child : children)
        node->child(child)->child(QStringLiteral("grandchild"));
    QCOMPARE(store.modified, 0);

    // The null string of the table becomes a null pointer, which is how removeChild() is asked to
    // drop all children.
    node->removeChild(name.isNull() ? nullptr : &name);
    QStringList names;
    node->childNames(names);
    QCOMPARE(names, remaining);
    QCOMPARE(store.modified, modified);
}

// A node made after one of its key was removed starts empty, though the
// file, not yet saved again, still holds the removed node's sections; a
// node of that key elsewhere keeps what it read.
void ProjectStoreTest::removedNodeStaysRemoved_data()
{
    QTest::addColumn<QString>("name"); // null: remove all

    QTest::newRow("by name") << "W";
    QTest::newRow("all") << QString();
}

void ProjectStoreTest::removedNodeStaysRemoved()
{
    QFETCH(QString, name);
    // The entry F stands in both W and Other, so the single section F serves two nodes:
    // Windows/W/F and Other/F each get Speed=1.
    const QString file = writeFile(QStringLiteral("removed.pelm"),
                                   "[Windows]\nW=1\n[W]\nF=\n[F]\nSpeed=1\n"
                                   "[Other]\nF=\n");
    ProjectStore store(file);
    ProjectStoreNode *windows = store.root()->child(QStringLiteral("Windows"));
    QCOMPARE(flatten(windows), (Tree{{"W", "1"}, {"W/F", ""}, {"W/F/Speed", "1"}}));
    windows->removeChild(name.isNull() ? nullptr : &name);

    // The new W must not pick up F from the section W that is still in the file.
    QVERIFY(windows->child(QStringLiteral("W"))->children().isEmpty());
    ProjectStoreNode *other = store.root()->child(QStringLiteral("Other"));
    // Section F must still be read for Other, so removing W may not simply discard the sections
    // below it.
    QCOMPARE(flatten(other), (Tree{{"F", ""}, {"F/Speed", "1"}}));
}

void ProjectStoreTest::renameChild_data()
{
    // Paths below the parent node P, before and after renaming one child.
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QString>("oldName");
    QTest::addColumn<QString>("newName");
    QTest::addColumn<bool>("renamed");
    // Listed in sorted order, because the test compares it with the keys of flatten().
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<bool>("warns"); // a name was taken

    // The old name is replaced at each level below as well: Blk0_m1_s1 two levels down becomes
    // Blk1_m1_s1, while "other" does not hold the name and stays.
    QTest::newRow("descendants follow")
        << QStringList{"Blk0/Blk0_m1/Blk0_m1_s1", "Blk0/other"} << "Blk0" << "Blk1" << true
        << QStringList{"Blk1", "Blk1/Blk1_m1", "Blk1/Blk1_m1/Blk1_m1_s1", "Blk1/other"} << false;
    // Blk1_m1 changes because '_' ends the word. In Blk10_m1 another digit follows, and in xBlk1 a
    // letter stands before, so both keep their names.
    QTest::newRow("whole words only")
        << QStringList{"Blk1/Blk1_m1", "Blk1/Blk10_m1", "Blk1/xBlk1"} << "Blk1" << "Blk2" << true
        << QStringList{"Blk2", "Blk2/Blk10_m1", "Blk2/Blk2_m1", "Blk2/xBlk1"} << false;
    QTest::newRow("no descendants") << QStringList{"Blk0"} << "Blk0" << "Blk1" << true
                                    << QStringList{"Blk1"} << false;
    QTest::newRow("absent name") << QStringList{"Blk0/m"} << "Blk9" << "Blk1" << false
                                 << QStringList{"Blk0", "Blk0/m"} << false;
    // Refused as a whole: the return value is false, both subtrees stay as they were and the store
    // is not marked modified.
    QTest::newRow("onto an existing child")
        << QStringList{"Blk0/Blk0_m1", "Blk1/Blk1_m1"} << "Blk0" << "Blk1" << false
        << QStringList{"Blk0", "Blk0/Blk0_m1", "Blk1", "Blk1/Blk1_m1"} << true;
    // Blk0 itself can be renamed, so the result is true. Below it, Blk0_m1 would become Blk1_m1,
    // which a sibling already holds; it keeps its old name and its child a, and nothing is merged.
    QTest::newRow("descendant name taken")
        << QStringList{"Blk0/Blk0_m1/a", "Blk0/Blk1_m1/b"} << "Blk0" << "Blk1" << true
        << QStringList{"Blk1", "Blk1/Blk0_m1", "Blk1/Blk0_m1/a", "Blk1/Blk1_m1", "Blk1/Blk1_m1/b"} << true;
}

void ProjectStoreTest::renameChild()
{
    QFETCH(QStringList, before);
    QFETCH(QString, oldName);
    QFETCH(QString, newName);
    QFETCH(bool, renamed);
    QFETCH(QStringList, after);
    QFETCH(bool, warns);

    ProjectStore store(QString{});
    ProjectStoreNode *parent = store.root()->child(QStringLiteral("P"));
    Tree paths;
    // Null values make build() create nodes only, so the flag is still 0 before the rename.
    for (const QString &p : before)
        paths.insert(p, QString());
    build(parent, paths);
    QCOMPARE(store.modified, 0);

    if (warns)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("the name is taken")));
    QCOMPARE(parent->renameChild(oldName, newName), renamed);
    QCOMPARE(flatten(parent).keys(), after);
    // A node stores its key and its parent's map stores it again; a rename has to change both, or
    // later lookups and saves would disagree.
    for (auto it = parent->children().constBegin(); it != parent->children().constEnd(); ++it)
        QCOMPARE(it.value()->key, it.key());
    QCOMPARE(store.modified, renamed ? 1 : 0);
}

void ProjectStoreTest::dumpOfLoadedRoot()
{
    const QString file = writeFile(QStringLiteral("d.pelm"), "[Other]\nk=v\n");
    ProjectStore store(file);
    const QString other = QStringLiteral("Other");
    store.root()->removeChild(&other);
    store.root()->child(QStringLiteral("A"))->setValue(QStringLiteral("1"));

    FILE *out = std::tmpfile();
    QVERIFY(out);
    // dump() writes to a C stream, so the text goes through a temporary file. The rewind() is
    // needed between writing and reading the same stream.
    store.root()->dump(0, out);
    std::rewind(out);
    char buffer[256] = {};
    const size_t n = std::fread(buffer, 1, sizeof buffer - 1, out);
    std::fclose(out);
    // The root value is "0" because the store was loaded from a file. The child is indented by one
    // blank, and the removed Other must not show up.
    QCOMPARE(QByteArray(buffer, int(n)), QByteArray("\n[RootConfig = 0]\n A = 1\n"));
}

// Texts the users keep (names with blanks, file paths, comma lists, quotes,
// non-Latin characters) come back unchanged after save and load.
void ProjectStoreTest::textRoundTrip_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");

    QTest::newRow("plain") << "MsgPerTrace" << "1000";
    QTest::newRow("blanks") << "CAN 1" << "  two  blanks  ";
    // Unquoted commas would make QSettings read the value as a list, so the writer has to protect
    // them.
    QTest::newRow("comma list") << "Columns" << "a, b,c";
    QTest::newRow("separators") << "x;y=z" << "k=v; #c";
    QTest::newRow("quotes and backslash") << "q\"k" << "C:\\data\\\"q\".pelm";
    // QSettings gives a leading '@' a meaning of its own, such as @Variant(...) for a stored
    // object. Plain text that looks like one has to come back as text.
    QTest::newRow("leading at") << "at" << "@Variant(x)";
    QTest::newRow("double at") << "@@k" << "@@";
    // The literal is split before the 9, since a hex escape takes in all hex digits that follow
    // and "\x019" would be a single escape.
    QTest::newRow("controls") << "ctl" << QString::fromUtf8("a\tb\nc\r\x01" "9\x7f");
    QTest::newRow("non-latin") << QString::fromUtf8("Ä€ key") << QString::fromUtf8("ü€😀");
    QTest::newRow("section-like") << "[General]" << "[x]";
    QTest::newRow("empty value") << "e" << "";
    // If the '%' of the key were written as it is, %41 would be read back as the letter A.
    QTest::newRow("percent") << "%41%U0042" << "%41";
}

void ProjectStoreTest::textRoundTrip()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    const QString file = path(QStringLiteral("t.pelm"));
    // General is tried because QSettings treats a section of that name as keys without a group;
    // the other name holds a blank. Both use the same file, so the exact comparison also shows
    // that the second save leaves nothing of the first.
    for (const QString &section : {QStringLiteral("General"), QStringLiteral("Sec tion")}) {
        {
            ProjectStore store(QString{});
            store.root()->child(section)->child(key)->setValue(value);
            QVERIFY(store.save(&file));
        }
        ProjectStore reloaded(file);
        QCOMPARE(flatten(reloaded.root()),
                 (Tree{{section, "1"}, {section + QLatin1Char('/') + key, value}}));
    }
}

// Keys are what users name their items: each one comes back as the name of
// a node with children (a file section) and as an entry, at every depth.
void ProjectStoreTest::anyKeyComesBackAsSectionAndEntry_data()
{
    QTest::addColumn<QString>("key");

    QTest::newRow("slash inside") << "Front/Left";
    QTest::newRow("slash at the end") << "Gen/";
    QTest::newRow("slashes only") << "//";
    // An item may share the root's key without being taken for the root.
    QTest::newRow("the root's key") << "RootConfig";
    QTest::newRow("general") << "general";
    QTest::newRow("GENERAL") << "GENERAL";
    QTest::newRow("General") << "General";
    QTest::newRow("percent general") << "%general";
    QTest::newRow("backslash") << "a\\b";
    QTest::newRow("leading and trailing blanks") << " Gen ";
    QTest::newRow("blank inside") << "Gen Two";
    QTest::newRow("percent") << "50% Load";
    // Text that only looks like escapes must stay text: decoding %2F here would put a '/' into the
    // key.
    QTest::newRow("escapes typed") << "%2F%25%52%67%47%2f";
    QTest::newRow("percent at the end") << "100%";
    QTest::newRow("separators") << "A;B=C";
    QTest::newRow("non-Latin") << QString::fromUtf8("Motor 電源");
}

void ProjectStoreTest::anyKeyComesBackAsSectionAndEntry()
{
    QFETCH(QString, key);
    const QString file = path(QStringLiteral("keys.pelm"));
    const QString item = QStringLiteral("Items/") + key;
    // The key is used at two depths: as a child of Items, and with _m1 added as a child of that
    // node. Both have children, so both are written as an entry and as a section.
    const Tree tree{{item, "6"},
                    {item + QLatin1Char('/') + key + QStringLiteral("_m1"), "m"},
                    {item + QLatin1Char('/') + key + QStringLiteral("_m1/id"), "1ab"},
                    {item + QStringLiteral("/plain"), "p"}};
    {
        // Not through build(): the keys hold the '/' it splits at.
        ProjectStore store(QString{});
        ProjectStoreNode *entry = store.root()->child(QStringLiteral("Items"))->child(key)->setValue(QStringLiteral("6"));
        ProjectStoreNode *message = entry->child(key + QStringLiteral("_m1"))->setValue(QStringLiteral("m"));
        message->child(QStringLiteral("id"))->setValue(QStringLiteral("1ab"));
        entry->child(QStringLiteral("plain"))->setValue(QStringLiteral("p"));
        // The one extra path is Items itself, which the table leaves out. A different size would
        // mean that two nodes share a path.
        QCOMPARE(flatten(store.root()).size(), tree.size() + 1);
        QVERIFY(store.save(&file));
    }
    ProjectStore reloaded(file);
    QVERIFY(reloaded.errorString().isEmpty());
    Tree expected = tree;
    expected.insert(QStringLiteral("Items"), QStringLiteral("1"));
    QCOMPARE(flatten(reloaded.root()), expected);
    // The same round trip without a file: decoding has to undo the encoding exactly.
    QCOMPARE(ProjectStore::keyOfFileKey(ProjectStore::fileKeyOf(key)), key);
}

// Files written before keys were escaped: what they held reads as it did,
// and a key that was written unescaped reads back byte for byte.
void ProjectStoreTest::keysOfEarlierFilesReadAsBefore_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<Tree>("tree");

    // %25 stands for '%' and %20 for a blank, so the entry and the section header both decode to
    // "50% Load", and x lands below that node.
    QTest::newRow("percent and blanks")
        << QByteArray("[Items]\n50%25%20Load=6\n[50%25%20Load]\nx=1\n")
        << Tree{{"Items", "1"}, {"Items/50% Load", "6"}, {"Items/50% Load/x", "1"}};
    QTest::newRow("separators and non-Latin")
        << QByteArray("[Items]\nA%3BB%3DC=6\n%U96FB%U6E90=7\n")
        << Tree{{"Items", "1"}, {"Items/A;B=C", "6"}, {QString::fromUtf8("Items/電源"), "7"}};
    // The backslash marks a nested key in this format. Such an entry is not part of the tree, and
    // the plain Gen beside it keeps its value 6.
    QTest::newRow("a slash cut the key")
        << QByteArray("[Items]\nGen=6\nGen\\P=7\n")
        << Tree{{"Items", "1"}, {"Items/Gen", "6"}};
    // The header carries a '%' while the entry does not, yet both have to name the same node for x
    // to appear below it.
    QTest::newRow("section General")
        << QByteArray("[Items]\nGeneral=6\n[%General]\nx=1\n")
        << Tree{{"Items", "1"}, {"Items/General", "6"}, {"Items/General/x", "1"}};
}

void ProjectStoreTest::keysOfEarlierFilesReadAsBefore()
{
    QFETCH(QByteArray, data);
    QFETCH(Tree, tree);
    const QString file = writeFile(QStringLiteral("before.pelm"), data);
    ProjectStore store(file);
    // The first load pins how the old spelling is read; the second, after a save, shows that the
    // present writer keeps the same tree.
    QCOMPARE(flatten(store.root()), tree);
    // Saved again, keys without anything reserved are written as they were.
    QVERIFY(store.save());
    ProjectStore reloaded(file);
    QCOMPARE(flatten(reloaded.root()), tree);
}

// Our reader against QSettings on files QSettings itself reads safely.
void ProjectStoreTest::readerMatchesQSettings_data()
{
    QTest::addColumn<QByteArray>("ini");

    // Here a and b, without a section and under [General], have no group in QSettings, while c
    // from [%General] becomes General/c. The last header decodes to S followed by an umlaut a.
    QTest::newRow("sections") << QByteArray("a=1\n[General]\nb=2\n[%General]\nc=3\n[S]\nd=4\n[%53%U00e4]\ne=5\n");
    QTest::newRow("quotes") << QByteArray("[S]\nq=\"  a;b=c \"\nr = x \"y\" z \ns=\"a\nb\"\n");
    QTest::newRow("lists") << QByteArray("[S]\nl=a, b\nm=\"a,b\"\nn=,\no=a\\,b\n");
    // The backslashes are doubled for C++. In the file, \x41, \x20ac and \101 are A, the euro sign
    // and A again; \z and the final \x are not complete escapes, and there too the reader must do
    // what QSettings does.
    QTest::newRow("escapes") << QByteArray("[S]\ne=\\a\\b\\f\\n\\r\\t\\v\\\"\\?\\'\\\\\\z\nx=\\x41\\x20ac\\101\\x\n");
    QTest::newRow("continuation") << QByteArray("[S]\nc=abc\\\n  def\nd=x\\\r\ny\n");
    QTest::newRow("comments") << QByteArray("; top\n[S]\n;k=v\na=1 ; trailing\n  b = 2\n");
    QTest::newRow("key escapes") << QByteArray("[S]\na\\b=1\n%zz=2\n%4=3\n%U00fc=4\nk%=5\n");
    QTest::newRow("at forms") << QByteArray("[S]\na=@@x\nb=@ByteArray(bytes)\nc=@x\nd=@Invalid()\n");
    QTest::newRow("crlf and blanks") << QByteArray("\r\n[S]\r\n\tk\t=\tv\t\r\n[ T ]\r\nx=\"\"\r\n");
    QTest::newRow("no equals") << QByteArray("[S]\njunk line\nk=v\n[broken\nz=1\n");
    QTest::newRow("utf8 bom") << QByteArray("\xef\xbb\xbf[S]\nk=\xc3\xbc\xe2\x82\xac\n");
    QTest::newRow("latin1") << QByteArray("[S]\nk=\xfc\xe9\n");
}

void ProjectStoreTest::readerMatchesQSettings()
{
    QFETCH(QByteArray, ini);
    const QString file = writeFile(QStringLiteral("r.ini"), ini);
    QSettings settings(file, QSettings::IniFormat);
    QMap<QString, QString> expected;
    const QStringList keys = settings.allKeys();
    // What is expected comes from QSettings at run time, so a row needs no result of its own.
    // Lists and other types are compared by what toString() makes of them.
    for (const QString &key : keys)
        expected.insert(key, settings.value(key).toString());

    const ProjectFileReader::Result result = ProjectFileReader::readFile(file);
    QVERIFY(result.error.isEmpty());
    QCOMPARE(result.values, expected);
}

void ProjectStoreTest::damagedFile_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<Tree>("mustHave");
    // True where the store must warn and set errorString(). Some odd files, such as one with
    // duplicate keys, load without a report.
    QTest::addColumn<bool>("reported");
    QTest::addColumn<bool>("stable"); // saving and loading again gives the same tree

    // The arrays are static because fromRawData() does not copy them and the rows outlive this
    // function. The length is passed as sizeof minus 1, since the data holds zero bytes at which a
    // plain C string would end.
    static const char garbage[] = "junk\n\x01\x02\xff\n[A]\nB=1\n=\n[]\nC=2\n\0\0[X\n";
    static const char utf16[] = "\xff\xfe[\0A\0]\0\n\0B\0=\0\x31\0\n\0";

    QTest::newRow("empty") << QByteArray() << Tree() << false << true;
    // The text up to the end of the file counts as the value, and this is not reported, unlike the
    // section header cut short in the next row.
    QTest::newRow("truncated in a quote")
        << QByteArray("[A]\nB=1\nC=\"unterminated") << Tree{{"A/B", "1"}, {"A/C", "unterminated"}} << false << true;
    QTest::newRow("truncated section header") << QByteArray("[A]\nB=1\n[Sec") << Tree{{"A/B", "1"}} << true << true;
    // The later B=2 wins over B=1, and the second [A] adds C to the first.
    QTest::newRow("duplicate keys and sections")
        << QByteArray("[A]\nB=1\nB=2\n[A]\nC=3\n") << Tree{{"A/B", "2"}, {"A/C", "3"}} << false << true;
    QTest::newRow("garbage lines")
        << QByteArray::fromRawData(garbage, sizeof garbage - 1) << Tree{{"A/B", "1"}} << true << true;
    QTest::newRow("utf-16")
        << QByteArray::fromRawData(utf16, sizeof utf16 - 1) << Tree() << true << true;
    // The stored object reads as an empty text, and the entry after it must still be loaded.
    QTest::newRow("stored object with a huge count")
        << QByteArray("[A]\nB=@Variant(\\0\\0\\0G\\x7f\\xff\\xff\\xff)\nC=2\n")
        << Tree{{"A/B", ""}, {"A/C", "2"}} << true << true;
    // Section A lists an entry A, so following sections without a check would never end. The load
    // has to stop, keep X/A/A with its value 2, and report it.
    QTest::newRow("section lists itself")
        << QByteArray("[X]\nA=1\n[A]\nA=2\nB=3\n") << Tree{{"X/A", "1"}, {"X/A/A", "2"}, {"X/A/B", "3"}} << true << true;
    // The same with a loop through two sections: A leads to B and B back to A.
    QTest::newRow("sections list each other")
        << QByteArray("[X]\nA=a\n[A]\nB=b\n[B]\nA=c\n") << Tree{{"X/A/B/A", "c"}} << true << true;
    QTest::newRow("entry named like the root")
        << QByteArray("[A]\nRootConfig=1\nB=2\n") << Tree{{"A/RootConfig", "1"}, {"A/B", "2"}} << false << true;
    // Empty parts around a name are dropped, so //D// is D. B\C is a nested key and must not
    // disturb B=2.
    QTest::newRow("too many slashes") << QByteArray("[A]\nB\\C=1\nB=2\n//D//=3\n")
                                      << Tree{{"A/B", "2"}, {"A/D", "3"}} << false << true;

    // Forty levels whose sections all list both sections of the next level:
    // a tiny file describing 2^40 nodes.
    QByteArray doubling("[Root]\na0=\nb0=\n");
    // Level 0 writes [a0] and [b0], each listing a1 and b1. The number of paths doubles per level
    // although the file has just 81 sections, so the loader needs a limit on nodes and not only on
    // file size.
    for (int level = 0; level < 40; ++level) {
        for (const char *name : {"a", "b"}) {
            doubling += QStringLiteral("[%1%2]\na%3=\nb%3=\n").arg(QLatin1String(name)).arg(level).arg(level + 1).toLatin1();
        }
    }
    QTest::newRow("exponential sharing") << doubling << Tree{{"Root/a0/a1/a2", ""}} << true
        << false; // cut short while loading: the copy holds another cut

    QByteArray chain("[K0]\nK1=\n");
    // Each section lists the next one, K0 to K2999, so the tree is as deep as it is long. The row
    // asks for the first levels and a report, and leaves open how deep the loader goes.
    for (int level = 1; level < 3000; ++level)
        chain += QStringLiteral("[K%1]\nK%2=\n").arg(level).arg(level + 1).toLatin1();
    QTest::newRow("deep chain") << chain << Tree{{"K0/K1/K2", ""}} << true << true;
}

// A damaged file opens with what is readable, says what it skipped, and the
// next save writes a well-formed file that loads to the same tree.
void ProjectStoreTest::damagedFile()
{
    QFETCH(QByteArray, data);
    QFETCH(Tree, mustHave);
    QFETCH(bool, reported);
    QFETCH(bool, stable);

    const QString file = writeFile(QStringLiteral("bad.pelm"), data);
    // A message announced here must arrive, or Qt Test fails the row, so this checks the warning
    // as well as silencing it.
    if (reported)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Project file: ")));
    ProjectStore store(file);
    // Damage does not undo the binding, unlike an oversized file: a later save goes to the same
    // file.
    QVERIFY(store.hasFile());
    QCOMPARE(!store.errorString().isEmpty(), reported);
    const Tree loaded = flatten(store.root());
    // Holds for each row and is what catches the doubling sections.
    QVERIFY(loaded.size() <= 50000);
    for (auto it = mustHave.constBegin(); it != mustHave.constEnd(); ++it) {
        // value() gives a null string for a missing path, which compares equal to an expected "".
        // Without this check a lost node could pass.
        QVERIFY2(loaded.contains(it.key()), qPrintable(it.key()));
        QCOMPARE(loaded.value(it.key()), it.value());
    }

    // Depth-1 nodes read back as "1".
    store.root()->child(QStringLiteral("Added"))->setValue(QStringLiteral("1"))->child(QStringLiteral("k"))->setValue(QStringLiteral("v"));
    const QString copy = path(QStringLiteral("copy.pelm"));
    QVERIFY(store.save(&copy));
    // A successful save clears the report left by the load.
    QVERIFY(store.errorString().isEmpty());
    {
        QSettings check(copy, QSettings::IniFormat);
        // QSettings reads the copy as an outside judge: well formed, with the added entry in
        // place.
        QCOMPARE(check.status(), QSettings::NoError);
        QCOMPARE(check.value(QStringLiteral("Added/k")).toString(), QStringLiteral("v"));
    }
    if (!stable)
        return;
    ProjectStore reloaded(copy);
    // Compared with the tree as it is now, including Added, and not with the one taken before the
    // change.
    QCOMPARE(flatten(reloaded.root()), flatten(store.root()));
}

void ProjectStoreTest::fixtureFiles_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<Tree>("mustHave");
    QTest::addColumn<bool>("reported");

    QTest::newRow("saved project")
        << "project.pelm"
        << Tree{{"Global/MsgPerTrace", "5000"},
                {"Interfaces/CAN 1", "1"},
                {"Interfaces/CAN 1/DBC", "C:/db/body, rear.dbc"},
                {"Simulations/Simulation1/Blk1", "2"},
                {"Simulations/Simulation1/Blk1/Blk1_m1", "0x123"},
                {"TraceWindows/TraceWindow_1@1/Columns", "Time;ID;Name"}}
        << false;
    QTest::newRow("hand edited")
        << "damaged.pelm"
        << Tree{{"Global/MsgPerTrace", "100"}, {"Global/Name", QString::fromUtf8("Prüfstand")}, {"Global/Blob", ""}}
        << true;
}

void ProjectStoreTest::fixtureFiles()
{
    QFETCH(QString, fixture);
    QFETCH(Tree, mustHave);
    QFETCH(bool, reported);
    const QString copy = path(fixture);
    // The test loads a copy in the temporary folder, so the stored fixture stays as it is.
    QVERIFY(QFile::copy(CorvaneTest::dataPath(fixture), copy));

    if (reported)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Project file: ")));
    ProjectStore store(copy);
    QCOMPARE(!store.errorString().isEmpty(), reported);
    const Tree loaded = flatten(store.root());
    for (auto it = mustHave.constBegin(); it != mustHave.constEnd(); ++it) {
        QVERIFY2(loaded.contains(it.key()), qPrintable(it.key()));
        QCOMPARE(loaded.value(it.key()), it.value());
    }
}

void ProjectStoreTest::oversizedFileIsNotBound()
{
    QFile big(path(QStringLiteral("big.pelm")));
    QVERIFY(big.open(QIODevice::WriteOnly));
    // One byte over the limit, the smallest size that must be refused.
    QVERIFY(big.resize(ProjectFileReader::MaxFileSize + 1)); // sparse: costs no disk
    big.close();

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("larger than")));
    ProjectStore store(big.fileName());
    QVERIFY(!store.hasFile()); // saving asks for a name rather than replacing it
    QVERIFY(store.errorString().contains(QStringLiteral("larger than")));
    // Nothing is read in part: the tree is empty, which is why the store must not stay bound to
    // the file.
    QVERIFY(store.root()->children().isEmpty());
}

void ProjectStoreTest::saveFailure_data()
{
    QTest::addColumn<QString>("target"); // relative to the test folder unless absolute

    QTest::newRow("missing folder") << "no/such/folder/p.pelm";
    // The target is a directory, made by the test before it saves.
    QTest::newRow("a folder") << "folder";
    QTest::newRow("read-only file system") << "/proc/corvane-store-test.pelm";
}

// A failed save keeps the old file, the old binding and the modified flag,
// and says why, so the user can be warned and nothing is lost silently.
void ProjectStoreTest::saveFailure()
{
    QFETCH(QString, target);
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("folder")));
    if (!QDir::isAbsolutePath(target))
        target = path(target);

    const QByteArray original("[A]\nB=1\n");
    const QString file = writeFile(QStringLiteral("p.pelm"), original);
    ProjectStore store(file);
    // An unsaved change, so the modified flag is 1 before the failed save and has something to
    // keep.
    store.root()->child(QStringLiteral("A"))->child(QStringLiteral("B"))->setValue(QStringLiteral("2"));

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Cannot save ")));
    QVERIFY(!store.save(&target));
    QVERIFY(!store.errorString().isEmpty());
    QCOMPARE(store.modified, 1);
    QCOMPARE(store.filePath(), file);
    // No partial file may be left at the target. isFile() is false for the existing directory as
    // well, so the check suits that row too.
    QVERIFY(!QFileInfo(target).isFile());

    QFile check(file);
    QVERIFY(check.open(QIODevice::ReadOnly));
    // Byte for byte the old text: the failed save under another name must not have touched the
    // bound file.
    QCOMPARE(check.readAll(), original);

    // The store still works with its own file.
    QVERIFY(store.save());
    QCOMPARE(store.modified, 0);
}

void ProjectStoreTest::saveWithoutFile()
{
    const QString file = path(QStringLiteral("new.pelm"));
    // Naming a file that does not exist does not bind the store to it, so the save() without a
    // name further down has nowhere to write and fails.
    ProjectStore store(file);
    QVERIFY(!store.hasFile());
    QVERIFY(store.errorString().isEmpty()); // a new project: nothing to report
    // A has neither value nor children, so it gives no section to write. That is why the file is
    // empty and the reloaded root has no children.
    store.root()->child(QStringLiteral("A"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("no file")));
    QVERIFY(!store.save());

    // Nothing worth an entry yet: the file is made, and empty.
    QVERIFY(store.save(&file));
    QVERIFY(store.hasFile());
    QCOMPARE(QFileInfo(file).size(), qint64(0));
    ProjectStore reloaded(file);
    QVERIFY(reloaded.root()->children().isEmpty());
}

// The .moc file is included below because the class with Q_OBJECT is declared in this source file;
// without it the generated meta-object code would be missing at link time.
CORVANE_TEST_CLASS(ProjectStoreTest);
#include "tst_projectstore.moc"
