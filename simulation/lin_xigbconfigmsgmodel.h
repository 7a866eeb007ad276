#pragma once

#include "generatormessagemodel.h"

#include <device/xframedata.h>

#include <QList>
#include <QPointer>

class Project;
class QMutex;
class XLinNodeBlock;

namespace ASAM {
namespace LDF {
class LdfNetwork;
} // namespace LDF
} // namespace ASAM

// The message table of the LIN generator dialog: the frames a LIN node
// publishes (256 fixed rows). The node's frames also live in the device's
// slave send table of its channel, which the model keeps in step: every
// frame is loaded when the model is built, sent again on a data byte edit,
// switched on and off with the Enable box, and deleted by deleteSstEntries.
class Lin_XIGBConfigMsgModel : public GeneratorMessageModel
{
    Q_OBJECT

public:
    enum Column {
        NameColumn = 0,
        IdColumn = 1,
        ChannelColumn = 2,
        LengthColumn = 3,
        EnableColumn = 4,
        FirstByteColumn = 5,
        LastByteColumn = 12,
        CommentColumn = 13,
        ColumnCount = 14,
    };

    // busId 2 (LIN 1) or 3 (LIN 2). Without a message list (a block that is
    // not a LIN node) the table is empty and no command is sent. mutex: the
    // block's, taken for every write into the records. node: the LIN node
    // whose box may switch it off; the table then switches no entry on.
    Lin_XIGBConfigMsgModel(Project *project, int busId, QList<XFrameData> *messages,
                           QObject *parent = nullptr, QMutex *mutex = nullptr,
                           XLinNodeBlock *node = nullptr);
    ~Lin_XIGBConfigMsgModel() override;


    const ASAM::LDF::LdfNetwork *network() const { return m_network; }
    // The device's LIN channel of the slave send table: 0 for LIN 1, 1 for
    // LIN 2.
    int linChannel() const { return m_busId - 2; }

    void sendSstEntry(const XFrameData &message);
    // Switches the entry on only while the node is switched on: the box's
    // Disable holds whatever the table asks.
    void sendSstEnable(const XFrameData &message, bool enable);
    void deleteSstEntry(const XFrameData &message);
    void deleteSstEntries();

protected:
    QVariant cellText(const QModelIndex &index) const override;
    bool setCellText(const QModelIndex &index, const QVariant &value) override;
    // The device's entry follows the box as it is now: a partial check
    // leaves the box clear, so it switches the entry off too.
    void enabledSet(const XFrameData &message, bool on) override;
    Qt::ItemFlags recordFlags(const QModelIndex &index) const override;
    // The device's entry goes with a removed message (the destructor's
    // deletion walks only the messages that remain) and moves with its
    // identifier, so that it never answers a frame the table no longer
    // shows.
    void messageLeaving(const XFrameData &message) override;
    void messageRenumbered(const XFrameData &message) override;
    void allEnabledSet(bool on) override;

private:
    bool setEditText(const QModelIndex &index, const QString &text);

    Project *const m_project;
    const int m_busId;
    const ASAM::LDF::LdfNetwork *m_network = nullptr;
    const QPointer<XLinNodeBlock> m_node;
};
