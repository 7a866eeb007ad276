// Loading databases goes at 100 MB/s or more (median round): the five
// largest DBC files of the corpus, a generated one of 5,000 messages of 10
// signals each, and a generated one of the shape of a large CAN FD database
// in use (5,000 CAN FD messages of 10 signals of both byte orders, signed
// and unsigned, a comment on every fifth message and signal, a value table
// on every seventh signal, cycle time and send type on every message;
// about 5.5 MB). canmatrix loads the same files in a child process, a round
// of its own after each of ours, and the median of the pairs' ratios is
// shown with the lowest and highest.
//
// The largest files the tests load whole, with the budgets they stand for
// ("budget ms", processor time of one load in an optimised build on an idle
// machine): a 100 MB comment, 10 s; a 7 MB database of 4,000 messages of
// 28 signals, 5 s. Every row shows the load average of the last minute
// ("load avg"): on a busy machine the rates are lower, the ratios compare.
// Decoding all signals of an 8-signal message stays well under 1 us: the
// dispatcher decodes every received CAN frame this way.
#include "dbccorpus.h"
#include "budget.h"
#include "largedbcfiles.h"
#include "loadaverage.h"

#include <Vector/DBC.h>

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <vector>
#include <chrono>

#include <benchmark/benchmark.h>

namespace {

QStringList largestCorpusDbcs(int count)
{
    const QString corpus = DbcCorpus::find(QStringLiteral(CORVANE_SOURCE_DIR));
    QVector<QPair<qint64, QString>> files;
    for (const QString &name : DbcCorpus::dbcFiles(corpus)) {
        const QString path = corpus + QLatin1Char('/') + name;
        files.append(qMakePair(QFileInfo(path).size(), path));
    }
    std::sort(files.begin(), files.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    QStringList paths;
    for (int i = 0; i < files.size() && i < count; ++i)
        paths << files.at(i).second;
    return paths;
}

qint64 totalSize(const QStringList &paths)
{
    qint64 bytes = 0;
    for (const QString &path : paths)
        bytes += QFileInfo(path).size();
    return bytes;
}

// canmatrix in a child process kept for the whole benchmark, so that each
// of its rounds runs beside one of ours: a ratio taken from rounds measured
// minutes apart tells more about what else the machine did meanwhile. The
// child's start and imports are not timed; each line it reads starts one
// round over all the files, and it answers with the round's seconds.
class CanmatrixPeer
{
public:
    explicit CanmatrixPeer(const QStringList &paths)
    {
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start(QStringLiteral("/usr/bin/python3"),
                        QStringList{QStringLiteral("-c"),
                                    QStringLiteral("import logging,sys,time\n"
                                                   "logging.disable(logging.CRITICAL)\n"
                                                   "import canmatrix.formats\n"
                                                   "paths=sys.argv[1:]\n"
                                                   "print('ready', flush=True)\n"
                                                   "for _ in sys.stdin:\n"
                                                   "    t=time.perf_counter()\n"
                                                   "    for p in paths:\n"
                                                   "        canmatrix.formats.loadp(p, import_type='dbc')\n"
                                                   "    print('round %.9f' % (time.perf_counter()-t), flush=True)\n")}
                            + paths);
        QByteArray rest;
        m_ready = m_process.waitForStarted(60000) && answer("ready", rest);
    }
    ~CanmatrixPeer()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(60000)) {
            m_process.kill();
            m_process.waitForFinished(60000);
        }
    }
    CanmatrixPeer(const CanmatrixPeer &) = delete;
    CanmatrixPeer &operator=(const CanmatrixPeer &) = delete;

    // False when canmatrix is not installed or its child failed.
    bool isReady() const { return m_ready; }

    // Seconds of one round over all the files; 0 when the child failed.
    double round()
    {
        if (!m_ready)
            return 0;
        m_process.write("round\n");
        QByteArray seconds;
        const double value = answer("round ", seconds) ? seconds.toDouble() : 0;
        m_ready = value > 0;
        return value;
    }

private:
    // rest: what follows word on the first line that starts with it;
    // canmatrix prints notes of its own. False when the child ends or says
    // nothing for ten minutes.
    bool answer(const char *word, QByteArray &rest)
    {
        for (;;) {
            while (m_process.canReadLine()) {
                const QByteArray line = m_process.readLine().trimmed();
                if (line.startsWith(word)) {
                    rest = line.mid(int(qstrlen(word)));
                    return true;
                }
            }
            if (m_process.state() != QProcess::Running || !m_process.waitForReadyRead(600000))
                return false;
        }
    }

    QProcess m_process;
    bool m_ready = false;
};

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Each iteration is one round of ours over all files, then, untimed, one of
// canmatrix's over the same files: the pair's ratio compares two rounds run
// back to back, so a busy moment of the machine falls on one pair, and the
// median pair's ratio holds from run to run. "ratio" is that median, "ratio
// min" and "ratio max" the extremes, "canmatrix MB/s" its median round.
// "MB/s" is our mean over all rounds, "median MB/s" the median round's and
// "best MB/s" the fastest. One pair before the first is not counted: it
// reads the files into the page cache and warms both readers.
void loadFiles(benchmark::State &state, const QStringList &paths)
{
    const qint64 bytes = totalSize(paths);
    const auto loadAll = [&]() -> bool {
        for (const QString &path : paths) {
            Vector::DBC::File file;
            if (file.load(path) != 0) {
                state.SkipWithError(qPrintable(QStringLiteral("cannot load %1").arg(path)));
                return false;
            }
            benchmark::DoNotOptimize(file.network.messages.size());
        }
        return true;
    };
    CanmatrixPeer peer(paths);
    if (!loadAll())
        return;
    peer.round();
    std::vector<double> rounds, peerRounds, ratios;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!loadAll())
            return;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        rounds.push_back(seconds);
        state.PauseTiming();
        const double peerSeconds = peer.round();
        if (peerSeconds > 0) {
            peerRounds.push_back(peerSeconds);
            ratios.push_back(peerSeconds / seconds);
        }
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
    const double ours = double(state.iterations()) * double(bytes) / 1e6;
    state.counters["MB/s"] = benchmark::Counter(ours, benchmark::Counter::kIsRate);
    if (!rounds.empty()) {
        state.counters["best MB/s"] = double(bytes) / *std::min_element(rounds.begin(), rounds.end()) / 1e6;
        state.counters["median MB/s"] = double(bytes) / median(rounds) / 1e6;
    }
    state.counters["load avg"] = loadAverage();
    // Only pairs whose both rounds ran compare; a child that failed midway
    // gives no ratio rather than one of fewer pairs than asked.
    if (!ratios.empty() && ratios.size() == rounds.size()) {
        state.counters["canmatrix MB/s"] = double(bytes) / median(peerRounds) / 1e6;
        state.counters["ratio"] = median(ratios);
        state.counters["ratio min"] = *std::min_element(ratios.begin(), ratios.end());
        state.counters["ratio max"] = *std::max_element(ratios.begin(), ratios.end());
        state.counters["pairs"] = double(ratios.size());
    } else {
        state.counters["canmatrix MB/s (not installed)"] = 0;
    }
}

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

// The shape of a large CAN FD database in use.
QByteArray generatedFdDbc(int messages, int signalsPerMessage)
{
    QByteArray text = "VERSION \"\"\n\nNS_ :\n\tNS_DESC_\n\tCM_\n\tBA_DEF_\n\tBA_\n\tVAL_\n\tBA_DEF_DEF_\n\n"
                      "BS_:\n\nBU_: Gateway Engine Body Chassis\n\n";
    text.reserve(6 << 20);
    auto idOf = [](int m) { return QByteArray::number(0x80000000u | unsigned(0x18F00000 + m * 3)); };
    auto signalName = [](int m, int s) {
        return "Signal_" + QByteArray::number(m) + "_" + QByteArray::number(s);
    };
    for (int m = 0; m < messages; ++m) {
        text += "BO_ " + idOf(m) + " Message_" + QByteArray::number(m) + ": 64 Gateway\n";
        for (int s = 0; s < signalsPerMessage; ++s) {
            const bool motorola = (m + s) % 2;
            const bool isSigned = s % 3 == 0;
            const int length = 4 + (s * 7 + m) % 21;
            // Each signal has 6 bytes of its own; a Motorola signal starts
            // at its most significant bit.
            const int start = motorola ? s * 48 + 7 : s * 48;
            text += " SG_ " + signalName(m, s) + " : " + QByteArray::number(start) + "|"
                  + QByteArray::number(length) + (motorola ? "@0" : "@1") + (isSigned ? "-" : "+")
                  + " (0.125," + QByteArray::number(-(s * 10)) + ") [-500|3500] \""
                  + (s % 2 ? "km/h" : "degC") + "\" Engine,Body\n";
        }
        text += "\n";
    }
    text += "BA_DEF_ BO_  \"GenMsgCycleTime\" INT 0 65535;\n"
            "BA_DEF_ BO_  \"GenMsgSendType\" ENUM  \"Cyclic\",\"NotUsed\",\"IfActive\",\"NoMsgSendType\";\n"
            "BA_DEF_ BO_  \"VFrameFormat\" ENUM  \"StandardCAN\",\"ExtendedCAN\",\"reserved\",\"reserved\","
            "\"reserved\",\"reserved\",\"reserved\",\"reserved\",\"reserved\",\"reserved\",\"reserved\","
            "\"reserved\",\"reserved\",\"reserved\",\"StandardCAN_FD\",\"ExtendedCAN_FD\";\n"
            "BA_DEF_DEF_  \"GenMsgCycleTime\" 0;\nBA_DEF_DEF_  \"GenMsgSendType\" \"NoMsgSendType\";\n"
            "BA_DEF_DEF_  \"VFrameFormat\" \"StandardCAN\";\n";
    int signalNumber = 0;
    for (int m = 0; m < messages; ++m) {
        if (m % 5 == 0)
            text += "CM_ BO_ " + idOf(m) + " \"What message " + QByteArray::number(m)
                  + " carries, as its sender documents it\";\n";
        for (int s = 0; s < signalsPerMessage; ++s, ++signalNumber) {
            if (signalNumber % 5 == 0)
                text += "CM_ SG_ " + idOf(m) + " " + signalName(m, s)
                      + " \"Measured value of the sensor, filtered over 10 ms\";\n";
        }
    }
    for (int m = 0; m < messages; ++m) {
        text += "BA_ \"GenMsgCycleTime\" BO_ " + idOf(m) + " " + QByteArray::number(10 * (1 + m % 10)) + ";\n";
        text += "BA_ \"GenMsgSendType\" BO_ " + idOf(m) + " " + QByteArray::number(m % 3) + ";\n";
        text += "BA_ \"VFrameFormat\" BO_ " + idOf(m) + " 15;\n";
    }
    signalNumber = 0;
    for (int m = 0; m < messages; ++m) {
        for (int s = 0; s < signalsPerMessage; ++s, ++signalNumber) {
            if (signalNumber % 7 == 0)
                text += "VAL_ " + idOf(m) + " " + signalName(m, s)
                      + " 3 \"Not available\" 2 \"Error\" 1 \"On\" 0 \"Off\" ;\n";
        }
    }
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
    loadFiles(state, {writeDbc(dir, generatedDbc(5000, 10))});
}
BENCHMARK(loadLargeDbc)->Iterations(7)->Unit(benchmark::kMillisecond)->UseRealTime();

void loadLargeFdDbc(benchmark::State &state)
{
    QTemporaryDir dir;
    const QByteArray text = generatedFdDbc(5000, 10);
    state.counters["file MB"] = double(text.size()) / 1e6;
    loadFiles(state, {writeDbc(dir, text)});
}
BENCHMARK(loadLargeFdDbc)->Repetitions(1)->Iterations(15)->Unit(benchmark::kMillisecond)->UseRealTime();

// One load of the file per round, in processor time against the budget.
void loadWithinBudget(benchmark::State &state, const QString &path, double budgetMs)
{
    std::vector<double> rounds;
    for (auto _ : state) {
        const double start = processorMs();
        Vector::DBC::File file;
        if (file.load(path) != 0) {
            state.SkipWithError("the file did not load");
            return;
        }
        benchmark::DoNotOptimize(file.network.messages.size());
        rounds.push_back(processorMs() - start);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * QFileInfo(path).size());
    reportBudget(state, rounds, budgetMs);
}

// A 100 MB comment in a small database: within 10 s.
void loadHugeComment(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("comment.dbc"));
    {
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly)) {
            state.SkipWithError("the file could not be written");
            return;
        }
        out.write("VERSION \"\"\nNS_ :\nBS_:\nBU_: A\nBO_ 1 Good: 8 A\n SG_ S : 0|8@1+ (1,0) [0|255] \"\" A\n");
        out.write("CM_ BO_ 1 \"");
        const QByteArray chunk(1 << 20, 'c');
        for (int i = 0; i < 100; ++i)
            out.write(chunk);
        out.write("\";\n");
    }
    loadWithinBudget(state, path, 10000);
}
BENCHMARK(loadHugeComment)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// Over 7 MB: 4,000 messages of 28 signals, a comment and a value table for
// one signal of each: within 5 s.
void loadLargestRealShape(benchmark::State &state)
{
    const QByteArray text = largestRealShapeDbc();
    QTemporaryDir dir;
    loadWithinBudget(state, writeDbc(dir, text), 5000);
}
BENCHMARK(loadLargestRealShape)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

void loadLargestCorpusFiles(benchmark::State &state)
{
    const QStringList paths = largestCorpusDbcs(5);
    if (paths.isEmpty()) {
        state.SkipWithError("shared/corpus not found beside the source tree (set CORVANE_CORPUS)");
        return;
    }
    loadFiles(state, paths);
}
BENCHMARK(loadLargestCorpusFiles)->Iterations(9)->Unit(benchmark::kMillisecond)->UseRealTime();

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
