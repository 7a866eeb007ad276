/*
 * Checks the cyclic message table in both directions: device replies become table rows, and edited
 * rows become the frames an Apply sends. Each test opens a Rig with prepared reply frames, reads
 * or edits tblPeriodicMsg, and compares row texts, sent frames and warnings. Rows are written as
 * texts with "|" between the fields, so a data row can state a whole table line. Edits made
 * through setRows or the buttons stay in the table until Apply, which compares them with what the
 * device reported.
 */
#include "deviceconfigrig.h"
#include "testregistry.h"

#include <QComboBox>
#include <QItemSelectionModel>
#include <QTableWidget>

using namespace DeviceConfigRigSupport;

namespace {

// Bus (column 3) and Type (column 4) are cell widgets, not items, so table->item() cannot reach
// their value. The cast gives null for a cell without a combo box, and the callers use the result
// unchecked.
QComboBox *combo(QTableWidget *table, int row, int column)
{
    return qobject_cast<QComboBox *>(table->cellWidget(row, column));
}

// "slot|enabled|delay|period|bus index|type index|ID|Data"
void setRows(QTableWidget *table, const QStringList &rows)
{
    // Expects all eight fields, empty ones included: "4|1|0|100|0|0|00|" ends in "|" to give an
    // empty Data field. Field 0 is the table row counted from 0, so field k goes to column k - 1.
    for (const QString &row : rows) {
        const QStringList p = row.split(QLatin1Char('|'));
        const int n = p.at(0).toInt();
        table->item(n, 0)->setCheckState(p.at(1) == QLatin1String("1") ? Qt::Checked : Qt::Unchecked);
        table->item(n, 1)->setText(p.at(2));
        table->item(n, 2)->setText(p.at(3));
        // Bus and Type are given by index here but come back by name from rowText: bus 0 is CAN 1,
        // 1 CAN 2, 2 LIN 1, 4 FlexRay 1 and 5 ALL; type 0 is CAN STD and 1 CAN FD.
        combo(table, n, 3)->setCurrentIndex(p.at(4).toInt());
        combo(table, n, 4)->setCurrentIndex(p.at(5).toInt());
        table->item(n, 5)->setText(p.at(6));
        table->item(n, 6)->setText(p.at(7));
    }
}

// The six texts go into one arg() call, which replaces their markers in a single pass, so a "%"
// typed into a cell cannot be taken for a marker.
QString rowText(QTableWidget *table, int n)
{
    return QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8")
        .arg(n)
        .arg(table->item(n, 0)->checkState() == Qt::Checked ? 1 : 0)
        .arg(table->item(n, 1)->text(), table->item(n, 2)->text(), combo(table, n, 3)->currentText(),
             combo(table, n, 4)->currentText(), table->item(n, 5)->text(), table->item(n, 6)->text());
}

} // namespace

// The page "Cyclic Message": message and delay replies into the table, and
// the delay, switch, set-up and delete commands an Apply sends per slot.
class DeviceConfigCyclicTest : public QObject
{
    Q_OBJECT

private slots:
    void table_data();
    void table();
    void replies_data();
    void replies();
    void apply_data();
    void apply();
    void switchAllAndClear();
    void rawRowsChangeOnlyBySwitchDelayOrClear_data();
    void rawRowsChangeOnlyBySwitchDelayOrClear();
};

void DeviceConfigCyclicTest::table_data()
{
    QTest::addColumn<bool>("fd");
    QTest::newRow("CAN FD device") << true;
    QTest::newRow("classic device: Type disabled") << false;
}

void DeviceConfigCyclicTest::table()
{
    QFETCH(bool, fd);
    Rig rig(48, fd, true);
    QVERIFY(rig.open());
    auto *table = rig.widget<QTableWidget>("tblPeriodicMsg");
    QCOMPARE(table->rowCount(), 16);
    QCOMPARE(table->columnCount(), 7);
    QCOMPARE(table->horizontalHeaderItem(1)->text(), QStringLiteral("Delay"));
    QCOMPARE(table->columnWidth(6), 120);
    // The last row stands for the defaults of an unreported slot: off, both times 0, CAN 1, CAN
    // STD, no ID and no data.
    QCOMPARE(rowText(table, 15), QStringLiteral("15|0|0|0|CAN 1|CAN STD||"));
    QCOMPARE(combo(table, 15, 4)->isEnabled(), fd);
}

void DeviceConfigCyclicTest::replies_data()
{
    QTest::addColumn<QList<QByteArray>>("replies");
    QTest::addColumn<QStringList>("rows");
    // Reply layout: 08, then 0x70 plus the slot, a status (00 on, 01 off), the period in two bytes
    // high byte first, a bus and type byte, the ID and the data. Here 75 is slot 5, 0064 is 100,
    // and d0 is CAN FD on CAN 1.
    QTest::newRow("CAN FD message in slot 5") << QList<QByteArray>{hex("0875" "00" "0064" "d0" "0123" "1122")}
                                              << QStringList{"5|1|0|100|CAN 1|CAN FD|0x0123|11 22"};
    // With a0 in the status place the two bytes are the delay instead, 01f4 being 500. Nothing
    // else in the row may change, so it stays switched off and without an ID.
    QTest::newRow("delay of slot 2 only") << QList<QByteArray>{hex("0872" "a0" "01f4")}
                                          << QStringList{"2|0|500|0|CAN 1|CAN STD||"};
    // Delay and message arrive as separate replies and must add up in one row. The top bit of
    // 98da00f1 marks a 29-bit identifier and is taken off for display, leaving 0x18DA00F1.
    QTest::newRow("delay then message, switched off")
        << QList<QByteArray>{hex("0873" "a0" "0064"), hex("0873" "01" "01f4" "58" "98da00f1" "0102")}
        << QStringList{"3|0|100|500|CAN 2|CAN STD|0x18DA00F1|01 02"};
    // The ID byte on LIN carries two parity bits above the six identifier bits: 0x92 is 0x80 plus
    // 0x12, and the table shows 0x12.
    QTest::newRow("LIN 2 message") << QList<QByteArray>{hex("0874" "00" "0032" "b8" "92" "0a0b")}
                                   << QStringList{"4|1|0|50|LIN 2|CAN STD|0x12|0A 0B"};
    // Each of the three replies must be dropped whole: status 02 is neither on nor off, the second
    // ends after the period, and a1 is not the delay marker a0. Row 6 keeps its defaults.
    QTest::newRow("bad status, short, bad delay marker")
        << QList<QByteArray>{hex("0876" "02" "0064" "50" "0123"), hex("0876" "00" "0064"), hex("0876" "a1" "0064")}
        << QStringList{"6|0|0|0|CAN 1|CAN STD||"};
    // Status and period are still taken over; what follows the unknown byte 30 goes undivided into
    // Data, and the ID stays empty.
    QTest::newRow("unknown header: no bus shown, the bytes as reported")
        << QList<QByteArray>{hex("0877" "00" "0064" "30" "0123")} << QStringList{"7|1|0|100||CAN STD||01 23"};
    QTest::newRow("FlexRay message as its bytes") << QList<QByteArray>{hex("0875" "00" "0064" "e0" "0102030405")}
                                                  << QStringList{"5|1|0|100|FlexRay 1|CAN STD||01 02 03 04 05"};
    // 27df has a bit set above the 11-bit identifier 7df. The row shows no ID, only the raw bytes,
    // so that the frame is not mistaken for a data frame.
    QTest::newRow("remote frame as its bytes") << QList<QByteArray>{hex("0875" "00" "0064" "50" "27df")}
                                               << QStringList{"5|1|0|100|CAN 1|CAN STD||27 DF"};
}

void DeviceConfigCyclicTest::replies()
{
    QFETCH(QList<QByteArray>, replies);
    QFETCH(QStringList, rows);
    Rig rig;
    QVERIFY(rig.open(replies));
    auto *table = rig.widget<QTableWidget>("tblPeriodicMsg");
    // The first field of the expected text also picks the table row to compare; rows not listed
    // are not looked at.
    for (const QString &row : rows)
        QCOMPARE(rowText(table, row.section(QLatin1Char('|'), 0, 0).toInt()), row);
}

void DeviceConfigCyclicTest::apply_data()
{
    QTest::addColumn<QList<QByteArray>>("replies");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("warning"); // a part of the warning's detail
    // Slot 3 as the device reports it: delay 100, then on, period 500, CAN 1, ID 0x7DF and three
    // data bytes. The rows using it test that only differences from this are sent.
    const QList<QByteArray> reported3{hex("0873" "a0" "0064"), hex("0873" "00" "01f4" "50" "07df" "020100")};
    // A new message takes two frames, the delay first. The row below with delay 0 sends the
    // message frame alone.
    QTest::newRow("new message in slot 3") << QList<QByteArray>{} << QStringList{"3|1|100|500|0|0|0x7DF|02 01 00"}
                                           << QStringList{"0873a00064", "08730001f45007df020100"} << "";
    QTest::newRow("CAN FD on CAN 2") << QList<QByteArray>{} << QStringList{"3|1|100|500|1|1|0x7DF|02 01 00"}
                                     << QStringList{"0873a00064", "08730001f4d807df020100"} << "";
    QTest::newRow("no delay, 29-bit id, off") << QList<QByteArray>{} << QStringList{"0|0|0|10|0|0|18DA00F1|AA"}
                                              << QStringList{"087001000a5098da00f1aa"} << "";
    // The parity bits are added on sending: identifier 0x10 goes out as 0x50, the reverse of the
    // reply case with 0x92.
    QTest::newRow("LIN 1 message") << QList<QByteArray>{} << QStringList{"1|1|0|20|2|0|10|01"}
                                   << QStringList{"0871000014" "b0" "50" "01"} << "";
    QTest::newRow("reported message unchanged") << reported3 << QStringList{} << QStringList{} << "";
    // A change of the switch alone is sent as the short 087301, without repeating the message. The
    // ID is written 0x07DF as the table shows it, so it does not count as an edit.
    QTest::newRow("switched off") << reported3 << QStringList{"3|0|100|500|0|0|0x07DF|02 01 00"} << QStringList{"087301"}
                                  << "";
    QTest::newRow("only the delay") << reported3 << QStringList{"3|1|200|500|0|0|0x07DF|02 01 00"}
                                    << QStringList{"0873a000c8"} << "";
    // A changed period has no short form: 1000 is 03e8 and the whole message goes again, after the
    // delay frame.
    QTest::newRow("delay and period") << reported3 << QStringList{"3|1|200|1000|0|0|0x07DF|02 01 00"}
                                      << QStringList{"0873a000c8", "08730003e85007df020100"} << "";
    // A single "0" means no message and deletes the slot with 10, while "00" in the next row is a
    // real identifier and is sent as 0000. The text, not just its number, decides.
    QTest::newRow("ID 0 deletes a reported message") << reported3 << QStringList{"3|1|100|500|0|0|0|02 01 00"}
                                                     << QStringList{"087310"} << "";
    QTest::newRow("ID 00 is identifier 0") << QList<QByteArray>{} << QStringList{"4|1|0|100|0|0|00|"}
                                           << QStringList{"08740000645000" "00"} << "";
    // Without an ID there is no message, and as the device reported none in this slot there is
    // nothing to delete: no frame and no warning, although Data is filled.
    QTest::newRow("empty row on an unreported slot") << QList<QByteArray>{} << QStringList{"4|1|0|100|0|0||01"}
                                                     << QStringList{} << "";
    // 65536 does not fit the two period bytes and would be cut to 0. Slot 3 is refused with a
    // warning while slot 4 is still sent. Warnings count rows from 1, so slot 3 is "Row 4".
    QTest::newRow("period above 65535 is not cut")
        << QList<QByteArray>{} << QStringList{"3|1|0|65536|0|0|0x7DF|01", "4|1|0|100|0|0|0x7E0|02"}
        << QStringList{"08740000645007e002"} << "Row 4: Period 65536";
    // A time of no number is never sent as 0.
    QTest::newRow("period of no number is not sent")
        << QList<QByteArray>{} << QStringList{"3|1|0|abc|0|0|0x7DF|01", "4|1|0|100|0|0|0x7E0|02"}
        << QStringList{"08740000645007e002"} << "Row 4: Period \"abc\"";
    QTest::newRow("an ID of no number is not sent as 0") << QList<QByteArray>{} << QStringList{"3|1|0|100|0|0|7DG|01"}
                                                         << QStringList{} << "Row 4: ID \"7DG\"";
    QTest::newRow("delay of no number is not sent") << reported3 << QStringList{"3|1|x|500|0|0|0x7DF|02 01 00"}
                                                    << QStringList{} << "Row 4: Delay \"x\"";
    QTest::newRow("delay above 65535 is not cut") << reported3 << QStringList{"3|1|70000|500|0|0|0x7DF|02 01 00"}
                                                  << QStringList{} << "Row 4: Delay 70000";
    // An Apply for slot 3 must not touch the reported FlexRay message in slot 5, though its row
    // has no ID, which elsewhere means deletion.
    QTest::newRow("FlexRay message kept by an unrelated Apply")
        << QList<QByteArray>{hex("0875" "00" "0064" "e0" "0102030405")} << QStringList{"3|1|100|500|0|0|0x7DF|01"}
        << QStringList{"0873a00064", "08730001f45007df01"} << "";
    QTest::newRow("ALL message kept") << QList<QByteArray>{hex("0875" "00" "0064" "f0" "0102030405")} << QStringList{}
                                      << QStringList{} << "";
    QTest::newRow("remote frame kept") << QList<QByteArray>{hex("0875" "00" "0064" "50" "27df")} << QStringList{}
                                       << QStringList{} << "";
    QTest::newRow("new FlexRay row refused") << QList<QByteArray>{} << QStringList{"3|1|0|100|4|0|0x10|01"}
                                             << QStringList{} << "Row 4: the device cannot keep cyclic messages for FlexRay 1";
    QTest::newRow("new ALL row refused") << QList<QByteArray>{} << QStringList{"3|1|0|100|5|0|0x10|01"} << QStringList{}
                                         << "Row 4: the device cannot keep cyclic messages for ALL";
    // The largest period that fits, ffff, goes out without a warning.
    QTest::newRow("period 65535") << QList<QByteArray>{} << QStringList{"3|1|0|65535|0|0|0x7DF|01"}
                                  << QStringList{"087300ffff5007df01"} << "";
}

void DeviceConfigCyclicTest::apply()
{
    QFETCH(QList<QByteArray>, replies);
    QFETCH(QStringList, rows);
    QFETCH(QStringList, expected);
    QFETCH(QString, warning);
    Rig rig;
    QVERIFY(rig.open(replies));
    setRows(rig.widget<QTableWidget>("tblPeriodicMsg"), rows);
    QCOMPARE(Rig::only(rig.apply(), {0x08}, 0x70, 0x7F), hexList(expected));
    // QCOMPARE leaves the function when the count differs, so first() below is only reached with
    // one warning in the list.
    QCOMPARE(DeviceConfigRigSupport::warnings().size(), warning.isEmpty() ? 0 : 1);
    if (!warning.isEmpty())
        QVERIFY2(DeviceConfigRigSupport::warnings().first().detail.contains(warning),
                 qPrintable(DeviceConfigRigSupport::warnings().first().detail));
}

void DeviceConfigCyclicTest::switchAllAndClear()
{
    Rig rig;
    QVERIFY(rig.open({hex("0873" "a0" "0064"), hex("0873" "00" "01f4" "58" "07df" "020100")}));
    auto *table = rig.widget<QTableWidget>("tblPeriodicMsg");
    // An unreported row that is off and has an ID but no data: the two switch buttons must both
    // leave it as it is.
    setRows(table, {"1|0|0|10|0|0|0x10|"});
    QVERIFY(rig.click("on_btnPmTblDisAll_clicked"));
    QCOMPARE(rowText(table, 3), QStringLiteral("3|0|100|500|CAN 2|CAN STD|0x07DF|02 01 00"));
    QCOMPARE(rowText(table, 1), QStringLiteral("1|0|0|10|CAN 1|CAN STD|0x10|"));
    QVERIFY(rig.click("on_btnPmTblEnAll_clicked"));
    QCOMPARE(rowText(table, 3), QStringLiteral("3|1|100|500|CAN 2|CAN STD|0x07DF|02 01 00"));
    QCOMPARE(rowText(table, 1), QStringLiteral("1|0|0|10|CAN 1|CAN STD|0x10|"));
    // CAN FD is set so that "Type stays" differs from the default CAN STD; likewise the message
    // was reported on CAN 2 to make the return to CAN 1 visible.
    combo(table, 3, 4)->setCurrentIndex(1);
    // Clear on the whole row: Type stays, Delay and Period become "0".
    table->clearSelection();
    table->selectionModel()->select(table->model()->index(3, 0),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QVERIFY(rig.click("on_btnPmTblClear_clicked"));
    QCOMPARE(rowText(table, 3), QStringLiteral("3|0|0|0|CAN 1|CAN FD||"));
    // The three buttons change only the table; nothing goes to the device before Apply.
    QVERIFY(rig.sent().isEmpty());
    // The cleared slot is deleted by the next Apply; row 1, an identifier
    // without data bytes, is a message of its own.
    QCOMPARE(Rig::only(rig.apply(), {0x08}, 0x70, 0x7F), hexList({"087101000a500010", "087310"}));
}

// A message the table cannot show as a frame keeps its bytes: the switch and
// the delay still go, clearing its bytes deletes it, other edits are refused.
void DeviceConfigCyclicTest::rawRowsChangeOnlyBySwitchDelayOrClear_data()
{
    QTest::addColumn<QString>("edit"); // "enable", "delay", "clear", "bytes"
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<bool>("warned");
    // The edit "enable" in fact switches the reported message off, so the short frame with 01 is
    // expected.
    QTest::newRow("switched off") << "enable" << QStringList{"087501"} << false;
    QTest::newRow("new delay") << "delay" << QStringList{"0875a000c8"} << false;
    QTest::newRow("bytes cleared: deleted") << "clear" << QStringList{"087510"} << false;
    QTest::newRow("bytes edited without an ID: kept") << "bytes" << QStringList{} << true;
}

void DeviceConfigCyclicTest::rawRowsChangeOnlyBySwitchDelayOrClear()
{
    QFETCH(QString, edit);
    QFETCH(QStringList, expected);
    QFETCH(bool, warned);
    Rig rig;
    QVERIFY(rig.open({hex("0875" "00" "0064" "e0" "0102030405")}));
    auto *table = rig.widget<QTableWidget>("tblPeriodicMsg");
    // The tool tip has to name the bus, here FlexRay 1.
    QVERIFY2(table->item(5, 6)->toolTip().contains(QLatin1String("FlexRay 1")), qPrintable(table->item(5, 6)->toolTip()));
    if (edit == QLatin1String("enable"))
        table->item(5, 0)->setCheckState(Qt::Unchecked);
    else if (edit == QLatin1String("delay"))
        table->item(5, 1)->setText(QStringLiteral("200"));
    else if (edit == QLatin1String("clear"))
        table->item(5, 6)->setText(QString());
    else
        table->item(5, 6)->setText(QStringLiteral("01 02"));
    QCOMPARE(Rig::only(rig.apply(), {0x08}, 0x70, 0x7F), hexList(expected));
    // Refusing the edited bytes must be told to the user, whereas the three permitted edits are
    // silent.
    QCOMPARE(DeviceConfigRigSupport::warnings().size(), warned ? 1 : 0);
}

CORVANE_TEST_CLASS(DeviceConfigCyclicTest);

#include "tst_deviceconfig_cyclic.moc"
