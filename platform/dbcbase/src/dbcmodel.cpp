#include "Vector/DBC.h"

#include "dbcparser.h"

#include <QFile>
#include <QFileInfo>
#include <QTextCodec>

namespace Vector {
namespace DBC {

namespace {

// Larger than any database from the field by far; a bigger file is not one.
constexpr qint64 maxFileSize = 256 * 1024 * 1024;

// Tools from the field write DBC files in UTF-8 or in the Windows code page.
QString decodeText(const QByteArray &bytes)
{
    QTextCodec *utf8 = QTextCodec::codecForName("UTF-8");
    QTextCodec::ConverterState state;
    QString text = utf8->toUnicode(bytes.constData(), bytes.size(), &state);
    if (state.invalidChars == 0)
        return text;
    text = QString();
    if (QTextCodec *cp1252 = QTextCodec::codecForName("windows-1252"))
        return cp1252->toUnicode(bytes);
    return QString::fromLatin1(bytes);
}

} // namespace

File::File() = default;

int File::load(const QString &path)
{
    m_errorString.clear();
    m_warnings.clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        m_errorString = QStringLiteral("%1: %2").arg(path, file.errorString());
        return OpenError;
    }
    if (file.size() > maxFileSize) {
        m_errorString = QStringLiteral("%1: file too large (%2 bytes)").arg(path).arg(file.size());
        return TooLarge;
    }
    // In pieces: the size of a pipe or device is not known beforehand.
    QByteArray bytes;
    if (file.size() > 0)
        bytes.reserve(int(file.size()));
    while (bytes.size() <= maxFileSize) {
        const QByteArray piece = file.read(1 << 20);
        if (piece.isEmpty())
            break;
        bytes += piece;
    }
    if (bytes.size() > maxFileSize) {
        m_errorString = QStringLiteral("%1: file too large").arg(path);
        return TooLarge;
    }

    // The bytes go once they are text: a file's memory stays a small
    // multiple of its size (bytes, then text at two bytes a character).
    const QString text = decodeText(bytes);
    bytes = QByteArray();
    Parser parser(text, path);
    Network loaded;
    if (!parser.parse(loaded)) {
        m_errorString = QStringLiteral("%1: %2").arg(path, parser.error());
        return ParseError;
    }
    m_warnings = parser.warnings();
    if (loaded.name.isEmpty())
        loaded.name = QFileInfo(path).completeBaseName();
    network = std::move(loaded);
    m_filePath = path;
    return Ok;
}

} // namespace DBC
} // namespace Vector
