// The program's end waits for the trace logs its windows handed over while
// their disk was far behind: a dialog names each file and what it still has
// to write, "Leave the Rest Out" leaves that out, and every file is whole,
// with what it misses told: on a quit in a box, on a signal's end in the
// program's log.
#include "numberedframes.h"
#include "slowdisk.h"
#include "testregistry.h"
#include "../logging/logreadhelpers.h"

#include <app/logfinishwait.h>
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
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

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
    void leavingTheRestOutAfterLogOffCountsOnlyWhatCameWhileOn_data();
    void leavingTheRestOutAfterLogOffCountsOnlyWhatCameWhileOn();
};

void LogsAtProgramEndTest::theEndWaitsForEveryFileAndMayLeaveTheRestOut_data()
{
    QTest::addColumn<bool>("onSignal");
    QTest::addColumn<bool>("leaveOut");
    QTest::newRow("quit, the files finished") << false << false;
    QTest::newRow("quit, the rest left out") << false << true;
    QTest::newRow("a signal's end, the files finished") << true << false;
    QTest::newRow("a signal's end, the rest left out") << true << true;
}

void LogsAtProgramEndTest::theEndWaitsForEveryFileAndMayLeaveTheRestOut()
{
    QFETCH(bool, onSignal);
    QFETCH(bool, leaveOut);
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
    QTimer answer;
    answer.setInterval(20);
    connect(&answer, &QTimer::timeout, this, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (auto *dialog = qobject_cast<LogFinishDialog *>(modal)) {
            if (!dialogText.isEmpty())
                return;
            dialogText = dialog->labelText();
            if (leaveOut) {
                auto *button = dialog->findChild<QPushButton *>();
                QVERIFY(button);
                button->click();
            }
            gate.openWide();
        } else if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            boxText = box->text();
            box->accept();
        }
    });
    answer.start();
    const QStringList told = LogFinishWait::finishBeforeExit(!onSignal);
    answer.stop();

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
        const std::vector<qint64> written = gate.writtenTo(file);
        QCOMPARE(quint64(written.size()) + leftOut, quint64(kFramesPerLog));
        bool read = false;
        const QList<XFrameData> readBack = LogRead::readAll(i == 0 ? LogRead::Asc : LogRead::Blf, file, &read,
                                                            nullptr, i == 0 ? BusCan1 : BusCan2);
        QVERIFY2(read, qPrintable(file));
        QCOMPARE(quint64(readBack.size()), quint64(written.size()));
    }
    QCOMPARE(leftOutAll > 0, leaveOut);
    // A quit tells what was left out in a box; a signal's end only in the
    // program's log, where nobody may be to close a box.
    QCOMPARE(!boxText.isEmpty(), leaveOut && !onSignal);
    if (!boxText.isEmpty())
        QVERIFY2(boxText.contains(QStringLiteral("frames were left out")), qPrintable(boxText));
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
    const QStringList told = LogFinishWait::finishBeforeExit(!onSignal);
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
