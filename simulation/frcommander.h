#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSharedPointer>

class Project;
class XFrameData;

// Turns FlexRay frame records into the channel commands that fill, replace,
// delete and clear the device's transmit buffers, and hands them to the
// project's raw-send path. Every operation is class-wide; the frame's
// buffer index (0x0100 + a slot of TxBufferIndexPool) lives in the frame.
class FRCommander : public QObject
{
    Q_OBJECT

public:
    enum : quint16 { NoBufferIndex = 0xFFFF, FirstBufferIndex = 0x0100 };

    explicit FRCommander(QObject *parent = nullptr);

    // Places the frame (its E2E variants with withE2E) in its buffer. False
    // for transmit mode 0 (nothing sent) and when every buffer is taken: the
    // placing in progress, or else the project, names the frame to the user
    // and it is tried again when a buffer comes free. Within a placing of
    // what the device lacks, a frame that holds a buffer is left alone. A
    // disabled frame that finds no buffer is not named: nothing of it
    // would reach the bus.
    static bool sendFrame(XFrameData *frame, Project *project, bool withE2E);
    // The same, stored in the device.
    static bool saveFrame(XFrameData *frame, Project *project, bool withE2E);
    // Deletes the frame's buffer and frees its index, which the project
    // offers to what found no buffer before. False for transmit mode 0.
    static bool stopFrame(XFrameData *frame, Project *project);
    // What the last item that sent the frame does when it goes on without
    // the frame (a panel's Delete All, the car configuration's stop): a
    // disabled entry would carry nothing on the bus and keep the buffer
    // from every later frame, so the buffer is deleted and its index goes
    // back (stopFrame). A frame that holds no buffer sends nothing. False
    // for transmit mode 0.
    static bool giveBack(XFrameData *frame, Project *project);
    // A project's frames go with it: their indexes go back to the pool,
    // without a command (the device is closed, and the next connect clears
    // it), and nobody holds them any more. Only once no item of the
    // project sends them.
    static void dropBuffers(const QList<QSharedPointer<XFrameData>> &frames);
    // Clears every transmit buffer of the device; indexes stay with their
    // frames, which their blocks write again.
    static void resetDeviceBuffers(Project *project);
    // The frame once, without a buffer, whatever its transmit mode.
    static bool sendFrameOnce(XFrameData *frame, Project *project);

    // Nodes, generators and panels share one record per frame, so one
    // buffer: each item that sends the frame holds it, and the buffer goes
    // only when the last holder lets go. A sender is any address that
    // stands for the item; holding twice counts once, with the last want.
    //
    // The frame's enable flag is the Enable box that node and generator
    // windows show; no holder ever changes it to stop or start sending.
    // What the buffer carries follows from the holders instead: the entry is
    // placed enabled while one of them wants the frame on the bus.
    enum class Want {
        AsEnableBox, // a node switched on, a generator: while the box is ticked
        Always,      // a running panel: whatever the box says
    };
    static void holdFrame(const XFrameData *frame, const void *sender,
                          Want want = Want::AsEnableBox);
    // Drops the sender's hold. True when nobody else holds the frame: the
    // caller then deletes or disables the buffer as its item always did;
    // false when another item still sends the frame: the caller places it
    // again, as the holders left want it, and keeps its buffer.
    static bool letGo(const XFrameData *frame, const void *sender);
    static bool holds(const XFrameData *frame, const void *sender);
    static int holderCount(const XFrameData *frame);
    // Whether the frame's entry is placed enabled: while it is held, when a
    // holder wants it on the bus; held by nobody (a one-off sender such as
    // the car configuration), as its enable flag says.
    static bool isWanted(const XFrameData *frame);
    // Places the frame's entries disabled, whatever its flag says: what the
    // last item that sent the frame leaves in its buffer when it stops. A
    // frame that holds no buffer takes none for it.
    static bool sendFrameDisabled(XFrameData *frame, Project *project, bool withE2E);

    // The entry commands of the frame: one, or fifteen (counter 0 to 14)
    // when withE2E and its FIBEX frame has counter signals. Takes an index
    // for a frame without one; empty when none is free.
    static QList<QByteArray> buildBufferPdus(XFrameData *frame, bool withE2E, bool store);
    static QList<QByteArray> buildBufferPdus(XFrameData *frame, bool withE2E, bool store,
                                             bool enabled);

    // The E2E checksum input of one variant: 0, the counter, then each
    // protected value in its slot. Exposed for tests.
    static QByteArray checksumInput(const QList<int> &bitLengths, const QList<double> &rawValues,
                                    quint8 counter);

private:
    static bool placeFrame(XFrameData *frame, Project *project, bool withE2E, bool store,
                           bool enabled);
};
