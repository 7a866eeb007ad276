/*
 * Plots signal values over time, with a signal table beside the plot and one axis rect for each
 * curve. addSignal builds a curve with its rect, tracer, label and table row, tied together by a
 * key such as "Speed%1". Incoming values enter through updateSignalValue, which moves the time
 * axes, finds the curves by the part of their name before the percent sign and appends a point to
 * each. The axis mode and the check boxes only decide which rects stand in the plot's layout; a
 * rect taken out keeps its curve. m_mainRect is null while no curve's rect is shown.
 */
#include "graphicwindow.h"

#include <settings/settingsmanager.h>
#include <project/iproject.h>

#include "graphicwindowplot.h"
#include "mdiplacement.h"

#include <QAction>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMutexLocker>
#include <QSplitter>
#include <QStyle>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

// The window's images live in this static library, whose resource object
// the linker keeps only when something refers to it. Q_INIT_RESOURCE may
// not stand inside a namespace.
static void initGraphicWindowResources()
{
    // The static's initializer runs once per process, so further windows skip the registration.
    static const bool done = [] {
        Q_INIT_RESOURCE(graphicwindow);
        return true;
    }();
    Q_UNUSED(done)
}

const QString graphicWindowTypeName = QStringLiteral("GraphicWindow");
// These texts are menu labels and also what switchMode compares the sender's text with. A label
// that matches neither of the other two is taken as separate axis mode.
const QString singleAxisModeText = QStringLiteral("Single Axis Mode");
const QString allAxisModeText = QStringLiteral("All Axis Mode");
const QString separateAxisModeText = QStringLiteral("Separate Axis Mode");

namespace {

const QColor kPalette[GraphicWindow::PaletteSize] = {
    QColor(18, 102, 22),  QColor(255, 0, 255),  QColor(204, 174, 16), QColor(68, 32, 34),
    QColor(145, 118, 111), QColor(129, 43, 213), QColor(196, 60, 109), QColor(34, 17, 102),
    QColor(122, 106, 255), QColor(102, 0, 102), QColor(255, 102, 0)};

// Bottom margins in pixels: the lowest rect needs room for its tick labels and axis label, the
// rects above it only a small gap.
constexpr int kLastRectBottomMargin = 25;
constexpr int kInnerRectBottomMargin = 8;
constexpr int kRectTopMargin = 6;
// Frame time units between two scrolls of the time axes.
constexpr qint64 kRedrawInterval = 100;
// Taken off the newest time to get the right edge of the time axes: 100 units after the start, the
// edge stands at 99.75.
constexpr double kRightEdgeGap = 0.25;

// Keys of frames reach the curves whose name matches up to the first "%".
QString beforePercent(const QString &text)
{
    // "Speed%2" gives "Speed"; a text without a percent sign comes back whole.
    const int at = text.indexOf(QLatin1Char('%'));
    return at < 0 ? text : text.left(at);
}

QIcon iconAt(const char *path)
{
    return QIcon(QString::fromLatin1(path));
}

} // namespace

GraphicWindow::GraphicWindow(IProject *project, int interfaceIndex, const QString &title)
    : MdiWindow(GraphicKind, ":/images/tb_graphicWindow.png", project, interfaceIndex,
                graphicWindowTypeName + QLatin1Char('s'), title),
      m_interfaceIndex(interfaceIndex)
{
    // The numbers are cast straight to QCPGraph::LineStyle and, in the next map, to
    // QCPScatterStyle::ScatterShape. The names must match the menu texts exactly, since the slots
    // look the style up by the text of the chosen action.
    m_lineStyles = {{QStringLiteral("None"), 0},      {QStringLiteral("Line"), 1},
                    {QStringLiteral("StepLeft"), 2},  {QStringLiteral("StepRight"), 3},
                    {QStringLiteral("StepCenter"), 4}, {QStringLiteral("Impulse"), 5}};
    m_dotStyles = {{QStringLiteral("Cross"), 2},   {QStringLiteral("Plus"), 3},
                   {QStringLiteral("Circle"), 4},  {QStringLiteral("Disc"), 5},
                   {QStringLiteral("Square"), 6},  {QStringLiteral("Diamond"), 7},
                   {QStringLiteral("Triangle"), 9}, {QStringLiteral("Custom"), 17}};
    qRegisterMetaType<QCPAxisRect *>("QCPAxisRect*");
    initGraphicWindowResources();
    setMaxPointsPerCurve(SettingsManager::value(QStringLiteral("graphicPointsPerCurve"),
                                                DefaultMaxPointsPerCurve)
                             .toInt());
    // Builds the plot, the table and the menus, so it has to run before anything that uses them.
    initWindow();
    loadConfig();
}

GraphicWindow::~GraphicWindow()
{
    // The plot is a child widget, so it still exists here and is destroyed later by the base
    // class. removeItem deletes the line, which is why both pointers are cleared afterwards.
    if (m_plot) {
        if (m_firstLine)
            m_plot->removeItem(m_firstLine);
        if (m_secondLine)
            m_plot->removeItem(m_secondLine);
    }
    m_firstLine = m_secondLine = nullptr;
    qDeleteAll(m_curveEntries);
    m_curveEntries.clear();
}

void GraphicWindow::setMaxPointsPerCurve(int points)
{
    // A stored setting that is no number reads as 0 and so becomes 1000.
    m_maxPoints = qBound(1000, points, 50000000);
}

QColor GraphicWindow::curveColour(int index)
{
    // The second modulo brings negative indexes into range as well: -1 gives the last colour, and
    // PaletteSize gives the first again.
    const int n = ((index % PaletteSize) + PaletteSize) % PaletteSize;
    return kPalette[n];
}

void GraphicWindow::initWindow()
{
    // The tool bar comes first so that it stands above the contents. createContentWidget then
    // makes the plot and the table, which the rest of this method connects to.
    buildToolBar();
    contentLayout()->addWidget(createContentWidget());

    // Text for the time before the first replot. The division is a fixed 0.2 here, because the
    // ticks it is otherwise read from are not laid out yet.
    const QCPRange range = m_plot->axisRect(0)->axis(QCPAxis::atBottom)->range();
    m_textLabel->setText(QStringLiteral("  Begin: ") + QString::number(range.lower, 'f', 6)
                         + QStringLiteral(" ms\n  End: ") + QString::number(range.upper, 'f', 6)
                         + QStringLiteral(" ms\n  Div: ") + QString::number(0.2, 'f', 6)
                         + QStringLiteral(" ms"));

    m_addAction = menu()->addAction(tr("Add Signal"));
    m_removeAction = menu()->addAction(tr("Remove Signal"));
    m_changeValueAction = menu()->addAction(tr("Change Value"));
    m_changeValueAction->setVisible(m_interfaceIndex == BusFlexRay1);
    fillLineStyleMenu(menu()->addMenu(tr("Line Style")));
    fillDotStyleMenu(menu()->addMenu(tr("Dot Style")));

    connectRangeTrigger();
    connect(m_plot, &QCustomPlot::mouseWheel, this, &GraphicWindow::mouseWheelTrigger);
    connect(m_plot, &QCustomPlot::mousePress, this, &GraphicWindow::mousePressedTrigger);
    connect(m_plot, &QCustomPlot::mouseMove, this, &GraphicWindow::moveLocation);
    connect(m_plot, &QCustomPlot::mouseRelease, this, &GraphicWindow::mouseReleaseTrigger);
    // The division comes from the tick coordinates, which a replot lays out.
    connect(m_plot, &QCustomPlot::afterReplot, this, [this]() {
        if (m_cursorType == NoCursor)
            updateRangeLabel();
    });
    // Runs at the start of a replot, so the dots are thinned for the time range about to be drawn.
    connect(m_plot, &QCustomPlot::beforeReplot, this, &GraphicWindow::thinDots);
    connect(m_addAction, &QAction::triggered, this, &GraphicWindow::onAddSignal);
    connect(m_removeAction, &QAction::triggered, this, &GraphicWindow::onRemoveSignal);
    connect(m_changeValueAction, &QAction::triggered, this, &GraphicWindow::signalValueChange);
    connect(m_signalTable, &QTableWidget::itemChanged, this, &GraphicWindow::changeSignalName);

    // Never placed in the layout: its time axis only links the others.
    m_masterRect = new QCPAxisRect(m_plot, true);
    m_masterRect->setVisible(false);

    // Fitted to the contents just built.
    MdiPlacement::place(this, [this](const QSize &area) {
        // An area of 1600 by 800 gives a window of 1200 by 600, set off 100 pixels from the
        // parent's corner. Without a parent or an area there is nothing to measure by, and the
        // null rectangle says so.
        const QWidget *parent = parentWidget();
        if (!parent || area.isEmpty())
            return QRect();
        return QRect(parent->pos() + QPoint(100, 100),
                     QSize(3 * area.width() / 4, 3 * area.height() / 4));
    });
}

void GraphicWindow::buildToolBar()
{
    auto *bar = new QToolBar(this);
    const int iconSide = style()->pixelMetric(QStyle::PM_SmallIconSize);
    bar->setIconSize(QSize(iconSide, iconSide));
    bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    setToolBar(bar);
    contentLayout()->addWidget(bar);

    m_pauseAction = bar->addAction(iconAt(":images/tb_pause.png"), tr("Pause the Plot"));
    m_pauseAction->setCheckable(true);
    connect(m_pauseAction, &QAction::triggered, this, &GraphicWindow::setPause);
    bar->addSeparator();

    m_cursorButton = new QToolButton(bar);
    m_cursorButton->setPopupMode(QToolButton::InstantPopup);
    m_cursorButton->setIcon(iconAt(":images/no_cursor.png"));
    m_cursorButton->setToolTip(tr("Cursor"));
    auto *cursorMenu = new QMenu(m_cursorButton);
    QAction *noCursor = cursorMenu->addAction(iconAt(":images/no_cursor.png"), tr("No Cursor"));
    QAction *measurement = cursorMenu->addAction(iconAt(":images/measurement_cursor.png"),
                                                 tr("Measurement Cursor"));
    measurement->setShortcut(QKeySequence(QStringLiteral("ctrl+.")));
    QAction *difference = cursorMenu->addAction(iconAt(":images/difference_cursor.png"),
                                                tr("Difference Cursor"));
    difference->setShortcut(QKeySequence(QStringLiteral("ctrl+,")));
    for (QAction *action : {noCursor, measurement, difference}) {
        // Limits the keys to the window that has the focus. With the default scope, two graphic
        // windows inside one main window would both claim them, and Qt would treat the shortcut as
        // ambiguous.
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        // The shortcut belongs to a widget that holds the action, so the window takes it too, and
        // the keys work while the menu is closed.
        addAction(action);
        connect(action, &QAction::triggered, this, &GraphicWindow::switchCursorType);
    }
    m_cursorButton->setMenu(cursorMenu);
    bar->addWidget(m_cursorButton);
    bar->addSeparator();

    m_axisModeButton = new QToolButton(bar);
    m_axisModeButton->setPopupMode(QToolButton::InstantPopup);
    m_axisModeButton->setIcon(iconAt(":images/single_axis_mode.png"));
    m_axisModeButton->setToolTip(tr("Axis Mode"));
    auto *modeMenu = new QMenu(m_axisModeButton);
    m_singleAxisAction = modeMenu->addAction(iconAt(":images/single_axis_mode.png"),
                                             singleAxisModeText);
    m_separateAxisAction = modeMenu->addAction(iconAt(":images/seperate_axis_mode.png"),
                                               separateAxisModeText);
    connect(m_singleAxisAction, &QAction::triggered, this, &GraphicWindow::switchMode);
    connect(m_separateAxisAction, &QAction::triggered, this, &GraphicWindow::switchMode);
    m_axisModeButton->setMenu(modeMenu);
    bar->addWidget(m_axisModeButton);
    bar->addSeparator();
}

void GraphicWindow::fillLineStyleMenu(QMenu *menu)
{
    // The texts are the keys of m_lineStyles. They stay untranslated, because a text missing from
    // the map falls back to 0, which draws no line.
    const QList<QPair<const char *, QString>> entries = {
        {":images/none.png", QStringLiteral("None")},
        {":images/line.png", QStringLiteral("Line")},
        {":images/stepLeft.png", QStringLiteral("StepLeft")},
        {":images/stepRight.png", QStringLiteral("StepRight")},
        {":images/stepCenter.png", QStringLiteral("StepCenter")},
        {":images/impulse.png", QStringLiteral("Impulse")}};
    for (const auto &entry : entries) {
        QAction *action = menu->addAction(iconAt(entry.first), entry.second);
        connect(action, &QAction::triggered, this, &GraphicWindow::lineStyleChanged);
    }
}

void GraphicWindow::fillDotStyleMenu(QMenu *menu)
{
    // The texts are the keys of m_dotStyles, as with the line styles. "Custom" has no image, so
    // its null path leads to an entry of text alone.
    const QList<QPair<const char *, QString>> entries = {
        {":images/cross.png", QStringLiteral("Cross")},
        {":images/plus.png", QStringLiteral("Plus")},
        {":images/circle.png", QStringLiteral("Circle")},
        {":images/disc.png", QStringLiteral("Disc")},
        {":images/square.png", QStringLiteral("Square")},
        {":images/diamond.png", QStringLiteral("Diamond")},
        {":images/triangle.png", QStringLiteral("Triangle")},
        {nullptr, QStringLiteral("Custom")}};
    for (const auto &entry : entries) {
        QAction *action = entry.first ? menu->addAction(iconAt(entry.first), entry.second)
                                      : menu->addAction(entry.second);
        connect(action, &QAction::triggered, this, &GraphicWindow::dotStyleChanged);
    }
}

QWidget *GraphicWindow::createContentWidget()
{
    m_splitter = new QSplitter(this);
    auto *leftPane = new QWidget;
    auto *leftLayout = new QVBoxLayout(leftPane);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    // Created under the splitter, but adding it to the left layout moves it into the left pane.
    m_signalTable = new QTableWidget(m_splitter);
    m_textLabel = new QLabel(leftPane);
    m_textLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    leftLayout->addWidget(m_signalTable);
    leftLayout->addWidget(m_textLabel);

    m_plot = new QCustomPlot(m_splitter);
    m_cursorText = new QCPItemText(m_plot);
    m_cursorText->setVisible(false);
    m_cursorText->setClipToAxisRect(false);
    // Rects sharing this group get equal left and right margins, however wide their value labels
    // are, so that the same time stands at the same x in stacked rects.
    m_marginGroup = new QCPMarginGroup(m_plot);

    // The splitter and the plot report to the same slot, which tells them apart by the sender.
    m_splitter->setContextMenuPolicy(Qt::CustomContextMenu);
    m_plot->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_splitter, &QWidget::customContextMenuRequested, this,
            &GraphicWindow::customMenuRequested);
    connect(m_plot, &QWidget::customContextMenuRequested, this,
            &GraphicWindow::customMenuRequested);

    m_signalTable->setFrameShape(QFrame::NoFrame);
    m_signalTable->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_signalTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_signalTable->verticalHeader()->hide();
    m_signalTable->setColumnCount(3);
    m_signalTable->setHorizontalHeaderLabels(
        {QString(), QString(), QStringLiteral("Signal List")});
    m_signalTable->setColumnWidth(DisplayColumn, 20);
    m_signalTable->setColumnWidth(ColourColumn, 20);
    m_signalTable->setColumnWidth(NameColumn, 30);
    m_signalTable->horizontalHeader()->setStretchLastSection(true);
    m_signalTable->setFocusPolicy(Qt::StrongFocus);
    connect(m_signalTable, &QAbstractItemView::clicked, this,
            &GraphicWindow::singleSignalSelected);

    m_plot->axisRect(0)->axis(QCPAxis::atBottom)->setLabel(QStringLiteral("time(ms)"));
    // With tracking off, the plot gets mouse moves only while a button is held down.
    m_plot->setMouseTracking(false);
    m_plot->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_plot->setLocale(QLocale(QLocale::English, QLocale::UnitedKingdom));
    m_plot->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom | QCP::iMultiSelect
                            | QCP::iSelectPlottables);

    // Added in this order, the left pane comes first and the plot second, although the plot was
    // already created as a child of the splitter.
    m_splitter->addWidget(leftPane);
    m_splitter->addWidget(m_plot);
    const int width = parentWidget() ? parentWidget()->width() : 1000;
    // The sizes work as a ratio of one to three. The stretch factors then give extra width to the
    // plot when the window grows, while the table keeps its own.
    m_splitter->setSizes({width / 6, width / 2});
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    return m_splitter;
}

// A negative index means that none is held. Testing for it also keeps it from turning into a huge
// number in the cast to unsigned.
void GraphicWindow::releaseWindowIndex()
{
    if (windowIndex() >= 0)
        WindowIndexPool::graphicWindows().release(unsigned(windowIndex()));
}

// --- layout of the axis rects ------------------------------------------------

bool GraphicWindow::inLayout(const QCPAxisRect *rect) const
{
    // A rect that was taken out of the grid still belongs to the plot but has no layout, so this
    // tells shown rects from parked ones.
    return rect && rect->layout() == m_plot->plotLayout();
}

QCPAxisRect *GraphicWindow::lastLayoutRect() const
{
    // axisRects walks the plot's layout only, so parked rects and the master rect are not in it.
    // With a single column, its last entry is the bottom row.
    const QList<QCPAxisRect *> rects = m_plot->axisRects();
    return rects.isEmpty() ? nullptr : rects.last();
}

void GraphicWindow::clearLayout()
{
    // The curves' rects must be taken out before the grid is cleared, because clear deletes what
    // it still holds and m_axisRects would be left with dangling pointers. What clear does delete
    // is the plot's default rect or one made by placeEmptyRect, neither of which is in the map.
    QCPLayoutGrid *grid = m_plot->plotLayout();
    for (QCPAxisRect *rect : qAsConst(m_axisRects)) {
        if (inLayout(rect)) {
            grid->take(rect);
            rect->setVisible(false);
        }
    }
    grid->clear();
}

void GraphicWindow::placeRect(QCPAxisRect *rect, int row)
{
    QCPLayoutGrid *grid = m_plot->plotLayout();
    // Empty rows are dropped first, so row counts only occupied rows. A row past the end is
    // brought back to it: row 5 in a grid of two rows lands at row 2, below both.
    grid->simplify();
    const int at = qBound(0, row, grid->rowCount());
    grid->insertRow(at);
    grid->addElement(at, 0, rect);
    rect->setVisible(true);
}

void GraphicWindow::placeEmptyRect()
{
    // Stands in while no curve is shown, so that the plot keeps a rect 0 with a time axis. It is
    // not entered in m_axisRects and m_mainRect stays null; that makes the next shown curve clear
    // the layout, which deletes this rect.
    auto *rect = new QCPAxisRect(m_plot, true);
    rect->setAutoMargins(QCP::msLeft | QCP::msRight);
    rect->setMargins(QMargins(0, kRectTopMargin, 0, kLastRectBottomMargin));
    rect->setMarginGroup(QCP::msLeft | QCP::msRight, m_marginGroup);
    placeRect(rect, 0);
    linkTimeAxes(rect, m_masterRect);
    // The link passes on later changes only, so the present range has to be copied once.
    rect->axis(QCPAxis::atBottom)->setRange(m_masterRect->axis(QCPAxis::atBottom)->range());
}

void GraphicWindow::setTimeTicksShown(QCPAxisRect *rect, bool shown)
{
    if (!rect)
        return;
    // Leaving top and bottom out of the automatic margins is what makes the fixed values below
    // take effect.
    rect->setAutoMargins(QCP::msLeft | QCP::msRight);
    rect->setMargins(QMargins(0, kRectTopMargin, 0,
                              shown ? kLastRectBottomMargin : kInnerRectBottomMargin));
    rect->axis(QCPAxis::atBottom)->setTickLabels(shown);
}

void GraphicWindow::linkTimeAxes(QCPAxisRect *a, QCPAxisRect *b)
{
    if (!a || !b || a == b)
        return;
    // Each rect is linked both ways with the master rect, so a change in one reaches the others
    // through it, those outside the layout included. The exchange ends by itself, since setRange
    // emits nothing when the range is already the same. Unique connections allow the same pair to
    // be linked again.
    QCPAxis *first = a->axis(QCPAxis::atBottom);
    QCPAxis *second = b->axis(QCPAxis::atBottom);
    const auto changed = qOverload<const QCPRange &>(&QCPAxis::rangeChanged);
    const auto set = qOverload<const QCPRange &>(&QCPAxis::setRange);
    connect(first, changed, second, set, Qt::UniqueConnection);
    connect(second, changed, first, set, Qt::UniqueConnection);
}

void GraphicWindow::connectRangeTrigger()
{
    // Listening to the top rect is enough, as linked axes change together. This is called again
    // after layout changes, because another rect may have moved to the top; the unique connection
    // keeps a repeated call from running the slot twice.
    if (m_plot->axisRectCount() == 0)
        return;
    connect(m_plot->axisRect(0)->axis(QCPAxis::atBottom),
            qOverload<const QCPRange &>(&QCPAxis::rangeChanged), this,
            &GraphicWindow::rangeChangedTrigger, Qt::UniqueConnection);
}

void GraphicWindow::attachLinesToFirstRect()
{
    // Called after layout changes, when the rect that was on top may have been taken out or
    // replaced.
    if (m_plot->axisRectCount() > 0)
        changeLineAxis(m_plot->axisRect(0));
}

QCPAxisRect *GraphicWindow::createAxisRect(int row, const QString &key, int colourIndex)
{
    // Without a main rect the layout holds only a placeholder, which must not remain beside the
    // new curve's rect.
    if (!m_mainRect)
        clearLayout();
    auto *rect = new QCPAxisRect(m_plot, true);
    placeRect(rect, row);
    m_axisRects.insert(key, rect);

    // The very first rect gets the range from -500 to 0, because the position 0 is aligned to its
    // right end.
    QCPAxis *timeAxis = rect->axis(QCPAxis::atBottom);
    // A new rect joins the others at the range they show.
    if (m_mainRect)
        timeAxis->setRange(m_mainRect->axis(QCPAxis::atBottom)->range());
    else
        timeAxis->setRange(0, 500, Qt::AlignRight);
    attachLinesToFirstRect();

    rect->setMarginGroup(QCP::msLeft | QCP::msRight, m_marginGroup);
    // Read after placeRect, since only the layout tells whether the new rect ended up at the
    // bottom.
    const bool last = lastLayoutRect() == rect;
    setTimeTicksShown(rect, last);

    if (!m_mainRect)
        m_mainRect = rect;
    linkTimeAxes(rect, m_masterRect);
    connectRangeTrigger();

    // A rect added at the bottom takes over the time labels, so the one directly above gives them
    // up. With three rects that is index 1.
    const QList<QCPAxisRect *> rects = m_plot->axisRects();
    if (rects.size() > 1 && last)
        setTimeTicksShown(rects.at(rects.size() - 2), false);

    const QColor colour = curveColour(colourIndex);
    QCPAxis *valueAxis = rect->axis(QCPAxis::atLeft);
    valueAxis->setBasePen(QPen(colour));
    valueAxis->setTickPen(QPen(colour));
    valueAxis->setSubTickPen(QPen(colour));
    valueAxis->setTickLabelColor(colour);
    QFont font = QApplication::font();
    font.setPointSize(7);
    valueAxis->setTickLabelFont(font);
    return rect;
}

void GraphicWindow::removeAllAxisRects()
{
    // Leaves the layout empty and no rect marked as main; the caller then has to place a rect or
    // the empty one. The curves and their points are untouched, so a parked curve goes on
    // collecting values.
    clearLayout();
    for (QCPAxisRect *rect : qAsConst(m_axisRects))
        rect->setVisible(false);
    m_mainRect = nullptr;
}

void GraphicWindow::showRowRectAlone(int row)
{
    // A row out of range, an unchecked row or a key without a rect leaves the layout empty and
    // m_mainRect null. Callers test for that and put the empty rect in.
    removeAllAxisRects();
    QCPAxisRect *rect = nullptr;
    if (row >= 0 && row < m_displayFlags.size() && m_displayFlags.at(row))
        rect = m_axisRects.value(signalKeyOfRow(row));
    if (rect) {
        setTimeTicksShown(rect, true);
        placeRect(rect, 0);
        m_mainRect = rect;
    }
}

// --- curves ------------------------------------------------------------------

QString GraphicWindow::signalPath(int bus, const QString &node, const QString &message,
                                  const QString &signal)
{
    // Gives, for example, "CAN::Node::Message::Signal". For a bus not listed here the first part
    // stays empty, but the separators keep the number of parts at four.
    QString word;
    if (bus == BusCan1 || bus == BusCan2)
        word = QStringLiteral("CAN");
    else if (bus == BusLin1 || bus == BusLin2)
        word = QStringLiteral("LIN");
    else if (bus == BusFlexRay1)
        word = QStringLiteral("FlexRay");
    const QString separator = QStringLiteral("::");
    return word + separator + node + separator + message + separator + signal;
}

QString GraphicWindow::signalKeyOfRow(int row) const
{
    // The key is kept as the object name of the row's check box, so it does not depend on the name
    // shown in the table. A row without a box gives an empty key.
    QWidget *cell = m_signalTable->cellWidget(row, DisplayColumn);
    const QCheckBox *box = cell ? cell->findChild<QCheckBox *>() : nullptr;
    return box ? box->objectName() : QString();
}

void GraphicWindow::rebuildCurveIndex()
{
    // Curves of one signal share an entry: "Speed%1" and "Speed%2" are both listed under "Speed".
    // The lists hold plain pointers and are built from the graphs' names, so this has to run again
    // whenever a curve is added, removed or named.
    m_curveTargets.clear();
    m_curvesByFrameKey.clear();
    for (auto it = m_curves.cbegin(); it != m_curves.cend(); ++it)
        m_curvesByFrameKey[beforePercent(it.value()->name())].append(it.value());
}

int GraphicWindow::nextCurveCount(const QString &name) const
{
    // One above the highest count a curve of the signal holds: a key is
    // never handed out while a curve still has it, and counts keep the
    // order in which the curves were added.
    int highest = 0;
    // With the percent sign in the prefix, "Speed" does not match "SpeedMax%1". The map is sorted,
    // so the loop starts at the first matching key and stops after the last. Curves counted 1 and
    // 3 give 4 as the next number.
    const QString prefix = name + QLatin1Char('%');
    for (auto it = m_curves.lowerBound(prefix); it != m_curves.cend() && it.key().startsWith(prefix); ++it) {
        bool ok = false;
        const int count = it.key().mid(prefix.size()).toInt(&ok);
        if (ok)
            highest = qMax(highest, count);
    }
    return highest + 1;
}

void GraphicWindow::addSignal(const QString &name, const QString &path)
{
    // Stays empty when no curve is created, so a caller can tell that from success.
    m_lastAddedKey.clear();
    const int count = nextCurveCount(name);
    const QString suffix = QLatin1Char('%') + QString::number(count);
    const QString fullPath = path + suffix;
    const QString key = name + suffix;

    ++m_colourIndex;
    const QColor colour = curveColour(m_colourIndex);
    const QPen pen(colour);

    QCPAxisRect *rect = nullptr;
    if (m_axisMode == SingleAxisMode) {
        removeAllAxisRects();
        rect = createAxisRect(0, key, m_colourIndex);
    } else if (m_axisMode == SeparateAxisMode) {
        // The table's row count also includes unchecked rows, which have no rect in the layout.
        // placeRect limits it to the end: with four rows of which two are shown, the new rect goes
        // to layout row 2, the bottom.
        rect = createAxisRect(m_signalTable->rowCount(), key, m_colourIndex);
    } else {
        return;
    }

    QCPGraph *graph = m_plot->addGraph(rect->axis(QCPAxis::atBottom), rect->axis(QCPAxis::atLeft));
    m_curves.insert(key, graph);
    ++m_useCounts[name];
    m_lastAddedKey = key;
    // The maximum starts at 0 but the minimum gets no entry; enlargeValueAxis recognises the first
    // value by that gap. The zero also keeps the axis reaching up to 0 for a curve with only
    // negative values.
    m_curveMaxima.insert(graph, 0.0);
    // The curve's storage is kept compact by trimCurve, on its own rhythm.
    const auto storage = QSharedPointer<CurveStorage>::create();
    storage->setAutoSqueeze(false);
    storage->reserve(curveStoragePoints(m_maxPoints));
    graph->setData(storage);

    QString identity = key;
    if (m_interfaceIndex == BusAll) {
        const QStringList parts = fullPath.split(QStringLiteral("::"));
        if (parts.size() != 4) {
            graph->setName(key);
            rebuildCurveIndex();
            return;
        }
        // Values from different buses meet here, so the name tells bus and message too. The path
        // "CAN::Node::Msg::Speed%1" gives "CANMsgSpeed%1", which is found under the frame key
        // "CANMsgSpeed"; the node takes no part.
        graph->setName(parts.at(0) + parts.at(2) + parts.at(3));
        identity = fullPath;
    } else {
        graph->setName(key);
    }
    // Must follow setName, because the index is made from the graphs' names.
    rebuildCurveIndex();

    graph->setPen(pen);
    graph->setSelectable(QCP::stSingleData);
    graph->setAdaptiveSampling(true);
    graph->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDisc, pen, QBrush(colour),
                                           m_scatterSize));
    graph->rescaleValueAxis(true);

    auto *tracer = new QCPItemTracer(m_plot);
    tracer->setVisible(false);
    tracer->setSelectable(true);
    tracer->setStyle(QCPItemTracer::tsPlus);
    tracer->setGraph(graph);
    tracer->setClipAxisRect(rect);
    // The tracer stands on real points of the curve, not on values computed between them.
    tracer->setInterpolating(false);
    tracer->setSelectedPen(QPen(Qt::black));
    m_tracers.insert(graph, tracer);

    auto *label = new QCPItemText(m_plot);
    label->setVisible(false);
    label->setPen(QPen(Qt::black));
    label->setBrush(QBrush(QColor(255, 255, 255, 220)));
    label->setPadding(QMargins(3, 1, 3, 1));
    // An absolute position with a parent anchor is an offset in pixels, so the label follows its
    // tracer, 27 to the right and 8 above.
    label->position->setType(QCPItemPosition::ptAbsolute);
    label->position->setParentAnchor(tracer->position);
    label->position->setCoords(27, -8);
    label->setClipAxisRect(rect);
    m_valueLabels.insert(graph, label);

    const int row = m_signalTable->rowCount();
    m_signalTable->insertRow(row);
    auto *cell = new QWidget;
    auto *cellLayout = new QHBoxLayout(cell);
    cellLayout->setContentsMargins(0, 0, 0, 0);
    auto *box = new QCheckBox(cell);
    // Links the row to its curve: signalKeyOfRow and switchDisplay read the key from here to find
    // the axis rect.
    box->setObjectName(key);
    box->setChecked(true);
    cellLayout->addWidget(box, 0, Qt::AlignCenter);
    // clicked is emitted for the user's action only, not when code sets the box.
    connect(box, &QCheckBox::clicked, this, &GraphicWindow::switchDisplay);
    m_signalTable->setCellWidget(row, DisplayColumn, cell);

    QImage swatch(15, 15, QImage::Format_RGB32);
    swatch.fill(colour);
    auto *colourItem = new QTableWidgetItem;
    colourItem->setData(Qt::DecorationRole, swatch);
    colourItem->setFlags(colourItem->flags() & ~Qt::ItemIsEditable);
    m_signalTable->setItem(row, ColourColumn, colourItem);

    // The name can be edited by the user, so the curve's identity is kept in a data role of its
    // own. Both it and the entry in m_displayNames are set before setItem, which emits itemChanged
    // and so calls changeSignalName.
    auto *nameItem = new QTableWidgetItem(name);
    nameItem->setToolTip(beforePercent(fullPath));
    nameItem->setData(IdentityRole, identity);
    m_displayNames.insert(key, name);
    m_signalTable->setItem(row, NameColumn, nameItem);
    m_signalTable->setCurrentCell(row, NameColumn);
    m_signalTable->update();

    // The flags run parallel to the table's rows: the flag at an index belongs to the row with
    // that index, so the two must grow and shrink together.
    m_displayFlags.append(true);
    m_plot->replot(QCustomPlot::rpRefreshHint);
}

void GraphicWindow::enlargeValueAxis(QCPGraph *graph, double value)
{
    // Growing the range by the one new value gives what a rescale over all
    // points would, without going over them for every frame.
    auto max = m_curveMaxima.find(graph);
    auto min = m_curveMinima.find(graph);
    // A curve without a recorded minimum has had no value yet. Its first value always sets the
    // minimum, but the maximum only when it is above the initial 0.
    const bool first = min == m_curveMinima.end();
    bool grow = false;
    if (max != m_curveMaxima.end() && value > max.value()) {
        max.value() = value;
        grow = true;
    }
    if (first) {
        m_curveMinima.insert(graph, value);
        grow = true;
    } else if (value < min.value()) {
        min.value() = value;
        grow = true;
    }
    if (!grow)
        return;
    QCPAxis *axis = graph->valueAxis();
    if (!axis)
        return;
    // A little room above and below, so extreme values do not sit on the
    // rect's border.
    const double low = m_curveMinima.value(graph);
    const double high = m_curveMaxima.value(graph);
    // Values from 0 to 20 get a room of 1, giving -1 to 21. When low and high are equal, as after
    // a single value of 10, a twentieth of nothing would leave no height, so half a unit is used:
    // 9.5 to 10.5.
    const double pad = high > low ? (high - low) * 0.05 : 0.5;
    QCPRange range = axis->range();
    // expand only ever widens, so a range the user has zoomed out is not narrowed.
    range.expand(QCPRange(qMin(low, value) - pad, qMax(high, value) + pad));
    axis->setRange(range);
}

void GraphicWindow::thinDots()
{
    // Dense traffic puts many points on one pixel; drawing a dot for each
    // costs far more than the line and shows nothing more. Dots are kept
    // about one dot apart; the line still joins every point.
    for (QCPGraph *graph : qAsConst(m_curves)) {
        QCPAxis *timeAxis = graph->keyAxis();
        if (!timeAxis || !timeAxis->axisRect())
            continue;
        const QCPRange range = timeAxis->range();
        const QSharedPointer<QCPGraphDataContainer> data = graph->data();
        const int visible = int(data->findEnd(range.upper) - data->findBegin(range.lower));
        const int width = timeAxis->axisRect()->width();
        // 6000 visible points with dots of size 5 on 1000 pixels give 30 - 1 = 29 skipped points,
        // so every thirtieth is drawn and the dots stand 5 pixels apart. Sparse data gives a
        // result below zero, which is raised to 0: no dot is skipped.
        const int skip = width > 0 ? int(visible * m_scatterSize / width) - 1 : 0;
        graph->setScatterSkip(qMax(0, skip));
    }
}

int GraphicWindow::curveStoragePoints(int maxPoints)
{
    // trimCurve lets a curve grow to a tenth over its limit before the
    // oldest points go, and keeps up to the limit's worth of dropped points
    // in front of the kept ones before it moves them; a huge limit set by
    // the user takes its storage as the points come.
    const qint64 most = qint64(maxPoints) * 2 + qint64(maxPoints) / 10 + 2;
    // A limit of 100000 points asks for 210002, unless MaxReservedCurvePoints is lower.
    return int(qMin<qint64>(most, MaxReservedCurvePoints));
}

void GraphicWindow::trimCurve(QCPGraph *graph)
{
    // Drop the oldest points in chunks, so memory stays bounded and the
    // cost of dropping is spread over many frames.
    const QSharedPointer<QCPGraphDataContainer> data = graph->data();
    const int size = data->size();
    // With a limit of 1000, nothing happens up to 1100 points. Point 1101 sets off the drop of the
    // oldest 101, which brings the curve back to 1000.
    if (size <= m_maxPoints + m_maxPoints / 10)
        return;
    // The points are sorted by time and removeBefore cuts by time, not by position. Points with
    // the same time as the first kept one therefore stay, and slightly more than the limit may
    // remain.
    const double firstKept = (data->constBegin() + (size - m_maxPoints))->key;
    data->removeBefore(firstKept);
    // Dropped points stay as unused room in front of the kept ones. Once as
    // many went as the curve keeps, the kept points move to the front in
    // place, and the storage behind them takes new points again: no new
    // storage and no copy of the whole curve every few thousand points.
    int &dropped = m_droppedPoints[graph];
    // Counted from the real sizes, since points of equal time can make the drop smaller than
    // planned.
    dropped += size - data->size();
    if (dropped >= m_maxPoints) {
        // The first argument gives up the room in front, the second keeps the spare room behind.
        data->squeeze(true, false);
        dropped = 0;
    }
}

void GraphicWindow::updateSignalValue(const QString &key, const DecodedSignalEntry *entry,
                                      quint64 time)
{
    if (m_curves.isEmpty() || !entry)
        return;
    // Comes first because the first frame sets m_startTime here, from which x is taken below. It
    // also runs for keys without a curve, so the time axes advance with other traffic as well. The
    // replot it asks for is only queued, so the point added afterwards is still drawn by it.
    realtimeMove(qint64(time));
    const auto found = m_curvesByFrameKey.constFind(key);
    if (found == m_curvesByFrameKey.constEnd())
        return;
    // Subtracted as signed numbers: a frame stamped 1000 with a start of 1200 gives -200 rather
    // than a huge value.
    const double x = double(qint64(time) - m_startTime);
    for (QCPGraph *graph : found.value())
        addPoint(graph, x, entry->phyValue);
}

void GraphicWindow::addPoint(QCPGraph *graph, double x, double y)
{
    graph->addData(x, y);
    trimCurve(graph);
    // A NaN is stored as a point, where it leaves a gap in the line. It is kept from the axis,
    // because comparisons with it are always false and a first NaN would stay as the minimum for
    // good.
    if (!std::isnan(y))
        enlargeValueAxis(graph, y);
}

void GraphicWindow::followTimeLine(quint8 timeLine)
{
    // 0 names no time line and is ignored. The first real one is only remembered; a change to
    // another one drops the points, since their times count from a start that no longer applies.
    if (timeLine == 0 || timeLine == m_timeLine)
        return;
    const bool before = m_timeLine != 0;
    m_timeLine = timeLine;
    if (!before)
        return;
    QMutexLocker locker(&m_mutex);
    // The start time itself needs no reset: the next frame overwrites it, because m_started is
    // false. The lock is the one realtimeMove holds while it uses these fields.
    m_started = false;
    m_lastRedraw = 0;
    for (QCPGraph *graph : qAsConst(m_curves))
        graph->data()->clear();
}

void GraphicWindow::realtimeMove(qint64 time)
{
    QMutexLocker locker(&m_mutex);
    // A first frame at time 0 is a real start, so "started" is kept apart
    // from the start time itself. Points of frames stamped a little before
    // the start stand left of it.
    if (!m_started) {
        m_startTime = time;
        m_lastRedraw = time;
        m_started = true;
    }
    // Tested after the start has been set, so a window paused from the beginning still has a time
    // origin. Only the scrolling stops here; updateSignalValue goes on adding points.
    if (m_paused)
        return;
    // A frame stamped before the last one takes its place among the points;
    // the curves stay.
    if (time - m_lastRedraw < kRedrawInterval)
        return;
    m_lastRedraw = time;
    const double end = double(time - m_startTime) - kRightEdgeGap;
    const QList<QCPAxisRect *> rects = m_plot->axisRects();
    for (QCPAxisRect *rect : rects) {
        QCPAxis *axis = rect->axis(QCPAxis::atBottom);
        // Each axis keeps its width and gets a new right end. With a width of 500, a frame 1000
        // units after the start shows 499.75 to 999.75.
        axis->setRange(end, axis->range().size(), Qt::AlignRight);
    }
    m_plot->replot(QCustomPlot::rpQueuedReplot);
}

void GraphicWindow::realtimeMove()
{
    // This overload goes by the window's own clock, which its first call starts, and not by frame
    // stamps. A pause holds back only the replot here; the ranges still move.
    if (!m_wallClock.isValid())
        m_wallClock.start();
    const double end = m_wallClock.elapsed() / 1000.0 - kRightEdgeGap;
    const QList<QCPAxisRect *> rects = m_plot->axisRects();
    for (QCPAxisRect *rect : rects) {
        QCPAxis *axis = rect->axis(QCPAxis::atBottom);
        axis->setRange(end, axis->range().size(), Qt::AlignRight);
    }
    if (!m_paused)
        m_plot->replot();
}

void GraphicWindow::setPause()
{
    m_paused = m_pauseAction->isChecked();
}

void GraphicWindow::lineStyleChanged()
{
    // The style comes from the text of the action that emitted the signal. Called in any other
    // way, the slot finds no action and uses 0.
    const auto *action = qobject_cast<QAction *>(sender());
    const int style = action ? m_lineStyles.value(action->text(), 0) : 0;
    for (QCPGraph *graph : qAsConst(m_curves))
        graph->setLineStyle(QCPGraph::LineStyle(style));
    m_plot->replot();
}

void GraphicWindow::dotStyleChanged()
{
    const auto *action = qobject_cast<QAction *>(sender());
    const int shape = action ? m_dotStyles.value(action->text(), 0) : 0;
    // The style is made without a pen of its own, so each curve's dots are drawn with that curve's
    // pen and keep its colour.
    for (QCPGraph *graph : qAsConst(m_curves))
        graph->setScatterStyle(
            QCPScatterStyle(QCPScatterStyle::ScatterShape(shape), m_scatterSize));
    m_plot->replot();
}

// --- axis modes --------------------------------------------------------------

void GraphicWindow::switchMode()
{
    const auto *action = qobject_cast<QAction *>(sender());
    const QString text = action ? action->text() : QString();
    // With no curves there are no rects to arrange; only the mode is stored, and addSignal acts on
    // it when the first curve comes.
    if (m_signalTable->rowCount() == 0) {
        if (text == singleAxisModeText) {
            m_axisMode = SingleAxisMode;
            m_axisModeButton->setIcon(iconAt(":images/single_axis_mode.png"));
        } else if (text == allAxisModeText) {
            m_axisMode = AllAxisMode;
        } else {
            m_axisMode = SeparateAxisMode;
            m_axisModeButton->setIcon(iconAt(":images/seperate_axis_mode.png"));
        }
        return;
    }

    // The rects are taken out in any case and put back as the new mode wants them. They are only
    // parked, so no curve loses its points.
    removeAllAxisRects();
    if (text == singleAxisModeText) {
        m_axisMode = SingleAxisMode;
        showRowRectAlone(m_signalTable->currentRow());
        recreateCursorLines();
    } else if (text == allAxisModeText) {
        m_axisMode = AllAxisMode;
    } else {
        m_axisMode = SeparateAxisMode;
        // Counts the rects placed, not the rows, so unchecked rows leave no gap: shown, hidden,
        // shown gives layout rows 0 and 1.
        int next = 0;
        for (int row = 0; row < m_displayFlags.size(); ++row) {
            QCPAxisRect *rect = m_axisRects.value(signalKeyOfRow(row));
            if (!m_displayFlags.at(row) || !rect)
                continue;
            setTimeTicksShown(rect, false);
            placeRect(rect, next++);
            if (!m_mainRect)
                m_mainRect = rect;
        }
        // The labels were switched off for each rect above, because only now is it known which one
        // ended up at the bottom.
        setTimeTicksShown(lastLayoutRect(), true);
    }
    // Reached when no row is checked, when the single mode has no usable current row, or in all
    // axis mode, which places nothing.
    if (!m_mainRect)
        placeEmptyRect();
    attachLinesToFirstRect();
    connectRangeTrigger();
    m_plot->replot();
}

void GraphicWindow::singleSignalSelected(QModelIndex index)
{
    // In the other modes a click on a row changes nothing in the layout.
    if (m_axisMode != SingleAxisMode || !index.isValid())
        return;
    showRowRectAlone(index.row());
    if (!m_mainRect)
        placeEmptyRect();
    recreateCursorLines();
    connectRangeTrigger();
    m_plot->replot();
}

void GraphicWindow::switchDisplay()
{
    auto *box = qobject_cast<QCheckBox *>(sender());
    if (!box)
        return;
    // The box knows its key but not its row, so the row is found through the cell widget that
    // holds it.
    int row = -1;
    for (int r = 0; r < m_signalTable->rowCount(); ++r) {
        if (m_signalTable->cellWidget(r, DisplayColumn) == box->parentWidget()) {
            row = r;
            break;
        }
    }
    if (row < 0 || row >= m_displayFlags.size())
        return;
    m_signalTable->setCurrentCell(row, NameColumn);
    QCPAxisRect *rect = m_axisRects.value(box->objectName());
    if (!rect)
        return;

    if (box->isChecked()) {
        // No curve was shown until now, so the layout holds only the empty rect, which is deleted
        // before this one goes in.
        if (!m_mainRect) {
            clearLayout();
            m_mainRect = rect;
        }
        if (m_axisMode == SeparateAxisMode) {
            // The bottom rect may change, so the labels are switched off everywhere and given back
            // to the last rect further down.
            const QList<QCPAxisRect *> rects = m_plot->axisRects();
            for (QCPAxisRect *shown : rects)
                setTimeTicksShown(shown, false);
            // The number of checked rows above this one is its place in the layout. With the flags
            // true, false, true, row 2 goes to layout row 1. The row's own flag is not counted, so
            // it can be set later.
            const int above = int(std::count(m_displayFlags.cbegin(),
                                             m_displayFlags.cbegin() + row, true));
            setTimeTicksShown(rect, false);
            // Inserting a rect that is already in the grid would disturb the rows, so it is placed
            // only when it is parked.
            if (!inLayout(rect))
                placeRect(rect, above);
        } else if (m_axisMode == SingleAxisMode) {
            removeAllAxisRects();
            placeRect(rect, 0);
            m_mainRect = rect;
        }
        rect->setVisible(true);
        m_displayFlags[row] = true;
    } else {
        if (inLayout(rect)) {
            // take leaves the rect alive, together with its curve, for the next time the box is
            // checked; removing it would delete it. simplify then closes the row left empty.
            m_plot->plotLayout()->take(rect);
            m_plot->plotLayout()->simplify();
            rect->setVisible(false);
        }
        // The role passes to the rect now on top. If none is left it becomes null, and the empty
        // rect is placed below.
        if (m_mainRect == rect)
            m_mainRect = m_plot->axisRectCount() > 0 ? m_plot->axisRect(0) : nullptr;
        m_displayFlags[row] = false;
    }

    if (m_mainRect)
        setTimeTicksShown(lastLayoutRect(), true);
    else
        placeEmptyRect();
    attachLinesToFirstRect();
    connectRangeTrigger();
    m_plot->replot();
}

void GraphicWindow::customMenuRequested(QPoint pos)
{
    // popup returns at once and the chosen action runs later, so what was clicked is kept in
    // members. The rect stays null when no row of the layout matches.
    m_rectUnderMenu = nullptr;
    QWidget *source = qobject_cast<QWidget *>(sender());
    m_menuFromSplitter = source == m_splitter;
    QCPLayoutGrid *grid = m_plot->plotLayout();
    for (int row = 0; row < grid->rowCount(); ++row) {
        QCPLayoutElement *element = grid->element(row, 0);
        if (!element)
            continue;
        const QRect box = element->outerRect();
        // Only the height decides, since the rects are stacked in one column. The border lines
        // themselves belong to no rect.
        if (pos.y() > box.top() && pos.y() < box.bottom()) {
            m_rectUnderMenu = element;
            break;
        }
    }
    // Without a sending widget, the position is taken as one in the plot.
    if (!source)
        source = m_plot;
    menu()->popup(source->mapToGlobal(pos));
}
