/*
 * Creates the cell editors of the message and signal tables and carries text between them and the
 * models. createEditor() picks the widget by column, while setEditorData() and setModelData() pick
 * their path by the widget's class, so the three must stay in step. The signal delegate also asks
 * the signal model for the row's LDF signal, which supplies number ranges and the list of
 * descriptions. Values go back through the model's setData() as text, and parsing and storing
 * happen there.
 */
#include "lin_xigbdelegates.h"

#include "lin_xigbconfigmsgmodel.h"
#include "lin_xigbconfigsignalmodel.h"
#include "generatordelegate.h"

#include <ldfcore/ldfnetwork.h>

#include <QComboBox>
#include <QDebug>
#include <QLineEdit>
#include <QPlainTextEdit>

using namespace GeneratorDelegates;

Lin_XIGBMsgDelegate::Lin_XIGBMsgDelegate(int busId, QList<XFrameData> *messages, QObject *parent)
    : GeneratorDelegate(parent),
      m_busId(busId),
      m_messages(messages)
{
    Q_UNUSED(m_busId)
    Q_UNUSED(m_messages)
}

QWidget *Lin_XIGBMsgDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                           const QModelIndex &index) const
{
    const int column = index.column();
    QWidget *editor = nullptr;
    if (column >= Lin_XIGBConfigMsgModel::FirstByteColumn
        && column <= Lin_XIGBConfigMsgModel::LastByteColumn)
        editor = byteEditor(parent);
    else if (column == Lin_XIGBConfigMsgModel::CommentColumn)
        editor = new QPlainTextEdit(parent);
    else
        return QStyledItemDelegate::createEditor(parent, option, index);
    return watched(editor);
}

void Lin_XIGBMsgDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    // The class decides here, not the column. Qt's default editor for strings is a QLineEdit as
    // well, so it takes this branch too.
    if (auto *line = qobject_cast<QLineEdit *>(editor))
        line->setText(cellText(index));
    else if (auto *text = qobject_cast<QPlainTextEdit *>(editor))
        text->setPlainText(cellText(index));
    else
        QStyledItemDelegate::setEditorData(editor, index);
}

void Lin_XIGBMsgDelegate::setModelData(QWidget *editor, QAbstractItemModel *model,
                                       const QModelIndex &index) const
{
    // The text is handed over without a check at this point; what becomes of it is up to the
    // model's setData().
    if (auto *line = qobject_cast<QLineEdit *>(editor))
        model->setData(index, QVariant(line->text()), Qt::EditRole);
    else if (auto *text = qobject_cast<QPlainTextEdit *>(editor))
        model->setData(index, QVariant(text->toPlainText()), Qt::EditRole);
    else
        QStyledItemDelegate::setModelData(editor, model, index);
}

Lin_XIGBSignalDelegate::Lin_XIGBSignalDelegate(int busId, QList<XFrameData> *messages,
                                               QObject *parent)
    : GeneratorDelegate(parent),
      m_busId(busId),
      m_messages(messages)
{
    Q_UNUSED(m_busId)
    Q_UNUSED(m_messages)
}

QWidget *Lin_XIGBSignalDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                              const QModelIndex &index) const
{
    const int column = index.column();
    // This comes before the signal lookup, so the comment editor does not depend on the row having
    // a signal.
    if (column == Lin_XIGBConfigSignalModel::CommentColumn)
        return QStyledItemDelegate::createEditor(parent, option, index);
    // The row's signal, through the active message the model shows.
    const auto *model = qobject_cast<const Lin_XIGBConfigSignalModel *>(index.model());
    // The cast works only if the view shows the signal model itself. With a proxy model in between
    // it would give null, and the value columns would then open no editor.
    const ASAM::LDF::LdfSignal *signal = model ? model->signalAt(index.row()) : nullptr;
    if (!signal)
        return nullptr;

    QWidget *editor = nullptr;
    switch (column) {
    case Lin_XIGBConfigSignalModel::RawColumn:
        // The limits come from the row's signal, in raw units here and in physical units in the
        // next case, so the two editors of one row can have different ranges.
        editor = numberEditor(parent, signal->minimumRawValue(), signal->maximumRawValue());
        break;
    case Lin_XIGBConfigSignalModel::PhyColumn:
        editor = numberEditor(parent, signal->minimumPhyValue(), signal->maximumPhyValue());
        break;
    case Lin_XIGBConfigSignalModel::SymbolicColumn: {
        auto *box = new QComboBox(parent);
        box->setEditable(false);
        // This entry stands for a value without a description and matches the text the model shows
        // for one. It takes index 0, so the first description of the signal has index 1.
        box->addItem(QStringLiteral("-"));
        box->addItems(signal->getValueDescriptionTextAll());
        editor = box;
        break;
    }
    default:
        // Name and unit end up here; a null editor means that no edit starts.
        return nullptr;
    }
    return watched(editor);
}

void Lin_XIGBSignalDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    if (auto *line = qobject_cast<QLineEdit *>(editor))
        line->setText(cellText(index));
    else if (auto *box = qobject_cast<QComboBox *>(editor))
        box->setCurrentIndex(box->findText(cellText(index), Qt::MatchExactly | Qt::MatchCaseSensitive));
    else
        QStyledItemDelegate::setEditorData(editor, index);
}

void Lin_XIGBSignalDelegate::setModelData(QWidget *editor, QAbstractItemModel *model,
                                          const QModelIndex &index) const
{
    qDebug().noquote() << QStringLiteral("set row = %1, col = %2").arg(index.row()).arg(index.column());
    QString text;
    if (auto *line = qobject_cast<QLineEdit *>(editor)) {
        // A number the editor cannot take leaves the cell as it is.
        if (!acceptable(line))
            return;
        text = line->text();
    } else if (auto *box = qobject_cast<QComboBox *>(editor)) {
        text = box->currentText();
    } else {
        QStyledItemDelegate::setModelData(editor, model, index);
        return;
    }
    qDebug().noquote() << QStringLiteral("value ") + text;
    // Numbers travel as text too; the model parses them and fills in the other value of the pair.
    model->setData(index, QVariant(text), Qt::EditRole);
}
