#include "mdiplacement.h"

#include <QEvent>
#include <QMdiSubWindow>

MdiPlacement::MdiPlacement(QMdiSubWindow *window, const Wanted &wanted)
    : QObject(window), m_window(window), m_wanted(wanted)
{
    window->installEventFilter(this);
}

void MdiPlacement::place(QMdiSubWindow *window, const Wanted &wanted)
{
    if (!window || !wanted)
        return;
    delete window->findChild<MdiPlacement *>(QString(), Qt::FindDirectChildrenOnly);
    const QWidget *area = window->parentWidget();
    if (!area || area->isVisible()) {
        apply(window, wanted);
        return;
    }
    new MdiPlacement(window, wanted);
}

void MdiPlacement::place(QMdiSubWindow *window, const QRect &wanted)
{
    place(window, [wanted](const QSize &) { return wanted; });
}

bool MdiPlacement::isPending(const QMdiSubWindow *window)
{
    return window && window->findChild<MdiPlacement *>(QString(), Qt::FindDirectChildrenOnly);
}

QRect MdiPlacement::fitted(const QRect &wanted, const QSize &minimum, const QSize &area)
{
    const bool bounded = !area.isEmpty();
    QSize size = wanted.size();
    if (bounded)
        size = size.boundedTo(area);
    size = size.expandedTo(minimum);
    QPoint topLeft = wanted.topLeft();
    if (bounded) {
        // A window larger than the area, for contents that need more than
        // it has, keeps its title bar at the top of the area.
        topLeft.setX(qBound(0, topLeft.x(), qMax(0, area.width() - size.width())));
        topLeft.setY(qBound(0, topLeft.y(), qMax(0, area.height() - size.height())));
    }
    return QRect(topLeft, size);
}

QSize MdiPlacement::minimumOf(const QMdiSubWindow *window)
{
    return window->minimumSizeHint().expandedTo(window->minimumSize());
}

void MdiPlacement::apply(QMdiSubWindow *window, const Wanted &wanted)
{
    const QWidget *area = window->parentWidget();
    const QSize areaSize = area ? area->size() : QSize();
    const QRect rect = wanted(areaSize);
    if (rect.isEmpty())
        return;
    window->setGeometry(fitted(rect, minimumOf(window), areaSize));
}

bool MdiPlacement::eventFilter(QObject *watched, QEvent *event)
{
    // A sub-window is shown only in a visible area: its parent has been
    // laid out by now.
    if (watched != m_window || event->type() != QEvent::Show)
        return QObject::eventFilter(watched, event);
    QMdiSubWindow *window = m_window;
    const Wanted wanted = m_wanted;
    // Done once: the window no longer counts as waiting. Qt skips a filter
    // removed while the event passes the filters.
    window->removeEventFilter(this);
    delete this;
    apply(window, wanted);
    return false;
}
