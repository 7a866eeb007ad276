#pragma once

// Editing a table cell as a user does: through the table's own delegate,
// its editor, and the hint the editor shows when it refuses the text.

#include <settings/typednumber.h>

#include <QAbstractItemDelegate>
#include <QLabel>
#include <QStyleOptionViewItem>
#include <QTableView>

#include <memory>

namespace GeneratorTest {

// Opens the delegate's editor on cell, loaded from the cell; edit(editor)
// types or picks in it and returns what went wrong, empty when nothing did;
// then the editor is committed. Returns that problem, or the hint the
// table shows, empty when none.
template <typename Edit>
QString editCell(QTableView *table, const QModelIndex &cell, Edit edit)
{
    // The hint of an earlier refusal stays a few seconds: it must not count.
    for (QLabel *label : table->window()->findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (label->windowType() == Qt::ToolTip)
            label->hide();
    }
    QAbstractItemDelegate *delegate = table->itemDelegate();
    std::unique_ptr<QWidget> editor(delegate->createEditor(table->viewport(), QStyleOptionViewItem(), cell));
    if (!editor)
        return QStringLiteral("no editor");
    delegate->setEditorData(editor.get(), cell);
    const QString problem = edit(editor.get());
    if (!problem.isEmpty())
        return problem;
    delegate->setModelData(editor.get(), table->model(), cell);
    return TypedNumber::shownHint(table);
}

} // namespace GeneratorTest
