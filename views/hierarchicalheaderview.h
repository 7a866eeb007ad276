#pragma once

#include <QHeaderView>
#include <QModelIndexList>
#include <QPointer>

class QStyleOptionHeader;

// A table header with several levels. The levels come from a header model
// that the table model hands out as data of its root index: role
// Qt::UserRole for a horizontal header, Qt::UserRole + 1 for a vertical one.
//
// The header model is a tree whose nodes keep their children in row 0:
// the top-level cells are index(0, j) of the root, the children of a cell c
// are index(0, k, c), and a cell without columns is a leaf. The leaves,
// numbered depth first, are the sections; an upper cell spans the sections
// of its leaves.
//
// Cell roles: DisplayRole label, FontRole font (always drawn bold),
// SizeHintRole lower bound of the size, UserRole (any valid value) turns
// the label by 90 degrees, ForegroundRole and BackgroundRole brushes.
class HierarchicalHeaderView : public QHeaderView
{
    Q_OBJECT

public:
    explicit HierarchicalHeaderView(Qt::Orientation orientation, QWidget *parent = nullptr);
    ~HierarchicalHeaderView() override;

    QSize sizeHint() const override;
    void setModel(QAbstractItemModel *model) override;

    // Null when the table model has none, or once it was destroyed.
    QAbstractItemModel *headerModel() const { return m_headerModel; }

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;
    QSize sectionSizeFromContents(int logicalIndex) const override;

private slots:
    void on_sectionResized(int logicalIndex);

private:
    // Upper cells are drawn this high in a horizontal header.
    static constexpr int LevelHeight = 24;

    QStyleOptionHeader styleOptionForCell(int logicalIndex) const;
    QSize cellSize(const QModelIndex &cell, const QStyleOptionHeader &option) const;

    QModelIndex leafOfSection(int logicalIndex) const;
    QModelIndex findLeaf(const QModelIndex &cell, int sectionIndex, int *leafCounter) const;
    QModelIndexList leafIndexes(const QModelIndex &cell) const;
    QModelIndexList ancestorChain(const QModelIndex &leaf) const;

    void paintHorizontalSection(QPainter *painter, const QRect &sectionRect, int logicalIndex,
                                const QStyleOptionHeader &option, const QModelIndex &leaf) const;
    void paintVerticalSection(QPainter *painter, const QRect &sectionRect, int logicalIndex,
                              const QStyleOptionHeader &option, const QModelIndex &leaf) const;
    void paintCell(QPainter *painter, QStyleOptionHeader &option, const QModelIndex &cell) const;
    // Start and length along the sections of the cell painted with section
    // logicalIndex, whose leaf is leaf.
    QPair<int, int> cellExtent(const QModelIndex &cell, const QModelIndex &leaf, int logicalIndex,
                               int sectionStart) const;

    QPointer<QAbstractItemModel> m_headerModel;
};
