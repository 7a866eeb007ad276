/*
 * Feeds hand-written device frames to the configuration dialog through a Rig, works its widgets,
 * and compares what the dialog then holds, shows or sends. A frame's first byte picks the channel,
 * 0xB4 for LIN 1 and 0xBC for LIN 2, and the second picks the setting: 01 version, 02 rate, 03
 * automatic checksum, 10 to 13 the slave table. Tests that depend on replies or on an Apply open
 * or refresh the dialog first, because an Apply is measured against what the device reported. The
 * last test takes its expected values from a Python script instead of literals.
 */
#include "deviceconfigrig.h"
#include "peertools.h"
#include "testregistry.h"

#include <device/hextext.h>
#include <device/xbusframe.h>
#include <utilbase/base.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QTableWidget>

using namespace DeviceConfigRigSupport;

namespace {

// Rows of a slave table as "enable|id|data" ("1|10|01 02").
using RowList = QStringList;

// Replaces the table's content, so an empty list clears it. Column 2 is left out because the page
// derives the PID itself when the id text changes. A row needs at least its enable and id parts; a
// missing data part reads as empty through value(2), where at(2) would be out of range.
void fillRows(QTableWidget *table, const RowList &rows)
{
    table->setRowCount(0);
    for (const QString &row : rows) {
        const QStringList parts = row.split(QLatin1Char('|'));
        // Taken before the append, so r is the index of the new row, whose items the following
        // lines dereference.
        const int r = table->rowCount();
        DeviceConfig::appendTableRow(table, 4);
        table->item(r, 0)->setCheckState(parts.at(0) == QLatin1String("1") ? Qt::Checked : Qt::Unchecked);
        table->item(r, 1)->setText(parts.at(1));
        table->item(r, 3)->setText(parts.value(2));
    }
}

// Reads the rows back with the derived PID as a third field, so the result has four parts where
// fillRows takes three, as in "1|0x12|0x92|01 02".
QStringList tableRows(QTableWidget *table)
{
    QStringList rows;
    for (int r = 0; r < table->rowCount(); ++r)
        rows << QStringLiteral("%1|%2|%3|%4")
                    .arg(table->item(r, 0)->checkState() == Qt::Checked ? 1 : 0)
                    .arg(table->item(r, 1)->text(), table->item(r, 2)->text(), table->item(r, 3)->text());
    return rows;
}

} // namespace

// The LIN 1 and LIN 2 pages: replies into the device copy and the page,
// the slave table's editing and the exact commands of an Apply.
class DeviceConfigLinTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls a slot once for each row that the slot of the same name with the _data suffix
    // adds, so the two names must stay in step.
    void protectedIdColumn_data();
    void protectedIdColumn();
    void addAndDelete();
    void replies_data();
    void replies();
    void slaveTableReplies();
    void apply_data();
    void apply();
    void applyBeforeFillSendsNothing();
    void checksumsAgreeWithPython();
};

// The PID is the six-bit id with two parity bits on top. For 0x12 (bits 1 and 4 set), bit 6 is the
// even parity of bits 0, 1, 2 and 4, here 0, and bit 7 the inverted parity of bits 1, 3, 4 and 5,
// here 1, which gives 0x92.
void DeviceConfigLinTest::protectedIdColumn_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("pid");
    QTest::newRow("3F") << "3F" << "0xBF";
    // 0x40 needs a seventh bit, so there is no PID to show; text that is not a number is treated
    // differently and counts as id 0.
    QTest::newRow("40 is no LIN id") << "40" << "Invalid";
    QTest::newRow("0x12 with prefix") << "0x12" << "0x92";
    QTest::newRow("10") << "10" << "0x50";
    QTest::newRow("3C") << "3C" << "0x3C";
    QTest::newRow("0") << "0" << "0x80";
    QTest::newRow("not hexadecimal reads as 0") << "zz" << "0x80";
    QTest::newRow("cleared") << "" << "";
}

void DeviceConfigLinTest::protectedIdColumn()
{
    QFETCH(QString, id);
    QFETCH(QString, pid);
    Rig rig;
    auto *table = rig.widget<QTableWidget>("tblLIN2SST");
    QVERIFY(rig.click("on_pbLIN2SSTAdd_clicked"));
    // A first valid id puts 0x61 in the PID cell, so the "cleared" case proves that an old PID is
    // removed and not merely that a new row starts empty.
    table->item(0, 1)->setText(QStringLiteral("21"));
    QCOMPARE(table->item(0, 2)->text(), QStringLiteral("0x61"));
    table->item(0, 1)->setText(id);
    QCOMPARE(table->item(0, 2)->text(), pid);
    // The PID cell is derived, so the user must not be able to type into it; a new row also starts
    // disabled.
    QVERIFY(!(table->item(0, 2)->flags() & Qt::ItemIsEditable));
    QCOMPARE(table->item(0, 0)->checkState(), Qt::Unchecked);
}

void DeviceConfigLinTest::addAndDelete()
{
    Rig rig;
    auto *table = rig.widget<QTableWidget>("tblLIN1SST");
    QCOMPARE(table->columnCount(), 4);
    QCOMPARE(table->horizontalHeaderItem(2)->text(), QStringLiteral("PID"));
    // Without a current cell there is no row to take, and Delete must then leave the table as it
    // is.
    table->setCurrentCell(-1, -1);
    QVERIFY(rig.click("on_pbLIN1SSTDelete_clicked")); // nothing to delete
    // Twelve clicks leave ten rows: Add does nothing more once the table is full.
    for (int i = 0; i < 12; ++i)
        QVERIFY(rig.click("on_pbLIN1SSTAdd_clicked"));
    QCOMPARE(table->rowCount(), 10);
    table->item(0, 1)->setText(QStringLiteral("01"));
    table->item(1, 1)->setText(QStringLiteral("02"));
    // After Add the current cell is the first one, so Delete takes row 0.
    table->setRowCount(9);
    // The cut to nine rows makes room for this Add, so the count goes from 9 to 10 and back to 9
    // with the Delete. The id "02" then moves up from row 1 to row 0, which shows that row 0 was
    // the one removed.
    QVERIFY(rig.click("on_pbLIN1SSTAdd_clicked"));
    QCOMPARE(table->currentRow(), 0);
    QVERIFY(rig.click("on_pbLIN1SSTDelete_clicked"));
    QCOMPARE(table->rowCount(), 9);
    QCOMPARE(table->item(0, 1)->text(), QStringLiteral("02"));
    table->setCurrentCell(-1, -1);
    QVERIFY(rig.click("on_pbLIN1SSTDelete_clicked"));
    QCOMPARE(table->rowCount(), 9);
}

// The expected values are those after all replies of the case, for the channel in chn only. With
// no reply they are the dialog's defaults: version 0x20, 19200 baud, checksum on.
void DeviceConfigLinTest::replies_data()
{
    QTest::addColumn<QList<QByteArray>>("replies");
    QTest::addColumn<int>("chn");
    QTest::addColumn<int>("version");
    QTest::addColumn<QString>("versionText"); // what the page shows
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("checksum");
    QTest::newRow("defaults without replies") << QList<QByteArray>{} << 0 << 0x20 << "LIN ver 2.0" << 19200 << 1;
    QTest::newRow("J2602 1.2, 9600, no checksum on LIN 2")
        << QList<QByteArray>{hex("bc0192"), hex("bc020096"), hex("bc0300")} << 1 << 0x92 << "SAE J2602 ver 1.2" << 9600 << 0;
    // The rate is BCD in hundreds of baud: 01 92 reads as 192, so 19200, and a single byte 96
    // reads as 96, so 9600.
    QTest::newRow("one BCD byte") << QList<QByteArray>{hex("b40296")} << 0 << 0x20 << "LIN ver 2.0" << 9600 << 1;
    QTest::newRow("19200") << QList<QByteArray>{hex("b4020192")} << 0 << 0x20 << "LIN ver 2.0" << 19200 << 1;
    // The rate is first moved to 9600, away from the default, so a payload of no bytes that reset
    // it to 19200 would be noticed.
    QTest::newRow("empty rate payload keeps the rate")
        << QList<QByteArray>{hex("b4020096"), hex("b402")} << 0 << 0x20 << "LIN ver 2.0" << 9600 << 1;
    // The device copy keeps the raw 0x21 although the list has no entry for it, so the page shows
    // an empty text rather than a wrong version.
    QTest::newRow("unknown version selects nothing") << QList<QByteArray>{hex("b40121")} << 0 << 0x21 << "" << 19200 << 1;
    QTest::newRow("empty version and checksum payloads")
        << QList<QByteArray>{hex("b401"), hex("b403")} << 0 << 0x20 << "LIN ver 2.0" << 19200 << 1;
    QTest::newRow("LIN 1 replies leave LIN 2") << QList<QByteArray>{hex("b40113"), hex("b4020096")} << 1 << 0x20
                                               << "LIN ver 2.0" << 19200 << 1;
}

void DeviceConfigLinTest::replies()
{
    QFETCH(QList<QByteArray>, replies);
    QFETCH(int, chn);
    QFETCH(int, version);
    QFETCH(QString, versionText);
    QFETCH(int, rate);
    QFETCH(int, checksum);
    Rig rig;
    QVERIFY(rig.open(replies));
    // The same three settings are checked twice, first in the device copy and then in the widgets,
    // so a reply that reaches only one of them fails.
    const LinChannelConf &conf = rig.dialog->sysConfRead().linConf[chn];
    QCOMPARE(int(conf.Version), version);
    QCOMPARE(int(conf.BaudRate), rate);
    QCOMPARE(int(conf.ChecksumEnable), checksum);
    QCOMPARE(rig.widget<QComboBox>(chn == 0 ? "linVersion1" : "leLIN2Version")->currentText(), versionText);
    QCOMPARE(rig.widget<QLineEdit>(chn == 0 ? "linSpeed1" : "leLIN2Speed")->text(), QString::number(rate));
    QCOMPARE(rig.widget<QCheckBox>(chn == 0 ? "ckAutoCksum" : "ckLIN2AutoCksum")->isChecked(), checksum != 0);
    // A version reply also sets the one linVersion value in Utils::Base, which has no channel of
    // its own. The size test skips "b401", which has no version byte to read at index 2.
    if (!replies.isEmpty() && replies.first().at(1) == 0x01 && replies.first().size() > 2)
        QCOMPARE(int(Utils::Base::linVersion), int(quint8(replies.first().at(2))));
}

// Entries of one channel are collected until the FF reply and only then shown. The order of the
// replies matters here, because each step builds on the table left by the one before.
void DeviceConfigLinTest::slaveTableReplies()
{
    Rig rig;
    rig.dialog->refreshForDevice();
    // Frame id, enable, data length, data, checksum; 0xFF ends the table.
    rig.reply(hex("bc13" "12" "01" "02" "0102" "aa"));
    // The parity bits are stripped, so 0x92 is listed as id 0x12. It stays a row of its own beside
    // the earlier 0x12: equal ids are not merged.
    rig.reply(hex("bc13" "92" "00" "01" "05" "bb")); // protected form of 0x12
    rig.reply(hex("bc13" "00" "01" "01" "07" "cc")); // frame id 0: no entry
    // A length of zero with no checksum byte still makes a row, with empty data, while the frame
    // below lacks the enable and length bytes and makes none.
    rig.reply(hex("bc13" "20" "01" "00"));           // no data
    rig.reply(hex("bc13" "21"));                     // too short
    rig.reply(hex("b413" "05" "01" "01" "09" "dd")); // LIN 1
    auto *lin2 = rig.widget<QTableWidget>("tblLIN2SST");
    QCOMPARE(lin2->rowCount(), 0); // shown at the end of the table
    rig.reply(hex("bc13ff"));
    QCOMPARE(tableRows(lin2), (QStringList{"1|0x12|0x92|01 02", "0|0x12|0x92|05", "1|0x20|0x20|"}));
    // After the end, further entries wait for the next query.
    rig.reply(hex("bc13" "30" "01" "01" "01" "ee"));
    // A second end marker without a new query must neither add id 0x30 nor clear the three rows
    // shown.
    rig.reply(hex("bc13ff"));
    QCOMPARE(lin2->rowCount(), 3);
    QCOMPARE(rig.widget<QTableWidget>("tblLIN1SST")->rowCount(), 0);

    // Twelve entries in one read: ten are kept.
    rig.dialog->reloadFromDevice();
    // Each frame is id, enable 01, length 01, data 00 and a last byte. Ids 1 to 10 fill the ten
    // places and 11 and 12 are dropped, so the last row is 0x0A.
    for (int id = 1; id <= 12; ++id)
        rig.reply(hex("b413") + QByteArray(1, char(id)) + hex("010100") + QByteArray(1, char(0xFF - id)));
    rig.reply(hex("b413ff"));
    auto *lin1 = rig.widget<QTableWidget>("tblLIN1SST");
    QCOMPARE(lin1->rowCount(), 10);
    QCOMPARE(lin1->item(9, 1)->text(), QStringLiteral("0x0A"));
    QCOMPARE(rig.dialog->sysConfRead().linConf[0].SlaveTable[9].Id, quint8(10));
}

void DeviceConfigLinTest::apply_data()
{
    QTest::addColumn<int>("chn");
    QTest::addColumn<QList<QByteArray>>("replies");
    QTest::addColumn<QString>("version"); // empty: as filled
    // An empty rate is a case of its own here, so "as filled" needs a different mark than in the
    // version column.
    QTest::addColumn<QString>("speed");   // "-": as filled
    QTest::addColumn<int>("checksum");    // -1: as filled
    QTest::addColumn<RowList>("rows");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<int>("warnings");
    const QList<QByteArray> at9600{hex("b4020096")};
    QTest::newRow("19200 while the device runs 9600") << 0 << at9600 << "" << "19200" << -1 << RowList{}
                                                      << QStringList{"b4020192"} << 0;
    QTest::newRow("9600") << 0 << QList<QByteArray>{} << "" << "9600" << -1 << RowList{}
                          << QStringList{"b4020096"} << 0;
    QTest::newRow("115200") << 0 << QList<QByteArray>{} << "" << "115200" << -1 << RowList{}
                            << QStringList{"b4021152"} << 0;
    // 10417 becomes 104 hundreds, BCD 01 04, so the device is told 10400.
    QTest::newRow("10417 is sent in hundreds") << 0 << QList<QByteArray>{} << "" << "10417" << -1 << RowList{}
                                               << QStringList{"b4020104"} << 0;
    // A rate of no number is never sent as 0; the user is told.
    QTest::newRow("empty rate: not sent") << 0 << QList<QByteArray>{} << "" << "" << -1 << RowList{} << QStringList{}
                                          << 1;
    QTest::newRow("a rate of no number: not sent") << 0 << QList<QByteArray>{} << "" << "19k2" << -1 << RowList{}
                                                   << QStringList{} << 1;
    QTest::newRow("version 2.0 while the device has 1.3") << 0 << QList<QByteArray>{hex("b40113")} << "LIN ver 2.0" << "-"
                                                          << -1 << RowList{} << QStringList{"b40120"} << 0;
    QTest::newRow("the device's version sends nothing") << 0 << QList<QByteArray>{hex("b40113")} << "LIN ver 1.3" << "-"
                                                        << -1 << RowList{} << QStringList{} << 0;
    QTest::newRow("checksum off") << 0 << QList<QByteArray>{} << "" << "-" << 0 << RowList{}
                                  << QStringList{"b40300"} << 0;
    QTest::newRow("checksum on while the device has it off")
        << 1 << QList<QByteArray>{hex("bc0300")} << "" << "-" << 1 << RowList{} << QStringList{"bc0301"} << 0;
    // The frame is 10, id, data, checksum. The enhanced sum starts from the PID: 0x50 + 0x01 +
    // 0x02 = 0x53, inverted 0xAC. The 11 ff command goes out ahead of the entries.
    QTest::newRow("one enabled entry on LIN 2") << 1 << QList<QByteArray>{} << "" << "-" << -1 << RowList{"1|10|01 02"}
                                                << QStringList{"bc11ff", "bc10100102ac"} << 0;
    // The entry command has no enable byte, so a disabled row is written in full and then switched
    // off by 12, id, 00.
    QTest::newRow("a disabled entry is switched off") << 1 << QList<QByteArray>{} << "" << "-" << -1
                                                      << RowList{"0|10|01 02"}
                                                      << QStringList{"bc11ff", "bc10100102ac", "bc121000"} << 0;
    QTest::newRow("no data") << 1 << QList<QByteArray>{} << "" << "-" << -1 << RowList{"1|0x10|"}
                             << QStringList{"bc11ff", "bc1010af"} << 0;
    // Only the row with id 0x3F remains. Its sum is 0xBF + 0x11 + 0x22 + 0x33 = 0x125, folded to
    // 0x26 and inverted to 0xD9.
    QTest::newRow("rows with id 0 or none are skipped")
        << 1 << QList<QByteArray>{} << "" << "-" << -1 << RowList{"1|0|01", "1||02", "1|3F|11 22 33"}
        << QStringList{"bc11ff", "bc103f112233" + QString::number(linChecksum(hex("112233"), 0x3F, false), 16)} << 0;
    // The entries answer with the checksum the channel's LIN version checks.
    QTest::newRow("LIN 1.3: classic checksum") << 0 << QList<QByteArray>{hex("b40113")} << "" << "-" << -1
                                               << RowList{"1|10|01 02"} << QStringList{"b411ff", "b410100102fc"} << 0;
    // The rows equal the device's, but version 1.3 leaves the PID out of the sum: 0x01 + 0x02 =
    // 0x03, inverted 0xFC instead of 0xAC. The version alone therefore forces the table to be
    // written again, after the version command.
    QTest::newRow("1.3 chosen: the device's own table again, classic")
        << 0 << QList<QByteArray>{hex("b413" "10" "01" "02" "0102" "ac"), hex("b413ff")} << "LIN ver 1.3" << "-"
        << -1 << RowList{"1|10|01 02"} << QStringList{"b40113", "b411ff", "b410100102fc"} << 0;
    QTest::newRow("J2602: enhanced checksum") << 1 << QList<QByteArray>{} << "SAE J2602 ver 1.2" << "-" << -1
                                              << RowList{"1|10|01 02"}
                                              << QStringList{"bc0192", "bc11ff", "bc10100102ac"} << 0;
    QTest::newRow("0x3C on LIN 2.0: classic checksum") << 1 << QList<QByteArray>{} << "" << "-" << -1
                                                       << RowList{"1|3C|01 02"}
                                                       << QStringList{"bc11ff", "bc103c0102fc"} << 0;
    // One bad row holds back the whole table, the valid row 1 included, and gives a single
    // warning.
    QTest::newRow("an id of no number sends no table") << 1 << QList<QByteArray>{} << "" << "-" << -1
                                                       << RowList{"1|10|01", "1|1G|02"} << QStringList{} << 1;
    QTest::newRow("an id above 0x3F sends no table") << 1 << QList<QByteArray>{} << "" << "-" << -1
                                                     << RowList{"1|10|01", "1|52|02"} << QStringList{} << 1;
}

void DeviceConfigLinTest::apply()
{
    QFETCH(int, chn);
    QFETCH(QList<QByteArray>, replies);
    QFETCH(QString, version);
    QFETCH(QString, speed);
    QFETCH(int, checksum);
    QFETCH(RowList, rows);
    QFETCH(QStringList, expected);
    QFETCH(int, warnings);
    Rig rig;
    QVERIFY(rig.open(replies));
    // The edits come after open(), which has filled the page from the replies; a column that says
    // "as filled" leaves its widget untouched.
    if (!version.isEmpty())
        rig.widget<QComboBox>(chn == 0 ? "linVersion1" : "leLIN2Version")->setCurrentText(version);
    if (speed != QLatin1String("-"))
        rig.widget<QLineEdit>(chn == 0 ? "linSpeed1" : "leLIN2Speed")->setText(speed);
    if (checksum >= 0)
        rig.widget<QCheckBox>(chn == 0 ? "ckAutoCksum" : "ckLIN2AutoCksum")->setChecked(checksum != 0);
    // Runs for each case, so an empty row list clears the table, and a case that expects the
    // device's table to be kept must list its rows again.
    fillRows(rig.widget<QTableWidget>(chn == 0 ? "tblLIN1SST" : "tblLIN2SST"), rows);
    const QList<QByteArray> sent = rig.apply();
    // The comparison covers order as well as content: version before table, and the 11 ff command
    // before the entries.
    QCOMPARE(Rig::only(sent, {quint8(chn == 0 ? 0xB4 : 0xBC)}), hexList(expected));
    // The other channel, unchanged, sends nothing; a table as the device
    // reported it is not written again.
    QCOMPARE(Rig::only(sent, {quint8(chn == 0 ? 0xBC : 0xB4)}), QList<QByteArray>{});
    QCOMPARE(DeviceConfigRigSupport::warnings().size(), warnings);
    // A refused table names its row, a refused rate the text.
    const QString part = rows.isEmpty() ? QStringLiteral("\"%1\" is no baud rate").arg(speed) : QStringLiteral("Row 2");
    // The list may be empty when no warning is expected, so first() is read only after the count
    // above has matched a nonzero number.
    if (warnings)
        QVERIFY2(DeviceConfigRigSupport::warnings().first().detail.contains(part),
                 qPrintable(DeviceConfigRigSupport::warnings().first().detail));
}

void DeviceConfigLinTest::applyBeforeFillSendsNothing()
{
    Rig rig;
    // Ten minutes keeps the fill step from running during the test, so the rate typed below has no
    // values read from the device to be compared with.
    DeviceConfig::fillDelayMs = 600000;
    rig.dialog->refreshForDevice();
    rig.widget<QLineEdit>("linSpeed1")->setText(QStringLiteral("9600"));
    QCOMPARE(Rig::only(rig.apply(), {0xB4, 0xBC}), QList<QByteArray>{});
}

// The slave-table commands against an independent LIN 2.x implementation:
// the protected identifier of every frame id and its checksum (enhanced, but
// classic for the diagnostic frames).
void DeviceConfigLinTest::checksumsAgreeWithPython()
{
    const QString python = QStringLiteral("/usr/bin/python3");
    if (!QFileInfo::exists(python))
        QSKIP("/usr/bin/python3 is not installed");
    // Takes arguments of the form "id:data" in hex and prints one line for each, the PID and the
    // checksum as two-digit upper-case hex. Subtracting 0xFF when the total passes 0xFF adds the
    // carry back into the low byte.
    const QString script = QStringLiteral(R"(
import sys
def pid(i):
    b = [(i >> k) & 1 for k in range(6)]
    p0 = b[0] ^ b[1] ^ b[2] ^ b[4]
    p1 = 1 - (b[1] ^ b[3] ^ b[4] ^ b[5])
    return i | (p0 << 6) | (p1 << 7)
def checksum(i, data):
    total = 0 if i in (0x3C, 0x3D) else pid(i)
    for byte in data:
        total += byte
        if total > 0xFF:
            total -= 0xFF
    return (~total) & 0xFF
for arg in sys.argv[1:]:
    i, data = arg.split(':')
    i = int(i, 16)
    data = bytes.fromhex(data)
    print('%02X %02X' % (pid(i), checksum(i, data)))
)");
    // Data chosen to carry often: the folding of the carry matters.
    QStringList cases;
    QStringList rows;
    // Starts at 1 because the dialog skips rows with id 0, which would leave fewer commands than
    // rows.
    for (int id = 1; id <= 0x3F; ++id) {
        QByteArray data;
        // id % 9 gives lengths from 0 to 8 bytes, and the OR sets the top bit of each byte. For id
        // 1 the one byte is 0xF5: with PID 0xC1 the total is 0x1B6, folded to 0xB7, and the
        // checksum is 0x48.
        for (int k = 0; k < (id % 9); ++k)
            data.append(char((id * 37 + k * 101) | (k % 2 ? 0x80 : 0xF0)));
        cases << QStringLiteral("%1:%2").arg(id, 2, 16, QLatin1Char('0')).arg(QString::fromLatin1(data.toHex()));
        rows << QStringLiteral("1|%1|%2").arg(id, 0, 16).arg(hexByteString(data));
    }
    QString error;
    const QByteArray out = PeerTools::runPython(python, script, cases, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const QList<QByteArray> lines = out.trimmed().split('\n');
    // Output is matched by position, line n to row n, so a lost line would shift the expected
    // values after it.
    QCOMPARE(lines.size(), cases.size());

    Rig rig;
    QVERIFY(rig.open());
    auto *table = rig.widget<QTableWidget>("tblLIN1SST");
    // Ten rows an Apply; the PID column shows every id as it is typed.
    for (int first = 0; first < rows.size(); first += 10) {
        // 63 ids make seven batches, the last with three rows. Each batch has new ids, so each
        // Apply has a changed table to write.
        fillRows(table, rows.mid(first, 10));
        for (int r = 0; r < table->rowCount(); ++r) {
            const QList<QByteArray> expected = lines.at(first + r).split(' ');
            QCOMPARE(table->item(r, 2)->text(), QStringLiteral("0x") + QString::fromLatin1(expected.at(0)));
        }
        // Keeps only the 0x10 commands, so the 11 ff frame does not upset the match of one command
        // to one row.
        const QList<QByteArray> sets = Rig::only(rig.apply(), {0xB4}, 0x10, 0x10);
        QCOMPARE(sets.size(), table->rowCount());
        for (int r = 0; r < sets.size(); ++r) {
            const QList<QByteArray> expected = lines.at(first + r).split(' ');
            // The checksum is the frame's last byte; it is padded and put in upper case to match
            // the script's output.
            QCOMPARE(QString::number(quint8(sets.at(r).back()), 16).rightJustified(2, QLatin1Char('0')).toUpper(),
                     QString::fromLatin1(expected.at(1)));
        }
    }
}

CORVANE_TEST_CLASS(DeviceConfigLinTest);

#include "tst_deviceconfig_lin.moc"
