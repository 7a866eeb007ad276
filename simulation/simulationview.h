#pragma once

#include <settings/saveconfiginterface.h>
#include <project/nodenames.h>

#include <QGraphicsView>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QPoint>
#include <QReadWriteLock>
#include <QStringList>

#include <atomic>
#include <functional>

class DevicePlacing;
class IProject;
class ProjectStoreNode;
class QAction;
class QMenu;
class XBlock;

// The kind of an item on a node editor. 5, 10 and 13 on build nothing.
enum ItemType : int {
    RootItem = 0,
    RealItem = 1,
    CanNodeItem = 2,
    LinNodeItem = 3,
    FlexRayNodeItem = 4,
    CanGeneratorItem = 6,
    LinGeneratorItem = 7,
    FlexRayGeneratorItem = 8,
    ReplayItem = 9,
    UdsItem = 10,
    PanelItem = 11,
    ScheduleTableItem = 12,
    UnknownItem = 13,
};
Q_DECLARE_METATYPE(ItemType)

// Where one item sits: its frame's centre, the point its link runs to, its
// block and its index in its row.
struct ItemSlot
{
    int x = 0;
    int y = 0;
    int linkX = 0;
    int linkY = 0;
    XBlock *block = nullptr;
    int index = 0;
};

// The node editor of one interface: the root item on a horizontal bus line,
// the simulated items in a row above it and the nodes seen on the bus in a
// row below. The view owns the blocks; each block brings its frame, which
// the view embeds in its scene. The frame dispatcher reads the blocks and
// asks containsNode from its own thread: the block list and the rows are
// guarded by the view's lock, and a block leaves the list under it before
// it is deleted.
class SimulationView : public QGraphicsView, public SaveConfigInterface
{
    Q_OBJECT

public:
    static constexpr int SlotSpacing = 142;
    static constexpr int RowStartX = 150;
    static constexpr int SlotsPerRow = 1024;
    static constexpr int RootCollision = 95;

    SimulationView(IProject *project, int interfaceIndex, QWidget *parent = nullptr);
    ~SimulationView() override;

    IProject *project() const { return m_project; }
    int interfaceIndex() const { return m_interfaceIndex; }
    QString rootName() const { return m_rootName; }

    // A copy of the list: root first, then in creation order.
    QList<XBlock *> blocks() const;
    // Places what place sends for the block now, outside a placing of the
    // whole device (a node set up or switched on): what the device cannot
    // take is named to the user, and tried again when room comes free.
    void placeInDeviceNow(const XBlock *block, const std::function<void()> &place) const;
    // What the part of the item of that name is called in a placing, for
    // the user ("Gen1 on FlexRay 1"): what it leaves out is named so.
    static QString devicePlacingName(const QString &name, int interfaceIndex);
    XBlock *rootBlock() const;
    // Calls visit for every block while no block can leave the view; for
    // the routing in the dispatcher's thread.
    template<typename Visit>
    void visitBlocks(Visit visit) const
    {
        QReadLocker locker(&m_lock);
        for (XBlock *block : m_blocks)
            visit(block);
    }
    // Calls visit once for every block whose name is one of names, while no
    // block can leave the view or be renamed. The cost depends on the names
    // asked for, not on how many other blocks the view holds: the routing
    // runs for every frame.
    template<typename Visit>
    void visitBlocksNamed(const QStringList &names, Visit visit) const
    {
        visitBlocksNamed(NodeNames::idsOf(names), visit);
    }
    // The same by NodeNames numbers, each once. A view that holds none of
    // the names is passed by without taking its lock.
    template<typename Visit>
    void visitBlocksNamed(const QVector<int> &nameIds, Visit visit) const
    {
        visitBlocksNamed(nameIds, NodeNames::bitsOf(nameIds), visit);
    }
    // The same with the summary of the numbers (NodeNames::bitsOf) worked
    // out by the caller, once for all the views a frame passes.
    template<typename Visit>
    void visitBlocksNamed(const QVector<int> &nameIds, quint64 nameBits, Visit visit) const
    {
        if (!mayHoldAnyOf(nameBits))
            return;
        QReadLocker locker(&m_lock);
        for (int id : nameIds) {
            const auto found = m_blocksByName.constFind(id);
            if (found == m_blocksByName.constEnd())
                continue;
            for (XBlock *block : found.value())
                visit(block);
        }
    }
    // False when no block of the view has a name of the summary (NodeNames
    // bits); true when one may have. Any thread, without the lock.
    bool mayHoldAnyOf(quint64 nameBits) const
    {
        return (m_nameBits.load(std::memory_order_acquire) & nameBits) != 0;
    }
    // Renames a block of this view (or one not yet added) and keeps the
    // index of names in step.
    void renameBlock(XBlock *block, const QString &name);
    // Whether the lower row shows the node, alone or within a several-node
    // item. Any thread.
    bool containsNode(const QString &name) const;
    bool isVirtualNameUsed(const QString &name) const;
    // Whether a new simulated item may not take the name: the root's name,
    // a simulated item's on this view or an item entry of the store. Two
    // items of one name would share one store node.
    bool isItemNameTaken(const QString &name) const;
    // Whether the view holds its one schedule table.
    bool hasScheduleTable() const;
    // What the user is told when a name is refused for that reason.
    static QString nameTakenText(const QString &name);
    // Why an item cannot be given the name although no item has it, empty
    // when it can: the project file would not give it back ("Unnamed"
    // stands for an item without a name), or the item's settings would
    // share a file section with other settings of the project.
    QString nameRefusal(const QString &name) const;

    void setViewSize(const QSize &size);
    int busLineY() const { return m_busLineY; }
    QPoint virtualRowOrigin() const { return m_virtualOrigin; }
    QPoint realRowOrigin() const { return m_realOrigin; }
    const ItemSlot &rootSlot() const { return m_rootSlot; }
    // Copies of the rows' slots, in placing order.
    QList<ItemSlot> virtualRow() const;
    QList<ItemSlot> realRow() const;
    int nextItemNumber() const { return m_nextItemNumber; }
    // The context menu's entries for this interface, in order.
    QMenu *contextMenu() const { return m_menu; }
    // The item type an entry of the context menu creates; -1 for none.
    int itemTypeOfAction(QAction *action) const;
    ProjectStoreNode *configNode() const { return m_configNode; }

    static QString defaultName(int type, int interfaceIndex, int itemNumber);
    // The item type of a stored name whose value was 1, by its prefix.
    static int itemTypeOfName(const QString &name, int interfaceIndex);

    XBlock *createBlock(int type, const QString &name, int maybe);
    void addBlock(XBlock *block, int type);
    // Deletes an item at the user's request: frees its slot and block id
    // and removes its store entry.
    void removeBlock(XBlock *block);

    void loadConfig() override;
    void saveConfig() override;

public slots:
    XBlock *newItem(ItemType type, QString itemName, int maybe = 0);
    XBlock *newRootItem(QString name);
    XBlock *newVirtualItem(ItemType type, QString itemName = QStringLiteral("Unnamed"));
    XBlock *newRealItem(QStringList names);

signals:
    void sizeChange(int interfaceIndex);

protected:
    void customEvent(QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildMenu();
    void computeLayout();
    bool inMenuBand(const QPoint &point) const;
    void offerMenu(const QPoint &globalPos);
    // An item entry of the store: its type, name and the number it gets.
    struct StoredItem
    {
        int type;
        QString name;
        int number;
    };
    void numberStoredItems(QList<StoredItem> &items);
    XBlock *createFromConfig(const StoredItem &item);
    // The items keep frames and responses in the device: the project has
    // them placed again after every change that clears it.
    void registerDeviceEntries();
    void placeInDevice(DevicePlacing &placing, const QList<XBlock *> &items) const;
    // What the block's part is named in a placing, for the user.
    QString devicePlacingName(const XBlock *block) const;
    // Restores the root's windows and builds the stored items.
    void restoreItems(XBlock *root, const QList<StoredItem> &items);
    // Takes the block out of the view; the store entry stays unless asked.
    void takeBlock(XBlock *block, bool removeEntry);
    // Whether another block's settings live in the store entry of the
    // block's name.
    bool entryHeldByOther(const XBlock *block) const;
    // A removed item's block that took held frames (m_leaving) goes.
    void finishLeaving(XBlock *block);
    // Drops the block from the index of names; the caller holds the lock.
    void unindexBlock(XBlock *block);
    void indexBlock(XBlock *block);

    IProject *const m_project;
    const int m_interfaceIndex;
    const QString m_rootName;
    QGraphicsScene *m_scene;
    int m_nextItemNumber = -1;
    int m_busLineY = 0;
    int m_width = -1;
    int m_height = -1;
    QPoint m_virtualOrigin;
    QPoint m_realOrigin;
    QMenu *m_menu;
    QAction *m_predefinedAction = nullptr;
    QAction *m_customizedAction = nullptr;
    QAction *m_replayAction = nullptr;
    QAction *m_panelAction = nullptr;
    QAction *m_scheduleAction = nullptr;
    mutable QReadWriteLock m_lock;
    QList<XBlock *> m_blocks;
    // The blocks of m_blocks (and of m_leaving) by the NodeNames number of
    // their name, in the same order, and the summary of those numbers.
    QHash<int, QList<XBlock *>> m_blocksByName;
    // Items removed while the receive path held frames that came before:
    // out of m_blocks and of sight, still in the index of names until
    // those frames were handed on. Owned.
    QList<XBlock *> m_leaving;
    std::atomic<quint64> m_nameBits{0};
    XBlock *m_rootBlock = nullptr;
    ItemSlot m_rootSlot;
    QList<ItemSlot *> m_virtualRow;
    QList<ItemSlot *> m_realRow;
    ProjectStoreNode *m_configNode = nullptr;
};
