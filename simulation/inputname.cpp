/*
 * Builds a fixed-size form in code, with a label, a line edit and OK and Cancel buttons, and runs
 * it modally on request. The constructor sets up the widgets once; getName resets the field,
 * blocks in exec() and turns the result into a text. One object can be asked repeatedly.
 */
#include "inputname.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>

InputName::InputName(const QString &kind, QWidget *parent)
    : QDialog(parent),
      m_label(new QLabel(this)),
      m_lineEdit(new QLineEdit(this)),
      m_buttonBox(new QDialogButtonBox(this))
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("inputname"));
    resize(320, 197);
    setWindowTitle(QCoreApplication::translate("inputname", "Pickup a Name"));

    m_label->setObjectName(QStringLiteral("label"));
    // The widgets are placed by fixed coordinates without a layout, so they do not follow a change
    // of the dialog's size.
    m_label->setGeometry(40, 30, 300, 22);
    m_label->setText(QStringLiteral("please input a name for the ") + kind);

    m_lineEdit->setObjectName(QStringLiteral("lineEdit"));
    m_lineEdit->setGeometry(40, 80, 221, 22);

    m_buttonBox->setObjectName(QStringLiteral("buttonBox"));
    m_buttonBox->setGeometry(20, 150, 300, 32);
    m_buttonBox->setOrientation(Qt::Horizontal);
    m_buttonBox->setStandardButtons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);

    connect(m_buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    QMetaObject::connectSlotsByName(this);
    m_lineEdit->setFocus();
}

QString InputName::getName(const QString &prompt)
{
    // A prompt stays on the label, so a later call without one shows it again. translate() returns
    // the prompt itself when no translation exists.
    if (!prompt.isEmpty())
        m_label->setText(QCoreApplication::translate("inputname", prompt.toUtf8().constData()));
    m_lineEdit->clear();
    m_lineEdit->setFocus();
    // OK on an empty field and Cancel both give an empty text.
    return exec() == QDialog::Accepted ? m_lineEdit->text() : QString();
}
