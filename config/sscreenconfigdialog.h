#pragma once

#include <QDialog>

class IProject;

// The on-board screen dialog. This holds what the project relies on: it is
// created once, non-modal, and refreshed from the device when asked for.
class SScreenConfigDialog : public QDialog
{
    Q_OBJECT

public:
    SScreenConfigDialog(IProject *project, QWidget *parent = nullptr);

    // Flags 3: clear the tables and read everything from the device. Shows
    // the dialog.
    void refreshFromDevice(int flags);
    int lastRefreshFlags() const { return m_lastFlags; }

private:
    IProject *const m_project;
    int m_lastFlags = 0;
};
