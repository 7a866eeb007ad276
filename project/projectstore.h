#pragma once

#include "projectfilestamp.h"

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdio>

class ProjectStore;
class QCryptographicHash;
class QSettings;

// One node of the project's configuration tree: a key, a text value and the
// children by key. A node at depth 2 or deeper is stored as the entry `key`
// in the file section named by its parent's key; a node at depth 1 exists in
// the file only as the section holding its children. Any text is a key: what
// the file reserves is escaped there (ProjectStore::fileKeyOf).
class ProjectStoreNode
{
public:
    using ChildMap = QMap<QString, ProjectStoreNode *>;

    // Loads the node's children (recursively) when the owner has a file.
    ProjectStoreNode(ProjectStore *owner, const QString &key, const QString &value);
    ~ProjectStoreNode();
    ProjectStoreNode(const ProjectStoreNode &) = delete;
    ProjectStoreNode &operator=(const ProjectStoreNode &) = delete;

    // The child of that name, created (with what the file holds for it) when
    // absent. Creating a node does not mark the store modified.
    ProjectStoreNode *child(const QString &name);
    ProjectStoreNode *setValue(const QString &value);
    void childNames(QStringList &out) const;
    const ChildMap &children() const { return m_children; }
    // The node above; null for the root.
    ProjectStoreNode *parentNode() const { return m_parent; }
    // Removes the child of that name with its subtree; null removes them all.
    void removeChild(const QString *name);
    // Moves a child to a new key and rewrites the keys of its descendants
    // that contain the old key as a whole word. Refused (false) when no child
    // has the old name or another child already has the new one.
    bool renameChild(const QString &oldName, const QString &newName);
    void writeTo(ProjectStore *store, const QString &prefix) const;
    // Debugging print of the subtree: "[key = value]" for a node with
    // children, "key = value" for a leaf, one blank per depth level.
    void dump(int depth, FILE *out = stdout) const;

    // Read directly by the users; change the value through setValue.
    QString key;
    QString value;

private:
    friend class ProjectStore;
    struct Unloaded {};
    ProjectStoreNode(ProjectStore *owner, ProjectStoreNode *parent, const QString &key,
                     const QString &value, Unloaded);

    ProjectStore *m_owner;
    ProjectStoreNode *m_parent = nullptr;
    ChildMap m_children;
};

// The whole configuration of the open project, kept in memory and written to
// the project file (INI) only by save().
class ProjectStore
{
public:
    // Loads the file when `path` names an existing file; otherwise the store
    // is a new project's, without file.
    explicit ProjectStore(const QString &path);
    ~ProjectStore();
    ProjectStore(const ProjectStore &) = delete;
    ProjectStore &operator=(const ProjectStore &) = delete;

    ProjectStoreNode *root() const { return m_root; }
    bool hasFile() const { return !m_filePath.isEmpty(); }
    QString filePath() const { return m_filePath; }

    // Writes the tree to the file; a non-null path binds the store to that
    // file first (Save As). Returns false, leaving the file, the binding and
    // `modified` as they were, when the file could not be written completely.
    bool save(const QString *path = nullptr);
    // The last problem of loading or saving, empty when there was none.
    QString errorString() const { return m_error; }

    // Whether a save would write other entries than the tree held when the
    // file was last read or written (or, without file, when the store was
    // made or last taken as saved). Walks the whole tree: asked when a
    // question is due, not on every change.
    bool hasUnsavedChanges();
    // What the tree holds now counts as saved: defaults a new project gets,
    // or what the project's items wrote back of themselves right after they
    // were loaded.
    void takeAsSaved();
    // Whether the bound file holds something else than this store last read
    // from it or wrote into it: another window or program saved it since.
    bool fileChangedOnDisk() const;

    // What puts a saved file on the disk before it takes the old one's place
    // (fdatasync); a result other than 0 fails the save. Tests put in a disk
    // that fails. Null restores the real one; returns the one before.
    using FileSync = int (*)(int fd);
    static FileSync setFileSync(FileSync sync);
    // Removes from tempFolder the scratch folders of saves that were killed:
    // those of processes that no longer run, and those of earlier versions
    // older than a day. Another running instance's scratch stays. Returns
    // how many went.
    static int removeScratchOfEndedRuns(const QString &tempFolder);

    void reset();

    // The nodes of that key that are file sections: those with children,
    // and the root's children. Another node of the key given children would
    // share their section.
    QList<const ProjectStoreNode *> sectionNodes(const QString &key) const;

    // A node key as the file's sections and entries name it, and back: '/',
    // the root's key "RootConfig" and "general" in any case but "General"
    // are written with "%XX" for the character that the file would take
    // otherwise; other text, "%" included, is written as it stands.
    static QString fileKeyOf(const QString &key);
    static QString keyOfFileKey(const QString &fileKey);

    // Steps of saving and loading.
    void writeKey(const QString &prefix, const QString &key, const QString &value);
    QString readKey(const QString &prefix, const QString &key) const;
    void readGroup(const QString &key, QMap<QString, QString> &out) const;
    void topLevelGroups(QMap<QString, QString> &out) const;

    // 1 after a change of the tree through a node operation, 0 after a save.
    int modified = 0;

    // What the project's items could not make of the file, for the user:
    // entries left out while the items were built (a number out of range),
    // told when the project opens; and items that wrote back their saved
    // entries unchanged (their database did not load), told at the save.
    void noteLeftOutEntry(const QString &text);
    QStringList takeLeftOutEntries();
    void noteKeptItem(const QString &item);
    // The items noted as kept since the last call that were not told
    // before: each such item is told once while the project is open.
    QStringList takeKeptItemsToTell();

private:
    friend class ProjectStoreNode;
    struct LoadLimits;

    void index(const QMap<QString, QString> &values);
    void load(ProjectStoreNode *node);
    void loadChildren(ProjectStoreNode *node, int depth, LoadLimits &limits);
    // The entries of the section of that key, also when the key is the root's.
    void sectionEntries(const QString &key, QMap<QString, QString> &out) const;
    void noteProblem(const QString &text);
    // A hash of every entry the tree writes, in the order it writes them.
    QByteArray contentDigest();
    // The whole file was read into the tree when the store was made: a
    // removed node's sections must not fill a node of the same key made
    // afterwards (a new window, an item of the old name, a node emptied and
    // written again), until the next save rewrites the file.
    void forgetSections(const ProjectStoreNode *node);

    static FileSync s_fileSync;

    QString m_filePath;
    QMutex m_mutex;
    QSettings *m_writer = nullptr; // the file being written, during save() only
    QCryptographicHash *m_digest = nullptr; // takes the entries written, during a walk only
    QByteArray m_savedDigest;
    ProjectFileStamp m_fileStamp;
    ProjectStoreNode *m_root = nullptr;

    // What the file holds: its values by full key, its sections' entries, and
    // the sections that are depth-1 nodes.
    QMap<QString, QString> m_values;
    QHash<QString, QMap<QString, QString>> m_sections;
    QStringList m_leftOut;
    QStringList m_kept;
    QSet<QString> m_keptTold;
    QMap<QString, QString> m_topLevel;
    QString m_error;
};
