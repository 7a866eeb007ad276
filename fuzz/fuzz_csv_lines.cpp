// Every line of a CSV trace goes through the line rule.
#include <device/xbusframe.h>
#include <logging/csvlogparser.h>

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<char> line(data, data + size);
    XBusFrame frame;
    CSVLogParser::parseCsvLine(line.empty() ? nullptr : line.data(), int(line.size()), &frame);
    return 0;
}
