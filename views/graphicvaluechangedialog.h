#pragma once

#include "graphicwindowcurveentry.h"

#include <QColor>
#include <QDialog>

class IProject;
class QCheckBox;
class QComboBox;
class QLineEdit;

namespace Ui {
class GraphicValueChangeDialog;
}

// Lets the user give a plotted signal a new value: free text checked
// against the signal's range, one of its value descriptions, or an on/off
// switch for enable bits. The value is written into the signal of the
// curve's frame.
class GraphicValueChangeDialog : public QDialog
{
    Q_OBJECT

public:
    enum EntryMode { FreeValue = 0, DescriptionList = 1, EnableSwitch = 2 };

    // interfaceIndex: the interface of the window the curve is on, which
    // decides how the value is encoded, whatever tab is shown.
    GraphicValueChangeDialog(const CurveEntry &entry, IProject *project, int interfaceIndex,
                             QColor colour, QWidget *parent = nullptr);
    ~GraphicValueChangeDialog() override;

    int entryMode() const { return m_mode; }
    QLineEdit *lineEdit() const { return m_lineEdit; }
    QComboBox *comboBox() const { return m_comboBox; }
    QCheckBox *checkBox() const { return m_checkBox; }
    QString signalNameText() const;
    QString currentValueText() const;
    QString minimumText() const;
    QString maximumText() const;
    QString unitText() const;
    QString signalNameStyle() const;

public slots:
    void valueCommitTrigger();

private:
    // What the signal's entry in its frame holds: its physical value as a
    // number and that value's description, empty where it has none.
    struct CurrentValue
    {
        QString number;
        QString description;
    };
    const FrameSignalValue *frameEntry() const;
    CurrentValue currentValue() const;
    QString signalName() const;
    void applyValue(const QString &text);

    Ui::GraphicValueChangeDialog *m_ui;
    CurveEntry m_entry;
    IProject *m_project;
    int m_interfaceIndex;
    int m_mode = FreeValue;
    QLineEdit *m_lineEdit = nullptr;
    QComboBox *m_comboBox = nullptr;
    QCheckBox *m_checkBox = nullptr;
    // Sent when no item of the list is chosen: the value the signal held
    // when the dialog opened, which no description names.
    QString m_unchosenText;
};
