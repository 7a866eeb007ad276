// Loading a large FlexRay database: one cluster, two channels, 2,000 frame
// triggerings of 8 signals each (16,000 signal instances) with linear and
// text-table codings, and ECUs that send and receive them, generated here
// (about 7 MB). FIBEX databases load in a pool task when a project opens.
//
// Budget rows, the figures the tests once asserted (processor time of one
// load, optimised build, idle machine), shown with the load average: a
// database of 4,000 frames of 8 signals (about 12 MB) loads within 10 s,
// and a tag of 100,000 attributes (11 MB) is refused within 1 s.
#include "budget.h"
#include "largefibexfiles.h"

#include <ASAM/FIBEX.h>

#include <benchmark/benchmark.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

// Builds a FlexRay database as FIBEX text and times how long the loader takes to read it from
// disk. One benchmark writes the generated text to a temporary file once, then loads it afresh in
// each iteration and checks the size of the resulting model, so that a partial read does not pass
// as a fast one. The two budget benchmarks at the end pass their text, the expected outcome and a
// limit in milliseconds to a shared helper instead.
constexpr int kFrames = 2000;
// Eight is the most that fits: each signal is 8 bits wide and starts at bit 8 * s, so the last one
// covers bits 56 to 63 of the 8-byte frame. A larger value also needs a larger BYTE-LENGTH in the
// generator.
constexpr int kSignalsPerFrame = 8;
constexpr int kEcus = 16;

// Elements refer to each other by ID, and many references come before their target: triggerings
// name frames, frames name signals and signals name codings that are written further down. The ID
// patterns (FT, FR, SI, SIG, COD_) must therefore stay the same in every section.
QByteArray generateFibex()
{
    QString x;
    // Counted in UTF-16 units, so this takes about 16 MB and lets the appends below run without
    // growing the string again.
    x.reserve(8 * 1024 * 1024);
    x += QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<fx:FIBEX xmlns:fx=\"http://www.asam.net/xml/fbx\" xmlns:ho=\"http://www.asam.net/xml\" "
        "xmlns:flexray=\"http://www.asam.net/xml/fbx/flexray\" "
        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" VERSION=\"3.1.0\">\n"
        "<fx:ELEMENTS>\n<fx:CLUSTERS><fx:CLUSTER ID=\"CL\"><ho:SHORT-NAME>Chassis</ho:SHORT-NAME>"
        "<fx:PROTOCOL>FlexRay</fx:PROTOCOL><fx:CHANNEL-REFS><fx:CHANNEL-REF ID-REF=\"CHA\"/>"
        "<fx:CHANNEL-REF ID-REF=\"CHB\"/></fx:CHANNEL-REFS>"
        "<flexray:MACRO-PER-CYCLE>5000</flexray:MACRO-PER-CYCLE><flexray:MACROTICK>1</flexray:MACROTICK>"
        "<flexray:STATIC-SLOT>300</flexray:STATIC-SLOT></fx:CLUSTER></fx:CLUSTERS>\n<fx:CHANNELS>\n");
    for (int c = 0; c < 2; ++c) {
        const QChar name = QLatin1Char(c ? 'B' : 'A');
        x += QStringLiteral("<fx:CHANNEL ID=\"CH%1\"><ho:SHORT-NAME>Channel_%1</ho:SHORT-NAME>"
                            "<fx:FRAME-TRIGGERINGS>\n")
                 .arg(name);
        // Even frames go to channel A and odd ones to channel B, so each frame is triggered once.
        for (int f = c; f < kFrames; f += 2) {
            // The slot runs from 1 to 1000, and the base cycle goes up by one when the slots are
            // used up. Frames 6 and 7 both get slot 4 in cycle 0, on different channels; frame
            // 2000, if there were one, would get slot 1 in cycle 1. The base cycle has to stay
            // below the repetition of 16, which holds up to 32,000 frames.
            x += QStringLiteral("<fx:FRAME-TRIGGERING ID=\"FT%1\"><fx:TIMINGS><fx:ABSOLUTELY-SCHEDULED-TIMING>"
                                "<fx:SLOT-ID>%2</fx:SLOT-ID><fx:BASE-CYCLE>%3</fx:BASE-CYCLE>"
                                "<fx:CYCLE-REPETITION>16</fx:CYCLE-REPETITION>"
                                "</fx:ABSOLUTELY-SCHEDULED-TIMING></fx:TIMINGS>"
                                "<fx:FRAME-REF ID-REF=\"FR%1\"/></fx:FRAME-TRIGGERING>\n")
                     .arg(f)
                     .arg(1 + (f / 2) % 1000)
                     .arg((f / 2) / 1000);
        }
        x += QStringLiteral("</fx:FRAME-TRIGGERINGS></fx:CHANNEL>\n");
    }
    x += QStringLiteral("</fx:CHANNELS>\n<fx:ECUS>\n");
    for (int e = 0; e < kEcus; ++e) {
        x += QStringLiteral("<fx:ECU ID=\"ECU%1\"><ho:SHORT-NAME>Ecu%1</ho:SHORT-NAME><fx:CONNECTORS>"
                            "<fx:CONNECTOR ID=\"CN%1\"><fx:CHANNEL-REF ID-REF=\"CHA\"/><fx:OUTPUTS>\n")
                 .arg(e);
        // Deals the even frames out in turn, since the connector is on channel A: ECU 0 sends 0,
        // 32, 64 and so on, ECU 1 sends 2, 34, 66. No triggering gets two senders, and the odd
        // frames on channel B get no port.
        for (int f = 2 * e; f < kFrames; f += 2 * kEcus)
            x += QStringLiteral("<fx:OUTPUT-PORT ID=\"OP%1_%2\"><fx:FRAME-TRIGGERING-REF ID-REF=\"FT%2\"/>"
                                "</fx:OUTPUT-PORT>\n")
                     .arg(e)
                     .arg(f);
        x += QStringLiteral("</fx:OUTPUTS></fx:CONNECTOR></fx:CONNECTORS></fx:ECU>\n");
    }
    x += QStringLiteral("</fx:ECUS>\n<fx:FRAMES>\n");
    for (int f = 0; f < kFrames; ++f) {
        x += QStringLiteral("<fx:FRAME ID=\"FR%1\"><ho:SHORT-NAME>Frame%1</ho:SHORT-NAME>"
                            "<fx:BYTE-LENGTH>8</fx:BYTE-LENGTH><fx:SIGNAL-INSTANCES>\n")
                 .arg(f);
        for (int s = 0; s < kSignalsPerFrame; ++s)
            x += QStringLiteral("<fx:SIGNAL-INSTANCE ID=\"SI%1_%2\"><fx:BIT-POSITION>%3</fx:BIT-POSITION>"
                                "<fx:IS-HIGH-LOW-BYTE-ORDER>false</fx:IS-HIGH-LOW-BYTE-ORDER>"
                                "<fx:SIGNAL-REF ID-REF=\"SIG%1_%2\"/></fx:SIGNAL-INSTANCE>\n")
                     .arg(f)
                     .arg(s)
                     .arg(8 * s);
        x += QStringLiteral("</fx:SIGNAL-INSTANCES></fx:FRAME>\n");
    }
    x += QStringLiteral("</fx:FRAMES>\n<fx:SIGNALS>\n");
    for (int f = 0; f < kFrames; ++f) {
        // Odd signals take the linear coding and even ones the text table, so both kinds are used
        // equally often.
        for (int s = 0; s < kSignalsPerFrame; ++s)
            x += QStringLiteral("<fx:SIGNAL ID=\"SIG%1_%2\"><ho:SHORT-NAME>Frame%1_Sig%2</ho:SHORT-NAME>"
                                "<ho:DESC>Signal %2 of frame %1</ho:DESC><fx:CODING-REF ID-REF=\"%3\"/>"
                                "</fx:SIGNAL>\n")
                     .arg(f)
                     .arg(s)
                     .arg(s % 2 ? QStringLiteral("COD_LIN") : QStringLiteral("COD_TXT"));
    }
    // The linear coding gives -40 + 0.5 * raw, so raw 100 becomes 10. The text table names only
    // raw 0 and 1.
    x += QStringLiteral(
        "</fx:SIGNALS>\n</fx:ELEMENTS>\n<fx:PROCESSING-INFORMATION><fx:CODINGS>\n"
        "<fx:CODING ID=\"COD_LIN\"><ho:SHORT-NAME>Lin</ho:SHORT-NAME><ho:CODED-TYPE "
        "ho:BASE-DATA-TYPE=\"A_UINT8\"><ho:BIT-LENGTH>8</ho:BIT-LENGTH></ho:CODED-TYPE>"
        "<ho:COMPU-METHODS><ho:COMPU-METHOD><ho:COMPU-INTERNAL-TO-PHYS><ho:COMPU-SCALES><ho:COMPU-SCALE>"
        "<ho:COMPU-RATIONAL-COEFFS><ho:COMPU-NUMERATOR><ho:V>-40</ho:V><ho:V>0.5</ho:V></ho:COMPU-NUMERATOR>"
        "<ho:COMPU-DENOMINATOR><ho:V>1</ho:V></ho:COMPU-DENOMINATOR></ho:COMPU-RATIONAL-COEFFS>"
        "</ho:COMPU-SCALE></ho:COMPU-SCALES></ho:COMPU-INTERNAL-TO-PHYS></ho:COMPU-METHOD>"
        "</ho:COMPU-METHODS></fx:CODING>\n"
        "<fx:CODING ID=\"COD_TXT\"><ho:SHORT-NAME>Txt</ho:SHORT-NAME><ho:CODED-TYPE "
        "ho:BASE-DATA-TYPE=\"A_UINT8\"><ho:BIT-LENGTH>8</ho:BIT-LENGTH></ho:CODED-TYPE>"
        "<ho:COMPU-METHODS><ho:COMPU-METHOD><ho:COMPU-INTERNAL-TO-PHYS><ho:COMPU-SCALES>"
        "<ho:COMPU-SCALE><ho:LOWER-LIMIT>0</ho:LOWER-LIMIT><ho:UPPER-LIMIT>0</ho:UPPER-LIMIT>"
        "<ho:COMPU-CONST><ho:VT>Off</ho:VT></ho:COMPU-CONST></ho:COMPU-SCALE>"
        "<ho:COMPU-SCALE><ho:LOWER-LIMIT>1</ho:LOWER-LIMIT><ho:UPPER-LIMIT>1</ho:UPPER-LIMIT>"
        "<ho:COMPU-CONST><ho:VT>On</ho:VT></ho:COMPU-CONST></ho:COMPU-SCALE>"
        "</ho:COMPU-SCALES></ho:COMPU-INTERNAL-TO-PHYS></ho:COMPU-METHOD></ho:COMPU-METHODS>"
        "</fx:CODING>\n</fx:CODINGS></fx:PROCESSING-INFORMATION>\n</fx:FIBEX>\n");
    return x.toUtf8();
}

// The directory must be declared before the path, because members are initialised in that order
// and the path is made from it. The directory and the file in it are removed when the object is
// destroyed.
struct GeneratedFile
{
    QTemporaryDir dir;
    QString path;

    GeneratedFile()
        : path(dir.filePath(QStringLiteral("generated.xml")))
    {
        // A file that cannot be opened is not reported here; the load in the benchmark then fails
        // and skips the run. The file is closed, and so flushed, when the constructor ends.
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(generateFibex());
    }
};

void BM_LoadGeneratedFibex(benchmark::State &state)
{
    // Static because the library may call this function several times while it settles on an
    // iteration count; the text is generated once, outside the timed loop.
    static const GeneratedFile generated;
    for (auto _ : state) {
        // A new object each time, so no iteration starts from a loaded model. Its destruction is
        // part of the measured time.
        ASAM::FIBEX::File file;
        if (!file.load(generated.path)) {
            state.SkipWithError("load failed");
            return;
        }
        const ASAM::FIBEX::Fibex *model = file.fibex();
        // The order matters: first() is reached only after the size before it has been found
        // right. Channel A holds exactly half the frames only while kFrames is even.
        if (model->channels.size() != 2 || model->channels.first()->frames.size() != kFrames / 2
            || model->channels.first()->frames.first()->signalList.size() != kSignalsPerFrame) {
            state.SkipWithError("the generated database was not read whole");
            return;
        }
        benchmark::DoNotOptimize(model);
    }
    state.counters["frames"] = kFrames;
    state.counters["signals"] = kFrames * kSignalsPerFrame;
    state.counters["MB"] = double(QFileInfo(generated.path).size()) / 1e6;
}
BENCHMARK(BM_LoadGeneratedFibex)->Unit(benchmark::kMillisecond);

// Fixes the file type and name, so a budget row gives only its text, whether the load should
// succeed, and its limit.
void loadWithinBudget(benchmark::State &state, const QByteArray &text, bool loads, double budgetMs)
{
    loadTextWithinBudget<ASAM::FIBEX::File>(state, QStringLiteral("budget.xml"), text, loads, budgetMs);
}

void BM_LoadLargeFlexRay(benchmark::State &state)
{
    loadWithinBudget(state, largeFlexRay(4000), true, 10000);
}
BENCHMARK(BM_LoadLargeFlexRay)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RefuseManyAttributes(benchmark::State &state)
{
    // The same attribute is repeated, and XML allows a name only once in a tag, so the text is not
    // well formed and the expected outcome is a refusal.
    const QByteArray text = kFibexHead + "<fx:ELEMENTS a=\"1\""
                               + QByteArray(" attribute_with_a_long_name_000000=\"value\"").repeated(100000)
                               + "/>\n</fx:FIBEX>\n";
    loadWithinBudget(state, text, false, 1000);
}
BENCHMARK(BM_RefuseManyAttributes)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
