#include "projectconfigdialog.h"

#include "databaseloadreport.h"

#include <device/xbusframe.h>
#include <project/databasemanager.h>
#include <project/projectdatabases.h>
#include <project/projectstore.h>

#include <QMessageBox>

ProjectConfigDialog::ProjectConfigDialog(IProject *project, QWidget *parent)
    : QDialog(parent), m_project(project)
{
    setWindowTitle(tr("IProject Settings"));
    ProjectStoreNode *root = project->projectStore()->root();
    m_projectNode = root->child(QStringLiteral("IProject"));
    m_globalNode = root->child(QStringLiteral("Global"));
    m_interfacesNode = root->child(QStringLiteral("Interfaces"));
    buildInterfaceList();
    initNewProject();
    loadDatabases();
    announceInterfaces();
}

void ProjectConfigDialog::buildInterfaceList()
{
    m_interfaces.clear();
    for (int bus = BusCan1; bus <= BusAll; ++bus)
        m_interfaces.append(qMakePair(bus, busName(bus)));
}

void ProjectConfigDialog::initNewProject()
{
    if (!m_projectNode->child(QStringLiteral("name"))->value.isEmpty())
        return;
    m_projectNode->child(QStringLiteral("name"))->setValue(QStringLiteral("New IProject"));
    m_projectNode->child(QStringLiteral("driver"))->setValue(QStringLiteral("0"));
    m_globalNode->child(QStringLiteral("logFiles"))->setValue(QStringLiteral("0"));
    m_globalNode->child(QStringLiteral("MsgPerFile"))->setValue(QStringLiteral("10000"));
    m_globalNode->child(QStringLiteral("MsgPerTrace"))->setValue(QStringLiteral("1000"));
    m_globalNode->child(QStringLiteral("SizePerFile"))->setValue(QStringLiteral("0"));
    for (int bus = BusCan1; bus <= BusFlexRay1; ++bus)
        m_interfacesNode->child(busName(bus))->setValue(QStringLiteral("1"));
    // Defaults are not a change the user has to save.
    m_project->projectStore()->modified = 0;
}

// The project file the store is bound to: after a Save As that is the new
// file, whose folder relative database paths were rewritten for.
QString ProjectConfigDialog::projectFile() const
{
    const ProjectStore *store = m_project->projectStore();
    if (store && store->hasFile())
        return store->filePath();
    return m_project->filePath();
}

QString ProjectConfigDialog::resolveDatabasePath(const QString &path) const
{
    return ProjectDatabases::resolvePath(path, projectFile());
}

ProjectConfigDialog::~ProjectConfigDialog()
{
    // The project's databases must not land in the registry after it has
    // been emptied for the next project.
    m_loading.disconnect(this);
    m_loading.cancel();
    m_loading.waitForFinished();
}

// The files load in a pool task; the status bar shows which one, and the
// results are reported when the last has arrived.
void ProjectConfigDialog::loadDatabases()
{
    connect(&m_loading, &QFutureWatcherBase::progressTextChanged, this, [this](const QString &file) {
        emit m_project->showMessage(tr("Loading database %1 of %2: %3")
                                        .arg(m_loading.progressValue())
                                        .arg(m_loading.progressMaximum())
                                        .arg(file));
    });
    connect(&m_loading, &QFutureWatcherBase::finished, this, [this] {
        m_loadResults = m_loading.future().resultCount() > 0 ? m_loading.result()
                                                              : QList<DatabaseLoadResult>();
        reportLoadResults();
    });
    m_loading.setFuture(ProjectDatabases::loadAll(m_project->projectStore()->root(), projectFile(),
                                                  DataBaseManager::instance()));
}

// One line per file that failed or loaded with warnings, never silence:
// the log, the status bar and a report box that does not block.
void ProjectConfigDialog::reportLoadResults()
{
    if (m_loadReport)
        m_loadReport->close();
    m_loadReport = DatabaseLoadReport::show(m_loadResults, this);
    const QString status = DatabaseLoadReport::statusText(m_loadResults);
    if (!status.isEmpty())
        emit m_project->showMessage(status);
}

void ProjectConfigDialog::announceInterfaces()
{
    emit m_project->updateBusList(m_interfaces, m_projectNode->child(QStringLiteral("name"))->value);
}
