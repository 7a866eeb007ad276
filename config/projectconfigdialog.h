#pragma once

#include <project/iproject.h>

#include <QDialog>

class ProjectStoreNode;

// The project settings dialog. This holds what the project relies on when
// it is built: the defaults of a new project, the databases of the
// interfaces loaded into the registry, and the interfaces announced.
class ProjectConfigDialog : public QDialog
{
    Q_OBJECT

public:
    ProjectConfigDialog(IProject *project, QWidget *parent = nullptr);

    IntStringPairList interfaces() const { return m_interfaces; }

private:
    void buildInterfaceList();
    void initNewProject();
    void loadDatabases();
    QString resolveDatabasePath(const QString &path) const;
    void announceInterfaces();

    IProject *const m_project;
    IntStringPairList m_interfaces;
    ProjectStoreNode *m_projectNode;
    ProjectStoreNode *m_globalNode;
    ProjectStoreNode *m_interfacesNode;
};
