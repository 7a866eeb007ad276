#pragma once

#include <QStringList>
#include <QVariant>

class QSettings;

// An INI file with reads and writes by group.
class IniConfigFile
{
public:
    explicit IniConfigFile(const QString &path);
    ~IniConfigFile();

    IniConfigFile(const IniConfigFile &) = delete;
    IniConfigFile &operator=(const IniConfigFile &) = delete;

    // Invalid when the key is absent.
    QVariant value(const QString &group, const QString &key) const;
    void setValue(const QString &group, const QString &key, const QString &value);

    void beginGroup(const QString &group);
    void endGroup();
    QSettings *settings() const { return m_settings; }
    // Every key below group, relative to it.
    QStringList allKeys(const QString &group) const;

private:
    QSettings *m_settings = nullptr;
};
