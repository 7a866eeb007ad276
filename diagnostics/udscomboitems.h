#pragma once

#include <QStringList>

// The generated entries of the service pages' value combo boxes. A box's
// entry index is the value it stands for, so the generated entries only
// continue what the form's own entries begin: a list here starts at the
// first value the form leaves uncovered.
struct UdsComboItems
{
    // Whole byte range, one entry per value 0x00..0xFF.
    QStringList codes;           // "$0A:"
    QStringList bareBytes;       // "0A"
    QStringList codesWithSpace;  // "$0A: "
    QStringList prefixedCodes;   // "0x0A:"

    // Sub-function lists: values 0x01..0x7F (bit 7 is the suppress flag),
    // each list starting at the first value after the form's own entries.
    QStringList testerPresent;        // 0x01..
    QStringList securityAccess;       // 0x01.., with the access names
    QStringList requestSeed;          // odd 0x01..0x7D
    QStringList sendKey;              // even 0x02..0x7E
    QStringList dtcSettingType;       // 0x03..
    QStringList ioControlParameter;   // 0x04..
    QStringList routineControlType;   // 0x04..
    QStringList diagnosticSession;    // 0x06..
    QStringList resetType;            // 0x06..
    QStringList communicationControl; // 0x06..
    QStringList readDtcReportType;    // 0x1A..

    // Built in one pass over the byte values.
    static UdsComboItems build();

    // "requestSeed", "ISOSAEReserved sendKey", ... or empty above 0x5E.
    static QString securityAccessName(int value);
};
