#pragma once

#include <QDialog>
#include <QStringList>

class IProject;
class QTimer;

namespace Ui {
class ConnectDialog;
}

// "Connect Device": picks one of the devices the bus engine reports, opens
// and closes it. Shown or not, it also learns what each newly connected
// device is: 150 ms after every "connected" report it sends six queries and
// fills DeviceFeatureFlags, Utils::Base::deviceVersion and the project's
// device name from the replies. A reply that comes after the reply window
// (the window's end is told in the device info) is still taken up, until
// the version reply or the next connection report: a slow device is then
// known late rather than never.
class ConnectDialog : public QDialog
{
    Q_OBJECT

public:
    // Delays of the query sequence; tests may shorten them. The reply window
    // is the device link's own reply timeout: a slow device still tells what
    // it holds (its protocol set above all, without which ISO-TP cannot be
    // registered) as long as the link itself keeps waiting for it.
    static int queryDelayMs;
    static int responseTimeoutMs;

    ConnectDialog(IProject *project, QWidget *parent = nullptr);
    ~ConnectDialog() override;

    void setDisconnectedStyle(bool disconnected);

public slots:
    void updateDeviceList(QStringList listDev);
    void updateDeviceConnState(QString devName, bool isConnected);
    void handleCmdResponse(QByteArray raw);
    void tryOpen(QString dev);
    // Where the bus engine was looked for and whether it answered.
    void showServerReach(bool reached, const QString &text);

private slots:
    void on_m_pbConnect_clicked();
    void on_m_cbDeviceList_textActivated(QString text);
    void on_pbDisconnect_clicked();
    void on_m_pbCancel_clicked();
    void m_responseTimerTimeout();
    void on_m_cbDeviceList_currentTextChanged(QString text);
    void on_m_pbRefresh_clicked();

private:
    void sendQueries();
    void handleChannelReply(const class XCmdFrame &frame, int kind);
    void handleDeviceReply(const class XCmdFrame &frame, int kind);

    IProject *const m_project;
    Ui::ConnectDialog *m_ui;
    QTimer *m_responseTimer;
    // From the queries until the version reply or the next connection report.
    bool m_awaitingVersion = false;
};
