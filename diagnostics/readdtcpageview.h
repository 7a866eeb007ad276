#pragma once

// What the read-DTC (0x19) page shows for one service, free of any widget:
// the report-type entry, the sub-page and the value of every parameter the
// report sends, so that the page code only moves values into its combos.

#include <QByteArray>

#include <array>

class UdsReadDTCInformation;

namespace ReadDtcPage {

// The values of a read-DTC service, taken before the page is touched.
struct ServiceValues {
    unsigned reportType = 0;
    quint8 statusMask = 0;
    quint8 severityMask = 0;
    QByteArray maskRecord;
    quint8 snapshotRecordNumber = 0;
    quint8 storedDataRecordNumber = 0;
    quint8 extDataRecordNumber = 0;
    quint8 memorySelection = 0;
    quint8 functionalGroupIdentifier = 0;
};
ServiceValues valuesOf(const UdsReadDTCInformation &service);

// -1 everywhere means "this report does not show the parameter".
struct View {
    int reportIndex = -1;   // entry of the report-type list; -1 no selection
    bool complete = false;  // false: the mask record does not fit the report;
                            // only the report and its sub-page are set
    int subPage = 0;
    int statusMask = -1;
    int severityMask = -1;
    std::array<int, 3> dtcBytes{{-1, -1, -1}}; // high, middle, low
    int snapshotRecordNumber = -1;
    int storedDataRecordNumber = -1;
    int extDataRecordNumber = -1;
    int memorySelection = -1;
    int functionalGroupIdentifier = -1;
};
// reportTypeCount: the entries of the report-type list (value = index).
View viewOf(const ServiceValues &values, int reportTypeCount);

// A mask byte with one bit set or cleared; a base without a value (-1)
// counts as no bits set.
quint8 maskWithBit(int mask, int bit, bool on);

} // namespace ReadDtcPage
