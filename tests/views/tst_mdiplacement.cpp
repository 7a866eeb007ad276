/*
 * Checks where measurement windows end up in an MDI area, first on plain rectangles through
 * MdiPlacement::fitted() and then with real windows. A new window reaches the area through the
 * project's addMdi signal, so the tests create the Area before the window. They show the area
 * before or after the window comes, since a placement asked for too early has to wait until the
 * area has its size. Expected positions are measured against the area's viewport, not against the
 * size asked for.
 */
#include "testregistry.h"

#include <device/xbusframe.h>
#include <project/iproject.h>
#include <simulation/simulationframe.h>
#include <simulation/simulationrootframe.h>
#include <simulation/simulationview.h>
#include <simulation/xblock.h>
#include <views/datawindow.h>
#include <views/graphicwindow.h>
#include <views/mdiplacement.h>

#include <QHeaderView>
#include <QLabel>
#include <QMdiArea>
#include <QTableWidget>
#include <QtTest>

namespace {

// An MDI area that takes the project's measurement windows, as the main
// window's does.
class Area
{
public:
    explicit Area(IProject *project)
    {
        // A signal without a receiver is lost, so an Area has to exist before the first window of
        // its project. With m_area as context the connection ends together with the area.
        QObject::connect(project, &IProject::addMdi, &m_area,
                         [this](QMdiSubWindow *window) { m_area.addSubWindow(window); });
    }
    void show(const QSize &size)
    {
        m_area.resize(size);
        m_area.show();
        // Waiting here lets the layout happen, so callers can read geometry afterwards. On a
        // timeout QVERIFY leaves just this helper: the test is marked as failed but runs on.
        QVERIFY(QTest::qWaitForWindowExposed(&m_area));
    }
    // Starts at 0,0 because sub-window geometry is relative to the viewport.
    QRect rect() const { return QRect(QPoint(0, 0), m_area.viewport()->size()); }
    QWidget *viewport() const { return m_area.viewport(); }

private:
    QMdiArea m_area;
};

// Where a widget of a sub-window lies in the area.
QRect rectInArea(const QWidget *widget, const Area &area)
{
    // The widget has to be inside this area already, as mapTo() needs the viewport among its
    // parents. The size is not clipped, so a part that sticks out shows in the result.
    return QRect(widget->mapTo(area.viewport(), QPoint(0, 0)), widget->size());
}

} // namespace

// Measurement windows come up usable: inside the area, at the size their
// contents need at least, wherever the area is in its own start-up.
class MdiPlacementTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void fitted_data();
    void fitted();
    void dataWindowTakesItsPlaceInTheLaidOutArea_data();
    void dataWindowTakesItsPlaceInTheLaidOutArea();
    void graphicWindowFromTheMenuFitsTheArea_data();
    void graphicWindowFromTheMenuFitsTheArea();
    void laterWishReplacesOneWaitingForTheArea();
};

void MdiPlacementTest::init()
{
    WindowIndexPool::graphicWindows().used = 0;
    // Needed by root->newWindow() in the graphic window test; data windows are created directly
    // and need no creator.
    SimulationFrame::setWindowCreator(
        SimulationFrame::GraphicWindowKind,
        [](IProject *project, int interfaceIndex, const QString &title) -> MdiWindow * {
            return new GraphicWindow(project, interfaceIndex, title);
        });
}

void MdiPlacementTest::cleanup()
{
    SimulationFrame::setWindowCreator(SimulationFrame::GraphicWindowKind, nullptr);
}

void MdiPlacementTest::fitted_data()
{
    QTest::addColumn<QRect>("wanted");
    QTest::addColumn<QSize>("minimum");
    QTest::addColumn<QSize>("area");
    QTest::addColumn<QRect>("expected");
    QTest::newRow("fits as it is") << QRect(100, 100, 1000, 600) << QSize(300, 200) << QSize(1280, 760)
                                   << QRect(100, 100, 1000, 600);
    QTest::newRow("wider and higher than the area fills it")
        << QRect(100, 100, 1000, 600) << QSize(300, 200) << QSize(800, 500) << QRect(0, 0, 800, 500);
    // The size fits, so only the position changes: x becomes 1000 - 400 = 600 and y becomes 600 -
    // 300 = 300.
    QTest::newRow("sticking out right and below moves in")
        << QRect(700, 400, 400, 300) << QSize(100, 100) << QSize(1000, 600) << QRect(600, 300, 400, 300);
    QTest::newRow("left of and above the area moves in")
        << QRect(-50, -20, 400, 300) << QSize(100, 100) << QSize(1000, 600) << QRect(0, 0, 400, 300);
    // Grown to 120 by 90, it still ends at x 320 and y 99 inside the area, so it is not moved.
    QTest::newRow("smaller than its contents grows")
        << QRect(200, 9, 66, 9) << QSize(120, 90) << QSize(1000, 600) << QRect(200, 9, 120, 90);
    // The minimum wins over the area: 300 by 200 is kept in an area of 250 by 150, and the
    // overhang goes right and down.
    QTest::newRow("contents larger than the area keep the title bar at the top left")
        << QRect(50, 50, 100, 100) << QSize(300, 200) << QSize(250, 150) << QRect(0, 0, 300, 200);
    // QSize() is invalid and stands for an area without a size yet: the width is raised to 1200,
    // the height of 600 is enough, and the position stays.
    QTest::newRow("no area bounds only by the contents")
        << QRect(100, 100, 1000, 600) << QSize(1200, 100) << QSize() << QRect(100, 100, 1200, 600);
}

void MdiPlacementTest::fitted()
{
    QFETCH(QRect, wanted);
    QFETCH(QSize, minimum);
    QFETCH(QSize, area);
    QFETCH(QRect, expected);
    QCOMPARE(MdiPlacement::fitted(wanted, minimum, area), expected);
}

void MdiPlacementTest::dataWindowTakesItsPlaceInTheLaidOutArea_data()
{
    QTest::addColumn<QSize>("areaSize");
    QTest::addColumn<bool>("areaShownFirst");
    QTest::addColumn<bool>("asTheDataWindowWants");
    QTest::newRow("opened in a shown area") << QSize(1100, 720) << true << true;
    // A project restores its windows while the main window is built, before
    // its area has been laid out.
    QTest::newRow("restored before the area is laid out") << QSize(1100, 720) << false << true;
    // The window's own wish starts at x 200 and is about 170 wide, which ends beyond 260, so just
    // the general limits are checked.
    QTest::newRow("restored into an area too small for a third of it")
        << QSize(260, 150) << false << false;
}

void MdiPlacementTest::dataWindowTakesItsPlaceInTheLaidOutArea()
{
    QFETCH(QSize, areaSize);
    QFETCH(bool, areaShownFirst);
    QFETCH(bool, asTheDataWindowWants);
    IProject project(nullptr, QString());
    // Declared after the project and so destroyed before it, along with the sub-windows the area
    // owns.
    Area area(&project);
    if (areaShownFirst)
        area.show(areaSize);
    auto *window = new DataWindow(&project, BusCan1, QStringLiteral("DataWindow_1@0"));
    window->show();
    if (!areaShownFirst)
        area.show(areaSize);

    const QSize viewport = area.rect().size();
    const QRect geometry = window->geometry();
    if (asTheDataWindowWants) {
        // The comparison is exact, so these integer steps have to match the window's own. A
        // viewport of 1100 by 720 gives 1099 and 719, hence the rectangle 200, 239, 732, 239.
        const int width = viewport.width() - 1;
        const int height = viewport.height() - 1;
        QCOMPARE(geometry, QRect(200, height / 3, 4 * width / 6, height / 3));
    }
    QVERIFY2(area.rect().contains(geometry), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                            .arg(geometry.x()).arg(geometry.y())
                                                            .arg(geometry.width()).arg(geometry.height())));
    // Fitting into the area must not squeeze the window below what its contents need.
    QVERIFY(geometry.width() >= window->minimumSizeHint().width());
    QVERIFY(geometry.height() >= window->minimumSizeHint().height());
    // The table shows its header and at least a row.
    QVERIFY(area.rect().contains(rectInArea(window->table(), area)));
    // The table's viewport leaves out the header, so this height is what remains for rows.
    QVERIFY(window->table()->viewport()->height() >= window->table()->verticalHeader()->defaultSectionSize());
}

void MdiPlacementTest::graphicWindowFromTheMenuFitsTheArea_data()
{
    QTest::addColumn<QSize>("areaSize");
    QTest::addColumn<bool>("areaShownFirst");
    QTest::newRow("a large area keeps the window's own geometry") << QSize(1280, 760) << true;
    QTest::newRow("a small area") << QSize(800, 500) << true;
    QTest::newRow("a small area laid out after the window came") << QSize(800, 500) << false;
    // The wanted rectangle ends at x 1100 and y 700, so here only the width forces a change.
    QTest::newRow("as high as the window but narrower") << QSize(900, 760) << true;
}

void MdiPlacementTest::graphicWindowFromTheMenuFitsTheArea()
{
    QFETCH(QSize, areaSize);
    QFETCH(bool, areaShownFirst);
    IProject project(nullptr, QString());
    Area area(&project);
    if (areaShownFirst)
        area.show(areaSize);
    SimulationView view(&project, BusCan1);
    auto *root = static_cast<SimulationRootFrame *>(view.rootBlock()->frame());
    auto *window = qobject_cast<GraphicWindow *>(root->newWindow(SimulationFrame::GraphicWindowKind, QString()));
    QVERIFY(window);
    if (!areaShownFirst)
        area.show(areaSize);
    // Delivers events still queued, such as layout requests, before geometry is read.
    QCoreApplication::sendPostedEvents();

    const QRect wanted(100, 100, 1000, 600);
    // Decided by the real viewport, which can be smaller than the size in the data row.
    if (area.rect().contains(wanted))
        QCOMPARE(window->geometry(), wanted);
    else
        QVERIFY(area.rect().contains(window->geometry()));
    // The range read-out under the signal list is within reach.
    QVERIFY(window->textLabel()->isVisible());
    // isVisible() is also true for a label that lies outside the area, so its rectangle is checked
    // as well.
    QVERIFY(area.rect().contains(rectInArea(window->textLabel(), area)));
    QVERIFY(window->textLabel()->text().contains(QLatin1String("End:")));
}

void MdiPlacementTest::laterWishReplacesOneWaitingForTheArea()
{
    IProject project(nullptr, QString());
    Area area(&project);
    auto *window = new DataWindow(&project, BusCan1, QStringLiteral("DataWindow_1@0"));
    // The window has already asked for a place of its own, which is waiting because the area has
    // not been shown.
    QVERIFY(MdiPlacement::isPending(window));
    MdiPlacement::place(window, QRect(10, 20, 400, 300));
    window->show();
    area.show(QSize(1000, 700));
    QVERIFY(!MdiPlacement::isPending(window));
    // The first wish would have put the window at x 200. The later one fits into the area as it
    // is, so it has to arrive unchanged.
    QCOMPARE(window->geometry(), QRect(10, 20, 400, 300));
}

CORVANE_TEST_CLASS(MdiPlacementTest);

#include "tst_mdiplacement.moc"
