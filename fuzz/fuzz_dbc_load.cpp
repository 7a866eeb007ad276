// Any file handed to the DBC loader must load or fail with a message, and a
// loaded network must decode and encode any payload within its bytes.
#include <DBCHelper.h>
#include <Vector/DBC.h>

#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <vector>

// The loader takes a path, so the input goes through a file. A refused load ends the run;
// otherwise every signal of every message works on two buffers, one of the message's size and one
// half as long.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("fuzz.dbc"));
    {
        // The inner scope closes the file, so buffered bytes reach the disk before load() opens
        // it.
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        out.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    Vector::DBC::File file;
    if (file.load(path) != 0)
        return 0;
    Vector::DBC::Network *network = &file.network;
    for (const Vector::DBC::Message &m : network->messages) {
        std::vector<uchar> payload(m.size, 0xA5);
        // A message of 8 bytes gets 4 here, so signals placed in the upper half lie outside; the
        // calls on this buffer therefore pass its length.
        std::vector<uchar> shortPayload(m.size / 2, 0x5A);
        (void)DBCHelper::getMessageCycleTime(&m, network, payload.data());
        (void)DBCHelper::isMessageForamtFD(&m, network);
        for (const Vector::DBC::Signal &s : m.signalMap) {
            double value = 0;
            QString text, description;
            s.processAsDouble(payload.data(), value);
            s.getTextValues(shortPayload.data(), int(shortPayload.size()), text, description);
            // Signals share the payload, so a later one decodes what earlier ones wrote.
            s.encode(payload.data(), s.decode(payload.data()) + 1);
            // All 64 bits set is wider than any shorter signal's field.
            s.encode(shortPayload.data(), int(shortPayload.size()), ~0ull);
            (void)s.physicalToRawValue(s.rawToPhysicalValue(double(s.decode(payload.data()))));
            (void)DBCHelper::getDefaultSignalValue(&s, network);
            (void)s.bitsOfPhysical(s.physicalOfBits(DBCHelper::getDefaultSignalBits(&s, network)));
            for (auto it = s.valueDescriptions.cbegin(); it != s.valueDescriptions.cend(); ++it)
                (void)s.descriptionOfBits(s.bitsOfRaw(s.rawOfDescriptionKey(it.key())));
        }
    }
    return 0;
}
