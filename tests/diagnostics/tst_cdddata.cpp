/*
 * Checks what CddData takes from a CDD file: data types, DIDs, routines, DTCs, ECU attributes and
 * the catalogue of service requests, and what it keeps or drops when a file is refused. init()
 * puts a fresh store into m_store before each test; the test parses the fixture or a file written
 * to m_dir and then compares the getters with fixed expectations. parseCddFile() reports through
 * isLoaded(), errorString() and the signal sigCddIsLoaded, which the tests count with a
 * QSignalSpy. The last test caps the address space of the whole process and has to lift the cap
 * before it checks anything.
 */
#include "testregistry.h"
#include "unusablepaths.h"

#include <diagnostics/cdddata.h>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <sys/resource.h>

// The fixtures are our own files: ecu_full.cdd holds every section the
// reader takes, with the cases that matter written into it (a range text
// map, an unnamed data object, a data type id used in two categories, DTCs
// of every letter, classes named almost like a category, a second VAR).
class CddDataTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this slot by its name before each test function and again before each data
    // row.
    void init();
    void instanceIsOneObject();
    void emptyBeforeAnyParse();
    void dataTypesMergeAndScale();
    void didParametersTakeBitPositions();
    void routinesKeepNamelessInstances();
    // Qt Test pairs a slot ending in _data with the test of the same name and runs that test once
    // for each row, so the two names must change together.
    void dtcTexts_data();
    void dtcTexts();
    void ecuAttributesByName_data();
    void ecuAttributesByName();
    void categoriesAndNegativeResponseCodes();
    void catalogueEntries_data();
    void catalogueEntries();
    void secondVarAddsCatalogueOnly();
    void refusedFiles_data();
    void refusedFiles();
    void failedParseLeavesNoStaleDescription();
    void readingTwiceDoublesNothing();
    void emptyPathChangesNothing();
    void clearServiceListsKeepsTheRest();
    void pathsThatAreNoFilesAreRefusedAtOnce_data();
    void pathsThatAreNoFilesAreRefusedAtOnce();
    void smallFileTakesMemoryOfItsSize();

private:
    QString writeFile(const QString &name, const QByteArray &content);

    // Replaced by init(), so nothing parsed in one test or row is seen by the next.
    std::unique_ptr<CddData> m_store;
    // Shared by the tests of this object and removed with it; a file written again under the same
    // name replaces the earlier one.
    QTemporaryDir m_dir;
};

namespace {

QString fixture()
{
    return CorvaneTest::dataPath(QStringLiteral("ecu_full.cdd"));
}

// A record keeps the service id apart from the bytes after it: 0x22 with F1 90 becomes 22f190, the
// form used in the catalogue rows.
QByteArray requestOf(const ServiceRecord &record)
{
    return QByteArray(1, char(record.serviceId)) + record.rawData;
}

} // namespace

// Gives an empty path when the file cannot be opened. As parseCddFile() ignores an empty path and
// sends no signal, a test that counts signals then fails instead of passing on nothing.
QString CddDataTest::writeFile(const QString &name, const QByteArray &content)
{
    const QString path = m_dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    file.write(content);
    // The QFile closes as it goes out of scope, so the content is on disk when the caller gets the
    // path.
    return path;
}

void CddDataTest::init()
{
    m_store.reset(new CddData);
}

// Uses the shared object, not m_store, and only compares its address, so no other test is touched
// by it.
void CddDataTest::instanceIsOneObject()
{
    QVERIFY(CddData::instance());
    QCOMPARE(CddData::instance(), CddData::instance());
}

void CddDataTest::emptyBeforeAnyParse()
{
    QVERIFY(!m_store->isLoaded());
    const CddData::EcuAttributes attributes = m_store->ecuAttributes();
    // The 29 places exist before any file is read, so a reader may ask for a fixed position
    // without checking the size first.
    QCOMPARE(int(attributes.size()), 29);
    for (const CddEcuAttribute &attribute : attributes) {
        QVERIFY(attribute.name.isEmpty());
        QVERIFY(attribute.value.isEmpty());
    }
    // ServiceListCount ends the enumeration, so a list added before it is covered here without a
    // change.
    for (int list = 0; list < CddData::ServiceListCount; ++list)
        QVERIFY(m_store->serviceList(CddData::ServiceList(list)).isEmpty());
    QVERIFY(m_store->dataTypes().isEmpty());
    QVERIFY(m_store->dids().isEmpty());
    QVERIFY(m_store->dtcs().isEmpty());
}

void CddDataTest::dataTypesMergeAndScale()
{
    // The spy has to exist before the parse: the signal is sent while parseCddFile() runs, not
    // later from the event loop.
    QSignalSpy loaded(m_store.get(), &CddData::sigCddIsLoaded);
    m_store->parseCddFile(fixture());
    QVERIFY(m_store->isLoaded());
    QCOMPARE(loaded.count(), 1);
    QCOMPARE(loaded.at(0).at(0).toBool(), true);

    const QMultiHash<QString, CddDataType> types = m_store->dataTypes();
    const CddDataType temperature = types.value(QStringLiteral("dt_u8"));
    QCOMPARE(temperature.name, QStringLiteral("Temperature"));
    QCOMPARE(temperature.bitLength, 8);
    QCOMPARE(temperature.encoding, QStringLiteral("uns"));
    QCOMPARE(temperature.minSize, 1);
    QCOMPARE(temperature.maxSize, 1);
    QCOMPARE(temperature.byteOrder, QStringLiteral("little_endian"));
    QCOMPARE(temperature.unit, QStringLiteral("degC"));
    QCOMPARE(temperature.factor, 0.5);  // the first COMP
    QCOMPARE(temperature.offset, -40.0);
    // A range names no single value; the later map of one value wins.
    QCOMPARE(temperature.texts.size(), 1);
    QCOMPARE(temperature.texts.value(5), QStringLiteral("Five again"));

    const CddDataType nibble = types.value(QStringLiteral("dt_u4"));
    QCOMPARE(nibble.byteOrder, QStringLiteral("big_endian"));
    // Factor 1 and offset 0 are the neutral scale, which leaves a raw value as it is.
    QCOMPARE(nibble.factor, 1.0);
    QCOMPARE(nibble.offset, 0.0);
    QCOMPARE(types.value(QStringLiteral("dt_twice")).byteOrder, QStringLiteral("big_endian"));

    // Same id twice in one category: the later one replaces the earlier.
    QCOMPARE(types.values(QStringLiteral("dt_twice")).size(), 1);
    QCOMPARE(types.value(QStringLiteral("dt_twice")).bitLength, 12);
    // Same id in IDENT and TEXTTBL: both are kept, the later category is found.
    QCOMPARE(types.values(QStringLiteral("dt_shared")).size(), 2);
    // value() of a QMultiHash gives the entry inserted last, so this also pins the order in which
    // the categories are stored.
    QCOMPARE(types.value(QStringLiteral("dt_shared")).name, QStringLiteral("Shared table"));
    QCOMPARE(types.value(QStringLiteral("dt_shared")).texts.value(0), QStringLiteral("Off"));
}

void CddDataTest::didParametersTakeBitPositions()
{
    m_store->parseCddFile(fixture());
    const QVector<CddDid> dids = m_store->dids();
    // The nameless instance gives no DID; the second VAR's DID is not read.
    QCOMPARE(dids.size(), 2);
    const CddDid vin = dids.at(0);
    // Decimal for 0xF190, the DID that the catalogue asks for with 22f190.
    QCOMPARE(vin.id, 61840);
    QCOMPARE(vin.name, QStringLiteral("VIN"));
    // The parameters take 8 + 4 + 0 = 12 bits, which need 2 bytes.
    QCOMPARE(vin.byteLength, 2);
    QCOMPARE(vin.parameters.size(), 3);
    QCOMPARE(vin.parameters.at(0).name, QStringLiteral("A"));
    QCOMPARE(vin.parameters.at(0).bitPosition, 0);
    QCOMPARE(vin.parameters.at(0).bitLength, 8);
    QCOMPARE(vin.parameters.at(0).unit, QStringLiteral("degC"));
    QCOMPARE(vin.parameters.at(0).factor, 0.5);
    QCOMPARE(vin.parameters.at(0).texts.value(5), QStringLiteral("Five again"));
    // The unnamed data object between A and B shifts nothing.
    QCOMPARE(vin.parameters.at(1).name, QStringLiteral("B"));
    // Each position is the sum of the lengths before it: A takes bits 0 to 7, B starts at 8, and C
    // at 8 + 4 = 12.
    QCOMPARE(vin.parameters.at(1).bitPosition, 8);
    QCOMPARE(vin.parameters.at(1).bitLength, 4);
    // A reference to no data type has no length and moves nothing on.
    QCOMPARE(vin.parameters.at(2).name, QStringLiteral("C"));
    QCOMPARE(vin.parameters.at(2).bitPosition, 12);
    QCOMPARE(vin.parameters.at(2).bitLength, 0);
    for (const CddParameter &parameter : vin.parameters)
        QCOMPARE(parameter.byteOrder, QStringLiteral("little_endian"));

    const CddDid speed = dids.at(1);
    // 0xEF02, the DID of the catalogue's 22ef02.
    QCOMPARE(speed.id, 61186);
    QCOMPARE(speed.byteLength, 2);
    QCOMPARE(speed.parameters.at(0).unit, QStringLiteral("rpm"));
    QCOMPARE(speed.parameters.at(0).factor, 0.25);
}

void CddDataTest::routinesKeepNamelessInstances()
{
    m_store->parseCddFile(fixture());
    const QVector<CddRoutine> routines = m_store->routines();
    QCOMPARE(routines.size(), 2);
    // Routine ids are kept as decimal text: 65280 is the 0xFF00 in the catalogue's 3101ff00.
    QCOMPARE(routines.at(0).id, QStringLiteral("65280"));
    QCOMPARE(routines.at(0).name, QStringLiteral("Erase Memory"));
    QCOMPARE(routines.at(0).services.size(), 4);
    QCOMPARE(routines.at(0).services.at(2).routineId, QStringLiteral("65280"));
    QCOMPARE(routines.at(0).services.at(2).serviceName, QStringLiteral("Request Results"));
    QCOMPARE(routines.at(0).services.at(2).fullName, QStringLiteral("Erase Memory Request Results"));
    QCOMPARE(routines.at(1).id, QStringLiteral("513"));
    // Unlike a DID, a routine without a name stays in the list, here with no services, so the
    // routine catalogue has no request for 513.
    QVERIFY(routines.at(1).name.isEmpty());
    QVERIFY(routines.at(1).services.isEmpty());
}

void CddDataTest::dtcTexts_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("rawId");
    QTest::addColumn<QString>("mainId");
    QTest::addColumn<QString>("subId");
    QTest::addColumn<QString>("ftbText");
    QTest::addColumn<QString>("text");
    // The top two bits of the first byte choose the letter: 00 P, 01 C, 10 B, 11 U. The other 14
    // bits are the digits and the last byte the failure type. 0x551234 starts with 01 010101, so
    // it reads C, 15, 12 and then 34.
    QTest::newRow("chassisCode") << 0 << 0x551234 << "C1512" << "34" << "Circuit open" << "Sensor A";
    QTest::newRow("networkCode") << 1 << 0xC01234 << "U0012" << "34" << "Circuit open"
                                 << "Lost communication";
    // 0x8A is 10 001010: letter B and digits 0A, so the two letter bits must not leak into the
    // number.
    QTest::newRow("bodyCodeIsNotChassis") << 2 << 0x8A0B01 << "B0A0B" << "01" << "General failure"
                                          << "Body switch";
    // The letter bits are 00 here; P has to be written even though they add nothing.
    QTest::newRow("powertrainCodeHasItsLetter") << 3 << 0x120000 << "P1200" << "00" << ""
                                                << "Powertrain";
    // Failure type 02 is expected without a text, as is 00 in the row above.
    QTest::newRow("rangeTextNamesNoFailureType") << 4 << 0x3FFF02 << "P3FFF" << "02" << ""
                                                 << "No failure text";
}

void CddDataTest::dtcTexts()
{
    QFETCH(int, row);
    QFETCH(int, rawId);
    QFETCH(QString, mainId);
    QFETCH(QString, subId);
    QFETCH(QString, ftbText);
    QFETCH(QString, text);
    m_store->parseCddFile(fixture());
    const QList<CddDtc> dtcs = m_store->dtcs();
    QCOMPARE(dtcs.size(), 5); // only the object named DTC
    const CddDtc dtc = dtcs.at(row);
    QCOMPARE(dtc.rawId, rawId);
    QCOMPARE(dtc.mainId, mainId);
    QCOMPARE(dtc.subId, subId);
    QCOMPARE(dtc.ftbText, ftbText);
    QCOMPARE(dtc.text, text);
    // The failure texts stand in a table of their own, apart from the five DTCs.
    QCOMPARE(m_store->ftbTexts().size(), 2);
}

void CddDataTest::ecuAttributesByName_data()
{
    // The slot in ecuAttributes(), from 0 to 28. A slot belongs to one attribute, so a missing one
    // leaves a gap and the later ones do not move up.
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("description");
    QTest::newRow("enumerationTakesItsEntry") << 0 << "Addressing Scheme" << "Extended"
                                              << "How requests are addressed";
    QTest::newRow("valueKindEvenAsEnumdef") << 1 << "Baudrate" << "500000" << "Bit rate";
    QTest::newRow("unsdefAfterEnumdefWins") << 2 << "Blocksize" << "8" << "Block size";
    // Name and description are kept even when no entry matches; only the value stays empty.
    QTest::newRow("enumerationWithoutMatch") << 3 << "Bus Type" << "" << "The bus";
    QTest::newRow("p2Client") << 11 << "P2Client" << "50" << "P2";
    // Slot 12 stays blank although 11 and 13 are filled.
    QTest::newRow("p2ServerMissing") << 12 << "" << "" << "";
    QTest::newRow("p2StarClient") << 13 << "P2*Client" << "5000" << "P2 star";
    // Values are decimal text: 2016 is CAN id 0x7E0, and 2024 in the next row is 0x7E8.
    QTest::newRow("requestId") << 17 << "Request CAN-ID" << "2016" << "Physical request";
    QTest::newRow("responseId") << 18 << "Response CAN-ID" << "2024" << "Physical response";
    QTest::newRow("s3Client") << 19 << "S3Client" << "5000" << "Session timeout";
    QTest::newRow("stMin") << 21 << "STmin" << "20" << "Separation time";
    QTest::newRow("enumerationByNameAsUnsdef") << 28 << "Transport Protocol Type" << "ISO 15765-2"
                                               << "Protocol";
}

void CddDataTest::ecuAttributesByName()
{
    QFETCH(int, position);
    QFETCH(QString, name);
    QFETCH(QString, value);
    QFETCH(QString, description);
    m_store->parseCddFile(fixture());
    const CddEcuAttribute attribute = m_store->ecuAttributes().at(size_t(position));
    QCOMPARE(attribute.name, name);
    QCOMPARE(attribute.value, value);
    QCOMPARE(attribute.description, description);
}

void CddDataTest::categoriesAndNegativeResponseCodes()
{
    m_store->parseCddFile(fixture());
    QCOMPARE(m_store->attributeCategories().value(QStringLiteral("cat_timing")), QStringLiteral("Timing"));
    QCOMPARE(m_store->attributeCategories().size(), 2);
    QCOMPARE(m_store->negativeResponseCodes().value(0x12), QStringLiteral("subFunctionNotSupported"));
    QCOMPARE(m_store->negativeResponseCodes().value(0x78),
             QStringLiteral("requestCorrectlyReceivedResponsePending"));
}

void CddDataTest::catalogueEntries_data()
{
    QTest::addColumn<int>("list");
    QTest::addColumn<QStringList>("requests");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("sessionsInDocumentOrder")
        << int(CddData::Sessions) << QStringList{"1001", "1002", "1003"}
        << QStringList{"Default", "Programming", "Extended"};
    // Five requests against two DIDs in dids(): 04d2, which is 1234, and f191 of the second VAR
    // are in the catalogue only, and f190 has both a read (22) and a write (2e).
    QTest::newRow("identificationReadAndWrite")
        << int(CddData::Identification) << QStringList{"22f190", "2ef190", "2204d2", "22ef02", "22f191"}
        << QStringList{"VIN", "Write VIN", "Nameless", "Engine Speed", "Second VAR DID"};
    // The blank at the end of the second name is expected and belongs to the comparison.
    QTest::newRow("securityAccessOnePerInstance")
        << int(CddData::SecurityAccess) << QStringList{"2701", "2703"}
        << QStringList{"Level 1 Request Seed", "Level 2 "};
    QTest::newRow("dtcSetting") << int(CddData::DtcSetting) << QStringList{"8501", "8502"}
                                << QStringList{"DTC Setting On", "DTC Setting Off"};
    // Start, Stop and Request Results become the control types 01, 02 and 03; Check, which is none
    // of these, gets ff.
    QTest::newRow("routineControlTypesByName")
        << int(CddData::Routine) << QStringList{"3101ff00", "3102ff00", "3103ff00", "31ffff00"}
        << QStringList{"Erase Memory Start", "Erase Memory Stop", "Erase Memory Request Results",
                       "Erase Memory Check"};
    QTest::newRow("communicationControlReadsHex")
        << int(CddData::CommunicationControl) << QStringList{"281003", "281001"}
        << QStringList{"Control 3", "Control 1"};
    QTest::newRow("ecuResetFromEveryVar") << int(CddData::EcuReset) << QStringList{"1101", "1103"}
                                          << QStringList{"Hard Reset Reset", "Soft Reset Reset"};
    // The requests differ in length, down to the service id alone, and a short one is not filled
    // up.
    QTest::newRow("faultMemoryWords")
        << int(CddData::FaultMemory) << QStringList{"1902ff", "14ffffff", "19000a", "19", "1900"}
        << QStringList{"Read DTC by status", "Clear all", "Double blank", "Report only", "Not hex"};
    // The same request is expected twice: the catalogue does not drop duplicates.
    QTest::newRow("testerPresentMatchedTwice")
        << int(CddData::TesterPresent) << QStringList{"3e00", "3e00"}
        << QStringList{"Tester Present Send", "Tester Present Send"};
}

void CddDataTest::catalogueEntries()
{
    QFETCH(int, list);
    QFETCH(QStringList, requests);
    QFETCH(QStringList, names);
    m_store->parseCddFile(fixture());
    const QList<ServiceRecord> records = m_store->serviceList(CddData::ServiceList(list));
    QStringList gotRequests;
    QStringList gotNames;
    for (const ServiceRecord &record : records) {
        gotRequests << QString::fromLatin1(requestOf(record).toHex());
        gotNames << record.name;
        // The file's CAN ids, 2016 and 2024 in the attributes, are not copied into the records,
        // which keep 0 for both.
        QCOMPARE(record.requestId, 0);
        QCOMPARE(record.responseId, 0);
        QVERIFY(record.enabled);
        QVERIFY(record.physicalRequest);
        QVERIFY(!record.suppressPosRes);
    }
    // Whole lists are compared, so a wrong order, a missing entry and an extra one all fail here.
    QCOMPARE(gotRequests, requests);
    QCOMPARE(gotNames, names);
}

void CddDataTest::secondVarAddsCatalogueOnly()
{
    m_store->parseCddFile(fixture());
    // The same DID does appear among the identification requests, as 22f191, so the second VAR was
    // read.
    for (const CddDid &did : m_store->dids())
        QVERIFY(did.name != QLatin1String("Second VAR DID"));
    // Classes named "sessions" and "Session" are no category.
    QCOMPARE(m_store->sessionServices().size(), 3);
}

void CddDataTest::refusedFiles_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("errorPart");
    // ECUDOC is looked for below the root, so it does not count when it is the root itself.
    QTest::newRow("rootIsEcudoc") << QByteArray("<ECUDOC><ECUATTS/></ECUDOC>") << "no ECUDOC";
    QTest::newRow("notWellFormed") << QByteArray("<CANDELA><ECUDOC></CANDELA>") << "well-formed";
    QTest::newRow("empty") << QByteArray() << "well-formed";
    // Well-formed, so only the DTD can be the reason. Entity b stands for ten times a, 10 x 10 =
    // 100 letters, and each further level would multiply that by ten.
    QTest::newRow("dtdWithEntities")
        << QByteArray("<?xml version=\"1.0\"?><!DOCTYPE CANDELA [<!ENTITY a \"aaaaaaaaaa\">"
                      "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]>"
                      "<CANDELA><ECUDOC><NAME><TUV>&b;</TUV></NAME></ECUDOC></CANDELA>")
        << "DTD";
    // All 5000 elements are closed, so the depth is the only thing wrong with it.
    QTest::newRow("nestedWithoutEnd") << QByteArray("<a>").repeated(5000) + QByteArray("</a>").repeated(5000)
                                      << "nested";
}

void CddDataTest::refusedFiles()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, errorPart);
    QSignalSpy loaded(m_store.get(), &CddData::sigCddIsLoaded);
    m_store->parseCddFile(writeFile(QStringLiteral("refused.cdd"), content));
    QVERIFY(!m_store->isLoaded());
    QVERIFY2(m_store->errorString().contains(errorPart), qPrintable(m_store->errorString()));
    // A refusal is announced as well, once and with false, so that a listener is not left waiting.
    QCOMPARE(loaded.count(), 1);
    QCOMPARE(loaded.at(0).at(0).toBool(), false);

    // A root of another name with ECUDOC below it is read.
    m_store->parseCddFile(writeFile(QStringLiteral("nested.cdd"), "<X><ECUDOC/></X>"));
    QVERIFY(m_store->isLoaded());
    // A good parse also clears the error text of the refusal before it.
    QVERIFY(m_store->errorString().isEmpty());
}

void CddDataTest::failedParseLeavesNoStaleDescription()
{
    // Loaded first on purpose: without old content there would be nothing stale to find.
    m_store->parseCddFile(fixture());
    QVERIFY(m_store->isLoaded());
    m_store->parseCddFile(m_dir.filePath(QStringLiteral("missing.cdd")));
    QVERIFY(!m_store->isLoaded());
    QVERIFY(m_store->errorString().contains(QLatin1String("missing.cdd")));
    // The settings dialog must find nothing of the first ECU to copy.
    QVERIFY(m_store->ecuAttributes().at(17).value.isEmpty());
    QVERIFY(m_store->dids().isEmpty());
    QVERIFY(m_store->dtcs().isEmpty());
    for (int list = 0; list < CddData::ServiceListCount; ++list)
        QVERIFY(m_store->serviceList(CddData::ServiceList(list)).isEmpty());

    // A second file replaces the first wholly.
    m_store->parseCddFile(fixture());
    m_store->parseCddFile(CorvaneTest::dataPath(QStringLiteral("ecu_second.cdd")));
    QVERIFY(m_store->isLoaded());
    // 1809 is 0x711, the second file's request id in the slot that held 2016.
    QCOMPARE(m_store->ecuAttributes().at(17).value, QStringLiteral("1809"));
    QVERIFY(m_store->ecuAttributes().at(21).value.isEmpty()); // STmin was the first file's
    QCOMPARE(m_store->dids().size(), 1);
    QVERIFY(m_store->dtcs().isEmpty());
    QCOMPARE(m_store->sessionServices().size(), 1);
}

void CddDataTest::readingTwiceDoublesNothing()
{
    // The numbers below are those after a single parse. dt_shared is the sharpest check, since a
    // QMultiHash that was not emptied would hold four values.
    m_store->parseCddFile(fixture());
    m_store->parseCddFile(fixture());
    QCOMPARE(m_store->dids().size(), 2);
    QCOMPARE(m_store->routines().size(), 2);
    QCOMPARE(m_store->dtcs().size(), 5);
    QCOMPARE(m_store->dataTypes().values(QStringLiteral("dt_shared")).size(), 2);
    QCOMPARE(m_store->identificationServices().size(), 5);
}

void CddDataTest::emptyPathChangesNothing()
{
    m_store->parseCddFile(fixture());
    // Created after the first parse, so it counts only what the empty path sets off.
    QSignalSpy loaded(m_store.get(), &CddData::sigCddIsLoaded);
    m_store->parseCddFile(QString());
    QVERIFY(m_store->isLoaded());
    QCOMPARE(m_store->sessionServices().size(), 3);
    QCOMPARE(loaded.count(), 0);
}

void CddDataTest::clearServiceListsKeepsTheRest()
{
    m_store->parseCddFile(fixture());
    // Empties the request catalogue alone; the checks below hold attributes, DIDs, routines and
    // DTCs to their values after the parse.
    m_store->clearServiceLists();
    QVERIFY(m_store->isLoaded());
    for (int list = 0; list < CddData::ServiceListCount; ++list)
        QVERIFY(m_store->serviceList(CddData::ServiceList(list)).isEmpty());
    QCOMPARE(m_store->ecuAttributes().at(17).value, QStringLiteral("2016"));
    QCOMPARE(m_store->dids().size(), 2);
    QCOMPARE(m_store->routines().size(), 2);
    QCOMPARE(m_store->dtcs().size(), 5);
    QVERIFY(!m_store->dataTypes().isEmpty());
}

void CddDataTest::pathsThatAreNoFilesAreRefusedAtOnce_data()
{
    // Has to come first: the columns kind and reason, which the row below fills, are not added
    // here.
    UnusablePaths::addRows();
    QTest::newRow("read that fails") << "unreadable" << "Cannot read";
}

// The path comes with the project and is read as the diagnostic window
// opens: a FIFO there once held the window in open() for good.
void CddDataTest::pathsThatAreNoFilesAreRefusedAtOnce()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    // Something must be loaded, or the empty DID list after the refusal would prove nothing.
    m_store->parseCddFile(fixture());
    QVERIFY(m_store->isLoaded());

    // One byte more than MaxFileSize, the smallest size that is over the limit.
    const QString path = UnusablePaths::make(m_dir, kind, kind + QStringLiteral(".cdd"), CddData::MaxFileSize + 1);
    QVERIFY(!path.isEmpty());
    QSignalSpy loaded(m_store.get(), &CddData::sigCddIsLoaded);
    {
        // Lives for the parse alone, so the time taken by the checks after the block does not
        // count.
        const UnusablePaths::HangWatchdog watchdog(path);
        m_store->parseCddFile(path);
        QVERIFY(!watchdog.fired());
    }
    QVERIFY(!m_store->isLoaded());
    QVERIFY2(m_store->errorString().contains(reason), qPrintable(m_store->errorString()));
    QVERIFY(m_store->dids().isEmpty());
    QCOMPARE(loaded.count(), 1);
    QCOMPARE(loaded.first().first().toBool(), false);
}

namespace {

// The process's current address space in bytes, 0 when unknown.
qint64 addressSpaceBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // The line reads like "VmSize: 200000 kB". After the 7 characters of the label and the
        // blanks, the first word is the number, and times 1024 it gives 204800000 bytes.
        if (line.startsWith("VmSize:"))
            return line.mid(7).trimmed().split(' ').first().toLongLong() * 1024;
    }
    return 0;
}

} // namespace

// A file of a few kilobytes must not take memory sized to the limit: with
// the address space capped well below the limit, it still loads.
void CddDataTest::smallFileTakesMemoryOfItsSize()
{
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("the sanitizer's own reservations do not fit under a cap on the address space");
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    // Has an #if of its own because a preprocessor without __has_feature cannot parse the call,
    // not even behind a defined() in the same condition.
    QSKIP("the sanitizer's own reservations do not fit under a cap on the address space");
#endif
#endif
    const qint64 used = addressSpaceBytes();
    if (used == 0)
        QSKIP("the address space of the process is not known here");
    rlimit previous {};
    QCOMPARE(getrlimit(RLIMIT_AS, &previous), 0);
    // Leaves half of MaxFileSize above what the process uses now: plenty for a small file, too
    // little for a buffer as large as the limit.
    const rlim_t cap = rlim_t(used + CddData::MaxFileSize / 2);
    // A soft limit may not exceed the hard one, so setrlimit() would fail with this cap.
    if (previous.rlim_max != RLIM_INFINITY && previous.rlim_max < cap)
        QSKIP("the address space is capped lower already");
    rlimit capped = previous;
    // Only the soft limit changes. A process without privileges cannot raise a lowered hard limit
    // again, and the cap would stay for the tests that follow.
    capped.rlim_cur = cap;
    QCOMPARE(setrlimit(RLIMIT_AS, &capped), 0);
    m_store->parseCddFile(fixture());
    // No check stands between the parse and this line: a failed one returns at once and would
    // leave the cap in place.
    QCOMPARE(setrlimit(RLIMIT_AS, &previous), 0);
    QVERIFY2(m_store->isLoaded(), qPrintable(m_store->errorString()));
    QVERIFY(!m_store->dataTypes().isEmpty());
}

CORVANE_TEST_CLASS(CddDataTest);

#include "tst_cdddata.moc"
