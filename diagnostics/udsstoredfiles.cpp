#include "udsstoredfiles.h"

#include "udsdownloadfuncblock.h"
#include "udssecurityaccessfuncblock.h"

#include <device/hextext.h>
#include <project/projectpaths.h>
#include <project/projectstore.h>

#include <QCoreApplication>

#include <functional>

namespace UdsStoredFiles {

namespace {

// The existing child of that name; nodes are never made here, so looking
// adds nothing to the project.
ProjectStoreNode *existing(ProjectStoreNode *node, const QString &name)
{
    return node ? node->children().value(name) : nullptr;
}

// Hands each named file to visit, which returns how it is to be stored;
// with keyLibraries also the key library of each security access block,
// which is no file the project needs to open (it is loaded only when the
// user asks), but is kept as every other.
void visit(ProjectStoreNode *windowNode, const std::function<QString(const File &)> &visitFile,
           bool keyLibraries = false)
{
    if (ProjectStoreNode *cdd = existing(existing(windowNode, QStringLiteral("UDS_GeneralSetting")),
                                         QStringLiteral("CddFilePath"))) {
        if (!cdd->value.isEmpty()) {
            const QString kept = visitFile({QCoreApplication::translate("UdsStoredFiles", "CDD file"), cdd->value});
            if (kept != cdd->value)
                cdd->setValue(kept);
        }
    }
    ProjectStoreNode *groups = existing(windowNode, QStringLiteral("UDS_GROUPS"));
    if (!groups)
        return;
    for (ProjectStoreNode *group : groups->children()) {
        for (ProjectStoreNode *service : group->children()) {
            ProjectStoreNode *id = existing(service, QStringLiteral("SERVICE_ID"));
            ProjectStoreNode *raw = existing(service, QStringLiteral("RAWDATA"));
            bool ok = false;
            const quint32 serviceId = id ? id->value.trimmed().toUInt(&ok, 16) & 0xFF : 0;
            if (!raw || !ok)
                continue;
            const QByteArray request = bytesFromHexString(raw->value);
            if (keyLibraries && serviceId == UdsSecurityAccessFuncBlock::ServiceId) {
                const QString library = UdsSecurityAccessFuncBlock::keyLibraryPathOf(request);
                if (library.isEmpty())
                    continue;
                const QString kept = visitFile({QString(), library});
                if (kept != library)
                    raw->setValue(hexByteString(UdsSecurityAccessFuncBlock::withKeyLibraryPath(request, kept)));
                continue;
            }
            if (serviceId != UdsDownloadFuncBlock::ServiceId)
                continue;
            const QString path = UdsDownloadFuncBlock::firmwarePathOf(request);
            if (path.isEmpty())
                continue;
            ProjectStoreNode *name = existing(service, QStringLiteral("SERVICE_NAME"));
            const QString description = QCoreApplication::translate("UdsStoredFiles", "Firmware image of %1")
                                            .arg(name ? name->value : QString());
            const QString kept = visitFile({description, path});
            if (kept != path)
                raw->setValue(hexByteString(UdsDownloadFuncBlock::withFirmwarePath(request, kept)));
        }
    }
}

} // namespace

QList<File> listed(ProjectStoreNode *windowNode)
{
    QList<File> files;
    visit(windowNode, [&files](const File &file) {
        files.append(file);
        return file.storedPath;
    });
    return files;
}

void rebase(ProjectStoreNode *windowNode, const QString &oldProjectFile, const QString &newProjectFile)
{
    visit(
        windowNode,
        [&](const File &file) { return ProjectPaths::rebase(file.storedPath, oldProjectFile, newProjectFile); },
        true);
}

} // namespace UdsStoredFiles
