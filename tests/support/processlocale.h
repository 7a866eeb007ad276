#pragma once

#include <QByteArray>
#include <QLocale>
#include <QString>

#include <clocale>

// Sets the whole process to a language as the application object does on a
// machine set to it (C's number locale from setlocale, Qt's default locale),
// and puts back what was there when it goes. Files written or read meanwhile
// meet the locale exactly as they would on such a machine.
//
//     ProcessLocale german("de_DE.UTF-8");
//     if (!german.isActive())
//         QSKIP(qPrintable(german.reason()));
class ProcessLocale
{
public:
    explicit ProcessLocale(const QByteArray &name)
        : m_savedQt(QLocale()), m_savedC(std::setlocale(LC_ALL, nullptr))
    {
        if (!std::setlocale(LC_ALL, name.constData())) {
            std::setlocale(LC_ALL, m_savedC.constData());
            m_reason = QStringLiteral("the locale %1 is not installed on this machine "
                                      "(scripts/install-deps.sh generates it)")
                           .arg(QString::fromLatin1(name));
            return;
        }
        // "de_DE.UTF-8" names the Qt locale "de_DE"; "C" stays C.
        QLocale::setDefault(QLocale(QString::fromLatin1(name.left(name.indexOf('.')))));
        m_active = true;
    }

    ~ProcessLocale()
    {
        if (!m_active)
            return;
        std::setlocale(LC_ALL, m_savedC.constData());
        QLocale::setDefault(m_savedQt);
    }

    ProcessLocale(const ProcessLocale &) = delete;
    ProcessLocale &operator=(const ProcessLocale &) = delete;

    bool isActive() const { return m_active; }
    QString reason() const { return m_reason; }

private:
    QLocale m_savedQt;
    // setlocale's answer lives only until its next call: kept as a copy.
    QByteArray m_savedC;
    QString m_reason;
    bool m_active = false;
};

// Whether a locale gives a decimal comma for C's conversions: a test that
// means to run under one checks this, so a machine whose locale data lacks it
// skips instead of passing for the wrong reason.
inline bool processUsesDecimalComma()
{
    return std::localeconv()->decimal_point[0] == ',';
}
