#pragma once

#include <QAction>
#include <QGraphicsObject>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class IProject;
class MdiWindow;
class QMenu;
class SimulationView;
class XBlock;

// The entry of one measurement window of a block: carries the window's kind
// (0 trace, 1 data, 2 graphic); its text is the window's title and
// triggering it shows the window.
class subWindowAction : public QAction
{
    Q_OBJECT

public:
    subWindowAction(int kind, const QString &text) : QAction(text, nullptr), m_kind(kind) {}
    int kind() const { return m_kind; }

private:
    const int m_kind;
};

// The box of one block on a channel's node editor: the item kind the box was
// built for, whether it is paused, the device lamp of the root box, and the
// block's measurement windows, opened from the box's context menu.
class SimulationFrame : public QGraphicsObject
{
    Q_OBJECT

public:
    // The node editor's item kinds.
    enum ItemType {
        RootItem = 0,
        RealItem = 1,
        CanNodeItem = 2,
        LinNodeItem = 3,
        FlexRayNodeItem = 4,
        CanGeneratorItem = 6,
        LinGeneratorItem = 7,
        FlexRayGeneratorItem = 8,
        ReplayItem = 9,
        PanelItem = 11,
        ScheduleTableItem = 12,
    };

    enum WindowKind { TraceWindowKind = 0, DataWindowKind = 1, GraphicWindowKind = 2 };

    // Builds a measurement window of one kind for (project, interface index,
    // name). Trace windows are built here; the data and graphic windows are
    // built by the creator set for their kind.
    using WindowCreator = std::function<MdiWindow *(IProject *, int, const QString &)>;
    static void setWindowCreator(int kind, WindowCreator creator);
    static bool hasWindowCreator(int kind);

    SimulationFrame(int itemType, XBlock *block, const QString &name, const QString &label,
                    QGraphicsItem *parent = nullptr);
    ~SimulationFrame() override;

    int itemType() const { return m_itemType; }
    XBlock *block() const { return m_block; }
    QString name() const { return m_name; }
    QString label() const { return m_label; }

    virtual bool isPaused() const { return true; }
    virtual void showDeviceState(bool closed) { Q_UNUSED(closed) }
    // Writes what the box keeps in the project store; only the root box
    // keeps anything.
    virtual void saveConfig() {}

    // The node editor showing the box and its project; null while the box is
    // on no view.
    SimulationView *view() const;
    IProject *project() const;
    int interfaceIndex() const;

    // base + "_" + (interface index + 1) + "@" + index, e.g. DataWindow_1@2.
    static QString makeWindowName(int interfaceIndex, const QString &base, int index);

    // Creates, shows and registers a window of the kind (an empty name asks
    // for a generated one) and feeds it the block's frames; null for an
    // unknown kind or a kind nobody builds yet.
    MdiWindow *createWindow(int kind, const QString &name);
    void registerWindow(MdiWindow *window);
    // The box's one window of a kind, as opened from its menu; null if none.
    MdiWindow *window(int kind) const;
    QList<MdiWindow *> windows() const;
    const QList<subWindowAction *> &windowActions() const { return m_windowActions; }
    // Shows or hides every window of the box (the main window's interface
    // tabs).
    void setWindowsVisible(bool visible);

    QMenu *menu();
    // What a choice in the box's menu does.
    virtual void handleMenuAction(QAction *action);

    QRectF boundingRect() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

protected:
    void contextMenuEvent(QGraphicsSceneContextMenuEvent *event) override;
    // Fills the menu the first time it is asked for.
    virtual void buildMenu(QMenu *menu);
    // Before the menu opens: entries of windows nobody builds are disabled.
    virtual void updateMenu();
    // Takes a window out of the box's lists and stops its feed (it is not
    // deleted here).
    void forgetWindow(MdiWindow *window);

    QAction *m_traceAction = nullptr;
    QAction *m_dataAction = nullptr;
    QAction *m_graphicAction = nullptr;

private:
    const int m_itemType;
    XBlock *const m_block;
    const QString m_name;
    const QString m_label;
    std::unique_ptr<QMenu> m_menu;
    QPointer<MdiWindow> m_kindWindows[3];
    QList<QPointer<MdiWindow>> m_windows;
    QList<subWindowAction *> m_windowActions;
};

// The root box of a channel ("Network"): shows whether a device is open and
// manages any number of data and graphic windows of the channel.
class SimulationRootFrame : public SimulationFrame
{
    Q_OBJECT

public:
    SimulationRootFrame(XBlock *block, const QString &name, QGraphicsItem *parent = nullptr);
    ~SimulationRootFrame() override;

    void showDeviceState(bool closed) override;
    bool deviceClosed() const { return m_deviceClosed; }
    // Where the device lamp is drawn in the box: light on while a device is
    // open, off otherwise.
    static QRectF lampRect();
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

    // Opens the data and graphic windows the project saved for this
    // interface, under their saved names.
    void restoreWindows();

    // A new (empty name) or restored data (1) or graphic (2) window with its
    // entries in the window menus.
    MdiWindow *newWindow(int kind, const QString &name);
    void addWindowMenuEntries(MdiWindow *window);
    // Deletes the window of a delete entry: its number goes back to its pool
    // and its project-store entry goes.
    void removeMdiWindowHelp(QAction *deleteEntry);

    QMenu *dataWindowsMenu() const { return m_dataWindowsMenu.get(); }
    QMenu *graphicWindowsMenu() const { return m_graphicWindowsMenu.get(); }
    QMenu *deleteDataWindowMenu() const { return m_deleteDataMenu.get(); }
    QMenu *deleteGraphicWindowMenu() const { return m_deleteGraphicMenu.get(); }

    void handleMenuAction(QAction *action) override;
    // Empties the box's store node and has every window save itself.
    void saveConfig() override;

protected:
    void buildMenu(QMenu *menu) override;
    void updateMenu() override;

private slots:
    void removeMdiWindow(bool checked);

private:
    bool m_deviceClosed = true;
    std::unique_ptr<QMenu> m_dataWindowsMenu;
    std::unique_ptr<QMenu> m_deleteDataMenu;
    std::unique_ptr<QMenu> m_graphicWindowsMenu;
    std::unique_ptr<QMenu> m_deleteGraphicMenu;
    QAction *m_newDataAction = nullptr;
    QAction *m_newGraphicAction = nullptr;
    QHash<QAction *, QPointer<MdiWindow>> m_windowOfShowEntry;
    QHash<QAction *, QAction *> m_showEntryOfDeleteEntry;
};

// A real ECU seen on the bus; its frames can be paused from its menu.
class SimulationRealFrame : public SimulationFrame
{
    Q_OBJECT

public:
    SimulationRealFrame(XBlock *block, const QString &name, QGraphicsItem *parent = nullptr);

    bool isPaused() const override { return m_paused; }
    void setPaused(bool paused) { m_paused = paused; }

private:
    bool m_paused = false;
};
