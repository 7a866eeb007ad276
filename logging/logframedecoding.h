#pragma once

class FrameData;
class XFrameData;

// Turning a frame read from a log into the decoded record that the trace
// columns show: fillFrameRecord sets the texts and a new bus frame (none for
// a channel outside the bus table), decodeFrameRecord adds the database name
// and signals from the channel's DBC, LDF or FIBEX database.
void fillFrameRecord(const XFrameData &frame, FrameData &record);
void decodeFrameRecord(FrameData &record);
