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
    size_t pos = 0;
    // Each choice takes as many bytes as its bound needs; past the end of
    // the input every choice is 0.
    const auto pick = [&](quint32 bound) -> quint32 {
        if (bound <= 1)
            return 0;
        quint32 value = 0;
        for (quint32 span = bound - 1; span != 0; span >>= 8) {
            value = (value << 8) | (pos < size ? data[pos++] : 0);
        }
        return value % bound;
    };
    TimeLineStreams::Stream stream = TimeLineStreams::composedStream(pick);
    stream.seed = pick(65536);
    const QString problem = TimeLineStreams::runStream(stream, nullptr, TimeLineStreams::Holder::Dispatcher);
    if (!problem.isEmpty()) {
        std::fprintf(stderr, "%s\n%s\n", qPrintable(TimeLineStreams::describe(stream)), qPrintable(problem));
        std::abort();
    }
    return 0;
}
