/*
 * Routes the dialog's file prompts and warnings through three replaceable function objects, which
 * start out as thin wrappers around Qt's static dialogs. The hooks are shared by the whole
 * process, so a replacement stays in force until reset() assigns the wrappers again.
 */
#include "deviceconfigprompts.h"

#include <QFileDialog>
#include <QMessageBox>

namespace {

QString qtSaveFileName(QWidget *parent, const QString &caption, const QString &dir, const QString &filter)
{
    // Qt returns a null QString when the user cancels, so callers test for an empty name.
    return QFileDialog::getSaveFileName(parent, caption, dir, filter);
}

QString qtOpenFileName(QWidget *parent, const QString &caption, const QString &dir, const QString &filter)
{
    return QFileDialog::getOpenFileName(parent, caption, dir, filter);
}

void qtWarning(QWidget *parent, const QString &title, const QString &text)
{
    QMessageBox::warning(parent, title, text, QMessageBox::Ok);
}

} // namespace

DeviceConfigPrompts::FileName DeviceConfigPrompts::saveFileName = qtSaveFileName;
DeviceConfigPrompts::FileName DeviceConfigPrompts::openFileName = qtOpenFileName;
DeviceConfigPrompts::Warning DeviceConfigPrompts::warning = qtWarning;

void DeviceConfigPrompts::reset()
{
    saveFileName = qtSaveFileName;
    openFileName = qtOpenFileName;
    warning = qtWarning;
}
