/*
 * Checks that copies of a frame wrapper share one record but keep their own rx flag, that the
 * record survives a queued signal, and that its time prints as seconds with three decimals.
 */
#include "testregistry.h"

#include <device/xbusframe.h>
#include <project/framedata.h>

#include <QtTest>

class FrameDataTest : public QObject
{
    Q_OBJECT

signals:
    void sigFrame(FrameDataWrapper wrapper);

private slots:
    void wrapperCopiesShareTheRecord();
    void travelsThroughQueuedConnections();
    void timeText_data();
    void timeText();
};

// Changing rx in the copy must leave the first wrapper's flag alone, while both data pointers stay
// equal.
void FrameDataTest::wrapperCopiesShareTheRecord()
{
    FrameDataWrapper first{FrameDataPtr::create(QByteArray::fromHex("51012300")), true};
    FrameDataWrapper second = first;
    second.rx = false;
    QVERIFY(first.rx);
    QCOMPARE(first.data.data(), second.data.data());
    QVERIFY(first.data->name.isEmpty());
    QVERIFY(first.data->signalValues.isEmpty());
    QCOMPARE(first.data->data, QByteArray::fromHex("51012300"));
}

void FrameDataTest::travelsThroughQueuedConnections()
{
    // A queued connection copies its arguments by metatype, so the types must be registered before
    // the connect.
    registerFrameDataMetaTypes();
    FrameDataWrapper received;
    QObject sink; // destroyed before the values the slot below writes to
    connect(this, &FrameDataTest::sigFrame, &sink,
            [&received](FrameDataWrapper wrapper) { received = wrapper; }, Qt::QueuedConnection);
    // A second owner, so that the use count can be read after the sender's wrapper is gone.
    FrameDataPtr watch;
    {
        FrameDataWrapper sent{FrameDataPtr::create(QByteArray()), false};
        sent.data->id = 0x123;
        watch = sent.data;
        emit sigFrame(sent);
    }
    // The queued copy holds the record after the sender let go.
    QCOMPARE(watch.useCount(), 2);
    // The slot runs only once the event loop turns; until then received has no record and the
    // check reads 0.
    QTRY_COMPARE_WITH_TIMEOUT(received.data ? received.data->id : 0u, 0x123u, kTryTimeoutMs);
    QVERIFY(!received.rx);
    QCOMPARE(received.data, watch);
    // With received cleared, watch must be the last owner.
    received = FrameDataWrapper();
    QCOMPARE(watch.useCount(), 1);
}

// Times past a minute or a day stay in seconds: 86400001 ms reads 86400.001.
void FrameDataTest::timeText_data()
{
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<QString>("text");
    QTest::newRow("start") << qint64(0) << "0.000";
    QTest::newRow("a counter period") << qint64(65536) << "65.536";
    QTest::newRow("a day") << qint64(86400001) << "86400.001";
    // Never a negative time printed as an unsigned one.
    QTest::newRow("below 0") << qint64(-58980) << "0.000";
}

void FrameDataTest::timeText()
{
    QFETCH(qint64, ms);
    QFETCH(QString, text);
    FrameData record{QByteArray()};
    record.frame = QSharedPointer<XBusFrame>::create(BusCan1, false, 0x123, QByteArray(8, 0));
    record.markDecoded();
    record.time = ms;
    QCOMPARE(record.timeText(), text);
}

CORVANE_TEST_CLASS(FrameDataTest);

#include "tst_framedata.moc"
