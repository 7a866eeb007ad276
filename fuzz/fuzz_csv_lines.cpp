// Every line of a CSV log goes through the line rules of both layouts: the
// trace's and the one our log-to-CSV conversion writes.
#include <device/xbusframe.h>
#include <logging/csvlogparser.h>

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<char> line(data, data + size);
    XBusFrame frame;
    const char *text = line.empty() ? nullptr : line.data();
    CSVLogParser::parseCsvLine(text, int(line.size()), &frame);
    LogCanFrame converted;
    CSVLogParser::parseConvertedLine(text, int(line.size()), &converted);
    CSVLogParser::isConvertedHeader(text, int(line.size()));
    return 0;
}
