// Any file handed to the LDF reader must load or fail cleanly: never crash,
// hang, or read or write out of bounds; and whatever it builds must survive
// the lookups, the signal coding and the destruction of the network.
#include <ldfcore/ldfcore.h>

#include <QFile>
#include <QTemporaryDir>

#include <cstdint>

namespace {

void silence(QtMsgType, const QMessageLogContext &, const QString &) {}

void exercise(const ASAM::LDF::LdfNetwork &net, const QByteArray &payload)
{
    for (const ASAM::LDF::LdfFrame *frame : net.frames) {
        QByteArray data = payload.left(frame->dataLength());
        for (const ASAM::LDF::SignalOffset &entry : frame->signalOffsets) {
            const QString &name = entry.signal->name;
            const unsigned long long raw = frame->decode(data, name);
            frame->encode(data, ~raw, name);
            QString text, description;
            frame->getTextValues(data, name, text, description);
            // The variants without a size stay within `length` bytes.
            QByteArray exact(frame->length, '\0');
            frame->encode(reinterpret_cast<unsigned char *>(exact.data()), raw, name);
            frame->decode(reinterpret_cast<const unsigned char *>(exact.constData()), name);
            const ASAM::LDF::LdfSignal *signal = entry.signal;
            signal->physicalToRawValue(signal->rawToPhysicalValue(raw));
            signal->physicalToRawValue(signal->maximumPhyValue());
            unsigned long long back = 0;
            signal->getRawValueByDescription(back, signal->getUnit());
            signal->getValueDescriptionTextAll();
        }
        net.getTxFramesForNode(frame->name);
        net.getRxFramesForNode(frame->name);
    }
    for (const ASAM::LDF::LdfScheduleTable *table : net.scheduleTables) {
        for (const ASAM::LDF::ScheduleEntry &entry : table->entries) {
            net.getFrameByName(entry.name);
            net.getEventTriggeredFrameByName(entry.name);
        }
    }
    for (const ASAM::LDF::EventTriggeredFrame *etf : net.eventTriggeredFrames) {
        for (const ASAM::LDF::LdfFrame *frame : etf->frames)
            (void)(frame ? frame->id : 0);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir dir;
    static const QString path = dir.filePath(QStringLiteral("input.ldf"));
    static const bool quiet = (qInstallMessageHandler(silence), true);
    (void)quiet;

    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(bytes);
    }
    ASAM::LDF::File reader;
    reader.load(path);
    exercise(*reader.network, bytes);

    // The section readers are public: each on the raw text as well.
    ASAM::LDF::File direct;
    QString text = QString::fromUtf8(bytes).simplified();
    direct.parseNodes(text);
    direct.parseSiganals(text);
    direct.parseFrames(text);
    direct.parseEventTriggeredFrames(text);
    direct.parseScheduleTables(text);
    direct.parseSignalEncodingTypes(text);
    direct.parseSignalRepresentation(text);
    exercise(*direct.network, bytes);
    return 0;
}
