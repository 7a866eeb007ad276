// Any file handed to the FIBEX loader must load or fail with a message, and a
// loaded model must decode and encode any payload within its bytes.
#include <ASAM/FIBEX.h>

#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <vector>

// Unlike the DBC loader, load() here returns true on success. Only a loaded model goes on to have
// its signals read and written, channel by channel and frame by frame.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("fuzz.xml"));
    {
        // Closing the file at the end of this scope flushes it before the loader reads the path.
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        out.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    ASAM::FIBEX::File file;
    if (!file.load(path))
        return 0;
    for (const ASAM::FIBEX::FBChannel *channel : file.fibex()->channels) {
        for (const ASAM::FIBEX::FBFrame *frame : channel->frames) {
            // The cast would turn a negative byteLength into a huge size, so this relies on the
            // loader refusing one.
            std::vector<uchar> payload(size_t(frame->byteLength), 0xA5);
            // Integer halving: 5 bytes give 2, and 1 gives an empty buffer.
            std::vector<uchar> shortPayload(size_t(frame->byteLength / 2), 0x5A);
            for (const ASAM::FIBEX::FBSignal *s : frame->signalList) {
                double value = 0;
                QString text, description;
                s->processAsDouble(payload.data(), value);
                s->getTextValues(shortPayload.data(), int(shortPayload.size()), text, description);
                // Adding 1 writes back a value other than the one just decoded.
                s->encode(payload.data(), s->decode(payload.data()) + 1);
                s->encode(shortPayload.data(), int(shortPayload.size()), ~0ull);
                (void)s->physicalToRawValue(s->rawToPhysicalValue(double(s->decode(payload.data()))));
                (void)s->bitsOfPhysical(s->physicalOfBits(s->defaultBits()));
                (void)s->bitsOfRaw(s->minimumRawValue() - 1);
            }
        }
    }
    return 0;
}
