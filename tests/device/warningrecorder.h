/*
 * Swaps the static warning hook for a recorder and restores the previous one on destruction, so
 * nested instances must end in reverse order.
 */
#pragma once

#include <devicedialogs/deviceconfig.h>

#include <QStringList>

// Records the device configuration dialog's warnings as
// "title/text[/detail]" instead of showing a box, while it lives.
class WarningRecorder
{
public:
    WarningRecorder() : m_previous(DeviceConfig::showWarning)
    {
        // The list is static and outlives each recorder, so earlier entries are dropped here.
        lines().clear();
        DeviceConfig::showWarning = &record;
    }
    ~WarningRecorder() { DeviceConfig::showWarning = m_previous; }
    WarningRecorder(const WarningRecorder &) = delete;
    WarningRecorder &operator=(const WarningRecorder &) = delete;

    static QStringList &lines()
    {
        static QStringList recorded;
        return recorded;
    }

private:
    static void record(QWidget *, const QString &title, const QString &text, const QString &detail)
    {
        // "A", "B" and an empty detail give "A/B"; detail "C" gives "A/B/C".
        lines() << title + QLatin1Char('/') + text + (detail.isEmpty() ? QString() : QLatin1Char('/') + detail);
    }
    DeviceConfig::WarningFunction m_previous;
};
