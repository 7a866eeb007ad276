#include "xblock.h"

#include "simulationframe.h"

#include <device/xbusframe.h>
#include <project/iproject.h>
#include <project/projectdatabases.h>
#include <project/projectstore.h>
#include <utilbase/helper.h>


void XRootBlock::saveConfig()
{
    if (frame())
        frame()->saveConfig();
}

void XRootBlock::loadConfig()
{
    if (!project() || !project()->projectStore())
        return;
    // The windows restore the signals they show from the databases; while
    // the project's databases are still loading they wait for them, so that
    // no saved signal is dropped for a database on its way.
    ProjectDatabases::whenLoaded(this, [this] { restoreSavedWindows(); });
}

void XRootBlock::restoreSavedWindows()
{
    if (!project() || !project()->projectStore())
        return;
    ProjectStoreNode *root = project()->projectStore()->root();
    restoreWindows(root->child(QStringLiteral("DataWindow") + QLatin1Char('s')));
    restoreWindows(root->child(QStringLiteral("GraphicWindow") + QLatin1Char('s')));
}

void XRootBlock::restoreWindows(ProjectStoreNode *node)
{
    if (!node || !frame())
        return;
    QStringList names;
    node->childNames(names);
    for (const QString &name : qAsConst(names)) {
        // The root's own names have one "_"; an item's window carries the
        // item's name in front and stays for that item.
        if (name.count(QLatin1Char('_')) != 1)
            continue;
        const QString prefix = name.section(QLatin1Char('_'), 0, 0);
        int kind = -1;
        if (prefix == QLatin1String("DataWindow"))
            kind = SimulationFrame::DataWindowKind;
        else if (prefix == QLatin1String("GraphicWindow"))
            kind = SimulationFrame::GraphicWindowKind;
        else
            continue;
        // The interface of all buses has no data windows.
        if (kind == SimulationFrame::DataWindowKind && interfaceIndex() == BusAll)
            continue;
        // The window nodes are shared by every interface: the name says
        // which one a window belongs to.
        int interface = -1;
        if (!Utils::Helper::extractParmFromMdiIniName(name, &interface, nullptr)
            || interface != interfaceIndex())
            continue;
        // A deleted window takes its entry along, so every numbered entry
        // is a window the user kept, with signals or without. An unnumbered
        // one was saved by an item's window when all items' windows shared
        // it; which item's cannot be told, so the root takes it over when it
        // holds something, as it always has.
        const ProjectStoreNode *entry = node->child(name);
        if (SimulationFrame::windowIndexOfName(name) < 0 && entry->children().isEmpty()
            && entry->value.isEmpty())
            continue;
        frame()->newWindow(kind, name);
    }
}
