#pragma once

#include <QObject>
#include <QVariant>

class QSettings;
class SettingsManagerPrivate;

// Holder of the application's own settings ("config_cv.ini"), made once by
// main() for the whole run. The GUI thread may use the settings object
// itself; other threads (the device link's) use the static accessors, which
// are safe to call from any thread.
//
// setValue writes the file at once and looks at the result: a file that
// cannot be written (a read-only home folder, a full disk) is told through
// sigWriteFailed, once for the settings object.
class SettingsManager : public QObject
{
    Q_OBJECT

public:
    SettingsManager();
    ~SettingsManager() override;

    // Takes ownership; an earlier settings object is destroyed first.
    void setSettings(QSettings *settings);

    // The settings object (null before setSettings). GUI thread only.
    static QSettings *settings();

    // One lock is held during each use; in a thread other than the settings
    // object's own, the call goes through a settings object of that thread
    // on the same file, which QSettings keeps in step with the GUI's one.
    static QVariant value(const QString &key, const QVariant &defaultValue = QVariant());
    static void setValue(const QString &key, const QVariant &value);
    static bool contains(const QString &key);

    // The one manager, null before main() made it.
    static SettingsManager *instance();

signals:
    // The text for the user; emitted in the thread that wrote.
    void sigWriteFailed(const QString &text);

private:
    static SettingsManager *s_instance;
    static SettingsManagerPrivate *s_private;
};
