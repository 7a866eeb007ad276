#pragma once

#include <QString>

#include <functional>

class QWidget;

// The file dialogs of the device configuration dialog. They run Qt's static
// dialogs; tests replace them to answer offscreen. Warnings go through
// DeviceConfig::showWarning.
struct DeviceConfigPrompts
{
    using FileName = std::function<QString(QWidget *parent, const QString &caption, const QString &dir,
                                           const QString &filter)>;

    static FileName saveFileName;
    static FileName openFileName;
    // Puts Qt's dialogs back.
    static void reset();
};
