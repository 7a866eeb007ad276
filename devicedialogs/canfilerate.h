#pragma once

#include <device/deviceconfigfile.h>

#include <QString>

// The nominal rate a CAN line of a device configuration file names, as a
// row of the predefined list of the connected device.
//
// A line that records the rate itself is read by that rate, so a file means
// the same rate on every device. An older line holds only the place of the
// rate in the list the writing program showed; that place is read in the
// CAN FD arbitration list, the one list every earlier version showed every
// device that answered the CAN FD query, which both families did.
struct FileNominalRate
{
    int row = -1;    // the row to choose; -1: the page keeps its rate
    QString problem; // why the file's rate was not taken, for the user
    QString note;    // how an older line was read, when that may not be what it meant
};

// `arbitrationList`: the device runs the rows of the CAN FD arbitration
// list (the 40 MHz families), else those of the classic list.
FileNominalRate nominalRowFromFile(const DeviceConfigRecord::Can &can, bool arbitrationList);
