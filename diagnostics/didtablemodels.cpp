/*
 * Item models of the read and write DID tables, whose cells hold text and nothing else.
 * normalizeRows reads the typed text back into entries or records and rewrites it in one fixed
 * form. Each write to a cell notifies the model's listeners, so the helpers write only on a
 * difference and a synchronisation that runs on changes comes to rest. The two tables treat a bad
 * ID differently: the read table leaves the row out of its result, the write table turns the ID
 * into 0x0000.
 */
#include "didtabletext.h"
#include "readdidtablemodel.h"
#include "writedidtablemodel.h"

#include <device/hextext.h>

#include <QApplication>
#include <QStyle>

namespace {

const Qt::Alignment Centred = Qt::AlignCenter;
const Qt::Alignment Left = Qt::AlignLeft | Qt::AlignVCenter;

QString pageText(const char *text)
{
    return QCoreApplication::translate("DiagnosticWindow", text);
}

QStandardItem *cell(const QString &text, Qt::Alignment alignment, bool editable)
{
    auto *item = new QStandardItem(text);
    item->setTextAlignment(alignment);
    item->setEditable(editable);
    return item;
}

// Writes only what differs: an equal write would still notify a change
// and start another pass of the synchronisation.
void setText(QStandardItem *item, const QString &text)
{
    if (item->text() != text)
        item->setText(text);
}

void setAlignment(QStandardItem *item, Qt::Alignment alignment)
{
    if (item->textAlignment() != alignment)
        item->setTextAlignment(alignment);
}

// A value the answer may also split otherwise carries a warning sign, and
// the reason on the row's cells.
void markUncertain(const QList<QStandardItem *> &row, QStandardItem *value, const QString &note)
{
    if (note.isEmpty())
        return;
    for (QStandardItem *cell : row)
        cell->setToolTip(note);
    // The style exists only with a QApplication; under a plain QCoreApplication the cast gives
    // null and the row keeps its tooltip without the icon.
    if (qobject_cast<QApplication *>(QCoreApplication::instance()))
        value->setIcon(QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning));
}

} // namespace

ReadDidTableModel::ReadDidTableModel(QObject *parent)
    : QStandardItemModel(0, 3, parent)
{
    setHorizontalHeaderLabels({pageText("Index"), pageText("ID"), pageText("Value")});
}

void ReadDidTableModel::appendEmptyRow()
{
    appendRow({cell(QString(), Centred, false), cell(QString(), Centred, true),
               cell(QString(), Left, false)});
}

// Numbers count from 0 and follow the position in the table; a row without an index item is passed
// over but still counts.
void ReadDidTableModel::renumber()
{
    for (int row = 0; row < rowCount(); ++row) {
        if (QStandardItem *index = item(row, IndexColumn))
            setText(index, QString::number(row));
    }
}

// The result can be shorter than the table, so a position in it is no row number: IDs "f190", ""
// and "1" give two entries, 0xF190 and 0x0001, the second from row 2. A text that does not parse
// stays as typed. Only the DID of an entry is filled.
QList<DidEntry> ReadDidTableModel::normalizeRows()
{
    QList<DidEntry> entries;
    for (int row = 0; row < rowCount(); ++row) {
        QStandardItem *id = item(row, IdColumn);
        if (!id)
            continue;
        DidEntry entry;
        if (!DidTableText::didOfText(id->text(), &entry.did))
            continue;
        setText(id, DidTableText::didText(entry.did));
        entries.append(entry);
    }
    return entries;
}

// Adds below the rows already there and numbers on from them: with three rows present the first
// new one gets index 3. The value goes through bytes and back, so separators in the entry's text
// do not matter.
void ReadDidTableModel::appendEntries(const QList<DidEntry> &entries)
{
    const int first = rowCount();
    for (int i = 0; i < entries.size(); ++i) {
        const DidEntry &entry = entries.at(i);
        const QString value = hexByteString(QByteArray::fromHex(entry.value.toLatin1()));
        const QList<QStandardItem *> row = {cell(QString::number(first + i), Centred, false),
                                            cell(DidTableText::didText(entry.did), Centred, true),
                                            cell(value, Left, false)};
        // Marked before the row joins the model, so the tooltips and the icon notify no change.
        markUncertain(row, row.at(ValueColumn), entry.note);
        appendRow(row);
    }
}

QList<QStringList> ReadDidTableModel::shownRows() const
{
    QList<QStringList> rows;
    for (int row = 0; row < rowCount(); ++row) {
        const QStandardItem *id = item(row, IdColumn);
        const QStandardItem *value = item(row, ValueColumn);
        rows.append({id ? id->text() : QString(), value ? value->text() : QString()});
    }
    return rows;
}

WriteDidTableModel::WriteDidTableModel(QObject *parent)
    : QStandardItemModel(0, 3, parent)
{
    setHorizontalHeaderLabels({pageText("Index"), pageText("ID"), pageText("Data")});
}

void WriteDidTableModel::appendEmptyRow()
{
    // Left as they come: the synchronisation centres them and gives the ID
    // its 0x0000.
    auto *index = new QStandardItem;
    index->setEditable(false);
    appendRow({index, new QStandardItem, new QStandardItem});
}

void WriteDidTableModel::renumber()
{
    for (int row = 0; row < rowCount(); ++row) {
        if (QStandardItem *index = item(row, IndexColumn)) {
            setText(index, QString::number(row));
            setAlignment(index, Centred);
        }
    }
}

// Each row that has both an ID and a data item gives one record. Data is rewritten as the bytes it
// was read as, so a typed "ABC" becomes the two bytes 0A BC.
QList<DataIdentifierRecord> WriteDidTableModel::normalizeRows()
{
    QList<DataIdentifierRecord> records;
    for (int row = 0; row < rowCount(); ++row) {
        QStandardItem *id = item(row, IdColumn);
        QStandardItem *data = item(row, DataColumn);
        if (!id || !data)
            continue;
        DataIdentifierRecord record;
        setAlignment(id, Centred);
        if (!DidTableText::didOfText(id->text(), &record.dataIdentifier))
            record.dataIdentifier = 0;
        setText(id, DidTableText::didText(record.dataIdentifier));
        record.dataRecord = DidTableText::bytesOfText(data->text());
        setText(data, hexByteString(record.dataRecord));
        setAlignment(data, Centred);
        records.append(record);
    }
    return records;
}

// Replaces the whole table. The cells get the same text forms and centring that normalizeRows
// applies.
void WriteDidTableModel::setRecords(const QList<DataIdentifierRecord> &records)
{
    removeRows(0, rowCount());
    for (int i = 0; i < records.size(); ++i) {
        const DataIdentifierRecord &record = records.at(i);
        insertRow(i, {cell(QString::number(i), Centred, false),
                      cell(DidTableText::didText(record.dataIdentifier), Centred, true),
                      cell(hexByteString(record.dataRecord), Centred, true)});
    }
}
