#pragma once

#include <QMainWindow>

class IProject;
class ProjectStoreNode;

// The diagnostic window. This holds what the project relies on: it writes
// its UDS configuration into its store node before every save.
class DiagnosticWindow : public QMainWindow
{
    Q_OBJECT

public:
    DiagnosticWindow(const QString &name, ProjectStoreNode *node, IProject *project, int,
                     QWidget *parent = nullptr, int = 0);

    void saveUdsConfiguration();

private:
    ProjectStoreNode *const m_node;
    IProject *const m_project;
};
