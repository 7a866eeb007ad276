/*
 * Checks that FrameKeyCache hands out one shared XFrameData per message and bus. A lookup builds
 * the frame the first time and returns the same object afterwards, whether it is described by a
 * DBC, LDF or FIBEX network or only by its identifier. Pointer equality is therefore the main
 * check here. Apart from oneInstance(), tests use a local cache, so frames from one do not show up
 * in another.
 */
#include "testregistry.h"

#include <device/framekeycache.h>

#include <Vector/DBC.h>
#include <ldfcore/ldffile.h>

#include <QtTest>

#include <thread>
#include <vector>

class FrameKeyCacheTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void firstFrameWins();
    void busesKeptApart_data();
    void busesKeptApart();
    void emptyKeysKeptApart();
    void nullNetwork();
    void ldfAndFibexFrames();
    void oneInstance();
    void concurrentCallersShareOneFrame();

private:
    Vector::DBC::File m_dbc;
    ASAM::LDF::File m_ldf;
};

void FrameKeyCacheTest::initTestCase()
{
    // The two loaders report success differently: this one returns 0, the LDF one returns true.
    QCOMPARE(m_dbc.load(CorvaneTest::dataPath("configured_frames.dbc")), 0);
    QVERIFY(m_ldf.load(CorvaneTest::dataPath("configured_frames.ldf")));
}

void FrameKeyCacheTest::firstFrameWins()
{
    FrameKeyCache cache;
    XFrameData first;
    first.initFromDbcMessage(0x123, nullptr, BusCan1);
    XFrameData second = first;
    // Changes the payload but not what identifies the frame, so the cache must still treat it as
    // the same one.
    second.setData(QByteArray::fromHex("ff"));

    const QSharedPointer<XFrameData> a = cache.sharedFrame(first);
    const QSharedPointer<XFrameData> b = cache.sharedFrame(second);
    QCOMPARE(a.data(), b.data());
    // The eight zero bytes are those of the first frame; the ff of the second was discarded.
    QCOMPARE(b->data(), QByteArray(8, '\0'));
}

void FrameKeyCacheTest::busesKeptApart_data()
{
    QTest::addColumn<bool>("withNetwork");
    QTest::newRow("database frame") << true;
    QTest::newRow("frame by identifier") << false;
}

void FrameKeyCacheTest::busesKeptApart()
{
    // The same message on CAN 1 and CAN 2: one frame per bus, each sent on
    // its own bus, under the same shown key.
    QFETCH(bool, withNetwork);
    const Vector::DBC::Network *network = withNetwork ? &m_dbc.network : nullptr;
    FrameKeyCache cache;
    const QSharedPointer<XFrameData> can1 = cache.sharedDbcFrame(0x100, network, BusCan1);
    const QSharedPointer<XFrameData> can2 = cache.sharedDbcFrame(0x100, network, BusCan2);
    QVERIFY(can1 != can2);
    QCOMPARE(can1->busId(), int(BusCan1));
    QCOMPARE(can2->busId(), int(BusCan2));
    // The shown key is equal on both buses, so it can't be the only thing the cache tells frames
    // apart by.
    QCOMPARE(can1->frameName(), can2->frameName());
    QCOMPARE(cache.sharedDbcFrame(0x100, network, BusCan2), can2);
}

void FrameKeyCacheTest::emptyKeysKeptApart()
{
    // Database frames on CAN FD and the all-bus interface have an empty
    // frame key; they must not collapse into one frame.
    FrameKeyCache cache;
    const QSharedPointer<XFrameData> engine = cache.sharedDbcFrame(0x100, &m_dbc.network, BusCanFd1);
    const QSharedPointer<XFrameData> status = cache.sharedDbcFrame(0x200, &m_dbc.network, BusCanFd1);
    QCOMPARE(engine->frameName(), QString());
    QVERIFY(engine != status);
    QCOMPARE(engine->id(), 0x100u);
    QCOMPARE(status->id(), 0x200u);
    QCOMPARE(cache.sharedDbcFrame(0x100, &m_dbc.network, BusCanFd1), engine);
}

void FrameKeyCacheTest::nullNetwork()
{
    FrameKeyCache cache;
    const QSharedPointer<XFrameData> frame = cache.sharedDbcFrame(0x123, nullptr, BusCan1);
    QVERIFY(frame->signalValues().isEmpty());
    // With no network to supply a name, the identifier is shown as four hex digits.
    QCOMPARE(frame->frameName(), QStringLiteral("0x0123"));
    QCOMPARE(frame->data(), QByteArray(8, '\0'));
}

void FrameKeyCacheTest::ldfAndFibexFrames()
{
    FrameKeyCache cache;
    const QSharedPointer<XFrameData> lights = cache.sharedLdfFrame(0x10, m_ldf.network, BusLin1);
    QCOMPARE(lights->frameName(), QStringLiteral("Lights"));
    QCOMPARE(cache.sharedLdfFrame(0x10, m_ldf.network, BusLin1), lights);
    // The bus is part of a LIN frame's identity too, so the same id on the second bus gives
    // another object.
    QVERIFY(cache.sharedLdfFrame(0x10, m_ldf.network, BusLin2) != lights);

    const QSharedPointer<XFrameData> flexRay = cache.sharedFibexFrame({7, 0, 1}, nullptr, BusFlexRay1);
    QCOMPARE(flexRay->slotId(), quint16(7));
    QCOMPARE(cache.sharedFibexFrame({7, 0, 1}, nullptr, BusFlexRay1), flexRay);
}

void FrameKeyCacheTest::oneInstance()
{
    QVERIFY(FrameKeyCache::instance());
    QCOMPARE(FrameKeyCache::instance(), FrameKeyCache::instance());
}

void FrameKeyCacheTest::concurrentCallersShareOneFrame()
{
    FrameKeyCache cache;
    const Vector::DBC::Network *network = &m_dbc.network;
    // Sized before the threads start, because each one keeps a reference to its own element and a
    // growing vector would move them.
    std::vector<QSharedPointer<XFrameData>> results(8);
    std::vector<std::thread> threads;
    // The loop variable is itself a reference, so the lambda's capture refers to the vector
    // element and stays valid after the iteration ends.
    for (auto &result : results)
        threads.emplace_back([&cache, network, &result]() {
            // The cache is still empty when the threads start, so their first lookups may race to
            // create the frame; the repeats then mix with other threads' lookups.
            for (int n = 0; n < 200; ++n)
                result = cache.sharedDbcFrame(0x100, network, BusCan1);
        });
    // All threads must have finished before the results are read, as nothing else orders those
    // reads after the writes.
    for (auto &thread : threads)
        thread.join();
    const QSharedPointer<XFrameData> expected = cache.sharedDbcFrame(0x100, network, BusCan1);
    for (const auto &result : results)
        QCOMPARE(result, expected);
}

CORVANE_TEST_CLASS(FrameKeyCacheTest);
#include "tst_framekeycache.moc"
