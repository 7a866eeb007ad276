#pragma once

#include "udswritedidsfunctionblock.h"

#include <QStandardItemModel>

// The (DID, data) list of the write-DIDs block page: Index, ID and Data.
// Every row is a record; an ID that is no DID counts as 0x0000.
class WriteDidTableModel : public QStandardItemModel
{
    Q_OBJECT

public:
    enum Column { IndexColumn = 0, IdColumn = 1, DataColumn = 2 };

    explicit WriteDidTableModel(QObject *parent = nullptr);

    void appendEmptyRow();
    // Index i for row i, centred.
    void renumber();
    // Rewrites every row in its normal form (ID as 0x0000 text, data as
    // spaced hex, both centred) and returns the records in table order.
    // Cells already so are not written, so a second pass changes nothing.
    QList<DataIdentifierRecord> normalizeRows();
    // Replaces all rows by one per record, without a cell change notified.
    void setRecords(const QList<DataIdentifierRecord> &records);
};
