#pragma once

#include <simulation/xblock.h>

#include <functional>

namespace Vector {
namespace DBC {
class Network;
struct Node;
} // namespace DBC
} // namespace Vector

namespace ASAM {
namespace FIBEX {
class Fibex;
class FBEcu;
} // namespace FIBEX
} // namespace ASAM

// Base of the interactive generators: their messages come back from the
// project when they are built.
class XIGBlock : public XVirBlock
{
    Q_OBJECT

public:
    XIGBlock(SimulationView *view, const QString &name, SimulationFrame *box);
};

// A CAN or LIN generator.
class XCanIGBlock : public XIGBlock
{
public:
    // itemType: the box's item type, CAN (6) or LIN (7) generator.
    XCanIGBlock(SimulationView *view, const QString &name, int itemType = 6);
};

// A node of the channel's DBC database: it sends the cyclic messages the
// database says the node transmits, with their default values.
class XCanNodeBlock : public XVirBlock
{
    Q_OBJECT

public:
    XCanNodeBlock(SimulationView *view, const QString &name, const Vector::DBC::Network *network);

    const Vector::DBC::Node *node() const { return m_node; }

private:
    void setUpFromNetwork();

    const Vector::DBC::Network *m_network;
    const Vector::DBC::Node *m_node = nullptr;
};

// A CAN node without database: only its saved messages.
class XNodeBlock : public XVirBlock
{
    Q_OBJECT

public:
    XNodeBlock(SimulationView *view, const QString &name);
};

// An ECU of the FIBEX database. FlexRay frames leave from the device's
// transmit buffers, not from the sender thread: the block places its frames
// there when built, on start and after every device connection, and removes
// them on stop. Its box's switch and its window's Enable boxes are apart:
// stop leaves each frame's enable flag as the window set it, and a
// switched-off node places nothing until start, which places every frame
// with its own flag.
class XFlexRayNodeBlock : public XVirBlock
{
    Q_OBJECT

public:
    XFlexRayNodeBlock(SimulationView *view, const QString &name, const ASAM::FIBEX::Fibex *fibex);
    ~XFlexRayNodeBlock() override;

    const ASAM::FIBEX::FBEcu *ecu() const { return m_ecu; }

    void start() override;
    void stop() override;
    bool isSwitchedOff() const { return m_switchedOff; }
    void onDevConnectedInternal() override;

signals:
    // The box switched the node off (true) or on (false).
    void sigSwitchedOff(bool off);

private:
    void setUpFromModel();
    void takeFramesOff();
    // Holds and places every frame (start, a device placing).
    void placeFrames();
    // Places now, naming to the user what the device cannot take.
    void placeNow(const std::function<void()> &place);

    const ASAM::FIBEX::Fibex *m_fibex;
    const ASAM::FIBEX::FBEcu *m_ecu = nullptr;
    bool m_switchedOff = false;
};

// A FlexRay generator. Its frames are the shared frames of its frame map,
// the one list its dialog edits, its save writes and its load fills: they
// go into the device's transmit buffers when a device connects (and as the
// dialog edits them) and leave them when the block goes.
class XFlexRayIGBlock : public XIGBlock
{
public:
    XFlexRayIGBlock(SimulationView *view, const QString &name);
    ~XFlexRayIGBlock() override;

    void loadConfig() override;
    void onDevConnectedInternal() override;

protected:
    QList<XFrameData> messagesToSave() override;

private:
    void loadFrames();
};
