#include "settingsmanager.h"

#include <QDir>
#include <QMutex>
#include <QDebug>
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

// Whether a write of the settings object failed and the user has been told.
bool writeFailureTold = false;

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
    writeFailureTold = false;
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
    QString failure;
    SettingsManager *manager = nullptr;
    {
        QMutexLocker lock(&settingsMutex());
        QSettings *settings = settingsForThisThread(s_private ? s_private->settings : nullptr);
        if (!settings)
            return;
        settings->setValue(key, value);
        // Now, not on QSettings' own schedule: the status then tells about
        // this write, and a program ended soon after has it on disk.
        settings->sync();
        // QSettings keeps reporting its first error, whatever works later:
        // one failure is all it can tell.
        if (settings->status() == QSettings::NoError || writeFailureTold)
            return;
        writeFailureTold = true;
        qWarning().noquote() << QStringLiteral("The settings file %1 could not be written (%2 not saved)")
                                    .arg(QDir::toNativeSeparators(settings->fileName()), key);
        manager = s_instance;
        failure = tr("Corvane cannot write its settings file %1: changed settings (such as the recent "
                     "projects and the bus engine's address) are lost when the program ends. Check "
                     "that the folder is writable and the disk has room.")
                      .arg(QDir::toNativeSeparators(settings->fileName()));
    }
    if (manager)
        emit manager->sigWriteFailed(failure);
}

SettingsManager *SettingsManager::instance()
{
    QMutexLocker lock(&settingsMutex());
    return s_instance;
}

bool SettingsManager::contains(const QString &key)
{
    QMutexLocker lock(&settingsMutex());
    QSettings *settings = settingsForThisThread(s_private ? s_private->settings : nullptr);
    return settings && settings->contains(key);
}
