#pragma once

#include <simulation/simulationframe.h>

#include <QPointer>

#include <functional>

#include <QDialog>

// The frame of a simulated item (upper row of a node editor): the base
// frame with a "Remove" entry and, for panels and schedule tables, a
// "Rename" entry.
class SimulationVirtualFrame : public SimulationFrame
{
    Q_OBJECT

public:
    // What "Rename" asks the user: the new name, empty when cancelled.
    // Replaced by tests; null restores the input dialog.
    using NameAsker = std::function<QString(QWidget *parent)>;
    static void setNameAsker(NameAsker asker);

    SimulationVirtualFrame(SimulationView *view, XBlock *block, const QString &name,
                           const QString &caption, int kind, QWidget *parent = nullptr);

    QAction *removeAction() const { return m_removeAction; }
    QAction *renameAction() const { return m_renameAction; }
    // The item's name as the label shows it (after a rename the new one).
    QString itemName() const;

    // Renames the item: label, store key and the block's name in its view.
    // A name another item of the view or of its store uses is refused with
    // a message; false then, and nothing changes.
    bool rename(const QString &newName);
    // Tells the user that an item may not take the name, in use by another:
    // for renames and for new items alike.
    static void reportNameTaken(QWidget *parent, const QString &name);

    void handleMenuAction(QAction *action) override;

signals:
    void nameChanged(QString newName);

protected:
    // Frame kinds without window entries drop them from the menu.
    void removeWindowEntries();
    void addRenameEntry();

    QAction *m_removeAction = nullptr;
    QAction *m_renameAction = nullptr;
};

// The CAN, LIN and FlexRay database node frames: tool buttons, "Compile"
// (not for FlexRay) and Disable/Enable of the block's sending; the
// configuration dialog is made at the first double-click and shown again.
class SimulationNodeFrame : public SimulationVirtualFrame
{
    Q_OBJECT

public:
    SimulationNodeFrame(SimulationView *view, XBlock *block, const QString &name,
                        const QString &caption, int kind, bool withCompile,
                        QWidget *parent = nullptr);
    ~SimulationNodeFrame() override;

    bool isDisabled() const { return m_disabled != 0; }
    QAction *compileAction() const { return m_compileAction; }
    QAction *disableAction() const { return m_disableAction; }
    QDialog *dialog() const { return m_dialog; }

    void handleMenuAction(QAction *action) override;
    void openConfiguration() override;

protected:
    // Builds the kind's dialog (the caller shows it).
    virtual QDialog *createDialog() = 0;
    // "show" for CAN, "showNormal" for LIN and FlexRay.
    virtual void showDialog(QDialog *dialog);

private:
    void setDisabled(bool disabled);

    int m_disabled = 0;
    QAction *m_compileAction = nullptr;
    QAction *m_disableAction = nullptr;
    // The main window, its parent, may go first when the program closes.
    QPointer<QDialog> m_dialog;
};

class SimulationCanNodeFrame : public SimulationNodeFrame
{
    Q_OBJECT

public:
    SimulationCanNodeFrame(SimulationView *view, XBlock *block, const QString &name,
                           const QString &caption, QWidget *parent = nullptr);

protected:
    QDialog *createDialog() override;
};

class SimulationLinNodeFrame : public SimulationNodeFrame
{
    Q_OBJECT

public:
    SimulationLinNodeFrame(SimulationView *view, XBlock *block, const QString &name,
                           const QString &caption, QWidget *parent = nullptr);

protected:
    QDialog *createDialog() override;
    void showDialog(QDialog *dialog) override;
};

class SimulationFRNodeFrame : public SimulationNodeFrame
{
    Q_OBJECT

public:
    SimulationFRNodeFrame(SimulationView *view, XBlock *block, const QString &name,
                          const QString &caption, QWidget *parent = nullptr);

protected:
    QDialog *createDialog() override;
    void showDialog(QDialog *dialog) override;
};

// The generator frames: "Configuration" and "Remove"; the CAN one serves
// the LIN generators too.
class SimulationIgbFrame : public SimulationVirtualFrame
{
    Q_OBJECT

public:
    SimulationIgbFrame(SimulationView *view, XBlock *block, const QString &name,
                       const QString &caption, int kind, QWidget *parent = nullptr);
    ~SimulationIgbFrame() override;

    QDialog *dialog() const { return m_dialog; }
    void openConfiguration() override;

protected:
    virtual QDialog *createDialog() = 0;
    // What the frame writes to the standard output on every opening.
    virtual const char *openingMark() const = 0;

private:
    QPointer<QDialog> m_dialog;
};

class SimulationCanIgbFrame : public SimulationIgbFrame
{
    Q_OBJECT

public:
    // kind: the item type, CAN (6) or LIN (7) generator.
    SimulationCanIgbFrame(SimulationView *view, XBlock *block, const QString &name,
                          const QString &caption, int kind, QWidget *parent = nullptr);

protected:
    QDialog *createDialog() override;
    const char *openingMark() const override { return "123"; }
};

class SimulationFRIgbFrame : public SimulationIgbFrame
{
    Q_OBJECT

public:
    SimulationFRIgbFrame(SimulationView *view, XBlock *block, const QString &name,
                         const QString &caption, QWidget *parent = nullptr);

protected:
    QDialog *createDialog() override;
    const char *openingMark() const override { return "345"; }
};
