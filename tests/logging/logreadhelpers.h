#pragma once

#include <logging/asclogparser.h>
#include <logging/binlogparser.h>
#include <logging/blflogparser.h>
#include <logging/csvlogparser.h>

#include <QFile>
#include <QList>
#include <memory>

// Reading a whole log into a list, as the log-to-CSV conversion does.
namespace LogRead {

enum Kind { Asc, Blf, Bin, Csv };

inline std::unique_ptr<LogParser> make(Kind kind, QList<XFrameData> *frames, const QString &path,
                                       ReplayFilter *filter = nullptr)
{
    switch (kind) {
    case Asc: return std::make_unique<ASCLogParser>(nullptr, frames, path, filter, 0);
    case Blf: return std::make_unique<BLFLogParser>(nullptr, frames, path, filter, 0);
    case Bin: return std::make_unique<BINLogParser>(nullptr, frames, path, filter, 0);
    case Csv: return std::make_unique<CSVLogParser>(nullptr, frames, path, filter, 0);
    }
    return nullptr;
}

inline QList<XFrameData> readAll(Kind kind, const QString &path, bool *ok = nullptr,
                                 ReplayFilter *filter = nullptr, int interface = 0)
{
    QList<XFrameData> frames;
    auto parser = make(kind, &frames, path, filter);
    parser->setReadToEnd(true);
    parser->setInterfaceIndex(interface);
    const bool result = parser->startParsing();
    if (ok)
        *ok = result;
    return frames;
}

inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
}

} // namespace LogRead
