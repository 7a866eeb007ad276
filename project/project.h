#pragma once

#include "deviceentryregistry.h"

#include <atomic>

#include <device/busenginelauncher.h>
#include <device/hal.h>
#include <device/xbusframe.h>

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class ProjectShell;
class QThread;
class QTimer;
class QWidget;

// Base of the open project and the one owner of the device link: it starts
// the bus engine when needed, creates the link, moves it into a thread of its
// own and wires every signal between the link and the program.
class Project : public QObject
{
    Q_OBJECT

public:
    explicit Project(ProjectShell *shell, QObject *parent = nullptr);
    ~Project() override;

    // The main window, parent of the project's dialogs; null without one.
    QWidget *mainWindow() const;
    // What the project asks of the shell; null for a project without one.
    ProjectShell *shell() const { return m_shell; }
    HAL *hal() const { return m_hal; }
    QList<HAL *> links() const { return m_links; }
    QThread *linkThread() const { return m_linkThread; }
    // Read by the device link's thread for every received frame.
    int runState() const { return m_runState.load(std::memory_order_relaxed); }
    // Whether handleFrame may run in the device link's thread; the base
    // takes frames in its own thread.
    virtual bool takesFramesInLinkThread() const { return false; }

    // 0 stopped, 1 running, 2 paused.
    virtual void setRunState(int state);
    // The one path for raw device frames; it does not look at the run state.
    void sendRawData(const QByteArray &raw);
    // Everything the program keeps in the device for this project; its
    // owners register here and are placed again after every change that
    // clears the device.
    DeviceEntryRegistry &deviceEntries() { return m_deviceEntries; }
    // Room came free in the device (a transmit buffer deleted): what it
    // could not take is tried again once this thread's event loop runs.
    // Any thread.
    void deviceRoomFreed();
    // Sends a copy of the frame; the caller keeps its frame, except one with
    // auto-delete set, which is deleted here once copied.
    virtual void sendFrame(const XBusFrame *frame);

    // The device acknowledged a reset and is back with its saved settings:
    // the protocol set it reported before, and the ISO-TP set-up the
    // program gave it, no longer hold. Forgets the set, tells the users
    // (sigDeviceReset) and asks the device again. The device is settled
    // once it has answered: then everything the program placed in it (see
    // placeDeviceEntries) goes back in, the ISO-TP set-up among it, and
    // sigDeviceProtocolsRead follows. A device that gives no answer within
    // ProtocolsWaitMs has the rest placed all the same, and once more, the
    // ISO-TP set-up with it, should the answer come later.
    void deviceWasReset();
    static constexpr int ProtocolsWaitMs = 5000;
    void setHAL(HAL *link);
    void ensureHal();
    void createBusEngine();
    // Tells the user that no bus engine could be found or started and,
    // once acknowledged, quits the program.
    void reportMissingBusEngine();
    void closeDevice();

public slots:
    virtual void updateDeviceList(const QStringList &devices);
    virtual void updateDeviceConnState(const QString &devName, bool isConnected);
    virtual void handleFrame(const QByteArray &pdu);
    // A frame the program made itself in the form of a received device
    // frame (the FlexRay test generator): its stamp is not the device's,
    // and the caller must never be made to wait. The base drops it.
    virtual void handleProgramFrame(const QByteArray &pdu);
    // A device (re)opened: its counter starts afresh, so the stamps of the
    // frames that follow do not count on from the earlier ones. Called on
    // the same road as handleFrame.
    virtual void handleDeviceOpened();
    virtual void reConDev(const QString &device);

signals:
    void sigRefreshDevice(int argu = 0);
    void sigOpenDevice(const QString &device);
    void sigCloseDevice();
    void sigSendRawData(const QByteArray &raw);
    // Carries a copy, so the frame stays valid however long it is queued.
    void sigSendFrame(const XBusFrame &frame);
    void sigServerChanged();
    void halCmdFrameResponse(const QByteArray &pdu);
    void halUpgradeResponse(const QByteArray &pdu);
    void halIsotpResponse(const QByteArray &pdu);
    void sigDeviceReset();
    void sigDeviceProtocolsRead();
    // Whether the bus engine answered where the link looked, and what to
    // tell the user about it (forwarded).
    void halServerReach(bool reached, const QString &text);

protected:
    // What the program keeps in the device besides its settings (the
    // owners of deviceEntries) placed anew: the device holds none of it
    // after it opened or came back from a reset. The base places nothing.
    virtual void placeDeviceEntries(bool /*afterReset*/) {}
    // What the device could not take tried again (deviceRoomFreed). The base
    // places nothing.
    virtual void placeMissingDeviceEntries() {}

private:
    void takeProtocolsAfterReset(const QByteArray &pdu);
    void placeWithoutProtocols();
    void connectLink(HAL *link);
    void disconnectLink(HAL *link);

    HAL *m_hal = nullptr;
    QList<HAL *> m_links;
    ProjectShell *m_shell;
    std::atomic<int> m_runState{0};
    QThread *m_linkThread = nullptr;
    // From a reset until the device has told its protocols again.
    bool m_awaitingProtocols = false;
    QTimer *m_protocolsWait = nullptr;
    DeviceEntryRegistry m_deviceEntries;
    std::atomic<bool> m_missingRetryQueued{false};
};
