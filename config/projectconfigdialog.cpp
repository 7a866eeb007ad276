#include "projectconfigdialog.h"

#include "databaseloadreport.h"
#include "typedspinbox.h"
#include "ui_projectconfigdialog.h"

#include <settings/appconfig.h>
#include <settings/typednumber.h>
#include <device/xbusframe.h>
#include <project/databasemanager.h>
#include <project/projectdatabases.h>
#include <project/projectpaths.h>
#include <project/projectstore.h>

#include <QFileDialog>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QMessageBox>
#include <QShowEvent>
#include <QThreadPool>
#include <QtConcurrent>

#include <cmath>

namespace {

// Far beyond any disk; the field's range, in MB.
constexpr double MaxSizePerFile = 1e9;
// 1 byte is about 0.000001 MB.
constexpr int SizeDecimals = 6;

const QString NotConfigured = QStringLiteral("Not Configured");

bool namesNoFile(const QString &path)
{
    return path.isEmpty() || path == NotConfigured;
}

Qt::CheckState checkStateOf(const QString &stored)
{
    return stored == QLatin1String("1") ? Qt::Checked : Qt::Unchecked;
}

// A count the project file holds, typed in whatever language: 0 when it is
// no whole number, as an absent one.
int storedCount(const QString &text, const QSpinBox *box)
{
    const std::optional<double> number = TypedNumber::readStored(text);
    if (!number || std::floor(*number) != *number)
        return 0;
    return int(qBound(double(box->minimum()), *number, double(box->maximum())));
}

bool askMissingDefault(QWidget *parent, const QString &title, const QString &text)
{
    return QMessageBox::warning(parent, title, text, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok)
        == QMessageBox::Ok;
}

QString openFileDefault(QWidget *parent, const QString &caption, const QString &folder, const QString &filter)
{
    return QFileDialog::getOpenFileName(parent, caption, folder, filter);
}

ProjectConfigDialog::Prompts defaultPrompts()
{
    return {askMissingDefault, openFileDefault};
}

ProjectConfigDialog::Prompts &prompts()
{
    static ProjectConfigDialog::Prompts current = defaultPrompts();
    return current;
}

} // namespace

void ProjectConfigDialog::setPrompts(const Prompts &replacement)
{
    prompts() = replacement;
}

void ProjectConfigDialog::resetPrompts()
{
    prompts() = defaultPrompts();
}

const QStringList &ProjectConfigDialog::pageNames()
{
    static const QStringList names{QStringLiteral("Basic Settings"), QStringLiteral("Log and Buffers"),
                                   QStringLiteral("Interfaces"),     QStringLiteral("CAN 1"),
                                   QStringLiteral("CAN 2"),          QStringLiteral("LIN 1"),
                                   QStringLiteral("LIN 2"),          QStringLiteral("FlexRay 1")};
    return names;
}

ProjectConfigDialog::ProjectConfigDialog(IProject *project, QWidget *parent)
    : QDialog(parent), m_project(project), ui(new Ui::ProjectConfig)
{
    ui->setupUi(this);
    ProjectStoreNode *root = project->projectStore()->root();
    m_projectNode = root->child(QStringLiteral("IProject"));
    m_globalNode = root->child(QStringLiteral("Global"));
    m_interfacesNode = root->child(QStringLiteral("Interfaces"));
    m_mainWindow = parent && parent == project->mainWindow() ? parent : nullptr;

    // Still loaded and saved; the log writers count by size and files.
    ui->lblMsgPerFile->hide();
    ui->msg_per_file->hide();
    auto *sizeValidator = new TypedNumberValidator(0, MaxSizePerFile, SizeDecimals, ui->size_per_file);
    sizeValidator->setNotation(QDoubleValidator::StandardNotation);
    ui->size_per_file->setValidator(sizeValidator);
    TypedNumber::guard(ui->size_per_file);
    setWindowTitle(tr("IProject Settings"));

    buildInterfaceList();
    buildPageIndex();
    initNewProject();
    loadSettings();
    loadDatabases();
    announceInterfaces();
}

ProjectConfigDialog::~ProjectConfigDialog()
{
    // The project's databases must not land in the registry after it has
    // been emptied for the next project.
    m_loading.disconnect(this);
    m_loading.cancel();
    m_loading.waitForFinished();
    delete ui;
}

void ProjectConfigDialog::buildInterfaceList()
{
    m_interfaces.clear();
    for (int bus = BusCan1; bus <= BusAll; ++bus)
        m_interfaces.append(qMakePair(bus, busName(bus)));
}

void ProjectConfigDialog::buildPageIndex()
{
    const QStringList &names = pageNames();
    for (int i = 0; i < names.size(); ++i)
        m_pageIndex.insert(names.at(i), i);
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

void ProjectConfigDialog::loadSettings()
{
    loadBasicPage();
    loadLogPage();
    loadInterfacePage();
}

void ProjectConfigDialog::loadBasicPage()
{
    ui->projectName->setText(m_projectNode->child(QStringLiteral("name"))->value);
    ui->projectDescription->setPlainText(m_projectNode->child(QStringLiteral("description"))->value);
}

void ProjectConfigDialog::loadLogPage()
{
    ui->total_logfiles->setValue(storedCount(m_globalNode->child(QStringLiteral("logFiles"))->value, ui->total_logfiles));
    ui->msg_per_file->setValue(storedCount(m_globalNode->child(QStringLiteral("MsgPerFile"))->value, ui->msg_per_file));
    ui->msg_per_trace->setValue(storedCount(m_globalNode->child(QStringLiteral("MsgPerTrace"))->value, ui->msg_per_trace));
    ui->size_per_file->setText(shownSize(m_globalNode->child(QStringLiteral("SizePerFile"))->value));
}

// The stored size as the field takes it: a size written in another
// language ("0,5" here, where the decimal point is the language's) shows
// in the form the field reads; text that is no size shows as it is, and OK
// refuses it until it is mended.
QString ProjectConfigDialog::shownSize(const QString &stored) const
{
    // A project without the key has no limit, as a new project's "0".
    if (stored.trimmed().isEmpty())
        return QStringLiteral("0");
    QString text = stored;
    int position = 0;
    if (ui->size_per_file->validator()->validate(text, position) == QValidator::Acceptable)
        return stored;
    const std::optional<double> number = TypedNumber::readStored(stored);
    return number ? TypedNumber::text(*number) : stored;
}

// Every number field holds a number OK may store; otherwise the first that
// does not is shown with the reason, and nothing is stored.
bool ProjectConfigDialog::numbersAcceptable()
{
    QString size = ui->size_per_file->text();
    int position = 0;
    const auto *sizeValidator = static_cast<const TypedNumberValidator *>(ui->size_per_file->validator());
    const bool sizeOk = sizeValidator->validate(size, position) == QValidator::Acceptable;
    TypedSpinBox *count = nullptr;
    for (TypedSpinBox *box : {ui->total_logfiles, ui->msg_per_trace}) {
        if (!box->hasAcceptableInput()) {
            count = box;
            break;
        }
    }
    if (sizeOk && !count)
        return true;

    ui->treeWidget->setCurrentItem(ui->treeWidget->topLevelItem(1));
    ui->stackedWidget->setCurrentIndex(m_pageIndex.value(pageNames().at(1)));
    if (!sizeOk) {
        const QString typed = ui->size_per_file->text().trimmed();
        const QString reason = typed.isEmpty()
            ? tr("The maximum log file size is missing (0: no limit).")
            : tr("\"%1\" is no log file size.").arg(typed);
        ui->size_per_file->setFocus();
        TypedNumber::showHint(ui->size_per_file, reason + QLatin1Char('\n') + sizeValidator->hint());
    } else {
        count->setFocus();
        count->showRefusal();
    }
    return false;
}

// The file labels show the stored path's file also when it is missing and
// the user declined to replace it: a path the user may still restore must
// not turn into "Not Configured" by an OK given for something else.
void ProjectConfigDialog::loadInterfacePage()
{
    QStringList present;
    m_interfacesNode->childNames(present);
    m_reportedMissing.clear();
    for (int bus = BusCan1; bus <= BusFlexRay1; ++bus) {
        const QString name = busName(bus);
        if (!present.contains(name))
            continue;
        addInterfaceItem(name, m_interfacesNode->child(name)->value);
        ProjectStoreNode *node = databaseNode(bus);
        if (bus != BusFlexRay1 && !checkDatabaseFile(bus, node) && !namesNoFile(node->value))
            m_reportedMissing.insert(bus);
        fileLabel(bus)->setText(labelText(node->value));
    }
    ui->treeWidget->expandAll();
    ui->treeWidget->setCurrentItem(ui->treeWidget->topLevelItem(0));
    ui->stackedWidget->setCurrentIndex(0);
}

void ProjectConfigDialog::addInterfaceItem(const QString &name, const QString &value)
{
    auto *item = new QTreeWidgetItem(ui->treeWidget->topLevelItem(2), QStringList{name});
    item->setFlags(item->flags() | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(0, checkStateOf(value));
}

ProjectStoreNode *ProjectConfigDialog::databaseNode(int bus) const
{
    DatabaseLoadResult::Kind kind = DatabaseLoadResult::Dbc;
    ProjectDatabases::kindOfBus(bus, &kind);
    return m_interfacesNode->child(busName(bus))->child(ProjectDatabases::storeKey(kind));
}

QLabel *ProjectConfigDialog::fileLabel(int bus) const
{
    switch (bus) {
    case BusCan1:
        return ui->lblCAN1DbName;
    case BusCan2:
        return ui->lblCAN2DbName;
    case BusLin1:
        return ui->lblLIN1DbName;
    case BusLin2:
        return ui->lblLIN2DbName;
    default:
        return ui->lblFR1DbName;
    }
}

bool ProjectConfigDialog::checkDatabaseFile(int bus, ProjectStoreNode *node)
{
    const QString path = node->value;
    if (namesNoFile(path))
        return false;
    const QString file = resolveDatabasePath(path);
    if (QFileInfo::exists(file))
        return true;
    // The path is shown as text: a file name is no markup.
    const QString text = tr("The database for interface %1 is missing, please put it at<br>%2<br>or select another one.")
                             .arg(busName(bus), file.toHtmlEscaped());
    if (!prompts().confirmMissing(m_mainWindow, tr("Database is missing"), text))
        return false;
    const QString chosen = chooseDatabaseFile(bus, m_mainWindow);
    if (chosen.isEmpty())
        return false;
    node->setValue(ProjectPaths::storedForm(chosen, projectFile()));
    return true;
}

QString ProjectConfigDialog::chooseDatabaseFile(int kind, QWidget *parent)
{
    AppConfig *config = AppConfig::instance();
    QString caption = tr("Open DBC file");
    QString filter = tr("Database files (*.dbc);;Database files (*.arxml);;All files(*.*)");
    QString *folder = &config->dbcFilePath;
    if (kind == BusLin1 || kind == BusLin2) {
        caption = tr("Open LDF file");
        filter = tr("Database files (*.ldf);;All files(*.*)");
        folder = &config->ldfFilePath;
    } else if (kind == BusFlexRay1) {
        caption = tr("Open FIBEX file");
        filter = tr("Database files (*.xml);;All files(*.*)");
        folder = &config->fibexFilePath;
    }
    const QString path = prompts().openFile(parent, caption, *folder, filter);
    // A cancelled dialog keeps the folder: the next one opens where the user
    // last found a file.
    if (!path.isEmpty())
        *folder = QFileInfo(path).path();
    return path;
}

void ProjectConfigDialog::assignDatabase(int kind)
{
    const QString path = chooseDatabaseFile(kind, this);
    if (path.isEmpty())
        return;
    const QString file = QFileInfo(path).absoluteFilePath();
    m_chosenFiles.insert(kind, file);
    fileLabel(kind)->setText(file);
}

void ProjectConfigDialog::on_assignCANDBC1_clicked(bool) { assignDatabase(BusCan1); }
void ProjectConfigDialog::on_assignCANDBC2_clicked(bool) { assignDatabase(BusCan2); }
void ProjectConfigDialog::on_assignLIN1Db_clicked() { assignDatabase(BusLin1); }
void ProjectConfigDialog::on_assignLIN2Db_clicked() { assignDatabase(BusLin2); }
void ProjectConfigDialog::on_pbLoadFR1Db_clicked() { assignDatabase(BusFlexRay1); }

void ProjectConfigDialog::on_unloadDB1_clicked() { unloadDBC(0, 0); }
void ProjectConfigDialog::on_unloadDB2_clicked() { unloadDBC(0, 1); }
void ProjectConfigDialog::unloadDBC(int, int index) { unloadDatabase(index == 0 ? BusCan1 : BusCan2); }
void ProjectConfigDialog::on_unloadLIN1Db_clicked() { unloadLdf(BusLin1); }
void ProjectConfigDialog::on_unloadLIN2Db_clicked() { unloadLdf(BusLin2); }
void ProjectConfigDialog::unloadLdf(int bus) { unloadDatabase(bus == BusLin2 ? BusLin2 : BusLin1); }
void ProjectConfigDialog::on_pbUnloadFR1Db_clicked() { unloadDatabase(BusFlexRay1); }

// Unloading is not a pending choice: it happens at once and survives Cancel.
void ProjectConfigDialog::unloadDatabase(int bus)
{
    m_chosenFiles.remove(bus);
    QLabel *label = fileLabel(bus);
    if (label->text() == NotConfigured)
        return;
    label->setText(NotConfigured);
    DataBaseManager *registry = DataBaseManager::instance();
    if (bus == BusCan1 || bus == BusCan2)
        registry->unloadDbc(bus);
    else if (bus == BusLin1 || bus == BusLin2)
        registry->unloadLdf(bus);
    else
        registry->unloadFibex(bus);
    databaseNode(bus)->setValue(NotConfigured);
}

void ProjectConfigDialog::on_treeWidget_clicked(const QModelIndex &index)
{
    // "Database Settings" names no page: the page shown stays.
    const auto page = m_pageIndex.constFind(index.data().toString());
    if (page != m_pageIndex.constEnd())
        ui->stackedWidget->setCurrentIndex(*page);
}

void ProjectConfigDialog::on_buttonBox_accepted()
{
    if (!numbersAcceptable())
        return;
    saveSettings();
    accept();
}

void ProjectConfigDialog::on_buttonBox_rejected()
{
    reject();
}

void ProjectConfigDialog::reject()
{
    m_chosenFiles.clear();
    loadBasicPage();
    loadLogPage();
    reloadInterfaceFields();
    QDialog::reject();
}

// The interface items and file labels as loadInterfacePage left them, without
// its questions: a missing file was asked about when the project opened.
void ProjectConfigDialog::reloadInterfaceFields()
{
    QTreeWidgetItem *databases = ui->treeWidget->topLevelItem(2);
    for (int i = 0; i < databases->childCount(); ++i) {
        QTreeWidgetItem *item = databases->child(i);
        const QString name = item->text(0);
        const int bus = busIdFromName(name);
        if (!ProjectDatabases::kindOfBus(bus, nullptr))
            continue;
        item->setCheckState(0, checkStateOf(m_interfacesNode->child(name)->value));
        fileLabel(bus)->setText(labelText(databaseNode(bus)->value));
    }
}

QString ProjectConfigDialog::labelText(const QString &stored) const
{
    return namesNoFile(stored) ? NotConfigured : resolveDatabasePath(stored);
}

void ProjectConfigDialog::showEvent(QShowEvent *event)
{
    if (!event->spontaneous()) {
        m_chosenFiles.clear();
        loadBasicPage();
        loadLogPage();
        reloadInterfaceFields();
    }
    QDialog::showEvent(event);
}

void ProjectConfigDialog::saveSettings()
{
    saveBasicPage();
    saveLogPage();
    saveInterfacePage();
}

void ProjectConfigDialog::saveBasicPage()
{
    m_projectNode->child(QStringLiteral("name"))->setValue(ui->projectName->text());
    m_projectNode->child(QStringLiteral("description"))->setValue(ui->projectDescription->toPlainText());
    m_projectNode->child(QStringLiteral("driver"))->setValue(QStringLiteral("0"));
}

void ProjectConfigDialog::saveLogPage()
{
    m_globalNode->child(QStringLiteral("logFiles"))->setValue(QString::number(ui->total_logfiles->value()));
    m_globalNode->child(QStringLiteral("MsgPerFile"))->setValue(QString::number(ui->msg_per_file->value()));
    m_globalNode->child(QStringLiteral("MsgPerTrace"))->setValue(QString::number(ui->msg_per_trace->value()));
    m_globalNode->child(QStringLiteral("SizePerFile"))->setValue(ui->size_per_file->text());
}

void ProjectConfigDialog::saveInterfacePage()
{
    QList<ProjectDatabases::Entry> changed;
    QString fibexPath;
    QTreeWidgetItem *databases = ui->treeWidget->topLevelItem(2);
    for (int i = 0; i < databases->childCount(); ++i) {
        QTreeWidgetItem *item = databases->child(i);
        const QString name = item->text(0);
        const int bus = busIdFromName(name);
        DatabaseLoadResult::Kind kind;
        if (!ProjectDatabases::kindOfBus(bus, &kind))
            continue;
        m_interfacesNode->child(name)->setValue(item->checkState(0) == Qt::Checked ? QStringLiteral("1")
                                                                                   : QStringLiteral("0"));
        ProjectStoreNode *node = databaseNode(bus);
        const auto chosen = m_chosenFiles.constFind(bus);
        if (chosen == m_chosenFiles.constEnd()) {
            // An interface without database says so in the file.
            if (node->value.isEmpty())
                node->setValue(NotConfigured);
            continue;
        }
        const QString stored = ProjectPaths::storedForm(*chosen, projectFile());
        // The file the project holds, chosen again, is no change.
        if (!namesNoFile(node->value) && resolveDatabasePath(node->value) == resolveDatabasePath(stored))
            continue;
        if (kind == DatabaseLoadResult::Fibex)
            fibexPath = stored;
        else
            changed.append({bus, kind, stored});
        node->setValue(stored);
    }
    m_chosenFiles.clear();
    reloadInterfaceFields();
    QList<DatabaseLoadResult> results;
    if (!changed.isEmpty()) {
        results = reportable(ProjectDatabases::load(changed, projectFile(), DataBaseManager::instance()));
        m_loadResults = results;
        reportLoadResults();
    }
    if (!fibexPath.isNull())
        loadFibexTask(fibexPath, BusFlexRay1, results);
}

// A FIBEX file can take long to read: it loads in the global thread pool,
// and what it came to is reported when it has finished. Its turn in the
// registry is taken now, so an unload, another OK or the project's closing
// meanwhile outdates it: it never publishes what the settings no longer
// name, nor into the next project.
void ProjectConfigDialog::loadFibexTask(const QString &path, int bus,
                                        const QList<DatabaseLoadResult> &reportedWith)
{
    const QList<ProjectDatabases::Entry> entries{
        {bus, DatabaseLoadResult::Fibex, path,
         DataBaseManager::instance()->reserve(DatabaseLoadResult::Fibex, bus)}};
    const QString file = projectFile();
    auto *watcher = new QFutureWatcher<QList<DatabaseLoadResult>>(this);
    connect(watcher, &QFutureWatcher<QList<DatabaseLoadResult>>::finished, this, [this, watcher, reportedWith] {
        m_loadResults = reportedWith + reportable(watcher->result());
        watcher->deleteLater();
        reportLoadResults();
        emit sigFibexLoadFinished();
    });
    watcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(), [entries, file] {
        return ProjectDatabases::load(entries, file, DataBaseManager::instance());
    }));
}

// The project's own file with links resolved: after a Save As that is the
// new file, whose folder relative database paths were rewritten for.
QString ProjectConfigDialog::projectFile() const
{
    return m_project->canonicalFilePath();
}

QString ProjectConfigDialog::resolveDatabasePath(const QString &path) const
{
    return ProjectDatabases::resolvePath(path, projectFile());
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
        const QList<DatabaseLoadResult> results = m_loading.future().resultCount() > 0
            ? m_loading.result()
            : QList<DatabaseLoadResult>();
        m_loadResults.clear();
        for (const DatabaseLoadResult &result : reportable(results)) {
            // The missing-database question was this file's report.
            if (!m_reportedMissing.contains(result.channel))
                m_loadResults.append(result);
        }
        reportLoadResults();
    });
    m_loading.setFuture(ProjectDatabases::loadAll(m_project->projectStore()->root(), projectFile(),
                                                  DataBaseManager::instance()));
}

// A load that a later choice outdated came to nothing the user asked for.
QList<DatabaseLoadResult> ProjectConfigDialog::reportable(const QList<DatabaseLoadResult> &results)
{
    QList<DatabaseLoadResult> kept;
    for (const DatabaseLoadResult &result : results) {
        if (!result.superseded)
            kept.append(result);
    }
    return kept;
}

// One line per file that failed or loaded with warnings, never silence:
// the log, the status bar and a report box that does not block.
void ProjectConfigDialog::reportLoadResults()
{
    if (m_loadReport)
        m_loadReport->close();
    m_loadReport = DatabaseLoadReport::show(m_loadResults, this);
    // Empty after a clean load: the progress line must not stay behind
    // saying a database is still loading.
    emit m_project->showMessage(DatabaseLoadReport::statusText(m_loadResults));
}

void ProjectConfigDialog::announceInterfaces()
{
    emit m_project->updateBusList(m_interfaces, m_projectNode->child(QStringLiteral("name"))->value);
}
