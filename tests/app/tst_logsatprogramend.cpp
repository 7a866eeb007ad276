// The program's end waits for the trace logs its windows handed over while
// their disk was far behind: a dialog names each file and what it still has
// to write, "Leave the Rest Out" leaves that out, and every file is whole,
// with what it misses told on standard error and, on a quit, in a box. A
// signal during the wait, or a second one, leaves the rest out, and a
// signal's end shows no box.
#include "numberedframes.h"
#include "slowdisk.h"
#include "standarderrorcapture.h"
#include "testregistry.h"
#include "../logging/logreadhelpers.h"

#include <app/logfinishwait.h>
#include <app/terminationsignals.h>
#include <device/xbusframe.h>
#include <logging/logfileregistry.h>
#include <project/iproject.h>
#include <views/tracelogfinisher.h>
#include <views/tracemodel.h>
#include <views/tracewindow.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <csignal>

using SlowDisk::DiskGate;
using SlowDisk::SlowDiskLogger;

namespace {

constexpr qint64 kFramesPerLog = 20000;

quint64 toldLeftOut(const QStringList &told, const QString &file)
{
    for (const QString &text : told) {
        if (!text.contains(QDir::toNativeSeparators(file)))
            continue;
        return SlowDisk::toldLeftOut(text);
    }
    return 0;
}

} // namespace

class LogsAtProgramEndTest : public QObject
{
    Q_OBJECT

private slots:
    void theEndWaitsForEveryFileAndMayLeaveTheRestOut_data();
    void theEndWaitsForEveryFileAndMayLeaveTheRestOut();
    void aLogHeldWhenMainReturnsIsFinishedWhole_data();
    void aLogHeldWhenMainReturnsIsFinishedWhole();
    void leavingTheRestOutAfterLogOffCountsOnlyWhatCameWhileOn_data();
    void leavingTheRestOutAfterLogOffCountsOnlyWhatCameWhileOn();
};

void LogsAtProgramEndTest::theEndWaitsForEveryFileAndMayLeaveTheRestOut_data()
{
    QTest::addColumn<int>("signalsBefore"); // the end is a signal's (1), a logout's (2)
    QTest::addColumn<int>("signalsDuring"); // sent while the dialog is up
    QTest::addColumn<bool>("leaveOut");     // "Leave the Rest Out" clicked
    QTest::newRow("quit, the files finished") << 0 << 0 << false;
    QTest::newRow("quit, the rest left out") << 0 << 0 << true;
    QTest::newRow("a signal's end, the files finished") << 1 << 0 << false;
    QTest::newRow("a signal's end, the rest left out") << 1 << 0 << true;
    QTest::newRow("quit, a signal during the dialog") << 0 << 1 << false;
    QTest::newRow("a signal's end, a second signal during the dialog") << 1 << 1 << false;
    QTest::newRow("a signal's end, a second signal before the wait") << 2 << 0 << false;
}

void LogsAtProgramEndTest::theEndWaitsForEveryFileAndMayLeaveTheRestOut()
{
    QFETCH(int, signalsBefore);
    QFETCH(int, signalsDuring);
    QFETCH(bool, leaveOut);
    TerminationSignals termination;
    for (int i = 0; i < signalsBefore; ++i)
        QCOMPARE(::raise(SIGTERM), 0);
    QTRY_COMPARE(termination.count(), signalsBefore);
    QTemporaryDir dir;
    DiskGate gate;
    const auto openGate = qScopeGuard([&gate] {
        gate.openWide();
        TraceLogFinisher::instance().waitForAll();
    });
    IProject project(nullptr, QString());
    const QStringList files = {dir.filePath(QStringLiteral("can1.asc")), dir.filePath(QStringLiteral("can2.blf"))};
    qint64 fed = 0;
    // Two windows log to the slow disk and go, as the main window's close
    // removes them; the disk has taken nothing.
    for (int i = 0; i < files.size(); ++i) {
        auto *window = new TraceWindow(&project, i == 0 ? BusCan1 : BusCan2, QStringLiteral("Network_%1@0").arg(i + 1));
        window->traceModel()->setLoggerFactory([&gate] { return new SlowDiskLogger(&gate, SlowDiskLogger::RealFiles); });
        const QString file = files.at(i);
        window->setSaveFileChooser([file](QWidget *, const QString &, const QString &, const QString &) { return file; });
        window->logAction()->setChecked(true);
        window->on_actionLogMessages_triggered();
        QVERIFY(window->traceModel()->logger()->isOpen());
        const qint64 first = fed;
        while (fed < first + kFramesPerLog) {
            FrameBatch batch;
            for (int n = 0; n < 1000; ++n)
                batch.append(numberedFrame(fed++, 5));
            window->appendFrames(batch);
        }
        delete window;
    }
    QVERIFY2(!gate.stalled(), "a window waited for its log's disk");

    QString dialogText;
    QString boxText;
    bool signalled = false;
    QTimer answer;
    answer.setInterval(20);
    connect(&answer, &QTimer::timeout, this, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (auto *dialog = qobject_cast<LogFinishDialog *>(modal)) {
            if (dialogText.isEmpty()) {
                dialogText = dialog->labelText();
                if (leaveOut) {
                    auto *button = dialog->findChild<QPushButton *>();
                    QVERIFY(button);
                    button->click();
                }
                for (int i = 0; i < signalsDuring; ++i)
                    QCOMPARE(::raise(SIGTERM), 0);
                signalled = signalsDuring > 0;
            }
            // The disk takes the rest once the signal was acted on: the
            // frames the program was to leave out are not written meanwhile.
            if (!signalled || dialog->labelText().startsWith(QStringLiteral("Leaving the rest out")))
                gate.openWide();
        } else if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            boxText = box->text();
            box->accept();
        }
    });
    answer.start();
    StandardErrorCapture standardError;
    QVERIFY(standardError.capturing());
    const QStringList told = LogFinishWait::finishBeforeExit(&termination);
    const QString toldOnStandardError = QString::fromLocal8Bit(standardError.stop());
    answer.stop();
    QCOMPARE(termination.count(), signalsBefore + signalsDuring);

    QVERIFY(TraceLogFinisher::instance().isEmpty());
    // The dialog named each file and what it had still to write.
    for (const QString &file : files) {
        QVERIFY2(dialogText.contains(QDir::toNativeSeparators(file) + QStringLiteral(": ")), qPrintable(dialogText));
    }
    QVERIFY2(dialogText.contains(QStringLiteral("frames to write")), qPrintable(dialogText));
    quint64 leftOutAll = 0;
    for (int i = 0; i < files.size(); ++i) {
        const QString &file = files.at(i);
        QVERIFY(!LogFileRegistry::isHeld(file));
        const quint64 leftOut = toldLeftOut(told, file);
        leftOutAll += leftOut;
        // Whoever ended the program, standard error keeps what each file misses.
        if (leftOut > 0)
            QCOMPARE(toldLeftOut(toldOnStandardError.split(QLatin1Char('\n')), file), leftOut);
        const std::vector<qint64> written = gate.writtenTo(file);
        QCOMPARE(quint64(written.size()) + leftOut, quint64(kFramesPerLog));
        bool read = false;
        const QList<XFrameData> readBack = LogRead::readAll(i == 0 ? LogRead::Asc : LogRead::Blf, file, &read,
                                                            nullptr, i == 0 ? BusCan1 : BusCan2);
        QVERIFY2(read, qPrintable(file));
        QCOMPARE(quint64(readBack.size()), quint64(written.size()));
    }
    // A signal during the wait, or a second one, leaves the rest out.
    QCOMPARE(leftOutAll > 0, leaveOut || signalsDuring > 0 || signalsBefore >= 2);
    // A quit tells what was left out in a box too; a signal's end, also one
    // that came while the dialog was up, shows none: nobody may be there to
    // close it.
    QCOMPARE(!boxText.isEmpty(), leftOutAll > 0 && signalsBefore + signalsDuring == 0);
    if (!boxText.isEmpty())
        QVERIFY2(boxText.contains(QStringLiteral("frames were left out")), qPrintable(boxText));
}

void LogsAtProgramEndTest::aLogHeldWhenMainReturnsIsFinishedWhole_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<int>("kind");
    QTest::newRow("ASC") << QStringLiteral("held.asc") << int(LogRead::Asc);
    QTest::newRow("BLF") << QStringLiteral("held.blf") << int(LogRead::Blf);
    QTest::newRow("BIN") << QStringLiteral("held.bin") << int(LogRead::Bin);
}

// A process whose main returns while a trace log is still held (a tool, a
// test, an end that skipped the wait) finishes the log as its process-wide
// objects go: everything the log touches then is still there.
void LogsAtProgramEndTest::aLogHeldWhenMainReturnsIsFinishedWhole()
{
    QFETCH(QString, fileName);
    QFETCH(int, kind);
    constexpr int kFrames = 5000;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(fileName);
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(environment);
    child.setWorkingDirectory(dir.path());
    child.start(QDir(qEnvironmentVariable("CORVANE_BIN_DIR")).filePath(QStringLiteral("corvane-heldlog-child")),
                {file, QString::number(kFrames)});
    QVERIFY2(child.waitForStarted(), qPrintable(child.errorString()));
    // A hang guard only.
    QVERIFY(child.waitForFinished(120000));
    const QByteArray errors = child.readAllStandardError();
    QVERIFY2(!errors.contains("Sanitizer") && !errors.contains("runtime error"), errors.constData());
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QVERIFY2(child.exitCode() == 0, errors.constData());
    bool read = false;
    const QList<XFrameData> frames = LogRead::readAll(LogRead::Kind(kind), file, &read, nullptr, BusCan1);
    QVERIFY2(read, qPrintable(file));
    QCOMPARE(frames.size(), kFrames);
}

void LogsAtProgramEndTest::leavingTheRestOutAfterLogOffCountsOnlyWhatCameWhileOn_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("byIdentifier");
    QTest::addColumn<bool>("onSignal");
    const struct
    {
        const char *suffix;
        LogRead::Kind kind;
    } formats[] = {{"asc", LogRead::Asc}, {"blf", LogRead::Blf}, {"bin", LogRead::Bin}};
    for (const auto &format : formats) {
        for (bool byId : {false, true}) {
            QTest::addRow("%s, %s, quit", format.suffix, byId ? "one row per identifier" : "chronological")
                << QString::fromLatin1(format.suffix) << int(format.kind) << byId << false;
        }
    }
    QTest::newRow("asc, chronological, a signal's end") << QStringLiteral("asc") << int(LogRead::Asc) << false << true;
}

// Log on, the disk falls behind, Log off; the window goes on taking the
// bus's frames, then goes; the end's dialog and Leave the Rest Out count
// only the frames that came while the log was on: those after Log off
// were never the file's.
void LogsAtProgramEndTest::leavingTheRestOutAfterLogOffCountsOnlyWhatCameWhileOn()
{
    QFETCH(QString, suffix);
    QFETCH(int, kind);
    QFETCH(bool, byIdentifier);
    QFETCH(bool, onSignal);
    QTemporaryDir dir;
    DiskGate gate;
    const auto openGate = qScopeGuard([&gate] {
        gate.openWide();
        TraceLogFinisher::instance().waitForAll();
    });
    IProject project(nullptr, QString());
    const QString file = dir.filePath(QStringLiteral("can1.") + suffix);
    auto *window = new TraceWindow(&project, BusCan1, QStringLiteral("Network_1@0"));
    window->traceModel()->setLoggerFactory([&gate] { return new SlowDiskLogger(&gate, SlowDiskLogger::RealFiles); });
    if (byIdentifier)
        window->on_actionToggleDisplay_triggered();
    window->setSaveFileChooser([file](QWidget *, const QString &, const QString &, const QString &) { return file; });
    QStringList errors;
    window->setErrorReporter([&](QWidget *, const QString &text) { errors << text; });
    const auto switchLog = [window](bool on) {
        window->logAction()->setChecked(on);
        window->on_actionLogMessages_triggered();
    };
    qint64 fed = 0;
    const auto feed = [&](qint64 frames) {
        const qint64 end = fed + frames;
        while (fed < end) {
            FrameBatch batch;
            for (int n = 0; n < 1000; ++n)
                batch.append(numberedFrame(fed++, 5));
            window->appendFrames(batch);
            window->refreshTick();
        }
    };
    switchLog(true);
    QVERIFY(window->traceModel()->logger()->isOpen());
    feed(kFramesPerLog);
    switchLog(false);
    feed(2 * kFramesPerLog);
    delete window;
    QVERIFY2(!gate.stalled(), "a window waited for its log's disk");
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join(QLatin1Char('\n'))));

    QString dialogText;
    QTimer answer;
    answer.setInterval(20);
    connect(&answer, &QTimer::timeout, this, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (auto *dialog = qobject_cast<LogFinishDialog *>(modal)) {
            if (!dialogText.isEmpty())
                return;
            dialogText = dialog->labelText();
            auto *button = dialog->findChild<QPushButton *>();
            QVERIFY(button);
            button->click();
            gate.openWide();
        } else if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            box->accept();
        }
    });
    answer.start();
    // A signal's end: the program's handler has taken the signal before the wait.
    TerminationSignals termination;
    if (onSignal)
        QCOMPARE(::raise(SIGTERM), 0);
    QTRY_COMPARE(termination.count(), onSignal ? 1 : 0);
    const QStringList told = LogFinishWait::finishBeforeExit(&termination);
    answer.stop();

    QVERIFY(TraceLogFinisher::instance().isEmpty());
    QVERIFY(!LogFileRegistry::isHeld(file));
    // The dialog named no more frames to write than the log was given.
    const QRegularExpressionMatch toWrite =
        QRegularExpression(QRegularExpression::escape(QDir::toNativeSeparators(file)) + QStringLiteral(": (\\d+) frames to write"))
            .match(dialogText);
    QVERIFY2(toWrite.hasMatch(), qPrintable(dialogText));
    QVERIFY2(toWrite.captured(1).toLongLong() <= kFramesPerLog, qPrintable(dialogText));
    const quint64 leftOut = toldLeftOut(told, file);
    QVERIFY(leftOut > 0);
    const std::vector<qint64> written = gate.writtenTo(file);
    QCOMPARE(quint64(written.size()) + leftOut, quint64(kFramesPerLog));
    bool read = false;
    const QList<XFrameData> readBack = LogRead::readAll(LogRead::Kind(kind), file, &read, nullptr, BusCan1);
    QVERIFY2(read, qPrintable(file));
    QCOMPARE(quint64(readBack.size()), quint64(written.size()));
}

CORVANE_TEST_CLASS(LogsAtProgramEndTest);
#include "tst_logsatprogramend.moc"
