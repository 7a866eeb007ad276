/*
 * Draws a check box over one header section and flips it on a mouse press there. The press changes
 * m_checked, requests a repaint of the section and then signals the new state, so listeners
 * already see it through isChecked.
 */
#include "checkboxheaderview.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionButton>

CCheckBoxHeaderView::CCheckBoxHeaderView(Qt::Orientation orientation, QWidget *parent)
    : QHeaderView(orientation, parent)
{
}

QRect CCheckBoxHeaderView::checkBoxRect(const QRect &sectionRect)
{
    // Leaves a pixel above and below: a section at 0,0 of 30 by 22 gives a box of side 20 at 4,1.
    const int side = sectionRect.height() - 2;
    // Measured from the section, so the box follows it when scrolled.
    return QRect(sectionRect.left() + (sectionRect.width() - side) / 2 - 1, sectionRect.top() + 1,
                 side, side);
}

void CCheckBoxHeaderView::mousePressEvent(QMouseEvent *event)
{
    const int position = orientation() == Qt::Horizontal ? event->pos().x() : event->pos().y();
    if (logicalIndexAt(position) == m_checkColumn) {
        m_checked = !m_checked;
        updateSection(m_checkColumn);
        emit checkStausChange(m_checked);
    }
    // The base class still gets the press, so normal header handling goes on.
    QHeaderView::mousePressEvent(event);
}

void CCheckBoxHeaderView::paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const
{
    painter->save();
    QHeaderView::paintSection(painter, rect, logicalIndex);
    painter->restore();
    if (logicalIndex != m_checkColumn)
        return;
    QStyleOptionButton option;
    option.state = m_checked ? QStyle::State_On : QStyle::State_Off;
    option.rect = checkBoxRect(rect);
    style()->drawControl(QStyle::CE_CheckBox, &option, painter);
}
