/*
 * Loads a firmware file and sends it to the device line by line, each accepted reply releasing the
 * next line. A run starts with the prepare command, waits a fixed delay, sends the start command,
 * then alternates between handleUpgradeResponse() and sendNextLine(). Success needs both the
 * device's finished reply and the end of the timed programming bar, in either order. The dialog is
 * disabled during a run, and endFinished() or endFailed() enables it again. m_awaitingReply
 * decides whether an incoming reply counts.
 */
#include "upgradedialog.h"

#include <device/devicelog.h>
#include "ui_upgradedialog.h"

#include <project/iproject.h>
#include <utilbase/base.h>

#include <QFileDialog>
#include <QTimer>
#include <QtEndian>

#include <algorithm>

// Shared by all instances and read again whenever a timer is started, so a change applies from the
// next start.
int UpgradeDialog::writeIntervalMs = 200;
int UpgradeDialog::replyTimeoutMs = 10000;
int UpgradeDialog::startDelayMs = 5000;

namespace {
// Reply codes are ASCII digits, bytes 0x31 and 0x32, while the subcommands below are plain
// numbers.
constexpr char NextLine = '1';
constexpr char DeviceFinished = '2';
constexpr quint8 SubStart = 1;
constexpr quint8 SubData = 2;
constexpr quint8 SubPrepare = 3;
// Must stay an array: handleCmdResponse() takes its length with sizeof.
const char VersionMarker[] = "PELMO Software Version Number:";
} // namespace

UpgradeDialog::UpgradeDialog(IProject *project, QWidget *parent)
    : QDialog(parent), m_project(project), m_ui(new Ui::UpgradeDialog)
{
    m_ui->setupUi(this);
    m_ui->pbUploadStart->setEnabled(false);
    resetProgress();
    setWindowFlag(Qt::WindowCloseButtonHint, false);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    m_writeTimer = new QTimer(this);
    m_writeTimer->setInterval(writeIntervalMs);
    connect(m_writeTimer, &QTimer::timeout, this, &UpgradeDialog::writeTimerout);
    if (m_project) {
        connect(m_project, &Project::halUpgradeResponse, this, &UpgradeDialog::handleUpgradeResponse);
        connect(m_project, &Project::halCmdFrameResponse, this, &UpgradeDialog::handleCmdResponse);
    }
    // One timer serves both waits: for the reply to a command, and for the final confirmation once
    // the programming bar has run out.
    m_upgradeTimer = new QTimer(this);
    m_upgradeTimer->setSingleShot(true);
    connect(m_upgradeTimer, &QTimer::timeout, this, &UpgradeDialog::upgradeTimeout);
    m_startTimer = new QTimer(this);
    m_startTimer->setSingleShot(true);
    connect(m_startTimer, &QTimer::timeout, this, &UpgradeDialog::sendStartCommand);
}

UpgradeDialog::~UpgradeDialog()
{
    delete m_ui;
}

void UpgradeDialog::resetProgress()
{
    // A running upgrade keeps its state: only its end enables the dialog again.
    if (m_upgradeRunning)
        return;
    m_programmingTicks = 0;
    m_ui->pgbUpload->setValue(0);
    m_ui->pgbWrite->setValue(0);
    // The dialog shown again tells what the loaded file holds now: it may
    // have been rebuilt while the dialog was closed.
    if (m_fileLoaded)
        recheckFile();
}

void UpgradeDialog::on_pbLoadFile_clicked()
{
    const QString path = QFileDialog::getOpenFileName(
        nullptr, QString(), QString(),
        tr("VELK firmware file(*.phex)") + QStringLiteral(";;") + tr("All Files (*.*)"), nullptr,
        QFileDialog::Options());
    if (path.isEmpty())
        return;
    loadFirmwareFile(path);
}

bool UpgradeDialog::loadFirmwareFile(const QString &path)
{
    m_filePath = path;
    // Read into a local object, so m_file ends up either as the complete new file or empty, never
    // partly loaded.
    FirmwareFile file;
    if (!file.load(path)) {
        qCDebug(lcDevice).noquote() << QStringLiteral("firmware file %1: %2").arg(path, file.error());
        m_filePath.clear();
        m_fileLoaded = false;
        m_file = FirmwareFile();
        // The reason under the verdict: a path that is no file, or too
        // large, is told apart from a file that fails its digest.
        m_ui->lblLoadedFile->setText(tr("File check failed") + QLatin1Char('\n') + file.error());
        m_ui->pbUploadStart->setEnabled(false);
        return false;
    }
    m_file = file;
    m_fileLoaded = true;
    m_ui->lblLoadedFile->setText(m_filePath);
    m_ui->pbUploadStart->setEnabled(true);
    setUpgradeRunning(false);
    showFileFields();
    return true;
}

// Reads the file at m_filePath again and replaces m_file. A failure keeps the path but clears
// m_fileLoaded, which blocks both the start and further rechecks until a file is loaded again.
// Success leaves lblLoadedFile alone, so the outcome of the last run stays readable.
bool UpgradeDialog::recheckFile()
{
    FirmwareFile file;
    if (!file.load(m_filePath)) {
        qCDebug(lcDevice).noquote() << QStringLiteral("firmware file %1 read again: %2").arg(m_filePath, file.error());
        m_fileLoaded = false;
        m_file = FirmwareFile();
        m_ui->lblLoadedFile->setText(tr("File check failed") + QLatin1Char('\n') + file.error() + QLatin1Char('\n')
                                     + tr("Nothing was sent to the device."));
        m_ui->pbUploadStart->setEnabled(false);
        // What the fields showed belongs to a file that is no longer there.
        m_ui->product->clear();
        m_ui->newVersion->clear();
        m_ui->buildTime->clear();
        return false;
    }
    m_file = file;
    showFileFields();
    return true;
}

void UpgradeDialog::showFileFields()
{
    m_ui->product->setText(m_file.product());
    // The current version comes from shared application state, the other fields from the file.
    m_ui->curVersion->setText(Utils::Base::deviceVersion);
    m_ui->newVersion->setText(m_file.version());
    m_ui->buildTime->setText(m_file.buildTime());
}

// Starting zeroes both bars; ending leaves them where they stopped. Enabling or disabling the
// dialog is left to the caller.
void UpgradeDialog::setUpgradeRunning(bool running)
{
    m_upgradeRunning = running;
    if (running) {
        m_programmingTicks = 0;
        m_ui->pgbWrite->setValue(0);
        m_ui->pgbUpload->setValue(0);
        m_ui->pbUploadStart->setText(tr("Stop"));
    } else {
        m_ui->pbUploadStart->setText(tr("Upgrade"));
    }
}

void UpgradeDialog::on_pbUploadStart_clicked()
{
    qCDebug(lcDevice).noquote() << m_filePath;
    if (m_upgradeRunning || !m_fileLoaded) {
        // The dialog is disabled while an upgrade runs, so this is only a guard.
        setUpgradeRunning(false);
        return;
    }
    // The device gets the file as it is now, checked again: it may have been
    // rebuilt, or damaged, since Load File.
    const QString loadedDigest = m_file.digest();
    const QString loadedVersion = m_file.version();
    if (!recheckFile())
        return;
    setUpgradeRunning(true);
    // This disables the Cancel button as well, so each way a run can end has to enable the dialog
    // again.
    setEnabled(false);
    qCDebug(lcDevice).noquote() << QStringLiteral("start upgrade");
    // Clears what an earlier run left behind before the first command goes out.
    m_linesSent = 0;
    m_awaitingReply = false;
    m_programmingDone = false;
    m_deviceFinished = false;
    m_writeTimer->stop();
    m_ui->pgbWrite->setEnabled(true);
    QString text = tr("Start sending file %0").replace(QLatin1String("%0"), m_filePath);
    if (m_file.digest() != loadedDigest || m_file.version() != loadedVersion)
        text += QLatin1Char('\n') + tr("The file changed since it was loaded: version %1 is sent.").arg(m_file.version());
    m_ui->lblLoadedFile->setText(text);
    // No reply is awaited for this command: m_awaitingReply stays false, so an answer to it is
    // logged and ignored. The start command follows when the delay ends.
    sendUpgradeCommand(SubPrepare, QByteArray());
    m_startTimer->start(startDelayMs);
}

void UpgradeDialog::sendStartCommand()
{
    m_startTimer->stop();
    if (!m_upgradeRunning)
        return;
    // The start payload is the product name; for TALMOR four bytes of file size follow, high byte
    // first. A size of 100000 is sent as 00 01 86 A0.
    QByteArray payload = m_file.product().toUtf8();
    if (m_file.product() == QLatin1String("TALMOR")) {
        char size[4];
        qToBigEndian<qint32>(m_file.fileSize(), size);
        payload.append(size, 4);
    }
    qCDebug(lcDevice).noquote() << QStringLiteral("Product: ") + m_file.product();
    sendUpgradeCommand(SubStart, payload);
    m_awaitingReply = true;
    m_upgradeTimer->start(replyTimeoutMs);
}

void UpgradeDialog::handleUpgradeResponse(QByteArray raw)
{
    // The code is the second byte, so a shorter reply is dropped and the running timeout goes on.
    if (raw.size() < 2)
        return;
    const char code = raw.at(1);
    // A reply nobody waits for must not release a line, or the count would run ahead of the
    // device.
    if (!m_upgradeRunning || !m_awaitingReply) {
        qCDebug(lcDevice).noquote() << QStringLiteral("upgrade reply %1 ignored: no command awaits it")
                                           .arg(QString::fromLatin1(raw.toHex(' ')));
        return;
    }
    // One reply answers one command; the next send sets the flag and the timeout again.
    m_awaitingReply = false;
    m_upgradeTimer->stop();
    if (code == NextLine) {
        sendNextLine();
        return;
    }
    if (code == DeviceFinished && m_linesSent >= m_file.lineTotal()) {
        m_deviceFinished = true;
        if (m_programmingDone)
            endFinished();
        return;
    }
    // A failure, or finished before it had every line: the image in the
    // device is not whole, and the user must know it did not take the file.
    if (code == DeviceFinished) {
        endFailed(tr("Upgrade failed: the device ended the upgrade after %1 of %2 lines; it did not take the file")
                      .arg(m_linesSent)
                      .arg(m_file.lineTotal()));
        return;
    }
    endFailed(refusalText(raw));
}

// Needs at least two bytes, which handleUpgradeResponse() has checked. A reply with code 0x33
// followed by "bad" and a zero byte ends in "(reply 0x33): bad".
QString UpgradeDialog::refusalText(const QByteArray &reply)
{
    const quint8 code = quint8(reply.at(1));
    const QString text = tr("Upgrade failed: the device refused the file (reply 0x%1)")
                             .arg(QString::number(code, 16).toUpper().rightJustified(2, QLatin1Char('0')));
    // What follows the reply's code, up to a zero byte, is the device's
    // reason: shown as text when it is printable, else as its bytes.
    QByteArray reason = reply.mid(2);
    const int zero = reason.indexOf('\0');
    if (zero >= 0)
        reason.truncate(zero);
    reason = reason.trimmed();
    if (reason.isEmpty())
        return text;
    // Bytes above 0x7F fail this test whether char is signed or not. A reason of 41 07 is
    // therefore shown as "41 07".
    const bool printable = std::all_of(reason.cbegin(), reason.cend(), [](char c) { return c >= 0x20 && c < 0x7F; });
    return text + QStringLiteral(": ")
        + (printable ? QString::fromLatin1(reason) : QString::fromLatin1(reason.toHex(' ').toUpper()));
}

void UpgradeDialog::sendNextLine()
{
    // No timeout starts here: the last line has set the programming bar going, and writeTimerout()
    // starts one when the bar runs out.
    if (m_linesSent >= m_file.lineTotal()) {
        // Every line is out: the device's next reply decides.
        m_awaitingReply = true;
        return;
    }
    // m_linesSent is the index of the next line as well as the number already sent, so it is
    // raised only after this use.
    sendUpgradeCommand(SubData, m_file.dataLines().at(m_linesSent));
    m_awaitingReply = true;
    m_upgradeTimer->start(replyTimeoutMs);
    ++m_linesSent;
    updateUploadProgress(double(m_linesSent) / double(m_file.lineTotal()) * 100.0);
}

void UpgradeDialog::updateUploadProgress(double value)
{
    // Truncated, not rounded: 199 of 200 lines give 99, so the bar does not reach 100 before the
    // last line is out.
    const int percent = int(value);
    m_ui->pgbUpload->setValue(percent);
    // The full upload starts the timed programming bar; the check keeps a bar already running from
    // starting over.
    if (percent == 100 && !m_writeTimer->isActive()) {
        m_writeTimer->start(writeIntervalMs);
        m_ui->pgbWrite->setEnabled(false);
    }
}

void UpgradeDialog::writeTimerout()
{
    // The count reaches 101 before this branch stops being taken, so the 102nd tick ends the bar:
    // about 20.4 s at 200 ms.
    if (m_programmingTicks <= 100) {
        ++m_programmingTicks;
        m_ui->pgbWrite->setValue(qMin(m_programmingTicks, 100));
        return;
    }
    m_writeTimer->stop();
    m_programmingTicks = 0;
    m_programmingDone = true;
    // The finished reply came while the bar was running and was only noted, so the run ends here.
    if (m_deviceFinished) {
        endFinished();
        return;
    }
    // The bar only measures time: finished is what the device says.
    m_ui->lblLoadedFile->setText(tr("Waiting for the device to confirm the upgrade..."));
    m_upgradeTimer->start(replyTimeoutMs);
}

void UpgradeDialog::upgradeTimeout()
{
    m_upgradeTimer->stop();
    // The message is chosen before endFailed() clears m_programmingDone. A last line left
    // unanswered normally times out while the bar still runs and counts as a lost connection.
    endFailed(m_programmingDone ? tr("Upgrade failed: the device did not confirm that it took the file")
                                : tr("Upgrade failed, the connection lost"));
    // endFailed() leaves the bars as they are, so a timeout empties them itself.
    m_ui->pgbWrite->setValue(0);
    m_ui->pgbUpload->setValue(0);
}

// Called only with m_programmingDone set, when m_writeTimer has already stopped.
void UpgradeDialog::endFinished()
{
    m_awaitingReply = false;
    m_upgradeTimer->stop();
    m_programmingDone = false;
    m_deviceFinished = false;
    setUpgradeRunning(false);
    m_ui->lblLoadedFile->setText(
        tr("Upgrade Finished! Please reboot the device after all LED lights are turned off."));
    setEnabled(true);
}

// A run can fail at different stages, so all three timers are stopped; one left running could act
// on a run that is over. An empty message keeps the present label text.
void UpgradeDialog::endFailed(const QString &message)
{
    m_awaitingReply = false;
    m_programmingDone = false;
    m_deviceFinished = false;
    m_startTimer->stop();
    m_upgradeTimer->stop();
    m_writeTimer->stop();
    m_programmingTicks = 0;
    if (!message.isEmpty())
        m_ui->lblLoadedFile->setText(message);
    setUpgradeRunning(false);
    setEnabled(true);
}

void UpgradeDialog::on_cancel_clicked()
{
    close();
}

void UpgradeDialog::handleCmdResponse(QByteArray raw)
{
    if (!m_awaitingSoftwareVersion)
        return;
    const int zero = raw.indexOf('\0');
    // The marker is searched only up to the first zero byte, so text behind it does not count.
    const QByteArray text = zero < 0 ? raw : raw.left(zero);
    if (!text.contains(VersionMarker))
        return;
    // The version starts at a fixed place: after the reply's head, the marker and its blank.
    const int from = 4 + int(sizeof(VersionMarker)) - 1;
    const int end = raw.indexOf('\0', from);
    // A reply of 34 bytes or fewer gives an empty version; otherwise the text runs to the next
    // zero byte or to the end.
    m_softwareVersion = raw.size() <= from ? QString()
                                           : QString::fromUtf8(end < 0 ? raw.mid(from) : raw.mid(from, end - from));
    qCDebug(lcDevice).noquote() << m_softwareVersion;
    m_awaitingSoftwareVersion = false;
}

// Builds a frame of 0x78, the subcommand and the payload; a start for TALMOR begins 78 01 54 41.
// The prepare command goes out as two bytes, whatever payload is passed. Without a project nothing
// is sent and no error is raised, so a run then ends through the reply timeout.
void UpgradeDialog::sendUpgradeCommand(quint8 subCommand, const QByteArray &payload)
{
    QByteArray frame;
    frame.reserve(2 + payload.size());
    frame.append(char(0x78));
    frame.append(char(subCommand));
    if (subCommand != SubPrepare)
        frame.append(payload);
    if (m_project)
        m_project->sendRawData(frame);
}
