#include "lin_xigbdelegates.h"

#include "lin_xigbconfigmsgmodel.h"
#include "lin_xigbconfigsignalmodel.h"
#include "xigbdelegates.h"

#include <ldfcore/ldfnetwork.h>

#include <QComboBox>
#include <QDebug>
#include <QDoubleValidator>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace {

QString cellText(const QModelIndex &index)
{
    return index.model()->data(index, Qt::DisplayRole).toString();
}

// Two decimals at most and no exponent, within the signal's encoding.
QLineEdit *numberEditor(QWidget *parent, double minimum, double maximum)
{
    auto *editor = new QLineEdit(parent);
    auto *validator = new QDoubleValidator(minimum, maximum, 2, editor);
    validator->setNotation(QDoubleValidator::StandardNotation);
    editor->setValidator(validator);
    return editor;
}

} // namespace

Lin_XIGBMsgDelegate::Lin_XIGBMsgDelegate(int busId, QList<XFrameData> *messages, QObject *parent)
    : QStyledItemDelegate(parent),
      m_busId(busId),
      m_messages(messages)
{
    Q_UNUSED(m_busId)
    Q_UNUSED(m_messages)
}

Lin_XIGBMsgDelegate::~Lin_XIGBMsgDelegate() = default;

void Lin_XIGBMsgDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                const QModelIndex &index) const
{
    QStyledItemDelegate::paint(painter, option, index);
}

QWidget *Lin_XIGBMsgDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                           const QModelIndex &index) const
{
    const int column = index.column();
    QWidget *editor = nullptr;
    if (column >= Lin_XIGBConfigMsgModel::FirstByteColumn
        && column <= Lin_XIGBConfigMsgModel::LastByteColumn)
        editor = GeneratorDelegates::byteEditor(parent);
    else if (column == Lin_XIGBConfigMsgModel::CommentColumn)
        editor = new QPlainTextEdit(parent);
    else
        return QStyledItemDelegate::createEditor(parent, option, index);
    editor->installEventFilter(const_cast<Lin_XIGBMsgDelegate *>(this));
    return editor;
}

void Lin_XIGBMsgDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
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
    if (auto *line = qobject_cast<QLineEdit *>(editor))
        model->setData(index, QVariant(line->text()), Qt::EditRole);
    else if (auto *text = qobject_cast<QPlainTextEdit *>(editor))
        model->setData(index, QVariant(text->toPlainText()), Qt::EditRole);
    else
        QStyledItemDelegate::setModelData(editor, model, index);
}

void Lin_XIGBMsgDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                               const QModelIndex &index) const
{
    Q_UNUSED(index)
    editor->setGeometry(option.rect);
}

bool Lin_XIGBMsgDelegate::editorEvent(QEvent *event, QAbstractItemModel *model,
                                      const QStyleOptionViewItem &option, const QModelIndex &index)
{
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

Lin_XIGBSignalDelegate::Lin_XIGBSignalDelegate(int busId, QList<XFrameData> *messages,
                                               QObject *parent)
    : QStyledItemDelegate(parent),
      m_busId(busId),
      m_messages(messages)
{
    Q_UNUSED(m_busId)
    Q_UNUSED(m_messages)
}

Lin_XIGBSignalDelegate::~Lin_XIGBSignalDelegate() = default;

void Lin_XIGBSignalDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                   const QModelIndex &index) const
{
    QStyledItemDelegate::paint(painter, option, index);
}

QWidget *Lin_XIGBSignalDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                              const QModelIndex &index) const
{
    const int column = index.column();
    if (column == Lin_XIGBConfigSignalModel::CommentColumn)
        return QStyledItemDelegate::createEditor(parent, option, index);
    // The row's signal, through the active message the model shows.
    const auto *model = qobject_cast<const Lin_XIGBConfigSignalModel *>(index.model());
    const ASAM::LDF::LdfSignal *signal = model ? model->signalAt(index.row()) : nullptr;
    if (!signal)
        return nullptr;

    QWidget *editor = nullptr;
    switch (column) {
    case Lin_XIGBConfigSignalModel::RawColumn:
        editor = numberEditor(parent, signal->minimumRawValue(), signal->maximumRawValue());
        break;
    case Lin_XIGBConfigSignalModel::PhyColumn:
        editor = numberEditor(parent, signal->minimumPhyValue(), signal->maximumPhyValue());
        break;
    case Lin_XIGBConfigSignalModel::SymbolicColumn: {
        auto *box = new QComboBox(parent);
        box->setEditable(false);
        box->addItem(QStringLiteral("-"));
        box->addItems(signal->getValueDescriptionTextAll());
        editor = box;
        break;
    }
    default:
        return nullptr;
    }
    editor->installEventFilter(const_cast<Lin_XIGBSignalDelegate *>(this));
    return editor;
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
        text = line->text();
    } else if (auto *box = qobject_cast<QComboBox *>(editor)) {
        text = box->currentText();
    } else {
        QStyledItemDelegate::setModelData(editor, model, index);
        return;
    }
    qDebug().noquote() << QStringLiteral("value ") + text;
    model->setData(index, QVariant(text), Qt::EditRole);
}

void Lin_XIGBSignalDelegate::updateEditorGeometry(QWidget *editor,
                                                  const QStyleOptionViewItem &option,
                                                  const QModelIndex &index) const
{
    Q_UNUSED(index)
    editor->setGeometry(option.rect);
}

bool Lin_XIGBSignalDelegate::editorEvent(QEvent *event, QAbstractItemModel *model,
                                         const QStyleOptionViewItem &option,
                                         const QModelIndex &index)
{
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}
