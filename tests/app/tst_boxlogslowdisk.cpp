// A box's log on a disk far slower than the bus, through our engine's
// flood: the receive path never waits for that disk, so every window and
// every other log keeps up; the project's close goes at once, the
// program's end waits behind the dialog that names the box's file, and
// every flood frame that reached the box while it logged is in the file
// or in the count the user is told.
#include "busenginetestsupport.h"
#include "democopy.h"
#include "measurementsupport.h"
#include "modalanswerer.h"
#include "slowdisk.h"

#include <app/logfinishwait.h>
#include <device/hal.h>
#include <device/xbusframe.h>
#include <logging/logfileregistry.h>
#include <project/iproject.h>
#include <simulation/simulationframe.h>
#include <simulation/xblock.h>
#include <views/tracelogfinisher.h>

#include <QAction>
#include <QDir>
#include <QLoggingCategory>
#include <QMutex>
#include <QPushButton>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>
#include <QtEndian>
#include <QtTest>

#include <memory>
#include <optional>

using namespace BusEngineTestSupport;
using SlowDisk::DiskGate;
using SlowDisk::SlowDiskLogger;

namespace {

constexpr quint32 kFloodId = 0x123;
constexpr int kFloodRate = 2000;
// Flood frames the windows and the other log take in while the box's disk
// takes a tenth of them: at the disk's pace that would be ten times the
// hang guard below.
constexpr int kFramesToKeepUp = 8000;
// The disk: credits a tick, one per frame written.
constexpr int kDiskTickMs = 50;
constexpr int kDiskCreditsPerTick = kFloodRate / 10 * kDiskTickMs / 1000;
constexpr int kHangGuardMs = 20000;

// The flood numbers of a block's frames, in the thread that routes them.
class FloodNumbers
{
public:
    void follow(XBlock *block, QObject *receiver)
    {
        QObject::connect(block, &XBlock::recvFrame, receiver,
                         [this](FrameDataWrapper wrapper) {
                             if (const std::optional<quint32> n = number(wrapper))
                                 add(*n);
                         },
                         Qt::DirectConnection);
    }
    // In the receiver's thread, as the windows take them in.
    void followBatches(XBlock *block, QObject *receiver)
    {
        QObject::connect(block, &XBlock::recvFrames, receiver, [this](const FrameBatch &batch) {
            for (const FrameDataWrapper &wrapper : batch) {
                if (const std::optional<quint32> n = number(wrapper))
                    add(*n);
            }
        });
    }
    QSet<quint32> seen() const
    {
        QMutexLocker locker(&m_mutex);
        return m_seen;
    }
    qint64 latest() const
    {
        QMutexLocker locker(&m_mutex);
        return m_latest;
    }

private:
    static std::optional<quint32> number(const FrameDataWrapper &wrapper)
    {
        const FrameData *record = wrapper.data.data();
        if (!record || !record->frame || record->frame->busId() != BusCan1
            || (record->frame->id() & 0x1FFFFFFF) != kFloodId || record->frame->dataLength() < 4)
            return std::nullopt;
        return qFromBigEndian<quint32>(record->frame->data().constData());
    }
    void add(quint32 n)
    {
        QMutexLocker locker(&m_mutex);
        m_seen.insert(n);
        m_latest = qMax(m_latest, qint64(n));
    }

    mutable QMutex m_mutex;
    QSet<quint32> m_seen;
    qint64 m_latest = -1;
};

QList<quint32> floodNumbersIn(const QString &file)
{
    QList<quint32> numbers;
    for (const XFrameData &frame : LogRead::readAll(LogRead::Asc, file)) {
        if (frame.busId() == BusCan1 && (frame.id() & 0x1FFFFFFF) == kFloodId && frame.data().size() >= 4)
            numbers.append(qFromBigEndian<quint32>(frame.data().constData()));
    }
    return numbers;
}

} // namespace

class BoxLogSlowDiskTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void slowBoxLogHoldsNothingAndEndsBehindTheDialog_data();
    void slowBoxLogHoldsNothingAndEndsBehindTheDialog();

private:
    std::unique_ptr<TestSettings> m_settings;
};

void BoxLogSlowDiskTest::initTestCase()
{
    QVERIFY2(QFileInfo::exists(engineProgram()), "build corvane-busengine first");
    m_settings = std::make_unique<TestSettings>();
}

void BoxLogSlowDiskTest::cleanupTestCase()
{
    m_settings.reset();
}

void BoxLogSlowDiskTest::slowBoxLogHoldsNothingAndEndsBehindTheDialog_data()
{
    QTest::addColumn<bool>("leaveOut");
    QTest::addColumn<bool>("openProjectFirst");
    QTest::newRow("exit, the disk finishes") << false << false;
    QTest::newRow("exit, the rest left out") << true << false;
    QTest::newRow("open project, then exit, the disk finishes") << false << true;
}

void BoxLogSlowDiskTest::slowBoxLogHoldsNothingAndEndsBehindTheDialog()
{
    QFETCH(bool, leaveOut);
    QFETCH(bool, openProjectFirst);
    // The device's line per frame received would drown the test's output.
    QLoggingCategory::setFilterRules(QStringLiteral("corvane.device.debug=false"));
    const auto logLines = qScopeGuard([] { QLoggingCategory::setFilterRules(QString()); });
    DiskGate gate;
    // The finisher may hold the box's logger, which writes through the gate.
    const auto openGate = qScopeGuard([&gate] {
        gate.openWide();
        TraceLogFinisher::instance().waitForAll();
    });
    EngineProcess engine;
    QVERIFY2(engine.start({QStringLiteral("--no-demo"), QStringLiteral("--flood-rate"),
                           QString::number(kFloodRate)}),
             "our bus engine did not start");
    m_settings->pointAt(engine.port());
    QTemporaryDir dir;
    const QString boxFile = dir.filePath(QStringLiteral("can1.asc"));
    const QString otherFile = dir.filePath(QStringLiteral("all.blf"));
    // Made before the window, so that they outlive its blocks.
    QObject receiver;
    FloodNumbers reachedBox;
    FloodNumbers reachedWindows;
    FloodNumbers reachedOtherLog;
    auto window = openConnectedDemo();
    QVERIFY2(window, "the demo did not connect to our engine");
    XBlock *box = root(*window, BusCan1);
    XBlock *other = root(*window, BusAll);
    reachedBox.follow(box, &receiver);
    reachedWindows.followBatches(box, &receiver);
    reachedOtherLog.follow(other, &receiver);

    box->setLogger(new SlowDiskLogger(&gate, SlowDiskLogger::RealFiles));
    QVERIFY(box->frame()->startLogging(boxFile));
    QVERIFY(other->frame()->startLogging(otherFile));
    QTimer disk;
    disk.setInterval(kDiskTickMs);
    connect(&disk, &QTimer::timeout, &disk, [&gate] { gate.grant(kDiskCreditsPerTick); });
    disk.start();
    window->findChild<QAction *>(QStringLiteral("actionStart_pelui"))->trigger();

    // The windows and the other log take the flood in as it comes, far
    // ahead of the box's disk.
    QVERIFY(QTest::qWaitFor([&] { return reachedBox.latest() >= 0; }, kTryTimeoutMs));
    const qint64 first = reachedBox.latest();
    QVERIFY2(QTest::qWaitFor([&] { return reachedWindows.latest() >= first + kFramesToKeepUp; }, kHangGuardMs),
             qPrintable(QStringLiteral("the windows took %1 flood frames in, the disk wrote %2")
                            .arg(reachedWindows.latest() - first)
                            .arg(gate.writtenCount())));
    const qint64 windowsHad = reachedWindows.latest();
    QVERIFY(QTest::qWaitFor([&] { return reachedOtherLog.latest() >= windowsHad; }, kHangGuardMs));
    QVERIFY2(box->logFramesBehind() > 0, "the disk was not behind");
    QVERIFY2(other->logFramesBehind() < quint64(kFramesToKeepUp), "the other log fell behind");
    // The disk takes nothing more: what the box was handed waits for it.
    disk.stop();

    if (openProjectFirst) {
        // File > Open Project: the project goes at once, and the next one
        // is open while the box's file is still written behind.
        QVERIFY(copyDemoTo(dir.path(), {QStringLiteral("next.pelm")}));
        const QString next = dir.filePath(QStringLiteral("next.pelm"));
        ModalAnswerer answers;
        const auto answer = [next](QWidget *widget) {
            if (auto *question = qobject_cast<QMessageBox *>(widget))
                question->button(QMessageBox::No)->click();
            else
                ModalAnswerer::chooseFile(next)(widget);
        };
        answers.then(answer);
        answers.then(answer);
        IProject *before = window->project();
        window->findChild<QAction *>(QStringLiteral("actionOpen_Project"))->trigger();
        QVERIFY(window->project() != before);
        QCOMPARE(QFileInfo(window->project()->filePath()).canonicalFilePath(), QFileInfo(next).canonicalFilePath());
        QVERIFY2(!gate.stalled(), "the project switch waited for the box's disk");
        QVERIFY(!TraceLogFinisher::instance().isEmpty());
    }
    // File > Exit: the window goes at once.
    window.reset();
    QVERIFY2(!gate.stalled(), "the project's close waited for the box's disk");
    QVERIFY(!TraceLogFinisher::instance().isEmpty());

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
        } else if (auto *message = qobject_cast<QMessageBox *>(modal)) {
            boxText = message->text();
            message->accept();
        }
    });
    answer.start();
    // File > Exit: no signal came.
    const QStringList told = LogFinishWait::finishBeforeExit(nullptr);
    answer.stop();
    QVERIFY2(!gate.stalled(), "the end waited for the disk outside its dialog");
    QVERIFY(TraceLogFinisher::instance().isEmpty());
    QVERIFY2(dialogText.contains(QDir::toNativeSeparators(boxFile) + QStringLiteral(": ")), qPrintable(dialogText));
    QVERIFY(!LogFileRegistry::isHeld(boxFile));

    // Every flood frame that reached the box from its file's first on is
    // in the file, in order, or in the count told.
    quint64 leftOut = 0;
    for (const QString &text : told) {
        if (text.contains(QDir::toNativeSeparators(boxFile)))
            leftOut += SlowDisk::toldLeftOut(text);
    }
    const QList<quint32> written = floodNumbersIn(boxFile);
    QVERIFY(!written.isEmpty());
    const QSet<quint32> reached = reachedBox.seen();
    const quint32 from = written.first();
    quint64 reachedWhileLogged = 0;
    for (quint32 n : reached) {
        if (n >= from)
            ++reachedWhileLogged;
    }
    for (int i = 1; i < written.size(); ++i)
        QVERIFY2(written.at(i) > written.at(i - 1), "the file's flood frames are out of order");
    QCOMPARE(quint64(written.size()) + leftOut, reachedWhileLogged);
    QCOMPARE(leftOut > 0, leaveOut);
    if (leaveOut)
        QVERIFY2(boxText.contains(QStringLiteral("frames were left out")), qPrintable(boxText));
    QCOMPARE(engine.stop(), QString());
}

CORVANE_TEST_CLASS(BoxLogSlowDiskTest);

#include "tst_boxlogslowdisk.moc"
