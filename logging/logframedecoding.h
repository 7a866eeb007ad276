#pragma once

#include <QString>

class FrameData;
class XBusFrame;
class XFrameData;

// The frame's kind as the viewer's Type column tells it: "CAN STD",
// "CAN EXT" (29-bit identifier), "CAN FD", "CAN FD EXT", with " Remote"
// after a remote frame's; other buses as their frames name themselves.
QString frameKindText(const XBusFrame &frame);
// The identifier as the viewer shows it: a 29-bit one always with eight
// digits, so that it never reads as the 11-bit identifier of that value.
QString frameIdText(const XBusFrame &frame);

// Turning a frame read from a log into the decoded record that the trace
// columns show: fillFrameRecord sets the texts and a new bus frame (none for
// a channel outside the bus table), decodeFrameRecord adds the database name
// and signals from the channel's DBC, LDF or FIBEX database.
void fillFrameRecord(const XFrameData &frame, FrameData &record);
void decodeFrameRecord(FrameData &record);
