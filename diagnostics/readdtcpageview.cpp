/*
 * Turns a read-DTC service into the plain numbers its page shows, in two steps. The service is
 * first copied into a value record; that record alone then decides the list entry, the sub-page
 * and which parameters get a value. What a report does not send keeps its initial -1. A separate
 * helper edits single bits of a mask byte.
 */
#include "readdtcpageview.h"

#include "diagnosticpagetext.h"
#include "udsdtcservices.h"

namespace ReadDtcPage {

ServiceValues valuesOf(const UdsReadDTCInformation &service)
{
    ServiceValues values;
    values.reportType = service.subFunction();
    values.statusMask = service.dtcStatusMask();
    values.severityMask = service.dtcSeverityMask();
    values.maskRecord = service.dtcMaskRecord();
    values.snapshotRecordNumber = service.dtcSnapshotRecordNumber();
    values.storedDataRecordNumber = service.dtcStoredDataRecordNumber();
    values.extDataRecordNumber = service.dtcExtDataRecordNumber();
    values.memorySelection = service.memorySelection();
    values.functionalGroupIdentifier = service.functionalGroupIdentifier();
    return values;
}

View viewOf(const ServiceValues &values, int reportTypeCount)
{
    View view;
    const unsigned type = values.reportType;
    // The range is tested before the narrowing below: 0x119 would otherwise be cut to 0x19 and
    // shown as another report.
    view.reportIndex = type <= 0xFF ? DiagnosticPageText::comboIndexForValue(int(type), 0, reportTypeCount) : -1;
    // A report type the list cannot show has no parameters on the page.
    if (view.reportIndex < 0) {
        view.complete = true;
        return view;
    }
    const quint8 report = quint8(type);
    view.subPage = DiagnosticPageText::readDtcReportPage(report);
    // A mask record of the wrong size leaves complete false, which tells this case from a report
    // that simply has no parameters.
    if (!DiagnosticPageText::readDtcMaskRecordFits(report, values.maskRecord.size()))
        return view;
    view.complete = true;

    // Reads bytes 0 to 2 with no size check of its own, so it may run only after the fit check
    // above.
    auto showMaskRecord = [&] {
        for (int i = 0; i < 3; ++i)
            view.dtcBytes[size_t(i)] = quint8(values.maskRecord.at(i));
    };
    switch (report) {
    case 0x01: case 0x02: case 0x0F: case 0x11: case 0x12: case 0x13:
        view.statusMask = values.statusMask;
        break;
    case 0x04:
        showMaskRecord();
        view.snapshotRecordNumber = values.snapshotRecordNumber;
        break;
    case 0x05:
        view.storedDataRecordNumber = values.storedDataRecordNumber;
        break;
    case 0x06: case 0x10:
        showMaskRecord();
        view.extDataRecordNumber = values.extDataRecordNumber;
        break;
    case 0x07: case 0x08:
        view.severityMask = values.severityMask;
        view.statusMask = values.statusMask;
        break;
    case 0x09:
        showMaskRecord();
        break;
    case 0x16:
        view.extDataRecordNumber = values.extDataRecordNumber;
        break;
    case 0x17:
        view.statusMask = values.statusMask;
        view.memorySelection = values.memorySelection;
        break;
    case 0x18:
        showMaskRecord();
        view.snapshotRecordNumber = values.snapshotRecordNumber;
        view.memorySelection = values.memorySelection;
        break;
    case 0x19:
        showMaskRecord();
        view.extDataRecordNumber = values.extDataRecordNumber;
        view.memorySelection = values.memorySelection;
        break;
    case 0x42:
        view.functionalGroupIdentifier = values.functionalGroupIdentifier;
        view.severityMask = values.severityMask;
        view.statusMask = values.statusMask;
        break;
    case 0x55:
        view.functionalGroupIdentifier = values.functionalGroupIdentifier;
        break;
    // Any other listed report leaves every parameter at -1, and the view still counts as complete.
    default:
        break;
    }
    return view;
}

// The bit number is taken modulo 8. With mask 0x09, setting bit 1 gives 0x0B and clearing bit 3
// gives 0x01.
quint8 maskWithBit(int mask, int bit, bool on)
{
    // Tested before the cast, since -1 as a byte would be 0xFF, all bits set.
    const quint8 base = mask < 0 ? 0 : quint8(mask);
    const quint8 flag = quint8(1u << (bit & 0x07));
    return on ? quint8(base | flag) : quint8(base & ~flag);
}

} // namespace ReadDtcPage
