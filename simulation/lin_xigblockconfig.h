#pragma once

#include <device/xframedata.h>

#include <QDialog>
#include <QList>
#include <QModelIndex>
#include <QPointer>

class IProject;
class Lin_XIGBConfigMsgModel;
class Lin_XIGBConfigSignalModel;
class Lin_XIGBMsgDelegate;
class Lin_XIGBSignalDelegate;
class QMutex;
class XBlock;
class XLinNodeBlock;

namespace Ui {
class Lin_XIGBlockConfig;
}

namespace ASAM {
namespace LDF {
class LdfNetwork;
} // namespace LDF
} // namespace ASAM

// The LIN generator window of a LIN node: the frames the node publishes
// above the signals of the active one. The frames are the node's slave
// responses in the device: a changed signal is encoded into the payload and
// sent to the device's slave send table at once; destroying the window
// removes the node's entries from that table again.
class Lin_XIGBlockConfig : public QDialog
{
    Q_OBJECT

public:
    // A block that is not a LIN node gets empty tables and sends nothing.
    Lin_XIGBlockConfig(IProject *project, XBlock *block, QWidget *parent = nullptr);
    ~Lin_XIGBlockConfig() override;

    void setTitle(const QString &title);

    Lin_XIGBConfigMsgModel *messageModel() const { return m_messageModel; }
    Lin_XIGBConfigSignalModel *signalModel() const { return m_signalModel; }

private slots:
    void on_m_tblMessage_clicked(const QModelIndex &index);
    void on_m_tblMessage_doubleClicked(const QModelIndex &index);
    void on_actionLayout_triggered();
    void on_actionEnableAll_triggered();
    void on_actionDisableAll_triggered();

    void msgTableDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight);
    void signalTableDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight);

private:
    void setupMessageTable(int busId);
    void setupSignalTable(int busId);
    void decodeSignals(int row);

    Ui::Lin_XIGBlockConfig *m_ui;
    Lin_XIGBConfigMsgModel *m_messageModel = nullptr;
    Lin_XIGBConfigSignalModel *m_signalModel = nullptr;
    Lin_XIGBMsgDelegate *m_messageDelegate = nullptr;
    Lin_XIGBSignalDelegate *m_signalDelegate = nullptr;
    IProject *const m_project;
    XBlock *const m_block;
    // The node whose slave responses the window placed; it may go first.
    QPointer<XLinNodeBlock> m_node;
    const ASAM::LDF::LdfNetwork *m_network = nullptr;
    QList<XFrameData> *m_messages = nullptr;
    QMutex *m_mutex = nullptr;
};
