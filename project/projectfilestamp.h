#pragma once

#include <QByteArray>
#include <QString>

// What a project file held when the program last read or wrote it: its size
// and a hash of its bytes. A save compares it with the file on the disk, so
// that a file another window or program saved meanwhile is not replaced
// without a word. A hash, not the modification time: two saves within the
// time's resolution, or a copy that keeps the time, would pass unseen.
class ProjectFileStamp
{
public:
    // No file: nothing was read or written.
    ProjectFileStamp() = default;
    static ProjectFileStamp ofData(const QByteArray &data);

    bool isNull() const { return m_size < 0; }
    // Whether the file at `path` holds something else now. A file that is
    // gone, or cannot be read, holds nothing a save would overwrite.
    bool differsFromFile(const QString &path) const;

    bool operator==(const ProjectFileStamp &other) const
    {
        return m_size == other.m_size && m_hash == other.m_hash;
    }
    bool operator!=(const ProjectFileStamp &other) const { return !(*this == other); }

private:
    qint64 m_size = -1;
    QByteArray m_hash;
};
