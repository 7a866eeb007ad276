// CDD files come from ECU suppliers and users: any bytes must be read, or
// refused with a message, without a crash, a hang or an allocation taken
// from the file.
#include <diagnostics/cdddata.h>
#include <diagnostics/cddmenumodel.h>

#include <QFile>
#include <QTemporaryDir>

#include <cstdint>

namespace {

void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool silenced = [] {
        qInstallMessageHandler(quiet);
        return true;
    }();
    (void)silenced;
    static QTemporaryDir dir;
    static const QString path = dir.filePath(QStringLiteral("input.cdd"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    // One store across inputs, as the program keeps one: a parse must not
    // depend on what the one before left behind.
    static CddData store;
    store.parseCddFile(path);
    if (store.isLoaded() == store.errorString().isEmpty()) {
        CddMenuModel model(&store);
        for (int row = 0; row < model.rowCount(); ++row) {
            const QModelIndex category = model.index(row, 0);
            for (int entry = 0; entry < model.rowCount(category); ++entry)
                (void)cddEntryRecord(model.index(entry, 0, category).data().toString());
        }
    } else {
        __builtin_trap(); // a failure without a message, or a success with one
    }
    return 0;
}
