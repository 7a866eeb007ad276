/*
 * Keeps two file-name prompts as static function objects: a call goes through the member, which
 * starts out holding a wrapper below, and reset() assigns the same wrappers again after a
 * replacement.
 */
#include "deviceconfigprompts.h"

#include <project/savefiledialog.h>

#include <QFileDialog>

namespace {

// Goes through the project's SaveFileDialog, whereas the open prompt calls QFileDialog directly.
QString qtSaveFileName(QWidget *parent, const QString &caption, const QString &dir, const QString &filter)
{
    return SaveFileDialog::getSaveFileName(parent, caption, dir, filter);
}

QString qtOpenFileName(QWidget *parent, const QString &caption, const QString &dir, const QString &filter)
{
    return QFileDialog::getOpenFileName(parent, caption, dir, filter);
}

} // namespace

DeviceConfigPrompts::FileName DeviceConfigPrompts::saveFileName = qtSaveFileName;
DeviceConfigPrompts::FileName DeviceConfigPrompts::openFileName = qtOpenFileName;

void DeviceConfigPrompts::reset()
{
    saveFileName = qtSaveFileName;
    openFileName = qtOpenFileName;
}
