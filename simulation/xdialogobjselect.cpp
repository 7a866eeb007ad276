/*
 * Runs the modal picker that the database trees share: it builds its tree on showing, filters it
 * and reads the choice back. When the current interface differs from the one the tree was built
 * for, reload() empties the model and the filter, and the subclass's loadObjects() fills the model
 * and hands it to attachModel(). Typed text reaches the filter through a single-shot timer. The
 * choice can be a selected row or one set by a caller; selectedRow() decides between them, with
 * the row first.
 */
#include "xdialogobjselect.h"
#include "ui_xdialogobjselect.h"

#include "pickertrees.h"

#include <Vector/DBC.h>
#include <device/framekeycache.h>
#include <device/xbusframe.h>
#include <project/databasemanager.h>
#include <project/iproject.h>

#include <KRecursiveFilterProxyModel>

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QShowEvent>
#include <QStandardItemModel>
#include <QTimer>

// The tree icons live in the program's static library, whose resources the
// linker keeps only when something refers to them. Messages and signals wear
// the same icons as in the trace.
static void initPickerIcons()
{
    // The macro declares an external function, so it has to be used outside any namespace; that
    // keeps this helper out of the anonymous one below.
    Q_INIT_RESOURCE(pickericons);
    Q_INIT_RESOURCE(tracewindow);
}

namespace {

QSortFilterProxyModel *newRecursiveFilter(QObject *parent)
{
    // Deprecated in favour of QSortFilterProxyModel's own recursion, but it
    // is the filter this dialog is specified with and Debian ships it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    return new KRecursiveFilterProxyModel(parent);
#pragma GCC diagnostic pop
}

} // namespace

XDialogObjSelect::XDialogObjSelect(IProject *project, QWidget *parent)
    : QDialog(parent), m_ui(new Ui::XDialogObjSelect), m_project(project)
{
    initPickerIcons();
    // setupUi() also connects slots such as on_m_btnOk_clicked by object name, so renaming a
    // widget or such a slot drops the connection without a compile error.
    m_ui->setupUi(this);

    QTreeView *tree = m_ui->m_treeView;
    tree->setStyleSheet(QStringLiteral("::item {padding: 2px}"));
    tree->setIndentation(20);
    tree->setUniformRowHeights(true);
    tree->header()->setDefaultSectionSize(120);
    tree->header()->setMinimumSectionSize(35);
    tree->header()->setSortIndicator(0, Qt::AscendingOrder);
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
    tree->setSelectionBehavior(QAbstractItemView::SelectRows);

    m_model = new QStandardItemModel(tree);
    m_filter = newRecursiveFilter(this);

    m_ui->m_lineEdit->setPlaceholderText(tr("Filter"));
    // One pass over a large tree takes a noticeable fraction of a second:
    // the keystrokes typed meanwhile are applied together, as one pass,
    // instead of each after the other.
    m_filterDelay = new QTimer(this);
    m_filterDelay->setSingleShot(true);
    m_filterDelay->setInterval(FilterDelayMs);
    connect(m_filterDelay, &QTimer::timeout, this, &XDialogObjSelect::filterTextChanged);
    // start() on a running timer begins the wait anew: keys at 0, 100 and 200 ms give one pass at
    // about 350 ms.
    connect(m_ui->m_lineEdit, &QLineEdit::textChanged, m_filterDelay, qOverload<>(&QTimer::start));
    // Ok and a double-click on a childless row both end in accept(), so this one connection
    // reports either.
    connect(this, &QDialog::accepted, this, &XDialogObjSelect::objectSelected);
    connect(DataBaseManager::instance(), &DataBaseManager::networkDbUpdated, this,
            &XDialogObjSelect::resetBusId);
    m_ui->m_dcLable->hide();
    setWindowTitle(tr("Selection of Database Object"));
}

XDialogObjSelect::~XDialogObjSelect()
{
    delete m_ui;
}

QTreeView *XDialogObjSelect::treeView() const
{
    return m_ui->m_treeView;
}

QLineEdit *XDialogObjSelect::filterEdit() const
{
    return m_ui->m_lineEdit;
}

void XDialogObjSelect::resetBusId(void *dbcFile, int bus)
{
    // Only marks the tree as outdated; a dialog that is open keeps its rows until it is shown
    // again.
    Q_UNUSED(dbcFile)
    Q_UNUSED(bus)
    m_busId = -1;
}

void XDialogObjSelect::setFilter(QString filter)
{
    m_filter->setFilterFixedString(filter);
    // Comes after the filter change, so rows that just reappeared are opened too.
    m_ui->m_treeView->expandAll();
}

void XDialogObjSelect::filterTextChanged()
{
    setFilter(m_ui->m_lineEdit->text());
}

void XDialogObjSelect::objectSelected()
{
    // Accepting with nothing chosen, or with a row that stands for no object, closes the dialog
    // without a signal.
    const QVariant object = selectedObject();
    if (object.isValid())
        emit sigObjectSelect(object.toString());
}

void XDialogObjSelect::on_m_btnOk_clicked()
{
    accept();
}

void XDialogObjSelect::on_m_btnCancel_clicked()
{
    reject();
}

// A row with children only opens or closes (the view does that itself); a
// row without is the choice. The row counts, whichever cell was clicked.
void XDialogObjSelect::on_m_treeView_doubleClicked(const QModelIndex &index)
{
    if (!index.isValid())
        return;
    // Child rows hang under column 0, so a click in another column would look childless without
    // this step.
    const QModelIndex row = index.sibling(index.row(), 0);
    if (!row.model()->index(0, 0, row).isValid())
        accept();
}

void XDialogObjSelect::onTreeSelectionChanged()
{
    // A change that merely empties the selection keeps the caller's choice.
    if (m_ui->m_treeView->selectionModel()->hasSelection())
        m_callerChoice = CallerChoice();
}

void XDialogObjSelect::showEvent(QShowEvent *event)
{
    // Spontaneous show events come from the window system, for instance on restoring a minimised
    // window; they must not rebuild the tree under the user.
    if (!event->spontaneous()) {
        const int bus = m_project ? m_project->currentInterface() : 0;
        if (bus != m_busId) {
            reload(bus);
            // Recorded even when the interface has no database, so the empty tree is not rebuilt
            // at each showing; the next database update resets it to -1.
            m_busId = bus;
        }
    }
    QDialog::showEvent(event);
}

void XDialogObjSelect::reload(int bus)
{
    // clear() drops the header labels along with the rows, so each loadObjects() sets them again.
    m_model->clear();
    m_filter->invalidate();
    // A rebuilt tree starts unfiltered, with only its first root opened.
    m_filterDelay->stop();
    {
        // Without the blocker, clear() would emit textChanged and start the timer, whose pass
        // would open the whole new tree.
        const QSignalBlocker quiet(m_ui->m_lineEdit);
        m_ui->m_lineEdit->clear();
    }
    // Set on the filter directly because setFilter() would also expand everything.
    m_filter->setFilterFixedString(QString());
    loadObjects(bus);
}

void XDialogObjSelect::attachModel(bool nodeTree)
{
    m_filter->setSourceModel(m_model);
    m_filter->setFilterCaseSensitivity(Qt::CaseInsensitive);
    m_filter->setFilterKeyColumn(-1);
    QTreeView *tree = m_ui->m_treeView;
    tree->setModel(m_filter);
    // The view has no selection model before its first setModel(). Later calls pass the same
    // filter and keep the same selection model, so a second connect would run the slot twice per
    // change.
    if (!m_selectionWatched && tree->selectionModel()) {
        connect(tree->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                &XDialogObjSelect::onTreeSelectionChanged);
        m_selectionWatched = true;
    }
    tree->expand(m_filter->index(0, 0));

    QHeaderView *header = tree->header();
    if (nodeTree) {
        header->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    } else if (header->count() > 2) {
        header->setSectionResizeMode(0, QHeaderView::ResizeToContents);
        header->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    }
}

bool XDialogObjSelect::selectedRow(QString &name, QVariant &object) const
{
    const QItemSelectionModel *selection = m_ui->m_treeView->selectionModel();
    // No selection model means no tree was attached yet; a caller's choice is still readable then.
    if (!selection || !selection->hasSelection()) {
        if (!m_callerChoice.set)
            return false;
        name = m_callerChoice.name;
        object = m_callerChoice.object;
        return true;
    }
    const QModelIndexList indexes = selection->selection().indexes();
    if (indexes.isEmpty())
        return false;
    // The view's indexes belong to the filter, while name and object are read from the source
    // model's row.
    const QModelIndex source = m_filter->mapToSource(indexes.first());
    if (!source.isValid())
        return false;
    const QModelIndex first = source.sibling(source.row(), 0);
    if (!first.isValid())
        return false;
    // Written before the object is tested: the node readers use the name of a row that has no
    // object.
    name = first.data(Qt::DisplayRole).toString();
    object = first.data(PickerTrees::ObjectRole);
    return object.isValid();
}

QVariant XDialogObjSelect::selectedObject() const
{
    QString name;
    QVariant object;
    if (!selectedRow(name, object))
        return QVariant();
    return name;
}

void XDialogObjSelect::setSelectedSignal(const QString &name, int id, const FibexFrameKey &key,
                                         unsigned bus)
{
    // A selected row takes precedence in selectedRow(), so it has to go first.
    clearSelection();
    const QVariant reference = int(bus) == BusFlexRay1 ? QVariant::fromValue(key) : QVariant(uint(id));
    m_callerChoice.set = true;
    m_callerChoice.name = name;
    // Takes the shape the readers expect from tree rows: a bare reference, or for the all-signal
    // picker a list such as {key, 4} for FlexRay.
    m_callerChoice.object = m_rowsNameTheirBus ? QVariant(QVariantList{reference, int(bus)}) : reference;
}

void XDialogObjSelect::clearSelection()
{
    m_callerChoice = CallerChoice();
    if (QItemSelectionModel *selection = m_ui->m_treeView->selectionModel())
        selection->clearSelection();
}

bool XDialogObjSelect::findFrameData(QSharedPointer<XFrameData> &frame, uint id, FibexFrameKey key,
                                     int bus)
{
    FrameKeyCache *cache = FrameKeyCache::instance();
    DataBaseManager *databases = DataBaseManager::instance();
    QSharedPointer<XFrameData> found;
    if (bus == BusCan1 || bus == BusCan2) {
        if (const Vector::DBC::Network *network = databases->dbcNetwork(bus))
            found = cache->sharedDbcFrame(Vector::DBC::Network::keyId(id), network, bus,
                                          Vector::DBC::Network::keyExtended(id));
    } else if (bus == BusLin1 || bus == BusLin2) {
        if (const ASAM::LDF::LdfNetwork *network = databases->ldfNetwork(bus))
            found = cache->sharedLdfFrame(id, network, bus);
    } else if (bus == BusFlexRay1) {
        if (const ASAM::FIBEX::Fibex *fibex = databases->fibexModel(bus))
            found = cache->sharedFibexFrame(key, fibex, bus);
    }
    if (!found)
        return false;
    frame = found;
    return true;
}

QList<XDialogObjSelect *> XDialogObjSelect::createPickers(IProject *project, QWidget *parent)
{
    // Nothing is loaded here: each picker builds its tree at its first showing.
    return {new XDialogDbcNodeSelect(project, parent),   new XDialogDbcMsgSelect(project, parent),
            new XDialogDbcSignalSelect(project, parent), new XDialogFibexNodeSelect(project, parent),
            new XDialogFibexMsgSelect(project, parent),  new XDialogFibexSignalSelect(project, parent),
            new XDialogLdfNodeSelect(project, parent),   new XDialogLdfMsgSelect(project, parent),
            new XDialogLdfSignalSelect(project, parent), new XDialogAllSignalSelect(project, parent)};
}
