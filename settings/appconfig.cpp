#include "appconfig.h"

#include <QDir>
#include <QSettings>

namespace {

const QString groupName = QStringLiteral("UDS");
const char *const kLogFolderKey = "LOG_FILE_PATH";

struct PathKey
{
    QString AppConfig::*member;
    const char *key;
    bool homeByDefault;
};

const PathKey pathKeys[] = {
    {&AppConfig::cddFilePath, "CDD_FILE_PATH", false},
    {&AppConfig::projectConfigPath, "PROJECT_CONFIG_PATH", false},
    {&AppConfig::secAccFuncBlockScriptPath, "SECACCFUNCBLOCK_SCRIPT_PATH", false},
    {&AppConfig::logFilePath, kLogFolderKey, true},
    {&AppConfig::dbcFilePath, "DBC_FILE_PATH", false},
    {&AppConfig::ldfFilePath, "LDF_FILE_PATH", false},
    {&AppConfig::fibexFilePath, "FIBEX_FILE_PATH", false},
    {&AppConfig::downloadFuncBlockFilePath, "DOWNLOAD_FUNCBLOCK_FILE_PATH", false},
};

} // namespace

AppConfig *AppConfig::instance()
{
    // Built once, also when two threads ask first at the same time; destroyed,
    // and thereby saved, by the exit handlers after main() returns.
    static AppConfig config;
    return &config;
}

AppConfig::AppConfig(QObject *parent)
    : QObject(parent)
    , organisationName(QStringLiteral("VELK"))
    , applicationName(QStringLiteral("Corvane"))
{
    load();
}

AppConfig::~AppConfig()
{
    save();
}

void AppConfig::load()
{
    QSettings settings(organisationName, applicationName);
    settings.beginGroup(groupName);
    for (const PathKey &path : pathKeys) {
        // The defaults are those of this moment: the working folder may have
        // changed since start-up.
        const QString fallback = path.homeByDefault ? QDir::homePath() : QDir::currentPath();
        this->*path.member = settings.value(QLatin1String(path.key), fallback).toString();
    }
    m_logFolderUsed = settings.contains(QLatin1String(kLogFolderKey));
    m_logFolderDefault = m_logFolderUsed ? QString() : logFilePath;
    settings.endGroup();
}

QString AppConfig::lastLogFolder() const
{
    // A caller that set logFilePath itself chose that folder as well.
    return m_logFolderUsed || logFilePath != m_logFolderDefault ? logFilePath : QString();
}

void AppConfig::setLastLogFolder(const QString &folder)
{
    logFilePath = folder;
    m_logFolderUsed = true;
}

void AppConfig::save()
{
    QSettings settings(organisationName, applicationName);
    settings.beginGroup(groupName);
    for (const PathKey &path : pathKeys) {
        // A log folder nobody chose stays unstored: the next run's first log
        // is proposed beside the project, not in the default folder.
        if (path.member == &AppConfig::logFilePath && lastLogFolder().isEmpty()) {
            settings.remove(QLatin1String(path.key));
            continue;
        }
        settings.setValue(QLatin1String(path.key), this->*path.member);
    }
    settings.endGroup();
}
