#pragma once

#include <simulation/panelsignalentry.h>

#include <QEvent>
#include <QFrame>
#include <QMenu>

namespace Ui {
class PanelSignalForm;
}

class DoubleSlider;
class PanelSignalForm;
class QAction;
class QCheckBox;
class QComboBox;
class QLineEdit;

// Sent synchronously by a form to its receiver (the panel's dialog) when
// the user asks to delete the form; the receiver decides.
class PanelCustomEvent : public QEvent
{
public:
    static constexpr QEvent::Type DeleteForm = QEvent::Type(1234);

    explicit PanelCustomEvent(PanelSignalForm *form) : QEvent(DeleteForm), m_form(form) {}
    ~PanelCustomEvent() override { m_form = nullptr; }
    PanelSignalForm *form() const { return m_form; }

private:
    PanelSignalForm *m_form;
};

// One control of a signal panel: the signal's name as the placeholder of
// a comment field, a value editor chosen by the signal ("_UB" in the name:
// a check box; kind 1: the value descriptions in a combo box; kind 0: a
// line edit over a slider across the physical range) and the unit. Every
// settled value is reported as text through sigValueChanged; the form
// never touches a frame. While movable it can be dragged with the left
// button.
class PanelSignalForm : public QFrame
{
    Q_OBJECT

public:
    // Stored as each form's "type" when a panel is saved.
    static const QString TypeName;

    PanelSignalForm(int kind, const PanelSignalEntry &entry, QObject *receiver, QWidget *parent,
                    const QString &comment = QString(), const QString &value = QString());
    ~PanelSignalForm() override;

    QString frameName() const { return m_entry.frameName; }
    QString signalName() const { return m_entry.signalName; }
    const PanelSignalEntry &entry() const { return m_entry; }
    QString comment() const { return m_comment; }
    QString value() const { return m_value; }
    bool isMovable() const { return m_movable; }
    void setMovable(bool movable) { m_movable = movable; }

    QLineEdit *commentEdit() const;
    QWidget *displayValueWidget() const;
    QString unitText() const;
    // The editor the signal got; null where it has another.
    QCheckBox *checkBox() const { return m_checkBox; }
    QComboBox *comboBox() const { return m_comboBox; }
    QLineEdit *valueEdit() const { return m_valueEdit; }
    DoubleSlider *slider() const { return m_slider; }
    QMenu *contextMenu() { return &m_menu; }
    QAction *deleteAction() const { return m_deleteAction; }

    bool eventFilter(QObject *watched, QEvent *event) override;

    // The value the signal's frame carries now, as a number in its C form:
    // a numeric form shows it and takes it as its value; other forms keep
    // theirs.
    void showBusValue(const QString &value);

public slots:
    void SigValueChanged(QString value);

signals:
    void sigValueChanged(QString frameName, QString sigName, QString value);

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void buildEditor(int kind, const QString &value);
    void sendDeleteRequest();
    void refuseTypedValue();
    static QString numberText(double value);

    Ui::PanelSignalForm *ui;
    bool m_movable = true;
    QMenu m_menu;
    QAction *m_deleteAction = nullptr;
    QObject *m_receiver;
    PanelSignalEntry m_entry;
    QString m_comment;
    QString m_value;
    QCheckBox *m_checkBox = nullptr;
    QComboBox *m_comboBox = nullptr;
    QLineEdit *m_valueEdit = nullptr;
    DoubleSlider *m_slider = nullptr;
    bool m_refusedOnLeave = false;
};
