#include "testregistry.h"

#include <settings/boundedread.h>

#include <QBuffer>
#include <QtTest>

// The readers of files with a size limit take what a file holds and refuse
// it when it is larger than their limit: the content must be whole up to
// the limit and must show any excess, never be cut to exactly the limit.
class BoundedReadTest : public QObject
{
    Q_OBJECT

private slots:
    void readsWholeOrShowsExcess_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("limit");
        QTest::addColumn<bool>("whole");

        QTest::newRow("empty") << 0 << 100 << true;
        QTest::newRow("smaller than the limit") << 99 << 100 << true;
        QTest::newRow("exactly the limit") << 100 << 100 << true;
        QTest::newRow("one byte past the limit") << 101 << 100 << false;
        QTest::newRow("many pieces, within the limit") << 300000 << 300000 << true;
        QTest::newRow("far past the limit") << 1000000 << 100 << false;
    }

    void readsWholeOrShowsExcess()
    {
        QFETCH(int, size);
        QFETCH(int, limit);
        QFETCH(bool, whole);

        QByteArray bytes(size, '\0');
        for (int i = 0; i < size; ++i)
            bytes[i] = char(i * 7);
        QBuffer device(&bytes);
        QVERIFY(device.open(QIODevice::ReadOnly));

        const QByteArray content = readAtMost(device, limit);
        if (whole) {
            QCOMPARE(content, bytes);
        } else {
            QVERIFY(content.size() > limit);
            // Past the limit the reading stops within one piece.
            QVERIFY(content.size() <= limit + 64 * 1024);
            QCOMPARE(content, bytes.left(content.size()));
        }
    }
};

CORVANE_TEST_CLASS(BoundedReadTest);

#include "tst_boundedread.moc"
