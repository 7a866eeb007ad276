#pragma once

#include "processwait.h"

#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

// tshark reading DoIP as it passes an interface: one line per packet with
// the DoIP and UDS fields below, printed as the packet is seen, so a test
// waits for the packet it expects instead of for a capture file to fill.
class DoIPTshark
{
public:
    // The fields of each line, in this order. A packet with several DoIP
    // messages gives comma lists.
    static QStringList fields()
    {
        return {QStringLiteral("ip.dst"),
                QStringLiteral("doip.type"),
                QStringLiteral("doip.source_address"),
                QStringLiteral("doip.target_address"),
                QStringLiteral("doip.response_code"),
                QStringLiteral("doip.vin"),
                QStringLiteral("doip.logical_address"),
                QStringLiteral("uds.sid"),
                QStringLiteral("uds.rdbi.data_identifier"),
                QStringLiteral("doip.eid"),
                QStringLiteral("doip.gid")};
    }

    ~DoIPTshark() { stop(); }

    // Empty when tshark captures; else why it cannot (the test skips).
    // decodeAs: "udp.port==N,doip" for ports other than 13400.
    QString start(const QString &interface, const QString &filter,
                  const QStringList &decodeAs = QStringList())
    {
        const QString tshark = QStandardPaths::findExecutable(QStringLiteral("tshark"));
        if (tshark.isEmpty())
            return QStringLiteral("tshark is not installed");
        QStringList args{QStringLiteral("-i"), interface, QStringLiteral("-f"), filter,
                         QStringLiteral("-l"), QStringLiteral("-Y"), QStringLiteral("doip"),
                         QStringLiteral("-T"), QStringLiteral("fields")};
        for (const QString &rule : decodeAs)
            args << QStringLiteral("-d") << rule;
        for (const QString &field : fields())
            args << QStringLiteral("-e") << field;
        m_process.setReadChannel(QProcess::StandardError);
        m_process.start(tshark, args);
        if (ProcessWait::forMarker(m_process, QProcess::StandardError, "Capture started", m_said))
            return QString();
        stop();
        return QStringLiteral("tshark cannot capture on %1: %2")
            .arg(interface, QString::fromLocal8Bit(m_said).trimmed());
    }

    void stop()
    {
        ProcessWait::stop(m_process, 15000);
    }

    // Whether a packet was seen whose fields hold the wanted values, given
    // as "field=value" separated by spaces: "doip.type=0x8001 uds.sid=0x22".
    bool has(const QString &fieldList)
    {
        QMap<QString, QString> wanted;
        for (const QString &pair : fieldList.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            wanted.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
        m_lines += QString::fromLocal8Bit(m_process.readAllStandardOutput()).toLower();
        const QStringList names = fields();
        for (const QString &line : m_lines.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QStringList values = line.split(QLatin1Char('\t'));
            bool all = true;
            for (auto it = wanted.begin(); all && it != wanted.end(); ++it) {
                const int column = names.indexOf(it.key());
                all = column >= 0 && column < values.size()
                      && values.at(column).split(QLatin1Char(',')).contains(it.value().toLower());
            }
            if (all)
                return true;
        }
        return false;
    }

    // The value of one field in the first packet that matches fieldList (as for
    // has), in tshark's lower-case text; empty when no packet matches.
    QString value(const QString &fieldList, const QString &field)
    {
        if (!has(fieldList))
            return QString();
        QMap<QString, QString> wanted;
        for (const QString &pair : fieldList.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            wanted.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
        const QStringList names = fields();
        for (const QString &line : m_lines.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QStringList values = line.split(QLatin1Char('\t'));
            bool all = true;
            for (auto it = wanted.begin(); all && it != wanted.end(); ++it) {
                const int column = names.indexOf(it.key());
                all = column >= 0 && column < values.size()
                      && values.at(column).split(QLatin1Char(',')).contains(it.value().toLower());
            }
            const int column = names.indexOf(field);
            if (all && column >= 0 && column < values.size())
                return values.at(column);
        }
        return QString();
    }

    QString text() const
    {
        return fields().join(QLatin1Char('\t')) + QLatin1Char('\n') + m_lines;
    }

private:
    QProcess m_process;
    QByteArray m_said;
    QString m_lines;
};
