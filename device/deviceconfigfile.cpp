/*
 * Turns the text of a device configuration into a DeviceConfigRecord and back. Lines carry no
 * names, so position alone tells what they are: two CAN lines, two LIN lines each followed by its
 * slave rows, then cyclic messages to the end. LineReader hands out one line at a time as
 * comma-separated fields, and a read function per kind fills its part of the record. A short file
 * is no error: what is absent stays unset. Reader and writer must keep the same order.
 */
#include "deviceconfigfile.h"

#include <QCoreApplication>
#include <QStringList>

namespace {

// Free functions have no QObject::tr, so their texts are looked up in the dialog's translation
// context.
QString tr(const char *text)
{
    return QCoreApplication::translate("DeviceConfig", text);
}

using Record = DeviceConfigRecord;

// Decimal number or 0, as the dialog's number fields read text.
int numberOrZero(const QString &text)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? value : 0;
}

bool flag(const QString &text)
{
    return text == QLatin1String("1");
}

// The argument last must be a single digit itself. With last = 2, "2" is taken, while "3", "02"
// and an empty text give nullopt.
std::optional<int> digitIn(const QString &text, int last)
{
    if (text.size() == 1 && text.at(0) >= QLatin1Char('0') && text.at(0) <= QLatin1Char('0' + last))
        return text.at(0).digitValue();
    return std::nullopt;
}

// A rate in bit/s: decimal digits only, above 0.
std::optional<quint32> bitRateField(const QString &text)
{
    bool ok = false;
    const uint value = text.toUInt(&ok, 10);
    // The function toUInt would accept "+500000", so the sign is refused here; a number beyond 32
    // bits already clears ok.
    if (!ok || value == 0 || text.startsWith(QLatin1Char('+')))
        return std::nullopt;
    return quint32(value);
}

// The type and mode fields: a digit of their buttons, or empty when the
// writer had none of them checked; other text is named and not taken.
void readTypeAndMode(const QStringList &f, Record::Can &can)
{
    can.transceiverType = digitIn(f.at(1), 2);
    if (!can.transceiverType && !f.at(1).isEmpty())
        can.unreadable << tr("the transceiver type \"%1\" is none of 0, 1 and 2; the type was left as it was")
                              .arg(f.at(1));
    can.transceiverMode = digitIn(f.at(2), 4);
    if (!can.transceiverMode && !f.at(2).isEmpty())
        can.unreadable << tr("the transceiver mode \"%1\" is none of 0 to 4; the mode was left as it was")
                              .arg(f.at(2));
}

// The number of fields decides the layout. "1,2,0,3,500000" gives type 2, mode 0, index 3 and the
// rate; "1,2,0,3" is the same without a rate; "1,2,3" gives only the switch and index 3.
Record::Can readCan(const QStringList &f)
{
    Record::Can can;
    can.enabled = flag(f.value(0));
    if (f.size() >= 5) {
        readTypeAndMode(f, can);
        can.rateIndex = numberOrZero(f.at(3));
        // Set even when the rate field is empty or unreadable, because it makes the writer choose
        // the five-field form again.
        can.rateRecorded = true;
        can.bitRate = bitRateField(f.at(4));
        // Empty: the page showed no predefined rate. Anything else that is
        // not a rate in bit/s was edited by hand, and is not guessed at.
        if (!can.bitRate && !f.at(4).isEmpty())
            can.unreadable << tr("the rate \"%1\" is no rate in bit/s; the rate was left as it was").arg(f.at(4));
    } else if (f.size() >= 4) {
        readTypeAndMode(f, can);
        can.rateIndex = numberOrZero(f.at(3));
    } else if (f.size() >= 2) {
        // The writer leaves out the type or the mode when no button of it
        // is checked; which one is gone cannot be told, so neither is read.
        // The switch comes first and the rate last whatever is left out.
        can.rateIndex = numberOrZero(f.last());
    }
    return can;
}

Record::Lin readLin(const QStringList &f)
{
    Record::Lin lin;
    lin.enabled = flag(f.value(0));
    if (f.size() > 1)
        lin.versionIndex = numberOrZero(f.at(1));
    // The speed stays text. A missing field leaves it unset, an empty one gives an empty string;
    // the writer puts out both as empty.
    if (f.size() > 2)
        lin.speed = f.at(2);
    if (f.size() > 3)
        lin.autoChecksum = flag(f.at(3));
    return lin;
}

Record::Slave readSlave(const QStringList &f)
{
    Record::Slave slave;
    slave.enabled = flag(f.value(0));
    if (f.size() > 1)
        slave.id = f.at(1);
    if (f.size() > 2)
        slave.pid = f.at(2);
    if (f.size() > 3)
        slave.data = f.at(3);
    return slave;
}

Record::Cyclic readCyclic(const QStringList &f)
{
    Record::Cyclic cyclic;
    // A reset-only message is written as an empty line, which splits into one empty field.
    if (f.size() <= 2) {
        cyclic.resetOnly = true;
        return cyclic;
    }
    cyclic.enabled = flag(f.at(0));
    cyclic.delay = f.at(1);
    cyclic.period = f.at(2);
    if (f.size() > 3)
        cyclic.busIndex = numberOrZero(f.at(3));
    if (f.size() > 4)
        cyclic.id = f.at(4);
    if (f.size() > 5)
        cyclic.data = f.at(5);
    return cyclic;
}

class LineReader
{
public:
    explicit LineReader(const QByteArray &bytes) : m_bytes(bytes) {}
    bool atEnd() const { return m_pos >= m_bytes.size(); }
    QStringList next()
    {
        int end = m_bytes.indexOf('\n', m_pos);
        if (end < 0)
            end = m_bytes.size();
        // CR LF lines load; a carriage return never ends a field's text.
        int stop = end;
        while (stop > m_pos && m_bytes.at(stop - 1) == '\r')
            --stop;
        const QString line = QString::fromUtf8(m_bytes.constData() + m_pos, stop - m_pos);
        // Without a final newline this lands one past the size, which is why atEnd compares with
        // >=. After a final newline it equals the size, so no extra empty line is read.
        m_pos = end + 1;
        return line.split(QLatin1Char(','));
    }

private:
    // Only a reference is held, so the bytes must outlive the reader.
    const QByteArray &m_bytes;
    int m_pos = 0;
};

QString bit(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

QString number(const std::optional<int> &value)
{
    return value ? QString::number(*value) : QString();
}

} // namespace

DeviceConfigRecord readDeviceConfigRecord(const QByteArray &bytes)
{
    Record record;
    LineReader lines(bytes);
    for (int n = 0; n < 2 && !lines.atEnd(); ++n) {
        record.can[n] = readCan(lines.next());
        record.hasCan[n] = true;
    }
    for (int n = 0; n < 2 && !lines.atEnd(); ++n) {
        const QStringList f = lines.next();
        record.lin[n] = readLin(f);
        record.hasLin[n] = true;
        // The count is only a promise: the file's end stops the reading.
        const qint64 count = f.size() > 4 ? f.at(4).toLongLong() : 0;
        // A negative or unreadable count gives no rows. Rows beyond MaxSlaveRows are still read
        // and dropped; stopping early would make the next one pass for a LIN or cyclic line.
        for (qint64 i = 0; i < count && !lines.atEnd(); ++i) {
            const Record::Slave slave = readSlave(lines.next());
            if (record.lin[n].slaves.size() < Record::MaxSlaveRows)
                record.lin[n].slaves.append(slave);
        }
    }
    while (!lines.atEnd()) {
        const Record::Cyclic cyclic = readCyclic(lines.next());
        if (record.cyclic.size() < Record::MaxCyclicRows)
            record.cyclic.append(cyclic);
    }
    return record;
}

QByteArray writeDeviceConfigRecord(const DeviceConfigRecord &record)
{
    QStringList lines;
    for (const Record::Can &can : record.can) {
        QStringList f{bit(can.enabled.value_or(false))};
        if (can.rateRecorded) {
            f << number(can.transceiverType) << number(can.transceiverMode)
              << QString::number(can.rateIndex.value_or(-1))
              << (can.bitRate ? QString::number(*can.bitRate) : QString());
            lines << f.join(QLatin1Char(','));
            continue;
        }
        // This form leaves no empty field for an unset type or mode: switch on, type 1, no mode
        // and index 3 give "1,1,3", from which readCan takes only the switch and the index.
        if (can.transceiverType)
            f << QString::number(*can.transceiverType);
        if (can.transceiverMode)
            f << QString::number(*can.transceiverMode);
        f << QString::number(can.rateIndex.value_or(-1));
        lines << f.join(QLatin1Char(','));
    }
    for (const Record::Lin &lin : record.lin) {
        // The last field must equal the number of slave lines that follow, as the reader finds the
        // next section by it.
        lines << QStringList{bit(lin.enabled.value_or(false)), number(lin.versionIndex), lin.speed.value_or(QString()),
                             bit(lin.autoChecksum.value_or(false)), QString::number(lin.slaves.size())}
                     .join(QLatin1Char(','));
        for (const Record::Slave &s : lin.slaves)
            lines << QStringList{bit(s.enabled.value_or(false)), s.id.value_or(QString()), s.pid.value_or(QString()),
                                 s.data.value_or(QString())}
                         .join(QLatin1Char(','));
    }
    for (const Record::Cyclic &c : record.cyclic) {
        if (c.resetOnly) {
            // The empty line keeps the message's place among the cyclic rows.
            lines << QString();
            continue;
        }
        lines << QStringList{bit(c.enabled.value_or(false)), c.delay.value_or(QString()), c.period.value_or(QString()),
                             number(c.busIndex), c.id.value_or(QString()), c.data.value_or(QString())}
                     .join(QLatin1Char(','));
    }
    QByteArray out;
    for (const QString &line : qAsConst(lines))
        out += line.toUtf8() + '\n';
    return out;
}
