#pragma once

#include <QModelIndexList>
#include <QObject>
#include <QPointer>

class QAbstractItemView;

// Keeps a trace table at its last row while records arrive. A run logs
// records in bursts; the table scrolls once per turn of the event loop,
// after the burst, instead of once per record.
class UdsTraceFollower : public QObject
{
    Q_OBJECT

public:
    explicit UdsTraceFollower(QAbstractItemView *view, QObject *parent = nullptr);

    // Asks for a scroll to the bottom; many asks in one turn give one scroll.
    void follow();
    bool isPending() const { return m_pending; }
    int scrollCount() const { return m_scrolls; }

private:
    void scrollNow();

    QPointer<QAbstractItemView> m_view;
    bool m_pending = false;
    int m_scrolls = 0;
};

// The text "&Copy Text" puts on the clipboard: each cell's display text;
// cells of one row joined by tabs, rows by newlines, nothing after the last.
// Cells are taken in table order, whatever order they were selected in. A
// first-column cell of a child row gets a leading tab.
QString traceSelectionText(QModelIndexList indexes);
