#pragma once

#include "generatormessagemodel.h"

#include <device/xframedata.h>

#include <QList>

class QMutex;

namespace Vector {
namespace DBC {
class Network;
} // namespace DBC
} // namespace Vector

// The message table of the CAN generator dialog: one row per message of a
// block (256 fixed rows, the ones past the last message empty), edited in
// place. The block's sender thread reads the same records.
class XIGBConfigMsgModel : public GeneratorMessageModel
{
    Q_OBJECT

public:
    enum Column {
        NameColumn = 0,
        IdColumn = 1,
        TypeColumn = 2,
        ChannelColumn = 3,
        FormatColumn = 4,
        LengthColumn = 5,
        EnableColumn = 6,
        CycleColumn = 7,
        DelayColumn = 8,
        FirstByteColumn = 9,
        MoreColumn = 17,
        CommentColumn = 18,
        ColumnCount = 19,
    };

    XIGBConfigMsgModel(int busId, QList<XFrameData> *messages, const Vector::DBC::Network *network,
                       QObject *parent = nullptr, QMutex *mutex = nullptr);
    ~XIGBConfigMsgModel() override;


    int busId() const { return m_busId; }
    const Vector::DBC::Network *network() const { return m_network; }

    // By the DBC message key (Vector::DBC::Network::messageKey): the number,
    // bit 31 set for the extended form.
    void appendMessage(uint messageKey);
    void replaceMessage(int row, uint messageKey);
    void rebindMessage(int row, uint messageKey);
    void cloneRow(int row, const QModelIndex &parent = QModelIndex());
    void resetMessage(int row);

    // The row that holds record now, -1 when it has left the list (a
    // delayed callback checks its record before it touches it).
    int rowOfRecord(const XFrameData *record) const;
    const XFrameData *record(int row) const;

protected:
    QVariant cellText(const QModelIndex &index) const override;
    bool setCellText(const QModelIndex &index, const QVariant &value) override;
    Qt::ItemFlags recordFlags(const QModelIndex &index) const override;

private:
    XFrameData buildRecord(uint messageKey) const;
    bool setEditText(const QModelIndex &index, const QString &text);

    const int m_busId;
    const Vector::DBC::Network *const m_network;
};
