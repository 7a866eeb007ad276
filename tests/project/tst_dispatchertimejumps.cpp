#include "testregistry.h"

#include <device/xbusframe.h>
#include <project/xframedispatcher.h>

#include <QRegularExpression>
#include <QScopeGuard>
#include <QStringList>
#include <QtTest>

#include <atomic>

// A jump of the frames' times is noted in the program's log, but a bus
// whose every frame jumps (a quiet bus, frames in bursts) does not write a
// line per frame: at most one a second, with the jumps since the last.
namespace {

constexpr quint64 kNow = 0x18C00000000ull + 1000;

class ManualClock : public TimeLineClock
{
public:
    qint64 monotonicMs() const override { return mono; }
    qint64 wallMs() const override { return 1765000000000 + mono; }
    std::atomic<qint64> mono{qint64(kNow)};
};

QByteArray receivedCan(quint16 deviceTime)
{
    QByteArray pdu = buildHeader(0x123, BusCan1, false, 0, true, 1, false);
    pdu[0] = char(quint8(pdu.at(0)) | 0x01);
    pdu.append(char(0xAA));
    pdu.append(char(8));
    pdu.append(char(deviceTime >> 8));
    pdu.append(char(deviceTime & 0xFF));
    return pdu;
}

QStringList g_jumpLines;
QtMessageHandler g_previousHandler = nullptr;

void keepJumpLines(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (text.contains(QLatin1String("Timestamp pre:")))
        g_jumpLines.append(text);
    else if (g_previousHandler)
        g_previousHandler(type, context, text);
}

} // namespace

class DispatcherTimeJumpsTest : public QObject
{
    Q_OBJECT

private slots:
    void aBusThatJumpsAtEveryFrameWritesALineASecond_data();
    void aBusThatJumpsAtEveryFrameWritesALineASecond();
};

void DispatcherTimeJumpsTest::aBusThatJumpsAtEveryFrameWritesALineASecond_data()
{
    QTest::addColumn<qint64>("stepMs");  // between frames, at the device and in arrival
    QTest::addColumn<int>("frames");
    QTest::addColumn<int>("jumpAt");      // a frame 5 s after the one before; -1 none
    QTest::newRow("a frame every 100 ms for 20 s") << qint64(100) << 200 << -1;
    QTest::newRow("a frame every 31 ms for 10 s") << qint64(31) << 323 << -1;
    QTest::newRow("a frame every 10 ms, no jump") << qint64(10) << 500 << -1;
    QTest::newRow("a frame every 10 ms, one jump of 5 s") << qint64(10) << 500 << 250;
}

void DispatcherTimeJumpsTest::aBusThatJumpsAtEveryFrameWritesALineASecond()
{
    QFETCH(qint64, stepMs);
    QFETCH(int, frames);
    QFETCH(int, jumpAt);
    ManualClock clock;
    XFrameDispatcher dispatcher(nullptr, nullptr, &clock);
    dispatcher.setRecordSinkForTest([](const FrameDataWrapper &) {});
    g_jumpLines.clear();
    g_previousHandler = qInstallMessageHandler(keepJumpLines);
    auto restore = qScopeGuard([] { qInstallMessageHandler(g_previousHandler); });

    qint64 at = 0;
    int jumps = 0;
    for (int i = 0; i < frames; ++i) {
        const qint64 step = i == jumpAt ? 5000 : stepMs;
        if (i > 0) {
            at += step;
            if (step > XFrameDispatcher::TimeJumpMs)
                ++jumps;
        }
        clock.mono = qint64(kNow) + at;
        dispatcher.processBatch({receivedCan(quint16(at + 1000))});
    }
    qInstallMessageHandler(g_previousHandler);
    restore.dismiss();

    // One line for the first jump, then one a second at most.
    const qint64 seconds = at / XFrameDispatcher::TimeJumpTellSpacingMs;
    QVERIFY2(g_jumpLines.size() <= 1 + seconds, qPrintable(g_jumpLines.join(QLatin1Char('\n'))));
    QCOMPARE(g_jumpLines.isEmpty(), jumps == 0);
    // Every jump is told by a line or counted in the next, but those of
    // the last second, which wait for a line to come.
    int told = 0;
    const QRegularExpression more(QStringLiteral("\\((\\d+) more such jumps since the last line\\)"));
    for (const QString &line : qAsConst(g_jumpLines)) {
        const QRegularExpressionMatch match = more.match(line);
        told += 1 + (match.hasMatch() ? match.captured(1).toInt() : 0);
    }
    const int lastSecond = int(XFrameDispatcher::TimeJumpTellSpacingMs / stepMs) + 1;
    QVERIFY2(told <= jumps && told >= jumps - lastSecond,
             qPrintable(QStringLiteral("%1 jumps, %2 told").arg(jumps).arg(told)));
}

CORVANE_TEST_CLASS(DispatcherTimeJumpsTest);
#include "tst_dispatchertimejumps.moc"
