#pragma once

#include <QByteArray>
#include <QDialog>

class IProject;
class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;
class QComboBox;

namespace Ui {
class MsgSenderDialog;
}

// Sends raw device frames by hand: one typed as hex text, or the lines of a
// message file one by one or all at once; shows the device's command
// responses that arrive in the second after a send.
class MsgSenderDialog : public QDialog
{
    Q_OBJECT

public:
    // How long after a send the device's command responses are shown.
    static constexpr int ResponseWindowMs = 1000;

    MsgSenderDialog(IProject *project, QWidget *parent = nullptr);
    ~MsgSenderDialog() override;

    // Replaces the file list with the file's messages. A file that cannot be
    // read is reported and changes nothing.
    bool loadMessageFile(const QString &path);
    bool isResponseWindowOpen() const { return !m_ignoreResponses; }

    QComboBox *messageBox() const;
    QListWidget *fileList() const;
    QPlainTextEdit *resultView() const;

public slots:
    void handleCmdResponse(QByteArray pdu);
    void on_m_pbSendCmd_clicked();
    void on_m_pbSendMsg_clicked();
    void on_m_pbClear_clicked();
    void msgRaw_returnPressed();
    void on_m_pbLoad_clicked();
    void on_m_lwMsgFile_itemDoubleClicked(QListWidgetItem *item);
    void on_pbSendFile_clicked();

private:
    // Sends the message of a text; false when the text holds no byte.
    bool sendMessage(const QString &text);
    void openResponseWindow();

    Ui::MsgSenderDialog *m_ui;
    IProject *const m_project;
    bool m_ignoreResponses = true;
};
