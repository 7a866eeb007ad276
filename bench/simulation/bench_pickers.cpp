// The DBC signal picker on a large database: 3,000 messages of 20 signals
// each (60,000 signals), so the tree holds 123,000 rows. Measured: building
// the tree at a showing (what the user waits for when the dialog opens after
// a database changed), and one filter keystroke on the built tree (filter,
// sort and the full expansion the dialog shows), each wanted well under a
// second. The filter keystrokes narrow as typing does: "s", "si", "sig1".
#include "qtbenchmain.h"
#include <device/xbusframe.h>
#include <project/databasemanager.h>
#include <project/iproject.h>
#include <simulation/xdialogobjselect.h>

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTreeView>

#include <benchmark/benchmark.h>

namespace {

constexpr int kMessages = 3000;
constexpr int kSignalsPerMessage = 20;

// Node names, messages with a transmitter and receivers, 20 one-byte-or-less
// signals each: the shape of a large production database.
QByteArray generatedDbc()
{
    QByteArray text = "VERSION \"\"\n\nNS_ :\n\nBS_:\n\nBU_:";
    for (int node = 0; node < 40; ++node)
        text += " Node" + QByteArray::number(node);
    text += "\n\n";
    for (int m = 0; m < kMessages; ++m) {
        text += "BO_ " + QByteArray::number(0x100 + m) + " Message" + QByteArray::number(m) + ": 64 Node"
            + QByteArray::number(m % 40) + "\n";
        for (int s = 0; s < kSignalsPerMessage; ++s) {
            text += " SG_ Msg" + QByteArray::number(m) + "Sig" + QByteArray::number(s) + " : "
                + QByteArray::number(s * 16) + "|16@1+ (0.1,0) [0|6553.5] \"km/h\" Node"
                + QByteArray::number((m + 1) % 40) + ",Node" + QByteArray::number((m + 2) % 40) + "\n";
        }
        text += "\n";
    }
    return text;
}

class LoadedDatabase
{
public:
    LoadedDatabase()
    {
        const QString path = m_dir.filePath(QStringLiteral("large.dbc"));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(generatedDbc());
        file.close();
        DataBaseManager::instance()->loadDbc(path, BusCan1);
    }
    ~LoadedDatabase() { DataBaseManager::instance()->unloadDbc(BusCan1); }
    bool ok() const { return DataBaseManager::instance()->dbcNetwork(BusCan1) != nullptr; }

private:
    QTemporaryDir m_dir;
};

void BM_SignalPickerBuildsItsTree(benchmark::State &state)
{
    LoadedDatabase database;
    if (!database.ok()) {
        state.SkipWithError("the generated database did not load");
        return;
    }
    IProject project(nullptr, QString());
    XDialogDbcSignalSelect picker(&project);
    picker.resize(438, 427);
    for (auto _ : state) {
        picker.resetBusId(nullptr, BusCan1);
        picker.show();
        QCoreApplication::processEvents();
        state.PauseTiming();
        picker.hide();
        state.ResumeTiming();
    }
    state.counters["rows"] = double(kMessages * (1 + 2 * kSignalsPerMessage));
}
BENCHMARK(BM_SignalPickerBuildsItsTree)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SignalPickerFilterKeystroke(benchmark::State &state)
{
    LoadedDatabase database;
    if (!database.ok()) {
        state.SkipWithError("the generated database did not load");
        return;
    }
    IProject project(nullptr, QString());
    XDialogDbcSignalSelect picker(&project);
    picker.resize(438, 427);
    picker.show();
    QCoreApplication::processEvents();
    const QString typed = state.range(0) == 0 ? QStringLiteral("s")
        : state.range(0) == 1                  ? QStringLiteral("si")
                                               : QStringLiteral("msg1sig1");
    // What one keystroke costs once the dialog's short wait for the next
    // one has run out: the filter pass itself.
    for (auto _ : state) {
        state.PauseTiming();
        picker.setFilter(QString());
        QCoreApplication::processEvents();
        state.ResumeTiming();
        picker.setFilter(typed);
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_SignalPickerFilterKeystroke)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    return CorvaneBench::runBenchmarks(argc, argv);
}
