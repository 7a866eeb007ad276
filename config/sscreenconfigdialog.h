#pragma once

#include "screentables.h"

#include <QDialog>
#include <QMap>
#include <QVector>

class IProject;
class QPushButton;
class QTimer;
class SScreenItemDialog;

namespace Ui {
class SScreenConfigDialog;
}

// The on-board screen applications: the device's hotkeys, check boxes and
// sliders, each shown as a button named after its widget on a panel of the
// device screen's size. The dialog mirrors the device's tables of widgets,
// screen messages and screen signals; it reads them back after every change
// and opens the widget settings dialog for a clicked button.
class SScreenConfigDialog : public QDialog
{
    Q_OBJECT

public:
    // How long replies to a read are taken after the read was sent.
    enum { ReplyWindowMs = 2000 };

    SScreenConfigDialog(IProject *project, QWidget *parent = nullptr);
    ~SScreenConfigDialog() override;

    // Bit 0: empty the tables and read everything back from the device.
    // Always reopens the reply window and shows the dialog.
    void refreshFromDevice(int flags);

    // The tables, edited in place by the widget settings dialog.
    QVector<ScreenWidgetSettings> &hotkeys() { return m_hotkeys; }
    QVector<ScreenWidgetSettings> &checkboxes() { return m_checkboxes; }
    QVector<ScreenWidgetSettings> &sliders() { return m_sliders; }
    QVector<ScreenMessage> &screenMessages() { return m_screenMessages; }
    QVector<ScreenSignal> &screenSignals() { return m_screenSignals; }
    // The table of a widget kind (1 hotkey, 2 check box, else slider).
    QVector<ScreenWidgetSettings> &widgets(int kind);

    bool readWindowClosed() const { return m_readWindowClosed; }
    QTimer *replyWindow() const { return m_replyWindow; }
    QPushButton *widgetButton(int kind, int index) const;
    SScreenItemDialog *widgetDialog() const { return m_widgetDialog; }

public slots:
    void handleCmdResponse(const QByteArray &raw);
    void screenWidgetClicked(int param);

private slots:
    void on_pbCancel_clicked();

private:
    void readFromDevice(int flags);
    void clearTables();
    void mapButtons(QWidget *panel, QMap<int, QPushButton *> &buttons, int kind);
    void takeMessage(int index, quint16 cycleTime, quint16 delayTime, quint8 header,
                     const QByteArray &messageBytes);
    void takeWidget(int kind, int index, quint8 defaultState, quint8 messageSlot, quint8 signalSlot,
                    const QByteArray &name, quint64 rawValue, quint64 offRawValue);

    Ui::SScreenConfigDialog *ui;
    IProject *const m_project;
    SScreenItemDialog *m_widgetDialog = nullptr;
    QVector<ScreenWidgetSettings> m_hotkeys;
    QVector<ScreenWidgetSettings> m_checkboxes;
    QVector<ScreenWidgetSettings> m_sliders;
    QVector<ScreenMessage> m_screenMessages;
    QVector<ScreenSignal> m_screenSignals;
    bool m_readWindowClosed = false;
    // One window for the last read: a new read restarts it, so replies to
    // the last read are never cut short by an earlier one's expiry.
    QTimer *m_replyWindow;
    QMap<int, QPushButton *> m_hotkeyButtons;
    QMap<int, QPushButton *> m_checkboxButtons;
    QMap<int, QPushButton *> m_sliderButtons;
};
