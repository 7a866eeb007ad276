/*
 * Opens a menu at the pointer when a watched widget gets a context-menu event, then lets the event
 * travel on.
 */
#include "rightclickmenu.h"

#include <QContextMenuEvent>
#include <QMenu>

// A QObject parent cannot own a widget, so the menu has no parent and the destructor deletes it.
RightClickMenu::RightClickMenu(QObject *parent) : QObject(parent), m_menu(new QMenu) {}

RightClickMenu::~RightClickMenu()
{
    delete m_menu;
}

QAction *RightClickMenu::addAction(const QString &text)
{
    return m_menu->addAction(text);
}

bool RightClickMenu::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::ContextMenu) {
        const auto *menuEvent = static_cast<QContextMenuEvent *>(event);
        m_menu->popup(menuEvent->globalPos());
    }
    return QObject::eventFilter(watched, event);
}
