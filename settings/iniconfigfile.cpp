/*
 * Reads and writes an INI file through one owned QSettings whose current group is shared: between
 * beginGroup and endGroup, the group passed to value, setValue or allKeys is taken below the open
 * one.
 */
#include "iniconfigfile.h"

#include <QDebug>
#include <QSettings>

IniConfigFile::IniConfigFile(const QString &path)
    : m_settings(new QSettings(path, QSettings::IniFormat))
{
}

IniConfigFile::~IniConfigFile()
{
    // QSettings writes its unsaved changes as it is destroyed.
    delete m_settings;
}

QVariant IniConfigFile::value(const QString &group, const QString &key) const
{
    m_settings->beginGroup(group);
    const QVariant result = m_settings->value(key);
    m_settings->endGroup();
    return result;
}

void IniConfigFile::setValue(const QString &group, const QString &key, const QString &value)
{
    qInfo() << "setValue" << QVariant(value);
    m_settings->beginGroup(group);
    m_settings->setValue(key, value);
    m_settings->endGroup();
}

void IniConfigFile::beginGroup(const QString &group)
{
    m_settings->beginGroup(group);
}

void IniConfigFile::endGroup()
{
    m_settings->endGroup();
}

QStringList IniConfigFile::allKeys(const QString &group) const
{
    // For group "a", a stored "a/b/c" is listed as "b/c".
    m_settings->beginGroup(group);
    const QStringList keys = m_settings->allKeys();
    m_settings->endGroup();
    return keys;
}
