// Loading a large DBC must stay well under a second (5,000 messages, 50,000
// signals), and decoding all signals of an 8-signal message well under 1 us:
// the dispatcher decodes every received CAN frame this way.
#include <Vector/DBC.h>

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

QByteArray generatedDbc(int messages, int signalsPerMessage)
{
    QByteArray text = "VERSION \"\"\n\nNS_ :\n\tCM_\n\nBS_:\n\nBU_: Sender Receiver\n\n";
    for (int m = 0; m < messages; ++m) {
        const int id = m < 2000 ? m : int(0x80000000u | unsigned(0x10000 + m));
        text += "BO_ " + QByteArray::number(unsigned(id)) + " Message" + QByteArray::number(m)
              + ": 64 Sender\n";
        for (int s = 0; s < signalsPerMessage; ++s) {
            const bool motorola = s % 2;
            const int start = motorola ? s * 48 + 7 : s * 48;
            text += " SG_ Signal" + QByteArray::number(m) + "_" + QByteArray::number(s) + " : "
                  + QByteArray::number(start) + "|" + QByteArray::number(12 + s) + (motorola ? "@0-" : "@1+")
                  + " (0.1,-40) [-40|400] \"km/h\" Receiver\n";
        }
        text += "\n";
    }
    for (int m = 0; m < messages; m += 10)
        text += "CM_ BO_ " + QByteArray::number(m) + " \"Message comment\";\n";
    text += "BA_DEF_ BO_ \"GenMsgCycleTime\" INT 0 10000;\nBA_DEF_DEF_ \"GenMsgCycleTime\" 100;\n";
    for (int m = 0; m < 2000; m += 4)
        text += "VAL_ " + QByteArray::number(m) + " Signal" + QByteArray::number(m)
              + "_0 0 \"Off\" 1 \"On\" 2 \"Error\" ;\n";
    return text;
}

QString writeDbc(QTemporaryDir &dir, const QByteArray &text)
{
    const QString path = dir.filePath(QStringLiteral("generated.dbc"));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(text);
    return path;
}

void loadLargeDbc(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = writeDbc(dir, generatedDbc(5000, 10));
    for (auto _ : state) {
        Vector::DBC::File file;
        if (file.load(path) != 0)
            state.SkipWithError("load failed");
        benchmark::DoNotOptimize(file.network.messages.size());
    }
}
BENCHMARK(loadLargeDbc)->Unit(benchmark::kMillisecond);

void decodeEightSignals(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = writeDbc(dir, generatedDbc(1, 8));
    Vector::DBC::File file;
    if (file.load(path) != 0) {
        state.SkipWithError("load failed");
        return;
    }
    const Vector::DBC::Message &message = file.network.messages.first();
    unsigned char payload[64];
    for (int i = 0; i < 64; ++i)
        payload[i] = static_cast<unsigned char>(i * 37 + 11);
    for (auto _ : state) {
        double sum = 0;
        for (const Vector::DBC::Signal &s : message.signalMap)
            sum += s.rawToPhysicalValue(double(s.decode(payload, 64)));
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(decodeEightSignals);

} // namespace
