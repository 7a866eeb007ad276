/*
 * Pins down the DeviceFeatureFlags singleton: what each family code implies, how a version text is
 * split into family, product and version, and how the protocol set is replaced. The object is
 * shared by the whole process, so init() puts it back to a blank state before each test, and the
 * checks rely on that starting point. Parsing is static and hands its results back through its
 * return value and two output strings, leaving the singleton alone.
 */
#include "testregistry.h"

#include <device/devicefeatureflags.h>

#include <QtTest>

// The one record of the connected device's family and capabilities.
class DeviceFeatureFlagsTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void familyPredicates_data();
    void familyPredicates();
    void versionTexts_data();
    void versionTexts();
    void protocolSetIsReplacedWhole();
};

// Qt Test calls this before each test function and again before each data row, so a code set by
// one row can't leak into the next.
void DeviceFeatureFlagsTest::init()
{
    DeviceFeatureFlags &flags = DeviceFeatureFlags::instance();
    flags.setFamilyCode(0);
    flags.setSupportedProtocols(QByteArray());
    flags.setCanFdSupported(false);
    flags.setBitTimingCmdSupported(false);
    flags.setEthernetSupported(false);
}

void DeviceFeatureFlagsTest::familyPredicates_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("from16To32");
    QTest::addColumn<bool>("from32To49");
    QTest::newRow("none") << 0 << "" << false << false;
    QTest::newRow("Orvid") << 16 << "" << true << false;
    QTest::newRow("unnamed 20") << 20 << "" << true << false;
    // Both ranges include their ends: 16 to 32 and 32 to 49. Code 32 is therefore in both, and 50
    // is in neither.
    QTest::newRow("Pelmo: both ranges") << 32 << "PELMO" << true << true;
    QTest::newRow("unnamed 40") << 40 << "" << false << true;
    QTest::newRow("Talmor") << 48 << "TALMOR" << false << true;
    QTest::newRow("Talmor2 shares the name") << 49 << "TALMOR" << false << true;
    QTest::newRow("above the range") << 50 << "" << false << false;
}

void DeviceFeatureFlagsTest::familyPredicates()
{
    QFETCH(int, code);
    QFETCH(QString, name);
    QFETCH(bool, from16To32);
    QFETCH(bool, from32To49);
    DeviceFeatureFlags &flags = DeviceFeatureFlags::instance();
    flags.setFamilyCode(quint8(code));
    QCOMPARE(int(flags.familyCode()), code);
    QVERIFY(flags.isFamily(code));
    QVERIFY(!flags.isFamily(code + 1));
    QCOMPARE(flags.familyName(), name);
    QCOMPARE(flags.isFamilyCodeFrom16To32(), from16To32);
    QCOMPARE(flags.isFamilyCodeFrom32To49(), from32To49);
}

void DeviceFeatureFlagsTest::versionTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("product");
    QTest::addColumn<QString>("version");
    // A marker that no parse could produce, which tells an output left alone from one that was
    // written.
    const QString untouched = QStringLiteral("(untouched)");
    QTest::newRow("lower-case Talmor2 word") << "talmor2 Software: V2.1" << 49 << "talmor2" << "V2.1";
    // The word contains TALMOR2 and also TALMOR. Looking for the shorter word first would give 48
    // instead of 49.
    QTest::newRow("Talmor2 before Talmor") << "XTALMOR2X fw:1" << 49 << "XTALMOR2X" << "1";
    QTest::newRow("single word, no colon") << "PELMO" << 0 << untouched << untouched;
    // The code stays 0 because the first word, X, names no family, yet the colon is enough for
    // both outputs to be written.
    QTest::newRow("family word only in the second word") << "X PELMO: 1.0" << 0 << "X" << "1.0";
    QTest::newRow("last colon, white space simplified")
        << "ORVID a:b:  V 1.2  " << 16 << "ORVID" << "V 1.2";
    QTest::newRow("our engine's text") << "PELMO Software Version Number: V1.0.0" << 32 << "PELMO" << "V1.0.0";
}

void DeviceFeatureFlagsTest::versionTexts()
{
    QFETCH(QString, text);
    QFETCH(int, code);
    QFETCH(QString, product);
    QFETCH(QString, version);
    QString gotProduct = QStringLiteral("(untouched)");
    QString gotVersion = QStringLiteral("(untouched)");
    QCOMPARE(int(DeviceFeatureFlags::parseDeviceVersionText(text, gotProduct, gotVersion)), code);
    QCOMPARE(gotProduct, product);
    QCOMPARE(gotVersion, version);
    QCOMPARE(int(DeviceFeatureFlags::instance().familyCode()), 0); // the record is not touched
}

void DeviceFeatureFlagsTest::protocolSetIsReplacedWhole()
{
    DeviceFeatureFlags &flags = DeviceFeatureFlags::instance();
    QVERIFY(flags.supportedProtocols().isEmpty());
    // Three bytes with 0x50 twice give a set of two. The next call must drop both, not add 0x58 to
    // them.
    flags.setSupportedProtocols(QByteArray::fromHex("5050c0"));
    QCOMPARE(flags.supportedProtocols(), (QSet<quint8>{0x50, 0xC0}));
    flags.setSupportedProtocols(QByteArray::fromHex("58"));
    QCOMPARE(flags.supportedProtocols(), QSet<quint8>{0x58});
    flags.setSupportedProtocols(QByteArray());
    QVERIFY(flags.supportedProtocols().isEmpty());
}

CORVANE_TEST_CLASS(DeviceFeatureFlagsTest);

#include "tst_devicefeatureflags.moc"
