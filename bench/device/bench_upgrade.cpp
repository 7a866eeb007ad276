// A 1 MiB firmware image in 128-byte lines moved through the upgrade
// dialog, the device link and our engine's device: each line goes when the
// device asks for it, so this is the round trip per line. An upgrade must
// move at least 1,000 lines a second after the start command.
#include <device/busengine.h>
#include <devicedialogs/upgradedialog.h>
#include <project/iproject.h>

#include "floodingengine.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>

namespace {

// Created on the first call and reused after that. QApplication keeps references to argc and argv,
// so they are static as well and live as long as it does.
QApplication &application()
{
    static int argc = 1;
    static char name[] = "bench_upgrade";
    static char *argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    return app;
}

// Writes the MD5 sum of the binary image in hex, three text lines, then the image as hex lines:
// 128 bytes make 256 digits and a newline. Returns an empty path if the file can't be written.
QString writeImage(const QTemporaryDir &dir, int bytes, int lineBytes)
{
    QByteArray image(bytes, Qt::Uninitialized);
    // The fixed seed gives the same image in every run, so that results can be compared.
    QRandomGenerator generator(33);
    for (char &byte : image)
        byte = char(generator.generate() & 0xFF);
    QByteArray content = QCryptographicHash::hash(image, QCryptographicHash::Md5).toHex()
                         + "\nData: 2026-01-01 00:00\nVersion: V1.0.1\nProduct: PELMO\n";
    for (int at = 0; at < bytes; at += lineBytes)
        content += image.mid(at, lineBytes).toHex() + '\n';
    QFile file(dir.filePath(QStringLiteral("image.phex")));
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return QString();
    return file.fileName();
}

bool waitFor(const std::function<bool()> &done, int ms)
{
    QElapsedTimer limit;
    limit.start();
    while (!done() && limit.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    // Asks once more, so that a condition met by the last events counts even if the time is up.
    return done();
}

void BM_UpgradeThroughEngine(benchmark::State &state)
{
    application();
    QLoggingCategory::setFilterRules(QStringLiteral("corvane.device.debug=false\ncorvane.device.info=false"));
    const int lineBytes = 128;
    const int lines = int(state.range(0)) / lineBytes;
    QTemporaryDir dir;
    const QString path = writeImage(dir, int(state.range(0)), lineBytes);

    QProcess engine;
    const quint16 port = startIdleEngine(engine);
    if (port == 0 || path.isEmpty()) {
        state.SkipWithError("corvane-busengine did not start");
        return;
    }
    const LinkSettings settings(port, true);
    UpgradeDialog::startDelayMs = 0;
    UpgradeDialog::writeIntervalMs = 60000; // the programming bar is not what is measured
    UpgradeDialog::replyTimeoutMs = 60000;
    {
        // The enclosing block destroys the project before the engine process is told to end.
        IProject project(nullptr, QString());
        project.setHAL(new BusEngine(&project, QStringLiteral("127.0.0.1")));
        if (!waitFor([&] { return project.deviceConnected() == 1; }, 30000)) {
            state.SkipWithError("no device connected");
            return;
        }
        for (auto _ : state) {
            UpgradeDialog dialog(&project);
            if (!dialog.loadFirmwareFile(path)) {
                state.SkipWithError("image did not load");
                break;
            }
            QElapsedTimer clock;
            // The clock starts with the start command, so loading the image and building the
            // dialog are not measured. With the dialog as context the connection ends with it, and
            // a later iteration can't reach this clock.
            QObject::connect(&project, &Project::sigSendRawData, &dialog, [&](const QByteArray &raw) {
                if (raw.startsWith("\x78\x01"))
                    clock.start();
            });
            // Both widgets are found by object name; renaming them in the dialog would give null
            // pointers here.
            auto *upload = dialog.findChild<QProgressBar *>(QStringLiteral("pgbUpload"));
            dialog.findChild<QPushButton *>(QStringLiteral("pbUploadStart"))->click();
            // The wait also ends when the upgrade stops early. The line count then tells a full
            // transfer from a broken one: 1 MiB in 128-byte lines is 8,192 lines.
            if (!waitFor([&] { return upload->value() == 100 || !dialog.upgradeRunning(); }, 120000)
                || dialog.linesSent() != lines) {
                state.SkipWithError("upgrade did not finish");
                break;
            }
            state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        }
        // Counting lines as items makes the reported rate lines per second, the figure the limit
        // is given in.
        state.SetItemsProcessed(state.iterations() * lines);
    }
    engine.terminate();
    engine.waitForFinished(10000);
}

} // namespace

// Manual time is needed for SetIterationTime to count.
BENCHMARK(BM_UpgradeThroughEngine)->Arg(1024 * 1024)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
