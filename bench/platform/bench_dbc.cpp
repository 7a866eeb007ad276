// Loading databases goes at 100 MB/s or more: the five largest DBC files of
// the corpus and a generated one of 5,000 messages of 10 signals each.
// canmatrix loads the same files in a child process, best of three rounds,
// and the ratio of our best round to its best is shown.
// Decoding all signals of an 8-signal message stays well under 1 us: the
// dispatcher decodes every received CAN frame this way.
#include "dbccorpus.h"

#include <Vector/DBC.h>

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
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

// canmatrix's MB/s over the same files, best of three rounds; 0 when it is
// not installed.
double canmatrixRate(const QStringList &paths)
{
    static QHash<QString, double> cache;
    const QString key = paths.join(QLatin1Char('\n'));
    if (cache.contains(key))
        return cache.value(key);
    QProcess p;
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.start(QStringLiteral("/usr/bin/python3"),
            QStringList{QStringLiteral("-c"),
                        QStringLiteral("import logging,os,sys,time\n"
                                       "logging.disable(logging.CRITICAL)\n"
                                       "import canmatrix.formats\n"
                                       "paths=sys.argv[1:]\n"
                                       "size=sum(os.path.getsize(p) for p in paths)\n"
                                       "best=None\n"
                                       "for _ in range(3):\n"
                                       "    t=time.perf_counter()\n"
                                       "    for p in paths:\n"
                                       "        canmatrix.formats.loadp(p, import_type='dbc')\n"
                                       "    d=time.perf_counter()-t\n"
                                       "    best=d if best is None else min(best,d)\n"
                                       "print(size/best/1e6)\n")}
                + paths);
    double rate = 0.0;
    if (p.waitForFinished(600000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
        // canmatrix prints notes of its own first; the rate is the last line.
        rate = p.readAllStandardOutput().trimmed().split('\n').last().toDouble();
    cache.insert(key, rate);
    return rate;
}

// "MB/s" is the mean over all rounds. On a shared machine other work
// interrupts some rounds, so "best MB/s" gives the fastest round as well,
// and the ratio compares it with canmatrix's best round.
void loadFiles(benchmark::State &state, const QStringList &paths)
{
    const qint64 bytes = totalSize(paths);
    double fastest = 0; // seconds of the fastest round
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (const QString &path : paths) {
            Vector::DBC::File file;
            if (file.load(path) != 0) {
                state.SkipWithError(qPrintable(QStringLiteral("cannot load %1").arg(path)));
                return;
            }
            benchmark::DoNotOptimize(file.network.messages.size());
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (fastest == 0 || seconds < fastest)
            fastest = seconds;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
    const double ours = double(state.iterations()) * double(bytes) / 1e6;
    state.counters["MB/s"] = benchmark::Counter(ours, benchmark::Counter::kIsRate);
    const double best = fastest > 0 ? double(bytes) / fastest / 1e6 : 0;
    state.counters["best MB/s"] = best;
    const double peer = canmatrixRate(paths);
    if (peer > 0) {
        state.counters["canmatrix MB/s"] = peer;
        state.counters["ratio"] = best / peer;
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
BENCHMARK(loadLargeDbc)->Unit(benchmark::kMillisecond)->UseRealTime();

void loadLargestCorpusFiles(benchmark::State &state)
{
    const QStringList paths = largestCorpusDbcs(5);
    if (paths.isEmpty()) {
        state.SkipWithError("shared/corpus not found beside the source tree (set CORVANE_CORPUS)");
        return;
    }
    loadFiles(state, paths);
}
BENCHMARK(loadLargestCorpusFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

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
