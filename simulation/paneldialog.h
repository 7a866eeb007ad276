#pragma once

#include <simulation/panelsignalentry.h>

#include <QDialog>
#include <QList>
#include <QPointer>

#include <functional>

class IProject;
class PanelSignalForm;
class ProjectStoreNode;
class QPushButton;

// The window of a signal panel: a free canvas of signal controls, a
// Start/Stop button (controls cannot be dragged or deleted while the panel
// runs) and the controls' settings under the panel's store node. This
// version keeps the controls and their values; choosing signals from the
// FIBEX database and writing values into frame payloads are not part of it.
class PanelDialog : public QDialog
{
    Q_OBJECT

public:
    // What the panel tells the user (title, text); replaced by tests.
    using Warner = std::function<void(const QString &, const QString &)>;
    static void setWarner(Warner warner);

    PanelDialog(const QString &name, ProjectStoreNode *node, IProject *project, int interfaceIndex,
                QWidget *parent = nullptr);
    ~PanelDialog() override;

    bool isRunning() const { return m_running; }
    QPushButton *startButton() const { return m_startButton; }
    QWidget *canvas() const { return m_canvas; }
    QList<PanelSignalForm *> forms() const;
    ProjectStoreNode *configNode() const { return m_node; }

    // A control for the signal: kind 0 for one value description or none,
    // else 1. Null, after a warning, when the panel has the signal already.
    PanelSignalForm *addSignal(const PanelSignalEntry &entry, const QString &comment = QString(),
                               const QString &value = QString());
    bool hasSignal(const QString &signalName) const;
    // Writes every control under the panel's node, one child named by its
    // signal, and drops the children of controls no longer on the panel.
    void saveConfig();

public slots:
    void on_startSignalButton_clicked();
    void UpdateSigValue(QString frameName, QString sigName, QString sigValue);

protected:
    void customEvent(QEvent *event) override;

private:
    void loadConfig();

    ProjectStoreNode *m_node;
    IProject *m_project;
    int m_interfaceIndex;
    bool m_running = false;
    QPushButton *m_startButton;
    QWidget *m_canvas;
    QList<QPointer<PanelSignalForm>> m_forms;
};
