/*
 * Merges bursts of scroll requests into one queued scroll of the trace view, and separately turns
 * a cell selection into text for copying.
 */
#include "udstracefollower.h"

#include <QAbstractItemView>

#include <algorithm>

UdsTraceFollower::UdsTraceFollower(QAbstractItemView *view, QObject *parent)
    : QObject(parent)
    , m_view(view)
{
}

void UdsTraceFollower::follow()
{
    if (m_pending)
        return;
    m_pending = true;
    QMetaObject::invokeMethod(this, &UdsTraceFollower::scrollNow, Qt::QueuedConnection);
}

void UdsTraceFollower::scrollNow()
{
    // Reset before the view is checked, so a later follow() can queue again. The view can be null
    // here once it has been destroyed.
    m_pending = false;
    if (!m_view)
        return;
    m_view->scrollToBottom();
    ++m_scrolls;
}

QString traceSelectionText(QModelIndexList indexes)
{
    // Cells of a table (one parent) are put in row order; those of a tree
    // keep the selection's order.
    const bool oneParent = std::all_of(indexes.cbegin(), indexes.cend(), [&](const QModelIndex &i) {
        // An empty selection never gets here, so first() is not called on an empty list.
        return i.parent() == indexes.first().parent();
    });
    if (oneParent) {
        std::sort(indexes.begin(), indexes.end(), [](const QModelIndex &a, const QModelIndex &b) {
            // Cells selected as (2,0), (1,1), (1,0) become (1,0), (1,1), (2,0), which puts cells
            // of one row side by side for the tab test below.
            return a.row() != b.row() ? a.row() < b.row() : a.column() < b.column();
        });
    }
    QString text;
    for (int i = 0; i < indexes.size(); ++i) {
        const QModelIndex &index = indexes.at(i);
        if (i > 0) {
            const QModelIndex &previous = indexes.at(i - 1);
            const bool sameRow = previous.parent() == index.parent() && previous.row() == index.row();
            text += sameRow ? QLatin1Char('\t') : QLatin1Char('\n');
        }
        if (index.column() == 0 && index.parent().isValid())
            text += QLatin1Char('\t');
        text += index.data(Qt::DisplayRole).toString();
    }
    return text;
}
