#pragma once

#include <QDialog>
#include <QString>

namespace Ui {
class ScheduleTableDialog;
}

class IProject;
class ProjectStoreNode;
class QAction;
class QToolBar;
class QTreeView;
class ScheduleTableModel;

// The window of a LIN schedule table block: the schedule tables of the
// interface's LDF as a tree, with actions to start and stop the master and
// to switch every slot on or off while it is stopped.
class ScheduleTableDialog : public QDialog
{
    Q_OBJECT

public:
    ScheduleTableDialog(const QString &name, ProjectStoreNode *configNode, IProject *project,
                        int interfaceIndex, QWidget *parent = nullptr);
    // Stops the schedule; the model waits for its thread.
    ~ScheduleTableDialog() override;

    // The block's name and store node, kept for the box; nothing is read
    // from or written to the node.
    QString name() const { return m_name; }
    ProjectStoreNode *configNode() const { return m_configNode; }
    ScheduleTableModel *model() const { return m_model; }
    QTreeView *treeView() const;
    QToolBar *toolBar() const { return m_toolBar; }
    QAction *startAction() const { return m_startAction; }
    QAction *stopAction() const { return m_stopAction; }
    QAction *enableAllAction() const { return m_enableAllAction; }
    QAction *disableAllAction() const { return m_disableAllAction; }

    // The slots' enable states are not kept in the project.
    void saveConfig(int interfaceIndex, int number)
    {
        Q_UNUSED(interfaceIndex)
        Q_UNUSED(number)
    }

public slots:
    void startSchedule();
    void stopSchedule();

private:
    void loadScheduleTables();
    void setAllEnabled(bool enabled);

    Ui::ScheduleTableDialog *ui;
    IProject *m_project;
    int m_interfaceIndex;
    QString m_name;
    ProjectStoreNode *m_configNode;
    ScheduleTableModel *m_model = nullptr;
    QToolBar *m_toolBar = nullptr;
    QAction *m_startAction = nullptr;
    QAction *m_stopAction = nullptr;
    QAction *m_enableAllAction = nullptr;
    QAction *m_disableAllAction = nullptr;
};
