#pragma once

#include <QDialog>
#include <QStringList>

class IProject;
class QLabel;
class QListWidget;

// The device list and connect dialog. Building it creates the device link.
// This holds what the project relies on: the device list, the connection
// state and the device label's colour.
class ConnectDialog : public QDialog
{
    Q_OBJECT

public:
    ConnectDialog(IProject *project, QWidget *parent = nullptr);

    void updateDeviceList(const QStringList &devices);
    void updateDeviceConnState(const QString &devName, bool isConnected);
    void setDisconnectedStyle(bool closed);

    QStringList devices() const { return m_devices; }
    QString stateText() const;

private:
    IProject *const m_project;
    QStringList m_devices;
    QString m_deviceName;
    QListWidget *m_deviceList;
    QLabel *m_deviceLabel;
    QLabel *m_stateLabel;
};
