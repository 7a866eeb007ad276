#pragma once

#include <QStyledItemDelegate>

// Edits a byte cell with a HexLineEdit; two typed digits store the byte and
// open the next cell's editor.
class HexDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    // Every cell is the same size, so the grid's row length plays no part.
    HexDelegate(int bytesPerRow, QObject *parent = nullptr);
    ~HexDelegate() override;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model,
                      const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;

public slots:
    void onEditorValid();

private:
    static constexpr int CellWidth = 32;
    static constexpr int CellHeight = 32;
};
