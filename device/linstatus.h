#pragma once

#include <QtGlobal>

// Bits of the status byte of a received LIN frame (the device reports them;
// XBusFrame::errorText names them).
enum LinStatusBit : quint8 {
    LinSlaveNotResponding = 0x01, // the header went out, no slave answered
    LinChecksumError = 0x04,
};
