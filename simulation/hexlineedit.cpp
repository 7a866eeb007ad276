/*
 * Lets the user type one byte and reports when it is complete. The input mask admits hex digits
 * only, and each user edit is measured by the validator, which looks at length alone. Full length
 * emits inputValid.
 */
#include "hexlineedit.h"

#include <QKeyEvent>

#include <new>

HexValidator::HexValidator(int maximumLength, QObject *parent)
    : QValidator(parent), m_maximumLength(qMax(0, maximumLength))
{
}

HexValidator::~HexValidator() = default;

QValidator::State HexValidator::validate(QString &input, int &position) const
{
    Q_UNUSED(position)
    if (input.size() < m_maximumLength)
        return Intermediate;
    return input.size() == m_maximumLength ? Acceptable : Invalid;
}

HexLineEdit::HexLineEdit(QWidget *parent) : QLineEdit(parent)
{
    // The mask must be set before the validator is built: it makes maxLength() 2, which the
    // validator takes as its required length.
    setInputMask(QStringLiteral("HH"));
    setFrame(false);
    // Owned by the editor: the table creates and drops an editor for every
    // byte typed, and a validator left with the view would pile up.
    m_validator = new (std::nothrow) HexValidator(maxLength(), this);
    if (!m_validator)
        qFatal("Cannot allocate memory for HexValidator X{");
    // textEdited fires for user edits only, not for setText.
    connect(this, &QLineEdit::textEdited, this, &HexLineEdit::onInputChanged);
}

HexLineEdit::~HexLineEdit() = default;

void HexLineEdit::onInputChanged()
{
    QString input = text();
    int position = cursorPosition();
    if (m_validator->validate(input, position) == QValidator::Acceptable)
        emit inputValid();
}

void HexLineEdit::keyPressEvent(QKeyEvent *event)
{
    // Accepting the event also keeps it from travelling on to the parent widget.
    if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) {
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}
