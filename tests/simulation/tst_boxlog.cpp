// A box's log on a disk that takes nothing while the receive path hands it
// a flood: the receive path never waits for the disk, the log's backlog
// stays bounded, and however the log ends, every frame handed on while it
// was on is in the file or in the one count the user is told.
#include "numberedframes.h"
#include "slowdisk.h"
#include "testregistry.h"

#include <project/iproject.h>
#include <simulation/simulationframe.h>
#include <simulation/simulationview.h>
#include <simulation/xblock.h>
#include <views/tracelogfeed.h>
#include <views/tracelogfinisher.h>

#include <QDir>
#include <QPointer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using SlowDisk::DiskGate;
using SlowDisk::SlowDiskLogger;

namespace {

// More than the log's thread may fall behind by: the rest is left out.
constexpr qint64 kFlood = TraceLogFeed::MaxBacklog + 5000;

enum class End {
    LogOff,        // the box's switch
    BoxGoes,       // the box removed, or its project closed
    NextLog,       // Log on to another file while the disk is behind
    RestLeftOut,   // the box goes, the program's end leaves the rest out
};

} // namespace

Q_DECLARE_METATYPE(End)

class BoxLogTest : public QObject
{
    Q_OBJECT

private slots:
    void floodOnASlowDiskIsHandedOnAndCounted_data();
    void floodOnASlowDiskIsHandedOnAndCounted();
};

void BoxLogTest::floodOnASlowDiskIsHandedOnAndCounted_data()
{
    QTest::addColumn<bool>("rootBlock");
    QTest::addColumn<End>("end");
    for (const bool rootBlock : {true, false}) {
        const char *kind = rootBlock ? "root block" : "real block";
        QTest::addRow("%s, Log off", kind) << rootBlock << End::LogOff;
        QTest::addRow("%s, the box goes", kind) << rootBlock << End::BoxGoes;
        QTest::addRow("%s, Log on to another file", kind) << rootBlock << End::NextLog;
        QTest::addRow("%s, the rest left out at the end", kind) << rootBlock << End::RestLeftOut;
    }
}

void BoxLogTest::floodOnASlowDiskIsHandedOnAndCounted()
{
    QFETCH(bool, rootBlock);
    QFETCH(End, end);
    QTemporaryDir dir;
    DiskGate gate;
    TraceLogFinisher &finisher = TraceLogFinisher::instance();
    const auto openGate = qScopeGuard([&gate, &finisher] {
        gate.openWide();
        finisher.waitForAll();
    });
    IProject project(nullptr, QString());
    QWidget parent;
    auto view = std::make_unique<SimulationView>(&project, BusCan1, &parent);
    XBlock *block = rootBlock ? view->rootBlock() : view->newItem(RealItem, QStringLiteral("Gateway"));
    QVERIFY(block);
    const QPointer<XBlock> box(block);
    block->setLogger(new SlowDiskLogger(&gate));
    const QString file = dir.filePath(QStringLiteral("box.blf"));
    QSignalSpy told(&finisher, &TraceLogFinisher::sigTold);
    QVERIFY(block->frame()->startLogging(file));

    // The disk took nothing meanwhile: a receive path that waited for it
    // would have stood at the first frame.
    for (qint64 n = 0; n < kFlood; ++n) {
        FrameDataWrapper frame = numberedFrame(n, 16);
        block->deliverFrame(&frame, 0);
    }
    QVERIFY2(!gate.stalled(), "the receive path waited for the disk");
    QVERIFY(block->logFramesBehind() <= quint64(TraceLogFeed::MaxBacklog));
    QVERIFY(block->logLeftOut() > 0);

    switch (end) {
    case End::LogOff:
        block->frame()->stopLogging();
        break;
    case End::BoxGoes:
        if (rootBlock)
            view.reset();
        else
            block->frame()->requestRemoval();
        QVERIFY(!finisher.isEmpty());
        break;
    case End::NextLog:
        QVERIFY(block->frame()->startLogging(dir.filePath(QStringLiteral("next.blf"))));
        QVERIFY(!finisher.isEmpty());
        block->frame()->stopLogging();
        break;
    case End::RestLeftOut:
        view.reset();
        QVERIFY(!finisher.isEmpty());
        finisher.leaveRestOut();
        break;
    }
    QVERIFY2(!gate.stalled(), "the log's end waited for the disk");
    gate.openWide();
    finisher.waitForAll();
    if (box)
        box->drainLog();
    QTRY_VERIFY(!told.isEmpty());
    QCoreApplication::processEvents();

    // Told once, and what it tells is exactly what the file misses.
    QStringList aboutFile;
    for (const QList<QVariant> &args : qAsConst(told)) {
        if (args.at(0).toString().contains(QDir::toNativeSeparators(file)))
            aboutFile << args.at(0).toString();
    }
    QCOMPARE(aboutFile.size(), 1);
    const quint64 leftOut = SlowDisk::toldLeftOut(aboutFile.first());
    const std::vector<qint64> written = gate.written();
    QVERIFY(leftOut > 0);
    QCOMPARE(quint64(written.size()) + leftOut, quint64(kFlood));
    for (size_t i = 1; i < written.size(); ++i)
        QVERIFY(written[i] > written[i - 1]);
}

CORVANE_TEST_CLASS(BoxLogTest);

#include "tst_boxlog.moc"
