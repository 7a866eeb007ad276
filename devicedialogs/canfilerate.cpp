/*
 * Turns the nominal rate saved for a CAN line into a row of the list the connected device uses. A
 * recorded bit rate is taken as it is; otherwise the saved place is first turned into a bit rate
 * through the arbitration list. Both ways end in a search of the device's own list by rate, so a
 * place in one list is never used as a row of the other.
 */
#include "canfilerate.h"

#include <device/xcmdframe.h>

#include <QCoreApplication>

namespace {

// Free functions have no tr() of their own, so the translation context is named here.
QString tr(const char *text)
{
    return QCoreApplication::translate("DeviceConfig", text);
}

// Needs an exact match. The classic list is searched first, so its name wins for a rate found in
// both; a rate in neither is shown as a number.
QString rateName(quint32 bitRate)
{
    for (const QVector<CanRateEntry> *table : {&canBaudRateTable(), &canFdArbitrationRateTable()}) {
        for (const CanRateEntry &entry : *table) {
            if (quint32(entry.rate) == bitRate)
                return entry.name;
        }
    }
    return tr("%1 bit/s").arg(bitRate);
}

// The row whose rate is the file's, or within 1 % of it: the single-wire
// rows of the two lists (33 482 and 33 333 bit/s) stand for one rate.
int rowOfRate(const QVector<CanRateEntry> &rows, quint32 bitRate)
{
    int best = -1;
    quint64 bestDistance = 0;
    for (int row = 0; row < rows.size(); ++row) {
        const quint64 rate = quint64(rows.at(row).rate);
        // The values are unsigned, so the smaller is taken from the larger to keep the difference
        // from wrapping.
        const quint64 distance = rate > bitRate ? rate - bitRate : bitRate - rate;
        // For a file rate of 33482 and a row of 33333 the distance is 149, and 14900 is not above
        // 33333, so the row qualifies. Of two equally near rows the first stays.
        if (distance * 100 > rate || (best >= 0 && distance >= bestDistance))
            continue;
        best = row;
        bestDistance = distance;
    }
    return best;
}

} // namespace

FileNominalRate nominalRowFromFile(const DeviceConfigRecord::Can &can, bool arbitrationList)
{
    const QVector<CanRateEntry> &deviceRows = arbitrationList ? canFdArbitrationRateTable() : canBaudRateTable();
    FileNominalRate result;
    quint32 bitRate = 0;
    if (can.rateRecorded) {
        if (!can.bitRate)
            return result; // saved while the page showed no predefined rate
        bitRate = *can.bitRate;
    } else {
        // A missing index counts as -1 and, like a negative one, leaves the row at -1 without a
        // problem text.
        const int place = can.rateIndex.value_or(-1);
        if (place < 0)
            return result;
        const QVector<CanRateEntry> &earlierRows = canFdArbitrationRateTable();
        if (place >= earlierRows.size()) {
            // Places count from 0 in the file but from 1 in the messages.
            result.problem = tr("the file names place %1 of a rate list, and no list has it").arg(place + 1);
            return result;
        }
        bitRate = quint32(earlierRows.at(place).rate);
        // Versions that showed a classic device its own list wrote the
        // place in that list; nothing in the file tells them apart.
        const QVector<CanRateEntry> &classicRows = canBaudRateTable();
        // A note is needed only where the two readings differ: if both lists hold the same rate at
        // this place, or the classic list is too short to have it, there is no second meaning to
        // report.
        if (!arbitrationList && place < classicRows.size() && classicRows.at(place).rate != earlierRows.at(place).rate)
            result.note = tr("the file gives the rate by its place in a list, as files of earlier versions do: "
                             "place %1 was read as %2, the rate there in the list earlier versions showed; a file "
                             "saved by a version that showed this device the classic list meant %3. Saving the "
                             "file again records the rate itself.")
                              .arg(place + 1)
                              .arg(earlierRows.at(place).name, classicRows.at(place).name);
    }
    result.row = rowOfRate(deviceRows, bitRate);
    if (result.row < 0)
        result.problem = tr("the file's %1 is no rate this device runs; its rate was left as it was")
                             .arg(rateName(bitRate));
    return result;
}
