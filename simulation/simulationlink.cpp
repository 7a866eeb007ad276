#include "simulationlink.h"

#include "simulationframe.h"

#include <QGraphicsProxyWidget>
#include <QPen>

SimulationLink::SimulationLink(SimulationFrame *frame, int x, int y, int offset)
    : QGraphicsLineItem(nullptr), m_frame(frame), m_endX(x), m_endY(y + offset)
{
    QPen pen(Qt::red);
    setZValue(-1);
    frame->registerLink(this);
    if (frame->kind() == 0) {
        pen.setColor(Qt::blue);
        pen.setWidth(3);
    }
    setPen(pen);
    // The proxy keeps the frame's position equal to its own; (47, 52) is
    // the centre of the 95 x 105 frame.
    const QPoint origin = frame->pos();
    setLine(origin.x() + SimulationFrame::CentreX, origin.y() + SimulationFrame::CentreY + offset,
            m_endX, m_endY);
}

SimulationLink::~SimulationLink()
{
    // The frame deletes its links before it goes, so it is alive here.
    m_frame->unregisterLink(this);
}

FlatButton::FlatButton(QWidget *parent) : QPushButton(parent)
{
    setFlat(true);
}

void FlatButton::enterEvent(QEvent *event)
{
    if (m_hover != 1)
        return;
    setFlat(false);
    QPushButton::enterEvent(event);
}

void FlatButton::leaveEvent(QEvent *event)
{
    if (m_hover != 1)
        return;
    setFlat(true);
    QPushButton::leaveEvent(event);
}
