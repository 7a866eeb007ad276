#include "testregistry.h"
#include "unusablepaths.h"

#include <settings/boundedread.h>

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <sys/types.h>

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

    // What a user or a project names may be anything; each must be refused
    // at once with its reason, never block or read without end.
    void pathsThatAreNotFilesAreRefusedAtOnce_data()
    {
        UnusablePaths::addRows();
        QTest::newRow("missing") << "missing" << "does not exist";
        QTest::newRow("link to a missing file") << "dangling" << "does not exist";
    }

    void pathsThatAreNotFilesAreRefusedAtOnce()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QString path = dir.filePath(kind);
        if (kind == "dangling")
            QVERIFY(QFile::link(dir.filePath("nowhere"), path));
        else if (kind != "missing")
            path = UnusablePaths::make(dir, kind, kind, qint64(10) << 30);
        QVERIFY(!path.isEmpty());

        QVERIFY(regularFileProblem(path, 1 << 20).contains(reason));
        QFile file;
        QVERIFY(openRegularFile(file, path, 1 << 20).contains(reason));
        QVERIFY(!file.isOpen());
        const FileContent content = readRegularFile(path, 1 << 20);
        QVERIFY2(content.error.contains(reason), qPrintable(content.error));
        QVERIFY(content.bytes.isEmpty());
    }

    void regularFilesAndLinksToThemAreRead()
    {
        QTemporaryDir dir;
        QFile file(dir.filePath("data.txt"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("line one\nline two\n");
        file.close();
        QVERIFY(QFile::link(file.fileName(), dir.filePath("link.txt")));

        for (const QString &name : {QStringLiteral("data.txt"), QStringLiteral("link.txt")}) {
            const FileContent content = readRegularFile(dir.filePath(name), 100);
            QVERIFY2(content.ok(), qPrintable(content.error));
            QCOMPARE(content.bytes, QByteArray("line one\nline two\n"));
        }
        // Exactly at the limit is within it.
        QVERIFY(readRegularFile(file.fileName(), 18).ok());
        QVERIFY(!readRegularFile(file.fileName(), 17).ok());
    }

    // /proc/self/mem is a regular file whose first page cannot be read: a
    // failed read is a failed load with its reason, not an empty file.
    void aReadThatFailsIsAnError()
    {
        const FileContent content = readRegularFile(QStringLiteral("/proc/self/mem"), 1 << 20);
        QVERIFY(!content.ok());
        QVERIFY2(content.error.startsWith("Cannot read"), qPrintable(content.error));
    }

    // Line readers stop alike at the end and at a failed read; only the
    // failed read leaves a reason.
    void aFailedReadIsToldFromTheEnd()
    {
        QTemporaryDir dir;
        QFile data(dir.filePath(QStringLiteral("data.txt")));
        QVERIFY(data.open(QIODevice::WriteOnly));
        data.write("one line\n");
        data.close();

        QFile file;
        QVERIFY(openRegularFile(file, data.fileName(), 100).isEmpty());
        char line[64];
        QVERIFY(file.readLine(line, sizeof line) > 0);
        QVERIFY(file.readLine(line, sizeof line) <= 0);
        QCOMPARE(readFailure(file), QString());

        QVERIFY(openRegularFile(file, QStringLiteral("/proc/self/mem"), 100).isEmpty());
        QVERIFY(file.readLine(line, sizeof line) <= 0);
        QVERIFY(!readFailure(file).isEmpty());

        QBuffer buffer;
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        QVERIFY(buffer.readLine(line, sizeof line) <= 0);
        QCOMPARE(readFailure(buffer), QString());
    }
};

CORVANE_TEST_CLASS(BoundedReadTest);

#include "tst_boundedread.moc"
