#pragma once

#include <QDialog>
#include <QList>
#include <QVariant>

class IProject;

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

protected:
    IProject *project() const { return m_project; }
    void setSelectedObject(const QVariant &value) { m_selected = value; }

private slots:
    void markOutOfDate();

private:
    IProject *const m_project;
    QVariant m_selected;
    bool m_outOfDate = true;
};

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
};

class XDialogAllSignalSelect : public XDialogObjSelect
{
    Q_OBJECT

public:
    explicit XDialogAllSignalSelect(IProject *project, QWidget *parent = nullptr) : XDialogObjSelect(project, parent) {}
};
