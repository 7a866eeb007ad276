#pragma once

#include <QObject>
#include <QRect>
#include <QSize>

#include <functional>

class QMdiSubWindow;

// Puts a sub-window where it wants to be in its MDI area, made to fit: never
// smaller than its contents need, never larger than the area, and with its
// title bar inside the area, so that it can always be moved, resized and
// closed. An area that is not laid out yet has no size to fit to (a hidden
// viewport keeps Qt's default size): the window is then placed when it is
// first shown, by which time the area has its real size.
class MdiPlacement : public QObject
{
    Q_OBJECT

public:
    // Where the window wants to be in an area of the given size (an empty
    // size for a window in no area); an empty rectangle leaves the window
    // where it is.
    using Wanted = std::function<QRect(const QSize &area)>;

    // A later wish replaces one still waiting for its area.
    static void place(QMdiSubWindow *window, const Wanted &wanted);
    static void place(QMdiSubWindow *window, const QRect &wanted);
    // True while the window waits for its area to be laid out.
    static bool isPending(const QMdiSubWindow *window);

    // The wanted rectangle fitted to an area of the given size: shrunk to
    // the area, grown to the minimum, then moved no further than needed to
    // bring it inside, its top left corner first. An empty area bounds
    // nothing.
    static QRect fitted(const QRect &wanted, const QSize &minimum, const QSize &area);
    // The size the window's frame and contents need.
    static QSize minimumOf(const QMdiSubWindow *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    MdiPlacement(QMdiSubWindow *window, const Wanted &wanted);
    static void apply(QMdiSubWindow *window, const Wanted &wanted);

    QMdiSubWindow *const m_window;
    const Wanted m_wanted;
};
