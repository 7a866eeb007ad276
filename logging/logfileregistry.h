#pragma once

#include <QDateTime>
#include <QString>

// The log files the program's writers hold, process-wide: a file one
// logger writes must not be replaced by another logger's writer, whatever
// name leads to it (a relative name, a symbolic link, "a/../a"). Also hands
// out the names the logging dialogs propose, never the same one twice.
namespace LogFileRegistry {

// The name that identifies fileName's file: its canonical path, or for a
// file not yet made, its folder's canonical path and its own name.
QString fileKey(const QString &fileName);

// holder takes fileName (a name or its key). False, taking nothing, when
// another holder has it; a holder that takes a file again holds it once
// more, and must release it as often. A file's key stays its key, so
// releasing by the key taken frees the file even when the name now leads
// elsewhere.
bool claim(const QString &fileName, const void *holder);
void release(const QString &fileName, const void *holder);
// Whether any holder has fileName.
bool isHeld(const QString &fileName);

// A base name "log_<yyyyMMddhhmmss>" of now for a new log in folder
// (empty: the working folder), with "-2", "-3", ... appended when that name
// was proposed before or a file of that base name is held or lies in folder.
QString proposeName(const QString &folder, const QDateTime &now = QDateTime::currentDateTime());

// Where a log goes when no folder was used for one before: the folder of
// the project file where it can be written, else the user's home folder;
// never the working folder, which may be "/" or the program's own.
QString firstLogFolder(const QString &projectFile);
// The full name proposed for a new log: lastFolder as it is, or where it
// is empty firstLogFolder(projectFile), followed by "/" and proposeName().
QString proposePath(const QString &lastFolder, const QString &projectFile,
                    const QDateTime &now = QDateTime::currentDateTime());

} // namespace LogFileRegistry
