// Any message file must load what it can: never crash, hang, or read or
// write out of bounds, and keep to its limits whatever the content; every
// entry read must then make a message the sender can send.
#include <simulation/msgfile.h>

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

void exercise(const MsgFile::Content &content)
{
    check(content.entries.size() <= MsgFile::MaxEntries);
    for (const QString &entry : content.entries) {
        check(!entry.isEmpty() && entry.size() <= MsgFile::MaxLineLength);
        check(!entry.contains(QLatin1Char('\0')) && !entry.contains(QLatin1Char('\n')));
        const QString message = MsgFile::messagePart(entry);
        check(!message.contains(QLatin1Char('"')));
        // Two digits make a byte: never more bytes than half the text.
        check(MsgFile::messageBytes(message).size() <= (message.size() + 1) / 2);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir dir;
    static const QString path = dir.filePath(QStringLiteral("input.msg"));

    QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(bytes);
    }
    exercise(MsgFile::readFile(path));

    // The same bytes read without text-mode line ends.
    QBuffer buffer(&bytes);
    if (buffer.open(QIODevice::ReadOnly))
        exercise(MsgFile::read(buffer));
    return 0;
}
