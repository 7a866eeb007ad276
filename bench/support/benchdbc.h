#pragma once

// The database the receive-path benchmarks decode with: 500 messages of 8
// signals each, as real bus databases mix them: Intel and Motorola byte
// order, signed and unsigned, scaled with offsets, half of them with value
// tables. Our engine's flood (identifier 0x123) hits one of its messages.

#include <device/xbusframe.h>
#include <project/databasemanager.h>

#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QTextStream>

namespace BenchDbc {

constexpr int Messages = 500;
constexpr int SignalsPerMessage = 8;
constexpr quint32 FirstId = 0x100;

inline QString text()
{
    QString dbc;
    QTextStream out(&dbc);
    out << "VERSION \"\"\n\nNS_ :\n\nBS_:\n\nBU_: Ecu Tester\n\n";
    for (int m = 0; m < Messages; ++m) {
        out << "BO_ " << (FirstId + m) << " Message" << m << ": 8 Ecu\n";
        for (int s = 0; s < SignalsPerMessage; ++s) {
            const bool motorola = s % 2 == 1;
            const bool isSigned = s % 4 >= 2;
            // Motorola signals name their most significant bit.
            const int start = motorola ? s * 8 + 7 : s * 8;
            out << " SG_ Sig" << m << '_' << s << " : " << start << "|8@" << (motorola ? '0' : '1')
                << (isSigned ? '-' : '+') << " (0.25," << (s - 4) << ") [-40|80] \"unit\" Tester\n";
        }
        out << '\n';
    }
    for (int m = 0; m < Messages; ++m) {
        for (int s = 0; s < SignalsPerMessage; s += 2) {
            out << "VAL_ " << (FirstId + m) << " Sig" << m << '_' << s
                << " 0 \"Off\" 1 \"On\" 2 \"Error\" 3 \"Not available\" ;\n";
        }
    }
    return dbc;
}

// Loads the database on a channel for the life of the object.
class Loaded
{
public:
    explicit Loaded(int channel = BusCan1) : m_channel(channel)
    {
        const QString path = m_dir.filePath(QStringLiteral("bench.dbc"));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(text().toUtf8());
        file.close();
        DataBaseManager::instance()->loadDbc(path, channel);
    }
    ~Loaded() { DataBaseManager::instance()->unloadDbc(m_channel); }
    bool ok() const { return DataBaseManager::instance()->dbcNetwork(m_channel) != nullptr; }

private:
    QTemporaryDir m_dir;
    int m_channel;
};

} // namespace BenchDbc
