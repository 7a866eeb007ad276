#pragma once

#include <QDialog>

class IProject;

// The device configuration dialog. This holds what the project relies on:
// it is created once, non-modal, and refreshed for the connected device
// each time it is asked for.
class DeviceConfig : public QDialog
{
    Q_OBJECT

public:
    DeviceConfig(IProject *project, QWidget *parent = nullptr);

    // Adapts the dialog to the connected device and shows it.
    void refreshForDevice();

private:
    IProject *const m_project;
};
