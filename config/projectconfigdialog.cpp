#include "projectconfigdialog.h"

#include <device/xbusframe.h>
#include <project/databasemanager.h>
#include <project/projectstore.h>

#include <QDir>
#include <QFileInfo>

namespace {
const QString kNotConfigured = QStringLiteral("Not Configured");
} // namespace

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

// A relative database path is taken from the project file's folder, so a
// project and its databases can move together; without a project file it
// stays as written.
QString ProjectConfigDialog::resolveDatabasePath(const QString &path) const
{
    if (path.isEmpty() || path == kNotConfigured || QDir::isAbsolutePath(path)
        || m_project->filePath().isEmpty())
        return path;
    return QDir::cleanPath(QFileInfo(m_project->filePath()).absoluteDir().filePath(path));
}

void ProjectConfigDialog::loadDatabases()
{
    DataBaseManager *registry = DataBaseManager::instance();
    QStringList present;
    m_interfacesNode->childNames(present);
    for (int bus = BusCan1; bus <= BusFlexRay1; ++bus) {
        const QString name = busName(bus);
        if (!present.contains(name))
            continue;
        ProjectStoreNode *node = m_interfacesNode->child(name);
        if (bus <= BusCan2) {
            const QString path = resolveDatabasePath(node->child(QStringLiteral("DBC"))->value);
            if (!path.isEmpty() && path != kNotConfigured)
                registry->loadDbc(path, bus);
        } else if (bus <= BusLin2) {
            const QString path = resolveDatabasePath(node->child(QStringLiteral("LDF"))->value);
            if (!path.isEmpty() && path != kNotConfigured)
                registry->loadLdf(path, bus);
        } else {
            const QString path = resolveDatabasePath(node->child(QStringLiteral("FIBEX"))->value);
            if (!path.isEmpty() && path != kNotConfigured)
                registry->loadFibex(path, bus);
        }
    }
}

void ProjectConfigDialog::announceInterfaces()
{
    emit m_project->updateBusList(m_interfaces, m_projectNode->child(QStringLiteral("name"))->value);
}
