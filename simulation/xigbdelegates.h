#pragma once

#include <device/xframedata.h>

#include <QList>
#include <QStyledItemDelegate>

class QLineEdit;

// The item delegates of the generator tables: one editor per column,
// loaded from the cell's display text and written back as text with the
// edit role. They only limit what can be chosen or typed; what a value
// does is the model's.
class XIGBMsgDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    XIGBMsgDelegate(int busId, QList<XFrameData> *messages, QObject *parent = nullptr);

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model,
                      const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;

public slots:
    // Bound to the identifier editors; committing takes the standard path.
    void commitAndCloseIdEditor();

private:
    const int m_busId;
    QList<XFrameData> *const m_messages;
};

class FR_XIGBMsgDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit FR_XIGBMsgDelegate(QObject *parent = nullptr);

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model,
                      const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;

public slots:
    void commitAndCloseIdEditor();
};

class XIGBSignalDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit XIGBSignalDelegate(QList<XFrameData> *messages, QObject *parent = nullptr);

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model,
                      const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;

private:
    QList<XFrameData> *const m_messages;
};

class FR_XIGBSignalDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit FR_XIGBSignalDelegate(QObject *parent = nullptr);

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model,
                      const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;
};

namespace GeneratorDelegates {

// The editor of one data byte: one or two hex digits.
QLineEdit *byteEditor(QWidget *parent);
// A value text typed into a description combo box: as a number, clamped to
// [minimum, maximum], in 'g' form with 6 significant digits.
QString clampedValueText(const QString &text, double minimum, double maximum);
// The even FlexRay payload lengths "0" to "252".
QStringList flexRayLengthNames();

} // namespace GeneratorDelegates
