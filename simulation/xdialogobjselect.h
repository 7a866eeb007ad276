#pragma once

#include <device/fibexframekey.h>

#include <QDialog>
#include <QList>
#include <QSharedPointer>
#include <QString>
#include <QVariant>

class IProject;
class QTreeWidget;
class XFrameData;

// Base of the database object pickers. This holds what the project and the
// windows rely on: the pickers exist from the project's start, know when
// the databases changed, and give the selected object.
class XDialogObjSelect : public QDialog
{
    Q_OBJECT

public:
    XDialogObjSelect(IProject *project, QWidget *parent = nullptr);

    // The selected item's value; invalid when nothing is selected.
    QVariant selectedObject() const { return m_selected; }
    bool isOutOfDate() const { return m_outOfDate; }

    // The ten pickers in the order the project keeps them: DBC node,
    // message, signal; FIBEX node, message, signal; LDF node, message,
    // signal; all signals.
    static QList<XDialogObjSelect *> createPickers(IProject *project, QWidget *parent);

    // Set by the picker's tree when the user selects a row: the row's value,
    // and for a signal row its name and the frame that carries it.
    void setSelectedObject(const QVariant &value) { m_selected = value; }
    void setSelectedSignal(const QString &name, int id, const FibexFrameKey &key, unsigned bus);
    void clearSelection();

protected:
    IProject *project() const { return m_project; }
    // Fills the tree with the picker's database objects; rebuilt when the
    // picker is shown after a database changed.
    virtual void populate(QTreeWidget *tree) { Q_UNUSED(tree) }
    // The interface the main window shows.
    int currentInterface() const;
    void showEvent(QShowEvent *event) override;
    // False when no signal row is selected.
    bool selectedSignalParts(QString &name, int &id, FibexFrameKey &key, unsigned &bus) const;

private slots:
    void markOutOfDate();
    void onSelectionChanged();

private:
    IProject *const m_project;
    QTreeWidget *m_tree = nullptr;
    QVariant m_selected;
    bool m_outOfDate = true;
    bool m_signalSelected = false;
    QString m_signalName;
    int m_signalId = 0;
    FibexFrameKey m_signalFrameKey;
    unsigned m_signalBus = 0;
};

// The shared configured frame of a picked signal's frame: CAN by identifier
// in the bus's DBC database, LIN by identifier in its LDF database, FlexRay
// by frame key in the FIBEX database. False when the bus has no database.
bool findFrameData(int id, const FibexFrameKey &key, unsigned bus,
                   QSharedPointer<XFrameData> &frame);

class XDialogDbcNodeSelect : public XDialogObjSelect
{
    Q_OBJECT

public:
    explicit XDialogDbcNodeSelect(IProject *project, QWidget *parent = nullptr) : XDialogObjSelect(project, parent) {}
};

class XDialogDbcMsgSelect : public XDialogObjSelect
{
    Q_OBJECT

public:
    explicit XDialogDbcMsgSelect(IProject *project, QWidget *parent = nullptr) : XDialogObjSelect(project, parent) {}
};

class XDialogDbcSignalSelect : public XDialogObjSelect
{
    Q_OBJECT

public:
    explicit XDialogDbcSignalSelect(IProject *project, QWidget *parent = nullptr) : XDialogObjSelect(project, parent) {}

    // The selected signal's name and its message identifier.
    bool selectedSignal(QString &name, int &messageId) const;

protected:
    void populate(QTreeWidget *tree) override;
};

class XDialogFibexNodeSelect : public XDialogObjSelect
{
    Q_OBJECT

public:
    explicit XDialogFibexNodeSelect(IProject *project, QWidget *parent = nullptr) : XDialogObjSelect(project, parent) {}
};

class XDialogFibexMsgSelect : public XDialogObjSelect
{
    Q_OBJECT

public:
    explicit XDialogFibexMsgSelect(IProject *project, QWidget *parent = nullptr) : XDialogObjSelect(project, parent) {}
};

class XDialogFibexSignalSelect : public XDialogObjSelect
{
    Q_OBJECT

public:
    explicit XDialogFibexSignalSelect(IProject *project, QWidget *parent = nullptr) : XDialogObjSelect(project, parent) {}

    // The selected signal's name and the key of the frame that carries it.
    bool selectedSignal(QString &name, FibexFrameKey &frameKey) const;

protected:
    void populate(QTreeWidget *tree) override;
};

class XDialogLdfNodeSelect : public XDialogObjSelect
{
    Q_OBJECT

public:
    explicit XDialogLdfNodeSelect(IProject *project, QWidget *parent = nullptr) : XDialogObjSelect(project, parent) {}
};

class XDialogLdfMsgSelect : public XDialogObjSelect
{
    Q_OBJECT

public:
    explicit XDialogLdfMsgSelect(IProject *project, QWidget *parent = nullptr) : XDialogObjSelect(project, parent) {}
};

class XDialogLdfSignalSelect : public XDialogObjSelect
{
    Q_OBJECT

public:
    explicit XDialogLdfSignalSelect(IProject *project, QWidget *parent = nullptr) : XDialogObjSelect(project, parent) {}

    // The selected signal's name and its frame identifier.
    bool selectedSignal(QString &name, int &frameId) const;

protected:
    void populate(QTreeWidget *tree) override;
};

class XDialogAllSignalSelect : public XDialogObjSelect
{
    Q_OBJECT

public:
    explicit XDialogAllSignalSelect(IProject *project, QWidget *parent = nullptr) : XDialogObjSelect(project, parent) {}

    // The selected signal's name and its database's bus; a FlexRay signal
    // gives the frame key, the others the identifier.
    bool selectedSignal(QString &name, int &id, FibexFrameKey &frameKey, unsigned &bus) const;

protected:
    void populate(QTreeWidget *tree) override;
};
