/*
 * Checks the hex payload editor at three levels: HexItemModel on its own, HexValidator on its own,
 * and the whole HexEditDialog driven by key events. Model and dialog get a pointer to a byte array
 * owned by the test and write into it in place, so the tests compare the array itself after an
 * edit. The array is declared before the model or dialog and so outlives it. The grid is fixed at
 * 8 by 8 cells, whatever the payload's length.
 */
#include "testregistry.h"

#include <simulation/generatortablestyle.h>
#include <simulation/hexeditdialog.h>
#include <simulation/hexitemmodel.h>
#include <simulation/hexlineedit.h>
#include <simulation/hextableview.h>

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QPalette>
#include <QtTest>

namespace {

// 00 01 02 ... of the given size.
QByteArray counting(int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char(i);
    return bytes;
}

// Sets the selection alone and leaves the current cell where it was, so copy and paste are tested
// by what is selected.
void selectCells(QTableView *view, int top, int left, int bottom, int right)
{
    const QAbstractItemModel *model = view->model();
    view->selectionModel()->select(QItemSelection(model->index(top, left), model->index(bottom, right)),
                                   QItemSelectionModel::ClearAndSelect);
}

// Null unless the cell has an open editor, so it also serves to ask whether one is open.
HexLineEdit *editorAt(QTableView *view, int row, int column)
{
    return qobject_cast<HexLineEdit *>(view->indexWidget(view->model()->index(row, column)));
}

} // namespace

class HexEditorTest : public QObject
{
    Q_OBJECT

private slots:
    void dialogLooks();
    void gridShowsAtMost64Bytes_data();
    void gridShowsAtMost64Bytes();
    void headersNameColumnsAndRowOffsets();
    void rowsReadAsTwoGroupsOfFour();
    void cellWrites_data();
    void cellWrites();
    void typingTwoDigitsMovesOn();
    void upAndDownStayInTheCell();
    void keysWithoutSelectionDoNothing();
    void copyGivesTabSeparatedLines();
    void deleteChangesNothing();
    void paste_data();
    void paste();
    void validatorWantsTheFullLength_data();
    void validatorWantsTheFullLength();
};

void HexEditorTest::dialogLooks()
{
    QByteArray payload = counting(8);
    HexEditDialog dialog(&payload);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Hex Data Editor"));
    QCOMPARE(dialog.size(), QSize(460, 300));
    QCOMPARE(dialog.styleSheet(), QString::fromLatin1(GeneratorTableStyleSheet));
    for (int column = 0; column < 8; ++column)
        QCOMPARE(dialog.tableView()->columnWidth(column), 32);
    // The default when the dialog is given no limit: -1 lets the payload grow.
    QCOMPARE(dialog.itemModel()->maximumLength(), -1);
}

// The byte number is row * 8 + column: row 1, column 3 is byte 11, shown as 0B, and row 7, column
// 7 is byte 63, shown as 3F.
void HexEditorTest::gridShowsAtMost64Bytes_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("text"); // empty: not a byte cell

    QTest::newRow("12 bytes: first row") << 12 << 0 << 7 << "07";
    QTest::newRow("12 bytes: last byte") << 12 << 1 << 3 << "0B";
    QTest::newRow("12 bytes: past the end") << 12 << 1 << 4 << QString();
    QTest::newRow("12 bytes: last row") << 12 << 7 << 0 << QString();
    QTest::newRow("100 bytes: byte 63 is the last shown") << 100 << 7 << 7 << "3F";
    QTest::newRow("100 bytes: column past the row") << 100 << 0 << 8 << QString();
    QTest::newRow("empty payload") << 0 << 0 << 0 << QString();
}

void HexEditorTest::gridShowsAtMost64Bytes()
{
    QFETCH(int, size);
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(QString, text);
    QByteArray payload = counting(size);
    HexItemModel model(&payload);
    QCOMPARE(model.rowCount(), 8);
    QCOMPARE(model.columnCount(), 8);
    // Column 8 does not exist, so that case gets an invalid index; data() and flags() must answer
    // it like an empty cell.
    const QModelIndex index = model.index(row, column);
    QCOMPARE(model.data(index).toString(), text);
    if (text.isEmpty()) {
        // Neither selectable nor editable, and nothing else to show.
        QCOMPARE(model.flags(index), Qt::ItemFlags(Qt::ItemIsEnabled));
        QVERIFY(!model.data(index, Qt::BackgroundRole).isValid());
        QVERIFY(!model.data(index, Qt::TextAlignmentRole).isValid());
    } else {
        QVERIFY(model.flags(index) & Qt::ItemIsEditable);
        QVERIFY(model.flags(index) & Qt::ItemIsSelectable);
        QCOMPARE(model.data(index, Qt::TextAlignmentRole).toInt(), 0x84);
    }
}

// A row header is the offset of the row's first byte: row 3 starts at 3 * 8 = 24, or 0x18.
void HexEditorTest::headersNameColumnsAndRowOffsets()
{
    QByteArray payload = counting(8);
    HexItemModel model(&payload);
    QStringList columns;
    for (int section = 0; section < 8; ++section)
        columns << model.headerData(section, Qt::Horizontal).toString();
    QCOMPARE(columns, (QStringList{"00", "01", "02", "03", "04", "05", "06", "07"}));
    QStringList rows;
    for (int section = 0; section < 8; ++section)
        rows << model.headerData(section, Qt::Vertical).toString();
    QCOMPARE(rows, (QStringList{"0x00", "0x08", "0x10", "0x18", "0x20", "0x28", "0x30", "0x38"}));
    QVERIFY(!model.headerData(8, Qt::Horizontal).isValid());
    QVERIFY(!model.headerData(8, Qt::Vertical).isValid());
    QVERIFY(!model.headerData(0, Qt::Horizontal, Qt::ToolTipRole).isValid());
}

// Columns 3 and 4 are the border between the groups; the second group has a slightly darker
// background.
void HexEditorTest::rowsReadAsTwoGroupsOfFour()
{
    QByteArray payload = counting(8);
    HexItemModel model(&payload);
    const QColor base = QApplication::palette().color(QPalette::Base);
    QCOMPARE(model.data(model.index(0, 3), Qt::BackgroundRole).value<QColor>(), base);
    QCOMPARE(model.data(model.index(0, 4), Qt::BackgroundRole).value<QColor>(), base.darker(110));
    QCOMPARE(model.data(model.index(0, 0), Qt::ForegroundRole).value<QColor>(),
             QApplication::palette().color(QPalette::Text));
}

// position is a byte number, and a maximum of -1 means no limit. The flags call a cell past the
// end not editable, yet setData on it can lengthen the payload.
void HexEditorTest::cellWrites_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("written");
    QTest::addColumn<QByteArray>("after");

    const QByteArray eight = QByteArray::fromHex("0001020304050607");
    QTest::newRow("two digits") << eight << -1 << 1 << "a5" << true << QByteArray::fromHex("00A5020304050607");
    // Only 12 is written; 34 does not spill into the next cell.
    QTest::newRow("more bytes write the first") << eight << -1 << 0 << "12 34" << true
                                                << QByteArray::fromHex("1201020304050607");
    QTest::newRow("one digit") << eight << -1 << 0 << "F" << true << QByteArray::fromHex("0F01020304050607");
    QTest::newRow("no hex digit") << eight << -1 << 0 << "zz" << false << eight;
    QTest::newRow("empty text") << eight << -1 << 0 << "" << false << eight;
    QTest::newRow("just past the end grows by one") << eight << -1 << 8 << "ff" << true
                                                    << QByteArray::fromHex("0001020304050607FF");
    // Byte 10 of an 8-byte payload: bytes 8 and 9 are filled with zeros and the length becomes 11.
    QTest::newRow("further out grows with zeros") << eight << -1 << 10 << "ff" << true
                                                  << QByteArray::fromHex("00010203040506070000FF");
    QTest::newRow("past the maximum length") << eight << 8 << 8 << "ff" << false << eight;
    QTest::newRow("inside the maximum length") << eight << 8 << 7 << "ff" << true
                                               << QByteArray::fromHex("00010203040506FF");
    // Unlike the growing cases above, byte 0 of an empty payload is refused although it is just
    // past the end.
    QTest::newRow("an empty payload cannot be edited") << QByteArray() << -1 << 0 << "01" << false
                                                       << QByteArray();
}

void HexEditorTest::cellWrites()
{
    QFETCH(QByteArray, payload);
    QFETCH(int, maximum);
    QFETCH(int, position);
    QFETCH(QString, text);
    QFETCH(bool, written);
    QFETCH(QByteArray, after);
    HexItemModel model(&payload);
    model.setMaximumLength(maximum);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    const QModelIndex index = model.index(position / 8, position % 8);
    QCOMPARE(model.setData(index, text), written);
    QCOMPARE(payload.toHex(), after.toHex());
    QCOMPARE(changed.size(), written ? 1 : 0);
    QVERIFY(!model.setData(index, QStringLiteral("01"), Qt::DisplayRole));
}

// Each full pair of digits is stored at once and opens the editor of the next byte, so a payload
// can be typed in one go.
void HexEditorTest::typingTwoDigitsMovesOn()
{
    QByteArray payload = counting(12);
    HexEditDialog dialog(&payload);
    dialog.show();
    HexTableView *view = dialog.tableView();
    const QModelIndex first = view->model()->index(0, 0);
    view->setCurrentIndex(first);
    view->edit(first);
    HexLineEdit *editor = editorAt(view, 0, 0);
    QVERIFY(editor);
    QCOMPARE(editor->text(), QStringLiteral("00"));
    editor->selectAll();
    // The key still removes the selected text, so the editor is left empty while the byte keeps
    // its value.
    QTest::keyClicks(editor, QStringLiteral("g"));
    QCOMPARE(editor->text(), QString()); // the mask refuses it
    QCOMPARE(payload.at(0), char(0));

    QTest::keyClicks(editor, QStringLiteral("a5"));
    QCOMPARE(quint8(payload.at(0)), quint8(0xA5));
    QCOMPARE(view->model()->index(0, 0).data().toString(), QStringLiteral("A5"));
    // The next editor may open through the event loop, so the test polls for it.
    QTRY_VERIFY_WITH_TIMEOUT(editorAt(view, 0, 1), kTryTimeoutMs);
    QCOMPARE(view->currentIndex(), view->model()->index(0, 1));

    // And so on along the payload, across the end of a row.
    for (int column = 1; column < 8; ++column) {
        HexLineEdit *next = editorAt(view, 0, column);
        QVERIFY(next);
        next->selectAll();
        QTest::keyClicks(next, QStringLiteral("ee"));
    }
    QTRY_VERIFY_WITH_TIMEOUT(editorAt(view, 1, 0), kTryTimeoutMs);
    // A5 and then seven EE: the first row is full, and the byte now being edited is still
    // unchanged.
    QCOMPARE(payload.left(8).toHex(), QByteArray("a5eeeeeeeeeeeeee"));
    QCOMPARE(payload.size(), 12);
}

// The editor has to keep these keys from the table, which would otherwise move to another row; the
// same editor must still be open afterwards.
void HexEditorTest::upAndDownStayInTheCell()
{
    QByteArray payload = counting(16);
    HexEditDialog dialog(&payload);
    dialog.show();
    HexTableView *view = dialog.tableView();
    const QModelIndex cell = view->model()->index(0, 2);
    view->setCurrentIndex(cell);
    view->edit(cell);
    HexLineEdit *editor = editorAt(view, 0, 2);
    QVERIFY(editor);
    QTest::keyClick(editor, Qt::Key_Down);
    QTest::keyClick(editor, Qt::Key_Up);
    QCOMPARE(view->currentIndex(), cell);
    QCOMPARE(editorAt(view, 0, 2), editor);
    QCOMPARE(payload, counting(16));
}

void HexEditorTest::keysWithoutSelectionDoNothing()
{
    QByteArray payload = counting(16);
    HexEditDialog dialog(&payload);
    dialog.show();
    HexTableView *view = dialog.tableView();
    view->setCurrentIndex(view->model()->index(0, 0));
    // setCurrentIndex also selects the cell, so the selection is cleared afterwards; what remains
    // is a current cell without a selection.
    view->clearSelection();
    // Put there so that a paste going by the current cell would show in the payload.
    QApplication::clipboard()->setText(QStringLiteral("FF FF"));
    QTest::keyClick(view, Qt::Key_Right);
    QTest::keyClick(view, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(view, Qt::Key_A);
    QCOMPARE(view->currentIndex(), view->model()->index(0, 0));
    QCOMPARE(payload, counting(16));
}

// Cells are joined by tabs and each row, the last included, ends with a newline. Rows 0 and 1,
// columns 2 to 5, are bytes 2 to 5 and 10 to 13.
void HexEditorTest::copyGivesTabSeparatedLines()
{
    QByteArray payload = counting(16);
    HexEditDialog dialog(&payload);
    dialog.show();
    HexTableView *view = dialog.tableView();
    selectCells(view, 0, 2, 1, 5);
    QApplication::clipboard()->clear();
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("02\t03\t04\t05\n0A\t0B\t0C\t0D\n"));
}

// The selected bytes keep both their values and their number; Delete neither zeroes nor shortens.
void HexEditorTest::deleteChangesNothing()
{
    QByteArray payload = counting(16);
    HexEditDialog dialog(&payload);
    dialog.show();
    HexTableView *view = dialog.tableView();
    selectCells(view, 0, 0, 1, 7);
    QTest::keyClick(view, Qt::Key_Delete);
    QCOMPARE(payload, counting(16));
}

// Bytes go in from the selected cell onwards and may lengthen the payload, up to the maximum and
// in no case past the 64 cells of the grid.
void HexEditorTest::paste_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<QByteArray>("after");

    // Starts at byte 6: bytes 6 and 7 are overwritten and byte 8 is added.
    QTest::newRow("across the end of a row, growing the payload")
        << 8 << -1 << 0 << 6 << "01 02 03" << QByteArray::fromHex("000102030405010203");
    QTest::newRow("a classic CAN frame stops at 8 bytes")
        << 8 << 8 << 0 << 6 << "01 02 03" << QByteArray::fromHex("0001020304050102");
    QTest::newRow("inside the payload")
        << 12 << -1 << 1 << 0 << "aabb" << QByteArray::fromHex("0001020304050607AABB0A0B");
    QTest::newRow("white space and separators are skipped")
        << 4 << -1 << 0 << 0 << "  de\tad\n be-ef " << QByteArray::fromHex("DEADBEEF");
    // 123 is read as 01 23, so two bytes are written and the other two stay.
    QTest::newRow("odd digit count pairs from the end")
        << 4 << -1 << 0 << 0 << "123" << QByteArray::fromHex("01230203");
    // Starts at 7 * 8 + 5 = 61 without a maximum: A1 to A3 fill bytes 61 to 63 and A4 is dropped.
    QTest::newRow("nothing past the grid's last cell")
        << 62 << -1 << 7 << 5 << "A1 A2 A3 A4" << counting(61) + QByteArray::fromHex("A1A2A3");
    QTest::newRow("a CAN FD frame stops at 64 bytes as the grid does")
        << 64 << 64 << 7 << 7 << "A1 A2" << counting(63) + QByteArray::fromHex("A1");
    QTest::newRow("text without hex digits") << 4 << -1 << 0 << 0 << "xyz" << counting(4);
}

void HexEditorTest::paste()
{
    QFETCH(int, size);
    QFETCH(int, maximum);
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(QString, clipboard);
    QFETCH(QByteArray, after);
    QByteArray payload = counting(size);
    HexEditDialog dialog(&payload, nullptr, maximum);
    dialog.show();
    HexTableView *view = dialog.tableView();
    selectCells(view, row, column, row, column);
    QApplication::clipboard()->setText(clipboard);
    QTest::keyClick(view, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(payload.toHex(), after.toHex());
}

// maximum is the number of digits wanted: fewer are Intermediate, which lets typing go on, exactly
// that many Acceptable, more Invalid. A negative maximum counts as 0, so the empty text is already
// complete.
void HexEditorTest::validatorWantsTheFullLength_data()
{
    QTest::addColumn<int>("maximum");
    QTest::addColumn<QString>("input");
    QTest::addColumn<int>("state");

    QTest::newRow("empty") << 2 << "" << int(QValidator::Intermediate);
    QTest::newRow("one digit") << 2 << "a" << int(QValidator::Intermediate);
    QTest::newRow("two digits") << 2 << "a5" << int(QValidator::Acceptable);
    QTest::newRow("three digits") << 2 << "a51" << int(QValidator::Invalid);
    QTest::newRow("negative maximum is zero") << -3 << "" << int(QValidator::Acceptable);
}

void HexEditorTest::validatorWantsTheFullLength()
{
    QFETCH(int, maximum);
    QFETCH(QString, input);
    QFETCH(int, state);
    HexValidator validator(maximum);
    int position = 0;
    QCOMPARE(int(validator.validate(input, position)), state);
}

CORVANE_TEST_CLASS(HexEditorTest);

#include "tst_hexeditor.moc"
