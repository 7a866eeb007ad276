/*
 * Tests how the IP settings page turns 08C5 and 08C6 replies into field texts, and how Apply turns
 * the fields back into those two commands. Qt Test calls a _data slot first and then runs the slot
 * of the same name once per row, so every row works on a new Rig. The rig takes the replies and
 * opens the dialog, two helpers read or write the whole page as one text, and the frames that
 * Apply returns are compared byte for byte. Another test checks the same frames against bytes
 * packed by Python.
 */
#include "deviceconfigrig.h"
#include "peertools.h"
#include "testregistry.h"

#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

using namespace DeviceConfigRigSupport;

namespace {

const QByteArray kAddressReply = hex("08c5" "0a000005" "ffffff00" "0a000001" "00");
// 0x1F9D is 8093, the port that the rows use for "not changed".
const QByteArray kPortReply = hex("08c6" "1f9d");

// The page as dotted text: "address/mask/gateway/port".
QString pageText(const Rig &rig)
{
    auto dotted = [&rig](const char *prefix) {
        QStringList octets;
        for (int k = 3; k >= 0; --k)
            octets << rig.dialog->findChild<QLineEdit *>(QString::fromLatin1(prefix) + QString::number(k))->text();
        return octets.join(QLatin1Char('.'));
    };
    return QStringLiteral("%1/%2/%3/%4")
        .arg(dotted("le_ipSeg"), dotted("le_subMaskSeg"), dotted("le_defGateSeg"),
             rig.widget<QLineEdit>("le_port")->text());
}

// The reverse of pageText. The text needs four parts between slashes and four octets in each of
// the first three, since at() requires a valid index. An octet may be empty: split() keeps empty
// parts, so "10.0.0." clears le_ipSeg0.
void setPage(const Rig &rig, const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('/'));
    const char *prefixes[] = {"le_ipSeg", "le_subMaskSeg", "le_defGateSeg"};
    for (int i = 0; i < 3; ++i) {
        const QStringList octets = parts.at(i).split(QLatin1Char('.'));
        // Here k is the field's suffix, so the octets are taken from the other end: k = 0 gets
        // octets.at(3), the last one.
        for (int k = 0; k < 4; ++k)
            rig.dialog->findChild<QLineEdit *>(QString::fromLatin1(prefixes[i]) + QString::number(k))
                ->setText(octets.at(3 - k));
    }
    rig.widget<QLineEdit>("le_port")->setText(parts.at(3));
}

} // namespace

// The page "IP Settings": what the replies store and show, and when Apply
// writes the address and the port.
class DeviceConfigIpTest : public QObject
{
    Q_OBJECT

private slots:
    void replies_data();
    void replies();
    void apply_data();
    void apply();
    void commandsAgreeWithPython();
};

void DeviceConfigIpTest::replies_data()
{
    QTest::addColumn<bool>("ethernet");
    QTest::addColumn<QList<QByteArray>>("replies");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("dhcp");
    QTest::addColumn<bool>("read"); // both replies in: the page is filled and can be edited
    // The DHCP byte is 01. The page counts as filled, yet replies() expects its group to be
    // disabled.
    QTest::newRow("address, mask, gateway and DHCP")
        << true << QList<QByteArray>{hex("08c5" "0a000005" "ffffff00" "0a000001" "01"), kPortReply}
        << "10.0.0.5/255.255.255.0/10.0.0.1/8093" << "Enabled" << true;
    // The address block is accepted with a zero gateway. No port reply follows, so the port shows
    // 0 and the page is not filled.
    QTest::newRow("gateway 0.0.0.0 is a real setting") << true
                                                       << QList<QByteArray>{hex("08c5" "0a000005" "ffffff00" "00000000" "00")}
                                                       << "10.0.0.5/255.255.255.0/0.0.0.0/0" << "Disabled" << false;
    // The mask and gateway in this reply are good but must not show either: a rejected block
    // leaves all its fields at 0.
    QTest::newRow("address 0 is no reply") << true << QList<QByteArray>{hex("08c5" "00000000" "ffffff00" "0a000001" "00")}
                                           << "0.0.0.0/0.0.0.0/0.0.0.0/0" << "Disabled" << false;
    QTest::newRow("mask 0 is no reply") << true << QList<QByteArray>{hex("08c5" "0a000005" "00000000" "0a000001" "00")}
                                        << "0.0.0.0/0.0.0.0/0.0.0.0/0" << "Disabled" << false;
    // One mask byte follows the address. The complete address is dropped with it, so the block is
    // taken whole or not at all.
    QTest::newRow("too short for the mask") << true << QList<QByteArray>{hex("08c5" "0a000005" "ff")}
                                            << "0.0.0.0/0.0.0.0/0.0.0.0/0" << "Disabled" << false;
    // Two bad replies come after the good one, the first with port 0 and the second with no port
    // bytes. Neither may replace the stored 8093.
    QTest::newRow("port 0 is no reply") << true << QList<QByteArray>{kPortReply, hex("08c60000"), hex("08c6")}
                                        << "0.0.0.0/0.0.0.0/0.0.0.0/8093" << "Disabled" << false;
    // The port is 8093 in the reply too, so it is the addresses that show the replies were not
    // used. The page counts as filled although its group stays disabled.
    QTest::newRow("no Ethernet: the form's values stay") << false << QList<QByteArray>{kAddressReply, kPortReply}
                                                         << "192.168.99.234/255.255.255.0/192.168.99.1/8093" << "No Link"
                                                         << true;
}

void DeviceConfigIpTest::replies()
{
    QFETCH(bool, ethernet);
    QFETCH(QList<QByteArray>, replies);
    QFETCH(QString, shown);
    QFETCH(QString, dhcp);
    QFETCH(bool, read);
    Rig rig(48, true, ethernet);
    QVERIFY(rig.open(replies));
    QCOMPARE(pageText(rig), shown);
    QCOMPARE(rig.widget<QLabel>("lb_dhcp")->text(), dhcp);
    QCOMPARE(rig.dialog->pageFilled(DeviceConfig::FilledIp), read);
    // Editing needs all three: Ethernet, both replies and DHCP off. A filled page alone is not
    // enough, as the DHCP and no-Ethernet rows show.
    QCOMPARE(rig.widget<QGroupBox>("gpEthIPSettings")->isEnabled(),
             ethernet && read && dhcp != QLatin1String("Enabled"));
}

void DeviceConfigIpTest::apply_data()
{
    QTest::addColumn<QList<QByteArray>>("replies");
    QTest::addColumn<QString>("page"); // empty: as filled
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("warning"); // a part of the warning's detail
    const QList<QByteArray> both{kAddressReply, kPortReply};
    // c0a863ea is 192.168.99.234. The command ends after the gateway, without the DHCP byte that
    // the reply carries. No 08C6 is expected because the port equals the one read.
    QTest::newRow("the form's example, the device's port") << both << "192.168.99.234/255.255.255.0/192.168.99.1/8093"
                                                           << QStringList{"08c5c0a863eaffffff00c0a86301"} << "";
    // 9000 is 0x2328. The address block matches the reply and is left out.
    QTest::newRow("only the port") << both << "10.0.0.5/255.255.255.0/10.0.0.1/9000" << QStringList{"08c62328"} << "";
    // One changed part sends the whole block, with the address and mask repeated as they were
    // read.
    QTest::newRow("only the gateway") << both << "10.0.0.5/255.255.255.0/10.0.0.2/8093"
                                      << QStringList{"08c50a000005ffffff000a000002"} << "";
    QTest::newRow("unchanged values send nothing") << both << "" << QStringList{} << "";
    QTest::newRow("gateway 0.0.0.0 as read") << QList<QByteArray>{hex("08c5" "0a000005" "ffffff00" "00000000" "00"), kPortReply}
                                             << "" << QStringList{} << "";
    QTest::newRow("DHCP device unchanged")
        << QList<QByteArray>{hex("08c5" "0a000005" "ffffff00" "0a000001" "01"), kPortReply} << "" << QStringList{} << "";
    QTest::newRow("no replies: the zeros are not written") << QList<QByteArray>{} << "" << QStringList{} << "";
    QTest::newRow("no port reply") << QList<QByteArray>{kAddressReply} << "10.0.0.6/255.255.255.0/10.0.0.1/8093"
                                   << QStringList{} << "";
    QTest::newRow("no address reply") << QList<QByteArray>{kPortReply} << "10.0.0.6/255.255.255.0/10.0.0.1/8093"
                                      << QStringList{} << "";
    QTest::newRow("empty octet") << both << "10.0.0./255.255.255.0/10.0.0.1/8093" << QStringList{}
                                 << "IP address: \"\" is not a number.";
    // Cut to one byte, 256 would become 0 and the mask would go out as 255.255.0.0.
    QTest::newRow("octet 256 is not sent as 0") << both << "10.0.0.5/255.255.256.0/10.0.0.1/8093" << QStringList{}
                                                << "Subnet mask: 256 is above 255.";
    // 65536 is the first value that does not fit in 16 bits; cut, it would be port 0.
    QTest::newRow("port above 65535") << both << "10.0.0.5/255.255.255.0/10.0.0.1/65536" << QStringList{}
                                      << "Port: 65536 is above 65535.";
}

void DeviceConfigIpTest::apply()
{
    QFETCH(QList<QByteArray>, replies);
    QFETCH(QString, page);
    QFETCH(QStringList, expected);
    QFETCH(QString, warning);
    Rig rig;
    QVERIFY(rig.open(replies));
    if (!page.isEmpty())
        setPage(rig, page);
    // The filter leaves the 08C5 and 08C6 frames, so other commands from Apply do not matter here.
    // The comparison covers their number, order and bytes.
    QCOMPARE(Rig::only(rig.apply(), {0x08}, 0xC5, 0xC6), hexList(expected));
    QCOMPARE(DeviceConfigRigSupport::warnings().size(), warning.isEmpty() ? 0 : 1);
    // QCOMPARE above returns from the test on a mismatch, so first() is reached with exactly one
    // warning in the list.
    if (!warning.isEmpty()) {
        const Warning &w = DeviceConfigRigSupport::warnings().first();
        QCOMPARE(w.title, QStringLiteral("Warning"));
        QCOMPARE(w.text, QStringLiteral("Please Input Currect IP settings"));
        QVERIFY2(w.detail.contains(warning), qPrintable(w.detail));
    }
}

// The two commands against Python's ipaddress and struct.
void DeviceConfigIpTest::commandsAgreeWithPython()
{
    const QString python = QStringLiteral("/usr/bin/python3");
    if (!QFileInfo::exists(python))
        QSKIP("/usr/bin/python3 is not installed");
    // The '>' packs big-endian without padding, so '>HIII' gives 2 + 3 * 4 = 14 bytes. print()
    // puts one space between the two hex strings, and each argument yields one line.
    const QString script = QStringLiteral(R"(
import ipaddress, struct, sys
for arg in sys.argv[1:]:
    address, mask, gateway, port = arg.split('/')
    ip = lambda text: int(ipaddress.IPv4Address(text))
    print(struct.pack('>HIII', 0x08C5, ip(address), ip(mask), ip(gateway)).hex(),
          struct.pack('>HH', 0x08C6, int(port)).hex())
)");
    const QStringList cases{"192.168.99.234/255.255.255.0/192.168.99.1/8093",
                            "10.0.0.5/255.0.0.0/0.0.0.0/1",
                            "255.255.255.255/255.255.255.255/255.255.255.254/65535",
                            "172.16.254.3/255.255.240.0/172.16.240.1/50000",
                            "1.2.3.4/255.255.255.252/1.2.3.5/32768"};
    QString error;
    const QByteArray out = PeerTools::runPython(python, script, cases, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // trimmed() removes the newline after the last line; otherwise split() would add an empty
    // entry and the size check would fail.
    const QList<QByteArray> lines = out.trimmed().split('\n');
    QCOMPARE(lines.size(), cases.size());
    // A port none of the cases has: each Apply changes both commands.
    Rig rig;
    // 0x1F9E is 8094. Neighbouring cases also differ from each other in both the port and the
    // address block, so keep that when adding one: the loop expects two frames every time.
    QVERIFY(rig.open({kAddressReply, hex("08c61f9e")}));
    for (int i = 0; i < cases.size(); ++i) {
        setPage(rig, cases.at(i));
        const QList<QByteArray> sent = Rig::only(rig.apply(), {0x08}, 0xC5, 0xC6);
        QCOMPARE(sent.size(), 2);
        // toHex() and Python's hex() both write lower-case digits, so the texts can be compared
        // directly, address command first.
        QCOMPARE(sent.at(0).toHex() + ' ' + sent.at(1).toHex(), lines.at(i).trimmed());
    }
}

CORVANE_TEST_CLASS(DeviceConfigIpTest);

#include "tst_deviceconfig_ip.moc"
