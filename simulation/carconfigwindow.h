#pragma once

#include <QDialog>

class IProject;

namespace Ui {
class CarConfigWindow;
}

// The car configuration window: created once by the project, shown again
// on request. It holds the form (path field, load, set-up and start
// buttons); loading a car configuration file and sending it on the FlexRay
// bus are not part of this version, so the buttons only log.
class CarConfigWindow : public QDialog
{
    Q_OBJECT

public:
    CarConfigWindow(IProject *project, QWidget *parent = nullptr);
    ~CarConfigWindow() override;

private slots:
    void on_pbLoadCarCfg_clicked();
    void on_pbSetupCarCfg_clicked();
    void on_pbStart_clicked();

private:
    Ui::CarConfigWindow *ui;
    IProject *const m_project;
};
