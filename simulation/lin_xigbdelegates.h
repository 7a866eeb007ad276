#pragma once

#include "generatordelegate.h"

#include <device/xframedata.h>

#include <QList>

// The item delegates of the LIN generator tables: one editor per editable
// column, loaded from the cell's display text and written back as text with
// the edit role. They only limit what can be typed or chosen; the models
// decide what a value does.
class Lin_XIGBMsgDelegate : public GeneratorDelegate
{
    Q_OBJECT

public:
    Lin_XIGBMsgDelegate(int busId, QList<XFrameData> *messages, QObject *parent = nullptr);

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model,
                      const QModelIndex &index) const override;

private:
    const int m_busId;
    QList<XFrameData> *const m_messages;
};

class Lin_XIGBSignalDelegate : public GeneratorDelegate
{
    Q_OBJECT

public:
    Lin_XIGBSignalDelegate(int busId, QList<XFrameData> *messages, QObject *parent = nullptr);

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model,
                      const QModelIndex &index) const override;

private:
    const int m_busId;
    QList<XFrameData> *const m_messages;
};
