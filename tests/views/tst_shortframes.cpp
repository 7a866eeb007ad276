#include "testregistry.h"

#include <device/hextext.h>
#include <device/xbusframe.h>
#include <device/xframedata.h>
#include <logging/logframedecoding.h>
#include <logging/logtocsvconvertor.h>
#include <project/databasemanager.h>
#include <project/framedata.h>
#include <project/iproject.h>
#include <project/xframedispatcher.h>
#include <utilbase/base.h>
#include <views/datawindow.h>
#include <views/graphicwindow.h>
#include <views/graphicwindowplot.h>
#include <views/traceframerows.h>

#include <QTableWidget>
#include <QtTest>

#include <cmath>

namespace {

constexpr quint64 kNow = 0x18C00000000ull + 1000;

// A signal as its database lays it out, read here bit by bit in the way
// the databases number bits, independently of the program's decoders.
struct LaidOut
{
    const char *name;
    int start;      // Intel: least significant bit; Motorola: DBC's most significant bit
    int length;
    bool motorola;
    double factor;
    double offset;
    const char *multiplexor; // name of the switch selecting the signal, or null
    int selector;
};

// The database message or frame the rows feed, and the payloads they cut.
struct Message
{
    const char *name;
    int bus;
    quint32 id;
    bool fd;
    QByteArray full;     // the frame whose cut lengths are fed
    QByteArray previous; // a full frame of other values fed before
    QList<LaidOut> layout;
    QList<int> lengths;
};

QList<int> upTo(int length)
{
    QList<int> lengths;
    for (int n = 0; n <= length; ++n)
        lengths << n;
    return lengths;
}

const QList<Message> &messages()
{
    static const QList<Message> all{
        {"Short8", BusCan1, 0x100, false, QByteArray::fromHex("0a0b0c0d0e0f1011"),
         QByteArray::fromHex("a1b2c3d4e5f60718"),
         {{"s_first", 0, 8, false, 1, 0, nullptr, 0},
          {"s_head", 15, 12, true, 0.1, 0, nullptr, 0},
          {"s_speed", 28, 12, false, 0.01, 0, nullptr, 0},
          {"s_tail", 45, 10, true, 1, 0, nullptr, 0},
          {"s_temp", 56, 8, false, 1, -40, nullptr, 0}},
         upTo(8)},
        {"ShortFd", BusCan1, 0x101, true, QByteArray::fromHex("0102030405060708090a0b0c0d0e0f10"),
         QByteArray::fromHex("f1f2f3f4f5f6f7f8f9fafbfcfdfeff00"),
         {{"f_first", 0, 8, false, 1, 0, nullptr, 0},
          {"f_mid", 60, 16, false, 1, 0, nullptr, 0},
          {"f_mot", 95, 16, true, 1, 0, nullptr, 0},
          {"f_last", 120, 8, false, 1, 0, nullptr, 0}},
         upTo(8) << 12 << 16},
        {"ShortMux", BusCan1, 0x102, false, QByteArray::fromHex("11223300"),
         QByteArray::fromHex("44556601"),
         {{"m_mux", 24, 8, false, 1, 0, nullptr, 0},
          {"m_a", 0, 8, false, 1, 0, "m_mux", 0},
          {"m_b", 8, 16, false, 1, 0, "m_mux", 1}},
         upTo(4)},
        {"DoorShort", BusLin1, 0x22, false, QByteArray::fromHex("5a6b7c8d"),
         QByteArray::fromHex("01020304"),
         {{"l_first", 0, 8, false, 1, 0, nullptr, 0},
          {"l_cross", 12, 8, false, 1, 0, nullptr, 0},
          {"l_last", 24, 8, false, 1, 0, nullptr, 0}},
         upTo(4)},
    };
    return all;
}

const Message *messageNamed(const QString &name)
{
    for (const Message &message : messages()) {
        if (QLatin1String(message.name) == name)
            return &message;
    }
    return nullptr;
}

// The raw bits of a signal, false when any of them lies beyond the payload.
bool readBits(const LaidOut &signal, const QByteArray &payload, quint64 *raw)
{
    quint64 value = 0;
    int position = signal.start;
    for (int i = 0; i < signal.length; ++i) {
        const int byte = position / 8;
        if (byte >= payload.size())
            return false;
        const quint64 bit = (quint8(payload.at(byte)) >> (position % 8)) & 1u;
        if (signal.motorola) {
            value = (value << 1) | bit;
            // Down through a byte, then to the top bit of the next one.
            position = position % 8 == 0 ? position + 15 : position - 1;
        } else {
            value |= bit << i;
            ++position;
        }
    }
    *raw = value;
    return true;
}

struct Expected
{
    quint64 raw = 0;
    double physical = 0;
};

// What a decoder that stops at the payload's end gives: the signals the
// payload carries, whose multiplexor (if any) it carries and that selects them.
QMap<QString, Expected> carried(const Message &message, const QByteArray &payload)
{
    QMap<QString, Expected> values;
    for (const LaidOut &signal : message.layout) {
        quint64 raw = 0;
        if (!readBits(signal, payload, &raw))
            continue;
        if (signal.multiplexor) {
            quint64 selector = 0;
            bool found = false;
            for (const LaidOut &other : message.layout) {
                if (QLatin1String(other.name) == QLatin1String(signal.multiplexor))
                    found = readBits(other, payload, &selector);
            }
            if (!found || selector != quint64(signal.selector))
                continue;
        }
        values.insert(QLatin1String(signal.name), Expected{raw, double(raw) * signal.factor + signal.offset});
    }
    return values;
}

QByteArray deviceFrame(const Message &message, const QByteArray &payload)
{
    if (message.bus == BusLin1) {
        QByteArray pdu = buildHeader(message.id, message.bus, false, 0, true, 1);
        pdu += payload;
        pdu.append(char(linChecksum(payload, quint8(message.id), false)));
        pdu.append(char(0));
        return pdu;
    }
    QByteArray pdu = buildHeader(message.id, message.bus, message.fd, 0, true, 1);
    pdu[0] = char(quint8(pdu.at(0)) | 0x01); // with the time stamp
    pdu += payload;
    pdu.append(char(8));
    pdu.append(char(0));
    pdu.append(char(0));
    return pdu;
}

FrameDataWrapper dispatched(XFrameDispatcher &dispatcher, const Message &message,
                            const QByteArray &payload, qint64 time)
{
    auto record = FrameDataPtr::create(deviceFrame(message, payload));
    dispatcher.decodeFrame(*record, kNow);
    record->time = time;
    return FrameDataWrapper{record, true};
}

// The frame as a log gives it to the viewer and the replay.
XFrameData logged(const Message &message, const QByteArray &payload)
{
    XFrameData frame;
    static_cast<XBusFrame &>(frame) = XBusFrame(message.bus, false, message.id, payload);
    frame.setFd(message.fd);
    frame.setEnabled(true);
    return frame;
}

// The signal rows the trace shows for a record: name and raw value.
QMap<QString, QString> traceRows(const FrameData &record, int bus)
{
    const QList<TraceColumn> columns = traceFrameColumns(bus);
    QMap<QString, QString> rows;
    for (auto it = record.signalValues.cbegin(); it != record.signalValues.cend(); ++it) {
        const QMap<int, QVariant> cells = traceSignalCells(columns, it.key(), it.value());
        rows.insert(cells.value(columns.at(0).column).toString(),
                    cells.value(columns.at(3).column).toString().section(QLatin1Char(' '), 0, 0));
    }
    return rows;
}

QMap<QString, QString> rawTexts(const QMap<QString, Expected> &values)
{
    QMap<QString, QString> texts;
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        texts.insert(it.key(), QString::number(it->raw));
    return texts;
}

QMap<QString, QString> rawTexts(const DecodedSignals &values)
{
    QMap<QString, QString> texts;
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        texts.insert(it.key(), QString::number(it->rawBits()));
    return texts;
}

QString dataCell(const DataWindow &window, const QString &name, int column)
{
    for (int row = 0; row < window.table()->rowCount(); ++row) {
        const QTableWidgetItem *nameItem = window.table()->item(row, DataWindow::NameColumn);
        if (nameItem && nameItem->text() == name) {
            const QTableWidgetItem *item = window.table()->item(row, column);
            return item ? item->text() : QString();
        }
    }
    return QStringLiteral("(no row)");
}

} // namespace

// A frame shorter than its database message (a DLC a gateway cut, a CAN FD
// frame of varying length, a LIN slave answering short) has values only for
// the signals whose bits all lie within its bytes. Every length from none to
// the message's is fed to each view of signals and compared with a decoder
// that stops at the payload's end: a signal the frame does not carry has no
// trace row, leaves the data window's last value and the graphic window's
// curve alone, has no value in the log viewer and an empty value in the CSV.
class ShortFramesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void onlyCarriedSignalsHaveValues_data();
    void onlyCarriedSignalsHaveValues();
    void wideRawValuesAreExact_data();
    void wideRawValuesAreExact();
};

void ShortFramesTest::initTestCase()
{
    DataBaseManager *databases = DataBaseManager::instance();
    databases->loadDbc(CorvaneTest::dataPath(QStringLiteral("short_frames.dbc")), BusCan1);
    databases->loadLdf(CorvaneTest::dataPath(QStringLiteral("short_frames.ldf")), BusLin1);
    QVERIFY(databases->dbcNetwork(BusCan1));
    QVERIFY(databases->ldfNetwork(BusLin1));
}

void ShortFramesTest::cleanupTestCase()
{
    DataBaseManager::instance()->unloadDbc(BusCan1);
    DataBaseManager::instance()->unloadLdf(BusLin1);
}

void ShortFramesTest::cleanup()
{
    Utils::Base::decimalMode = false;
}

void ShortFramesTest::onlyCarriedSignalsHaveValues_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("length");
    for (const Message &message : messages()) {
        for (int length : message.lengths)
            QTest::addRow("%s_%d_of_%d", message.name, length, message.full.size())
                << QString::fromLatin1(message.name) << length;
    }
}

void ShortFramesTest::onlyCarriedSignalsHaveValues()
{
    QFETCH(QString, message);
    QFETCH(int, length);
    const Message &m = *messageNamed(message);
    const QByteArray payload = m.full.left(length);
    const QMap<QString, Expected> expected = carried(m, payload);
    const QMap<QString, Expected> before = carried(m, m.previous);
    Utils::Base::decimalMode = true;

    XFrameDispatcher dispatcher(nullptr);
    const FrameDataWrapper previous = dispatched(dispatcher, m, m.previous, 1000);
    const FrameDataWrapper frame = dispatched(dispatcher, m, payload, 2000);
    QVERIFY(frame.data->frame && frame.data->frame->isValid());
    QCOMPARE(frame.data->name, message);

    // The trace: one row per carried signal, with its value.
    QCOMPARE(traceRows(*frame.data, m.bus), rawTexts(expected));
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        const DecodedSignalEntry entry = frame.data->signalValues.value(it.key());
        QVERIFY2(std::fabs(entry.phyValue - it->physical) < 1e-9, qPrintable(it.key()));
        QVERIFY2(!entry.valueText().isEmpty(), qPrintable(it.key()));
    }

    // The data window: a carried signal's new value, else the last one.
    IProject project(nullptr, QString());
    DataWindow data(&project, m.bus, QStringLiteral("DataWindow_1@0"));
    GraphicWindow graphic(&project, m.bus, QStringLiteral("GraphicWindow_1@0"));
    for (const LaidOut &signal : m.layout) {
        data.addSignal(QLatin1String(signal.name), QString());
        graphic.addSignal(QLatin1String(signal.name), QString());
    }
    data.appendFrames(FrameBatch{previous});
    data.appendFrames(FrameBatch{frame});
    graphic.appendFrames(FrameBatch{previous});
    graphic.appendFrames(FrameBatch{frame});
    for (const LaidOut &signal : m.layout) {
        const QString name = QLatin1String(signal.name);
        QString shown;
        if (expected.contains(name))
            shown = QString::number(expected.value(name).raw);
        else if (before.contains(name))
            shown = QString::number(before.value(name).raw);
        QCOMPARE(dataCell(data, name, DataWindow::RawColumn), shown);

        // The graphic window: a point for each frame that carries the signal.
        const QCPGraph *curve = graphic.curve(name + QStringLiteral("%1"));
        QVERIFY(curve);
        const int points = int(before.contains(name)) + int(expected.contains(name));
        QCOMPARE(curve->dataCount(), points);
        if (expected.contains(name)) {
            const double y = (curve->data()->constEnd() - 1)->value;
            QVERIFY2(std::fabs(y - expected.value(name).physical) < 1e-9, qPrintable(name));
        }
    }

    // The log viewer and the replay decode a logged frame the same way.
    FrameData viewed(QByteArray{});
    fillFrameRecord(logged(m, payload), viewed);
    decodeFrameRecord(viewed);
    QCOMPARE(rawTexts(viewed.signalValues), rawTexts(expected));
    QCOMPARE(traceRows(viewed, m.bus), rawTexts(expected));

    // The CSV: a row per signal of the message, the value only where carried.
    if (m.bus == BusLin1)
        return; // the conversion decodes CAN frames of a DBC only
    const QList<QStringList> rows = LogCsvRows::signalRows(logged(m, payload));
    QCOMPARE(rows.size(), payload.isEmpty() ? 0 : m.layout.size());
    for (const QStringList &row : rows) {
        QCOMPARE(row.size(), 8);
        const QString name = row.at(5);
        const QString value = expected.contains(name)
                                  ? QString::number(expected.value(name).physical, 'g', 6)
                                  : QString();
        QCOMPARE(row.at(7), value);
    }
}

void ShortFramesTest::wideRawValuesAreExact_data()
{
    QTest::addColumn<quint64>("raw");
    QTest::addColumn<bool>("decimal");
    QTest::addColumn<QString>("text");
    QTest::newRow("allOnesDecimal") << ~quint64(0) << true << "18446744073709551615";
    QTest::newRow("allOnesHex") << ~quint64(0) << false << "0xFFFFFFFFFFFFFFFF";
    QTest::newRow("twoTo63Decimal") << (quint64(1) << 63) << true << "9223372036854775808";
    QTest::newRow("twoTo63Hex") << (quint64(1) << 63) << false << "0x8000000000000000";
    QTest::newRow("twoTo53PlusOneDecimal") << ((quint64(1) << 53) + 1) << true << "9007199254740993";
    QTest::newRow("twoTo53PlusOneHex") << ((quint64(1) << 53) + 1) << false << "0x0020000000000001";
    QTest::newRow("allOnesButOneDecimal") << (~quint64(0) - 1) << true << "18446744073709551614";
    QTest::newRow("smallHex") << quint64(0x2A) << false << "0x2A";
}

void ShortFramesTest::wideRawValuesAreExact()
{
    QFETCH(quint64, raw);
    QFETCH(bool, decimal);
    QFETCH(QString, text);
    Utils::Base::decimalMode = decimal;
    QByteArray payload;
    for (int byte = 0; byte < 8; ++byte)
        payload.append(char(raw >> (8 * byte)));
    const Message wide{"Wide64", BusCan1, 0x103, false, payload, payload, {}, {}};

    XFrameDispatcher dispatcher(nullptr);
    const FrameDataWrapper frame = dispatched(dispatcher, wide, payload, 1000);
    const QString name = QStringLiteral("w_raw");
    QCOMPARE(traceRows(*frame.data, BusCan1).value(name), text);

    IProject project(nullptr, QString());
    DataWindow data(&project, BusCan1, QStringLiteral("DataWindow_1@0"));
    data.addSignal(name, QString());
    data.appendFrames(FrameBatch{frame});
    QCOMPARE(dataCell(data, name, DataWindow::RawColumn), text);

    // The log viewer's rows, and a copy that outlives its record.
    FrameData viewed(QByteArray{});
    fillFrameRecord(logged(wide, payload), viewed);
    decodeFrameRecord(viewed);
    QCOMPARE(traceRows(viewed, BusCan1).value(name), text);
    const DecodedSignalEntry copy = frame.data->signalValues.value(name);
    QCOMPARE(copy.rawBits(), raw);
}

CORVANE_TEST_CLASS(ShortFramesTest);

#include "tst_shortframes.moc"
