#pragma once

#include <device/xframedata.h>

#include <QDialog>
#include <QList>
#include <QModelIndex>

class IProject;
class QMutex;
class XBlock;
class XIGBConfigMsgModel;
class XIGBConfigSignalModel;
class XIGBMsgDelegate;
class XIGBSignalDelegate;

namespace Ui {
class XIGBlockConfig;
}

namespace Vector {
namespace DBC {
class Network;
} // namespace DBC
} // namespace Vector

// The CAN generator window: a block's messages above the signals of the
// active one. Both tables edit the block's own records in place, so the
// block's sender sends every accepted edit at its next pass; closing the
// window writes nothing back.
class XIGBlockConfig : public QDialog
{
    Q_OBJECT

public:
    // busId -1: the block's interface.
    XIGBlockConfig(IProject *project, XBlock *block, QWidget *parent = nullptr, int busId = -1);
    ~XIGBlockConfig() override;

    XIGBConfigMsgModel *messageModel() const { return m_messageModel; }
    XIGBConfigSignalModel *signalModel() const { return m_signalModel; }
    int busId() const { return m_busId; }

    // What a pick in the DBC message picker does with the message of id on
    // row: a new message on the first empty row, else a replacement.
    void applyPickedMessage(int row, uint id);
    // What the hex editor's bytes do to the message on row: a payload the
    // editor grew is padded to the next length its format carries, then
    // the signals are read from it again.
    void applyEditedPayload(int row, QByteArray bytes);

private slots:
    void on_m_tblMessage_clicked(const QModelIndex &index);
    void on_m_tblMessage_entered(const QModelIndex &index);
    void on_m_tblMessage_activated(const QModelIndex &index);
    void on_m_tblMessage_doubleClicked(const QModelIndex &index);
    void on_actionClone_triggered();
    void on_actionDelete_triggered();
    void on_actionLayout_triggered();
    void on_actionEnableAll_triggered();
    void on_actionDisableAll_triggered();

    void msgTableDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight);
    void signalTableDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight);

private:
    void setupMessageTable(int busId);
    void setupSignalTable(int busId);
    void decodeSignals(int row);
    void startSendOnceTimer(int row);
    int largestLength(const XFrameData &message) const;

    Ui::XIGBlockConfig *m_ui;
    XIGBConfigMsgModel *m_messageModel = nullptr;
    XIGBConfigSignalModel *m_signalModel = nullptr;
    XIGBMsgDelegate *m_messageDelegate = nullptr;
    XIGBSignalDelegate *m_signalDelegate = nullptr;
    IProject *const m_project;
    XBlock *const m_block;
    const Vector::DBC::Network *m_network = nullptr;
    QList<XFrameData> *m_messages = nullptr;
    QMutex *m_mutex = nullptr;
    const int m_busId;
};
