#include "testregistry.h"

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
};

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
    registerFrameDataMetaTypes();
    FrameDataWrapper received;
    QObject sink; // destroyed before the values the slot below writes to
    connect(this, &FrameDataTest::sigFrame, &sink,
            [&received](FrameDataWrapper wrapper) { received = wrapper; }, Qt::QueuedConnection);
    QWeakPointer<FrameData> watch;
    {
        FrameDataWrapper sent{FrameDataPtr::create(QByteArray()), false};
        sent.data->id = 0x123;
        watch = sent.data;
        emit sigFrame(sent);
    }
    // The queued copy keeps the record alive after the sender let go.
    QVERIFY(!watch.isNull());
    QTRY_COMPARE_WITH_TIMEOUT(received.data ? received.data->id : 0u, 0x123u, kTryTimeoutMs);
    QVERIFY(!received.rx);
    received = FrameDataWrapper();
    QVERIFY(watch.isNull());
}

CORVANE_TEST_CLASS(FrameDataTest);

#include "tst_framedata.moc"
