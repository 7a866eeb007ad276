#pragma once

#include <QObject>

class QAction;
class QMenu;

// Gives any widget a context menu without subclassing it: install the
// object as the widget's event filter and add the actions. The widget still
// receives its context-menu events.
class RightClickMenu : public QObject
{
    Q_OBJECT

public:
    explicit RightClickMenu(QObject *parent = nullptr);
    ~RightClickMenu() override;

    // Appends an action; the caller connects its triggered signal.
    QAction *addAction(const QString &text);
    QMenu *menu() const { return m_menu; }

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QMenu *m_menu;
};
