// The Window menu's three submenus: the trace, data and graphic windows of
// the interface shown, kept current as windows come, go or are renamed and
// as the user changes the interface.
#include "mainwindow.h"

#include "ui_mainwindow.h"

#include <simulation/simulationframe.h>
#include <simulation/simulationwindow.h>
#include <views/mdiwindow.h>

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMetaObject>

void MainWindow::watchMeasurementWindow(QMdiSubWindow *window)
{
    auto *measurement = qobject_cast<MdiWindow *>(window);
    if (!measurement)
        return;
    // The window is still being built here: its owner registers it once
    // the constructor has returned, so the menus are rebuilt afterwards.
    connect(measurement, &QObject::destroyed, this, &MainWindow::scheduleWindowMenus);
    connect(measurement, &QWidget::windowTitleChanged, this, &MainWindow::scheduleWindowMenus);
    scheduleWindowMenus();
}

void MainWindow::scheduleWindowMenus()
{
    if (m_windowMenusPending)
        return;
    m_windowMenusPending = true;
    QMetaObject::invokeMethod(this, &MainWindow::refreshWindowMenus, Qt::QueuedConnection);
}

QMenu *MainWindow::windowMenu(int kind) const
{
    switch (kind) {
    case SimulationFrame::TraceWindowKind:
        return m_ui->menuTrace;
    case SimulationFrame::DataWindowKind:
        return m_ui->menuData;
    case SimulationFrame::GraphicWindowKind:
        return m_ui->menuGraphic;
    default:
        return nullptr;
    }
}

void MainWindow::opAction(subWindowAction *act, int remove)
{
    QMenu *menu = act ? windowMenu(act->kind()) : nullptr;
    if (!menu)
        return;
    if (remove == 0)
        menu->addAction(act);
    else
        menu->removeAction(act);
}

void MainWindow::refreshWindowMenus()
{
    m_windowMenusPending = false;
    // The entries are the menus' own: clearing deletes them.
    for (QMenu *menu : {m_ui->menuTrace, m_ui->menuData, m_ui->menuGraphic})
        menu->clear();
    const SimulationWindow *shown = simulationWindows().value(m_currentInterface);
    if (!shown)
        return;
    const QList<QMdiSubWindow *> windows = m_ui->mdiArea->subWindowList(QMdiArea::CreationOrder);
    for (QMdiSubWindow *window : windows) {
        auto *measurement = qobject_cast<MdiWindow *>(window);
        if (!measurement || measurement->interfaceIndex() != shown->interfaceIndex())
            continue;
        QMenu *menu = windowMenu(measurement->kind());
        if (!menu)
            continue;
        auto *entry = new subWindowAction(measurement->kind(), measurement->windowTitle());
        entry->setParent(menu);
        opAction(entry, 0);
        connect(entry, &QAction::triggered, measurement, [this, measurement] {
            measurement->showWidget();
            m_ui->mdiArea->setActiveSubWindow(measurement);
            measurement->raise();
        });
    }
}
