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

QString serviceName(ProjectStoreNode *service)
{
    ProjectStoreNode *name = existing(service, QStringLiteral("SERVICE_NAME"));
    return name ? name->value : QString();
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
                const QString description =
                    QCoreApplication::translate("UdsStoredFiles", "Key library of %1").arg(serviceName(service));
                const QString kept = visitFile({description, library, true});
                if (kept != library)
                    raw->setValue(hexByteString(UdsSecurityAccessFuncBlock::withKeyLibraryPath(request, kept)));
                continue;
            }
            if (serviceId != UdsDownloadFuncBlock::ServiceId)
                continue;
            const QString path = UdsDownloadFuncBlock::firmwarePathOf(request);
            if (path.isEmpty())
                continue;
            const QString description =
                QCoreApplication::translate("UdsStoredFiles", "Firmware image of %1").arg(serviceName(service));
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

QStringList rebase(ProjectStoreNode *windowNode, const QString &oldProjectFile, const QString &newProjectFile)
{
    QStringList unkept;
    visit(
        windowNode,
        [&](const File &file) {
            const QString rebased = ProjectPaths::rebase(file.storedPath, oldProjectFile, newProjectFile);
            if (!file.isKeyLibrary || rebased == file.storedPath
                || UdsSecurityAccessFuncBlock::fitsSavedForm(rebased))
                return rebased;
            // The form keeps the length in one byte: the path as it was
            // would name a file of that name beside the new project.
            unkept << QCoreApplication::translate("UdsStoredFiles", "%1: %2")
                          .arg(file.description, UdsSecurityAccessFuncBlock::unsavedPathText(rebased));
            return QString();
        },
        true);
    return unkept;
}

} // namespace UdsStoredFiles
