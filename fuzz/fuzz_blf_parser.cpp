// BLF objects through the log reader's converters: an object of any size
// and content gives a frame or none, never a read past it.
#include <logging/blflogparser.h>

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    // The first byte picks the kind; the rest is the object as read.
    static const uint32_t types[] = {1, 100, 101, 57, 58, 66, 0};
    const uint32_t type = types[data[0] % 7];
    std::vector<uint8_t> object(data + 1, data + size);
    if (object.size() >= 16)
        std::memcpy(object.data() + 12, &type, 4);
    XBusFrame frame;
    const int n = int(object.size());
    BLFLogParser::canObjectToFrame(object.data(), n, &frame);
    BLFLogParser::linObjectToFrame(object.data(), n, &frame);
    BLFLogParser::flexRayObjectToFrame(object.data(), n, &frame);
    return 0;
}
