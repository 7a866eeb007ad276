#pragma once

#include <QDialog>
#include <QModelIndexList>

#include <functional>

class IProject;
class LogViewModel;
class ProjectStoreNode;
class QAction;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSplitter;
class QStatusBar;
class QTableWidget;
class QToolBar;
class QTreeView;
class QVBoxLayout;

// The offline log viewer: opens an ASC, BIN or BLF log and browses it a page
// at a time as a tree of frames with their raw bytes and decoded signals,
// with an analysis filter by frame key, text and signal-value search,
// absolute or relative time, and a progress window while a file is indexed
// or a page read. Created once per project; closing only hides it.
class LogViewWindow : public QDialog
{
    Q_OBJECT

public:
    // What the open dialog asks: (parent, caption, folder, filter) to the
    // chosen file, empty when cancelled.
    using OpenFileChooser =
        std::function<QString(QWidget *, const QString &, const QString &, const QString &)>;

    // Tells the user why a log cannot be shown: (parent, text).
    using ErrorReporter = std::function<void(QWidget *, const QString &)>;

    LogViewWindow(IProject *project, QWidget *parent);
    ~LogViewWindow() override;

    void setOpenFileChooser(OpenFileChooser chooser) { m_chooseFile = std::move(chooser); }
    void setErrorReporter(ErrorReporter reporter) { m_reportError = std::move(reporter); }
    // Searches the field's text forward or backward.
    void search(bool forward);

    QTreeView *treeView() const { return m_treeView; }
    LogViewModel *model() const { return m_model; }
    QTableWidget *filterTable() const { return m_filterTable; }
    QSplitter *splitter() const { return m_splitter; }
    QProgressBar *progressWindow() const { return m_progress; }
    QComboBox *pageSelector() const { return m_pageSelector; }
    QComboBox *searchField() const { return m_searchField; }
    QPushButton *prevPageButton() const { return m_prevPage; }
    QPushButton *nextPageButton() const { return m_nextPage; }
    QPushButton *loadButton() const { return m_loadButton; }
    QLineEdit *pathField() const { return m_pathField; }
    // The file's details: the index's progress, then its pages and the
    // frames not shown.
    QLabel *fileDetails() const { return m_fileDetails; }
    QAction *analysisFilterAction() const { return m_actionAnalisysFilter; }
    QAction *timeToggleAction() const { return m_actionToggleTime; }
    QAction *searchPrevAction() const { return m_actionSearchPrev; }
    QAction *searchNextAction() const { return m_actionSearchNext; }
    ProjectStoreNode *storeNode() const { return m_storeNode; }
    int currentPage() const { return m_currentPage; }

public slots:
    void on_loadLogAction_triggered();
    void loadLogFileFinished();
    void loadFramesFinished();
    void updateFilterList();
    void filterTableWidgetItemChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                                      const QVector<int> &roles);
    void on_actionAnalisysFilter_triggered();
    void checkStatusAllSlots(bool isChecked);

protected:
    void moveEvent(QMoveEvent *event) override;

private:
    void buildToolBar();
    void buildFilterTable();
    void buildPageBar();
    void showProgressWindow();
    void progressReported(const QString &text, int value);
    // The pages known so far, labelled "n/known+" while the index runs.
    void fillPageSelector(int count);
    void showFileDetails();
    void updatePageButtons();
    void goToPage(int page);
    void pageSelected(int index);
    void loadFailed(const QString &text);
    void previousPage();
    void nextPage();

    QTreeView *m_treeView = nullptr;
    QAction *m_actionAnalisysFilter = nullptr;
    QSplitter *m_splitter = nullptr;
    QTableWidget *m_filterTable = nullptr;
    QStatusBar *m_statusBar = nullptr;
    QLabel *m_fileDetails = nullptr;
    int m_indexPercent = 0;
    bool m_indexFinished = false;
    QString m_leftOutText;
    QString m_cutShortText;
    QAction *m_actionToggleTime = nullptr;
    QAction *m_actionSearchPrev = nullptr;
    QAction *m_actionSearchNext = nullptr;
    QPushButton *m_loadButton = nullptr;
    QToolBar *m_toolBar = nullptr;
    QVBoxLayout *m_mainLayout = nullptr;
    QProgressBar *m_progress = nullptr;
    QLineEdit *m_pathField = nullptr;
    LogViewModel *m_model = nullptr;
    ProjectStoreNode *m_storeNode = nullptr;
    QPushButton *m_prevPage = nullptr;
    QPushButton *m_nextPage = nullptr;
    QComboBox *m_pageSelector = nullptr;
    QComboBox *m_searchField = nullptr;
    int m_currentPage = 0;
    int m_pageCount = 0;
    bool m_rowsChanged = true;
    bool m_fillingTable = false; // changes of the check boxes are ours
    QString m_lastSearchText;
    QModelIndexList m_searchResults;
    int m_searchCursor = -1;
    IProject *m_project;
    OpenFileChooser m_chooseFile;
    ErrorReporter m_reportError;
};
