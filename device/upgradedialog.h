#pragma once

#include <QDialog>

class IProject;

// The firmware upgrade dialog. This holds what the project relies on: the
// switch that takes the device's software version from the next reply.
class UpgradeDialog : public QDialog
{
    Q_OBJECT

public:
    UpgradeDialog(IProject *project, QWidget *parent = nullptr);

    void resetProgress();
    // The next command reply that carries "PELMO Software Version Number:"
    // gives the device's version text.
    void armVersionCapture() { m_captureVersion = true; }
    bool versionCaptureArmed() const { return m_captureVersion; }

private slots:
    void onCommandReply(const QByteArray &pdu);

private:
    bool m_captureVersion = false;
};
