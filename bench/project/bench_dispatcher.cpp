// Receive-path decoding: device frame -> XBusFrame -> time line -> decoded
// record with every signal of its DBC message. Four saturated buses deliver
// well under 100,000 frames a second in all; the dispatcher must decode at
// least ten times that on one core.
#include <device/xbusframe.h>
#include <project/databasemanager.h>
#include <project/xframedispatcher.h>

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QTextStream>

#include <benchmark/benchmark.h>

#include <random>

namespace {

constexpr int kMessages = 500;
constexpr int kSignalsPerMessage = 8;

QString generatedDbc()
{
    QString text;
    QTextStream out(&text);
    out << "VERSION \"\"\n\nNS_ :\n\nBS_:\n\nBU_: Ecu Tester\n\n";
    for (int m = 0; m < kMessages; ++m) {
        out << "BO_ " << (0x100 + m) << " Message" << m << ": 8 Ecu\n";
        for (int s = 0; s < kSignalsPerMessage; ++s) {
            out << " SG_ Sig" << m << '_' << s << " : " << s * 8 << "|8@1+ (0.5,-10) [-10|117.5] \"unit\" Tester\n";
        }
        out << '\n';
    }
    return text;
}

class LoadedDatabase
{
public:
    LoadedDatabase()
    {
        const QString path = m_dir.filePath(QStringLiteral("bench.dbc"));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(generatedDbc().toUtf8());
        file.close();
        DataBaseManager::instance()->loadDbc(path, BusCan1);
    }
    bool ok() const { return DataBaseManager::instance()->dbcNetwork(BusCan1) != nullptr; }

private:
    QTemporaryDir m_dir;
};

QList<QByteArray> receivedFrames(int count)
{
    std::mt19937 random(7);
    QList<QByteArray> frames;
    for (int i = 0; i < count; ++i) {
        QByteArray pdu = buildHeader(quint32(0x100 + int(random() % kMessages)), BusCan1, false, 0, true, 1);
        pdu[0] = char(quint8(pdu.at(0)) | 0x01);
        for (int b = 0; b < 8; ++b)
            pdu.append(char(random()));
        pdu.append(char(8));
        pdu.append(char(i >> 8));
        pdu.append(char(i));
        frames.append(pdu);
    }
    return frames;
}

void BM_DispatcherDecode(benchmark::State &state)
{
    static LoadedDatabase database;
    if (!database.ok()) {
        state.SkipWithError("generated DBC did not load");
        return;
    }
    const QList<QByteArray> frames = receivedFrames(4096);
    XFrameDispatcher dispatcher(nullptr);
    quint64 now = 0x18C00000000ull;
    int i = 0;
    for (auto _ : state) {
        FrameData record(frames.at(i++ & 4095));
        const void *message = dispatcher.decodeFrame(record, ++now);
        benchmark::DoNotOptimize(message);
        benchmark::DoNotOptimize(record.signalValues.size());
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(BM_DispatcherDecode);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The program logs from INFO on; per-signal debug lines are off there.
    QLoggingCategory::setFilterRules(QStringLiteral("corvane.*.debug=false"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
