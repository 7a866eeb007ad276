/*
 * Holds one fixed row of prefix and name per service id and looks rows up by a linear search.
 * prefix() and name() both go through find(), so an id without a row gives an empty text from
 * each.
 */
#include "udsservicetable.h"

namespace UdsServiceTable {

namespace {

// The function blocks 0xFB, 0xFC and 0xFD have no row, so a lookup for them finds nothing.
const Entry entries[] = {
    {0x10, "$10 - ", "Diagnostic Session Control"},
    {0x11, "$11 - ", "ECUReset"},
    {0x14, "$14 - ", "Clear Diagnostic Information"},
    {0x19, "$19 - ", "Read DTC Information"},
    {0x22, "$22 - ", "Read Data By Identifier"},
    {0x23, "$23 - ", "Read Memory By Address"},
    {0x24, "$24 - ", "Read Scaling Data By Identifier"},
    {0x27, "$27 - ", "Security Access"},
    {0x28, "$28 - ", "Communication Control"},
    {0x2A, "$2A - ", "Read Data By Periodic Identifier"},
    {0x2C, "$2C - ", "Dynamically Define Data Identifier"},
    {0x2E, "$2E - ", "Write Data By Identifier"},
    {0x2F, "$2F - ", "Input/Output Control By Identifier"},
    {0x31, "$31 - ", "Routine Control"},
    {0x34, "$34 - ", "Request Download"},
    {0x35, "$35 - ", "Request Upload"},
    {0x36, "$36 - ", "Transfer Data"},
    {0x37, "$37 - ", "Request Transfer Exit"},
    {0x3D, "$3D - ", "Write Memory By Address"},
    {0x3E, "$3E - ", "Tester Present"},
    {0x83, "$83 - ", "Access Timing Parameter"},
    {0x84, "$84 - ", "Secured Data Transmission"},
    {0x85, "$85 - ", "Control DTC Setting"},
    {0x86, "$86 - ", "Response On Event"},
    {0x87, "$87 - ", "Link Control"},
    {0xFE, "$FE - ", "Delay"},
    {0xFF, "$FF - ", "Customized Service"},
};

} // namespace

// The row is static and must not be freed. Pass the id as an unsigned byte value: 0x83 read
// through a signed char becomes -125 and matches no row.
const Entry *find(int serviceId)
{
    for (const Entry &entry : entries) {
        if (entry.serviceId == serviceId)
            return &entry;
    }
    return nullptr;
}

QString prefix(int serviceId)
{
    const Entry *entry = find(serviceId);
    return entry ? QString::fromLatin1(entry->prefix) : QString();
}

QString name(int serviceId)
{
    const Entry *entry = find(serviceId);
    return entry ? QString::fromLatin1(entry->name) : QString();
}

} // namespace UdsServiceTable
