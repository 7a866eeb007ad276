#pragma once

#include <simulation/panelsignalentry.h>

#include <QDialog>
#include <QHash>
#include <QList>
#include <QMultiHash>
#include <QPointer>
#include <QSharedPointer>

#include <functional>

struct FibexFrameKey;
class IProject;
class PanelSignalForm;
class Project;
class ProjectStoreNode;
class QPushButton;
class XFrameData;

namespace Ui {
class PanelDialog;
}

// The window of a signal panel: FlexRay signals of the FIBEX database on a
// white area, each a form with a control for its value and a comment. A
// value change is encoded into the signal's frame (the process-wide shared
// record, so other users of the frame see it); while the panel runs, every
// frame of the panel is placed again in the device's transmit buffers.
// While running the panel holds its frames, which keeps their entries
// enabled whatever the Enable boxes of the nodes and generators that share
// them say; stopping hands each frame back to those items, or disables its
// entry when none is left. Removing a frame's last signal, and closing the
// panel, delete its buffer unless another item sends the frame.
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
    // The panel's item was renamed: its title, and the name what it leaves
    // out of the device is named under.
    void setPanelName(const QString &name);

    // The record for a new form from the frame's signal list; empty texts,
    // no unit and the range 0..0 when the frame has no such signal.
    static PanelSignalInfo buildSignalInfo(const XFrameData &frame, const QString &sigName);

    bool isRunning() const { return m_running; }
    // A device connected anew holds no buffer: a running panel places its
    // frames again.
    void placeFramesAgain();
    QPushButton *startButton() const;
    QPushButton *addSignalButton() const;
    QPushButton *deleteAllButton() const;
    // The white area the forms stand on.
    QWidget *canvas() const;
    // In the order they were added or loaded.
    QList<PanelSignalForm *> forms() const;
    ProjectStoreNode *configNode() const { return m_node; }
    QSharedPointer<XFrameData> frame(const QString &frameName) const
    {
        return m_frames.value(frameName);
    }
    QStringList frameNames() const { return m_frames.keys(); }

    // What "Add Signal" does with the picked signal and its frame: a form in
    // the middle of the panel. Null, after a warning, when the panel has the
    // signal already.
    PanelSignalForm *addSignal(const QString &sigName, const FibexFrameKey &key);
    // A form for a described signal; its frame is the panel's frame of that
    // name, if the panel holds one. Kind 0 (line edit and slider) for exactly
    // one value text, else 1. Null, after a warning, for a signal already on
    // the panel.
    PanelSignalForm *addSignal(const PanelSignalInfo &entry, const QString &comment = QString(),
                               const QString &value = QString());
    bool hasSignal(const QString &signalName) const;
    // Writes every form under the panel's node, one child named by its
    // signal, and drops the children of forms no longer on the panel.
    void saveConfig(const QString & = QString(), const QString & = QString());

public slots:
    void on_addSignalButton_clicked();
    void on_startSignalButton_clicked();
    void on_DeleteAllButton_clicked();
    void UpdateSigValue(QString frameName, QString sigName, QString sigValue);

protected:
    void customEvent(QEvent *event) override;

private:
    void loadConfig();
    QSharedPointer<XFrameData> frameFor(const FibexFrameKey &key) const;
    PanelSignalForm *placeForm(const PanelSignalInfo &info, const QString &comment,
                               const QString &value);
    void removeForm(PanelSignalForm *form);
    // The panel no longer sends the frame. Another item that sends it keeps
    // it on the bus as that item wants it; the last one leaves the buffer
    // disabled (stop), deletes it (a frame taken off the panel, the panel
    // closed) or gives it back, deleted, when it holds one (Delete All: the
    // panel keeps nothing of the frame, and a disabled entry would carry
    // nothing on the bus).
    enum BufferLeft { DisableBuffer, DeleteBuffer, GiveBackBuffer };
    void releaseFrame(XFrameData *frame, BufferLeft left);
    // The panel's part in the device's placings, what it leaves out is
    // named under.
    QString placingName() const;
    // The signal's form shows the value its entry in the frame holds.
    void showBusValue(const XFrameData &frame, const QString &sigName);
    void warn(const QString &title, const QString &text);
    Project *sendPath() const;

    Ui::PanelDialog *ui;
    // Guarded: a panel closed after its project must not send through it.
    QPointer<IProject> m_project;
    int m_interfaceIndex;
    QHash<QString, QSharedPointer<XFrameData>> m_frames;
    QList<QPointer<PanelSignalForm>> m_forms;
    QMultiHash<QString, QString> m_frameSignals;
    bool m_running = false;
    QString m_name;
    ProjectStoreNode *m_node;
    // Opened without its database, the panel could not bind its saved
    // signals to their frames: its save leaves the saved entries as they are.
    bool m_keepsSavedEntries = false;
};
