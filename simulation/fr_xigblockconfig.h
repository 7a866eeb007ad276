#pragma once

#include <device/xframedata.h>

#include <QDialog>
#include <QModelIndex>
#include <QSharedPointer>

class FR_XIGBConfigMsgModel;
class FR_XIGBConfigSignalModel;
class FR_XIGBMsgDelegate;
class FR_XIGBSignalDelegate;
class IProject;
class RightClickMenu;
class XBlock;

namespace Ui {
class FR_XIGBlockConfig;
}

namespace ASAM {
namespace FIBEX {
class Fibex;
} // namespace FIBEX
} // namespace ASAM

// The FlexRay generator window: a block's shared FlexRay frames above the
// signals of the active one. Frames live in the device's transmit buffers,
// so every signal or payload edit of a time-triggered frame is pushed to
// the device at once; an event-triggered frame is sent once when enabled.
class FR_XIGBlockConfig : public QDialog
{
    Q_OBJECT

public:
    FR_XIGBlockConfig(IProject *project, XBlock *block, QWidget *parent = nullptr);
    ~FR_XIGBlockConfig() override;

    FR_XIGBConfigMsgModel *messageModel() const { return m_messageModel; }
    FR_XIGBConfigSignalModel *signalModel() const { return m_signalModel; }
    RightClickMenu *rightClickMenu() const { return m_menu; }

    // A pick in the FIBEX frame picker on row (see XIGBlockConfig).
    void applyPickedFrame(int row, const FibexFrameKey &key);
    // The hex editor's bytes for the active frame: a grown payload is
    // padded to an even length, the signals read again, the frame sent.
    void applyEditedPayload(const QSharedPointer<XFrameData> &frame, QByteArray bytes);

public slots:
    void slotSaveFlexrayFrame();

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
    void setupSignalTable();
    void resizeSignalColumns();
    void decodeSignals(int row);
    void sendOnce(int row);

    Ui::FR_XIGBlockConfig *m_ui;
    FR_XIGBConfigMsgModel *m_messageModel = nullptr;
    FR_XIGBConfigSignalModel *m_signalModel = nullptr;
    FR_XIGBMsgDelegate *m_messageDelegate = nullptr;
    FR_XIGBSignalDelegate *m_signalDelegate = nullptr;
    RightClickMenu *m_menu = nullptr;
    IProject *const m_project;
    XBlock *const m_block;
    const ASAM::FIBEX::Fibex *m_fibex = nullptr;
};
