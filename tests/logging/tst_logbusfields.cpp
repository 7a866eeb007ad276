// LIN and FlexRay records are written from their frames: identifier (slot),
// length, direction and bytes. Whatever the views show for a record, the
// log holds what it holds with the texts the views make today, which the
// writers' own tests check against the frame.
#include "displaytexts.h"
#include "logtestrecords.h"
#include "testregistry.h"

#include <logging/asclogwriter.h>
#include <logging/binlogwriter.h>
#include <logging/blfobjects.h>

#include <QtTest>

using namespace LogTest;

namespace {

// The data rows carry these values as int, and written() picks its case from them, so a new value
// needs a case there as well as rows.
enum Writer { BinLin, BlfLin, BlfLinSendError, AscFlexRay, BlfFlexRay };

// What the writer makes of the record; empty when it does not place it.
QByteArray written(int writer, const FrameData &record)
{
    QByteArray out;
    switch (writer) {
    case BinLin:
        return BINLogWriter::appendRecord(out, record) ? out : QByteArray();
    case BlfLin:
        // The fill functions write through a raw pointer, so the buffer must have the object's
        // full size first. Bytes added by resize are uninitialised, so comparing two results
        // relies on the fill setting each of them.
        out.resize(BlfObjects::LinSize);
        return BlfObjects::fillLin(reinterpret_cast<quint8 *>(out.data()), record, 0) ? out
                                                                                       : QByteArray();
    case BlfLinSendError:
        out.resize(BlfObjects::LinSendErrorSize);
        // The check runs first: a record that is not an unanswered header gives an empty result
        // and is never filled in.
        return BlfObjects::isUnansweredLin(record)
                       && BlfObjects::fillLinSendError(reinterpret_cast<quint8 *>(out.data()),
                                                       record, 0)
                   ? out
                   : QByteArray();
    case AscFlexRay: {
        QByteArray first, second;
        quint64 counted = 0;
        if (!FlexrayAscLogWriter::lines(record, &first, &second, &counted))
            return QByteArray();
        // Both lines and the counter go into one array, so a difference in any of the three shows
        // in a single comparison.
        return first + second + QByteArray::number(counted);
    }
    case BlfFlexRay:
        out.resize(BlfObjects::FlexRaySize);
        return BlfObjects::fillFlexRay(reinterpret_cast<quint8 *>(out.data()), record,
                                       BlfObjects::FlexRayPduFlags, 0)
                   ? out
                   : QByteArray();
    }
    // Reached only for a value outside the enum; out is still empty then, which the test takes as
    // a failure.
    return out;
}

FrameDataPtr lin(int bus, quint8 id, const QByteArray &data, bool tx)
{
    Frame f;
    f.bus = bus;
    f.id = id;
    f.data = data;
    f.time = "0.010";
    f.tx = tx;
    FrameDataPtr r = record(f);
    r->setTypeText(QStringLiteral("LIN STD"));
    return r;
}

} // namespace

class LogBusFieldsTest : public QObject
{
    Q_OBJECT

private slots:
    void linAndFlexRayRecordsAreWrittenFromTheirFrames_data();
    void linAndFlexRayRecordsAreWrittenFromTheirFrames();
};

void LogBusFieldsTest::linAndFlexRayRecordsAreWrittenFromTheirFrames_data()
{
    QTest::addColumn<int>("writer");
    QTest::addColumn<FrameDataPtr>("record");
    QTest::addColumn<int>("text");
    const FrameDataPtr unanswered = lin(BusLin1, 0x10, QByteArray(), true);
    // The status is held by the record and by its frame; both get the same value so that they
    // agree whichever one is read.
    unanswered->status = 0x01;
    unanswered->frame->setStatus(0x01);
    const struct
    {
        const char *name;
        int writer;
        FrameDataPtr record;
    } cases[] = {
        {"BIN, LIN 2 sent", BinLin, lin(BusLin2, 0x3C, bytes(1, 2), true)},
        {"BIN, LIN 1 received", BinLin, lin(BusLin1, 0x21, bytes(5, 8), false)},
        {"BLF, LIN 2 sent", BlfLin, lin(BusLin2, 0x3C, bytes(1, 2), true)},
        {"BLF, LIN 1 received", BlfLin, lin(BusLin1, 0x21, bytes(5, 8), false)},
        {"BLF, LIN header unanswered", BlfLinSendError, unanswered},
        {"ASC, FlexRay sent", AscFlexRay, flexRay(0x1A, 3, 2, bytes(1, 4), "1.234", false, true)},
        {"ASC, FlexRay null frame", AscFlexRay, flexRay(0x7FF, 63, 1, bytes(9, 2), "1.235", true)},
        {"BLF, FlexRay sent", BlfFlexRay, flexRay(0x1A, 3, 2, bytes(1, 4), "1.234", false, true)},
        {"BLF, FlexRay received", BlfFlexRay, flexRay(0x7FF, 63, 1, bytes(9, 12), "1.235")},
    };
    for (const auto &c : cases) {
        // Each case is crossed with each text from DecimalId up to, but not including,
        // DisplayTextCount. The rows of a case share one record through its pointer.
        for (int text = DecimalId; text < DisplayTextCount; ++text) {
            QTest::addRow("%s, shown with %s", c.name, displayTextName(text))
                << c.writer << c.record << text;
        }
    }
}

void LogBusFieldsTest::linAndFlexRayRecordsAreWrittenFromTheirFrames()
{
    QFETCH(int, writer);
    QFETCH(FrameDataPtr, record);
    QFETCH(int, text);
    // Taken before the first change, so that all three showAs calls start from the same texts.
    const RowTexts view = rowTexts(*record);
    showAs(*record, view, ViewTexts);
    const QByteArray expected = written(writer, *record);
    // Two refused records would both be empty and compare equal, so an empty baseline must fail
    // here.
    QVERIFY(!expected.isEmpty());
    showAs(*record, view, text);
    const QByteArray actual = written(writer, *record);
    // Put back before the comparison, because QCOMPARE returns on a mismatch and the next row of
    // this case would then find the changed texts in the shared record.
    showAs(*record, view, ViewTexts);
    QCOMPARE(actual.toHex(' '), expected.toHex(' '));
}

CORVANE_TEST_CLASS(LogBusFieldsTest);
#include "tst_logbusfields.moc"
