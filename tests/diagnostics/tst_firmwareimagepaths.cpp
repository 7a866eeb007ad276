#include "testregistry.h"
#include "unusablepaths.h"

#include <diagnostics/firmwareimagereader.h>
#include <diagnostics/udsdownloadfuncblock.h>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

// An image path comes from the user or with a project: a FIFO there once
// held the window in open() for good, and /dev/zero behind a ".bin" was
// read without bound (76 s and 2 GB before the window answered again).
class FirmwareImagePathsTest : public QObject
{
    Q_OBJECT

private slots:
    void readerRefusesWhatIsNoFile_data();
    void readerRefusesWhatIsNoFile();
    void downloadBlockRefusesWhatIsNoFile_data();
    void downloadBlockRefusesWhatIsNoFile();

private:
    QTemporaryDir m_dir;
};

namespace {

const qint64 kPastEveryLimit =
    qMax(FirmwareImageReader::MaxFileBytes, UdsDownloadFuncBlock::MaxBinaryImageBytes) + 1;

} // namespace

void FirmwareImagePathsTest::readerRefusesWhatIsNoFile_data()
{
    UnusablePaths::addRows();
    QTest::newRow("read that fails") << "unreadable" << "Cannot read";
}

void FirmwareImagePathsTest::readerRefusesWhatIsNoFile()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    const QString path = UnusablePaths::make(m_dir, kind, QStringLiteral("reader-%1.s19").arg(kind),
                                             FirmwareImageReader::MaxFileBytes + 1);
    QVERIFY(!path.isEmpty());
    FirmwareImageReader reader;
    const UnusablePaths::HangWatchdog watchdog(path);
    QCOMPARE(reader.load(path), -1);
    QVERIFY(!watchdog.fired());
    QVERIFY2(reader.errorString().contains(reason), qPrintable(reader.errorString()));
    QVERIFY(reader.records().isEmpty());
}

void FirmwareImagePathsTest::downloadBlockRefusesWhatIsNoFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("suffix");
    // Each ending takes its own road: read whole, read as S-records, or
    // handed to the converter.
    for (const char *suffix : {"bin", "s19", "hex"}) {
        for (const UnusablePaths::Row &row : UnusablePaths::rows()) {
            QTest::addRow("%s as .%s", qPrintable(row.name), suffix)
                << row.kind << row.reason << QString::fromLatin1(suffix);
        }
    }
    QTest::newRow("read that fails as .bin") << "unreadable" << "Cannot read" << "bin";
    QTest::newRow("read that fails as .s19") << "unreadable" << "Cannot read" << "s19";
}

void FirmwareImagePathsTest::downloadBlockRefusesWhatIsNoFile()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QFETCH(QString, suffix);
    const QString path =
        UnusablePaths::make(m_dir, kind, QStringLiteral("block-%1.%2").arg(kind, suffix), kPastEveryLimit);
    QVERIFY(!path.isEmpty());

    UdsDownloadFuncBlock block(nullptr);
    QSignalSpy messages(&block, &UdsDownloadFuncBlock::sigUserMessage);
    {
        const UnusablePaths::HangWatchdog watchdog(path);
        block.setFirmwareFilePath(path);
        QVERIFY(!watchdog.fired());
    }
    QVERIFY2(block.errorString().contains(reason), qPrintable(block.errorString()));
    QVERIFY(block.errorString().contains(path));
    QCOMPARE(block.totalBytes(), qint64(0));
    QVERIFY(block.segments().first().data.isEmpty());
    // The path stays the block's: the project keeps what the user named.
    QCOMPARE(block.firmwareFilePath(), path);
    // What is wrong with the file comes first, before any word about tools.
    QCOMPARE(messages.count(), 0);
}

CORVANE_TEST_CLASS(FirmwareImagePathsTest);

#include "tst_firmwareimagepaths.moc"
