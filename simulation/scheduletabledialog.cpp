/*
 * Builds the schedule window around a ScheduleTableModel: it fills the model from the interface's
 * LDF and passes the tool bar's actions on to it. Starting and stopping also switch the actions,
 * so that slots cannot be enabled or disabled in bulk during a run. The model owns the sending
 * thread, and this class never waits for it directly.
 */
#include "scheduletabledialog.h"
#include "ui_scheduletabledialog.h"

#include "scheduletablemodel.h"

#include <project/databasemanager.h>

#include <ldfcore/ldfnetwork.h>

#include <QAction>
#include <QHeaderView>
#include <QIcon>
#include <QToolBar>

// The tool bar's icons live in the program's static library, whose
// resources the linker keeps only when something refers to them.
static void initScheduleIcons()
{
    // Q_INIT_RESOURCE does not work inside a namespace, so this function has to stay at global
    // scope.
    Q_INIT_RESOURCE(corvane);
    Q_INIT_RESOURCE(generatoricons);
}

ScheduleTableDialog::ScheduleTableDialog(const QString &name, ProjectStoreNode *configNode,
                                         IProject *project, int interfaceIndex, QWidget *parent)
    : QDialog(parent),
      ui(new Ui::ScheduleTableDialog),
      m_project(project),
      m_interfaceIndex(interfaceIndex),
      m_name(name),
      m_configNode(configNode)
{
    // Registers the resources before the icon paths below are used.
    initScheduleIcons();
    ui->setupUi(this);
    m_model = new ScheduleTableModel(m_project, m_interfaceIndex, this);
    ui->scheduleTableView->setModel(m_model);

    m_toolBar = new QToolBar(this);
    m_toolBar->setMaximumHeight(30);
    // Position 0 puts the tool bar above the tree.
    ui->verticalLayout->insertWidget(0, m_toolBar);
    ui->scheduleTableView->header()->setSectionResizeMode(QHeaderView::ResizeToContents);

    m_startAction = m_toolBar->addAction(QIcon(QStringLiteral(":images/tb_controlStart.png")),
                                         tr("Start sending messages"));
    m_stopAction = m_toolBar->addAction(QIcon(QStringLiteral(":images/tb_controlStop.png")),
                                        tr("Stop sending messages"));
    m_enableAllAction = m_toolBar->addAction(QIcon(QStringLiteral(":images/ig_enableAll.png")),
                                             tr("Enable all messages"));
    m_disableAllAction = m_toolBar->addAction(QIcon(QStringLiteral(":images/ig_disableAll.png")),
                                              tr("Disable all messages"));
    connect(m_startAction, &QAction::triggered, this, &ScheduleTableDialog::startSchedule);
    connect(m_stopAction, &QAction::triggered, this, &ScheduleTableDialog::stopSchedule);
    connect(m_enableAllAction, &QAction::triggered, this, [this] { setAllEnabled(true); });
    connect(m_disableAllAction, &QAction::triggered, this, [this] { setAllEnabled(false); });

    // Comes after setModel because it ends by expanding the view's rows.
    loadScheduleTables();
    ui->scheduleTableView->setRootIsDecorated(true);
    ui->scheduleTableView->setStyleSheet(
        QStringLiteral("QTreeView::item { padding: 2px; font: 9pt \"Times New Roman\";}"));
}

ScheduleTableDialog::~ScheduleTableDialog()
{
    // The model, a child, is destroyed after this body and waits for its
    // thread there.
    m_model->stopSchedule();
    delete ui;
}

QTreeView *ScheduleTableDialog::treeView() const
{
    return ui->scheduleTableView;
}

void ScheduleTableDialog::loadScheduleTables()
{
    const ASAM::LDF::LdfNetwork *network = DataBaseManager::instance()->ldfNetwork(m_interfaceIndex);
    // Without an LDF for the interface the tree stays empty.
    if (!network)
        return;
    for (const ASAM::LDF::LdfScheduleTable *table : network->scheduleTables)
        m_model->addScheduleTable(table);
    ui->scheduleTableView->expandAll();
}

void ScheduleTableDialog::startSchedule()
{
    m_model->startSchedule();
    m_startAction->setEnabled(false);
    m_enableAllAction->setEnabled(false);
    m_disableAllAction->setEnabled(false);
    m_stopAction->setEnabled(true);
}

void ScheduleTableDialog::stopSchedule()
{
    // Returns without waiting, so the actions change while the thread may still be finishing a
    // slot. A start pressed in that moment is picked up by the model's restartIfWanted.
    m_model->stopSchedule();
    m_stopAction->setEnabled(false);
    m_enableAllAction->setEnabled(true);
    m_disableAllAction->setEnabled(true);
    m_startAction->setEnabled(true);
}

void ScheduleTableDialog::setAllEnabled(bool enabled)
{
    m_model->setAllEnabled(enabled);
    // The model changes its entries without a signal, so the view is told here to show the new
    // check marks.
    emit m_model->dataChanged(QModelIndex(), QModelIndex(), {});
}
