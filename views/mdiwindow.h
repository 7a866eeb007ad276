#pragma once

#include <settings/saveconfiginterface.h>
#include <project/framedata.h>

#include <QMdiSubWindow>
#include <QPoint>
#include <QString>

class IProject;
class ProjectStoreNode;
class QMenu;
class QToolBar;
class QVBoxLayout;

// Numbers 0..63 for the windows of one class; bit n of the mask set when
// number n is taken.
struct WindowIndexPool
{
    quint64 used = 0;

    // The lowest free number, which becomes taken; -1 when all are taken.
    int acquire();
    // False, and no change, for numbers of 64 and above (so -1 too).
    bool release(unsigned n);
    bool markUsed(unsigned n);

    static WindowIndexPool &dataWindows();
    static WindowIndexPool &graphicWindows();
};

// Base of the trace, data and graphic windows of one interface: an MDI
// sub-window with a content layout, a context menu and a node in the
// project store, fed with every decoded frame of its block.
class MdiWindow : public QMdiSubWindow, public SaveConfigInterface
{
    Q_OBJECT

public:
    enum Kind { TraceKind = 0, DataKind = 1, GraphicKind = 2 };

    MdiWindow(int kind, const char *iconPath, IProject *project, int interfaceIndex,
              const QString &configGroup, const QString &title);
    ~MdiWindow() override;

    int kind() const { return m_kind; }
    int interfaceIndex() const { return m_interfaceIndex; }
    IProject *project() const { return m_project; }
    QString title() const { return m_title; }
    int windowIndex() const { return m_windowIndex; }
    void setWindowIndex(int index) { m_windowIndex = index; }
    ProjectStoreNode *configNode() const { return m_configNode; }
    QMenu *menu() const { return m_menu; }
    QToolBar *toolBar() const { return m_toolBar; }

    virtual void addSignal(const QString &name, const QString &extra) = 0;
    virtual void writeSettings() = 0;
    virtual void releaseWindowIndex() {}
    virtual QWidget *createContentWidget() = 0;
    // Hands each decoded signal of the frame to updateSignalValue, keyed by
    // the signal name (in a window of the mixed-bus interface prefixed with
    // the bus word and the message name).
    virtual void processFrame(const FrameDataWrapper &wrapper);
    virtual void updateSignalValue(const QString &key, const DecodedSignalEntry *entry,
                                   quint64 time) = 0;

    void loadConfig() override {}
    void saveConfig() override {}
    void removeConfig() override {}

    // The key prefix of a frame for the mixed-bus interface: "CAN", "LIN" or
    // "FlexRay" by the frame's channel, then the message name.
    static QString mixedBusKeyPrefix(const FrameData &frame);

public slots:
    virtual void customMenuRequested(QPoint pos) = 0;
    void appendFrame(FrameDataWrapper fdWrapper);
    // A batch of frames in order; the base hands each to processFrame.
    virtual void appendFrames(const FrameBatch &batch);
    void showWidget();
    void hideWidget();

signals:
    void gc(FrameData *f);

protected:
    QVBoxLayout *contentLayout() const { return m_contentLayout; }
    QWidget *innerWidget() const { return m_innerWidget; }
    void setToolBar(QToolBar *toolBar) { m_toolBar = toolBar; }
    // Takes the window's entry out of the project store, whole: an entry
    // left there, even an empty one, is a window that comes back when the
    // project is opened again. The window has no node afterwards.
    void removeConfigEntry();

private:
    int m_windowIndex = -1;
    QVBoxLayout *m_contentLayout = nullptr;
    IProject *const m_project;
    const int m_kind;
    const int m_interfaceIndex;
    const QString m_title;
    const QString m_configGroup;
    QWidget *m_innerWidget = nullptr;
    QMenu *m_menu = nullptr;
    QToolBar *m_toolBar = nullptr;
    ProjectStoreNode *m_configNode = nullptr;
};
