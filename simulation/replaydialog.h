#pragma once

#include <logging/replayfilter.h>

#include <QDialog>
#include <QString>

#include <functional>

class IProject;
class QStandardItemModel;
class SimulationReplayFrame;
class XDialogDbcNodeSelect;
class XDialogFibexNodeSelect;

namespace Ui {
class ReplayDialog;
}

namespace Vector {
namespace DBC {
class Network;
struct Node;
} // namespace DBC
} // namespace Vector

namespace ASAM {
namespace FIBEX {
class Fibex;
class FBEcu;
} // namespace FIBEX
} // namespace ASAM

// The settings of one replay node: the log it plays, online or offline, the
// speed, and the node's replay filter (direction, and behind "Advanced" a
// list of identifiers by bus). The list shows what the filter's sets hold;
// every operation changes both. The filter is read by the replay's reader
// while it parses, so edits reach a load in progress.
class ReplayDialog : public QDialog
{
    Q_OBJECT

public:
    // What the dialog asks the user; replaced by tests. The chooser gets
    // (caption, folder, filter) and returns the file, empty when cancelled;
    // the notice gets (warning, title, text). Null restores the dialogs.
    using FileChooser = std::function<QString(const QString &, const QString &, const QString &)>;
    using Notice = std::function<void(bool, const QString &, const QString &)>;
    static void setFileChooser(FileChooser chooser);
    static void setNotice(Notice notice);
    // Runs a node picker and gives the chosen node's name; false when the
    // user cancelled or chose no node.
    using NodeChooser = std::function<bool(QDialog *, QString *)>;
    static void setNodeChooser(NodeChooser chooser);
    // An information or warning box, or the notice set by a test. notify
    // waits for the box's OK; post shows it window-modal over window and
    // returns at once: what a replay node hears from its worker comes while
    // the user may close the project or remove the node, and nothing of the
    // node may then wait on the stack for an answer.
    static void notify(QWidget *parent, bool warning, const QString &title, const QString &text);
    static void post(QWidget *window, bool warning, const QString &title, const QString &text);

    ReplayDialog(IProject *project, int interfaceIndex, SimulationReplayFrame *frame);
    ~ReplayDialog() override;

    ReplayFilter *filter() { return &m_filter; }
    QStandardItemModel *filterModel() const { return m_filterModel; }
    QString logFileName() const { return m_logFileName; }
    QString loadedLogFileName() const { return m_loadedLogFileName; }
    int radix() const { return m_radix; }
    int interfaceIndex() const { return m_interfaceIndex; }
    Ui::ReplayDialog *form() const { return m_ui; }

    // Adds the messages that the node transmits (its transmitter, or, when
    // a message names none, its list of transmitters), in the network's
    // order; each as "Add Message" adds one.
    void addNodeMessages(const Vector::DBC::Network *network, const Vector::DBC::Node *node);

signals:
    void totalCyclesChanged(int cycle);
    void sigOnlineModeToggled(bool online);
    void sliderValueChanged(int value);

private slots:
    void on_pbLoadReplayFile_clicked();
    void on_btnBoxReplay_accepted();
    void on_btnBoxReplay_rejected();
    void on_pbReplayFilterAdvanced_clicked();
    void on_rbOnline_toggled(bool checked);
    void on_spinBoxReplayCycles_valueChanged(int value);
    void on_pbAddSingleFilterMsg_clicked();
    void on_pbDeleteSingleMsgInFilterList_clicked();
    void on_pbClearFilterList_clicked();
    void on_pbSelectNodeFromDBC_clicked();
    void onSliderValueChanged(int value);

private:
    // Adds a row and the identifier, or warns when the bus has it already.
    void addMessage(quint32 id, int busId);
    void appendFilterRow(quint32 id, int busId);
    void showDuplicateWarning(quint32 id, int busId);

    Ui::ReplayDialog *m_ui;
    SimulationReplayFrame *m_frame;
    QString m_logFileName;
    QString m_loadedLogFileName;
    QStandardItemModel *m_filterModel;
    ReplayFilter m_filter;
    IProject *m_project;
    XDialogDbcNodeSelect *m_dbcNodeSelect = nullptr;
    XDialogFibexNodeSelect *m_fibexNodeSelect = nullptr;
    const int m_interfaceIndex;
    int m_radix = 1;
    const Vector::DBC::Network *m_dbcNetwork = nullptr;
    const Vector::DBC::Node *m_dbcNode = nullptr;
    const ASAM::FIBEX::Fibex *m_fibexModel = nullptr;
    const ASAM::FIBEX::FBEcu *m_fibexNode = nullptr;
    bool m_advancedShown = false;
};
