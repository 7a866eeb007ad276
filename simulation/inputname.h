#pragma once

#include <QDialog>
#include <QString>

class QDialogButtonBox;
class QLabel;
class QLineEdit;

// The small modal dialog in which the user names a node of the node editor.
// It checks nothing: the node editor decides whether a name is taken.
class InputName : public QDialog
{
    Q_OBJECT

public:
    explicit InputName(const QString &kind, QWidget *parent = nullptr);

    // Runs the dialog with an empty line edit; the text as typed on OK, an
    // empty text on Cancel. A prompt replaces the label's text.
    QString getName(const QString &prompt = QString());

    QLabel *label() const { return m_label; }
    QLineEdit *lineEdit() const { return m_lineEdit; }
    QDialogButtonBox *buttonBox() const { return m_buttonBox; }

private:
    QLabel *m_label;
    QLineEdit *m_lineEdit;
    QDialogButtonBox *m_buttonBox;
};
