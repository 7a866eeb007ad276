/*
 * Plain functions for header texts, units, raw values and frame lengths, without shared state. Raw
 * values are rounded and saturated before the integer cast, because casting a double outside the
 * target's range is undefined in C++. The length functions come in pairs: one tests a length, the
 * other moves it to one that a frame can have.
 */
#include "generatortables.h"

#include <device/xbusframe.h>

#include <QLocale>
#include <QStandardItemModel>

#include <cmath>
#include <limits>

namespace GeneratorTables {

void buildHeader(QStandardItemModel *model, const QList<HeaderGroup> &groups)
{
    // Each group becomes a top-level column and its leaves are child columns below it; a group
    // without leaves stays a single column. The model owns the items, so clear() deletes the
    // earlier ones.
    model->clear();
    for (const HeaderGroup &group : groups) {
        auto *item = new QStandardItem(group.text);
        for (const QString &leaf : group.leaves)
            item->appendColumn({new QStandardItem(leaf)});
        model->appendColumn({item});
    }
}

QStringList byteColumnTitles(int count, bool more)
{
    QStringList titles;
    for (int i = 0; i < count; ++i)
        titles << QString::number(i);
    if (more)
        titles << QStringLiteral("+");
    return titles;
}

QString rowMarker(bool active)
{
    return active ? QStringLiteral(" > ") : QStringLiteral("   ");
}

namespace {

bool isAsciiLetter(QChar c)
{
    // QChar::isLetter() would not do: the UTF-8 degree sign read as Latin-1 begins with U+00C2,
    // which counts as a letter there.
    const ushort u = c.unicode();
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z');
}

} // namespace

QString repairedUnit(const QString &unit)
{
    // Files written in another code page carry the degree sign as two
    // bytes, which arrive as two odd characters before the letter.
    if (unit.size() == 3 && !isAsciiLetter(unit.at(0)) && !isAsciiLetter(unit.at(1))) {
        if (unit.at(2) == QLatin1Char('C'))
            return QString::fromUtf8("\u00b0C");
        if (unit.at(2) == QLatin1Char('F'))
            return QString::fromUtf8("\u00b0F");
    }
    return unit;
}

QString valueRangeText(double minimum, double maximum)
{
    return QStringLiteral("Value Range: %1 ~ %2")
        .arg(minimum, 0, 'g', QLocale::FloatingPointShortest)
        .arg(maximum, 0, 'g', QLocale::FloatingPointShortest);
}

qint64 shownRaw(double raw)
{
    if (std::isnan(raw))
        return 0;
    // Halves round away from zero: 2.5 becomes 3 and -2.5 becomes -3.
    const double rounded = std::round(raw);
    // 2^63 is exactly representable; anything at or beyond it saturates.
    if (rounded >= 9223372036854775808.0)
        return std::numeric_limits<qint64>::max();
    if (rounded < -9223372036854775808.0)
        return std::numeric_limits<qint64>::min();
    return qint64(rounded);
}

quint64 encodedRaw(double raw)
{
    if (std::isnan(raw))
        return 0;
    const double rounded = std::round(raw);
    if (rounded >= 0) {
        if (rounded >= 18446744073709551616.0)
            return std::numeric_limits<quint64>::max();
        return quint64(rounded);
    }
    // Negative values keep their two's complement bits: -1 becomes 18446744073709551615.
    return quint64(shownRaw(rounded));
}

bool isCanLength(int length, bool fd)
{
    // The range is tested first, as the cast to quint8 would turn 264 into 8. The way to the DLC
    // and back then finds the gaps: with CAN FD 12 returns as 12, while 13 cannot return as
    // itself.
    return length >= 0 && length <= (fd ? 64 : 8) && dlcToLength(lengthToDlc(quint8(length))) == length;
}

bool isFlexRayLength(int length)
{
    return length >= 0 && length <= MaxFlexRayLength && length % 2 == 0;
}

int nextCanLength(int length, bool fd)
{
    const int last = fd ? 15 : 8;
    for (int dlc = 0; dlc <= last; ++dlc) {
        const int n = dlcToLength(quint8(dlc));
        // The first length that fits wins: 9 gives 12 with CAN FD. Without it no length up to 8
        // fits, and the result is 8.
        if (n >= length)
            return n;
    }
    return dlcToLength(quint8(last));
}

int nextFlexRayLength(int length)
{
    if (length <= 0)
        return 0;
    // An odd length goes up by one, 7 to 8, so no payload byte is lost below the maximum.
    return qMin(MaxFlexRayLength, length + (length % 2));
}

} // namespace GeneratorTables
