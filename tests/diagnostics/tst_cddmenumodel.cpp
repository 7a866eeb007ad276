/*
 * Checks how CddMenuModel turns the service lists of a CddData store into a two-level tree, and
 * how cddEntryRecord turns the text of a row back into a ServiceRecord. The store is filled once
 * from a sample CDD file, and most tests build a fresh model on it. One test uses an empty store,
 * and the text parser is also fed hand-written rows. Expected texts and counts therefore depend on
 * that sample file.
 */
#include "testregistry.h"

#include <diagnostics/cdddata.h>
#include <diagnostics/cddmenumodel.h>

#include <QtTest>

class CddMenuModelTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void tenCategoriesInOrder();
    void emptyStoreGivesEmptyCategories();
    void entryTexts_data();
    void entryTexts();
    void everyRowParsesBackIntoItsRecord();
    void rowTextsMakeRecords_data();
    void rowTextsMakeRecords();
    void indexesAndRoles();

private:
    // Filled by initTestCase and only read afterwards, so the tests do not depend on each other's
    // order.
    CddData m_store;
};

void CddMenuModelTest::initTestCase()
{
    m_store.parseCddFile(CorvaneTest::dataPath(QStringLiteral("ecu_full.cdd")));
    // A failure here makes Qt Test skip the test functions, so none runs against an unloaded
    // store.
    QVERIFY(m_store.isLoaded());
}

void CddMenuModelTest::tenCategoriesInOrder()
{
    CddMenuModel model(&m_store);
    const QStringList expected{"Sessions", "Identification", "Security Access", "Control DTC Setting",
                               "Routine", "Communication Control", "Ecu Reset", "Fault Memory",
                               "Tester Present", "Raw Telegrams"};
    QCOMPARE(model.rowCount(), 10);
    QCOMPARE(model.columnCount(), 1);
    for (int row = 0; row < expected.size(); ++row)
        QCOMPARE(model.index(row, 0).data().toString(), expected.at(row));
    const QModelIndex raw = model.index(9, 0);
    // The last category has one fixed entry, which does not come from the store.
    QCOMPARE(model.rowCount(raw), 1);
    QCOMPARE(model.index(0, 0, raw).data().toString(), QStringLiteral("Create raw value"));
    QCOMPARE(model.rowCount(model.index(0, 0)), 3);
    QCOMPARE(model.rowCount(model.index(8, 0)), 2);
}

void CddMenuModelTest::emptyStoreGivesEmptyCategories()
{
    // Declared before the model, so it is destroyed after it.
    CddData empty;
    CddMenuModel model(&empty);
    QCOMPARE(model.rowCount(), 10);
    for (int row = 0; row < 9; ++row)
        QCOMPARE(model.rowCount(model.index(row, 0)), 0);
    QCOMPARE(model.rowCount(model.index(9, 0)), 1);
    QVERIFY(model.serviceNames().isEmpty());
}

void CddMenuModelTest::entryTexts_data()
{
    QTest::addColumn<int>("category");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("text");
    QTest::newRow("session") << 0 << 2 << "10 03 - Extended";
    QTest::newRow("readDid") << 1 << 0 << "22 F1 90 - VIN";
    QTest::newRow("routine") << 4 << 1 << "31 02 FF 00 - Erase Memory Stop";
    // With no data bytes the blank after the id and the blank before the hyphen meet, giving "19",
    // two blanks, then the hyphen.
    QTest::newRow("noDataTwoBlanks") << 7 << 3 << "19  - Report only";
    // The row shows the trailing blank of the stored name unchanged.
    QTest::newRow("securityNameEndsInBlank") << 2 << 1 << "27 03 - Level 2 ";
}

void CddMenuModelTest::entryTexts()
{
    QFETCH(int, category);
    QFETCH(int, row);
    QFETCH(QString, text);
    CddMenuModel model(&m_store);
    QCOMPARE(model.index(row, 0, model.index(category, 0)).data().toString(), text);
}

// What the window inserts from a row must be the job the catalogue holds.
void CddMenuModelTest::everyRowParsesBackIntoItsRecord()
{
    CddMenuModel model(&m_store);
    int checked = 0;
    for (int list = 0; list < CddData::ServiceListCount; ++list) {
        // The list number serves as both enum value and category row, so the two orders must stay
        // the same.
        const QList<ServiceRecord> records = m_store.serviceList(CddData::ServiceList(list));
        const QModelIndex category = model.index(list, 0);
        QCOMPARE(model.rowCount(category), records.size());
        for (int row = 0; row < records.size(); ++row) {
            const ServiceRecord parsed =
                cddEntryRecord(model.index(row, 0, category).data().toString());
            QCOMPARE(parsed.serviceId, records.at(row).serviceId);
            // The parsed data is hex text while the store holds raw bytes: "F190" has four
            // characters and decodes to the two bytes F1 90.
            QCOMPARE(QByteArray::fromHex(parsed.rawData), records.at(row).rawData);
            // Parsing drops outer blanks, so the stored "Level 2 " has to be simplified before it
            // can equal "Level 2".
            QCOMPARE(parsed.name, records.at(row).name.simplified());
            QVERIFY(parsed.enabled);
            QVERIFY(parsed.physicalRequest);
            QVERIFY(!parsed.suppressPosRes);
            ++checked;
        }
    }
    // Guards against loops that pass without comparing anything because the lists are empty.
    QCOMPARE(checked, 27);
    QCOMPARE(model.serviceNames().value(QStringLiteral("VIN")), 0x22);
    QCOMPARE(model.serviceNames().value(QStringLiteral("Erase Memory Start")), 0x31);
}

void CddMenuModelTest::rowTextsMakeRecords_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("serviceId");
    QTest::addColumn<QByteArray>("rawData");
    QTest::addColumn<QString>("name");
    // This text has no hyphen yet still gives a record, with id 0xFF and no data; the blanks
    // around it are ignored.
    QTest::newRow("createRawValue") << " Create raw value " << 0xFF << QByteArray() << "Create raw value";
    // Only the first separator splits the row, so later hyphens stay in the name.
    QTest::newRow("nameWithHyphen") << "22 F1 90 - VIN - short" << 0x22 << QByteArray("F190")
                                    << "VIN - short";
    // Text that cannot be parsed gives id 0 with empty data and name, rather than a partly filled
    // record.
    QTest::newRow("noHyphen") << "Sessions" << 0 << QByteArray() << "";
    QTest::newRow("idNotHex") << "ZZ 01 - Bad" << 0 << QByteArray() << "";
    // 1234 is valid hex but exceeds 0xFF, so it is rejected instead of being cut down to 0x34.
    QTest::newRow("idTooWide") << "1234 01 - Bad" << 0 << QByteArray() << "";
}

void CddMenuModelTest::rowTextsMakeRecords()
{
    QFETCH(QString, text);
    QFETCH(int, serviceId);
    QFETCH(QByteArray, rawData);
    QFETCH(QString, name);
    const ServiceRecord record = cddEntryRecord(text);
    QCOMPARE(int(record.serviceId), serviceId);
    QCOMPARE(record.rawData, rawData);
    QCOMPARE(record.name, name);
}

void CddMenuModelTest::indexesAndRoles()
{
    CddMenuModel model(&m_store);
    const QModelIndex category = model.index(1, 0);
    QVERIFY(!model.parent(category).isValid());
    const QModelIndex entry = model.index(0, 0, category);
    // Index equality covers row, column, internal id and model, so parent() must rebuild exactly
    // what index() gave.
    QCOMPARE(model.parent(entry), category);
    QCOMPARE(model.parent(entry).row(), 1);
    // One column: no index exists in column 1.
    QVERIFY(!model.index(1, 1).isValid());
    // Ten categories make row 9 the last valid one.
    QVERIFY(!model.index(10, 0).isValid());
    QVERIFY(!model.data(entry, Qt::EditRole).isValid());
    QVERIFY(!model.data(entry, Qt::ToolTipRole).isValid());
    QVERIFY(!(model.flags(entry) & Qt::ItemIsEditable));
    QVERIFY(model.flags(entry) & Qt::ItemIsSelectable);
}

CORVANE_TEST_CLASS(CddMenuModelTest);

#include "tst_cddmenumodel.moc"
