// The graphic window's measurement cursors, the point read-out and the text
// label under the signal list.

#include "graphicwindow.h"

#include "graphicwindowplot.h"

#include <QAction>
#include <QLabel>
#include <QToolButton>

#include <utility>

namespace {

// Three decimals without an exponent, so 2.5 reads 2.500 and a large time stays a plain number.
QString fixed3(double value)
{
    return QString::number(value, 'f', 3);
}

QPen cursorPen(const QColor &colour)
{
    return QPen(QBrush(colour), 1.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
}

// Zooming in stops at this time per division.
constexpr double kFinestDivision = 0.006;
// A press within this share of the visible range grabs a cursor line.
constexpr double kGrabShare = 1.0 / 40.0;
// Greatest vertical gap in pixels between a press and the curve's point at which the value is
// still shown.
constexpr double kReadOutPixels = 8.0;

} // namespace

// The unit follows the division, not the limits: from 1000 ms per division on, the three figures
// are scaled together. Limits of 3000 and 10500 with a division of 1500 read 3.000 s, 10.500 s and
// 1.500 s, while a division of 999 leaves the same limits in ms.
QString GraphicWindow::rangeLabelText(double lower, double upper, double division)
{
    QString unit = QStringLiteral(" ms");
    if (division >= 1000.0) {
        division /= 1000.0;
        lower /= 1000.0;
        upper /= 1000.0;
        unit = QStringLiteral(" s");
    }
    return QStringLiteral("  Begin: ") + fixed3(lower) + unit + QLatin1Char('\n')
           + QStringLiteral("  End: ") + fixed3(upper) + unit + QLatin1Char('\n')
           + QStringLiteral("  Div: ") + fixed3(division) + unit;
}

// Both times are in ms and dt keeps its sign: t0 = 120.5 and t1 = 100 give dt=-20.500, so the
// second line stands before the first.
QString GraphicWindow::differenceLabelText(double t0, double t1)
{
    return QStringLiteral("  t0=") + fixed3(t0) + QStringLiteral(" ms\n") + QStringLiteral("  t1=")
           + fixed3(t1) + QStringLiteral(" ms\n") + QStringLiteral("  dt=") + fixed3(t1 - t0)
           + QStringLiteral(" ms");
}

QString GraphicWindow::measurementLabelText(double t)
{
    return QStringLiteral("  Time:\n  t:") + fixed3(t) + QStringLiteral("ms");
}

// Divides the gap between the first two ticks by the ticker's tick count: ticks at 0 and 100 with
// a count of 5 give 20. With fewer than two ticks or no count it returns false and leaves division
// untouched, so the caller must test the result.
bool GraphicWindow::divisionFromTicks(const QVector<double> &ticks, int tickCount,
                                      double &division)
{
    if (ticks.size() < 2 || tickCount <= 0)
        return false;
    division = (ticks.at(1) - ticks.at(0)) / tickCount;
    return true;
}

void GraphicWindow::updateRangeLabel()
{
    if (m_plot->axisRectCount() == 0)
        return;
    QCPAxis *axis = m_plot->axisRect(0)->axis(QCPAxis::atBottom);
    double division = 0.0;
    if (!divisionFromTicks(axis->tickVector(), axis->ticker()->tickCount(), division))
        return;
    // mouseWheelTrigger reads this to decide whether zooming in may go on, so it is stored even
    // when the label text stays the same.
    m_division = division;
    const QString text = rangeLabelText(axis->range().lower, axis->range().upper, division);
    if (m_textLabel->text() != text)
        m_textLabel->setText(text);
}

// Takes the times from the lines themselves rather than from m_firstTime and m_secondTime, so the
// label gives what is drawn.
void GraphicWindow::updateDifferenceLabel()
{
    if (!m_firstLine || !m_secondLine)
        return;
    m_textLabel->setText(
        differenceLabelText(m_firstLine->point1->key(), m_secondLine->point1->key()));
}

void GraphicWindow::changeLineAxis(QCPAxisRect *rect)
{
    if (!rect)
        return;
    for (QCPItemStraightLine *line : {m_firstLine, m_secondLine}) {
        if (!line)
            continue;
        for (QCPItemPosition *position : {line->point1, line->point2}) {
            position->setAxisRect(rect);
            position->setAxes(rect->axis(QCPAxis::atBottom), rect->axis(QCPAxis::atLeft));
        }
    }
}

// Both points share the time and differ in value, which makes the straight line vertical; two
// equal points would give it no direction. Plot coordinates keep it at its time while the axis
// scrolls or zooms.
void GraphicWindow::placeLine(QCPItemStraightLine *line, double time)
{
    line->point1->setType(QCPItemPosition::ptPlotCoords);
    line->point2->setType(QCPItemPosition::ptPlotCoords);
    line->point1->setCoords(time, 1);
    line->point2->setCoords(time, 0);
}

// The plot owns the new line and the caller stores the pointer. Until it is stored, changeLineAxis
// does not reach the line, as it walks the two members; the callers therefore finish with
// attachLinesToFirstRect.
QCPItemStraightLine *GraphicWindow::makeCursorLine(const QColor &colour, double time)
{
    auto *line = new QCPItemStraightLine(m_plot);
    line->setPen(cursorPen(colour));
    line->setSelectedPen(cursorPen(Qt::black));
    line->setSelectable(true);
    // Without clipping, the line runs over the whole plot and not just over the rect its
    // coordinates belong to.
    line->setClipToAxisRect(false);
    line->setLayer(QStringLiteral("overlay"));
    if (m_plot->axisRectCount() > 0)
        changeLineAxis(m_plot->axisRect(0));
    placeLine(line, time);
    return line;
}

void GraphicWindow::recreateCursorLines()
{
    // Each member is cleared before the new line is made, since making one
    // attaches every existing line to axis rect 0.
    const bool first = m_firstLine;
    const bool second = m_secondLine;
    if (first)
        m_plot->removeItem(std::exchange(m_firstLine, nullptr));
    if (second)
        m_plot->removeItem(std::exchange(m_secondLine, nullptr));
    // The lines come back at the stored times, which the press and drag handlers keep up to date.
    if (first)
        m_firstLine = makeCursorLine(Qt::red, m_firstTime);
    if (second)
        m_secondLine = makeCursorLine(Qt::blue, m_secondTime);
    attachLinesToFirstRect();
}

// Runs as a slot: the choice is the text of the QAction that sent the signal, so the strings below
// must equal the menu texts. Another sender or text changes nothing.
void GraphicWindow::switchCursorType()
{
    const auto *action = qobject_cast<QAction *>(sender());
    const QString text = action ? action->text() : QString();
    const QCPRange range = m_plot->axisRectCount() > 0
                               ? m_plot->axisRect(0)->axis(QCPAxis::atBottom)->range()
                               : QCPRange();

    if (text == QLatin1String("No Cursor")) {
        m_cursorButton->setIcon(QIcon(QStringLiteral(":images/no_cursor.png")));
        m_cursorType = NoCursor;
        updateRangeLabel();
        if (m_firstLine)
            m_plot->removeItem(m_firstLine);
        if (m_secondLine)
            m_plot->removeItem(m_secondLine);
        // removeItem deletes the lines, so both members must be null before the loop below looks
        // at them.
        m_firstLine = m_secondLine = nullptr;
    } else if (text == QLatin1String("Measurement Cursor")) {
        m_cursorButton->setIcon(QIcon(QStringLiteral(":images/measurement_cursor.png")));
        m_cursorType = MeasurementCursor;
        // The line starts in the middle of the visible range: 200 to 800 puts it at 500.
        m_firstTime = range.lower + range.size() * 0.5;
        if (!m_firstLine)
            m_firstLine = makeCursorLine(Qt::red, m_firstTime);
        placeLine(m_firstLine, m_firstTime);
        m_textLabel->setText(measurementLabelText(m_firstTime));
        if (m_secondLine)
            m_plot->removeItem(m_secondLine);
        m_secondLine = nullptr;
    } else if (text == QLatin1String("Difference Cursor")) {
        m_cursorButton->setIcon(QIcon(QStringLiteral(":images/difference_cursor.png")));
        m_cursorType = DifferenceCursor;
        // The lines start at one and two thirds of the visible range, at 500 and 700 for 300 to
        // 900. A line left from the measurement cursor is moved there too.
        m_firstTime = range.lower + range.size() / 3;
        m_secondTime = range.lower + range.size() * 2 / 3;
        if (!m_firstLine)
            m_firstLine = makeCursorLine(Qt::red, m_firstTime);
        if (!m_secondLine)
            m_secondLine = makeCursorLine(Qt::blue, m_secondTime);
        placeLine(m_firstLine, m_firstTime);
        placeLine(m_secondLine, m_secondTime);
        // Must follow placeLine, since the label reads its times from the line positions.
        updateDifferenceLabel();
    } else {
        return;
    }
    for (QCPItemStraightLine *line : {m_firstLine, m_secondLine}) {
        if (line)
            line->setLayer(QStringLiteral("overlay"));
    }
    attachLinesToFirstRect();
    m_plot->replot();
}

// Without an axis rect the result is 0, which cannot be told from a real time of 0, so both mouse
// handlers check the rect count first.
double GraphicWindow::timeAtPixel(double x) const
{
    if (m_plot->axisRectCount() == 0)
        return 0.0;
    return m_plot->axisRect(0)->axis(QCPAxis::atBottom)->pixelToCoord(x);
}

void GraphicWindow::mousePressedTrigger(QMouseEvent *event)
{
    if (!event || m_plot->axisRectCount() == 0)
        return;
    // The reach grows and shrinks with the zoom: a visible range of 1000 ms gives 25 ms to either
    // side of a line.
    const double tolerance = m_plot->axisRect(0)->axis(QCPAxis::atBottom)->range().size() * kGrabShare;
    const double t = timeAtPixel(qRound(event->localPos().x()));

    // Range dragging goes off so that the drag moves the line and not the plot. The selected flag
    // marks the line as held: moveLocation moves a line on that condition, and mouseReleaseTrigger
    // clears it.
    auto grab = [this, t](QCPItemStraightLine *line, double &time) {
        m_plot->setInteraction(QCP::iRangeDrag, false);
        m_plot->setCursor(Qt::SizeHorCursor);
        time = t;
        line->setSelected(true);
    };
    if (m_cursorType == MeasurementCursor && m_firstLine
        && std::abs(t - m_firstLine->point1->key()) < tolerance) {
        grab(m_firstLine, m_firstTime);
        return;
    }
    // In this mode a press ends here whether or not it hit a line, so no point is read out. With
    // both lines in reach, the first is taken.
    if (m_cursorType == DifferenceCursor) {
        if (m_firstLine && std::abs(t - m_firstLine->point1->key()) < tolerance)
            grab(m_firstLine, m_firstTime);
        else if (m_secondLine && std::abs(t - m_secondLine->point1->key()) < tolerance)
            grab(m_secondLine, m_secondTime);
        return;
    }
    readPointAt(event->localPos());
}

void GraphicWindow::readPointAt(const QPointF &pos)
{
    QCPAxisRect *hit = nullptr;
    const QList<QCPAxisRect *> rects = m_plot->axisRects();
    for (QCPAxisRect *rect : rects) {
        const QRect box = rect->rect();
        if (box.left() < pos.x() && pos.x() <= box.right() && box.top() < pos.y()
            && pos.y() <= box.bottom()) {
            hit = rect;
            break;
        }
    }
    if (!hit || hit->graphs().isEmpty())
        return;
    QCPGraph *graph = hit->graphs().first();
    QCPItemTracer *tracer = m_tracers.value(graph);
    QCPItemText *label = m_valueLabels.value(graph);
    if (!tracer || !label || graph->data()->isEmpty())
        return;
    tracer->setGraphKey(hit->axis(QCPAxis::atBottom)->pixelToCoord(pos.x()));
    // The tracer works out its position when drawn, so it is updated here for pixelPosition to
    // answer for the new key before the replot.
    tracer->updatePosition();
    const QPointF at = tracer->position->pixelPosition();
    if (std::abs(at.y() - pos.y()) <= kReadOutPixels) {
        tracer->setVisible(true);
        label->setVisible(true);
        label->setText(QStringLiteral("%1,%2")
                           .arg(tracer->position->key(), 0, 'g', 6)
                           .arg(tracer->position->value(), 0, 'g', 6));
    } else {
        tracer->setVisible(false);
        label->setVisible(false);
    }
    m_plot->replot();
}

void GraphicWindow::moveLocation(QMouseEvent *event)
{
    if (!event || event->buttons() != Qt::LeftButton || m_plot->axisRectCount() == 0)
        return;
    QCPAxisRect *first = m_plot->axisRect(0);
    const double t = timeAtPixel(event->localPos().x());
    if (m_cursorType == MeasurementCursor && m_firstLine && m_firstLine->selected()) {
        m_cursorText->setVisible(true);
        placeLine(m_firstLine, t);
        m_firstTime = t;
    } else if (m_cursorType == DifferenceCursor) {
        if (m_firstLine && m_firstLine->selected()) {
            m_cursorText->setVisible(true);
            placeLine(m_firstLine, t);
            m_firstTime = t;
        } else if (m_secondLine && m_secondLine->selected()) {
            m_cursorText->setVisible(true);
            placeLine(m_secondLine, t);
            m_secondTime = t;
        }
    }
    m_readTime = t;
    // The floating text is placed anew when the time has changed, so a purely vertical move leaves
    // it where it is.
    if (m_readTime != m_lastReadTime) {
        m_lastReadTime = m_readTime;
        QCPAxis *timeAxis = first->axis(QCPAxis::atBottom);
        QCPAxis *valueAxis = first->axis(QCPAxis::atLeft);
        m_cursorText->position->setType(QCPItemPosition::ptPlotCoords);
        m_cursorText->position->setAxisRect(first);
        m_cursorText->position->setAxes(timeAxis, valueAxis);
        // The offset is a share of the axis ranges, so the gap looks the same at any zoom: a time
        // range of 900 shifts the text by 50, a value range of 30 lowers it by 1.
        m_cursorText->position->setCoords(
            t + timeAxis->range().size() / 18,
            valueAxis->pixelToCoord(event->localPos().y()) - valueAxis->range().size() / 30);
        m_cursorText->setText(QStringLiteral("t:%1").arg(t));
    }
    m_textLabel->setText(measurementLabelText(t));
    m_plot->replot();
}

void GraphicWindow::mouseReleaseTrigger(QMouseEvent *event)
{
    // On release, buttons() holds those still down, so letting go of another button during a left
    // drag does not end the drag.
    if (event && (event->buttons() & Qt::LeftButton))
        return;
    m_plot->setInteraction(QCP::iRangeDrag, true);
    m_plot->setCursor(Qt::ArrowCursor);
    if (m_cursorType == MeasurementCursor) {
        if (m_firstLine && m_firstLine->selected())
            m_firstLine->setSelected(false);
    } else if (m_cursorType == DifferenceCursor) {
        // moveLocation left a single time in the label; the pair and its difference are put back
        // here.
        updateDifferenceLabel();
        if (m_firstLine && m_firstLine->selected())
            m_firstLine->setSelected(false);
        else if (m_secondLine && m_secondLine->selected())
            m_secondLine->setSelected(false);
    }
    m_cursorText->setVisible(false);
    m_plot->replot();
}

void GraphicWindow::mouseWheelTrigger(QWheelEvent *event)
{
    // A missing event counts as not forward. At the finest division a forward step turns zooming
    // off and a backward step turns it on again, so zooming out stays possible.
    const bool forward = event && event->angleDelta().y() > 0;
    m_plot->setInteraction(QCP::iRangeZoom, !(forward && m_division <= kFinestDivision));
}

// With a cursor active the label shows the cursor's times, which scrolling or zooming must not
// overwrite.
void GraphicWindow::rangeChangedTrigger(const QCPRange &newRange)
{
    Q_UNUSED(newRange)
    if (m_cursorType == NoCursor)
        updateRangeLabel();
}
