// Saved generator messages come from the project file: whatever its keys
// hold, a message is built without crash and without an allocation sized by
// the file ("dlen", the data text).
#include <project/projectstore.h>
#include <simulation/xblock.h>

#include <QFile>
#include <QTemporaryDir>

#include <cstdint>

namespace {

void readMessages(ProjectStoreNode *node, int depth)
{
    if (depth > 8)
        return;
    for (ProjectStoreNode *child : node->children()) {
        if (!child->children().isEmpty()) {
            (void)XVirBlock::savedMessage(child, depth % 6);
            readMessages(child, depth + 1);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("input.pelm"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    ProjectStore store(path);
    readMessages(store.root(), 0);
    return 0;
}
