#pragma once

#include <QDialog>

class HexItemModel;
class HexTableView;

namespace Ui {
class HexEditDialog;
}

// Edits the bytes of one payload in place, eight to a row: every accepted
// cell edit or paste lands in the caller's array at once, so there is
// nothing to hand back. The caller keeps the array alive while the dialog
// runs and decodes its signals again afterwards.
class HexEditDialog : public QDialog
{
    Q_OBJECT

public:
    // maximumLength: the most bytes the payload's frame can carry (8 for
    // classic CAN, 64 for CAN FD, 254 for FlexRay); a paste drops what
    // would lie past it. Negative: the grid's 64 cells are the only limit.
    HexEditDialog(QByteArray *data, QWidget *parent = nullptr, int maximumLength = -1);
    ~HexEditDialog() override;

    HexTableView *tableView() const;
    HexItemModel *itemModel() const { return m_model; }

private:
    Ui::HexEditDialog *m_ui;
    HexItemModel *m_model;
};
