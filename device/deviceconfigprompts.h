#pragma once

#include <QString>

#include <functional>

class QWidget;

// The file dialogs and message boxes of the device configuration dialog.
// They run Qt's static dialogs; tests replace them to answer offscreen.
struct DeviceConfigPrompts
{
    using FileName = std::function<QString(QWidget *parent, const QString &caption, const QString &dir,
                                           const QString &filter)>;
    using Warning = std::function<void(QWidget *parent, const QString &title, const QString &text)>;

    static FileName saveFileName;
    static FileName openFileName;
    static Warning warning;
    // Puts Qt's dialogs back.
    static void reset();
};
