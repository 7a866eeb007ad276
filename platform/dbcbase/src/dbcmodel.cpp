#include "Vector/DBC.h"
#include "DBCHelper.h"

#include "dbcparser.h"

#include <QFile>
#include <QFileInfo>
#include <QTextCodec>

#include <algorithm>
#include <cstring>

namespace Vector {
namespace DBC {

namespace {

// Larger than any database from the field by far; a bigger file is not one.
constexpr qint64 maxFileSize = 256 * 1024 * 1024;

bool isAscii(const QByteArray &bytes)
{
    const char *d = bytes.constData();
    const int size = bytes.size();
    int i = 0;
    // Eight bytes at a time: almost every file is ASCII throughout.
    for (; i + 8 <= size; i += 8) {
        quint64 word;
        std::memcpy(&word, d + i, 8);
        if (word & 0x8080808080808080ull)
            return false;
    }
    for (; i < size; ++i) {
        if (uchar(d[i]) >= 0x80)
            return false;
    }
    return true;
}

// Tools from the field write DBC files in UTF-8 or in the Windows code page.
// The reader reads UTF-8; a file in the code page is converted to it once.
// ascii: whether the bytes are all ASCII.
QByteArray asUtf8(QByteArray bytes, bool &ascii)
{
    ascii = isAscii(bytes);
    if (ascii)
        return bytes;
    QTextCodec *utf8 = QTextCodec::codecForName("UTF-8");
    QTextCodec::ConverterState state;
    utf8->toUnicode(bytes.constData(), bytes.size(), &state);
    if (state.invalidChars == 0)
        return bytes;
    if (QTextCodec *cp1252 = QTextCodec::codecForName("windows-1252"))
        return cp1252->toUnicode(bytes).toUtf8();
    return QString::fromLatin1(bytes).toUtf8();
}

} // namespace

AttributeValues::AttributeValues(const AttributeValues &other)
    : m_store(other.m_store)
    , m_first(other.m_first)
    , m_count(other.m_count)
{
    if (m_store)
        m_store->ref.ref();
}

AttributeValues::AttributeValues(AttributeValues &&other) noexcept
    : m_store(other.m_store)
    , m_first(other.m_first)
    , m_count(other.m_count)
{
    other.m_store = nullptr;
    other.m_first = 0;
    other.m_count = 0;
}

AttributeValues &AttributeValues::operator=(const AttributeValues &other)
{
    // Taken before the release: other may be this object.
    Store *const store = other.m_store;
    const int first = other.m_first;
    const int count = other.m_count;
    if (store)
        store->ref.ref();
    release();
    m_store = store;
    m_first = first;
    m_count = count;
    return *this;
}

AttributeValues &AttributeValues::operator=(AttributeValues &&other) noexcept
{
    if (this != &other) {
        release();
        m_store = other.m_store;
        m_first = other.m_first;
        m_count = other.m_count;
        other.m_store = nullptr;
        other.m_first = 0;
        other.m_count = 0;
    }
    return *this;
}

AttributeValues::~AttributeValues()
{
    release();
}

void AttributeValues::release()
{
    if (m_store && !m_store->ref.deref())
        delete m_store;
    m_store = nullptr;
}

AttributeValues::const_iterator AttributeValues::constFind(const QString &name) const
{
    const auto it = std::lower_bound(constBegin(), constEnd(), name,
                                     [](const AttributeValue &v, const QString &n) { return v.name < n; });
    return it != constEnd() && it->name == name ? it : constEnd();
}

AttributeValue AttributeValues::value(const QString &name) const
{
    const auto it = constFind(name);
    return it == constEnd() ? AttributeValue() : *it;
}

void AttributeValues::insert(const AttributeValue &value)
{
    // Into an array of the object's own: others may share the one it has.
    auto *own = new Store;
    own->values.reserve(size_t(size()) + 1);
    own->values.assign(constBegin(), constEnd());
    const auto it = std::lower_bound(own->values.begin(), own->values.end(), value.name,
                                     [](const AttributeValue &v, const QString &n) { return v.name < n; });
    if (it != own->values.end() && it->name == value.name)
        *it = value;
    else
        own->values.insert(it, value);
    release();
    m_store = own;
    m_first = 0;
    m_count = int(own->values.size());
}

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
    // Straight into one buffer of the file's size, read on in pieces where
    // the size is not known beforehand (a pipe or device). One byte more
    // than allowed tells a file too large.
    const qint64 limit = maxFileSize + 1;
    QByteArray bytes;
    qint64 size = 0;
    while (size < limit) {
        if (size == bytes.size())
            bytes.resize(int(qMin(limit, qMax(size + (1 << 20), file.size() + 1))));
        const qint64 got = file.read(bytes.data() + size, bytes.size() - size);
        if (got < 0) {
            // An empty database would load in its place, and every frame of
            // the channel would go undecoded without a word.
            m_errorString = QStringLiteral("%1: cannot read: %2").arg(path, file.errorString());
            return ReadError;
        }
        if (got == 0)
            break;
        size += got;
    }
    if (size > maxFileSize) {
        m_errorString = QStringLiteral("%1: file too large").arg(path);
        return TooLarge;
    }
    bytes.truncate(int(size));

    bool ascii = false;
    QByteArray text = asUtf8(std::move(bytes), ascii);
    Parser parser(std::move(text), path, ascii);
    Network loaded;
    if (!parser.parse(loaded)) {
        m_errorString = QStringLiteral("%1: %2").arg(path, parser.error());
        return ParseError;
    }
    m_warnings = parser.warnings();
    // The file may make a message marked classic longer than a classic frame
    // carries: it is sent with its first 8 bytes, and the user is told here,
    // once, instead of losing those signals without a word.
    for (const Message &message : qAsConst(loaded.messages)) {
        if (message.size > 8 && !DBCHelper::isMessageForamtFD(&message, &loaded))
            m_warnings << QStringLiteral("message %1 is %2 bytes long but marked as classic CAN: "
                                         "it is sent with its first 8 bytes, the signals beyond "
                                         "them are not sent")
                              .arg(message.name)
                              .arg(message.size);
    }
    if (loaded.name.isEmpty())
        loaded.name = QFileInfo(path).completeBaseName();
    network = std::move(loaded);
    m_filePath = path;
    return Ok;
}

} // namespace DBC
} // namespace Vector
