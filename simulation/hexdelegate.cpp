/*
 * Connects a table view to the one-byte editor: the cell's text is loaded into a HexLineEdit, and
 * its inputValid signal drives storing and moving on. The slot emits commitData, on which the view
 * calls setModelData, and then closeEditor with the hint to edit the next item. The delegate keeps
 * no state between cells.
 */
#include "hexdelegate.h"

#include "hexlineedit.h"

#include <QtGlobal>

#include <new>

HexDelegate::HexDelegate(int bytesPerRow, QObject *parent) : QStyledItemDelegate(parent)
{
    Q_UNUSED(bytesPerRow)
}

HexDelegate::~HexDelegate() = default;

void HexDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                        const QModelIndex &index) const
{
    QStyledItemDelegate::paint(painter, option, index);
}

QSize HexDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    Q_UNUSED(option)
    Q_UNUSED(index)
    return QSize(CellWidth, CellHeight);
}

QWidget *HexDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                   const QModelIndex &index) const
{
    Q_UNUSED(option)
    Q_UNUSED(index)
    auto *editor = new (std::nothrow) HexLineEdit(parent);
    // The nothrow form returns null instead of throwing, and qFatal ends the program, so the
    // connect below has a valid editor.
    if (!editor)
        qFatal("Cannot allocate memory for delegate editor X{");
    connect(editor, &HexLineEdit::inputValid, this, &HexDelegate::onEditorValid);
    return editor;
}

void HexDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    auto *edit = qobject_cast<HexLineEdit *>(editor);
    if (!edit) {
        qCritical("[HexDelegate::setEditorData] cast to nullptr");
        return;
    }
    // Setting the text from code emits no textEdited, so loading a full byte does not at once
    // count as typed and close the editor.
    edit->setText(index.data(Qt::DisplayRole).toString());
}

void HexDelegate::setModelData(QWidget *editor, QAbstractItemModel *model,
                               const QModelIndex &index) const
{
    auto *edit = qobject_cast<HexLineEdit *>(editor);
    if (!edit) {
        qCritical("[HexDelegate::setModelData] cast to nullptr");
        return;
    }
    model->setData(index, edit->text(), Qt::EditRole);
}

void HexDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                       const QModelIndex &index) const
{
    Q_UNUSED(index)
    editor->setGeometry(option.rect);
}

void HexDelegate::onEditorValid()
{
    // The slot learns which editor finished from sender(), which is null when it is called
    // directly rather than through a signal; nothing is emitted then.
    auto *editor = qobject_cast<QWidget *>(sender());
    if (!editor)
        return;
    // Commit has to come before close, while the editor still holds the typed text.
    emit commitData(editor);
    emit closeEditor(editor, QAbstractItemDelegate::EditNextItem);
}
