#include "simulationframe.h"

#include <QPainter>

namespace {
const QRectF kBoxRect(0, 0, 120, 60);
} // namespace

SimulationFrame::SimulationFrame(int itemType, XBlock *block, const QString &name,
                                 const QString &label, QGraphicsItem *parent)
    : QGraphicsObject(parent), m_itemType(itemType), m_block(block), m_name(name), m_label(label)
{
}

QRectF SimulationFrame::boundingRect() const
{
    return kBoxRect;
}

void SimulationFrame::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    painter->setPen(QPen(Qt::darkGray, 1));
    painter->setBrush(QColor(0xF4, 0xF6, 0xFA));
    painter->drawRoundedRect(kBoxRect.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    painter->setPen(Qt::black);
    painter->drawText(kBoxRect.adjusted(4, 4, -4, -24), Qt::AlignCenter, m_label);
    painter->drawText(kBoxRect.adjusted(4, 24, -4, -4), Qt::AlignCenter, m_name);
}

SimulationRootFrame::SimulationRootFrame(XBlock *block, const QString &name, QGraphicsItem *parent)
    : SimulationFrame(RootItem, block, name, QStringLiteral("Network"), parent)
{
}

void SimulationRootFrame::showDeviceState(bool closed)
{
    m_deviceClosed = closed;
    update();
}

SimulationRealFrame::SimulationRealFrame(XBlock *block, const QString &name, QGraphicsItem *parent)
    : SimulationFrame(RealItem, block, name, QStringLiteral("ECU"), parent)
{
}
