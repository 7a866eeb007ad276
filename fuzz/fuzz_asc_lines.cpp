// Every line of an ASC trace goes through both line rules: any bytes must be
// accepted or rejected, never read past the line.
#include <device/xbusframe.h>
#include <logging/asclinerules.h>

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // An exact-size copy, so a read past the line is caught.
    std::vector<char> line(data, data + size);
    XBusFrame frame;
    const char *p = line.empty() ? nullptr : line.data();
    AscLineRules::parseCan(p, int(line.size()), &frame);
    AscLineRules::parseFlexRay(p, int(line.size()), &frame);
    return 0;
}
