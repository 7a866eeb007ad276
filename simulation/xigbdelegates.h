#pragma once

#include "generatordelegate.h"

#include <device/xframedata.h>

#include <QList>

// The item delegates of the generator tables: one editor per column,
// loaded from the cell's display text and written back as text with the
// edit role. They only limit what can be chosen or typed; what a value
// does is the model's.
class XIGBMsgDelegate : public GeneratorMsgDelegate
{
    Q_OBJECT

public:
    XIGBMsgDelegate(int busId, QList<XFrameData> *messages, QObject *parent = nullptr);

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;

protected:
    void traceWrite(const QModelIndex &index, const QVariant &value) const override;

private:
    // The lengths offered follow the row's frame, not its shown format text.
    bool carriesFdLengths(int row) const;

    const int m_busId;
    QList<XFrameData> *const m_messages;
};

class FR_XIGBMsgDelegate : public GeneratorMsgDelegate
{
    Q_OBJECT

public:
    explicit FR_XIGBMsgDelegate(QObject *parent = nullptr);

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model,
                      const QModelIndex &index) const override;

protected:
    void traceWrite(const QModelIndex &index, const QVariant &value) const override;
};

class XIGBSignalDelegate : public GeneratorDelegate
{
    Q_OBJECT

public:
    explicit XIGBSignalDelegate(QList<XFrameData> *messages, QObject *parent = nullptr);

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model,
                      const QModelIndex &index) const override;

private:
    QList<XFrameData> *const m_messages;
};

class FR_XIGBSignalDelegate : public GeneratorDelegate
{
    Q_OBJECT

public:
    explicit FR_XIGBSignalDelegate(QObject *parent = nullptr);

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model,
                      const QModelIndex &index) const override;
};
