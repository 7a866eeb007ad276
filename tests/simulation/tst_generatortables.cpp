/*
 * Drives the generator's message and signal models over one shared list of XFrameData, and calls
 * the conversion and signal-coding helpers directly. Edits go in through the models' own calls,
 * and the tests read back both the shown cells and the list, so showing one thing and storing
 * another fails. Signal spies check what a view would be told. The models get pointers to the list
 * and the database, which live in the test object and outlast them. A signal model learns the
 * active row from the message model's activeMsgIdxChanged, connected or called by hand.
 */
#include "generatortestrig.h"

#include <simulation/generatortables.h>
#include <simulation/signalcoding.h>
#include <simulation/xigbconfigmsgmodel.h>
#include <simulation/xigbconfigsignalmodel.h>

#include <QAbstractItemModelTester>
#include <QMutex>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QtTest>

#include <cmath>
#include <limits>

using namespace GeneratorTest;

// The CAN generator's message and signal tables over a block's message
// list, and the conversions between shown values and payload bits.
class GeneratorTablesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void shownAndEncodedRaw_data();
    void shownAndEncodedRaw();
    void unitRepair_data();
    void unitRepair();
    void validLengths_data();
    void validLengths();

    void emptyBlockShowsFixedEmptyRows();
    void headerModelsAreServedForAnyIndex();
    void appendedMessageComesFromDatabase();
    void identifierEdits_data();
    void identifierEdits();
    void dataLengthTakesOnlyWhatTheFormatCarries_data();
    void dataLengthTakesOnlyWhatTheFormatCarries();
    void formatStdCutsLongPayload();
    void cycleTimeZeroMakesMessageSendOnce();
    void byteEditPastPayloadIsAcceptedUnchanged();
    void cloneAnnouncesChangedRowsNotInsertion();
    void removeMovesActiveRowAndEmptiesOnLast();
    void enableAllAndResetMessage();
    void writesHoldTheBlockMutex();
    void rowOfRecordFollowsTheList();

    void signalTableFollowsActiveMessage();
    void signalValuesShownAndEdited();
    void encodeWritesShownRawAndTwosComplement();
    void encodeAndDecodeStayInsideShortPayload();
    void decodeSetsValuesFromBytes();

private:
    Vector::DBC::File m_dbc;
    QList<XFrameData> m_messages;
    // Passed to the model in two tests; elsewhere the model is built without a mutex. QMutex is
    // not recursive, so a model call that locked it twice would hang.
    QMutex m_mutex;
};

void GeneratorTablesTest::initTestCase()
{
    QVERIFY2(loadDbc(&m_dbc), qPrintable(m_dbc.errorString()));
}

// Qt Test calls this before each test function and again for each data row, so every one starts
// appending at row 0.
void GeneratorTablesTest::init()
{
    m_messages.clear();
}

// The same raw value has two integer forms: the signed number a cell shows and the 64-bit pattern
// for a payload. Both round halves away from zero and clamp instead of overflowing, but at
// different upper ends.
void GeneratorTablesTest::shownAndEncodedRaw_data()
{
    QTest::addColumn<double>("raw");
    QTest::addColumn<qint64>("shown");
    QTest::addColumn<quint64>("encoded");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    QTest::newRow("half rounds up") << 2.5 << qint64(3) << quint64(3);
    QTest::newRow("below half rounds down") << 2.4 << qint64(2) << quint64(2);
    // Rounding with floor(raw + 0.5) would give -2 here. The pattern for -3 is 2^64 - 3.
    QTest::newRow("negative half away from zero") << -2.5 << qint64(-3) << quint64(-3);
    QTest::newRow("small negative is two's complement") << -0.6 << qint64(-1) << ~quint64(0);
    // Converting NaN to an integer is undefined in C++, so both functions need a fixed answer for
    // it.
    QTest::newRow("not a number is zero") << nan << qint64(0) << quint64(0);
    QTest::newRow("huge saturates") << 1e30 << std::numeric_limits<qint64>::max()
                                    << std::numeric_limits<quint64>::max();
    QTest::newRow("hugely negative saturates") << -1e30 << std::numeric_limits<qint64>::min()
                                               << quint64(std::numeric_limits<qint64>::min());
    // 1e19 lies between 2^63 (about 9.22e18) and 2^64 (about 1.84e19): too large for the shown
    // signed value, which clamps, but still exact as an unsigned pattern.
    QTest::newRow("above 2^63 still unsigned") << 1e19 << std::numeric_limits<qint64>::max()
                                               << quint64(10000000000000000000ull);
}

void GeneratorTablesTest::shownAndEncodedRaw()
{
    QFETCH(double, raw);
    QFETCH(qint64, shown);
    QFETCH(quint64, encoded);
    QCOMPARE(GeneratorTables::shownRaw(raw), shown);
    QCOMPARE(GeneratorTables::encodedRaw(raw), encoded);
}

// A damaged three-character unit ending in C or F becomes a degree sign plus that letter. The
// later rows each miss some part of this pattern and must come back unchanged.
void GeneratorTablesTest::unitRepair_data()
{
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("shown");
    QTest::newRow("two odd characters before C") << QStringLiteral("??C") << QString::fromUtf8("°C");
    // The degree sign is C2 B0 in UTF-8; read as Latin-1 these bytes become two characters. The
    // first is a letter in Unicode, so the "starts with a letter" case below cannot rest on
    // QChar::isLetter alone.
    QTest::newRow("mis-decoded degree sign") << QString::fromUtf8("Â°C") << QString::fromUtf8("°C");
    QTest::newRow("Fahrenheit") << QStringLiteral("~~F") << QString::fromUtf8("°F");
    QTest::newRow("starts with a letter") << QStringLiteral("a?C") << QStringLiteral("a?C");
    QTest::newRow("other last letter") << QStringLiteral("??K") << QStringLiteral("??K");
    QTest::newRow("not three characters") << QStringLiteral("degC") << QStringLiteral("degC");
    QTest::newRow("empty") << QString() << QString();
}

void GeneratorTablesTest::unitRepair()
{
    QFETCH(QString, unit);
    QFETCH(QString, shown);
    QCOMPARE(GeneratorTables::repairedUnit(unit), shown);
}

// The next columns hold the smallest valid length not below the input, or the format's largest
// when the input is beyond it. CAN FD has gaps above 8 (12, 16, 20, 24, 32, 48, 64), while FlexRay
// takes even lengths up to 254.
void GeneratorTablesTest::validLengths_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("can");
    QTest::addColumn<bool>("canFd");
    QTest::addColumn<bool>("flexRay");
    QTest::addColumn<int>("nextFd");
    QTest::addColumn<int>("nextFlexRay");
    QTest::newRow("0") << 0 << true << true << true << 0 << 0;
    QTest::newRow("7") << 7 << true << true << false << 7 << 8;
    QTest::newRow("9") << 9 << false << false << false << 12 << 10;
    QTest::newRow("12") << 12 << false << true << true << 12 << 12;
    QTest::newRow("33") << 33 << false << false << false << 48 << 34;
    QTest::newRow("64") << 64 << false << true << true << 64 << 64;
    QTest::newRow("254") << 254 << false << false << true << 64 << 254;
    // Even, yet past FlexRay's 254. The next length is then lower than the input, so a caller
    // cannot count on getting at least what it passed.
    QTest::newRow("256") << 256 << false << false << false << 64 << 254;
    // -2 is even, so a FlexRay check by parity alone would let it through.
    QTest::newRow("negative") << -2 << false << false << false << 0 << 0;
}

void GeneratorTablesTest::validLengths()
{
    QFETCH(int, length);
    QFETCH(bool, can);
    QFETCH(bool, canFd);
    QFETCH(bool, flexRay);
    QFETCH(int, nextFd);
    QFETCH(int, nextFlexRay);
    QCOMPARE(GeneratorTables::isCanLength(length, false), can);
    QCOMPARE(GeneratorTables::isCanLength(length, true), canFd);
    QCOMPARE(GeneratorTables::isFlexRayLength(length), flexRay);
    QCOMPARE(GeneratorTables::nextCanLength(length, true), nextFd);
    QCOMPARE(GeneratorTables::nextFlexRayLength(length), nextFlexRay);
}

// The table has a fixed size whatever the list holds; rows past the last message are empty,
// read-only cells.
void GeneratorTablesTest::emptyBlockShowsFixedEmptyRows()
{
    XIGBConfigMsgModel model(BusCan1, &m_messages, &m_dbc.network);
    // The tester checks the model's structure now and again as its signals arrive, and reports a
    // breach as a failure of this test.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(model.rowCount(), 256);
    QCOMPARE(model.columnCount(), 19);
    for (int row : {0, 1, 255}) {
        QVERIFY(!(model.flags(model.index(row, XIGBConfigMsgModel::IdColumn)) & Qt::ItemIsEditable));
        QVERIFY(!model.data(model.index(row, XIGBConfigMsgModel::IdColumn)).isValid());
        QCOMPARE(model.headerData(row, Qt::Vertical).toString(), QStringLiteral("   "));
    }
    QVERIFY(!model.setData(model.index(0, XIGBConfigMsgModel::CommentColumn), QStringLiteral("x")));
}

// The two-level headings are item models handed out by data() under user roles. They belong to the
// table as a whole, so the role has to be answered before the index is checked for validity.
void GeneratorTablesTest::headerModelsAreServedForAnyIndex()
{
    XIGBConfigMsgModel model(BusCan1, &m_messages, &m_dbc.network);
    auto *header = qobject_cast<QStandardItemModel *>(
        qvariant_cast<QObject *>(model.data(QModelIndex(), Qt::UserRole)));
    QVERIFY(header);
    QCOMPARE(header->columnCount(), 5);
    const QModelIndex parameters = header->index(0, 1);
    QCOMPARE(parameters.data().toString(), QStringLiteral("Message Parameters"));
    QCOMPARE(header->columnCount(parameters), 5);
    QCOMPARE(header->index(0, 4, parameters).data().toString(), QStringLiteral("DataLen"));
    const QModelIndex bytes = header->index(0, 3);
    QCOMPARE(header->columnCount(bytes), 9);
    QCOMPARE(header->index(0, 8, bytes).data().toString(), QStringLiteral("+"));
    QVERIFY(qvariant_cast<QObject *>(model.data(QModelIndex(), Qt::UserRole + 1)));
    QVERIFY(qvariant_cast<QObject *>(model.data(model.index(300, 0), Qt::UserRole)));

    XIGBConfigSignalModel signalModel(BusCan1, &m_messages, &m_dbc.network);
    auto *signalHeader = qobject_cast<QStandardItemModel *>(
        qvariant_cast<QObject *>(signalModel.data(QModelIndex(), Qt::UserRole)));
    QVERIFY(signalHeader);
    QCOMPARE(signalHeader->columnCount(), 3);
    QCOMPARE(signalHeader->columnCount(signalHeader->index(0, 1)), 3);
}

// Appending fills the next empty row from the database, or with defaults for an unknown
// identifier. The row count stays the same, so views hear dataChanged and not an insertion.
void GeneratorTablesTest::appendedMessageComesFromDatabase()
{
    XIGBConfigMsgModel model(BusCan1, &m_messages, &m_dbc.network, nullptr, &m_mutex);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.appendMessage(EngineData);
    model.appendMessage(FdData);
    model.appendMessage(0x7AB); // unknown: 8 zero bytes, send once
    QCOMPARE(m_messages.size(), 3);
    QCOMPARE(changed.size(), 3);
    QCOMPARE(changed.at(2).at(0).toModelIndex().row(), 2);

    QCOMPARE(cell(model, 0, XIGBConfigMsgModel::NameColumn), QStringLiteral("EngineData"));
    QCOMPARE(cell(model, 0, XIGBConfigMsgModel::IdColumn), QStringLiteral("0x0100"));
    QCOMPARE(cell(model, 0, XIGBConfigMsgModel::FormatColumn), QStringLiteral("CAN STD"));
    QCOMPARE(cell(model, 0, XIGBConfigMsgModel::MoreColumn), QString());
    QCOMPARE(cell(model, 1, XIGBConfigMsgModel::FormatColumn), QStringLiteral("CAN FD"));
    QCOMPARE(cell(model, 1, XIGBConfigMsgModel::LengthColumn), QStringLiteral("64"));
    QCOMPARE(cell(model, 1, XIGBConfigMsgModel::MoreColumn), QStringLiteral("..."));
    QCOMPARE(cell(model, 2, XIGBConfigMsgModel::NameColumn), QStringLiteral("0x07AB"));
    QCOMPARE(cell(model, 2, XIGBConfigMsgModel::LengthColumn), QStringLiteral("8"));
    QCOMPARE(cell(model, 2, XIGBConfigMsgModel::CycleColumn), QStringLiteral("0"));
    QCOMPARE(cell(model, 2, XIGBConfigMsgModel::FirstByteColumn), QStringLiteral("00"));
    QCOMPARE(checkState(model, 2, XIGBConfigMsgModel::EnableColumn), int(Qt::Unchecked));

    QVERIFY(!(model.flags(model.index(0, XIGBConfigMsgModel::NameColumn)) & Qt::ItemIsEditable));
    QVERIFY(!(model.flags(model.index(0, XIGBConfigMsgModel::MoreColumn)) & Qt::ItemIsEditable));
    QVERIFY(model.flags(model.index(0, XIGBConfigMsgModel::EnableColumn)) & Qt::ItemIsUserCheckable);
    QVERIFY(model.flags(model.index(0, XIGBConfigMsgModel::CommentColumn)) & Qt::ItemIsEditable);

    model.appendMessage(Cyclic);
    QCOMPARE(cell(model, 3, XIGBConfigMsgModel::CycleColumn), QStringLiteral("100"));
    // A limit of 0 belongs to cyclic sending, without an end; a message sent once has a limit of
    // 1.
    QCOMPARE(m_messages.at(3).sendTimings().first().sendLimit, 0);

    // Picked over an occupied row: the row is rebuilt, comment included.
    QVERIFY(model.setData(model.index(3, XIGBConfigMsgModel::CommentColumn), QStringLiteral("note")));
    model.replaceMessage(3, EngineData);
    QCOMPARE(cell(model, 3, XIGBConfigMsgModel::NameColumn), QStringLiteral("EngineData"));
    QCOMPARE(cell(model, 3, XIGBConfigMsgModel::CommentColumn), QString());
    model.replaceMessage(4, EngineData); // empty row: nothing
    QCOMPARE(m_messages.size(), 4);
}

// accepted is what setData returns, which is not the same as whether something changed: the
// removing edits return false, yet shorten the list and emit dataChanged. Row 1 holds FdData,
// whose identifier is 0x200.
void GeneratorTablesTest::identifierEdits_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<int>("messagesAfter");
    QTest::addColumn<int>("changes");
    QTest::newRow("new identifier") << QStringLiteral("0x300") << true << 2 << 1;
    QTest::newRow("without prefix") << QStringLiteral("7ff") << true << 2 << 1;
    QTest::newRow("same identifier") << QStringLiteral("0x200") << false << 2 << 0;
    QTest::newRow("zero removes") << QStringLiteral("0") << false << 1 << 1;
    QTest::newRow("not hex removes") << QStringLiteral("zz") << false << 1 << 1;
    QTest::newRow("empty removes") << QString() << false << 1 << 1;
}

void GeneratorTablesTest::identifierEdits()
{
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    QFETCH(int, messagesAfter);
    QFETCH(int, changes);
    XIGBConfigMsgModel model(BusCan1, &m_messages, &m_dbc.network);
    model.appendMessage(EngineData);
    model.appendMessage(FdData);
    // The edited row is also the active one, so a removal has to move the active row. The spies
    // are created afterwards and miss this call's signal.
    model.setActiveRow(1);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy active(&model, &XIGBConfigMsgModel::activeMsgIdxChanged);
    QCOMPARE(model.setData(model.index(1, XIGBConfigMsgModel::IdColumn), text), accepted);
    QCOMPARE(m_messages.size(), messagesAfter);
    // A removal is announced as dataChanged too, since rows move up inside a table of fixed size.
    QCOMPARE(changed.size(), changes);
    if (messagesAfter == 1) {
        // The row before the removed one is active now.
        QCOMPARE(active.size(), 1);
        QCOMPARE(model.activeRow(), 0);
    } else if (accepted) {
        // Base 16 takes the text with or without 0x: "7ff" gives 2047, "0x300" gives 768.
        QCOMPARE(m_messages.at(1).id(), quint32(text.toLongLong(nullptr, 16)));
    }
}

void GeneratorTablesTest::dataLengthTakesOnlyWhatTheFormatCarries_data()
{
    QTest::addColumn<uint>("id");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("length");
    QTest::newRow("classic 4") << uint(EngineData) << QStringLiteral("4") << 4;
    QTest::newRow("classic 12 refused") << uint(EngineData) << QStringLiteral("12") << 8;
    QTest::newRow("FD 12") << uint(FdData) << QStringLiteral("12") << 12;
    QTest::newRow("FD 13 refused") << uint(FdData) << QStringLiteral("13") << 64;
    // This is 2^32 - 1, which squeezed into a 32-bit int would turn into -1.
    QTest::newRow("huge refused") << uint(FdData) << QStringLiteral("4294967295") << 64;
    QTest::newRow("negative refused") << uint(EngineData) << QStringLiteral("-1") << 8;
    QTest::newRow("text refused") << uint(EngineData) << QStringLiteral("abc") << 8;
}

void GeneratorTablesTest::dataLengthTakesOnlyWhatTheFormatCarries()
{
    QFETCH(uint, id);
    QFETCH(QString, text);
    QFETCH(int, length);
    XIGBConfigMsgModel model(BusCan1, &m_messages, &m_dbc.network);
    model.appendMessage(id);
    const bool accepted = model.setData(model.index(0, XIGBConfigMsgModel::LengthColumn), text);
    QCOMPARE(m_messages.first().dataLength(), length);
    // "4" leaves a length of 4, so true is expected; "12" on EngineData leaves 8, so false. A new
    // row for a refused text must not type the length the message already has.
    QCOMPARE(accepted, QString::number(length) == text);
}

// Changing the format also changes the payload: classic CAN carries at most 8 bytes, so 64 are cut
// to 8.
void GeneratorTablesTest::formatStdCutsLongPayload()
{
    XIGBConfigMsgModel model(BusCan1, &m_messages, &m_dbc.network);
    model.appendMessage(FdData);
    QVERIFY(model.setData(model.index(0, XIGBConfigMsgModel::FormatColumn), QStringLiteral("CAN STD")));
    QCOMPARE(m_messages.first().dataLength(), 8);
    QCOMPARE(cell(model, 0, XIGBConfigMsgModel::MoreColumn), QString());
    QCOMPARE(cell(model, 0, XIGBConfigMsgModel::FormatColumn), QStringLiteral("CAN STD"));
}

// A cycle time of 0 means send once and also disables the message; a later non-zero time makes it
// cyclic again by setting the limit back to 0.
void GeneratorTablesTest::cycleTimeZeroMakesMessageSendOnce()
{
    XIGBConfigMsgModel model(BusCan1, &m_messages, &m_dbc.network);
    model.appendMessage(Cyclic);
    QVERIFY(model.setData(model.index(0, XIGBConfigMsgModel::EnableColumn), Qt::Checked,
                          Qt::CheckStateRole));
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QVERIFY(model.setData(model.index(0, XIGBConfigMsgModel::CycleColumn), QStringLiteral("0")));
    QCOMPARE(checkState(model, 0, XIGBConfigMsgModel::EnableColumn), int(Qt::Unchecked));
    // The view hears of the box going off.
    QCOMPARE(changed.size(), 2);
    QCOMPARE(changed.first().at(0).toModelIndex().column(), int(XIGBConfigMsgModel::EnableColumn));
    QCOMPARE(m_messages.first().sendTimings().first().sendLimit, 1);
    QVERIFY(model.setData(model.index(0, XIGBConfigMsgModel::CycleColumn), QStringLiteral("250")));
    QCOMPARE(m_messages.first().sendTimings().first().sendLimit, 0);
    QCOMPARE(m_messages.first().sendTimings().first().cycleTime, 250);
    QVERIFY(model.setData(model.index(0, XIGBConfigMsgModel::DelayColumn), QStringLiteral("40")));
    QCOMPARE(m_messages.first().startDelay(), 40);
}

// Byte edits here do not lengthen the payload. Past its end setData still returns true although
// nothing is stored, unlike the refusals for the More and Name cells.
void GeneratorTablesTest::byteEditPastPayloadIsAcceptedUnchanged()
{
    XIGBConfigMsgModel model(BusCan1, &m_messages, &m_dbc.network);
    model.appendMessage(EngineData);
    QVERIFY(model.setData(model.index(0, XIGBConfigMsgModel::LengthColumn), QStringLiteral("2")));
    QVERIFY(model.setData(model.index(0, XIGBConfigMsgModel::FirstByteColumn + 1), QStringLiteral("aB")));
    QCOMPARE(cell(model, 0, XIGBConfigMsgModel::FirstByteColumn + 1), QStringLiteral("AB"));
    QVERIFY(model.setData(model.index(0, XIGBConfigMsgModel::FirstByteColumn + 5), QStringLiteral("11")));
    QCOMPARE(m_messages.first().dataLength(), 2);
    QVERIFY(!model.data(model.index(0, XIGBConfigMsgModel::FirstByteColumn + 5)).isValid());
    QVERIFY(!model.setData(model.index(0, XIGBConfigMsgModel::MoreColumn), QStringLiteral("1")));
    QVERIFY(!model.setData(model.index(0, XIGBConfigMsgModel::NameColumn), QStringLiteral("x")));
}

// The copy goes directly below its source and the later messages move down one row. The table has
// 256 rows before and after, so only contents change for a view.
void GeneratorTablesTest::cloneAnnouncesChangedRowsNotInsertion()
{
    XIGBConfigMsgModel model(BusCan1, &m_messages, &m_dbc.network);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    for (uint id : {0x10u, 0x20u, 0x30u, 0x40u, 0x50u})
        model.appendMessage(id);
    model.setActiveRow(2);
    QVERIFY(model.setData(model.index(2, XIGBConfigMsgModel::CommentColumn), QStringLiteral("mine")));
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy header(&model, &QAbstractItemModel::headerDataChanged);
    model.cloneRow(2);
    QCOMPARE(m_messages.size(), 6);
    QCOMPARE(inserted.size(), 0);
    QCOMPARE(changed.size(), 1);
    // Announced from the source row 2 to the last filled row: 0x30 is now in 2 and 3, 0x40 in 4
    // and 0x50 in 5.
    QCOMPARE(changed.first().at(0).toModelIndex().row(), 2);
    QCOMPARE(changed.first().at(1).toModelIndex().row(), 5);
    QCOMPARE(header.size(), 1);
    QCOMPARE(model.rowCount(), 256);
    QCOMPARE(cell(model, 3, XIGBConfigMsgModel::IdColumn), QStringLiteral("0x30"));
    QCOMPARE(cell(model, 3, XIGBConfigMsgModel::CommentColumn), QStringLiteral("mine"));
    QCOMPARE(model.activeRow(), 2);
    model.cloneRow(6); // empty row
    model.cloneRow(-1);
    QCOMPARE(m_messages.size(), 6);
}

// After the active row is removed the row before it becomes active, or row 0 if it was the first,
// and -1 once the list is empty.
void GeneratorTablesTest::removeMovesActiveRowAndEmptiesOnLast()
{
    XIGBConfigMsgModel model(BusCan1, &m_messages, &m_dbc.network);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.appendMessage(0x10);
    model.appendMessage(0x20);
    model.setActiveRow(0);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy active(&model, &XIGBConfigMsgModel::activeMsgIdxChanged);
    model.removeRow(0);
    QCOMPARE(removed.size(), 0);
    QCOMPARE(m_messages.size(), 1);
    QCOMPARE(model.activeRow(), 0);
    QCOMPARE(model.headerData(0, Qt::Vertical).toString(), QStringLiteral(" > "));
    QVERIFY(!model.data(model.index(1, XIGBConfigMsgModel::IdColumn)).isValid());
    model.removeRow(0);
    QVERIFY(m_messages.isEmpty());
    QCOMPARE(active.last().at(0).toInt(), -1);
    QCOMPARE(model.headerData(0, Qt::Vertical).toString(), QStringLiteral("   "));
    model.removeRow(0); // nothing left
    // One signal for each of the two real removals, even the first, which left the row number at 0
    // but put another message there.
    QCOMPARE(active.size(), 2);
}

void GeneratorTablesTest::enableAllAndResetMessage()
{
    XIGBConfigMsgModel model(BusCan1, &m_messages, &m_dbc.network);
    model.appendMessage(EngineData);
    model.appendMessage(Cyclic);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.setAllEnabled(true);
    QCOMPARE(changed.size(), 2);
    QCOMPARE(checkState(model, 1, XIGBConfigMsgModel::EnableColumn), int(Qt::Checked));

    // The sender has sent once and started the first delay.
    m_messages[1].setFirstDelayPending(false);
    m_messages[1].sendTimings()[0].sendsDone = 1;
    m_messages[1].sendTimings()[0].elapsed = 30;
    // Clears the enabled flag, the send count and the elapsed time, so the next start counts from
    // the beginning.
    model.resetMessage(1);
    QVERIFY(!m_messages.at(1).isEnabled());
    QCOMPARE(m_messages.at(1).sendTimings().first().sendsDone, 0);
    QCOMPARE(m_messages.at(1).sendTimings().first().elapsed, qint64(0));
    QVERIFY(!m_messages.at(1).isFirstDelayPending()); // the flag only, no re-arming

    model.setAllEnabled(false);
    QCOMPARE(checkState(model, 0, XIGBConfigMsgModel::EnableColumn), int(Qt::Unchecked));
}

void GeneratorTablesTest::writesHoldTheBlockMutex()
{
    // A writer that found the mutex free would finish; one that waits for
    // it is still blocked while we hold it.
    XIGBConfigMsgModel model(BusCan1, &m_messages, &m_dbc.network, nullptr, &m_mutex);
    // Has to come before the lock: a write that takes the mutex while this thread holds it would
    // wait for itself.
    model.appendMessage(EngineData);
    m_mutex.lock();
    QThread *writer = QThread::create([&model] {
        model.setAllEnabled(true);
    });
    writer->start();
    // wait() gives false when the time runs out, here 200 ms, with the writer still not finished.
    QVERIFY(!writer->wait(200));
    QVERIFY(!m_messages.first().isEnabled());
    m_mutex.unlock();
    // The limit is generous for slow machines, yet turns a writer that stays blocked into a
    // failure and not a hang.
    QVERIFY(writer->wait(20000));
    // The caller owns a thread from create(), and it must have finished before it is deleted.
    delete writer;
    QVERIFY(m_messages.first().isEnabled());
}

// A pointer taken from record() has to keep finding its message while rows before it go away: row
// 1, then 0, and -1 once the message itself is removed.
void GeneratorTablesTest::rowOfRecordFollowsTheList()
{
    XIGBConfigMsgModel model(BusCan1, &m_messages, &m_dbc.network);
    model.appendMessage(0x10);
    model.appendMessage(0x20);
    const XFrameData *second = model.record(1);
    QCOMPARE(model.rowOfRecord(second), 1);
    model.removeRow(0);
    QCOMPARE(model.rowOfRecord(second), 0);
    model.removeRow(0);
    QCOMPARE(model.rowOfRecord(second), -1);
}

// Without an active message the signal table has eight read-only placeholder rows; with one it has
// a row per signal, which may be none. The change in row count is announced as a model reset.
void GeneratorTablesTest::signalTableFollowsActiveMessage()
{
    XIGBConfigMsgModel messages(BusCan1, &m_messages, &m_dbc.network);
    XIGBConfigSignalModel model(BusCan1, &m_messages, &m_dbc.network);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // Nothing else joins the two models in this test; the connection carries the active row
    // across.
    connect(&messages, &XIGBConfigMsgModel::activeMsgIdxChanged, &model,
            &XIGBConfigSignalModel::activeMsgIdxChanged);
    QCOMPARE(model.rowCount(), 8);
    QVERIFY(!(model.flags(model.index(0, 1)) & Qt::ItemIsEditable));
    messages.appendMessage(EngineData);
    messages.appendMessage(0x7AB);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    messages.selectRow(0);
    QCOMPARE(reset.size(), 1);
    QCOMPARE(model.rowCount(), 4);
    messages.selectRow(1); // no signals: no rows at all
    QCOMPARE(model.rowCount(), 0);
    messages.selectRow(5); // empty row: nothing happens
    QCOMPARE(model.activeMsgRow(), 1);
    // Calls the slot directly, past the message model, which ignored row 5 above; an unusable row
    // counts as no active message.
    model.activeMsgIdxChanged(7); // past the messages
    QCOMPARE(model.rowCount(), 8);
    messages.removeRow(1);
    messages.removeRow(0);
    QCOMPARE(model.activeMsgRow(), -1);
    QCOMPARE(model.rowCount(), 8);
}

// Column 1 is the raw value and column 2 the physical one; editing either changes the other. Name,
// unit and range are read-only.
void GeneratorTablesTest::signalValuesShownAndEdited()
{
    XIGBConfigMsgModel messages(BusCan1, &m_messages, &m_dbc.network);
    XIGBConfigSignalModel model(BusCan1, &m_messages, &m_dbc.network);
    messages.appendMessage(EngineData);
    model.activeMsgIdxChanged(0);
    // Rows in the record's signal order: find them by name.
    QMap<QString, int> rows;
    for (int row = 0; row < model.rowCount(); ++row)
        rows.insert(cell(model, row, 0), row);
    QCOMPARE(rows.size(), 4);
    const int speed = rows.value(QStringLiteral("Speed"));
    const int gear = rows.value(QStringLiteral("Gear"));
    const int temp = rows.value(QStringLiteral("Temp"));

    // The raw cell rounds 2.6 to 3, but the physical value comes from the unrounded number: 2.6 *
    // 0.1 = 0.26.
    QVERIFY(model.setData(model.index(speed, 1), 2.6));
    QCOMPARE(cell(model, speed, 1), QStringLiteral("3"));
    QCOMPARE(model.data(model.index(speed, 2)).toDouble(), 0.26);
    QVERIFY(model.setData(model.index(speed, 2), 12.3));
    QCOMPARE(cell(model, speed, 1), QStringLiteral("123"));

    // Raw 3 has a text and shows it in the physical column. Raw 2 has none, so the number appears:
    // 2 * 0.5 = 1.
    QVERIFY(model.setData(model.index(gear, 1), 3));
    QCOMPARE(cell(model, gear, 2), QStringLiteral("Third"));
    QVERIFY(model.setData(model.index(gear, 1), 2));
    QCOMPARE(model.data(model.index(gear, 2)).toDouble(), 1.0);
    // Needs more than the default six significant digits, with which QString::number would turn
    // 1234567 into 1.23457e+06.
    QCOMPARE(cell(model, gear, 4), QStringLiteral("Value Range: 0 ~ 1234567"));
    QCOMPARE(cell(model, temp, 3), QString::fromUtf8("°C"));
    QCOMPARE(cell(model, temp, 4), QStringLiteral("Value Range: -40 ~ 100"));
    QCOMPARE(cell(model, speed, 3), QStringLiteral("km/h"));

    QVERIFY(!model.setData(model.index(speed, 0), QStringLiteral("x")));
    QVERIFY(!model.setData(model.index(speed, 3), QStringLiteral("x")));
    QVERIFY(!model.setData(model.index(speed, 4), QStringLiteral("x")));
    QVERIFY(!model.setData(model.index(speed, 1), 5, Qt::DisplayRole));
    QVERIFY(!(model.flags(model.index(speed, 0)) & Qt::ItemIsEditable));
    QVERIFY(!(model.flags(model.index(speed, 3)) & Qt::ItemIsEditable));
    QVERIFY(model.flags(model.index(speed, 2)) & Qt::ItemIsEditable);
}

// A payload has to carry the number the table shows: rounded like the raw cell, with negatives in
// two's complement.
void GeneratorTablesTest::encodeWritesShownRawAndTwosComplement()
{
    XFrameData frame;
    frame.initFromDbcMessage(EngineData, &m_dbc.network, BusCan1);
    int temp = -1, speed = -1;
    for (int i = 0; i < frame.signalValues().size(); ++i) {
        if (frame.signalValues().at(i).signal.signalName() == QLatin1String("Temp"))
            temp = i;
        if (frame.signalValues().at(i).signal.signalName() == QLatin1String("Speed"))
            speed = i;
    }
    QVERIFY(temp >= 0 && speed >= 0);
    frame.signalValues()[temp].rawValue = -5;
    QVERIFY(SignalCoding::encodeSignal(&frame, temp));
    // -5 in eight bits is 256 - 5 = 251, or 0xFB.
    QCOMPARE(quint8(frame.data().at(5)), quint8(0xFB));
    frame.signalValues()[speed].rawValue = 2.5; // shown as 3
    QVERIFY(SignalCoding::encodeSignal(&frame, speed));
    // Dropping the fraction would write 2 here.
    QCOMPARE(quint8(frame.data().at(0)), quint8(3));
    QVERIFY(!SignalCoding::encodeSignal(&frame, 99));
}

// The signal list still comes from the 64-byte database message after the frame is cut to 8, so it
// holds a signal whose bits are no longer in the payload. Encoding it must neither change nor
// lengthen the bytes.
void GeneratorTablesTest::encodeAndDecodeStayInsideShortPayload()
{
    XFrameData frame;
    frame.initFromDbcMessage(FdData, &m_dbc.network, BusCan1);
    frame.resizeData(8);
    const QByteArray before = frame.data();
    int tail = -1;
    for (int i = 0; i < frame.signalValues().size(); ++i) {
        if (frame.signalValues().at(i).signal.signalName() == QLatin1String("Tail"))
            tail = i;
    }
    QVERIFY(tail >= 0);
    frame.signalValues()[tail].rawValue = 0xAA;
    SignalCoding::encodeSignal(&frame, tail);
    QCOMPARE(frame.data(), before);
    SignalCoding::decodeSignals(&frame);
    // A signal outside the payload decodes to zero, whatever raw value was set before.
    QCOMPARE(frame.signalValues().at(tail).phyValue, 0.0);
}

void GeneratorTablesTest::decodeSetsValuesFromBytes()
{
    XFrameData frame;
    frame.initFromDbcMessage(EngineData, &m_dbc.network, BusCan1);
    // Little-endian: bytes 0 and 1 are E8 03, so Speed is 0x03E8 = 1000 raw and 100 physical. Byte
    // 2 is Gear with 6, scaled to 3.
    frame.setData(QByteArray::fromHex("e803060000f6ff00"));
    SignalCoding::decodeSignals(&frame);
    for (const FrameSignalValue &value : frame.signalValues()) {
        const QString name = value.signal.signalName();
        if (name == QLatin1String("Speed")) {
            QCOMPARE(value.rawValue, 1000.0);
            QCOMPARE(value.phyValue, 100.0);
        } else if (name == QLatin1String("Gear")) {
            QCOMPARE(value.rawValue, 6.0);
            QCOMPARE(value.phyValue, 3.0);
        } else if (name == QLatin1String("Temp")) {
            // Byte 5 is F6: 246 - 256 = -10, as Temp is signed.
            QCOMPARE(value.phyValue, -10.0);
        } else if (name == QLatin1String("Level")) {
            // Byte 6 is FF and Level is unsigned, so it is not read as -1.
            QCOMPARE(value.phyValue, 255.0);
        }
    }
}

CORVANE_TEST_CLASS(GeneratorTablesTest);

#include "tst_generatortables.moc"
