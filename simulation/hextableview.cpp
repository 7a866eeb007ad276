/*
 * Turns key presses on the grid into clipboard and model operations. The handler first requires a
 * selection, then picks out Delete, Copy and Paste and leaves other keys to QTableView. Copy reads
 * display texts and paste writes through setData one byte at a time, so the model's own checks
 * decide what is stored.
 */
#include "hextableview.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>

HexTableView::HexTableView(QWidget *parent) : QTableView(parent) {}

HexTableView::~HexTableView() = default;

void HexTableView::keyPressEvent(QKeyEvent *event)
{
    // Without a selection the key is swallowed, whichever it is. This also guarantees the paste
    // below a starting cell.
    if (selectedIndexes().isEmpty()) {
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Delete) {
        // The model refuses an empty text: no byte changes.
        for (const QModelIndex &index : selectedIndexes())
            model()->setData(index, QString(), Qt::EditRole);
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::Copy)) {
        copySelection();
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::Paste)) {
        pasteClipboard();
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

void HexTableView::copySelection()
{
    const QItemSelection selection = selectionModel()->selection();
    if (selection.isEmpty())
        return;
    // Only the first range is copied; further blocks of a split selection are left out.
    const QItemSelectionRange &range = selection.first();
    QString text;
    for (int row = range.top(); row <= range.bottom(); ++row) {
        QStringList cells;
        for (int column = range.left(); column <= range.right(); ++column)
            cells << model()->index(row, column).data(Qt::DisplayRole).toString();
        // Each row ends in a newline, the last one too. A cell without a byte adds an empty field,
        // so the columns stay aligned.
        text += cells.join(QLatin1Char('\t')) + QLatin1Char('\n');
    }
    QApplication::clipboard()->setText(text);
}

void HexTableView::pasteClipboard()
{
    // simplified() turns tabs and line breaks into single spaces, which the next step removes. A
    // block copied from this grid, such as "01\t02\n", thus becomes "0102" and can be pasted back.
    QString text = QApplication::clipboard()->text().simplified();
    text.remove(QLatin1Char(' '));
    const QByteArray bytes = QByteArray::fromHex(text.toLatin1());

    // The top-left selected cell, whatever order the selection was made in.
    QModelIndex start;
    for (const QModelIndex &index : selectedIndexes()) {
        if (!start.isValid() || index.row() < start.row()
            || (index.row() == start.row() && index.column() < start.column()))
            start = index;
    }
    const int columns = model()->columnCount();
    const int rows = model()->rowCount();
    for (int i = 0; i < bytes.size(); ++i) {
        // Counts on from the start column and wraps at the row's end. From row 1, column 6, with 8
        // columns, the byte at i = 3 gives cell 9: row 1 + 9 / 8 = 2, column 9 % 8 = 1.
        const int cell = start.column() + i;
        const int row = start.row() + cell / columns;
        if (row >= rows)
            break; // past the grid's last row
        const QModelIndex index = model()->index(row, cell % columns);
        // setData expects hex text, not a raw byte, so each byte is written out as two digits
        // again.
        const QString digits = QStringLiteral("%1").arg(quint8(bytes.at(i)), 2, 16, QLatin1Char('0'));
        // A refused byte (past the payload's limit) ends the paste: the
        // ones after it lie further out still.
        if (!model()->setData(index, digits, Qt::EditRole))
            break;
    }
}
