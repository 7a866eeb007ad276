/*
 * Opens and reads regular files up to a size limit and reports each failure as translated text, an
 * empty text meaning success. openRegularFile checks the path first and then the descriptor it
 * opened, because the path may name something else by then. readRegularFile reads through
 * readAtMost, which can go just past the limit, so a file that grew after both checks is still
 * refused.
 */
#include "boundedread.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <limits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("BoundedRead", text);
}

QString shown(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// A size equal to the limit passes, and a negative limit turns the size check off.
QString problemOfStat(const QString &path, const struct stat &status, qint64 sizeLimit)
{
    if (!S_ISREG(status.st_mode))
        return tr("%1 is not a regular file").arg(shown(path));
    if (sizeLimit >= 0 && qint64(status.st_size) > sizeLimit)
        return tr("%1 is too large (%2; this kind of file may hold at most %3)")
            .arg(shown(path), fileSizeText(status.st_size), fileSizeText(sizeLimit));
    return QString();
}

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

QString fileSizeText(qint64 bytes)
{
    const double mb = double(bytes) / (1024.0 * 1024.0);
    if (bytes < 1024 * 1024)
        return tr("%1 bytes").arg(bytes);
    // Below 10 MB one decimal is kept: 1572864 bytes show as 1.5 MB, 20971520 as 20 MB.
    return tr("%1 MB").arg(QString::number(mb, 'f', mb < 10 ? 1 : 0));
}

QString regularFileProblem(const QString &path, qint64 sizeLimit)
{
    if (path.isEmpty())
        return tr("no file is named");
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0) {
        if (errno == ENOENT)
            return tr("%1 does not exist").arg(shown(path));
        return tr("Cannot open %1: %2").arg(shown(path), errnoText(errno));
    }
    return problemOfStat(path, status, sizeLimit);
}

QString openRegularFile(QFile &file, const QString &path, qint64 sizeLimit, QIODevice::OpenMode mode)
{
    file.close();
    // Looking before opening keeps a device or pipe named by path from being opened in the usual
    // case.
    const QString early = regularFileProblem(path, sizeLimit);
    if (!early.isEmpty())
        return early;
    // Should a pipe take the file's place after the check, O_NONBLOCK lets open return at once
    // instead of waiting for a writer.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return tr("Cannot open %1: %2").arg(shown(path), errnoText(errno));
    struct stat status {};
    QString problem;
    if (::fstat(fd, &status) != 0)
        problem = tr("Cannot open %1: %2").arg(shown(path), errnoText(errno));
    else
        problem = problemOfStat(path, status, sizeLimit);
    if (problem.isEmpty()) {
        // Regular files ignore O_NONBLOCK, but reads should block as usual.
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        // Opening by descriptor does not set the name, so fileName() would not give path without
        // this.
        file.setFileName(path);
        // Once this succeeds, file owns fd and closes it; a failure falls through to the close
        // below.
        if (file.open(fd, (mode | QIODevice::ReadOnly) & ~QIODevice::WriteOnly, QFileDevice::AutoCloseHandle))
            return QString();
        problem = tr("Cannot open %1: %2").arg(shown(path), file.errorString());
    }
    ::close(fd);
    return problem;
}

FileContent readRegularFile(const QString &path, qint64 sizeLimit, QIODevice::OpenMode mode)
{
    FileContent content;
    QFile file;
    content.error = openRegularFile(file, path, sizeLimit, mode);
    if (!content.ok())
        return content;
    QString readError;
    content.bytes = readAtMost(file, sizeLimit < 0 ? std::numeric_limits<int>::max() - 1 : sizeLimit,
                               &readError);
    if (!readError.isEmpty()) {
        content.error = tr("Cannot read %1: %2").arg(shown(path), readError);
        content.bytes.clear();
    } else if (sizeLimit >= 0 && content.bytes.size() > sizeLimit) {
        // It grew after it was looked at.
        content.error = tr("%1 is too large (this kind of file may hold at most %2)")
                            .arg(shown(path), fileSizeText(sizeLimit));
        content.bytes.clear();
    }
    return content;
}

QString readFailure(const QIODevice &device)
{
    const auto *file = qobject_cast<const QFileDevice *>(&device);
    if (file && file->error() != QFileDevice::NoError)
        return file->errorString();
    return QString();
}

// Pieces are added while the size is at most limit, so the result may exceed it by up to one
// piece. With limit 100, a 200-byte file comes back whole and its size tells the caller it is too
// large; a 100-byte file takes one more read, which returns 0.
QByteArray readAtMost(QIODevice &device, qint64 limit, QString *error)
{
    QByteArray content;
    // A file's size is only a hint: it may grow while it is read, and a
    // device or a pipe has none.
    const qint64 hint = device.size();
    if (hint > 0 && hint <= limit)
        content.reserve(int(hint));
    char piece[64 * 1024];
    qint64 got = 0;
    while (content.size() <= limit && (got = device.read(piece, sizeof piece)) > 0)
        content.append(piece, int(got));
    // got is still positive when passing the limit ended the loop, so only a negative value is a
    // failure.
    if (got < 0 && error)
        *error = device.errorString();
    return content;
}
