#pragma once

#include <device/fibexframekey.h>

#include <QDialog>
#include <QList>
#include <QSharedPointer>
#include <QString>
#include <QVariant>

class IProject;
class QLineEdit;
class QSortFilterProxyModel;
class QStandardItemModel;
class QTimer;
class QTreeView;
class XFrameData;

namespace Ui {
class XDialogObjSelect;
}

namespace Vector {
namespace DBC {
class Network;
} // namespace DBC
} // namespace Vector

namespace ASAM {
namespace LDF {
class LdfNetwork;
} // namespace LDF
namespace FIBEX {
class Fibex;
} // namespace FIBEX
} // namespace ASAM

// The modal dialog in which the user picks a node, a message or a signal of
// a bus database from a filtered tree. The base owns the form, the model,
// the filter and the reading of the choice; each subclass builds the tree of
// one database and object kind and reads the choice in the form its callers
// need.
//
// The tree shows the database of the interface the main window shows when
// the dialog is shown; it is rebuilt at the next showing after any database
// of any channel was loaded or unloaded, and kept (with its expansion and
// filter) otherwise.
class XDialogObjSelect : public QDialog
{
    Q_OBJECT

public:
    // How long the filter waits after a keystroke for the next one.
    static constexpr int FilterDelayMs = 150;

    XDialogObjSelect(IProject *project, QWidget *parent = nullptr);
    ~XDialogObjSelect() override;

    // The chosen row's name when the row stands for an object, else invalid.
    QVariant selectedObject() const;

    // The interface whose objects the tree holds; -1 until the next showing
    // builds it.
    int busId() const { return m_busId; }
    bool isOutOfDate() const { return m_busId < 0; }

    // The shared frame record of a picked signal's frame: CAN by message key
    // (Vector::DBC::Network::messageKey, as the DBC trees hold it) in the
    // bus's DBC database, LIN by identifier in its LDF database,
    // FlexRay (bus 4) by frame key. False, with frame unchanged, for any
    // other bus or a bus without its database.
    static bool findFrameData(QSharedPointer<XFrameData> &frame, uint id, FibexFrameKey key, int bus);

    // The ten pickers in the order the project keeps them: DBC node,
    // message, signal; FIBEX node, message, signal; LDF node, message,
    // signal; all signals.
    static QList<XDialogObjSelect *> createPickers(IProject *project, QWidget *parent);

    // A choice made by a caller instead of the user (scripted use): the
    // readers give it while no row of the tree is selected; a row the user
    // selects replaces it. bus names the frame reference's kind: 4 takes
    // the key, any other bus the identifier.
    void setSelectedSignal(const QString &name, int id, const FibexFrameKey &key, unsigned bus);
    // Forgets the caller's choice and the tree's selection.
    void clearSelection();

    QTreeView *treeView() const;
    QLineEdit *filterEdit() const;
    QStandardItemModel *itemModel() const { return m_model; }
    QSortFilterProxyModel *filterModel() const { return m_filter; }

signals:
    void sigObjectSelect(QString objectName);

public slots:
    // Any load or unload on any channel: rebuild at the next showing.
    void resetBusId(void *dbcFile, int bus);
    // Shows the rows that contain the text in any column, with their
    // ancestors, all opened.
    void setFilter(QString filter);
    // The filter with the filter line's text.
    void filterTextChanged();
    void objectSelected();

private slots:
    void on_m_btnOk_clicked();
    void on_m_btnCancel_clicked();
    void on_m_treeView_doubleClicked(const QModelIndex &index);
    void onTreeSelectionChanged();

protected:
    void showEvent(QShowEvent *event) override;
    void reload(int bus);
    // Fills the empty item model with the bus's tree and attaches it.
    virtual void loadObjects(int bus) = 0;

    // The last steps of every tree builder: the model behind the filter,
    // the filter on every column, the first root expanded, the header fit.
    void attachModel(bool nodeTree);

    // The chosen row: its name and object data. The name is written
    // whenever a row is chosen; true only when the row stands for an object.
    bool selectedRow(QString &name, QVariant &object) const;

    // Set by the all-signal picker, whose rows also name their bus.
    bool m_rowsNameTheirBus = false;
    QStandardItemModel *m_model = nullptr;

private:
    struct CallerChoice
    {
        bool set = false;
        QString name;
        QVariant object;
    };

    Ui::XDialogObjSelect *m_ui;
    IProject *const m_project;
    QSortFilterProxyModel *m_filter = nullptr;
    QTimer *m_filterDelay = nullptr;
    int m_busId = -1;
    CallerChoice m_callerChoice;
    bool m_selectionWatched = false;
};

// The picker's own form of the lookup, for callers that hold the identifier
// as a signed value.
inline bool findFrameData(int id, const FibexFrameKey &key, unsigned bus,
                          QSharedPointer<XFrameData> &frame)
{
    return XDialogObjSelect::findFrameData(frame, uint(id), key, int(bus));
}

class XDialogDbcNodeSelect : public XDialogObjSelect
{
    Q_OBJECT

public:
    explicit XDialogDbcNodeSelect(IProject *project, QWidget *parent = nullptr);
    ~XDialogDbcNodeSelect() override;

    bool selectedNode(QString &name) const;

protected:
    void loadObjects(int bus) override;

private:
    Vector::DBC::Network *m_network = nullptr;
};

class XDialogDbcMsgSelect : public XDialogObjSelect
{
    Q_OBJECT

public:
    explicit XDialogDbcMsgSelect(IProject *project, QWidget *parent = nullptr);
    ~XDialogDbcMsgSelect() override;

    bool selectedMessage(QString &name, uint &id) const;

protected:
    void loadObjects(int bus) override;

private:
    Vector::DBC::Network *m_network = nullptr;
};

class XDialogDbcSignalSelect : public XDialogObjSelect
{
    Q_OBJECT

public:
    explicit XDialogDbcSignalSelect(IProject *project, QWidget *parent = nullptr);
    ~XDialogDbcSignalSelect() override;

    // The signal's name and its message's identifier.
    bool selectedSignal(QString &name, uint &frameId) const;
    bool selectedSignal(QString &name, int &frameId) const;

protected:
    void loadObjects(int bus) override;

private:
    Vector::DBC::Network *m_network = nullptr;
};

class XDialogFibexNodeSelect : public XDialogObjSelect
{
    Q_OBJECT

public:
    explicit XDialogFibexNodeSelect(IProject *project, QWidget *parent = nullptr);
    ~XDialogFibexNodeSelect() override;

    bool selectedNode(QString &name) const;

protected:
    void loadObjects(int bus) override;

private:
    ASAM::FIBEX::Fibex *m_fibex = nullptr;
};

class XDialogFibexMsgSelect : public XDialogObjSelect
{
    Q_OBJECT

public:
    explicit XDialogFibexMsgSelect(IProject *project, QWidget *parent = nullptr);
    ~XDialogFibexMsgSelect() override;

    bool selectedMessage(QString &name, FibexFrameKey &key) const;

protected:
    void loadObjects(int bus) override;

private:
    ASAM::FIBEX::Fibex *m_fibex = nullptr;
};

class XDialogFibexSignalSelect : public XDialogObjSelect
{
    Q_OBJECT

public:
    explicit XDialogFibexSignalSelect(IProject *project, QWidget *parent = nullptr);
    ~XDialogFibexSignalSelect() override;

    // The signal's name and the key of its frame.
    bool selectedSignal(QString &name, FibexFrameKey &key) const;

protected:
    void loadObjects(int bus) override;

private:
    ASAM::FIBEX::Fibex *m_fibex = nullptr;
};

class XDialogLdfNodeSelect : public XDialogObjSelect
{
    Q_OBJECT

public:
    explicit XDialogLdfNodeSelect(IProject *project, QWidget *parent = nullptr);
    ~XDialogLdfNodeSelect() override;

    bool selectedNode(QString &name) const;

protected:
    void loadObjects(int bus) override;

private:
    ASAM::LDF::LdfNetwork *m_network = nullptr;
};

class XDialogLdfMsgSelect : public XDialogObjSelect
{
    Q_OBJECT

public:
    explicit XDialogLdfMsgSelect(IProject *project, QWidget *parent = nullptr);
    ~XDialogLdfMsgSelect() override;

    bool selectedMessage(QString &name, uchar &id) const;

protected:
    void loadObjects(int bus) override;

private:
    ASAM::LDF::LdfNetwork *m_network = nullptr;
};

class XDialogLdfSignalSelect : public XDialogObjSelect
{
    Q_OBJECT

public:
    explicit XDialogLdfSignalSelect(IProject *project, QWidget *parent = nullptr);
    ~XDialogLdfSignalSelect() override;

    // The signal's name and its frame's identifier.
    bool selectedSignal(QString &name, uint &frameId) const;
    bool selectedSignal(QString &name, int &frameId) const;

protected:
    void loadObjects(int bus) override;

private:
    ASAM::LDF::LdfNetwork *m_network = nullptr;
};

class XDialogAllSignalSelect : public XDialogObjSelect
{
    Q_OBJECT

public:
    explicit XDialogAllSignalSelect(IProject *project, QWidget *parent = nullptr);
    ~XDialogAllSignalSelect() override;

    // The signal's name and bus; a FlexRay signal gives its frame's key, the
    // others their frame's identifier. The output that does not apply keeps
    // the caller's value.
    bool selectedSignal(QString &name, uint &id, FibexFrameKey &key, uint &bus) const;
    bool selectedSignal(QString &name, int &id, FibexFrameKey &key, uint &bus) const;

protected:
    void loadObjects(int bus) override;

private:
    Vector::DBC::Network *m_dbcNetworks[2] = {nullptr, nullptr};
    ASAM::LDF::LdfNetwork *m_ldfNetworks[2] = {nullptr, nullptr};
    ASAM::FIBEX::Fibex *m_fibex = nullptr;
};
