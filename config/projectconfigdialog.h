#pragma once

#include <project/databasemanager.h>
#include <project/iproject.h>

#include <QDialog>
#include <QFutureWatcher>
#include <QList>
#include <QMap>
#include <QMessageBox>
#include <QPointer>
#include <QSet>

#include <functional>

class ProjectStoreNode;
class QLabel;
class QModelIndex;

namespace Ui {
class ProjectConfig;
}

// The project settings dialog: the project's name and description, the
// limits of the log files and of the trace window, and the database of each
// interface. Building it writes the defaults of a new project, loads the
// databases the project names and announces the interfaces; OK writes the
// pages into the project store and loads the databases whose file changed.
class ProjectConfigDialog : public QDialog
{
    Q_OBJECT

public:
    // The questions the dialog asks the user, replaceable so that tests can
    // answer them. confirmMissing: true for Ok. openFile: the chosen path,
    // empty when cancelled.
    struct Prompts
    {
        std::function<bool(QWidget *parent, const QString &title, const QString &text)> confirmMissing;
        std::function<QString(QWidget *parent, const QString &caption, const QString &folder,
                              const QString &filter)>
            openFile;
    };
    static void setPrompts(const Prompts &prompts);
    static void resetPrompts();

    ProjectConfigDialog(IProject *project, QWidget *parent = nullptr);
    ~ProjectConfigDialog() override;

    // The page names of the stacked widget, by page index.
    static const QStringList &pageNames();

    IntStringPairList interfaces() const { return m_interfaces; }
    // What the last loading of databases came to, one result per file, and
    // the report box shown for it (null when all loaded cleanly or the user
    // closed it). A file that was missing when the project opened was
    // reported by the missing-database question instead.
    QList<DatabaseLoadResult> lastLoadResults() const { return m_loadResults; }
    QMessageBox *loadReport() const { return m_loadReport; }
    // The databases load off the GUI thread; this is that loading (finished
    // once lastLoadResults() holds its results and the report is out).
    QFuture<QList<DatabaseLoadResult>> databaseLoading() const { return m_loading.future(); }

    // The file a stored database path names: relative paths are taken from
    // the folder of the file the project is bound to.
    QString resolveDatabasePath(const QString &path) const;

public slots:
    // Cancel, Escape and the close button: nothing is written, and the
    // fields show what the project stores again, so that a change given up
    // here never shows, nor is stored, later.
    void reject() override;

signals:
    // A FIBEX load started by OK in the thread pool has finished and was
    // reported.
    void sigFibexLoadFinished();

private slots:
    void on_treeWidget_clicked(const QModelIndex &index);
    void on_assignCANDBC1_clicked(bool checked);
    void on_assignCANDBC2_clicked(bool checked);
    void on_assignLIN1Db_clicked();
    void on_assignLIN2Db_clicked();
    void on_pbLoadFR1Db_clicked();
    void on_unloadDB1_clicked();
    void on_unloadDB2_clicked();
    void unloadDBC(int, int index);
    void on_unloadLIN1Db_clicked();
    void on_unloadLIN2Db_clicked();
    void unloadLdf(int bus);
    void on_pbUnloadFR1Db_clicked();
    void on_buttonBox_accepted();
    void on_buttonBox_rejected();

protected:
    // Every showing shows what the project holds now: a Save As in between
    // has rewritten its name and the paths of its files.
    void showEvent(QShowEvent *event) override;

private:
    void buildInterfaceList();
    void buildPageIndex();
    void initNewProject();
    void loadSettings();
    void loadBasicPage();
    void loadLogPage();
    QString shownSize(const QString &stored) const;
    bool numbersAcceptable();
    void loadInterfacePage();
    void addInterfaceItem(const QString &name, const QString &value);
    void reloadInterfaceFields();
    // What a file label shows for a stored path: the file it names.
    QString labelText(const QString &stored) const;
    bool checkDatabaseFile(int bus, ProjectStoreNode *node);
    QString chooseDatabaseFile(int kind, QWidget *parent);
    void assignDatabase(int kind);
    void unloadDatabase(int bus);
    void announceInterfaces();
    void saveSettings();
    void saveBasicPage();
    void saveLogPage();
    void saveInterfacePage();
    // reportedWith: the results of the same OK, reported again with the
    // FIBEX file's, so that the report names every file of that OK.
    void loadFibexTask(const QString &path, int bus, const QList<DatabaseLoadResult> &reportedWith);

    // Loads every database the project names and reports what did not load
    // or loaded with warnings, except the files the user was already told
    // are missing.
    void loadDatabases();
    void reportLoadResults();
    static QList<DatabaseLoadResult> reportable(const QList<DatabaseLoadResult> &results);
    QString projectFile() const;
    QLabel *fileLabel(int bus) const;
    ProjectStoreNode *databaseNode(int bus) const;

    IProject *const m_project;
    Ui::ProjectConfig *ui;
    QMap<QString, int> m_pageIndex;
    IntStringPairList m_interfaces;
    ProjectStoreNode *m_projectNode;
    ProjectStoreNode *m_globalNode;
    ProjectStoreNode *m_interfacesNode;
    // The parent when it is the main window: the missing-database prompts'.
    QWidget *m_mainWindow;
    QSet<int> m_reportedMissing;
    // The files chosen since the dialog was last shown, by interface: all
    // that OK stores and loads. An OK without a choice changes no file.
    QMap<int, QString> m_chosenFiles;
    QList<DatabaseLoadResult> m_loadResults;
    QPointer<QMessageBox> m_loadReport;
    QFutureWatcher<QList<DatabaseLoadResult>> m_loading;
};
