#pragma once

#include "udsdataservices.h"

#include <QStandardItemModel>

// The DID list of the read-DID page: Index, ID (typed, shown as 0xF190 once
// it is a DID) and Value (what the last response held for it). Rows whose ID
// is no DID yet stay in the table but not in the list.
class ReadDidTableModel : public QStandardItemModel
{
    Q_OBJECT

public:
    enum Column { IndexColumn = 0, IdColumn = 1, ValueColumn = 2 };

    explicit ReadDidTableModel(QObject *parent = nullptr);

    void appendEmptyRow();
    // Index i for row i; alignment and flags as they are.
    void renumber();
    // Rewrites every valid ID as its DID text and returns the list of the
    // rows that hold a DID, in table order, with empty values. Cells already
    // in that form are not written, so a second pass changes nothing.
    QList<DidEntry> normalizeRows();
    // Appends one row per entry; cells are complete before a row joins the
    // model, so no cell change is notified. An entry's note (a value the
    // answer may split otherwise) goes on its row with a warning sign.
    void appendEntries(const QList<DidEntry> &entries);
    // ID and Value texts as shown, one pair per row.
    QList<QStringList> shownRows() const;
};
