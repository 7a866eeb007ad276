#pragma once

// The corpus of third-party databases and its DBC files, for the corpus test
// and the DBC benchmark alike. The files are read where they lie, never
// copied.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QString>
#include <QStringList>

namespace DbcCorpus {

// shared/corpus beside the source tree, or above a worktree of it, searched
// upwards from the folder given; CORVANE_CORPUS names it elsewhere. Empty
// when it is not there.
inline QString find(const QString &from)
{
    const QString given = qEnvironmentVariable("CORVANE_CORPUS");
    if (!given.isEmpty())
        return QFileInfo::exists(given + QStringLiteral("/files.list")) ? given : QString();
    QDir dir(from);
    for (int up = 0; up < 8; ++up) {
        const QString candidate = dir.filePath(QStringLiteral("shared/corpus"));
        if (QFileInfo::exists(candidate + QStringLiteral("/files.list")))
            return QDir(candidate).absolutePath();
        if (!dir.cdUp())
            break;
    }
    return QString();
}

// The DBC files of the corpus as its list names them, relative to it.
inline QStringList dbcFiles(const QString &corpus)
{
    QStringList paths;
    QFile list(corpus + QStringLiteral("/files.list"));
    if (corpus.isEmpty() || !list.open(QIODevice::ReadOnly))
        return paths;
    while (!list.atEnd()) {
        const QList<QByteArray> fields = list.readLine().trimmed().split('\t');
        if (fields.size() >= 5 && fields.at(0) == "dbc")
            paths << QString::fromUtf8(fields.at(4));
    }
    return paths;
}

} // namespace DbcCorpus
