#include "projectstore.h"

#include "projectfilereader.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSaveFile>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <unistd.h>

namespace {

const QString rootKey = QStringLiteral("RootConfig");

// Sections of a file may refer to each other in ways that would build an
// endless or exponentially large tree (a section listing itself, two sections
// listing each other, one section reached from many places at many levels).
// Loading stops there and keeps what it has; real projects stay far inside.
constexpr int maxLoadDepth = 100;
constexpr int minNodeBudget = 10000;
constexpr int nodesPerEntry = 4;

// Node keys name file sections and entries, and the file reserves some of
// what a user may type: '/' separates section from entry, the root's key
// is never written, and a section named "general" in any case is written
// as "%General" and read back so. Such keys are written with the character
// in question as "%XX"; only these few codes are read back, and a '%' is
// escaped itself only in front of one of them, so that keys of files
// written before (a "50% Load") read as they always did.
const QLatin1String escapedCodes[] = {QLatin1String("2F"), QLatin1String("25"),
                                      QLatin1String("52"), QLatin1String("67"),
                                      QLatin1String("47")};

bool startsWithEscape(const QString &text, int at)
{
    if (at + 3 > text.size() || text.at(at) != QLatin1Char('%'))
        return false;
    const QStringRef code = text.midRef(at + 1, 2);
    for (const QLatin1String &known : escapedCodes) {
        if (code == known)
            return true;
    }
    return false;
}

QString percentCode(QChar ch)
{
    return QLatin1Char('%') + QString::number(ch.unicode(), 16).toUpper();
}

bool isWordChar(QChar ch)
{
    return ch.isLetterOrNumber();
}

// Replaces the occurrences of `word` in `text` that stand as a whole word, so
// that renaming "Blk1" rewrites "Blk1_m1" but not "Blk10_m1".
QString replaceWholeWord(const QString &text, const QString &word, const QString &replacement,
                         bool *found)
{
    *found = false;
    if (word.isEmpty())
        return text;
    QString result;
    int from = 0;
    int at;
    while ((at = text.indexOf(word, from)) >= 0) {
        const int end = at + word.size();
        const bool whole = (at == 0 || !isWordChar(text.at(at - 1)))
                           && (end == text.size() || !isWordChar(text.at(end)));
        if (whole) {
            result += text.midRef(from, at - from);
            result += replacement;
            *found = true;
            from = end;
        } else {
            result += text.midRef(from, at + 1 - from);
            from = at + 1;
        }
    }
    result += text.midRef(from);
    return result;
}

// Scratch folders of saves are named by the process that made them, so that
// one a killed save left is known as such and removed by a later save.
const QString scratchPrefix = QStringLiteral("corvane-save-");
// Saves of versions before that named their scratch like any temporary
// folder of the program; one older than this is no save still running.
const QString unnamedScratchPrefix = QStringLiteral("Corvane-");
constexpr qint64 unnamedScratchAgeSeconds = 24 * 3600;

QString scratchTemplate()
{
    return QDir::tempPath() + QLatin1Char('/') + scratchPrefix
           + QString::number(QCoreApplication::applicationPid()) + QStringLiteral("-XXXXXX");
}

bool processRuns(qint64 pid)
{
    // EPERM: it runs, as someone else.
    return pid > 0 && (kill(pid_t(pid), 0) == 0 || errno != ESRCH);
}

// A folder a save writes holds its one scratch file, or nothing yet.
bool holdsOnlyScratch(const QDir &folder)
{
    const QStringList entries = folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                                 | QDir::NoDotAndDotDot);
    return entries.isEmpty() || entries == QStringList{QStringLiteral("project.ini")};
}

// Each text with its length, so that no two different entries hash alike
// by shifting text between key and value.
void addToDigest(QCryptographicHash &hash, const QString &text)
{
    const qint32 length = text.size();
    hash.addData(reinterpret_cast<const char *>(&length), sizeof length);
    hash.addData(reinterpret_cast<const char *>(text.utf16()), length * int(sizeof(ushort)));
}

int fileSyncOf(int fd)
{
    return fdatasync(fd);
}

} // namespace

ProjectStore::FileSync ProjectStore::s_fileSync = fileSyncOf;

ProjectStore::FileSync ProjectStore::setFileSync(FileSync sync)
{
    const FileSync previous = s_fileSync;
    s_fileSync = sync ? sync : fileSyncOf;
    return previous;
}

int ProjectStore::removeScratchOfEndedRuns(const QString &tempFolder)
{
    const QDir temp(tempFolder);
    const QFileInfoList folders = temp.entryInfoList(
        {scratchPrefix + QLatin1Char('*'), unnamedScratchPrefix + QLatin1Char('*')},
        QDir::Dirs | QDir::NoSymLinks | QDir::NoDotAndDotDot | QDir::Hidden | QDir::CaseSensitive);
    const qint64 ownPid = QCoreApplication::applicationPid();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    int removed = 0;
    for (const QFileInfo &info : folders) {
        const QString name = info.fileName();
        if (name.startsWith(scratchPrefix)) {
            // "corvane-save-<pid>-XXXXXX": left when <pid> no longer runs.
            bool numeric = false;
            const qint64 pid = name.mid(scratchPrefix.size()).section(QLatin1Char('-'), 0, 0).toLongLong(&numeric);
            if (!numeric || pid == ownPid || processRuns(pid))
                continue;
        } else if (name.size() != unnamedScratchPrefix.size() + 6
                   || info.lastModified().toUTC().secsTo(now) < unnamedScratchAgeSeconds) {
            continue;
        }
        QDir folder(info.absoluteFilePath());
        if (!holdsOnlyScratch(folder))
            continue;
        if (folder.removeRecursively())
            ++removed;
    }
    return removed;
}

struct ProjectStore::LoadLimits
{
    int nodeBudget = 0;
    bool cycle = false;
    bool tooDeep = false;
    bool tooMany = false;
};

QString ProjectStore::fileKeyOf(const QString &key)
{
    QString result;
    const bool reserved = key == rootKey
                          || (key.compare(QLatin1String("general"), Qt::CaseInsensitive) == 0
                              && key != QLatin1String("General"));
    int from = 0;
    if (reserved) {
        result = percentCode(key.at(0));
        from = 1;
    }
    for (int i = from; i < key.size(); ++i) {
        const QChar ch = key.at(i);
        if (ch == QLatin1Char('/') || (ch == QLatin1Char('%') && startsWithEscape(key, i)))
            result += percentCode(ch);
        else
            result += ch;
    }
    return result;
}

QString ProjectStore::keyOfFileKey(const QString &fileKey)
{
    if (!fileKey.contains(QLatin1Char('%')))
        return fileKey;
    QString result;
    result.reserve(fileKey.size());
    for (int i = 0; i < fileKey.size(); ++i) {
        if (startsWithEscape(fileKey, i)) {
            result += QChar(fileKey.midRef(i + 1, 2).toUShort(nullptr, 16));
            i += 2;
        } else {
            result += fileKey.at(i);
        }
    }
    return result;
}

// ---------------------------------------------------------------------------

ProjectStoreNode::ProjectStoreNode(ProjectStore *owner, const QString &key, const QString &value)
    : key(key)
    , value(value)
    , m_owner(owner)
{
    if (m_owner)
        m_owner->load(this);
}

ProjectStoreNode::ProjectStoreNode(ProjectStore *owner, ProjectStoreNode *parent,
                                   const QString &key, const QString &value, Unloaded)
    : key(key)
    , value(value)
    , m_owner(owner)
    , m_parent(parent)
{
}

ProjectStoreNode::~ProjectStoreNode()
{
    qDeleteAll(m_children);
}

ProjectStoreNode *ProjectStoreNode::child(const QString &name)
{
    const auto it = m_children.constFind(name);
    if (it != m_children.constEnd())
        return it.value();
    auto *node = new ProjectStoreNode(m_owner, this, name, QString(), Unloaded{});
    m_children.insert(name, node);
    if (m_owner)
        m_owner->load(node);
    return node;
}

ProjectStoreNode *ProjectStoreNode::setValue(const QString &text)
{
    value = text;
    if (m_owner)
        m_owner->modified = 1;
    return this;
}

void ProjectStoreNode::childNames(QStringList &out) const
{
    out.reserve(out.size() + m_children.size());
    for (auto it = m_children.constBegin(); it != m_children.constEnd(); ++it)
        out.append(it.key());
}

void ProjectStoreNode::removeChild(const QString *name)
{
    if (!name) {
        if (m_children.isEmpty())
            return;
        if (m_owner) {
            for (const ProjectStoreNode *node : qAsConst(m_children))
                m_owner->forgetSections(node);
        }
        qDeleteAll(m_children);
        m_children.clear();
    } else {
        const auto it = m_children.find(*name);
        if (it == m_children.end())
            return;
        if (m_owner)
            m_owner->forgetSections(it.value());
        delete it.value();
        m_children.erase(it);
    }
    if (m_owner)
        m_owner->modified = 1;
}

bool ProjectStoreNode::renameChild(const QString &oldName, const QString &newName)
{
    const auto it = m_children.find(oldName);
    if (it == m_children.end())
        return false;
    if (oldName == newName)
        return true;
    if (m_children.contains(newName)) {
        // Taking the name would drop the other child's whole subtree.
        qWarning().noquote() << QStringLiteral("Cannot rename \"%1\" to \"%2\": the name is taken.")
                                    .arg(oldName, newName);
        return false;
    }
    ProjectStoreNode *moved = it.value();
    m_children.erase(it);
    moved->key = newName;
    m_children.insert(newName, moved);
    if (m_owner)
        m_owner->modified = 1;

    // Descendant keys embed the key of the node above (block "Blk0" keeps
    // its messages under "Blk0_m1"); they follow the new name so that the old
    // name can be used again without the two sharing a file section.
    QStringList names;
    moved->childNames(names);
    for (const QString &name : qAsConst(names)) {
        bool found = false;
        const QString renamed = replaceWholeWord(name, oldName, newName, &found);
        if (found)
            moved->renameChild(name, renamed);
    }
    return true;
}

void ProjectStoreNode::writeTo(ProjectStore *store, const QString &prefix) const
{
    // The root and its children are sections only; the root is known by its
    // place, so that a deeper node of the root's key is written like any.
    const bool top = !m_parent || !m_parent->m_parent;
    if (!prefix.isNull() && !top)
        store->writeKey(prefix, key, value);
    for (const ProjectStoreNode *node : m_children)
        node->writeTo(store, key);
}

void ProjectStoreNode::dump(int depth, FILE *out) const
{
    QByteArray line;
    if (depth == 0)
        line += '\n';
    else
        line += QByteArray(depth, ' ');
    const bool branch = !m_children.isEmpty();
    if (branch)
        line += '[';
    line += key.toLatin1() + " = " + value.toLatin1();
    if (branch)
        line += ']';
    line += '\n';
    fwrite(line.constData(), 1, size_t(line.size()), out);
    for (const ProjectStoreNode *node : m_children)
        node->dump(depth + 1, out);
}

// ---------------------------------------------------------------------------

ProjectStore::ProjectStore(const QString &path)
{
    if (!path.isNull() && QFileInfo(path).isFile()) {
        const ProjectFileReader::Result file = ProjectFileReader::readFile(path);
        if (!file.error.isEmpty()) {
            // Not bound: saving asks for a file name instead of replacing a
            // file that could not even be read.
            noteProblem(file.error);
        } else {
            m_filePath = path;
            m_fileStamp = file.stamp;
            index(file.values);
            const QString problems = ProjectFileReader::problemText(file, path);
            if (!problems.isEmpty())
                noteProblem(problems);
        }
    }
    reset();
}

ProjectStore::~ProjectStore()
{
    delete m_root;
}

void ProjectStore::reset()
{
    delete m_root;
    m_root = nullptr;
    m_root = new ProjectStoreNode(this, rootKey, hasFile() ? QStringLiteral("0") : QStringLiteral("1"));
    modified = 0;
    m_savedDigest = contentDigest();
}

QByteArray ProjectStore::contentDigest()
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    {
        QMutexLocker lock(&m_mutex);
        m_digest = &hash;
    }
    m_root->writeTo(this, QString());
    {
        QMutexLocker lock(&m_mutex);
        m_digest = nullptr;
    }
    return hash.result();
}

bool ProjectStore::hasUnsavedChanges()
{
    return contentDigest() != m_savedDigest;
}

void ProjectStore::takeAsSaved()
{
    m_savedDigest = contentDigest();
}

bool ProjectStore::fileChangedOnDisk() const
{
    return hasFile() && m_fileStamp.differsFromFile(m_filePath);
}

namespace {

void collectSectionNodes(const ProjectStoreNode *node, const QString &key,
                         QList<const ProjectStoreNode *> &out)
{
    for (const ProjectStoreNode *child : node->children()) {
        const bool section = !child->children().isEmpty() || !node->parentNode();
        if (section && child->key == key)
            out.append(child);
        collectSectionNodes(child, key, out);
    }
}

} // namespace

QList<const ProjectStoreNode *> ProjectStore::sectionNodes(const QString &key) const
{
    QList<const ProjectStoreNode *> found;
    collectSectionNodes(m_root, key, found);
    return found;
}

void ProjectStore::noteLeftOutEntry(const QString &text)
{
    qWarning().noquote() << QStringLiteral("Project file: left out %1").arg(text);
    m_leftOut.append(text);
}

QStringList ProjectStore::takeLeftOutEntries()
{
    QStringList taken;
    taken.swap(m_leftOut);
    return taken;
}

void ProjectStore::noteKeptItem(const QString &item)
{
    if (!m_kept.contains(item))
        m_kept.append(item);
}

QStringList ProjectStore::takeKeptItemsToTell()
{
    QStringList untold;
    for (const QString &item : qAsConst(m_kept)) {
        if (!m_keptTold.contains(item))
            untold.append(item);
    }
    m_kept.clear();
    m_keptTold.unite(QSet<QString>(untold.cbegin(), untold.cend()));
    return untold;
}

void ProjectStore::noteProblem(const QString &text)
{
    qWarning().noquote() << QStringLiteral("Project file: %1").arg(text);
    m_error = text;
}

void ProjectStore::index(const QMap<QString, QString> &values)
{
    m_values = values;
    m_sections.clear();
    m_topLevel.clear();
    QSet<QString> entryNames;
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        const QString &fullKey = it.key();
        const int slash = fullKey.indexOf(QLatin1Char('/'));
        if (slash < 0)
            continue; // outside any section: not part of the tree
        const int nameEnd = fullKey.indexOf(QLatin1Char('/'), slash + 1);
        QString text = it.value();
        if (nameEnd >= 0) {
            // A key with more components (a '/' written unescaped by an
            // earlier version) reads as its second one, with the value of
            // exactly that two-part key.
            text = m_values.value(fullKey.left(nameEnd));
        }
        const QString section = keyOfFileKey(fullKey.left(slash));
        const QString name = keyOfFileKey(fullKey.mid(slash + 1, nameEnd < 0 ? -1 : nameEnd - slash - 1));
        m_sections[section].insert(name, text);
        entryNames.insert(name);
    }
    for (auto it = m_sections.constBegin(); it != m_sections.constEnd(); ++it) {
        if (!entryNames.contains(it.key()))
            m_topLevel.insert(it.key(), QStringLiteral("1"));
    }
}

void ProjectStore::load(ProjectStoreNode *node)
{
    if (!hasFile())
        return;
    int depth = 0;
    for (const ProjectStoreNode *up = node->m_parent; up; up = up->m_parent)
        ++depth;
    LoadLimits limits;
    limits.nodeBudget = std::max(minNodeBudget, nodesPerEntry * m_values.size());
    loadChildren(node, depth, limits);
    QStringList problems;
    if (limits.cycle)
        problems << QStringLiteral("sections that contain themselves were not expanded again");
    if (limits.tooDeep)
        problems << QStringLiteral("sections nested deeper than %1 levels were not read").arg(maxLoadDepth);
    if (limits.tooMany)
        problems << QStringLiteral("loading stopped after %1 nodes").arg(
            std::max(minNodeBudget, nodesPerEntry * m_values.size()));
    if (!problems.isEmpty())
        noteProblem(problems.join(QStringLiteral("; ")));
}

void ProjectStore::loadChildren(ProjectStoreNode *node, int depth, LoadLimits &limits)
{
    for (const ProjectStoreNode *up = node->m_parent; up && up->m_parent; up = up->m_parent) {
        if (up->key == node->key) {
            // Its section was expanded above; expanding it here would repeat
            // that without end.
            limits.cycle = true;
            return;
        }
    }
    QMap<QString, QString> group;
    if (node->m_parent)
        sectionEntries(node->key, group);
    else
        topLevelGroups(group);
    if (group.isEmpty())
        return;
    if (depth >= maxLoadDepth) {
        limits.tooDeep = true;
        return;
    }
    for (auto it = group.constBegin(); it != group.constEnd(); ++it) {
        if (limits.nodeBudget <= 0) {
            limits.tooMany = true;
            return;
        }
        --limits.nodeBudget;
        auto *child = new ProjectStoreNode(this, node, it.key(), it.value(), ProjectStoreNode::Unloaded{});
        node->m_children.insert(it.key(), child);
        loadChildren(child, depth + 1, limits);
    }
}

void ProjectStore::forgetSections(const ProjectStoreNode *node)
{
    if (node->m_children.isEmpty())
        return;
    m_sections.remove(node->key);
    m_topLevel.remove(node->key);
    for (const ProjectStoreNode *child : node->m_children)
        forgetSections(child);
}

void ProjectStore::readGroup(const QString &key, QMap<QString, QString> &out) const
{
    if (key == rootKey)
        topLevelGroups(out);
    else
        sectionEntries(key, out);
}

void ProjectStore::sectionEntries(const QString &key, QMap<QString, QString> &out) const
{
    const auto it = m_sections.constFind(key);
    if (it == m_sections.constEnd())
        return;
    for (auto entry = it->constBegin(); entry != it->constEnd(); ++entry)
        out.insert(entry.key(), entry.value());
}

void ProjectStore::topLevelGroups(QMap<QString, QString> &out) const
{
    for (auto it = m_topLevel.constBegin(); it != m_topLevel.constEnd(); ++it)
        out.insert(it.key(), it.value());
}

QString ProjectStore::readKey(const QString &prefix, const QString &key) const
{
    return m_values.value(fileKeyOf(prefix) + QLatin1Char('/') + fileKeyOf(key));
}

void ProjectStore::writeKey(const QString &prefix, const QString &key, const QString &value)
{
    QMutexLocker lock(&m_mutex);
    if (m_writer)
        m_writer->setValue(fileKeyOf(prefix) + QLatin1Char('/') + fileKeyOf(key), value);
    if (m_digest) {
        addToDigest(*m_digest, prefix);
        addToDigest(*m_digest, key);
        addToDigest(*m_digest, value);
    }
}

bool ProjectStore::save(const QString *path)
{
    const QString target = path ? *path : m_filePath;
    auto fail = [this](const QString &text) {
        m_error = text;
        qWarning().noquote() << text;
        return false;
    };
    if (target.isEmpty())
        return fail(QStringLiteral("The project has no file to be saved to."));

    // The tree is written by QSettings into a fresh scratch file, so no key
    // of a removed or moved node survives and the old file is never parsed
    // by QSettings; the result then replaces the project file in one step,
    // which leaves the old file whole when the disk is full or read-only.
    removeScratchOfEndedRuns(QDir::tempPath());
    QTemporaryDir scratch(scratchTemplate());
    if (!scratch.isValid())
        return fail(QStringLiteral("Cannot save %1: no scratch folder (%2).")
                        .arg(target, scratch.errorString()));
    const QString scratchPath = scratch.filePath(QStringLiteral("project.ini"));
    QCryptographicHash writtenDigest(QCryptographicHash::Sha256);
    {
        QSettings writer(scratchPath, QSettings::IniFormat);
        {
            QMutexLocker lock(&m_mutex);
            m_writer = &writer;
            m_digest = &writtenDigest;
        }
        m_root->writeTo(this, QString());
        {
            QMutexLocker lock(&m_mutex);
            m_writer = nullptr;
            m_digest = nullptr;
        }
        writer.sync();
        if (writer.status() != QSettings::NoError)
            return fail(QStringLiteral("Cannot save %1: the settings could not be written.").arg(target));
    }
    QByteArray data;
    {
        QFile written(scratchPath);
        if (written.exists()) {
            if (!written.open(QIODevice::ReadOnly))
                return fail(QStringLiteral("Cannot save %1: %2").arg(target, written.errorString()));
            data = written.readAll();
            if (written.error() != QFileDevice::NoError)
                return fail(QStringLiteral("Cannot save %1: %2").arg(target, written.errorString()));
        }
        // An empty tree writes no file at all: the project file becomes empty.
    }
    // What cannot be opened again is not written: the old file stays.
    if (data.size() > ProjectFileReader::MaxFileSize) {
        return fail(QStringLiteral("Cannot save %1: the project would be larger than %2 MiB, more "
                                   "than can be opened again; the file was left as it was.")
                        .arg(target)
                        .arg(ProjectFileReader::MaxFileSize >> 20));
    }
    const ProjectFileReader::Result reread = ProjectFileReader::parse(data);
    if (!reread.error.isEmpty()) {
        return fail(QStringLiteral("Cannot save %1: the project would not open again (%2); the "
                                   "file was left as it was.")
                        .arg(target, reread.error));
    }

    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        return fail(QStringLiteral("Cannot save %1: %2").arg(target, out.errorString()));
    if (out.write(data) != data.size()) {
        const QString reason = out.errorString();
        out.cancelWriting();
        return fail(QStringLiteral("Cannot save %1: %2").arg(target, reason));
    }
    // QSaveFile syncs the new file too but does not look at the result: a
    // disk that failed to take it would have it put in place all the same.
    if (!out.flush() || s_fileSync(out.handle()) != 0) {
        const QString reason = QString::fromLocal8Bit(strerror(errno));
        out.cancelWriting();
        return fail(QStringLiteral("Cannot save %1: the new file did not reach the disk (%2); the "
                                   "file was left as it was.")
                        .arg(target, reason));
    }
    if (!out.commit())
        return fail(QStringLiteral("Cannot save %1: %2").arg(target, out.errorString()));

    m_filePath = target;
    m_fileStamp = ProjectFileStamp::ofData(data);
    m_savedDigest = writtenDigest.result();
    // From now on nodes created on demand read what was just written.
    index(reread.values);
    modified = 0;
    m_error.clear();
    return true;
}
