#include "settingsmanager.h"

#include <QMutex>
#include <QMutexLocker>
#include <QSettings>
#include <QThread>
#include <QThreadStorage>

#include <memory>

class SettingsManagerPrivate : public QObject
{
public:
    explicit SettingsManagerPrivate(SettingsManager *manager)
        : q(manager)
    {
    }

    QSettings *settings = nullptr; // a Qt child of this object
    SettingsManager *q;
};

SettingsManager *SettingsManager::s_instance = nullptr;
SettingsManagerPrivate *SettingsManager::s_private = nullptr;

namespace {

QMutex &settingsMutex()
{
    static QMutex mutex;
    return mutex;
}

// Bumped whenever the settings object is replaced or released, so that the
// other threads drop their copies of the old one.
quint64 settingsGeneration = 0;

struct ThreadSettings
{
    quint64 generation = 0;
    std::unique_ptr<QSettings> settings;
};

QThreadStorage<ThreadSettings *> &threadSettings()
{
    static QThreadStorage<ThreadSettings *> storage;
    return storage;
}

// The settings object the calling thread may use; call with the mutex held.
QSettings *settingsForThisThread(QSettings *shared)
{
    if (!shared || shared->thread() == QThread::currentThread())
        return shared;
    QThreadStorage<ThreadSettings *> &storage = threadSettings();
    if (!storage.hasLocalData())
        storage.setLocalData(new ThreadSettings);
    ThreadSettings *local = storage.localData();
    if (!local->settings || local->generation != settingsGeneration) {
        local->settings = std::make_unique<QSettings>(shared->fileName(), shared->format());
        local->settings->setIniCodec(shared->iniCodec());
        local->settings->setFallbacksEnabled(shared->fallbacksEnabled());
        local->generation = settingsGeneration;
    }
    return local->settings.get();
}

} // namespace

SettingsManager::SettingsManager()
{
    QMutexLocker lock(&settingsMutex());
    s_instance = this;
    if (s_private) {
        delete s_private->settings;
        delete s_private;
        ++settingsGeneration;
    }
    s_private = new SettingsManagerPrivate(this);
}

SettingsManager::~SettingsManager()
{
    QMutexLocker lock(&settingsMutex());
    if (s_private && s_private->q == this) {
        // The settings write out their pending changes as they go.
        delete s_private->settings;
        delete s_private;
        s_private = nullptr;
        ++settingsGeneration;
    }
    if (s_instance == this)
        s_instance = nullptr;
}

void SettingsManager::setSettings(QSettings *settings)
{
    QMutexLocker lock(&settingsMutex());
    if (!s_private || s_private->q != this) {
        delete settings; // a manager that was replaced owns nothing any more
        return;
    }
    if (s_private->settings == settings)
        return;
    delete s_private->settings;
    s_private->settings = settings;
    if (settings) {
        // A Qt parent must live in the same thread; the private part owns the
        // settings either way.
        if (settings->thread() == s_private->thread())
            settings->setParent(s_private);
    }
    ++settingsGeneration;
}

QSettings *SettingsManager::settings()
{
    QMutexLocker lock(&settingsMutex());
    return s_private ? s_private->settings : nullptr;
}

QVariant SettingsManager::value(const QString &key, const QVariant &defaultValue)
{
    QMutexLocker lock(&settingsMutex());
    QSettings *settings = settingsForThisThread(s_private ? s_private->settings : nullptr);
    return settings ? settings->value(key, defaultValue) : defaultValue;
}

void SettingsManager::setValue(const QString &key, const QVariant &value)
{
    QMutexLocker lock(&settingsMutex());
    QSettings *settings = settingsForThisThread(s_private ? s_private->settings : nullptr);
    if (settings)
        settings->setValue(key, value);
}

bool SettingsManager::contains(const QString &key)
{
    QMutexLocker lock(&settingsMutex());
    QSettings *settings = settingsForThisThread(s_private ? s_private->settings : nullptr);
    return settings && settings->contains(key);
}
