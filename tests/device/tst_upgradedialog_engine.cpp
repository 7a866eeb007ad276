/*
 * Runs the upgrade dialog end to end: a generated .phex file goes through UpgradeDialog and the
 * BusEngine link to an engine process, and the image that process writes is compared with the
 * source. initTestCase makes one random image and a .phex per product, which upgrades() reads
 * through m_dir and m_image; fileRebuiltAfterLoad() builds its own files. Each test starts the
 * engine, points the settings at its port, and then creates the link and the dialog, in that
 * order. The dialog's timings are static, so the tests shorten them and cleanup() puts them back.
 */
#include "busenginetestsupport.h"
#include "testregistry.h"

#include <device/busengine.h>
#include <device/firmwarefile.h>
#include <devicedialogs/upgradedialog.h>
#include <project/iproject.h>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QTextEdit>
#include <QtTest>

using namespace BusEngineTestSupport;

namespace {

// Upper limit in milliseconds for each QTRY wait. The waits poll, so a passing test takes only as
// long as the event itself.
constexpr int kTimeout = 60000;

// True only if the program ended by itself within 120 seconds with exit code 0. A program that
// can't be started gives false as well, since waitForFinished() then fails.
bool run(const QString &program, const QStringList &arguments, QString *output = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    const bool ok = process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit
                    && process.exitCode() == 0;
    // Filled on failure too, so callers can print what the tool said. Standard error follows all
    // of standard output, which is why upgrades() can take the digest from the front of the text.
    if (output)
        *output = QString::fromLocal8Bit(process.readAllStandardOutput() + process.readAllStandardError());
    return ok;
}

QString makePhexScript()
{
    return QDir(qEnvironmentVariable("CORVANE_TEST_DATA")).filePath(QStringLiteral("../../../scripts/make-phex.sh"));
}

} // namespace

// A firmware file made from an srec_cat image, through dialog, link and our
// engine's device, and the image the device wrote compared with the source.
class UpgradeDialogEngineTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void upgrades_data();
    void upgrades();
    void fileRebuiltAfterLoad_data();
    void fileRebuiltAfterLoad();

private:
    // Holds the image and both .phex files for the whole test object and is deleted with it.
    // m_image is the path of the S-record file inside it.
    QTemporaryDir m_dir;
    QString m_image;
};

void UpgradeDialogEngineTest::initTestCase()
{
    // A skip in initTestCase() skips every test function of the class, so a machine without
    // srecord reports no failures here.
    if (QStandardPaths::findExecutable(QStringLiteral("srec_cat")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("srec_cmp")).isEmpty())
        QSKIP("srecord (srec_cat, srec_cmp) is not installed");
    QVERIFY2(QFileInfo::exists(engineProgram()), "build corvane-busengine first");
    m_image = m_dir.filePath(QStringLiteral("image.srec"));
    QString output;
    // The end address is exclusive: 0x08010000 - 0x08000000 = 0x10000, or 65536 bytes. At 128
    // bytes per data line that makes the 512 lines the "whole image" row expects, so the range and
    // that row must change together.
    QVERIFY2(run(QStringLiteral("srec_cat"), {"-generate", "0x08000000", "0x08010000", "-random", "-o",
                                             m_image, "-Motorola"}, &output),
             qPrintable(output));
    // Both files carry the same image and version and differ in the product, so the refusal of the
    // PELMO file can only come from the product.
    for (const QString &product : {QStringLiteral("TALMOR"), QStringLiteral("PELMO")}) {
        QVERIFY2(run(QStringLiteral("bash"), {makePhexScript(), m_image, m_dir.filePath(product + ".phex"),
                                              "--product", product, "--version", "V2.0.0"}, &output),
                 qPrintable(output));
    }
}

void UpgradeDialogEngineTest::cleanup()
{
    // Qt Test calls this after each data row, also after a failed one. Without it the 1 ms
    // interval and the changed timeouts would carry over into later tests in the same process.
    UpgradeDialog::writeIntervalMs = 200;
    UpgradeDialog::replyTimeoutMs = 10000;
    UpgradeDialog::startDelayMs = 5000;
}

void UpgradeDialogEngineTest::upgrades_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("product");
    // 600000 lies far above kTimeout, so the dialog's reply timeout can't fire in rows that expect
    // another ending. The silent row uses 3000, well below kTimeout, because there the timeout is
    // the event under test.
    QTest::addColumn<int>("replyTimeoutMs");
    QTest::addColumn<QString>("end");      // "finished", "lost", or the failure told
    QTest::addColumn<int>("linesSent");
    QTest::newRow("whole image") << QStringList{"--family", "TALMOR"} << "TALMOR" << 600000 << "finished" << 512;
    QTest::newRow("failure reply to line 5") << QStringList{"--family", "TALMOR", "--upgrade-fail-after", "5"}
                                             << "TALMOR" << 600000
                                             << "Upgrade failed: the device refused the file (reply 0x45): "
                                                "flash write failed"
                                             << 5;
    QTest::newRow("silent from line 5") << QStringList{"--family", "TALMOR", "--upgrade-silent-after", "5"}
                                        << "TALMOR" << 3000 << "lost" << 5;
    // The engine plays a TALMOR device while the file names PELMO. The refusal answers the start
    // command, so not a single data line may go out.
    QTest::newRow("another product is refused") << QStringList{"--family", "TALMOR"} << "PELMO" << 600000
                                                << "Upgrade failed: the device refused the file (reply 0x45): "
                                                   "not this device's product"
                                                << 0;
}

void UpgradeDialogEngineTest::upgrades()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, product);
    QFETCH(int, replyTimeoutMs);
    QFETCH(QString, end);
    QFETCH(int, linesSent);
    UpgradeDialog::writeIntervalMs = 1;
    UpgradeDialog::startDelayMs = 0;
    UpgradeDialog::replyTimeoutMs = replyTimeoutMs;

    const QString phex = m_dir.filePath(product + ".phex");
    // Line 1 is the digest of the decoded lines, as md5sum gives it.
    QString md5;
    QVERIFY(run(QStringLiteral("bash"), {"-c", QStringLiteral("tail -n +5 '%1' | xxd -r -p | md5sum").arg(phex)}, &md5));
    QFile file(phex);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromLatin1(file.readLine().trimmed()), md5.section(QLatin1Char(' '), 0, 0));

    QTemporaryDir written;
    TestSettings settings;
    EngineProcess engine;
    QVERIFY2(engine.start(QStringList{"--no-demo", "--upgrade-dir", written.path()} + arguments),
             "our bus engine did not start");
    settings.pointAt(engine.port());
    {
        // The inner block destroys the dialog, the sink and the project before engine.stop() is
        // called and its result checked. The link gets only the address; the port was put into the
        // settings before this point.
        IProject project(nullptr, QString());
        auto *link = new BusEngine(&project, QStringLiteral("127.0.0.1"));
        project.setHAL(link);
        QTRY_VERIFY_WITH_TIMEOUT(project.deviceConnected() == 1, kTimeout);
        const QString device = link->currentDevice();

        UpgradeDialog dialog(&project);
        QVERIFY(dialog.loadFirmwareFile(phex));
        QSignalSpy sent(&project, &Project::sigSendRawData);
        auto *upload = dialog.findChild<QProgressBar *>(QStringLiteral("pgbUpload"));
        QList<int> uploadValues;
        QObject sink; // destroyed before the values the slot below writes to
        connect(upload, &QProgressBar::valueChanged, &sink, [&](int value) { uploadValues << value; });
        dialog.findChild<QPushButton *>(QStringLiteral("pbUploadStart"))->click();
        // QTRY tests its condition at once, so this wait needs the dialog to be disabled by the
        // time click() returns. It is enabled again when the upgrade ends, whatever the outcome.
        QTRY_VERIFY_WITH_TIMEOUT(dialog.isEnabled(), kTimeout);
        auto *status = dialog.findChild<QTextEdit *>(QStringLiteral("lblLoadedFile"));

        QCOMPARE(dialog.linesSent(), linesSent);
        QVERIFY(!dialog.upgradeRunning());
        // The start command: product, then the file size for a TALMOR file.
        QVERIFY(sent.size() >= 2);
        QByteArray start = QByteArray::fromHex("7801") + product.toUtf8();
        if (product == QLatin1String("TALMOR")) {
            const quint32 size = quint32(QFileInfo(phex).size());
            // The size goes out as four bytes, highest first: 0x00024010 becomes 00 02 40 10. The
            // empty QByteArray after the first char makes the rest a concatenation; char + char
            // would add the numbers.
            start += char(size >> 24) + QByteArray() + char(size >> 16) + char(size >> 8) + char(size);
        }
        QCOMPARE(sent.at(1).at(0).toByteArray(), start);

        const QString image = QDir(written.path()).filePath(device + QStringLiteral(".bin"));
        if (end == QLatin1String("finished")) {
            QCOMPARE(status->toPlainText(),
                     QStringLiteral("Upgrade Finished! Please reboot the device after all LED lights are turned off."));
            QCOMPARE(uploadValues.last(), 100);
            // A sorted list means the bar never moved backwards during the upload.
            QVERIFY(std::is_sorted(uploadValues.begin(), uploadValues.end()));
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(image), kTimeout);
            QString output;
            // The source starts at 0x08000000 but a binary file starts at address 0, so the offset
            // moves the source down before the comparison. srec_cmp exits with an error when the
            // contents differ, which run() turns into false.
            QVERIFY2(run(QStringLiteral("srec_cmp"), {m_image, "-Motorola", "-offset", "-0x08000000", image, "-binary"},
                         &output),
                     qPrintable(output));
        } else if (end == QLatin1String("lost")) {
            QCOMPARE(status->toPlainText(), QStringLiteral("Upgrade failed, the connection lost"));
            QCOMPARE(upload->value(), 0);
        } else {
            // Any other value of the end column is the complete status text. Even after five
            // accepted lines, a refused upgrade must leave no image behind.
            QCOMPARE(status->toPlainText(), end);
            QVERIFY(!QFileInfo::exists(image));
        }
    }
    QCOMPARE(engine.stop(), QString());
}

void UpgradeDialogEngineTest::fileRebuiltAfterLoad_data()
{
    QTest::addColumn<QString>("change"); // "rebuilt" with a new image and version, or "damaged"
    QTest::newRow("rebuilt in place with a new version") << "rebuilt";
    QTest::newRow("damaged in place") << "damaged";
}

// The file is loaded, then rebuilt (or damaged) in place, and the dialog is
// closed and shown again before Upgrade: the device must get the file as it
// is when Upgrade is pressed, or nothing.
void UpgradeDialogEngineTest::fileRebuiltAfterLoad()
{
    QFETCH(QString, change);
    UpgradeDialog::writeIntervalMs = 1;
    UpgradeDialog::startDelayMs = 0;
    UpgradeDialog::replyTimeoutMs = 600000;

    // Two images of different content and length, 128 bytes per data line.
    QByteArray first(3000, Qt::Uninitialized);
    QByteArray second(4500, Qt::Uninitialized);
    // The products wrap to one byte. Both factors are odd, so each pattern repeats only after 256
    // bytes and neighbouring 128-byte lines differ. 3000 bytes fill 23 lines and 56 bytes of
    // another; 4500 fill 35 and 20 bytes, so a short last line is covered too.
    for (int i = 0; i < first.size(); ++i)
        first[i] = char(i * 7 + 1);
    for (int i = 0; i < second.size(); ++i)
        second[i] = char(i * 13 + 5);
    QTemporaryDir images;
    const QString firstImage = images.filePath(QStringLiteral("first.bin"));
    const QString secondImage = images.filePath(QStringLiteral("second.bin"));
    for (const auto &image : {qMakePair(firstImage, first), qMakePair(secondImage, second)}) {
        QFile file(image.first);
        // The QFile closes at the end of each pass, so the bytes are on disk before the script
        // reads them.
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(image.second) == image.second.size());
    }
    const QString phex = images.filePath(QStringLiteral("fw.phex"));
    // Writes to the same path on each call, which is what replaces the file under the loaded
    // dialog. The script's output is logged here because QVERIFY on the result would show only
    // false.
    auto make = [&phex](const QString &image, const QString &version) {
        QString output;
        const bool ok = run(QStringLiteral("bash"), {makePhexScript(), image, phex, "--product", "TALMOR", "--version",
                                                     version, "--format", "binary"},
                            &output);
        if (!ok)
            qWarning().noquote() << output;
        return ok;
    };
    QVERIFY(make(firstImage, QStringLiteral("V1.0.1")));

    QTemporaryDir written;
    TestSettings settings;
    EngineProcess engine;
    QVERIFY2(engine.start(QStringList{"--no-demo", "--upgrade-dir", written.path(), "--family", "TALMOR"}),
             "our bus engine did not start");
    settings.pointAt(engine.port());
    {
        IProject project(nullptr, QString());
        auto *link = new BusEngine(&project, QStringLiteral("127.0.0.1"));
        project.setHAL(link);
        QTRY_VERIFY_WITH_TIMEOUT(project.deviceConnected() == 1, kTimeout);
        const QString image = QDir(written.path()).filePath(link->currentDevice() + QStringLiteral(".bin"));

        UpgradeDialog dialog(&project);
        QVERIFY(dialog.loadFirmwareFile(phex));
        auto *newVersion = dialog.findChild<QLabel *>(QStringLiteral("newVersion"));
        auto *status = dialog.findChild<QTextEdit *>(QStringLiteral("lblLoadedFile"));
        QCOMPARE(newVersion->text(), QStringLiteral("V1.0.1"));

        if (change == QLatin1String("rebuilt")) {
            QVERIFY(make(secondImage, QStringLiteral("V1.0.2")));
        } else {
            QFile file(phex);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QByteArray content = file.readAll();
            // Searching from size - 2 steps over the newline that ends the file. In "ab\ncd\n" the
            // search starts at index 4 and finds 2, so the last line starts at 3.
            const int lastLine = content.lastIndexOf('\n', content.size() - 2) + 1;
            // One hex digit is swapped for another, so the line still decodes and keeps its
            // length. Only the digest can show the damage.
            content[lastLine] = content.at(lastLine) == '0' ? '1' : '0';
            QVERIFY(file.seek(0) && file.write(content) == content.size());
        }
        dialog.resetProgress(); // closed and shown again

        // Created after the load and the reset, so it counts only what pressing Upgrade sends. For
        // the damaged file that must be nothing, not even a start command.
        QSignalSpy sent(&project, &Project::sigSendRawData);
        dialog.findChild<QPushButton *>(QStringLiteral("pbUploadStart"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(dialog.isEnabled(), kTimeout);
        if (change == QLatin1String("rebuilt")) {
            // The label showed V1.0.1 after the load, so the new text proves the file was read
            // again and not sent from memory.
            QCOMPARE(newVersion->text(), QStringLiteral("V1.0.2"));
            QCOMPARE(status->toPlainText(),
                     QStringLiteral("Upgrade Finished! Please reboot the device after all LED lights are turned off."));
            // Finished means the device has taken the file: it is written by now.
            QFile got(image);
            QVERIFY2(got.open(QIODevice::ReadOnly), qPrintable(image));
            QCOMPARE(got.readAll(), second);
        } else {
            QVERIFY2(status->toPlainText().startsWith(QStringLiteral("File check failed\ndigest mismatch")),
                     qPrintable(status->toPlainText()));
            QCOMPARE(sent.size(), 0);
            QVERIFY(!dialog.findChild<QPushButton *>(QStringLiteral("pbUploadStart"))->isEnabled());
            QVERIFY(!QFileInfo::exists(image));
        }
    }
    QCOMPARE(engine.stop(), QString());
}

// The class with Q_OBJECT is defined in this .cpp, so its moc output has to be included below for
// the test to link.
CORVANE_TEST_CLASS(UpgradeDialogEngineTest);

#include "tst_upgradedialog_engine.moc"
