#pragma once

#include "loggingevent.h"

#include <QString>
#include <QVector>

namespace Log4Qt {

class Layout
{
public:
    virtual ~Layout() = default;
    virtual QString format(const LoggingEvent &event) const = 0;
};

// log4j conversion patterns: %d{format} (date, default "yyyy-MM-dd hh:mm:ss.zzz"),
// %p level, %c logger, %m message, %t thread, %r ms since start, %n newline,
// %% percent; each may carry a width, "-" for left alignment ("%-5p").
class PatternLayout : public Layout
{
public:
    explicit PatternLayout(const QString &pattern = QStringLiteral("%m%n"));
    QString format(const LoggingEvent &event) const override;
    QString conversionPattern() const { return m_pattern; }

private:
    struct Piece
    {
        QChar conversion; // null for literal text
        QString text;     // literal text, or the date format
        int width = 0;
        bool leftAlign = false;
    };
    void parse();

    QString m_pattern;
    QVector<Piece> m_pieces;
};

} // namespace Log4Qt
