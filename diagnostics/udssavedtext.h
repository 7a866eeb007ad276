#pragma once

#include <QByteArray>
#include <QString>
#include <QTextCodec>

// Texts in the saved forms of the function blocks: written as UTF-8, read
// back as UTF-8 when the bytes are valid UTF-8 and as Latin-1 otherwise, so
// that forms saved by older versions (Latin-1) still read.
namespace UdsSavedText {

inline QByteArray encode(const QString &text)
{
    return text.toUtf8();
}

inline QString decode(const QByteArray &bytes)
{
    QTextCodec *utf8 = QTextCodec::codecForName("UTF-8");
    QTextCodec::ConverterState state;
    const QString text = utf8->toUnicode(bytes.constData(), bytes.size(), &state);
    if (state.invalidChars == 0 && state.remainingChars == 0)
        return text;
    return QString::fromLatin1(bytes);
}

// The bytes up to the first zero byte.
inline QByteArray untilZero(const QByteArray &bytes)
{
    const int zero = bytes.indexOf('\0');
    return zero < 0 ? bytes : bytes.left(zero);
}

} // namespace UdsSavedText
