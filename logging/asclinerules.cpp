#include "asclinerules.h"

#include "logframedecoding.h"
#include "logparser.h"

#include <device/framestatus.h>
#include <device/xbusframe.h>

#include <QByteArray>

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace AscLineRules {

namespace {

struct Field
{
    const char *p;
    int n;
    bool is(const char *text) const
    {
        int i = 0;
        for (; i < n && text[i]; ++i) {
            if (p[i] != text[i])
                return false;
        }
        return i == n && !text[i];
    }
};

// No line of a frame has more fields than 254 data bytes and its fixed ones.
constexpr int kMaxFields = 300;

// The fields of a line as the splitter found them: where each starts and
// ends, in pairs.
struct Fields
{
    const char *line = nullptr;
    int count = 0;
    // Room for every field a frame line may have, and for the bounds of
    // one more block of sixteen bytes beyond them.
    int bounds[2 * kMaxFields + 18];

    int size() const { return count; }
    Field operator[](int i) const
    {
        return {line + bounds[2 * i], bounds[2 * i + 1] - bounds[2 * i]};
    }
};

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

#if defined(__SSE2__)
// Bit i set: byte i of the 16 is white space (a blank, or \t \n \v \f \r,
// which are 9 to 13).
unsigned spaceMask(__m128i bytes)
{
    const __m128i blank = _mm_cmpeq_epi8(bytes, _mm_set1_epi8(' '));
    const __m128i fromTab = _mm_sub_epi8(bytes, _mm_set1_epi8('\t'));
    const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(fromTab, _mm_set1_epi8(4)), fromTab);
    return unsigned(_mm_movemask_epi8(_mm_or_si128(blank, control)));
}

// Splits at runs of white space; leading and trailing runs give no field.
// Sixteen bytes at a time: a field's bounds are where white space starts
// or stops. The last block is copied into blanks, so that nothing past the
// line is read. False when the line has more fields than any frame line.
bool split(const char *line, int length, Fields *fields)
{
    fields->line = line;
    int *bounds = fields->bounds;
    int found = 0;
    // Before the line counts as white space: a field may start at byte 0.
    unsigned before = 1;
    for (int base = 0; base < length; base += 16) {
        if (found > 2 * kMaxFields)
            return false;
        __m128i bytes;
        if (length - base >= 16) {
            bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(line + base));
        } else {
            char rest[16];
            std::memset(rest, ' ', sizeof rest);
            std::memcpy(rest, line + base, size_t(length - base));
            bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(rest));
        }
        const unsigned space = spaceMask(bytes);
        // A bound where a byte is white space and the one before it is
        // not, or the other way round: starts and ends take turns.
        unsigned edges = (space ^ ((space << 1) | before)) & 0xFFFFu;
        before = space >> 15;
        while (edges) {
            bounds[found++] = base + __builtin_ctz(edges);
            edges &= edges - 1;
        }
    }
    // A field that runs to the line's end (a last block of exactly 16).
    if (found % 2)
        bounds[found++] = length;
    fields->count = found / 2;
    return fields->count <= kMaxFields;
}
#else
// Splits at runs of white space; leading and trailing runs give no field.
// False when the line has more fields than any frame line.
bool split(const char *line, int length, Fields *fields)
{
    fields->line = line;
    fields->count = 0;
    int i = 0;
    while (i < length) {
        while (i < length && isSpace(line[i]))
            ++i;
        if (i >= length)
            break;
        const int start = i;
        while (i < length && !isSpace(line[i]))
            ++i;
        if (fields->count >= kMaxFields)
            return false;
        fields->bounds[2 * fields->count] = start;
        fields->bounds[2 * fields->count + 1] = i;
        ++fields->count;
    }
    return true;
}
#endif

// The value of every hexadecimal digit; 0xFF for any other byte.
struct HexTable
{
    quint8 value[256] = {};
    constexpr HexTable()
    {
        for (int c = 0; c < 256; ++c)
            value[c] = 0xFF;
        for (int d = 0; d < 10; ++d)
            value['0' + d] = quint8(d);
        for (int d = 0; d < 6; ++d) {
            value['a' + d] = quint8(10 + d);
            value['A' + d] = quint8(10 + d);
        }
    }
};
constexpr HexTable kHex;

int hexDigit(char c)
{
    const quint8 v = kHex.value[quint8(c)];
    return v == 0xFF ? -1 : v;
}

// Data fields, one byte each, into out (room for count bytes). Every
// writer gives a byte both its digits: a field of one digit is the first
// half of a byte whose line was cut, never a byte of its own.
bool readBytes(const Fields &fields, int first, int count, char *out)
{
    if (first < 0 || count < 0 || first + count > fields.size())
        return false;
    for (int i = 0; i < count; ++i) {
        const Field f = fields[first + i];
        if (f.n != 2)
            return false;
        const unsigned high = kHex.value[quint8(f.p[0])];
        const unsigned low = kHex.value[quint8(f.p[1])];
        if ((high | low) > 15)
            return false;
        out[i] = char(high * 16 + low);
    }
    return true;
}

quint64 timeOf(const Field &f)
{
    double seconds = 0.0;
    if (!readSeconds(f.p, f.n, &seconds))
        return 0;
    return LogParser::logTimeToMs(seconds);
}

} // namespace

bool tailIsWhole(const char *rest, int length)
{
    if (length <= 0)
        return true;
    // Blanks before a frame line's first field are part of it: a cut
    // there left only them.
    int end = length;
    while (end > 0 && isSpace(rest[end - 1]))
        --end;
    int start = 0;
    while (start < end && isSpace(rest[start]))
        ++start;
    const int n = end - start;
    return n == int(sizeof trailer) - 1 && std::memcmp(rest + start, trailer, size_t(n)) == 0;
}

bool readDecimal(const char *p, int n, qint64 *value)
{
    int i = 0;
    bool negative = false;
    if (i < n && (p[i] == '+' || p[i] == '-')) {
        negative = p[i] == '-';
        ++i;
    }
    if (i >= n || n - i > 18)
        return false;
    qint64 v = 0;
    for (; i < n; ++i) {
        if (p[i] < '0' || p[i] > '9')
            return false;
        v = v * 10 + (p[i] - '0');
    }
    *value = negative ? -v : v;
    return true;
}

bool readHex(const char *p, int n, quint64 *value)
{
    int i = 0;
    if (n >= 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))
        i = 2;
    if (i >= n || n - i > 16)
        return false;
    quint64 v = 0;
    for (; i < n; ++i) {
        const int d = hexDigit(p[i]);
        if (d < 0)
            return false;
        v = v * 16 + quint64(d);
    }
    *value = v;
    return true;
}

bool readSeconds(const char *p, int n, double *value)
{
    // The common form (digits, a point, digits) without a detour through
    // a string; anything else as Qt reads numbers.
    int i = 0;
    quint64 whole = 0;
    int digits = 0;
    while (i < n && p[i] >= '0' && p[i] <= '9' && digits < 15) {
        whole = whole * 10 + quint64(p[i] - '0');
        ++i;
        ++digits;
    }
    if (digits > 0 && digits < 15) {
        if (i == n) {
            *value = double(whole);
            return true;
        }
        if (p[i] == '.') {
            ++i;
            quint64 fraction = 0;
            quint64 scale = 1;
            int fdigits = 0;
            while (i < n && p[i] >= '0' && p[i] <= '9' && fdigits < 12) {
                fraction = fraction * 10 + quint64(p[i] - '0');
                scale *= 10;
                ++i;
                ++fdigits;
            }
            if (i == n) {
                *value = double(whole) + double(fraction) / double(scale);
                return true;
            }
        }
    }
    bool ok = false;
    const double v = QByteArray::fromRawData(p, n).toDouble(&ok);
    if (!ok)
        return false;
    *value = v;
    return true;
}

bool parseCan(const char *line, int length, LogCanFrame *frame)
{
    if (!line || length <= 0 || !frame)
        return false;
    // Cut before a comment.
    const char *end = line + length;
    for (const char *slash = line;
         (slash = static_cast<const char *>(std::memchr(slash, '/', size_t(end - slash))));
         ++slash) {
        if (slash + 1 < end && slash[1] == '/') {
            length = int(slash - line);
            break;
        }
    }
    Fields f;
    if (!split(line, length, &f) || f.size() < 2)
        return false;
    const int count = f.size();
    const bool fd = f[1].is("CANFD");
    int channelField = 0, directionField = 0, idField = 0, lengthField = 0, dataField = 0;
    qint64 dataLength = 0;
    bool remote = false;
    if (fd) {
        if (count < 10)
            return false;
        channelField = 2;
        directionField = 3;
        idField = 4;
        qint64 ignored = 0;
        const int shift = readDecimal(f[5].p, f[5].n, &ignored) ? 0 : 1;
        lengthField = 8 + shift;
        dataField = 9 + shift;
        if (!readDecimal(f[lengthField].p, f[lengthField].n, &dataLength) || dataLength < 0
            || dataLength > 64)
            return false;
        // The data ends the line, or all eight tail fields follow it: a
        // line with some of them lost its end.
        const int n = int(dataLength);
        if (count != n + 9 + shift && count != n + 17 + shift)
            return false;
    } else if (count >= 5 && count <= 6 && f[4].is("r")) {
        // A remote frame: "r" and its DLC (hexadecimal, optional), no bytes.
        channelField = 1;
        idField = 2;
        directionField = 3;
        dataField = count;
        quint64 dlc = 0;
        if (count == 6 && (!readHex(f[5].p, f[5].n, &dlc) || dlc > 15))
            return false;
        remote = true;
        dataLength = dlcToLength(quint8(dlc));
        if (dataLength > 8)
            dataLength = 8;
    } else {
        if (count < 6)
            return false;
        channelField = 1;
        idField = 2;
        directionField = 3;
        lengthField = 5;
        dataField = 6;
        if (!readDecimal(f[lengthField].p, f[lengthField].n, &dataLength) || dataLength < 0
            || dataLength > 64)
            return false;
        const int n = int(dataLength);
        if (count != n + 6 && count != n + 15)
            return false;
    }
    // A line whose count fits but whose data would run past its fields.
    if (!remote && dataField + dataLength > count)
        return false;

    Field id = f[idField];
    bool extended = false;
    if (id.n > 0 && (id.p[id.n - 1] == 'x' || id.p[id.n - 1] == 'X')) {
        extended = true;
        --id.n;
    }
    quint64 identifier = 0;
    // Identifier 0 is a valid CAN identifier.
    if (!readHex(id.p, id.n, &identifier) || identifier > 0xFFFFFFFFu)
        return false;

    qint64 channel = 0;
    if (!readDecimal(f[channelField].p, f[channelField].n, &channel) || channel < 1 || channel > 2)
        return false;
    const int bus = channel == 1 ? BusCan1 : BusCan2;

    if (remote)
        std::memset(frame->data, 0, size_t(dataLength));
    else if (!readBytes(f, dataField, int(dataLength), frame->data))
        return false;

    frame->id = quint32(identifier);
    frame->bus = bus;
    frame->header = fd ? quint8(bus == BusCan1 ? 0xD0 : 0xD8) : 0;
    frame->tx = f[directionField].is("Tx");
    frame->fd = fd;
    frame->extended = extended;
    frame->remote = remote;
    frame->timeMs = timeOf(f[0]);
    frame->length = int(dataLength);
    return true;
}

bool parseCan(const char *line, int length, XBusFrame *frame)
{
    LogCanFrame read;
    if (!frame || !parseCan(line, length, &read))
        return false;
    *frame = XBusFrame(read.bus, !read.tx, read.id, QByteArray(read.data, read.length));
    if (read.header)
        frame->setHeader(read.header);
    quint8 flags = frame->flags();
    flags = read.fd ? quint8(flags | 0x80) : quint8(flags & 0x7F);
    flags = read.extended ? quint8(flags | 0x01) : quint8(flags & 0xFE);
    frame->setFlags(flags);
    if (read.remote)
        frame->setRemote(lengthToDlc(quint8(read.length)));
    // A frame line keeps no status: error frames have lines of their own.
    frame->setStatus(goodFrameStatus(read.bus));
    frame->setTimestamp(qint64(read.timeMs));
    return true;
}

bool parseFlexRay(const char *line, int length, XBusFrame *frame)
{
    if (!line || length <= 0 || !frame)
        return false;
    Fields f;
    if (!split(line, length, &f) || f.size() < 7)
        return false;
    const int count = f.size();
    double seconds = 0.0;
    if (!readSeconds(f[0].p, f[0].n, &seconds) || !f[2].is("RMSG"))
        return false;
    if (count < 18)
        return false;
    quint64 n = 0;
    if (!readHex(f[17].p, f[17].n, &n) || n > 254)
        return false;
    if (count != int(n) + 21 && count != int(n) + 22)
        return false;
    quint64 slot = 0;
    if (!readHex(f[7].p, f[7].n, &slot) || slot == 0 || slot > 0xFFFF)
        return false;
    QByteArray data(int(n), '\0');
    if (!readBytes(f, 18, int(n), data.data()))
        return false;
    quint64 cycle = 0;
    readHex(f[8].p, f[8].n, &cycle);
    qint64 channel = 0;
    readDecimal(f[6].p, f[6].n, &channel);
    const quint8 bits = channel == 1 ? 2 : channel == 2 ? 1 : quint8(channel);

    const bool tx = f[9].is("Tx");
    *frame = XBusFrame(BusFlexRay1, !tx, quint32(slot), data);
    frame->setCycleCount(quint8(cycle));
    frame->setChannelBits(bits);
    frame->setFrameWord(0x20);
    frame->setStatus(goodFrameStatus(BusFlexRay1));
    frame->setTimestamp(qint64(LogParser::logTimeToMs(seconds)));
    return true;
}

} // namespace AscLineRules
