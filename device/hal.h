#pragma once

#include <device/busenginemessage.h>
#include <device/deviceframeunescaper.h>
#include <device/xbusframe.h>

#include <QByteArray>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>

class Project;

// The program's link to the interface device: bus frames become device frames
// here on their way out, and received device frames are classified here on
// their way in. The transport (BusEngine) supplies the connection. The link
// lives in a thread of its own; every slot runs there and every signal is
// emitted there.
class HAL : public QObject
{
    Q_OBJECT

public:
    HAL(Project *project, const QString &name);
    ~HAL() override;

    Project *project() const { return m_project; }
    QString name() const { return m_name; }
    int linkState() const { return m_linkState; }
    QString currentDevice() const { return m_currentDevice; }

    // The device frame a bus frame is sent as, before escaping. A CAN
    // identifier keeps the form of the frame's extended flag.
    static QByteArray encodeFrame(const XBusFrame &frame);
    // False for a frame no bus carries (a CAN FD remote frame): the link
    // sends nothing for it.
    static bool hasDeviceForm(const XBusFrame &frame) { return !(frame.isRemote() && frame.isFd()); }

    // Classifies one received device frame (unescaped, header first).
    void decodeRxFrame(const QByteArray &pdu);
    // For a transport that delivers an escaped byte stream rather than whole
    // frames: unescapes sequentially and decodes each frame.
    void decodeRxStream(const QByteArray &bytes);

signals:
    void updateDeviceList(const QStringList &devices);
    void updateDeviceConnState(const QString &devName, bool isConnected);
    // Every received device frame (rx true) and every sent command (rx false).
    void pduCatched(const QByteArray &pdu, bool rx = true);
    void isotpFrameResponse(const QByteArray &pdu);
    void cmdFrameResponse(const QByteArray &pdu);
    void upgradeFrameResponse(const QByteArray &pdu);
    // Bus traffic and everything not classified otherwise.
    void normalFrame(const QByteArray &pdu);
    // Declared for the project's connections; the link never emits it.
    void reConDev(const QString &device);
    // Whether the server behind the link answered where the link looked,
    // with what the user is to be told; sent when that changes and after
    // every refresh the user asks for.
    void serverReach(bool reached, const QString &text);

public slots:
    virtual void spareHook1();
    virtual void slotRefreshDevice();
    virtual void updateCurrentDevice(const QString &name);
    // Encodes and sends; a frame with auto-delete set is deleted here.
    virtual void sendFrame(const XBusFrame *frame);
    // The form that crosses threads: the frame travels as a copy, so the
    // sender may free or change its own frame at once.
    void sendBusFrame(const XBusFrame &frame);
    virtual void sendRawData(const QByteArray &bytes);
    virtual void slotOpenDevice(const QString &tryDev);
    virtual void slotCloseDevice();
    virtual void slotRefreshDevice(int argu);
    virtual void spareHook2();

protected:
    // Writes one escaped device frame to the transport.
    virtual void writeRawBytes(const QByteArray &escaped);

    void setLinkState(int state) { m_linkState = state; }
    void setCurrentDevice(const QString &device) { m_currentDevice = device; }

private:
    Project *m_project;
    QString m_name;
    DeviceFrameUnescaper m_unescaper;
    int m_linkState = LinkDown;
    QString m_currentDevice;
};

Q_DECLARE_METATYPE(XBusFrame)
