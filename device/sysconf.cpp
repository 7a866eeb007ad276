/*
 * Supplies the default settings record and edits the protocol lists, arrays of 16 slots in which 0
 * marks a free one. Free slots may lie between used ones, so searches do not stop at the first 0.
 */
#include "sysconf.h"

#include <algorithm>

const SysConf &SysConf::defaults()
{
    static const SysConf record;
    return record;
}

int addProtocolByte(quint8 *list, quint8 b)
{
    for (int i = 0; i < kProtocolSlots; ++i) {
        if (list[i] == 0) {
            list[i] = b;
            return 1;
        }
    }
    return -1;
}

bool hasProtocolByte(const quint8 *list, quint8 b)
{
    return std::find(list, list + kProtocolSlots, b) != list + kProtocolSlots;
}

void compactProtocolBytes(quint8 *list, int length)
{
    std::stable_partition(list, list + length, [](quint8 b) { return b != 0; });
}

bool reconcileProtocolBytes(quint8 *deviceList, const quint8 *wantedList)
{
    bool changed = false;
    // Unwanted bytes go first so that their slots can be reused: with 0x50, 0x58 on the device and
    // 0x50, 0xB0 wanted, 0x58 is freed and 0xB0 takes its slot.
    for (int i = 0; i < kProtocolSlots; ++i) {
        if (deviceList[i] != 0 && !hasProtocolByte(wantedList, deviceList[i])) {
            deviceList[i] = 0;
            changed = true;
        }
    }
    for (int i = 0; i < kProtocolSlots; ++i) {
        const quint8 b = wantedList[i];
        // A byte listed twice in wantedList is added once, since the second pass finds it.
        if (b != 0 && !hasProtocolByte(deviceList, b) && addProtocolByte(deviceList, b) == 1)
            changed = true;
    }
    return changed;
}

bool isPageProtocolByte(quint8 b)
{
    switch (b) {
    case 0x50: // CAN 1
    case 0x58: // CAN 2
    case 0xB0: // LIN 1
    case 0xB8: // LIN 2
    case 0xE0: // FlexRay 1
    case 0xD0: // CAN FD and ISO 15765-2 on CAN 1
    case 0xD8: // the same on CAN 2
        return true;
    default:
        return false;
    }
}
