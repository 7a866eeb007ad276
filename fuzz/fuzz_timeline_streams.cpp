// Streams of a device's frames made of the input's bytes, every event the
// time line knows in any order and overlap, through the line and a holder
// that gives up as the dispatcher does, against the plain model: every
// frame once, in order, at its device's distance or covered by a give-up
// or restart that was told. A frame off stops the fuzzer.
#include "timelinestreams.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const TimeLineStreams::Stream stream = TimeLineStreams::composedFromBytes(data, size);
    const QString problem = TimeLineStreams::runStream(stream, nullptr, TimeLineStreams::Holder::Dispatcher);
    if (!problem.isEmpty()) {
        std::fprintf(stderr, "%s\n%s\n", qPrintable(TimeLineStreams::describe(stream)), qPrintable(problem));
        std::abort();
    }
    return 0;
}
