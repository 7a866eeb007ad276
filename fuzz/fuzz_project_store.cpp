// Any project file must open with what is readable and save again: no
// crash, no endless or huge tree, no allocation sized by the file's words.
#include <diagnostics/udsstoredfiles.h>
#include <project/projectdatabases.h>
#include <project/projectfilereader.h>
#include <project/projectstore.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>

// A save syncs the file to the disk, twice (the settings, then the project
// file), so that a project survives a crash; on a disk that costs many times
// the rest of an input. The target's files and the save's scratch folder go
// to memory (tmpfs) where the system has it, where a sync costs nothing and
// the code run is the same.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    if (QFileInfo(QStringLiteral("/dev/shm")).isDir() && QFileInfo(QStringLiteral("/dev/shm")).isWritable())
        qputenv("TMPDIR", "/dev/shm");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir dir;
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    (void)ProjectFileReader::parse(bytes);

    const QString path = dir.filePath(QStringLiteral("input.pelm"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(bytes);
    }
    ProjectStore store(path);
    static FILE *sink = std::fopen("/dev/null", "w");
    if (sink)
        store.root()->dump(0, sink);
    // The files the project names, found and rewritten as Save As does.
    const QString moved = dir.filePath(QStringLiteral("elsewhere/moved.pelm"));
    ProjectStoreNode *diagnostics = store.root()->children().value(QStringLiteral("DiagnosticWindow"));
    (void)UdsStoredFiles::listed(diagnostics);
    UdsStoredFiles::rebase(diagnostics, path, moved);
    ProjectDatabases::rebaseAll(store.root(), path, moved);
    store.root()->child(QStringLiteral("Added"))->child(QStringLiteral("k"))->setValue(QStringLiteral("v"));
    const QString copy = dir.filePath(QStringLiteral("copy.pelm"));
    if (!store.save(&copy))
        __builtin_trap(); // a scratch folder must always take the file
    ProjectStore reloaded(copy);
    (void)reloaded.root()->children();
    return 0;
}
