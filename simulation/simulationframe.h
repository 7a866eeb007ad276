#pragma once

#include <settings/saveconfiginterface.h>

#include <QAction>
#include <QEvent>
#include <QFrame>
#include <QList>
#include <QMenu>
#include <QPixmap>
#include <QPointer>
#include <QSet>
#include <QString>

#include <atomic>
#include <functional>

class IProject;
class MdiWindow;
class ProjectStoreNode;
class QGraphicsProxyWidget;
class QLabel;
class QPushButton;
class SimulationLink;
class SimulationView;
class XBlock;

// The entry of one measurement window of a frame: carries the window's kind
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

// Sent by a frame to its view to have its item deleted; carries the block.
class QCustomEvent : public QEvent
{
public:
    static constexpr QEvent::Type RemoveItem = QEvent::Type(1234);

    explicit QCustomEvent(XBlock *block) : QEvent(RemoveItem), m_block(block) {}
    ~QCustomEvent() override { m_block = nullptr; }
    XBlock *block() const { return m_block; }

private:
    XBlock *m_block;
};

// The widget of one item on a node editor: a 95 x 105 picture with three
// text lines and up to three tool buttons, a context menu that opens the
// block's measurement windows, the logging of the block's traffic, and the
// links the frame draws on the view's scene. The view embeds it in the
// scene through a proxy.
class SimulationFrame : public QFrame, public SaveConfigInterface
{
    Q_OBJECT

public:
    // Frame kinds: 0 root, 1 real channel, above 1 simulated items.
    enum Kind { RootKind = 0, RealKind = 1 };
    enum WindowKind { TraceWindowKind = 0, DataWindowKind = 1, GraphicWindowKind = 2 };
    static constexpr int Width = 95;
    static constexpr int Height = 105;
    static constexpr int CentreX = 47;
    static constexpr int CentreY = 52;

    // Builds a measurement window of one kind for (project, interface index,
    // name). Trace windows are built here; the data and graphic windows are
    // built by the creator set for their kind.
    using WindowCreator = std::function<MdiWindow *(IProject *, int, const QString &)>;
    static void setWindowCreator(int kind, WindowCreator creator);
    static bool hasWindowCreator(int kind);

    // What the frames ask the user; replaced by tests. The question gets
    // (title, text) and answers Yes with true; the chooser gets (caption,
    // proposed name, filter) and returns the file, empty when cancelled;
    // the reporter tells the user why something failed. Null restores the
    // dialogs.
    using Question = std::function<bool(const QString &, const QString &)>;
    using FileChooser = std::function<QString(const QString &, const QString &, const QString &)>;
    using ErrorReporter = std::function<void(const QString &)>;
    static void setQuestion(Question question);
    static void setLogFileChooser(FileChooser chooser);
    static void setErrorReporter(ErrorReporter reporter);
    // A message shown window-modal over window, returning at once; the box
    // deletes itself once closed, so it outlives whatever item showed it.
    static void postMessage(QWidget *window, bool warning, const QString &title,
                            const QString &text);

    SimulationFrame(SimulationView *view, XBlock *block, const QString &name,
                    const QString &caption, const QString &thirdLine, int kind,
                    const QString &picture, QWidget *parent = nullptr);
    ~SimulationFrame() override;

    SimulationView *view() const { return m_view; }
    IProject *project() const { return m_project; }
    XBlock *block() const { return m_block; }
    int kind() const { return m_kind; }
    // Simulated items; the routing asks it for every frame it delivers.
    bool isVirtual() const { return m_kind > RealKind; }
    int interfaceIndex() const;
    QString picture() const { return m_picture; }
    QLabel *nameLabel() const { return m_nameLabel; }
    QLabel *captionLabel() const { return m_captionLabel; }
    QLabel *stateLabel() const { return m_stateLabel; }
    // Tool button p1, p2 or p3 (index 0 to 2); null where the kind has none.
    QPushButton *button(int index) const;
    // The top-level window the frame's messages and dialogs belong to. A
    // widget parented to the frame itself would live in the graphics scene:
    // drawn inside it, blocking nothing, and deleted with the item while its
    // own event loop still ran.
    QWidget *dialogParent() const;
    ProjectStoreNode *configNode() const { return m_configNode; }
    int loaded() const { return m_loaded; }
    void setLoaded(int loaded) { m_loaded = loaded; }

    QGraphicsProxyWidget *proxy() const { return m_proxy; }
    void setProxy(QGraphicsProxyWidget *proxy) { m_proxy = proxy; }
    // The lines this frame has drawn on the scene.
    QSet<SimulationLink *> links() const { return m_links; }
    void addLink(int x, int y, int offset);
    void registerLink(SimulationLink *link);
    void unregisterLink(SimulationLink *link);
    // The view calls it once, right after placing the frame.
    virtual void setLinkPoint(int x, int y);
    // Moves the frame's centre to (x, y) and draws its bus line anew.
    void moveTo(int x, int y);

    // Read by the dispatcher thread for every frame routed to the block.
    virtual bool isPaused() const { return true; }
    // The device connection changed; only the root frame shows it.
    virtual void setDeviceLight(bool disconnected) { Q_UNUSED(disconnected) }
    void loadConfig() override {}
    void saveConfig() override {}
    // Opens a data (1) or graphic (2) window with its menu entries; only the
    // root frame manages such windows.
    virtual MdiWindow *newWindow(int kind, const QString &name);

    // base + "_" + (interface index + 1) + "@" + index, e.g. DataWindow_1@2.
    static QString makeWindowName(int interfaceIndex, const QString &base, int index);
    // The number after "@" of a window name made by makeWindowName, -1 when
    // there is none that a window pool can hold.
    static int windowIndexOfName(const QString &name);
    // The name of an item's own data or graphic window: the item's name, "_"
    // and the unnumbered window name, e.g. Engine_DataWindow_1@-1. Each item
    // keeps its window's saved entry under a name of its own.
    static QString itemWindowName(int interfaceIndex, const QString &base, const QString &item);

    // Creates, shows and registers a window of the kind (an empty name asks
    // for a generated one) and feeds it the block's frames; null for an
    // unknown kind or a kind nobody builds.
    MdiWindow *createWindow(int kind, const QString &name);
    void registerWindow(MdiWindow *window);
    // The frame's one window of a kind, as opened from its menu; null if none.
    MdiWindow *window(int kind) const;
    QList<MdiWindow *> windows() const;
    const QList<subWindowAction *> &windowActions() const { return m_windowActions; }
    void setWindowsVisible(bool visible);
    // Every window of the frame writes its settings and its entry in the
    // project store.
    void saveWindows();
    // Takes the entries of the item's data and graphic windows out of the
    // project store, those of windows open now and those saved before, so
    // that a later item of the same name starts with empty windows.
    void removeSavedWindows();
    // Moves the saved entries of the item's data and graphic windows to the
    // item's new name, so that its windows come back under it.
    void renameSavedWindows(const QString &oldItem, const QString &newItem);

    // True while the block's traffic goes to its log file; read by the
    // block in the dispatcher thread.
    bool isLogging() const { return m_logging.load(std::memory_order_relaxed); }
    // Asks for a file and starts logging, or stops it.
    void toggleLogging();
    // Opens the block's logger on the file with the project's limits;
    // false, and not logging, when the logger refuses it.
    bool startLogging(const QString &fileName);
    void stopLogging();
    // The log switch's icon and state, on or off.
    void showLogSwitch(bool logging);
    // The logger stopped because its file could not be written: the switch
    // shows it and the user is told why.
    void loggingFailed(const QString &text);

    // Asks whether to delete the item and has the view delete it.
    void Del();
    // Has the view delete the item, without asking. The frame is gone
    // afterwards.
    void requestRemoval();
    // The item was removed while its block still takes frames that came
    // before (the view deletes it once they were handed on): the box is
    // hidden, its links and windows go now, and its log is switched off as
    // its switch would.
    void leaveView();

    QMenu *menu() { return &m_menu; }
    virtual void handleMenuAction(QAction *action);
    virtual void openConfiguration() {}

public slots:
    virtual void on_replayStart_clicked();
    virtual void on_replayPause_clicked();
    virtual void on_replayStop_clicked();
    virtual void modifyWinName(QString oldName, QString newName);
    virtual void handle_rootDevNameUpdate(QString name);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

    // The subclass adjusts the base menu.
    virtual void buildMenu() {}
    // Creates the tool buttons whose bit is set (bit 0 p1, 1 p2, 2 p3).
    void buildButtons(int mask, const QStringList &icons);
    void setPicture(const QString &picture);
    // Takes a window out of the frame's lists and stops its feed (it is not
    // deleted here).
    void forgetWindow(MdiWindow *window);
    // The question waits, modal, for its answer; the error is posted.
    static bool askQuestion(QWidget *parent, const QString &title, const QString &text);
    static void reportError(QWidget *parent, const QString &text);

    QAction *m_configurationAction = nullptr;
    QAction *m_traceAction = nullptr;
    QAction *m_dataAction = nullptr;
    QAction *m_graphicAction = nullptr;

private:
    void deleteWindows();
    // The log switched off (session) once the receive path handed on what
    // came before: closed, unless it was switched on again since.
    void closeLogHandedOn(quint32 session);
    // An entry chosen in the frame's menu or one of its submenus.
    void handleChosenEntry(QAction *chosen);

    QSet<SimulationLink *> m_links;
    QPushButton *m_buttons[3] = {nullptr, nullptr, nullptr};
    QGraphicsProxyWidget *m_proxy = nullptr;
    QLabel *m_nameLabel;
    QLabel *m_captionLabel;
    QLabel *m_stateLabel;
    QPointer<MdiWindow> m_kindWindows[3];
    QMenu m_menu;
    SimulationView *const m_view;
    IProject *const m_project;
    XBlock *const m_block;
    const int m_kind;
    QString m_picture;
    QPixmap m_pixmap;
    std::atomic<bool> m_logging{false};
    int m_loaded = 1;
    ProjectStoreNode *m_configNode = nullptr;
    QList<subWindowAction *> m_windowActions;
    QList<QPointer<MdiWindow>> m_windows;
};
