#pragma once

#include <app/saveconfiginterface.h>
#include <project/framedata.h>

#include <device/xframedata.h>

#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>

class SimulationFrame;
class SimulationView;
class XFrameLogger;
class ProjectStoreNode;

// The engine-side object behind one box of a node editor. Received frames
// reach it through deliverFrame, which hands them on to its windows.
class XBlock : public QObject, public SaveConfigInterface
{
    Q_OBJECT

public:
    enum BlockKind {
        NodeBlock = 1,
        GeneratorBlock = 2,
        ReplayBlock = 3,
        RootBlock = 4,
        RealBlock = 5,
        PanelBlock = 7,
        ScheduleTableBlock = 8,
    };

    XBlock(SimulationView *view, const QString &name, int kind);
    ~XBlock() override;

    // The root block is renamed once, in the GUI thread, shortly after it
    // is built; the dispatcher thread reads the names of real and simulated
    // blocks only, which never change.
    const QString &name() const { return m_name; }
    void setName(const QString &name) { m_name = name; }
    int kind() const { return m_kind; }
    int interfaceIndex() const { return m_interfaceIndex; }
    // The block's box, null for blocks without one.
    SimulationFrame *frame() const { return m_frame; }
    quint8 blockId() const { return m_blockId; }
    // The item number the view gave the block.
    qint8 itemNumber() const { return m_itemNumber; }
    void setItemNumber(int number) { m_itemNumber = qint8(number); }
    // The logger of the block's interface, null for interfaces without one.
    XFrameLogger *logger() const { return m_logger.get(); }
    // Replaces the logger (tests); the block owns it.
    void setLogger(XFrameLogger *logger);

    // The block's own messages (CAN generator and node blocks), in the
    // order added. The block's sender walks them from its thread; whoever
    // adds, removes or edits one holds messageMutex() meanwhile.
    QList<XFrameData> *messages() { return &m_messages; }
    QMutex *messageMutex() { return &m_messageMutex; }

    // Mode 0 marks the frame received, 1 sent, 2 leaves it; then the block
    // hands a copy on: at once through recvFrame, and to its windows in
    // batches through recvFrames; logging root and real blocks also write it
    // to their logger. Runs in the dispatcher's thread.
    void deliverFrame(FrameDataWrapper *wrapper, int mode);
    // Called for blocks of interfaces 0 to 5 when a device has been opened.
    virtual void onDevConnectedInternal() {}

    void loadConfig() override {}
    void saveConfig() override {}

signals:
    void recvFrame(FrameDataWrapper wrapper);
    // The frames delivered since the last batch, in order, emitted in the
    // block's thread: one queued call per batch, however many frames.
    void recvFrames(const FrameBatch &batch);

protected:
    void setFrame(SimulationFrame *frame);
    // Keep count of the receivers, so a frame nobody takes costs nothing.
    void connectNotify(const QMetaMethod &signal) override;
    void disconnectNotify(const QMetaMethod &signal) override;

private slots:
    void flushFrames();

private:
    QString m_name;
    const int m_kind;
    const int m_interfaceIndex;
    SimulationFrame *m_frame = nullptr;
    quint8 m_blockId = 0;
    qint8 m_itemNumber = 0;
    std::unique_ptr<XFrameLogger> m_logger;
    QList<XFrameData> m_messages;
    QMutex m_messageMutex;
    std::atomic<int> m_frameReceivers{0};
    std::atomic<int> m_batchReceivers{0};
    // Held only to append one frame or to take the batch: a spin lock is
    // cheaper than a mutex for that, once per frame.
    std::atomic_flag m_pendingLock = ATOMIC_FLAG_INIT;
    FrameBatch m_pending;
    int m_lastBatchSize = 0;
};

// The root of an interface ("Network"): every frame of the interface
// reaches it.
class XRootBlock : public XBlock
{
    Q_OBJECT

public:
    XRootBlock(SimulationView *view, const QString &name);

    // Restores the interface's data and graphic windows from the store's
    // "DataWindows" and "GraphicWindows" sections.
    void loadConfig() override;
    // The frame writes its windows.
    void saveConfig() override;
    // Opens every window of a section whose name belongs to this interface.
    void restoreWindows(ProjectStoreNode *node);

private:
    SimulationView *m_view;
};

// A real ECU seen on the bus, or, named "Unknown", several nodes first seen
// together.
class XRealBlock : public XBlock
{
    Q_OBJECT

public:
    // mode 1: split off a several-node item.
    XRealBlock(SimulationView *view, const QString &name, int mode = 0);
    XRealBlock(SimulationView *view, const QStringList &nodeNames);

    QStringList nodeNames() const { return m_nodeNames; }

private:
    const QStringList m_nodeNames;
};
