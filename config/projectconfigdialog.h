#pragma once

#include <project/databasemanager.h>
#include <project/iproject.h>

#include <QDialog>
#include <QFutureWatcher>
#include <QList>
#include <QMessageBox>
#include <QPointer>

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
    // What the last loading of the project's databases came to, one result
    // per file, and the report box shown for it (null when all loaded
    // cleanly or the user closed it).
    QList<DatabaseLoadResult> lastLoadResults() const { return m_loadResults; }
    QMessageBox *loadReport() const { return m_loadReport; }
    // The databases load off the GUI thread; this is that loading (finished
    // once lastLoadResults() holds its results and the report is out).
    QFuture<QList<DatabaseLoadResult>> databaseLoading() const { return m_loading.future(); }
    ~ProjectConfigDialog() override;

    // The file a stored database path names: relative paths are taken from
    // the folder of the file the project is bound to.
    QString resolveDatabasePath(const QString &path) const;

private:
    void buildInterfaceList();
    void initNewProject();
    // Loads every database the project names and reports what did not load
    // or loaded with warnings. The loading itself is one call
    // (ProjectDatabases::loadAll) that needs no widget.
    void loadDatabases();
    void reportLoadResults();
    QString projectFile() const;
    void announceInterfaces();

    IProject *const m_project;
    IntStringPairList m_interfaces;
    ProjectStoreNode *m_projectNode;
    ProjectStoreNode *m_globalNode;
    ProjectStoreNode *m_interfacesNode;
    QList<DatabaseLoadResult> m_loadResults;
    QPointer<QMessageBox> m_loadReport;
    QFutureWatcher<QList<DatabaseLoadResult>> m_loading;
};
