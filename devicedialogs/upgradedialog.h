#pragma once

#include <device/firmwarefile.h>

#include <QDialog>

class IProject;
class QTimer;

namespace Ui {
class UpgradeDialog;
}

// "Firmware Upgrade": loads a checked firmware file and moves it into the
// connected device, one data line per 0x78 0x02 command, each sent when the
// device asks for the next one, then runs the timed "Programming" bar.
// "Upgrade" reads and checks the file again, so the device gets the file as
// it is then (a file rebuilt since Load File is sent in its new form, one
// that no longer checks is refused before anything is sent). The upgrade is
// finished once the bar has run and the device has said it took the file.
// The whole dialog is disabled while an upgrade runs; every end (finished,
// failure reply, time-out) enables it again and says how it ended.
class UpgradeDialog : public QDialog
{
    Q_OBJECT

public:
    // Intervals of the exchange; tests shorten them.
    static int writeIntervalMs;   // one step of the "Programming" bar
    static int replyTimeoutMs;    // supervision of the start and each data command
    static int startDelayMs;      // between the prepare and the start command

    UpgradeDialog(IProject *project, QWidget *parent = nullptr);
    ~UpgradeDialog() override;

    void resetProgress();
    // The project arms it when a device connects: the next reply carrying
    // the software version text gives softwareVersion.
    void armVersionCapture() { m_awaitingSoftwareVersion = true; }
    bool awaitingSoftwareVersion() const { return m_awaitingSoftwareVersion; }
    QString softwareVersion() const { return m_softwareVersion; }

    // Loads and checks a file as "Load File" does after its file dialog.
    bool loadFirmwareFile(const QString &path);
    bool upgradeRunning() const { return m_upgradeRunning; }
    int linesSent() const { return m_linesSent; }

public slots:
    void handleCmdResponse(QByteArray raw);
    void handleUpgradeResponse(QByteArray raw);
    void updateUploadProgress(double value);

private slots:
    void on_pbLoadFile_clicked();
    void on_pbUploadStart_clicked();
    void on_cancel_clicked();
    void writeTimerout();
    void upgradeTimeout();
    void sendStartCommand();

private:
    void setUpgradeRunning(bool running);
    // Reads the loaded file again; false, with the reason shown and the
    // file dropped, when it no longer checks.
    bool recheckFile();
    void showFileFields();
    void sendNextLine();
    void endFinished();
    void endFailed(const QString &message);
    // What the user is told of a failure reply: its code, and the reason
    // the device gives after it, if any.
    static QString refusalText(const QByteArray &reply);
    void sendUpgradeCommand(quint8 subCommand, const QByteArray &payload);

    IProject *const m_project;
    Ui::UpgradeDialog *m_ui;
    QString m_filePath;
    FirmwareFile m_file;
    bool m_fileLoaded = false;
    int m_linesSent = 0;
    bool m_upgradeRunning = false;
    // True from the start or a data command until its reply: only such a
    // reply moves the upgrade on. A late reply of an earlier attempt, or one
    // during the pause before the start command, would otherwise send a
    // line the device does not expect yet.
    bool m_awaitingReply = false;
    int m_programmingTicks = 0;
    // The two halves of a finished upgrade: the "Programming" bar has run,
    // and the device answered the end of the file with "finished".
    bool m_programmingDone = false;
    bool m_deviceFinished = false;
    bool m_awaitingSoftwareVersion = false;
    QString m_softwareVersion;
    QTimer *m_writeTimer;
    QTimer *m_upgradeTimer;
    QTimer *m_startTimer;
};
