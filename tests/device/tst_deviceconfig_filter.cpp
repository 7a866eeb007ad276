/*
 * Checks the table of eight filter slots in both directions: reply frames that become table rows,
 * and table rows that become the frames an Apply sends. Each test opens its own Rig, feeds it
 * reply frames where it needs them and reads the widgets or the sent frames back. setRows() and
 * rowText() turn cells into one short text per row, so a case fits on a line. In the frames the
 * second byte names the slot, D0 for slot 0 to D7 for slot 7, while DF carries the mode.
 */
#include "deviceconfigrig.h"
#include "testregistry.h"

#include <QComboBox>
#include <QRadioButton>
#include <QTableWidget>

using namespace DeviceConfigRigSupport;

namespace {

// The bus column holds a combo box set as a cell widget, so item() cannot reach it. The result is
// null for a row without one, so the page must be filled first.
QComboBox *busBox(QTableWidget *table, int row)
{
    return qobject_cast<QComboBox *>(table->cellWidget(row, 1));
}

// "slot|enabled|bus index|ID|Mask"
void setRows(QTableWidget *table, const QStringList &rows)
{
    for (const QString &row : rows) {
        // split() keeps empty parts, and at(4) relies on that: "5|1|1||" gives five parts, the
        // last two empty, which clears ID and mask.
        const QStringList p = row.split(QLatin1Char('|'));
        const int n = p.at(0).toInt();
        table->item(n, 0)->setCheckState(p.at(1) == QLatin1String("1") ? Qt::Checked : Qt::Unchecked);
        // Index 0 is CAN 1, 1 CAN 2, 2 LIN 1, 3 LIN 2, 4 FlexRay 1 and 5 ALL.
        busBox(table, n)->setCurrentIndex(p.at(2).toInt());
        table->item(n, 2)->setText(p.at(3));
        table->item(n, 3)->setText(p.at(4));
    }
}

QString rowText(QTableWidget *table, int n)
{
    // Almost the text setRows() takes, but with the bus by name: index 1 written there reads back
    // as "CAN 2".
    return QStringLiteral("%1|%2|%3|%4|%5")
        .arg(n)
        .arg(table->item(n, 0)->checkState() == Qt::Checked ? 1 : 0)
        .arg(busBox(table, n)->currentText(), table->item(n, 2)->text(), table->item(n, 3)->text());
}

} // namespace

// The page "Filter": filter replies into the table, and the commands an
// Apply sends for the mode and each of the eight slots.
class DeviceConfigFilterTest : public QObject
{
    Q_OBJECT

private slots:
    void table();
    // QtTest pairs a _data function with the test of the same name and runs that test once for
    // each row.
    void replies_data();
    void replies();
    void apply_data();
    void apply();
    void switchAllAndDeleteAll();
    void rowsOnBusesWithoutFiltersAreReported();
};

void DeviceConfigFilterTest::table()
{
    Rig rig;
    QVERIFY(rig.open());
    auto *table = rig.widget<QTableWidget>("tblFilter");
    QCOMPARE(table->rowCount(), 8);
    QCOMPARE(table->columnCount(), 4);
    QCOMPARE(table->horizontalHeaderItem(3)->text(), QStringLiteral("Mask"));
    QCOMPARE(table->columnWidth(3), 200);
    QCOMPARE(busBox(table, 7)->count(), 6);
    QCOMPARE(rowText(table, 7), QStringLiteral("7|0|CAN 1||"));
    // A reload rebuilds the eight rows, not sixteen.
    rig.dialog->reloadFromDevice();
    QCOMPARE(table->rowCount(), 8);
}

void DeviceConfigFilterTest::replies_data()
{
    QTest::addColumn<QList<QByteArray>>("replies");
    QTest::addColumn<QStringList>("rows"); // expected rows
    // Read byte by byte: D5 is slot 5, the second 01 the check box, 58 CAN 2, 0045 the identifier
    // and 7ff0 the mask.
    QTest::newRow("filter 5 on CAN 2") << QList<QByteArray>{hex("08d5" "01" "01" "03" "58" "0045" "f8" "7ff0")}
                                       << QStringList{"5|1|CAN 2|0x45|7F F0"};
    // The top bit of a four-byte identifier is a mark and not part of the number: 98DA00F1 less
    // 80000000 is 18DA00F1.
    QTest::newRow("29-bit identifier on CAN 1")
        << QList<QByteArray>{hex("08d0" "00" "00" "03" "50" "98da00f1" "f8" "1fffffff")}
        << QStringList{"0|0|CAN 1|0x18DA00F1|1F FF FF FF"};
    // LIN replies carry one protected identifier byte. The parity bits 6 and 7 are dropped for
    // display: 0x50 gives 0x10, and 0x92 gives 0x12.
    QTest::newRow("LIN 1 and LIN 2") << QList<QByteArray>{hex("08d1" "01" "01" "03" "b0" "50" "f8" "3f"),
                                                          hex("08d2" "01" "01" "03" "b8" "92" "f8" "3f")}
                                     << QStringList{"1|1|LIN 1|0x10|3F", "2|1|LIN 2|0x12|3F"};
    QTest::newRow("unknown bus header shows CAN 1") << QList<QByteArray>{hex("08d3" "01" "01" "03" "e0" "0123" "f8" "ff")}
                                                    << QStringList{"3|1|CAN 1|0x0123|FF"};
    // Rows 0 and 6 are where slots 8 and 14 would land if the number were taken modulo 8.
    QTest::newRow("filters 8 to 14 are ignored")
        << QList<QByteArray>{hex("08d8" "01" "01" "03" "58" "0045" "f8" "ff"), hex("08de" "01" "01" "03" "58" "0045" "f8" "ff")}
        << QStringList{"0|0|CAN 1||", "6|0|CAN 1||", "7|0|CAN 1||"};
    // The first frame ends after the bus byte, the second starts its data with 02. Neither may
    // leave a trace in row 4.
    QTest::newRow("short or bad first byte") << QList<QByteArray>{hex("08d4" "01010350"), hex("08d4" "02" "01" "03" "50" "0123" "f8")}
                                             << QStringList{"4|0|CAN 1||"};
}

void DeviceConfigFilterTest::replies()
{
    QFETCH(QList<QByteArray>, replies);
    QFETCH(QStringList, rows);
    Rig rig;
    QVERIFY(rig.open(replies));
    auto *table = rig.widget<QTableWidget>("tblFilter");
    // Rows not listed are not compared. The number before the first bar picks the table row.
    for (const QString &row : rows)
        QCOMPARE(rowText(table, row.section(QLatin1Char('|'), 0, 0).toInt()), row);
}

void DeviceConfigFilterTest::apply_data()
{
    QTest::addColumn<QList<QByteArray>>("replies");
    QTest::addColumn<QString>("mode"); // radio button to check
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QStringList>("expected");
    // Puts a known filter into slot 5, so that the rows using it can tell an edit from an
    // unchanged slot.
    const QByteArray reported5 = hex("08d5" "01" "01" "03" "58" "0045" "f8" "7ff0");
    QTest::newRow("new filter in slot 2 on CAN 1") << QList<QByteArray>{} << "rb_filterDisable"
                                                   << QStringList{"2|1|0|0x123|FF 07"}
                                                   << QStringList{"08d2010103500123f8ff07"};
    // Never identifier 0 in its place: the row is left out.
    QTest::newRow("an ID of no number is not sent") << QList<QByteArray>{} << "rb_filterDisable"
                                                    << QStringList{"2|1|0|7DG|FF 07"} << QStringList{};
    // 0x7FF is the largest 11-bit identifier. The next case, 0x800, needs four bytes with the top
    // bit set.
    QTest::newRow("CAN 2, 0x7FF in two bytes") << QList<QByteArray>{} << "rb_filterDisable"
                                               << QStringList{"0|1|1|7FF|FF 07"} << QStringList{"08d001010358" "07ff" "f8ff07"};
    QTest::newRow("CAN 2, 0x800 in four bytes") << QList<QByteArray>{} << "rb_filterDisable"
                                                << QStringList{"0|0|1|800|1F FF FF FF"}
                                                << QStringList{"08d001000358" "80000800" "f81fffffff"};
    // The cell holds the plain identifier and the frame the protected one: 0x10 gets parity bit 6
    // and goes out as 0x50.
    QTest::newRow("LIN 1 with the protected identifier")
        << QList<QByteArray>{} << "rb_filterDisable" << QStringList{"1|1|2|10|3F"} << QStringList{"08d1010103b050f83f"};
    QTest::newRow("LIN 2") << QList<QByteArray>{} << "rb_filterDisable" << QStringList{"1|1|3|0x12|3F"}
                           << QStringList{"08d1010103b892f83f"};
    QTest::newRow("FlexRay 1 and ALL have no filters") << QList<QByteArray>{} << "rb_filterDisable"
                                                       << QStringList{"1|1|4|10|FF", "2|1|5|10|FF"} << QStringList{};
    // The text decides, not the number: "00" is a filter for identifier 0, while a single "0"
    // stands for no filter, as the next two cases show.
    QTest::newRow("ID 00 is a filter for identifier 0") << QList<QByteArray>{} << "rb_filterDisable"
                                                        << QStringList{"3|1|0|00|7F F0"} << QStringList{"08d3010103500000f87ff0"};
    QTest::newRow("ID 0 on an unreported slot sends nothing")
        << QList<QByteArray>{} << "rb_filterDisable" << QStringList{"3|1|0|0|7F F0"} << QStringList{};
    QTest::newRow("ID 0 on a reported slot deletes it")
        << QList<QByteArray>{reported5} << "rb_filterDisable" << QStringList{"5|1|1|0|7F F0"} << QStringList{"08d502"};
    QTest::newRow("emptied reported slot is deleted")
        << QList<QByteArray>{reported5} << "rb_filterDisable" << QStringList{"5|1|1||"} << QStringList{"08d502"};
    QTest::newRow("reported filter unchanged") << QList<QByteArray>{reported5} << "rb_filterDisable" << QStringList{}
                                               << QStringList{};
    // There is no frame for the check box alone, so identifier and mask are repeated with the
    // enable byte at 00.
    QTest::newRow("only the check box changed: the whole filter again")
        << QList<QByteArray>{reported5} << "rb_filterDisable" << QStringList{"5|0|1|0x45|7F F0"}
        << QStringList{"08d5010003580045f87ff0"};
    QTest::newRow("black list without a mode reply") << QList<QByteArray>{} << "rb_filterBlackList" << QStringList{}
                                                     << QStringList{"08df01"};
    QTest::newRow("black list after a white list reply") << QList<QByteArray>{hex("08df02")} << "rb_filterBlackList"
                                                        << QStringList{} << QStringList{"08df01"};
    QTest::newRow("the mode shown, untouched") << QList<QByteArray>{} << "" << QStringList{} << QStringList{};
    QTest::newRow("white list") << QList<QByteArray>{} << "rb_filterWhiteList" << QStringList{} << QStringList{"08df02"};
    QTest::newRow("white list as reported") << QList<QByteArray>{hex("08df02")} << "rb_filterWhiteList" << QStringList{}
                                            << QStringList{};
    QTest::newRow("empty mode reply: the chosen mode is sent")
        << QList<QByteArray>{hex("08df")} << "rb_filterBlackList" << QStringList{} << QStringList{"08df01"};
    QTest::newRow("empty mode reply, the mode shown untouched")
        << QList<QByteArray>{hex("08df")} << "rb_filterDisable" << QStringList{} << QStringList{};
}

void DeviceConfigFilterTest::apply()
{
    QFETCH(QList<QByteArray>, replies);
    QFETCH(QString, mode);
    QFETCH(QStringList, rows);
    QFETCH(QStringList, expected);
    Rig rig;
    QVERIFY(rig.open(replies));
    // Holds just for cases whose reply reported mode 2. It must run before the case picks its own
    // button below.
    if (rig.dialog->sysConfRead().filterMode == 2)
        QVERIFY(rig.widget<QRadioButton>("rb_filterWhiteList")->isChecked());
    // An empty mode leaves the buttons as the replies set them.
    if (!mode.isEmpty())
        rig.dialog->findChild<QRadioButton *>(mode)->setChecked(true);
    setRows(rig.widget<QTableWidget>("tblFilter"), rows);
    QCOMPARE(Rig::only(rig.apply(), {0x08}, 0xD0, 0xDF), hexList(expected));
}

void DeviceConfigFilterTest::switchAllAndDeleteAll()
{
    Rig rig;
    QVERIFY(rig.open({hex("08d5" "01" "01" "03" "58" "0045" "f8" "7ff0")}));
    auto *table = rig.widget<QTableWidget>("tblFilter");
    // Row 1 stays incomplete on purpose: EnAll must tick slot 5 but pass over a row that has no
    // mask.
    setRows(table, {"1|0|0|0x10|"}); // ID without a mask
    QVERIFY(rig.click("on_pb_filterDisAll_clicked"));
    QCOMPARE(rowText(table, 5), QStringLiteral("5|0|CAN 2|0x45|7F F0"));
    QVERIFY(rig.click("on_pb_filterEnAll_clicked"));
    QCOMPARE(rowText(table, 5), QStringLiteral("5|1|CAN 2|0x45|7F F0"));
    QCOMPARE(rowText(table, 1), QStringLiteral("1|0|CAN 1|0x10|"));
    // The two switch buttons change the table and send nothing; their effect waits for an Apply.
    QVERIFY(rig.sent().isEmpty());
    QVERIFY(rig.click("on_pb_filterDeleteAll_clicked"));
    // Delete all goes out at once as a single frame, 08 D0 03, and the rows stay as they are.
    QCOMPARE(rig.sent(), hexList({"08d003"}));
    QCOMPARE(rowText(table, 5), QStringLiteral("5|1|CAN 2|0x45|7F F0"));
}

void DeviceConfigFilterTest::rowsOnBusesWithoutFiltersAreReported()
{
    Rig rig;
    QVERIFY(rig.open());
    // Rows 1 and 2 sit on buses without filters, row 3 on CAN 1. The refused rows must not hold
    // back the good one.
    setRows(rig.widget<QTableWidget>("tblFilter"), {"1|1|4|10|FF", "2|1|5|10|FF", "3|1|0|0x10|FF"});
    QCOMPARE(Rig::only(rig.apply(), {0x08}, 0xD0, 0xDF), hexList({"08d3010103500010f8ff"}));
    QCOMPARE(DeviceConfigRigSupport::warnings().size(), 1);
    const Warning &w = DeviceConfigRigSupport::warnings().first();
    // Both rows share one warning. Its text counts rows from 1, so table row 1 is named "Row 2".
    QCOMPARE(w.title, QStringLiteral("Filter"));
    QCOMPARE(w.detail, QStringLiteral("Row 2 on FlexRay 1: the device filters CAN and LIN frames only.\n"
                                      "Row 3 on ALL: the device filters CAN and LIN frames only."));
}

CORVANE_TEST_CLASS(DeviceConfigFilterTest);

#include "tst_deviceconfig_filter.moc"
