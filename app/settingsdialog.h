#pragma once

#include <QDialog>
#include <QString>

class Project;

namespace Ui {
class SettingsDialog;
}

// Where the device link finds the bus engine: server address and TCP port,
// kept in the application settings. A change is passed on to the link
// through the project, which then reconnects.
class SettingsDialog : public QDialog
{
    Q_OBJECT

public:
    explicit SettingsDialog(Project *project, QWidget *parent = nullptr);
    ~SettingsDialog() override;

private slots:
    void on_buttonBox_accepted();
    void on_buttonBox_rejected();

private:
    Ui::SettingsDialog *m_ui;
    Project *m_project;
    // What the fields showed when the dialog opened; only a field the user
    // changed is stored, so a port that follows the engine's own file keeps
    // doing so.
    QString m_shownAddress;
    int m_shownPort = 0;
};
