// The service tree of the diagnostic window: the selection a press makes,
// the context menu, groups, the three ways of adding a service and the ids
// every service takes from the active transport.
#include "diagnosticwindow.h"

#include "diagnosticsettingdialog.h"
#include "servicetreeitem.h"
#include "servicetreetext.h"
#include "transportids.h"
#include "udsservicefactory.h"
#include "ui_diagnosticwindow.h"

#include <QAction>
#include <QMenu>
#include <QMessageBox>

namespace {

const int PlaceholderServiceId = ServiceModel::PlaceholderServiceId;
const int GroupServiceId = ServiceModel::GroupServiceId;

bool isPlaceholder(const ServiceTreeItem *item)
{
    return item && item->service() && item->service()->serviceId() == PlaceholderServiceId;
}

// Walks up from the item to the root, so the subtree's own top counts as inside. A null item is in
// no subtree, which lets callers pass a current item that is not set.
bool contains(const ServiceTreeItem *subtree, const ServiceTreeItem *item)
{
    for (const ServiceTreeItem *at = item; at; at = at->parentItem()) {
        if (at == subtree)
            return true;
    }
    return false;
}

// The enable action's meaning is its data, so a theme that adds an
// accelerator to the text changes nothing.
const char *const EnableProperty = "enablesService";

} // namespace

// Makes the pressed row current and returns the key of the page to show: -1 for no usable row,
// ServiceMenuPage for the placeholder, otherwise the service id. A press on the placeholder
// changes the current group but leaves the current service as it was.
int DiagnosticWindow::selectTreeIndex(const QModelIndex &index)
{
    m_curIndex = index.isValid() ? index.sibling(index.row(), 0) : QModelIndex();
    // The model is compared before the cast, because the internal pointer is a ServiceTreeItem
    // only in indexes of this model.
    auto *item = index.isValid() && index.model() == m_serviceModel
        ? static_cast<ServiceTreeItem *>(index.internalPointer())
        : nullptr;
    if (!item || !item->service())
        return -1;
    const int id = item->service()->serviceId();
    m_curGroupItem = id == GroupServiceId ? item : item->parentItem();
    m_curGroup = m_curGroupItem ? qobject_cast<GroupServiceObject *>(m_curGroupItem->service())
                                : nullptr;
    if (id == PlaceholderServiceId)
        return ServiceMenuPage;
    m_curItem = item;
    m_curService = item->service();
    return id;
}

// Returns null where no menu applies: beside the rows and on the placeholder. The menu belongs to
// the window and is deleted at the next call, so callers must not keep the pointer.
QMenu *DiagnosticWindow::buildTreeContextMenu(const QModelIndex &index)
{
    auto *item = index.isValid() ? static_cast<ServiceTreeItem *>(index.internalPointer()) : nullptr;
    if (!item || isPlaceholder(item))
        return nullptr;
    delete m_treeMenu;
    m_treeMenu = new QMenu(this);
    QAction *newGroup = m_treeMenu->addAction(QStringLiteral("New Services Group"));
    newGroup->setVisible(false);
    connect(newGroup, &QAction::triggered, this, &DiagnosticWindow::addNewServiceGroup);
    QAction *enable = m_treeMenu->addAction(tr("&Enable"));
    enable->setProperty(EnableProperty, true);
    QAction *disable = m_treeMenu->addAction(tr("&Disable"));
    disable->setProperty(EnableProperty, false);
    connect(enable, &QAction::triggered, this, &DiagnosticWindow::handleServiceIsAble);
    connect(disable, &QAction::triggered, this, &DiagnosticWindow::handleServiceIsAble);
    connect(m_treeMenu->addAction(QStringLiteral("Remove Service")), &QAction::triggered, this,
            &DiagnosticWindow::removeService);
    connect(m_treeMenu->addAction(QStringLiteral("Remove All")), &QAction::triggered, this,
            &DiagnosticWindow::removeAllServices);
    auto *insert = new UdsAddServiceMenu(m_treeMenu);
    insert->setTitle(tr("&Insert"));
    m_treeMenu->addMenu(insert);
    // A plain index could point to another row by the time an entry is chosen. The persistent one
    // follows its row, or turns invalid if the row goes, which insertFromAddMenu checks.
    const QPersistentModelIndex pressed(index);
    connect(insert, &QMenu::triggered, this,
            [this, pressed](QAction *action) { insertFromAddMenu(pressed, action); });
    return m_treeMenu;
}

void DiagnosticWindow::handleServiceIsAble()
{
    // Works only when called by an action's signal, since sender() is null otherwise. Both actions
    // end here and differ in their property. The service changed is the current one, not one
    // handed over by the menu.
    auto *action = qobject_cast<QAction *>(sender());
    if (!action || !m_curItem || !m_curItem->service())
        return;
    const bool enable = action->property(EnableProperty).toBool();
    m_curItem->service()->setEnabled(enable);
    // The service and the tree item each hold the state, so both are set before dataChanged makes
    // the view draw the row again.
    m_curItem->setChecked(enable ? 1 : 0);
    emit m_serviceModel->dataChanged(m_curIndex, m_curIndex);
}

bool DiagnosticWindow::removeTreeItem(ServiceModel *model, ServiceTreeItem *item)
{
    if (!model || !item)
        return false;
    const int row = item->row();
    if (row < 0)
        return false;
    return model->removeRows(row, 1, model->indexOfItem(item->parentItem()));
}

// Removes an item and repairs the window's state around it. If the model refuses, nothing is
// changed and false is returned. Afterwards a current group exists again, which the adding methods
// rely on.
bool DiagnosticWindow::removeAndForget(ServiceTreeItem *item)
{
    // What the removal takes is decided while the items still exist; the
    // window keeps no pointer into it afterwards.
    const bool takesItem = contains(item, m_curItem);
    const bool takesGroup = contains(item, m_curGroupItem);
    if (!removeTreeItem(m_serviceModel, item))
        return false;
    if (takesItem) {
        m_curItem = nullptr;
        m_curService = nullptr;
    }
    if (takesGroup) {
        m_curGroupItem = nullptr;
        m_curGroup = nullptr;
    }
    // The page on display may belong to what was just removed, so the window goes back to the
    // service menu.
    if (takesItem || takesGroup)
        showPage(ServiceMenuPage);
    // Services are always added to a group: one is made again when the last
    // went, and the first takes over from a removed current group.
    if (m_serviceModel->groupItems().isEmpty())
        createServiceGroup(QStringLiteral("Customize Group"), 0);
    // createServiceGroup has already set a current group if it ran above. This covers the other
    // case: the current group was removed while others remain.
    if (!m_curGroupItem) {
        m_curGroupItem = m_serviceModel->groupItems().first();
        m_curGroup = qobject_cast<GroupServiceObject *>(m_curGroupItem->service());
    }
    m_ui->udsServiceManageTreeView->expandAll();
    return true;
}

void DiagnosticWindow::removeService(bool)
{
    // The current item may be a group, as a press on one sets it too; then the group goes with all
    // its services.
    if (m_curItem)
        removeAndForget(m_curItem);
}

void DiagnosticWindow::removeAllServices(bool)
{
    if (!m_curGroupItem)
        return;
    const QMessageBox::StandardButton answer =
        QMessageBox::information(this, QStringLiteral("Notification"),
                                 QStringLiteral("Are you sure to remove all services?"),
                                 QMessageBox::Yes | QMessageBox::No);
    // The group is tested again because the message box runs an event loop, in which the current
    // group can change before the answer arrives.
    if (answer != QMessageBox::Yes || !m_curGroupItem)
        return;
    ServiceTreeItem *group = m_curGroupItem;
    // The last child is the placeholder and stays: with 4 children rows 2, 1 and 0 go. Going
    // downwards keeps the numbers of the rows still to come unchanged, and the group itself is
    // never removed, so its pointer stays valid.
    for (int row = group->childCount() - 2; row >= 0; --row)
        removeAndForget(group->child(row));
}

void DiagnosticWindow::addNewServiceGroup(bool)
{
    createServiceGroup(QStringLiteral("Customize Group"), 0);
}

// The new group becomes the current one, and loading depends on that to put the services that
// follow into it. A negative interval is taken as 0.
void DiagnosticWindow::createServiceGroup(const QString &name, int interval)
{
    m_curGroupItem = m_serviceModel->addServiceGroup(name, qMax(0, interval));
    m_curGroup = qobject_cast<GroupServiceObject *>(m_curGroupItem->service());
    // The model's reset drops the tree's indexes, the pressed one included.
    if (m_curItem)
        m_curIndex = m_serviceModel->indexOfItem(m_curItem);
    m_ui->udsServiceManageTreeView->expandAll();
}

// The one way into the tree for restored and newly inserted services. The caller's record is
// changed: valid transport ids replace its own. Returns null without a current group or if the
// model added nothing, so the result has to be tested.
ServiceTreeItem *DiagnosticWindow::addService(ServiceRecord &record, int row)
{
    if (!m_curGroupItem)
        return nullptr;
    m_transportType = m_settingDialog->transportLayerType();
    const TransportIds ids = transportIds(m_transportType, m_isoTpConfig, m_doipClient);
    if (ids.valid) {
        record.requestId = int(ids.requestId);
        record.responseId = int(ids.responseId);
    }
    // Whether the insertion worked is told by the child count alone; an unchanged count means that
    // the row holds some other item, or none.
    const int before = m_curGroupItem->childCount();
    m_serviceModel->insertService(record, m_curGroupItem, row);
    if (m_curGroupItem->childCount() == before)
        return nullptr;
    m_ui->udsServiceManageTreeView->expandAll();
    return m_curGroupItem->child(row);
}

void DiagnosticWindow::insertFromStandardMenu(const QModelIndex &index)
{
    if (!index.isValid() || index.row() < 0 || index.column() < 0 || !m_curGroupItem)
        return;
    ServiceRecord record;
    if (!parseStandardMenuText(index.data(Qt::DisplayRole).toString(), record))
        return;
    // The placeholder's row is the insertion point, so it moves down and stays last: with 3
    // children the service goes to row 2 and the placeholder to row 3.
    addService(record, m_curGroupItem->childCount() - 1);
}

void DiagnosticWindow::insertFromCddMenu(const QModelIndex &index)
{
    // Category rows add nothing; their entries do.
    if (!index.isValid() || index.row() < 0 || index.column() < 0 || !index.parent().isValid()
        || !m_curGroupItem)
        return;
    ServiceRecord record;
    if (!parseCddMenuText(index.data(Qt::DisplayRole).toString(), record))
        return;
    addService(record, m_curGroupItem->childCount() - 1);
}

void DiagnosticWindow::insertFromAddMenu(const QModelIndex &index, QAction *action)
{
    if (!index.isValid() || !action || index.model() != m_serviceModel)
        return;
    auto *item = static_cast<ServiceTreeItem *>(index.internalPointer());
    if (!item || !item->service() || isPlaceholder(item))
        return;
    ServiceRecord record;
    // The entry's own text, not the shown one (a theme may add accelerators).
    const QString text = action->data().isValid() ? action->data().toString() : action->text();
    if (!parseStandardMenuText(text, record))
        return;
    const bool group = item->service()->serviceId() == GroupServiceId;
    ServiceTreeItem *target = group ? item : item->parentItem();
    if (!target)
        return;
    // The press before the menu made this group current; it is taken again
    // in case the menu was opened for another row.
    m_curGroupItem = target;
    m_curGroup = qobject_cast<GroupServiceObject *>(target->service());
    // On a group the service becomes its first; on a service it goes right below, so a menu opened
    // on row 1 inserts at row 2. Neither can end up behind the placeholder.
    addService(record, group ? 0 : item->row() + 1);
}

void DiagnosticWindow::updateServiceInfo()
{
    for (ServiceTreeItem *group : m_serviceModel->groupItems()) {
        const QList<ServiceTreeItem *> &children = group->children();
        // Leaves out the last child, the placeholder: with 3 children rows 0 and 1 are visited.
        // Writing i + 1 rather than size() - 1 as the limit keeps this plain for an empty list
        // too.
        for (int i = 0; i + 1 < children.size(); ++i)
            applyTransportIds(children.at(i)->service());
    }
    // The page on display still shows the old ids, so it is filled again for the current service.
    if (m_curService && m_curService->serviceId() != PlaceholderServiceId)
        emit sigRefillPage(m_curService);
}

void DiagnosticWindow::applyTransportIds(ServiceObject *service)
{
    if (!service || service->serviceId() == GroupServiceId)
        return;
    // Taken from the dialog each time, so the type is current both for the ids here and for
    // saveUdsConfiguration, which chooses the transport's section by it.
    m_transportType = m_settingDialog->transportLayerType();
    ::applyTransportIds(service, transportIds(m_transportType, m_isoTpConfig, m_doipClient));
}

// A delay of 0 is accepted and means no wait between services. Without a current group the text
// has no effect.
void DiagnosticWindow::setGroupDelayText(const QString &text)
{
    const int delay = groupDelayFromText(text);
    // A negative delay is no delay to wait: the one in force stays.
    if (delay < 0 || !m_curGroupItem)
        return;
    if (m_curGroup)
        m_curGroup->setInterval(delay);
}

// The key, a service id or ServiceMenuPage, is remembered as it is; the widget's page index is
// derived from it, as the two numberings differ.
void DiagnosticWindow::showPage(int key)
{
    m_pageKey = key;
    m_ui->udsServiceSubWidget->setCurrentIndex(pageIndexOf(key));
}

// Qt connects this slot by its name, built from the object and the signal, so renaming either one
// breaks the connection without a compile error. An unusable row keeps the page; the placeholder
// shows the menu page and has no service to refill it with.
void DiagnosticWindow::on_udsServiceManageTreeView_pressed(const QModelIndex &index)
{
    const int key = selectTreeIndex(index);
    if (key < 0)
        return;
    showPage(key);
    if (key != ServiceMenuPage)
        emit sigRefillPage(m_curService);
}

void DiagnosticWindow::showTreeContextMenu(const QPoint &position)
{
    QTreeView *tree = m_ui->udsServiceManageTreeView;
    if (QMenu *menu = buildTreeContextMenu(tree->indexAt(position)))
        menu->exec(tree->viewport()->mapToGlobal(position));
}

void DiagnosticWindow::on_leGroupServicesDelay_editingFinished()
{
    setGroupDelayText(m_ui->leGroupServicesDelay->text());
}

// The signal comes for switching off as well as on, so only the button that becomes checked turns
// the page.
void DiagnosticWindow::on_rbMenuStandard_toggled(bool checked)
{
    if (checked)
        m_ui->udsMenuWidget->setCurrentIndex(0);
}

void DiagnosticWindow::on_rbMenuCdd_toggled(bool checked)
{
    if (checked)
        m_ui->udsMenuWidget->setCurrentIndex(1);
}
