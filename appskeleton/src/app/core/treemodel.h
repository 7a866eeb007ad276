#pragma once

#include <QAbstractItemModel>
#include <QStringList>
#include <QVector>

#include <functional>

namespace Utils {

class TreeModel;

// A node of a TreeModel. It owns its children; it knows the model it belongs
// to so that changes to the tree reach the views as proper model notices.
class TreeItem
{
public:
    TreeItem();
    virtual ~TreeItem();

    TreeItem(const TreeItem &) = delete;
    TreeItem &operator=(const TreeItem &) = delete;

    virtual QVariant data(int column, int role) const;
    virtual bool setData(int column, const QVariant &data, int role);
    virtual Qt::ItemFlags flags(int column) const;
    virtual bool hasChildren() const;
    virtual bool canFetchMore() const;
    virtual void fetchMore() {}

    TreeItem *parent() const { return m_parent; }
    TreeModel *model() const { return m_model; }

    void prependChild(TreeItem *item);
    void appendChild(TreeItem *item);
    void insertChild(int pos, TreeItem *item);
    void removeAllChildren();
    void sortChildrenBy(const std::function<bool(const TreeItem *, const TreeItem *)> &lessThan);

    void requestExpand();
    void notifyRowChanged();
    void notifyCellChanged(int column);

    TreeItem *child(int pos) const;
    int childCount() const { return m_children.size(); }
    TreeItem *firstChild() const;
    TreeItem *lastChild() const;
    int depth() const;
    QModelIndex index() const;
    void setItemFlags(Qt::ItemFlags flags) { m_itemFlags = flags; }

    // Sets the model on this item and its subtree.
    void attachModel(TreeModel *m);

private:
    void clearModelOfSubtree();

    TreeItem *m_parent = nullptr;
    TreeModel *m_model = nullptr;
    Qt::ItemFlags m_itemFlags = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    QVector<TreeItem *> m_children;

    friend class TreeModel;
};

// An item that shows fixed texts, one per column.
class StaticTreeItem : public TreeItem
{
public:
    explicit StaticTreeItem(const QStringList &displays);
    explicit StaticTreeItem(const QString &display);

    QVariant data(int column, int role) const override;
    Qt::ItemFlags flags(int column) const override;

private:
    QStringList m_displays;
};

// An item model over a tree of TreeItem objects. Every operation checks the
// links between items and model and reports a broken one as a soft assertion.
class TreeModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    explicit TreeModel(QObject *parent = nullptr);
    explicit TreeModel(TreeItem *root, QObject *parent = nullptr);
    ~TreeModel() override;

    TreeItem *rootItem() const { return m_root; }
    void replaceRoot(TreeItem *item);

    TreeItem *itemAt(const QModelIndex &index) const;
    QModelIndex indexOfItem(const TreeItem *item) const;

    TreeItem *detachItem(TreeItem *item);
    void deleteItem(TreeItem *item);
    void clear();
    int topLevelCount() const;

    void setHeader(const QStringList &displays);
    void setHeaderToolTip(const QStringList &tips);

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &index) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool hasChildren(const QModelIndex &parent = QModelIndex()) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

signals:
    void requestExpansion(const QModelIndex &index);

private:
    TreeItem *m_root = nullptr;
    QStringList m_header;
    QStringList m_headerToolTip;
    int m_columnCount = 1;

    friend class TreeItem;
};

} // namespace Utils
