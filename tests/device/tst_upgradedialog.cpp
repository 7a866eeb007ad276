/*
 * Runs the firmware upgrade dialog against a scripted device. Replies are emitted as project
 * signals, and what the dialog sends is read from a spy on Project::sigSendRawData. An upgrade
 * sends 7803, pauses, sends 7801 with the product name, and then one 7802 frame with a data line
 * for each reply '1'; '2' reports that the device has finished, and other codes are failures. The
 * dialog's delays are static members, so init() shortens them and cleanup() puts them back. Tests
 * that need other delays set them before the step concerned.
 */
#include "testregistry.h"
#include "unusablepaths.h"

#include <device/firmwarefile.h>
#include <device/hal.h>
#include <devicedialogs/upgradedialog.h>
#include <project/iproject.h>
#include <utilbase/base.h>

#include <QCryptographicHash>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>

#include <memory>

namespace {

// Upper limit in milliseconds for the waiting checks. They return as soon as the condition holds,
// so a large value costs time only when a test fails.
constexpr int kTimeout = 20000;
// Compared with the whole status text, so it has to match the dialog's wording exactly.
const QString kFinished =
    QStringLiteral("Upgrade Finished! Please reboot the device after all LED lights are turned off.");
const QString kLost = QStringLiteral("Upgrade failed, the connection lost");

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

QByteArray phex(const QString &product, const QList<QByteArray> &lines, const QByteArray &version = "V9.9.9")
{
    QByteArray data;
    QByteArray body;
    for (const QByteArray &line : lines) {
        data += line;
        body += line.toHex() + '\n';
    }
    return QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex() + "\nData: 2026-05-06\nVersion: " + version
           + "\nProduct: " + product.toUtf8() + '\n' + body;
}

} // namespace

// The upgrade dialog fed with the device's replies directly.
class UpgradeDialogTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void formAsBuilt();
    void loading();
    void pathsThatAreNoFilesAreRefusedAtOnce_data();
    void pathsThatAreNoFilesAreRefusedAtOnce();
    void startCommand_data();
    void startCommand();
    void linesAndProgress();
    void repliesDuringThePauseAreIgnored_data();
    void repliesDuringThePauseAreIgnored();
    void replyBeforeTheUpgradeIsIgnored();
    void normalEndFinishes();
    void fileReadAgainAtUpgrade_data();
    void fileReadAgainAtUpgrade();
    void finishedOnlyOnceTheDeviceSaysSo_data();
    void finishedOnlyOnceTheDeviceSaysSo();
    void endings_data();
    void endings();
    void timeOutEndsFailed();
    void reopeningWhileRunningKeepsTheUpgrade();
    void softwareVersion_data();
    void softwareVersion();

private:
    // Creates or overwrites a file in m_dir and returns its path, or an empty string when opening
    // or writing fails. The file is closed by the time the caller gets the path.
    QString write(const QString &name, const QByteArray &content);
    // Loads the file, starts the upgrade and waits for its start command.
    void startWith(const QString &product, const QList<QByteArray> &lines);
    // The frames sent since init(), oldest first.
    QList<QByteArray> sent() const;
    // This and the next helpers look widgets up by object name, so the names used in the tests
    // have to match those in the dialog's form.
    QString status() const { return m_dialog->findChild<QTextEdit *>(QStringLiteral("lblLoadedFile"))->toPlainText(); }
    QProgressBar *bar(const char *name) const { return m_dialog->findChild<QProgressBar *>(QLatin1String(name)); }
    QPushButton *startButton() const { return m_dialog->findChild<QPushButton *>(QStringLiteral("pbUploadStart")); }
    // Emits a two-byte upgrade reply, 7C and the code. The tests check the result right after the
    // call, so they rely on the dialog handling the signal before emit returns.
    void reply(char code) { emit m_project->halUpgradeResponse(QByteArray("\x7c", 1) + code); }
    QString label(const char *name) const { return m_dialog->findChild<QLabel *>(QLatin1String(name))->text(); }

    // Lives as long as the test object, so files stay from one test function to the next; writing
    // the same name again replaces the content.
    QTemporaryDir m_dir;
    std::unique_ptr<IProject> m_project;
    std::unique_ptr<UpgradeDialog> m_dialog;
    // Records each frame the dialog sends through the project, so no transport is needed to see
    // them.
    std::unique_ptr<QSignalSpy> m_sent;
};

// Qt Test calls this before each test function and each data row, so every run starts with a new
// project, dialog and spy.
void UpgradeDialogTest::init()
{
    UpgradeDialog::writeIntervalMs = 1;
    // Ten minutes, so that no test runs into the reply timeout unless it sets a shorter one
    // itself.
    UpgradeDialog::replyTimeoutMs = 600000;
    UpgradeDialog::startDelayMs = 0;
    m_project = std::make_unique<IProject>(nullptr, QString());
    m_project->setHAL(new HAL(m_project.get(), QStringLiteral("test")));
    m_dialog = std::make_unique<UpgradeDialog>(m_project.get());
    // Created after the dialog, so the counts in the tests start with the first frame of the
    // upgrade.
    m_sent = std::make_unique<QSignalSpy>(m_project.get(), &Project::sigSendRawData);
}

void UpgradeDialogTest::cleanup()
{
    // Taken down in the reverse order of init(): the dialog was given a pointer to the project and
    // must go first.
    m_sent.reset();
    m_dialog.reset();
    m_project.reset();
    // These are static and outlast the dialog, so leaving the short values would change the timing
    // of dialogs created later in the same process.
    UpgradeDialog::writeIntervalMs = 200;
    UpgradeDialog::replyTimeoutMs = 10000;
    UpgradeDialog::startDelayMs = 5000;
}

QString UpgradeDialogTest::write(const QString &name, const QByteArray &content)
{
    QFile file(m_dir.filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return QString();
    return file.fileName();
}

QList<QByteArray> UpgradeDialogTest::sent() const
{
    QList<QByteArray> frames;
    // Each spy entry is the argument list of one emission; the frame is the first argument.
    for (const QList<QVariant> &call : *m_sent)
        frames << call.at(0).toByteArray();
    return frames;
}

void UpgradeDialogTest::startWith(const QString &product, const QList<QByteArray> &lines)
{
    const QString path = write(QStringLiteral("fw.phex"), phex(product, lines));
    QVERIFY(m_dialog->loadFirmwareFile(path));
    startButton()->click();
    QVERIFY(!m_dialog->isEnabled());
    QCOMPARE(startButton()->text(), QStringLiteral("Stop"));
    QCOMPARE(status(), QStringLiteral("Start sending file %1").arg(path));
    // 7803 goes out with the click, but the start command follows only after the start delay. Even
    // a delay of 0 needs the event loop, hence the wait for the second frame.
    QTRY_COMPARE_WITH_TIMEOUT(m_sent->size(), 2, kTimeout);
    QCOMPARE(sent().at(0), hex("7803"));
}

void UpgradeDialogTest::formAsBuilt()
{
    QCOMPARE(m_dialog->objectName(), QStringLiteral("UpgradeDialog"));
    QCOMPARE(m_dialog->windowTitle(), QStringLiteral("Firmware Upgrade"));
    QCOMPARE(m_dialog->size(), QSize(583, 351));
    QVERIFY(!(m_dialog->windowFlags() & Qt::WindowCloseButtonHint));
    QVERIFY(!(m_dialog->windowFlags() & Qt::WindowContextHelpButtonHint));
    QCOMPARE(bar("pgbUpload")->geometry(), QRect(140, 140, 421, 20));
    QCOMPARE(bar("pgbWrite")->geometry(), QRect(140, 180, 421, 20));
    QVERIFY(!startButton()->isEnabled());
    QCOMPARE(m_dialog->findChild<QLabel *>(QStringLiteral("label_5"))->text(), QStringLiteral("Product         :"));

    // Only when this variable names a directory is a picture of the dialog saved there; otherwise
    // the test ends with the checks above.
    const QString shot = qEnvironmentVariable("CORVANE_SCREENSHOT_DIR");
    if (!shot.isEmpty()) {
        Utils::Base::deviceVersion = QStringLiteral("1.0.0");
        QVERIFY(m_dialog->loadFirmwareFile(write(QStringLiteral("shot.phex"), phex("TALMOR", {hex("0102")}))));
        bar("pgbUpload")->setValue(40);
        m_dialog->show();
        // The window has to be on screen before it is grabbed.
        QVERIFY(QTest::qWaitForWindowExposed(m_dialog.get()));
        m_dialog->grab().save(QDir(shot).filePath(QStringLiteral("upgradedialog.png")));
        // The device version is static, so it is cleared to keep it from showing up in later
        // tests.
        Utils::Base::deviceVersion.clear();
    }
}

void UpgradeDialogTest::loading()
{
    Utils::Base::deviceVersion = QStringLiteral("1.0.0");
    const QString good = write(QStringLiteral("a.phex"), phex("PELMO", {hex("0102")}));
    QVERIFY(m_dialog->loadFirmwareFile(good));
    QCOMPARE(status(), good);
    QVERIFY(startButton()->isEnabled());
    QCOMPARE(m_dialog->findChild<QLabel *>(QStringLiteral("product"))->text(), QStringLiteral("PELMO"));
    QCOMPARE(m_dialog->findChild<QLabel *>(QStringLiteral("curVersion"))->text(), QStringLiteral("1.0.0"));
    QCOMPARE(m_dialog->findChild<QLabel *>(QStringLiteral("newVersion"))->text(), QStringLiteral("V9.9.9"));
    QCOMPARE(m_dialog->findChild<QLabel *>(QStringLiteral("buildTime"))->text(), QStringLiteral("2026-05-06"));

    // A bad file disables the start and keeps the values shown.
    QByteArray bad = phex("TALMOR", {hex("0102")});
    // Changes the first digit of the digest to a different one whatever it was: 'a' becomes 'b',
    // anything else becomes 'a'. The data itself stays intact, so only the digest comparison can
    // fail.
    bad[0] = bad.at(0) == 'a' ? 'b' : 'a';
    QVERIFY(!m_dialog->loadFirmwareFile(write(QStringLiteral("b.phex"), bad)));
    QCOMPARE(status(), QStringLiteral("File check failed\ndigest mismatch"));
    QVERIFY(!startButton()->isEnabled());
    QCOMPARE(m_dialog->findChild<QLabel *>(QStringLiteral("product"))->text(), QStringLiteral("PELMO"));
    Utils::Base::deviceVersion.clear();
}

void UpgradeDialogTest::pathsThatAreNoFilesAreRefusedAtOnce_data()
{
    // Must come first: it sets up the columns as well, and the row below relies on them.
    UnusablePaths::addRows();
    QTest::newRow("read that fails") << "unreadable" << "Cannot read";
}

// The check ran on the GUI thread over whatever the path gave: a FIFO held
// the dialog in open() for good, /dev/zero took 8.5 s before the refusal.
void UpgradeDialogTest::pathsThatAreNoFilesAreRefusedAtOnce()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    // The size passed is one byte above the limit the firmware reader accepts.
    const QString path = UnusablePaths::make(m_dir, kind, QStringLiteral("fw-%1.phex").arg(kind),
                                             FirmwareFile::MaxFileBytes + 1);
    QVERIFY(!path.isEmpty());
    // A good file is loaded first, so that the start button is enabled and the check at the end
    // shows that the refusal disabled it.
    QVERIFY(m_dialog->loadFirmwareFile(write(QStringLiteral("good.phex"), phex("PELMO", {hex("01")}))));
    {
        // The extra block limits the watchdog to the load itself; the checks after it are not
        // timed.
        const UnusablePaths::HangWatchdog watchdog(path);
        QVERIFY(!m_dialog->loadFirmwareFile(path));
        QVERIFY(!watchdog.fired());
    }
    QVERIFY2(status().startsWith(QStringLiteral("File check failed\n")), qPrintable(status()));
    QVERIFY2(status().contains(reason), qPrintable(status()));
    QVERIFY(!startButton()->isEnabled());
}

void UpgradeDialogTest::startCommand_data()
{
    QTest::addColumn<QString>("product");
    // Whether the file size follows the product name. The rows show that the name has to match
    // TALMOR exactly, case included.
    QTest::addColumn<bool>("sized");
    QTest::newRow("TALMOR sends the file size") << "TALMOR" << true;
    QTest::newRow("talmor in lower case does not") << "talmor" << false;
    QTest::newRow("TALMOR2 does not") << "TALMOR2" << false;
    QTest::newRow("PELMO does not") << "PELMO" << false;
}

void UpgradeDialogTest::startCommand()
{
    QFETCH(QString, product);
    QFETCH(bool, sized);
    startWith(product, {hex("aa")});
    QByteArray expected = hex("7801") + product.toUtf8();
    if (sized) {
        const qint64 size = QFileInfo(m_dir.filePath(QStringLiteral("fw.phex"))).size();
        // Appends the size as four bytes, highest first. It is the size of the whole file, header
        // lines included: this one has 85 bytes, so 00 00 00 55 is expected although it carries a
        // single data byte. The empty QByteArray makes the sum a byte string; without it the chars
        // would be added up as integers.
        expected += char(size >> 24) + QByteArray() + char(size >> 16) + char(size >> 8) + char(size);
    }
    QCOMPARE(sent().at(1), expected);
}

void UpgradeDialogTest::linesAndProgress()
{
    startWith(QStringLiteral("PELMO"), {hex("0102"), hex(""), hex("0a0b0c")});
    // Progress is the share of lines sent, rounded down: 1 of 3 is 33, 2 of 3 is 66. The empty
    // line is not skipped; it goes out as a bare 7802 and counts like the others.
    const QList<QPair<QByteArray, int>> steps{{hex("78020102"), 33}, {hex("7802"), 66}, {hex("78020a0b0c"), 100}};
    for (const auto &step : steps) {
        reply('1');
        QCOMPARE(sent().last(), step.first);
        QCOMPARE(bar("pgbUpload")->value(), step.second);
    }
    QCOMPARE(m_dialog->linesSent(), 3);
    // After the last line a '1' sends nothing more.
    reply('1');
    // Five frames in total: 7803, the start command and the three lines.
    QCOMPARE(m_sent->size(), 5);
}

// Replies that come before the start command, such as a late one of an
// earlier attempt, belong to no step: the data lines still start at line 0,
// after the start command, and go in order.
void UpgradeDialogTest::repliesDuringThePauseAreIgnored_data()
{
    QTest::addColumn<QByteArray>("codes");
    QTest::newRow("next line") << QByteArray("1");
    QTest::newRow("next line twice") << QByteArray("11");
    QTest::newRow("failure") << QByteArray("E");
    QTest::newRow("finished") << QByteArray("2");
}

void UpgradeDialogTest::repliesDuringThePauseAreIgnored()
{
    QFETCH(QByteArray, codes);
    // Long enough for the replies below to arrive between 7803 and the start command; with the 0
    // from init() there would be hardly any pause to test.
    UpgradeDialog::startDelayMs = 50;
    QVERIFY(m_dialog->loadFirmwareFile(write(QStringLiteral("fw.phex"), phex("PELMO", {hex("01"), hex("02"), hex("03")}))));
    startButton()->click();
    QCOMPARE(sent(), QList<QByteArray>{hex("7803")});
    for (const char code : codes)
        reply(code);
    // Neither a data line nor an early end may come from those replies, not even from 'E' or '2'.
    QCOMPARE(sent(), QList<QByteArray>{hex("7803")});
    QVERIFY(m_dialog->upgradeRunning());
    QTRY_COMPARE_WITH_TIMEOUT(m_sent->size(), 2, kTimeout);
    QCOMPARE(sent().at(1), hex("7801") + "PELMO");
    QCOMPARE(m_dialog->linesSent(), 0);
    // Two replies for the start command: each asks for one line, in order.
    reply('1');
    reply('1');
    reply('1');
    // The outer parentheses are needed because the preprocessor would otherwise split the macro's
    // arguments at the commas inside the braces.
    QCOMPARE(sent().mid(2), (QList<QByteArray>{hex("780201"), hex("780202"), hex("780203")}));
    reply('2');
    QTRY_COMPARE_WITH_TIMEOUT(status(), kFinished, kTimeout);
}

void UpgradeDialogTest::replyBeforeTheUpgradeIsIgnored()
{
    QVERIFY(m_dialog->loadFirmwareFile(write(QStringLiteral("fw.phex"), phex("PELMO", {hex("01")}))));
    const QString shown = status();
    // One code of each sort: next line, failure and finished. With a file loaded but no upgrade
    // started, none may send a frame, change the status or disable the dialog.
    for (const char code : {'1', 'E', '2'})
        reply(code);
    QCOMPARE(m_sent->size(), 0);
    QCOMPARE(status(), shown);
    QVERIFY(m_dialog->isEnabled());
}

void UpgradeDialogTest::normalEndFinishes()
{
    startWith(QStringLiteral("PELMO"), {hex("0102")});
    reply('1');
    QCOMPARE(bar("pgbUpload")->value(), 100);
    QVERIFY(!bar("pgbWrite")->isEnabled());
    reply('2'); // the device has the whole image
    // The end is not immediate: after '2' the dialog still lets the programming time pass, so the
    // status has to be waited for.
    QTRY_COMPARE_WITH_TIMEOUT(status(), kFinished, kTimeout);
    QCOMPARE(bar("pgbWrite")->value(), 100);
    QVERIFY(m_dialog->isEnabled());
    QVERIFY(!m_dialog->upgradeRunning());
    QCOMPARE(startButton()->text(), QStringLiteral("Upgrade"));

    // The loaded lines go again from the first one.
    startButton()->click();
    // The spy still holds the first run: 7803, the start command and one line make three, and the
    // second run's 7803 and start command make five.
    QTRY_COMPARE_WITH_TIMEOUT(m_sent->size(), 5, kTimeout);
    reply('1');
    QCOMPARE(sent().last(), hex("78020102"));
}

// The file is read again when the upgrade starts: the device gets the file
// as it is then, whatever Load File read, or nothing when it no longer checks.
void UpgradeDialogTest::fileReadAgainAtUpgrade_data()
{
    QTest::addColumn<QByteArray>("rewritten"); // written over the loaded file; empty: the file is removed
    QTest::addColumn<bool>("reopened");        // the dialog is closed and shown again in between
    QTest::addColumn<QList<QByteArray>>("lines"); // the data lines the device gets; none: refused
    QTest::addColumn<QString>("version");      // "New Version" when Upgrade is pressed
    QTest::addColumn<QString>("shown");        // the status under the file, after "Start sending file <path>"

    const QList<QByteArray> loaded{hex("0102"), hex("0304")};
    const QList<QByteArray> rebuilt{hex("a1a2a3"), hex("b1"), hex("c1c2")};
    const QString changed = QStringLiteral("\nThe file changed since it was loaded: version V1.0.2 is sent.");
    // The digest stays that of the undamaged lines, so the changed line below no longer fits it.
    QByteArray damaged = phex("PELMO", rebuilt, "V1.0.2");
    damaged.replace("b1\n", "b2\n"); // a data line no longer matches the digest
    const QString refused = QStringLiteral("File check failed\n%1\nNothing was sent to the device.");

    QTest::newRow("unchanged") << phex("PELMO", loaded, "V1.0.1") << false << loaded << "V1.0.1" << "";
    QTest::newRow("rebuilt with a new version") << phex("PELMO", rebuilt, "V1.0.2") << false << rebuilt << "V1.0.2"
                                                << changed;
    // Shown again, the dialog already told the new version.
    QTest::newRow("rebuilt while the dialog was closed")
        << phex("PELMO", rebuilt, "V1.0.2") << true << rebuilt << "V1.0.2" << "";
    QTest::newRow("damaged: digest mismatch") << damaged << false << QList<QByteArray>() << ""
                                             << refused.arg(QStringLiteral("digest mismatch"));
    QTest::newRow("damaged while the dialog was closed") << damaged << true << QList<QByteArray>() << ""
                                                         << refused.arg(QStringLiteral("digest mismatch"));
    // The path is not known yet when the rows are built. arg() fills the placeholder with a text
    // that holds a new %1, and the test puts the path there later.
    QTest::newRow("removed") << QByteArray() << false << QList<QByteArray>() << "" << refused.arg("%1 does not exist");
}

void UpgradeDialogTest::fileReadAgainAtUpgrade()
{
    QFETCH(QByteArray, rewritten);
    QFETCH(bool, reopened);
    QFETCH(QList<QByteArray>, lines);
    QFETCH(QString, version);
    QFETCH(QString, shown);
    const QString path = write(QStringLiteral("fw.phex"), phex("PELMO", {hex("0102"), hex("0304")}, "V1.0.1"));
    QVERIFY(m_dialog->loadFirmwareFile(path));
    QCOMPARE(label("newVersion"), QStringLiteral("V1.0.1"));
    if (rewritten.isEmpty())
        QVERIFY(QFile::remove(path));
    else
        QCOMPARE(write(QStringLiteral("fw.phex"), rewritten), path);
    if (reopened) {
        // Stands for closing and showing the dialog again. While no upgrade runs, this reads the
        // file again, so a damaged file is refused here already and no click is needed.
        m_dialog->resetProgress();
        // Shown again, the dialog tells what the file holds now.
        QCOMPARE(label("newVersion"), version);
        QCOMPARE(startButton()->isEnabled(), !lines.isEmpty());
        if (lines.isEmpty()) {
            QCOMPARE(status(), shown);
            QCOMPARE(m_sent->size(), 0);
            return;
        }
    }
    startButton()->click();
    QCOMPARE(label("newVersion"), version);
    if (lines.isEmpty()) {
        // replace() rather than arg(), since only the row for the removed file holds a %1; the
        // other texts pass through unchanged.
        QCOMPARE(status(), QString(shown).replace(QLatin1String("%1"), QDir::toNativeSeparators(path)));
        QCOMPARE(m_sent->size(), 0);
        QVERIFY(!startButton()->isEnabled());
        QVERIFY(!m_dialog->upgradeRunning());
        QVERIFY(m_dialog->isEnabled());
        // A refusal at this point also empties the values shown, unlike a bad file picked with
        // loadFirmwareFile, which leaves the earlier ones in place.
        QCOMPARE(label("product"), QString());
        return;
    }
    QCOMPARE(status(), QStringLiteral("Start sending file %1").arg(path) + shown);
    QTRY_COMPARE_WITH_TIMEOUT(m_sent->size(), 2, kTimeout);
    // Each '1' draws one line, the first of them being the answer to the start command. The '2'
    // after the loop then answers the last line.
    for (int i = 0; i < lines.size(); ++i)
        reply('1');
    reply('2');
    // The first two frames, 7803 and the start command, are left out; the rest must be the lines
    // of the rewritten file in order, each behind 7802.
    QCOMPARE(sent().mid(2), [&lines] {
        QList<QByteArray> frames;
        for (const QByteArray &line : lines)
            frames << hex("7802") + line;
        return frames;
    }());
    QTRY_COMPARE_WITH_TIMEOUT(status(), kFinished, kTimeout);
}

// "Upgrade Finished!" needs both: the programming time has passed and the
// device answered the end of the file with "finished". Without that answer
// the upgrade fails once the wait for it is over.
void UpgradeDialogTest::finishedOnlyOnceTheDeviceSaysSo_data()
{
    QTest::addColumn<QByteArray>("codes");        // replies to the start command and the lines
    QTest::addColumn<bool>("finishedAfterwards"); // '2' comes after the programming time
    QTest::addColumn<QString>("end");
    const QString failed = QStringLiteral("Upgrade failed: the device did not confirm that it took the file");
    // The file has two lines, so the first two '1' draw them. A third '1' comes when both are out
    // and sends nothing, as in the rows below.
    QTest::newRow("finished as the answer to the last line") << QByteArray("112") << false << kFinished;
    QTest::newRow("finished while programming") << QByteArray("1112") << false << kFinished;
    QTest::newRow("finished after the programming time") << QByteArray("111") << true << kFinished;
    QTest::newRow("never finished") << QByteArray("111") << false << failed;
}

void UpgradeDialogTest::finishedOnlyOnceTheDeviceSaysSo()
{
    QFETCH(QByteArray, codes);
    QFETCH(bool, finishedAfterwards);
    QFETCH(QString, end);
    startWith(QStringLiteral("PELMO"), {hex("01"), hex("02")});
    for (const char code : codes)
        reply(code);
    // Holds for each row: replies after the last line do not raise the count.
    QCOMPARE(m_dialog->linesSent(), 2);
    // The wait for the device's answer after the programming time.
    UpgradeDialog::replyTimeoutMs = finishedAfterwards ? 600000 : 50;
    if (!codes.endsWith('2')) {
        // The write bar reaching 100 marks the end of the programming time.
        QTRY_COMPARE_WITH_TIMEOUT(bar("pgbWrite")->value(), 100, kTimeout);
        if (finishedAfterwards) {
            QTRY_COMPARE_WITH_TIMEOUT(status(), QStringLiteral("Waiting for the device to confirm the upgrade..."),
                                      kTimeout);
            // Without the confirmation the upgrade still counts as running, and the dialog stays
            // locked.
            QVERIFY(m_dialog->upgradeRunning());
            QVERIFY(!m_dialog->isEnabled());
            reply('2');
        }
    }
    QTRY_COMPARE_WITH_TIMEOUT(status(), end, kTimeout);
    // A failed upgrade sets the bar back to 0, even though it had reached 100 before.
    QCOMPARE(bar("pgbWrite")->value(), end == kFinished ? 100 : 0);
    QVERIFY(!m_dialog->upgradeRunning());
    QVERIFY(m_dialog->isEnabled());
    QCOMPARE(startButton()->text(), QStringLiteral("Upgrade"));
}

// Every reply that is not "next line", and "finished" before the last line,
// ends the upgrade failed, and says so: the device did not take the file.
void UpgradeDialogTest::endings_data()
{
    QTest::addColumn<QByteArray>("codes");
    QTest::addColumn<QByteArray>("lastReply"); // after the codes; empty for none
    QTest::addColumn<QString>("message");
    // The reply code is shown in hex: 'E' is 0x45.
    const QString refused = QStringLiteral("Upgrade failed: the device refused the file (reply 0x45)");
    QTest::newRow("failure before any line") << QByteArray("E") << QByteArray() << refused;
    QTest::newRow("failure after a line") << QByteArray("1E") << QByteArray() << refused;
    // The three '1' send all three lines, so the failure arrives when nothing is left to send.
    QTest::newRow("failure while programming") << QByteArray("111E") << QByteArray() << refused;
    // '2' after a single line is a failure, since two of the three lines were never asked for.
    QTest::newRow("finished while lines remain")
        << QByteArray("12") << QByteArray()
        << QStringLiteral("Upgrade failed: the device ended the upgrade after 1 of 3 lines; it did not take the file");
    QTest::newRow("failure with the device's reason")
        << QByteArray("1") << QByteArray("\x7c" "Eflash write error", 19)
        << refused + QStringLiteral(": flash write error");
    QTest::newRow("reason up to a zero byte")
        << QByteArray() << QByteArray("\x7c" "Ewrong product\0\x01\x02", 18)
        << refused + QStringLiteral(": wrong product");
    // 01 FE is not readable text, so the reason is shown as hex bytes.
    QTest::newRow("reason in bytes") << QByteArray() << QByteArray("\x7c\x33\x01\xfe", 4)
                                     << QStringLiteral("Upgrade failed: the device refused the file (reply 0x33): 01 FE");
}

void UpgradeDialogTest::endings()
{
    QFETCH(QByteArray, codes);
    QFETCH(QByteArray, lastReply);
    QFETCH(QString, message);
    // Long enough that programming would still run when the failure comes.
    UpgradeDialog::writeIntervalMs = 60000;
    startWith(QStringLiteral("PELMO"), {hex("01"), hex("02"), hex("03")});
    for (const char code : codes)
        reply(code);
    if (!lastReply.isEmpty())
        emit m_project->halUpgradeResponse(lastReply);
    // No waiting here: a failure has to end the upgrade while the reply is being handled.
    QVERIFY(m_dialog->isEnabled());
    QVERIFY(!m_dialog->upgradeRunning());
    QCOMPARE(startButton()->text(), QStringLiteral("Upgrade"));
    QCOMPARE(status(), message);
    // Nothing more goes out and nothing ends it again.
    const int count = m_sent->size();
    // Once ended, a late '1' must not draw another line or replace the message.
    reply('1');
    QCOMPARE(m_sent->size(), count);
    QCOMPARE(status(), message);
}

void UpgradeDialogTest::timeOutEndsFailed()
{
    // Short, and set before the start, because here the missing reply is what is being tested.
    UpgradeDialog::replyTimeoutMs = 50;
    startWith(QStringLiteral("PELMO"), {hex("01"), hex("02")});
    reply('1');
    QCOMPARE(bar("pgbUpload")->value(), 50);
    // Silence while lines remain is reported as a lost connection, in contrast to the missing
    // confirmation after the last line, which has its own message.
    QTRY_COMPARE_WITH_TIMEOUT(status(), kLost, kTimeout);
    QCOMPARE(bar("pgbUpload")->value(), 0);
    QCOMPARE(bar("pgbWrite")->value(), 0);
    QVERIFY(m_dialog->isEnabled());
    QVERIFY(!m_dialog->upgradeRunning());
    QCOMPARE(startButton()->text(), QStringLiteral("Upgrade"));
}

// The main window resets the dialog each time it shows it, also while an
// upgrade runs; that upgrade still ends as one, never with "Stop" left shown.
void UpgradeDialogTest::reopeningWhileRunningKeepsTheUpgrade()
{
    startWith(QStringLiteral("PELMO"), {hex("01"), hex("02")});
    reply('1');
    // During an upgrade the call must leave the progress and the line position alone: the bar
    // stays at 50, and the next '1' draws the second line.
    m_dialog->resetProgress();
    QVERIFY(m_dialog->upgradeRunning());
    QCOMPARE(bar("pgbUpload")->value(), 50);
    reply('1');
    reply('2');
    QTRY_COMPARE_WITH_TIMEOUT(status(), kFinished, kTimeout);
    QVERIFY(!m_dialog->upgradeRunning());
    QCOMPARE(startButton()->text(), QStringLiteral("Upgrade"));
    QVERIFY(m_dialog->isEnabled());
}

void UpgradeDialogTest::softwareVersion_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("caught");
    QTest::addColumn<QString>("version");
    // The version is what follows the "V" after the marker text, so "V1.0.0" is reported as
    // "1.0.0".
    QTest::newRow("version reply") << QByteArray("\x08\x92PELMO Software Version Number: V1.0.0") << true << "1.0.0";
    // The explicit length keeps the zero byte and what follows it in the reply; the version has to
    // stop before it.
    QTest::newRow("ends at the zero byte") << QByteArray("\x08\x92PELMO Software Version Number: V2.1\0xx", 39) << true
                                           << "2.1";
    QTest::newRow("marker after a zero byte is not read")
        << QByteArray("\x08\x92\0PELMO Software Version Number: V1", 36) << false << "";
    QTest::newRow("other reply") << QByteArray("\x08\x92TALMOR Software Version Number: V1") << false << "";
}

void UpgradeDialogTest::softwareVersion()
{
    // This local hides the helper reply(), so the signal is emitted directly below.
    QFETCH(QByteArray, reply);
    QFETCH(bool, caught);
    QFETCH(QString, version);
    emit m_project->halCmdFrameResponse(reply);
    // The same reply is given twice: before arming it must be ignored, and after arming it may be
    // taken.
    QVERIFY(m_dialog->softwareVersion().isEmpty()); // not armed
    m_dialog->armVersionCapture();
    emit m_project->halCmdFrameResponse(reply);
    // A matching reply ends the capture; any other leaves it armed for the next one.
    QCOMPARE(m_dialog->awaitingSoftwareVersion(), !caught);
    QCOMPARE(m_dialog->softwareVersion(), version);
}

CORVANE_TEST_CLASS(UpgradeDialogTest);

#include "tst_upgradedialog.moc"
