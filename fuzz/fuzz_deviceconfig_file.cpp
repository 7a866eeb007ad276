// Any bytes as a device configuration file: read without reading a field
// that is not there, within the row limits, and written again.
#include <device/deviceconfigfile.h>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    const DeviceConfigRecord record = readDeviceConfigRecord(bytes);
    for (const DeviceConfigRecord::Lin &lin : record.lin) {
        if (lin.slaves.size() > DeviceConfigRecord::MaxSlaveRows)
            std::abort();
    }
    if (record.cyclic.size() > DeviceConfigRecord::MaxCyclicRows)
        std::abort();
    // Once written, a record reads back the same: the writer's lines are
    // what the reader expects (absent numbers become 0 on the first pass).
    const QByteArray first = writeDeviceConfigRecord(readDeviceConfigRecord(writeDeviceConfigRecord(record)));
    if (writeDeviceConfigRecord(readDeviceConfigRecord(first)) != first)
        std::abort();
    return 0;
}
