#pragma once

#include <QDialog>
#include <QList>
#include <QStringList>

class CarConfigDialog;
class CarConfigSender;
class IProject;

namespace Ui {
class CarConfigWindow;
}

// Feeds the vehicle's configuration parameters onto FlexRay: the user loads
// a car configuration file into the parameter dialog, picks values there and
// starts the sending; every 200 ms the next block of seven parameters goes
// into each of the two configuration frames in the device's transmit
// buffers. Created once by the project, shown again on request, and goes
// with the project.
class CarConfigWindow : public QDialog
{
    Q_OBJECT

public:
    CarConfigWindow(IProject *project, QWidget *parent = nullptr);
    ~CarConfigWindow() override;

    // What "Load Cfg" does once a file was chosen.
    void loadCarConfigFile(const QString &path);

    CarConfigDialog *configDialog() const { return m_configDialog; }
    CarConfigSender *sender() const { return m_sender; }

    // One tick of the sending.
    void sendCarConfig();
    bool updateFrMsgSignal(const QString &frameName, const QStringList &signalNames,
                           const QList<double> &values);
    bool disableCarConfig(const QString &frameName);

private slots:
    void on_pbLoadCarCfg_clicked();
    void on_pbSetupCarCfg_clicked();
    void on_pbStart_clicked();

private:
    Ui::CarConfigWindow *ui;
    IProject *const m_project;
    CarConfigDialog *m_configDialog = nullptr;
    CarConfigSender *m_sender = nullptr;
};
