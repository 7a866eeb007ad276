/*
 * Checks how a frame becomes the text of a cell, how its identity becomes a 64-bit key and a
 * readable text, how such a text is read back, and how the row item stores cells and children.
 * Most tests run from a table: Qt Test calls the matching _data function first, then runs the test
 * once for each row, which fetches its values by column name. The key tests join formatting and
 * parsing, so a change to one notation has to be made on both sides. The last two tests build
 * small item trees by hand and need neither a model nor a view.
 */
#include "testregistry.h"
#include "tracetestframes.h"

#include <views/tracecolumn.h>
#include <views/tracetreeitem.h>

#include <QtTest>

// Qt Test finds the tests through the meta-object: private slots run in declaration order, and a
// slot ending in _data only feeds the slot with the rest of its name. Rename both together, or the
// test runs without its table.
class TraceCellsTest : public QObject
{
    Q_OBJECT

private slots:
    void columnTitles_data();
    void columnTitles();
    void cellTexts_data();
    void cellTexts();
    void frameKeys_data();
    void frameKeys();
    void keyTexts_data();
    void keyTexts();
    void idEntries_data();
    void idEntries();
    void itemChildrenAndRemoval();
    void copiesKeepFrameAndFlags();
};

void TraceCellsTest::columnTitles_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("toolTip");
    // Qt Test converts a plain string literal to QString here. For other values the streamed type
    // has to be exactly the type given to addColumn().
    QTest::newRow("time") << 0 << "Time" << "Absolute/Relative time";
    QTest::newRow("id") << 2 << "ID" << "Identify";
    QTest::newRow("cycle") << 9 << "Cycle" << "";
    // Ids 10 and -1 lie just outside the used range on either side. The lookup has to answer with
    // empty texts there, not fail.
    QTest::newRow("10") << 10 << "" << "";
    QTest::newRow("-1") << -1 << "" << "";
}

void TraceCellsTest::columnTitles()
{
    QFETCH(int, column);
    QFETCH(QString, title);
    QFETCH(QString, toolTip);
    QCOMPARE(traceColumnTitle(column), title);
    QCOMPARE(TraceColumnMap::entry(column).toolTip, toolTip);
    QCOMPARE(TraceColumn(column).title, title);
    // A title passed by the caller wins over the one looked up by column id.
    QCOMPARE(TraceColumn(column, QStringLiteral("Own")).title, QStringLiteral("Own"));
}

void TraceCellsTest::cellTexts_data()
{
    QTest::addColumn<FrameDataWrapper>("frame");
    QTest::addColumn<int>("column");
    QTest::addColumn<QVariant>("cell");

    // The stamp counts milliseconds and the cell shows seconds with three decimals, so 12345 gives
    // "12.345". The length is passed along with the bytes, so the array does not depend on a
    // terminating zero.
    const FrameDataWrapper can = TraceTest::frame(BusCan1, 0x123, QByteArray("\x0a\xff\x10", 3),
                                                  12345, true, QStringLiteral("Success"));
    const FrameDataWrapper tx = TraceTest::frame(BusCan1, 0x123, QByteArray(), 0, false);
    const FrameDataWrapper fr = TraceTest::flexRayFrame(0x21, 1, 4, QByteArray("\x01", 1));
    const FrameDataWrapper frNoRep = TraceTest::flexRayFrame(0x21, 12, 0, QByteArray());

    QTest::newRow("time") << can << 0 << QVariant(QStringLiteral("12.345"));
    QTest::newRow("channel") << can << 1 << QVariant(QStringLiteral("CAN 1"));
    QTest::newRow("id") << can << 2 << QVariant(QStringLiteral("0x0123"));
    QTest::newRow("dir rx") << can << 5 << QVariant(QStringLiteral("Rx"));
    QTest::newRow("dir tx") << tx << 5 << QVariant(QStringLiteral("Tx"));
    QTest::newRow("data") << can << 7 << QVariant(QStringLiteral("0a ff 10"));
    // A frame without data still gives a valid QVariant that holds an empty string, unlike an
    // unknown column, which gives an invalid one.
    QTest::newRow("no data") << tx << 7 << QVariant(QString());
    QTest::newRow("fr channel") << fr << 1 << QVariant(QStringLiteral("FlexRay 1 A"));
    QTest::newRow("fr id") << fr << 2 << QVariant(QStringLiteral("0x21 [ 1, 4]"));
    // Base cycle and repetition are padded to two places, so 1 is written " 1" while 12 fills the
    // field. A repetition of 0 is written as a dash.
    QTest::newRow("fr id no repetition") << frNoRep << 2 << QVariant(QStringLiteral("0x21 [12, -]"));
    // The Cycle cell is not the base cycle from the ID cell. This frame has base cycle 1 and
    // repetition 4, and 17 fits them because 17 = 1 + 4 * 4.
    QTest::newRow("fr cycle") << fr << 9 << QVariant(QStringLiteral("17"));
    QTest::newRow("column 10") << can << 10 << QVariant();
}

void TraceCellsTest::cellTexts()
{
    QFETCH(FrameDataWrapper, frame);
    QFETCH(int, column);
    QFETCH(QVariant, cell);
    QCOMPARE(traceCellData(column, frame), cell);
}

void TraceCellsTest::frameKeys_data()
{
    QTest::addColumn<int>("busType");
    QTest::addColumn<quint32>("id");
    QTest::addColumn<quint32>("baseCycle");
    QTest::addColumn<quint32>("repetition");
    QTest::addColumn<quint64>("key");
    // With bus type 4 the id goes into the upper 32 bits, the base cycle starts at bit 16 and the
    // repetition at bit 0. Only the low byte of the base cycle counts: 0x101 becomes 0x01, which
    // gives 0x21 << 32 | 0x01 << 16 | 4.
    QTest::newRow("flexray") << 4 << 0x21u << 0x101u << 4u << Q_UINT64_C(0x0000002100010004);
    // For this bus type the key is the id alone. Base cycle 1 and repetition 2 are passed to show
    // that they leave no trace in it.
    QTest::newRow("can") << 0 << 0x7FFu << 1u << 2u << Q_UINT64_C(0x7FF);
    // The id must be widened as an unsigned number. Going through a signed int would fill the
    // upper half with ones and give 0xFFFFFFFF80000000.
    QTest::newRow("can 2^31") << 1 << 0x80000000u << 0u << 0u << Q_UINT64_C(0x80000000);
}

void TraceCellsTest::frameKeys()
{
    QFETCH(int, busType);
    QFETCH(quint32, id);
    QFETCH(quint32, baseCycle);
    QFETCH(quint32, repetition);
    QFETCH(quint64, key);
    QCOMPARE(frameInfoKey(busType, id, baseCycle, repetition), key);
}

void TraceCellsTest::keyTexts_data()
{
    QTest::addColumn<bool>("flexRay");
    QTest::addColumn<quint32>("id");
    QTest::addColumn<quint32>("baseCycle");
    QTest::addColumn<quint32>("repetition");
    QTest::addColumn<QString>("text");
    QTest::newRow("fr no repetition") << true << 0x21u << 1u << 0u << "0x21 [ 1, -]";
    QTest::newRow("fr") << true << 0x21u << 1u << 4u << "0x21 [ 1, 4]";
    // The CAN id is padded to whole bytes, so the three digits of 0x123 become four.
    QTest::newRow("can") << false << 0x123u << 0u << 0u << "0x0123";
}

void TraceCellsTest::keyTexts()
{
    QFETCH(bool, flexRay);
    QFETCH(quint32, id);
    QFETCH(quint32, baseCycle);
    QFETCH(quint32, repetition);
    QFETCH(QString, text);
    QCOMPARE(frameInfoKeyText(flexRay, id, baseCycle, repetition), text);

    // The text reads back to the same key.
    quint32 readId = 0;
    quint8 readCycle = 0, readRepetition = 0;
    int kind = -1;
    // The dash for "no repetition" reads back as 0, so the first table row survives the round trip
    // as well.
    QVERIFY(parseIdFilterText(text, &readId, &readCycle, &readRepetition, &kind));
    QCOMPARE(readId, id);
    QCOMPARE(kind, flexRay ? 1 : 0);
    // A CAN text carries no cycle and no repetition, so for CAN the id and the kind are all there
    // is to compare.
    if (flexRay) {
        QCOMPARE(frameInfoKey(4, readId, readCycle, readRepetition),
                 frameInfoKey(4, id, baseCycle, repetition));
    }
}

// The table fixes how lenient the parser is: in every row but the last the text is accepted, even
// when it holds no number. Kind is 0 for a plain id and 1 for a FlexRay entry with brackets.
void TraceCellsTest::idEntries_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<quint32>("id");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("baseCycle");  // -1: left untouched
    QTest::addColumn<int>("repetition"); // -1: left untouched
    QTest::newRow("hex") << "0x1f" << true << 31u << 0 << -1 << -1;
    QTest::newRow("x hex") << "X1F" << true << 31u << 0 << -1 << -1;
    QTest::newRow("decimal") << "31" << true << 31u << 0 << -1 << -1;
    QTest::newRow("binary") << "B101" << true << 5u << 0 << -1 << -1;
    // A character that is not a binary digit counts as 0 but keeps its place, so "1x1" reads as
    // 101, which is 5.
    QTest::newRow("binary odd chars") << "B1x1" << true << 5u << 0 << -1 << -1;
    QTest::newRow("empty") << "" << true << 0u << 0 << -1 << -1;
    QTest::newRow("bare 0x") << "0x" << true << 0u << 0 << -1 << -1;
    QTest::newRow("bare B") << "B" << true << 0u << 0 << -1 << -1;
    // A one followed by 40 zeros sets bit 40 only. The id keeps the low 32 bits, and they are all
    // zero.
    QTest::newRow("bit 40") << QStringLiteral("B1") + QString(40, QLatin1Char('0')) << true << 0u
                            << 0 << -1 << -1;
    QTest::newRow("not a number") << "abc" << true << 0u << 0 << -1 << -1;
    // Digits above 32 bits are cut off, not refused: 0x100000123 keeps 0x123.
    QTest::newRow("wider than 32 bits") << "0x100000123" << true << 0x123u << 0 << -1 << -1;
    QTest::newRow("2^31 and above") << "4294967295" << true << 0xFFFFFFFFu << 0 << -1 << -1;
    QTest::newRow("flexray") << "0x21 [ 1, 4]" << true << 0x21u << 1 << 1 << 4;
    QTest::newRow("flexray dash") << "0x21 [ 1, -]" << true << 0x21u << 1 << 1 << 0;
    // The base cycle is stored in 8 bits: 300 - 256 = 44.
    QTest::newRow("flexray low 8 bits") << "0x21 [300,4]" << true << 0x21u << 1 << 44 << 4;
    // The one refused text. Id and kind are already set when the bracket turns out to be
    // incomplete, while both cycle values stay untouched.
    QTest::newRow("flexray one number") << "0x21 [1]" << false << 0x21u << 1 << -1 << -1;
}

void TraceCellsTest::idEntries()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(quint32, id);
    QFETCH(int, kind);
    QFETCH(int, baseCycle);
    QFETCH(int, repetition);
    // The start values are chosen so that no table row expects them. If 0xDEAD or kind -1 were
    // still there, the parser would have skipped an output, while a remaining 99 proves that a
    // cycle value was left alone.
    quint32 readId = 0xDEAD;
    quint8 readCycle = 99, readRepetition = 99;
    int readKind = -1;
    QCOMPARE(parseIdFilterText(text, &readId, &readCycle, &readRepetition, &readKind), ok);
    QCOMPARE(readId, id);
    QCOMPARE(readKind, kind);
    QCOMPARE(int(readCycle), baseCycle < 0 ? 99 : baseCycle);
    QCOMPARE(int(readRepetition), repetition < 0 ? 99 : repetition);
}

// Covers the bounds of the child list, the row number an item works out for itself, and cells
// stored by column id.
void TraceCellsTest::itemChildrenAndRemoval()
{
    TraceTreeItem root(QList<QVariant>{QStringLiteral("header")}, nullptr, FrameRow);
    // Naming the parent in the constructor does not attach the item. Only appendChild() puts it
    // into the list and makes it count.
    for (int i = 0; i < 3; ++i)
        root.appendChild(new TraceTreeItem(QList<QVariant>{i}, &root, FrameRow));
    QCOMPARE(root.child(-1), nullptr);
    QCOMPARE(root.child(3), nullptr);
    QCOMPARE(root.child(2)->row(), 2);
    // An item without a parent has no position to look up and reports row 0.
    QCOMPARE(root.row(), 0);

    // A range that reaches past the end is refused as a whole: with three children, a request for
    // four removes none, not three.
    QVERIFY(!root.removeChildren(0, 4));
    QCOMPARE(root.childCount(), 3);
    QVERIFY(!root.removeChildren(-1, 1));
    // Removing zero rows at a valid position succeeds and changes nothing.
    QVERIFY(root.removeChildren(2, 0));
    QCOMPARE(root.childCount(), 3);

    // The pointer stays valid because only the sibling before it is removed. Its row then has to
    // go from 2 to 1.
    TraceTreeItem *last = root.child(2);
    QVERIFY(root.removeChildren(0, 1));
    QCOMPARE(root.childCount(), 2);
    QCOMPARE(last->row(), 1); // a stale position is found again
    root.removeAllChildren();
    QCOMPARE(root.childCount(), 0);

    QMap<int, QVariant> cells{{0, 1}, {2, 2}, {7, 3}};
    TraceTreeItem sparse(cells, nullptr, FrameRow);
    // columnCount() counts the filled cells, not the highest column id: ids 0, 2 and 7 make 3.
    // Filling the gap at id 1 below makes it 4.
    QCOMPARE(sparse.columnCount(), 3);
    QVERIFY(!sparse.data(1).isValid());
    QVERIFY(sparse.setData(1, QStringLiteral("x")));
    QCOMPARE(sparse.columnCount(), 4);

    // The Info cell decides the error look.
    TraceTreeItem ok(QMap<int, QVariant>{{8, QStringLiteral("Success")}}, nullptr, FrameRow);
    TraceTreeItem bad(QMap<int, QVariant>{{8, QStringLiteral("Bit Error")}}, nullptr, FrameRow);
    QVERIFY(!ok.isErrorRow());
    QVERIFY(bad.isErrorRow());
}

// Two ways to duplicate a row: the copy constructor takes cells, frame and flags but no children,
// while cloneTraceItem() takes the whole subtree.
void TraceCellsTest::copiesKeepFrameAndFlags()
{
    const FrameDataWrapper w = TraceTest::frame(BusCan1, 0x10, QByteArray("\x01", 1), 0, false);
    TraceTreeItem root(QMap<int, QVariant>(), nullptr, FrameRow);
    auto *row = new TraceTreeItem(QMap<int, QVariant>{{0, QStringLiteral("t")}}, &root, FrameRow);
    root.appendChild(row);
    row->frame = w.data;
    row->rx = false;
    row->multiTx = true;
    auto *child = new TraceTreeItem(QList<QVariant>{QStringLiteral("raw")}, row, RawDataRow);
    row->appendChild(child);
    // The tree is three levels deep on purpose, so a clone that copied direct children only would
    // be caught.
    child->appendChild(new TraceTreeItem(QList<QVariant>{QStringLiteral("line")}, child, RawDataRow));

    TraceTreeItem copy(*row, nullptr);
    QCOMPARE(copy.childCount(), 0);
    QVERIFY(copy.multiTx);
    QVERIFY(!copy.rx);
    QCOMPARE(copy.frame, w.data);

    TraceTreeItem other(QMap<int, QVariant>(), nullptr, FrameRow);
    TraceTreeItem *clone = cloneTraceItem(row, &other);
    // The clone knows its new parent but is not in that parent's list yet. Appending it is left to
    // the caller.
    other.appendChild(clone);
    QVERIFY(clone->multiTx);
    QCOMPARE(clone->parentItem(), &other);
    QCOMPARE(clone->childCount(), 1);
    // Parent links have to lead into the new tree. A link kept from the source would dangle once
    // the source rows are deleted below.
    QCOMPARE(clone->child(0)->parentItem(), clone);
    QCOMPARE(clone->child(0)->child(0)->data(0).toString(), QStringLiteral("line"));
    QCOMPARE(clone->child(0)->kind, quint8(RawDataRow));
    // The key is worked out from the frame the item holds, so this also shows that the clone took
    // the frame along.
    QCOMPARE(itemFrameInfoKey(0, clone), quint64(0x10));
    root.removeAllChildren(); // the clone stands on its own
    QCOMPARE(clone->child(0)->child(0)->data(0).toString(), QStringLiteral("line"));
}

// The class sits in a .cpp file, so its moc output has to be included after it. Without that
// include the meta-object is undefined and the program does not link.
CORVANE_TEST_CLASS(TraceCellsTest);
#include "tst_tracecells.moc"
