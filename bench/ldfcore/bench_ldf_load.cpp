// Loading a large LDF: 64 nodes, 1,000 frames and 8,000 signals, with
// encodings, their representation and schedule tables, generated here. The
// program loads the channel databases in the GUI thread when a project
// opens, so such a file must load in well under 200 ms.
//
// Budget rows: the largest network LIN allows loads, and a section of
// 100 MB is refused, each within 2 s of processor time (the figures the
// tests once asserted), shown with the load average.
#include "budget.h"
#include "largeldffiles.h"

#include <ldfcore/ldfcore.h>

#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

constexpr int kNodes = 64;         // one master and 63 slaves
constexpr int kFrames = 1000;      // 8 signals of 8 bits each
constexpr int kSignalsPerFrame = 8;
constexpr int kEncodings = 100;
constexpr int kTables = 10;

QString nodeName(int i)
{
    return i == 0 ? QStringLiteral("Master") : QStringLiteral("Slave%1").arg(i, 2, 10, QLatin1Char('0'));
}

QString signalName(int frame, int slot)
{
    return QStringLiteral("Frame%1_Sig%2").arg(frame, 4, 10, QLatin1Char('0')).arg(slot);
}

QString frameName(int frame)
{
    return QStringLiteral("Frame%1").arg(frame, 4, 10, QLatin1Char('0'));
}

QByteArray generateLdf()
{
    QString out;
    out.reserve(2 * 1024 * 1024);
    out += QStringLiteral("// Generated LIN description file for the load benchmark.\n"
                          "LIN_description_file;\n"
                          "LIN_protocol_version = \"2.1\";\n"
                          "LIN_language_version = \"2.1\";\n"
                          "LIN_speed = 19.2 kbps;\n\n");

    out += QStringLiteral("Nodes {\n  Master: Master, 5 ms, 0.1 ms;\n  Slaves: ");
    for (int i = 1; i < kNodes; ++i)
        out += nodeName(i) + (i + 1 < kNodes ? QStringLiteral(", ") : QStringLiteral(";\n}\n\n"));

    // Frame f is published by node f % 64; its signals go to the two next nodes.
    out += QStringLiteral("Signals {\n");
    for (int f = 0; f < kFrames; ++f) {
        const QString publisher = nodeName(f % kNodes);
        const QString first = nodeName((f + 1) % kNodes);
        const QString second = nodeName((f + 2) % kNodes);
        for (int s = 0; s < kSignalsPerFrame; ++s) {
            const QString init = s == 7 ? QStringLiteral("{0x00}") : QString::number(s);
            out += QStringLiteral("  %1: 8, %2, %3, %4, %5; // signal %6\n")
                       .arg(signalName(f, s), init, publisher, first, second)
                       .arg(f * kSignalsPerFrame + s);
        }
    }
    out += QStringLiteral("}\n\n");

    // LIN identifiers are 6 bits: the 1,000 frames reuse identifiers, and
    // the network keeps the last frame of each.
    out += QStringLiteral("Frames {\n");
    for (int f = 0; f < kFrames; ++f) {
        out += QStringLiteral("  %1: 0x%2, %3, 8 {\n")
                   .arg(frameName(f))
                   .arg(f % 64, 2, 16, QLatin1Char('0'))
                   .arg(nodeName(f % kNodes));
        for (int s = 0; s < kSignalsPerFrame; ++s)
            out += QStringLiteral("    %1, %2;\n").arg(signalName(f, s)).arg(s * 8);
        out += QStringLiteral("  }\n");
    }
    out += QStringLiteral("}\n\n");

    out += QStringLiteral("Schedule_tables {\n");
    for (int t = 0; t < kTables; ++t) {
        out += QStringLiteral("  Table%1 {\n").arg(t);
        for (int f = t; f < kFrames; f += kTables)
            out += QStringLiteral("    %1 delay 10 ms;\n").arg(frameName(f));
        out += QStringLiteral("    AssignNAD { %1 } delay 20 ms;\n  }\n").arg(nodeName(t + 1));
    }
    out += QStringLiteral("}\n\n");

    out += QStringLiteral("Signal_encoding_types {\n");
    for (int e = 0; e < kEncodings; ++e) {
        out += QStringLiteral("  Enc%1 {\n"
                              "    logical_value, 0, \"Off\";\n"
                              "    logical_value, 255, \"Invalid\";\n"
                              "    physical_value, 1, 254, 0.5, -%1, \"unit%1\";\n"
                              "  }\n")
                   .arg(e);
    }
    out += QStringLiteral("}\n\n");

    out += QStringLiteral("Signal_representation {\n");
    for (int e = 0; e < kEncodings; ++e) {
        out += QStringLiteral("  Enc%1: ").arg(e);
        const int first = e * (kFrames * kSignalsPerFrame / kEncodings);
        const int last = first + kFrames * kSignalsPerFrame / kEncodings;
        for (int i = first; i < last; ++i) {
            out += signalName(i / kSignalsPerFrame, i % kSignalsPerFrame);
            out += i + 1 < last ? QStringLiteral(", ") : QStringLiteral(";\n");
        }
    }
    out += QStringLiteral("}\n");
    return out.toUtf8();
}

struct GeneratedFile
{
    QTemporaryDir dir;
    QString path;

    GeneratedFile()
        : path(dir.filePath(QStringLiteral("generated.ldf")))
    {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(generateLdf());
    }
};

const GeneratedFile &generated()
{
    static const GeneratedFile file;
    return file;
}

void BM_LoadGeneratedLdf(benchmark::State &state)
{
    const QString path = generated().path;
    for (auto _ : state) {
        ASAM::LDF::File file;
        if (!file.load(path)) {
            state.SkipWithError("load failed");
            return;
        }
        const ASAM::LDF::LdfNetwork &net = *file.network;
        if (net.nodes.size() != kNodes || net.signalsByName.size() != kFrames * kSignalsPerFrame
            || net.frames.size() != 64 || net.scheduleTables.size() != kTables
            || net.encodingTypes.size() != kEncodings || !file.messages().isEmpty()
            || !net.signalsByName.last()->encoding) {
            state.SkipWithError("the generated network was not read whole");
            return;
        }
        benchmark::DoNotOptimize(file.network);
    }
    state.counters["signals"] = kFrames * kSignalsPerFrame;
    state.counters["frames"] = kFrames;
}
BENCHMARK(BM_LoadGeneratedLdf)->Unit(benchmark::kMillisecond);

void BM_DecodeFrame(benchmark::State &state)
{
    ASAM::LDF::File file;
    file.load(generated().path);
    const ASAM::LDF::LdfFrame *frame = file.network->frames.value(0x21);
    const QByteArray payload = QByteArray::fromHex("0102030405060708");
    for (auto _ : state) {
        for (auto it = frame->signalOffsets.cbegin(); it != frame->signalOffsets.cend(); ++it) {
            QString text, description;
            benchmark::DoNotOptimize(frame->decode(payload, it.key()));
            frame->getTextValues(payload, it.key(), text, description);
            benchmark::DoNotOptimize(text);
        }
    }
    state.SetItemsProcessed(state.iterations() * frame->signalOffsets.size());
}
BENCHMARK(BM_DecodeFrame);

// The largest files the tests load or refuse, with the budget they stand
// for (processor time of one load, optimised build, idle machine).
void loadWithinBudget(benchmark::State &state, const QByteArray &text, bool loads, double budgetMs)
{
    loadTextWithinBudget<ASAM::LDF::File>(state, QStringLiteral("budget.ldf"), text, loads, budgetMs);
}

// The largest network LIN allows (60 frames of 64 signals with encodings of
// 64 values, 16 schedule tables; 380 kB): loads within 2 s.
void BM_LoadLargestLinNetwork(benchmark::State &state)
{
    const QByteArray text = largestLinNetwork();
    loadWithinBudget(state, text, true, 2000);
}
BENCHMARK(BM_LoadLargestLinNetwork)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

// A section of 100 MB of valid signal lines: refused within 2 s.
void BM_RefuseHugeSection(benchmark::State &state)
{
    QByteArray block;
    for (int i = 0; block.size() < 1000 * 1000; ++i)
        block += "  Sig" + QByteArray::number(i) + ": 8, 0, M, S1;\n";
    QByteArray text = kLdfHeader + "Signals {\n";
    text.reserve(101 * 1000 * 1000);
    for (int i = 0; i < 100; ++i)
        text += block;
    text += "}\n";
    loadWithinBudget(state, text, false, 2000);
}
BENCHMARK(BM_RefuseHugeSection)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
