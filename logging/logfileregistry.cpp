#include "logfileregistry.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>

#include <algorithm>

namespace {

struct Claim
{
    const void *holder = nullptr;
    int count = 0;
};

// Loggers open in the GUI thread, but a writer moves to its next file in
// the dispatcher's thread: every access is under one lock.
struct Registry
{
    QMutex mutex;
    QHash<QString, Claim> claims;
    QSet<QString> proposed; // folder key + "/" + base name
};

// Never freed: a log still held when main returns (the trace logs' finisher,
// itself a process-wide object) is closed while such objects are destroyed,
// in an order the program does not choose, and lets its file go here.
Registry &registry()
{
    static Registry *const instance = new Registry;
    return *instance;
}

// A file of base name base: "base.<suffix>" or one of its ring "base_<n>.<suffix>".
bool belongsToBase(const QString &fileName, const QString &base)
{
    if (!fileName.startsWith(base) || fileName.size() == base.size())
        return false;
    const QChar next = fileName.at(base.size());
    return next == QLatin1Char('.') || next == QLatin1Char('_');
}

} // namespace

namespace LogFileRegistry {

QString fileKey(const QString &fileName)
{
    if (fileName.isEmpty())
        return QString();
    const QFileInfo info(fileName);
    if (info.exists()) {
        const QString canonical = info.canonicalFilePath();
        if (!canonical.isEmpty())
            return canonical;
    }
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    if (folder.isEmpty())
        return QDir::cleanPath(info.absoluteFilePath());
    return folder + QLatin1Char('/') + info.fileName();
}

bool claim(const QString &fileName, const void *holder)
{
    const QString key = fileKey(fileName);
    Registry &r = registry();
    QMutexLocker locker(&r.mutex);
    Claim &claim = r.claims[key];
    if (claim.count > 0 && claim.holder != holder)
        return false;
    claim.holder = holder;
    ++claim.count;
    return true;
}

void release(const QString &fileName, const void *holder)
{
    const QString key = fileKey(fileName);
    Registry &r = registry();
    QMutexLocker locker(&r.mutex);
    const auto it = r.claims.find(key);
    if (it == r.claims.end() || it->holder != holder)
        return;
    if (--it->count <= 0)
        r.claims.erase(it);
}

bool isHeld(const QString &fileName)
{
    const QString key = fileKey(fileName);
    Registry &r = registry();
    QMutexLocker locker(&r.mutex);
    return r.claims.contains(key);
}

QString proposeName(const QString &folder, const QDateTime &now)
{
    const QString folderKey = fileKey(folder.isEmpty() ? QDir::currentPath() : folder);
    const QString stamp = QStringLiteral("log_")
                          + QLocale::c().toString(now,
                                                  QStringLiteral("yyyyMMddhhmmss"));
    const QStringList present = QDir(folderKey).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
    Registry &r = registry();
    QMutexLocker locker(&r.mutex);
    const QList<QString> held = r.claims.keys();
    for (int n = 1;; ++n) {
        // "-n", not "_n": a ring's files are "<base>_<index>", and a second
        // log must not take the name of a first one's next file.
        const QString base = n == 1 ? stamp : stamp + QLatin1Char('-') + QString::number(n);
        const QString key = folderKey + QLatin1Char('/') + base;
        if (r.proposed.contains(key))
            continue;
        auto inFolder = [&base](const QString &name) { return belongsToBase(name, base); };
        if (std::any_of(present.begin(), present.end(), inFolder))
            continue;
        auto isHeldBase = [&](const QString &heldKey) { return belongsToBase(heldKey, key); };
        if (std::any_of(held.begin(), held.end(), isHeldBase))
            continue;
        r.proposed.insert(key);
        return base;
    }
}

QString firstLogFolder(const QString &projectFile)
{
    if (!projectFile.isEmpty()) {
        const QFileInfo folder(QFileInfo(projectFile).absolutePath());
        if (folder.isDir() && folder.isWritable())
            return folder.absoluteFilePath();
    }
    return QDir::homePath();
}

QString proposePath(const QString &lastFolder, const QString &projectFile, const QDateTime &now)
{
    const QString folder = lastFolder.isEmpty() ? firstLogFolder(projectFile) : lastFolder;
    return folder + QLatin1Char('/') + proposeName(folder, now);
}

} // namespace LogFileRegistry
