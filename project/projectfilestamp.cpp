#include "projectfilestamp.h"

#include <settings/boundedread.h>

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

namespace {
constexpr auto kAlgorithm = QCryptographicHash::Sha256;
} // namespace

ProjectFileStamp ProjectFileStamp::ofData(const QByteArray &data)
{
    ProjectFileStamp stamp;
    stamp.m_size = data.size();
    stamp.m_hash = QCryptographicHash::hash(data, kAlgorithm);
    return stamp;
}

bool ProjectFileStamp::differsFromFile(const QString &path) const
{
    if (isNull() || !QFileInfo::exists(path))
        return false;
    QFile file;
    // The open does not block: a FIFO put in the project's place is no
    // project of anybody's.
    if (!openRegularFile(file, path, -1).isEmpty())
        return false;
    // Another size is another content; only a file of the same size is read.
    if (file.size() != m_size)
        return true;
    QCryptographicHash hash(kAlgorithm);
    if (!hash.addData(&file) || file.error() != QFileDevice::NoError)
        return false;
    return hash.result() != m_hash;
}
