/*
 * Declares the delegates for the message table and the signal table. For each edit the view calls
 * createEditor(), then setEditorData() to fill the widget and setModelData() to store its content.
 * A new kind of editor therefore has to be handled in all three.
 */
#pragma once

#include <device/xframedata.h>

#include <QList>
#include <QStyledItemDelegate>

// The item delegates of the LIN generator tables: one editor per editable
// column, loaded from the cell's display text and written back as text with
// the edit role. They only limit what can be typed or chosen; the models
// decide what a value does.
class Lin_XIGBMsgDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    Lin_XIGBMsgDelegate(int busId, QList<XFrameData> *messages, QObject *parent = nullptr);
    ~Lin_XIGBMsgDelegate() override;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    // Passes the text on as typed, without a range check.
    void setModelData(QWidget *editor, QAbstractItemModel *model,
                      const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;

protected:
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

private:
    const int m_busId;
    // Points to the node's own list, and is null when the dialog's block is not a LIN node.
    QList<XFrameData> *const m_messages;
};

// Builds its value editors from the LDF signal of the row, so its view must use a
// Lin_XIGBConfigSignalModel directly.
class Lin_XIGBSignalDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    Lin_XIGBSignalDelegate(int busId, QList<XFrameData> *messages, QObject *parent = nullptr);
    ~Lin_XIGBSignalDelegate() override;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    // Returns null for name and unit, and for value cells of a row without a signal.
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    // Number text that is not acceptable is dropped before the model's setData() is called, so no
    // dataChanged follows.
    void setModelData(QWidget *editor, QAbstractItemModel *model,
                      const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;

protected:
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

private:
    const int m_busId;
    QList<XFrameData> *const m_messages;
};
