/*
 * Turns frame records into the texts of trace cells and statistics keys, and reads typed
 * identifiers back into numbers. The identifier cell and the key text share one FlexRay formatter,
 * so both look alike, and parseIdFilterText reads that same notation. The functions keep no state
 * of their own.
 */
#include "tracecolumn.h"

#include <device/hextext.h>

#include <QStringList>

TraceColumn::TraceColumn(int column, const QString &title)
    : column(column), title(title.isEmpty() ? traceColumnTitle(column) : title)
{
}

namespace {

// Base cycle or repetition as the FlexRay id cells show them: two places,
// right-aligned; a repetition of 0 is " -".
QString cycleText(quint32 value, bool dashForZero)
{
    // Only the low byte is shown, as in frameInfoKey: 0x104 reads " 4".
    value &= 0xFF;
    if (dashForZero && value == 0)
        return QStringLiteral(" -");
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char(' '));
}

QString flexRayIdText(const QString &idText, quint32 baseCycle, quint32 repetition)
{
    // All three texts go into one arg call, so a percent sign inside one of them is not taken for
    // a placeholder. Identifier text 0x21 with cycles 1 and 4 gives "0x21 [ 1, 4]".
    return QStringLiteral("%1 [%2,%3]")
        .arg(idText, cycleText(baseCycle, false), cycleText(repetition, true));
}

} // namespace

QVariant traceCellData(int column, const FrameData &record, bool rx)
{
    // The frame may be null; the record is then shown without FlexRay additions and with an empty
    // cycle cell.
    const XBusFrame *frame = record.frame.data();
    const bool flexRay = frame && frame->isFlexRay();
    switch (column) {
    case TraceColTime:
        return record.timeText();
    case TraceColChannel:
        if (flexRay)
            return QStringLiteral("%1 %2").arg(record.channelText(), frame->flexRayChannelName());
        return record.channelText();
    case TraceColId:
        if (flexRay)
            return flexRayIdText(record.idText(), frame->baseCycle(), frame->repetition());
        return record.idText();
    case TraceColName:
        return record.name;
    case TraceColType:
        return record.typeText();
    case TraceColDir:
        return rx ? QStringLiteral("Rx") : QStringLiteral("Tx");
    case TraceColDlen:
        return record.lengthText();
    case TraceColData:
        return QString::fromLatin1(record.data.toHex(' '));
    case TraceColInfo:
        return record.infoText();
    case TraceColCycle:
        return frame ? QString::number(frame->cycleCount()) : QString();
    default:
        return QVariant();
    }
}

QVariant traceCellData(int column, const FrameDataWrapper &frame)
{
    if (!frame.data)
        return QVariant();
    return traceCellData(column, *frame.data, frame.rx);
}

quint64 frameInfoKey(int busType, quint32 id, quint32 baseCycle, quint32 repetition)
{
    // Slot 0x21 with base cycle 1 and repetition 4 gives 0x2100010004, so the same slot with other
    // cycles gets its own key.
    if (busType == BusFlexRay1)
        return (quint64(id) << 32) | (quint64(baseCycle & 0xFF) << 16) | (repetition & 0xFF);
    return id;
}

QString frameInfoKeyText(bool flexRay, quint32 id, quint32 baseCycle, quint32 repetition)
{
    if (!flexRay)
        return hexNumberString(id);
    return flexRayIdText(hexNumberString(id), baseCycle, repetition);
}

// Hexadecimal or decimal text that does not parse gives 0 as a whole, whereas in the binary form
// any character but "1" just counts as a zero digit. "B101" gives 5, and "0x100000001" keeps its
// low 32 bits, 1.
quint32 parseIdNumber(const QString &text)
{
    const QString upper = text.toUpper();
    bool ok = false;
    quint64 value = 0;
    if (upper.startsWith(QLatin1String("0X"))) {
        value = upper.midRef(2).toULongLong(&ok, 16);
    } else if (upper.startsWith(QLatin1Char('X'))) {
        value = upper.midRef(1).toULongLong(&ok, 16);
    } else if (upper.startsWith(QLatin1Char('B'))) {
        // Places of 32 and above fall outside the identifier anyway.
        const QStringRef digits = upper.midRef(1);
        const int n = digits.size();
        for (int i = 0; i < n; ++i) {
            const int place = n - 1 - i;
            if (place < 32 && digits.at(i) == QLatin1Char('1'))
                value |= quint64(1) << place;
        }
        ok = true;
    } else {
        value = upper.toULongLong(&ok, 10);
    }
    return ok ? quint32(value) : 0;
}

// The id and kind are written before the brackets are checked, so they are set even when the
// result is false; the cycles are written only on success in the FlexRay form.
bool parseIdFilterText(const QString &text, quint32 *id, quint8 *baseCycle, quint8 *repetition,
                       int *kind)
{
    const int bracket = text.indexOf(QLatin1Char('['));
    if (bracket < 0) {
        *kind = 0;
        *id = parseIdNumber(text);
        return true;
    }
    *kind = 1;
    // One blank stands between the number and the bracket.
    *id = parseIdNumber(text.left(qMax(0, bracket - 1)));
    // For "0x21 [ 1, 4]" this leaves " 1, 4", which splits into 1 and 4. The dash shown for a
    // repetition of 0 fails to convert and so reads back as 0.
    QString inner = text.mid(bracket + 1);
    inner.chop(1);
    const QStringList parts = inner.split(QLatin1Char(','));
    if (parts.size() != 2)
        return false;
    *baseCycle = quint8(parts.at(0).trimmed().toULongLong() & 0xFF);
    *repetition = quint8(parts.at(1).trimmed().toULongLong() & 0xFF);
    return true;
}

QString signalValueText(const DecodedSignalEntry &entry)
{
    const QString description = entry.description();
    if (!description.isEmpty())
        return description;
    const QString valueText = entry.valueText();
    if (!valueText.isEmpty())
        return valueText;
    // Fifteen significant digits hide binary rounding: 0.1 reads 0.1, not 0.10000000000000001.
    return QString::number(entry.phyValue, 'g', 15);
}
