/*
 * Sends events to a widget that has a right-click menu installed as its event filter, then checks
 * both sides: what reached the widget's own handlers and what the menu did. A context menu event
 * must pop the menu up and still arrive at the widget, whether its reason is the mouse or the
 * keyboard and whether or not the menu has entries. Key and left mouse presses must pass through
 * without opening it.
 */
#include "testregistry.h"

#include <simulation/rightclickmenu.h>

#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>
#include <QSignalSpy>
#include <QtTest>

namespace {

// A widget that counts what reaches its own handlers.
class Target : public QWidget
{
public:
    int contextMenus = 0;
    int keys = 0;
    int presses = 0;

protected:
    void contextMenuEvent(QContextMenuEvent *event) override
    {
        ++contextMenus;
        event->accept();
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        ++keys;
        event->accept();
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        ++presses;
        event->accept();
    }
};

} // namespace

class RightClickMenuTest : public QObject
{
    Q_OBJECT

private slots:
    void contextMenuOpensTheMenuAndReachesTheWidget_data();
    void contextMenuOpensTheMenuAndReachesTheWidget();
    void emptyMenuStillPopsUp();
    void otherEventsPassUntouched();
};

void RightClickMenuTest::contextMenuOpensTheMenuAndReachesTheWidget_data()
{
    QTest::addColumn<int>("reason");
    QTest::newRow("right mouse button") << int(QContextMenuEvent::Mouse);
    QTest::newRow("menu key") << int(QContextMenuEvent::Keyboard);
}

void RightClickMenuTest::contextMenuOpensTheMenuAndReachesTheWidget()
{
    QFETCH(int, reason);
    Target widget;
    widget.resize(200, 100);
    widget.show();
    RightClickMenu menu;
    QAction *save = menu.addAction(QStringLiteral("Save Frame"));
    QSignalSpy triggered(save, &QAction::triggered);
    widget.installEventFilter(&menu);

    const QPoint local(40, 30);
    const QPoint global = widget.mapToGlobal(local);
    QContextMenuEvent event(QContextMenuEvent::Reason(reason), local, global);
    // sendEvent() delivers before it returns, so the handler count can be read without waiting.
    // The menu's visibility is polled instead, which also covers a popup that is left to the event
    // loop.
    QApplication::sendEvent(&widget, &event);

    QCOMPARE(widget.contextMenus, 1);
    QTRY_VERIFY_WITH_TIMEOUT(menu.menu()->isVisible(), kTryTimeoutMs);
    QCOMPARE(menu.menu()->pos(), global);
    // The menu opens with no entry highlighted, for the keyboard reason as well as for the mouse.
    QCOMPARE(menu.menu()->activeAction(), nullptr);
    QCOMPARE(menu.menu()->actions(), QList<QAction *>{save});
    save->trigger();
    QCOMPARE(triggered.size(), 1);
    menu.menu()->hide();
}

void RightClickMenuTest::emptyMenuStillPopsUp()
{
    Target widget;
    widget.show();
    RightClickMenu menu;
    widget.installEventFilter(&menu);
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), widget.mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(&widget, &event);
    QTRY_VERIFY_WITH_TIMEOUT(menu.menu()->isVisible(), kTryTimeoutMs);
    QVERIFY(menu.menu()->actions().isEmpty());
    QCOMPARE(widget.contextMenus, 1);
    menu.menu()->hide();
}

void RightClickMenuTest::otherEventsPassUntouched()
{
    Target widget;
    widget.show();
    RightClickMenu menu;
    menu.addAction(QStringLiteral("Save Frame"));
    widget.installEventFilter(&menu);
    QTest::keyClick(&widget, Qt::Key_A);
    QTest::mouseClick(&widget, Qt::LeftButton);
    // keyClick() and mouseClick() send a press and a release, and Target counts the press, so one
    // click of either kind adds exactly 1.
    QCOMPARE(widget.keys, 1);
    QCOMPARE(widget.presses, 1);
    QVERIFY(!menu.menu()->isVisible());
}

CORVANE_TEST_CLASS(RightClickMenuTest);

#include "tst_rightclickmenu.moc"
