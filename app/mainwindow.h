#pragma once

#include <app/saveconfiginterface.h>
#include <project/iproject.h>

#include <QList>
#include <QMainWindow>
#include <QMutex>

class QComboBox;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class SimulationWindow;

// The application's one top-level window: it owns the open project and one
// simulation window per interface of that project, shown one at a time.
class MainWindow : public QMainWindow, public SaveConfigInterface
{
    Q_OBJECT

public:
    explicit MainWindow(const QString &projectPath, QWidget *parent = nullptr);
    ~MainWindow() override;

    IProject *project() const { return m_project; }
    // A copy of the list; the frame dispatcher reads it from its thread.
    QList<SimulationWindow *> simulationWindows() const;
    QSize mdiAreaSize() const;
    int runState() const { return m_runState; }

    void setRunActions(int runState);
    void updateDeviceState(bool closed);

    void loadConfig() override {}
    void saveConfig() override;

public slots:
    void showMessage(const QString &message);
    void updateBusList(const IntStringPairList &list, const QString &name);
    void addMdi(QMdiSubWindow *window);
    void tabChanged(int index);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void openProject(const QString &path);
    void closeProject();
    void removeSimulationWindows();

    QMdiArea *m_mdiArea;
    QLabel *m_statusLabel;
    QComboBox *m_interfaceSelector;
    IProject *m_project = nullptr;
    mutable QMutex m_windowsMutex;
    QList<SimulationWindow *> m_simulationWindows;
    int m_currentInterface = 0;
    int m_runState = IProject::Stopped;
};
