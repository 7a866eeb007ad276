/*
 * These delegates load a table cell into its editor, check what was typed and write it back to the
 * model. Loading goes from cellText() through setEditorData(). Writing goes through
 * setModelData(), which asks acceptable() first and leaves the model untouched on a refusal. The
 * free functions build line edits whose validators acceptable() consults later, so the limits are
 * set once, when an editor is made. Numbers pass through TypedNumber on both ways, which keeps the
 * shown text and the typed text in one format.
 */
#include "generatordelegate.h"

#include <settings/typednumber.h>

#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegExpValidator>
#include <QSpinBox>

GeneratorDelegate::GeneratorDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{
}

void GeneratorDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                             const QModelIndex &index) const
{
    Q_UNUSED(index)
    editor->setGeometry(option.rect);
}

// The locale is used only for values that hold no number; those take the standard path.
QString GeneratorDelegate::displayText(const QVariant &value, const QLocale &locale) const
{
    if (TypedNumber::holdsNumber(value))
        return TypedNumber::text(value);
    return QStyledItemDelegate::displayText(value, locale);
}

bool GeneratorDelegate::eventFilter(QObject *object, QEvent *event)
{
    // The cast to QKeyEvent is valid only after this type check. acceptable() is called here for
    // its hint alone: its result is dropped, and the event still goes to the standard filter,
    // which decides about committing.
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        auto *line = qobject_cast<QLineEdit *>(object);
        if ((key == Qt::Key_Enter || key == Qt::Key_Return) && line)
            GeneratorDelegates::acceptable(line);
    }
    return QStyledItemDelegate::eventFilter(object, event);
}

QWidget *GeneratorDelegate::watched(QWidget *editor) const
{
    // A null editor is passed on, so a createEditor() that makes none for a column can wrap its
    // result without a check.
    if (!editor)
        return nullptr;
    // createEditor() is const; watching changes nothing the delegate owns.
    editor->installEventFilter(const_cast<GeneratorDelegate *>(this));
    return editor;
}

GeneratorMsgDelegate::GeneratorMsgDelegate(QObject *parent)
    : GeneratorDelegate(parent)
{
}

QLineEdit *GeneratorMsgDelegate::identifierEditor(QWidget *parent) const
{
    auto *line = new QLineEdit(parent);
    connect(line, &QLineEdit::editingFinished, this, &GeneratorMsgDelegate::commitAndCloseIdEditor);
    return line;
}

void GeneratorMsgDelegate::commitAndCloseIdEditor()
{
}

void GeneratorMsgDelegate::traceWrite(const QModelIndex &index, const QVariant &value) const
{
    Q_UNUSED(index)
    Q_UNUSED(value)
}

void GeneratorMsgDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    const QString text = GeneratorDelegates::cellText(index);
    if (auto *combo = qobject_cast<QComboBox *>(editor)) {
        // The item equal to the text, else the first one.
        const int found = combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
        combo->setCurrentIndex(found >= 0 ? found : 0);
    } else if (auto *spin = qobject_cast<QSpinBox *>(editor)) {
        // Text that is no integer loads as 0, and the spin box moves a value outside its range to
        // the nearest bound.
        spin->setValue(text.toInt());
    } else if (auto *line = qobject_cast<QLineEdit *>(editor)) {
        // setText() bypasses the validator, so a cell can open with text its editor refuses;
        // setModelData() then writes nothing until it is corrected.
        line->setText(text);
    } else if (auto *plain = qobject_cast<QPlainTextEdit *>(editor)) {
        plain->setPlainText(text);
    } else {
        QStyledItemDelegate::setEditorData(editor, index);
    }
}

void GeneratorMsgDelegate::setModelData(QWidget *editor, QAbstractItemModel *model,
                                        const QModelIndex &index) const
{
    // This has to come before any value is read: the view may ask for a commit when focus leaves,
    // whatever the line edit holds at that moment.
    if (!GeneratorDelegates::acceptable(editor))
        return;
    QVariant value;
    if (auto *combo = qobject_cast<QComboBox *>(editor)) {
        value = combo->currentText();
    } else if (auto *spin = qobject_cast<QSpinBox *>(editor)) {
        value = spin->value();
    } else if (auto *line = qobject_cast<QLineEdit *>(editor)) {
        value = line->text();
    } else if (auto *plain = qobject_cast<QPlainTextEdit *>(editor)) {
        value = plain->toPlainText();
    } else {
        // An editor of another kind is written by the base class, without a call of traceWrite().
        QStyledItemDelegate::setModelData(editor, model, index);
        return;
    }
    // Traced before the write, so an override can still read the old value through index.
    traceWrite(index, value);
    model->setData(index, value, Qt::EditRole);
}

namespace GeneratorDelegates {

QLineEdit *byteEditor(QWidget *parent)
{
    auto *editor = new QLineEdit(parent);
    // The editor owns its validator, which is deleted with it. "F" and "3c" can be written; empty
    // text does not match the pattern, so a cleared editor leaves the byte as it was.
    editor->setValidator(new QRegExpValidator(
        QRegExp(QStringLiteral("^[0-9a-fA-F]{1,2}$"), Qt::CaseSensitive, QRegExp::RegExp), editor));
    return editor;
}

// With the range 0 to 250, "300" gives "250" and "-5" gives "0". Text that is no number gives no
// value rather than a bound, so the caller can tell the two cases apart.
std::optional<QString> clampedValueText(const QString &text, double minimum, double maximum)
{
    const std::optional<double> typed = TypedNumber::read(text);
    if (!typed)
        return std::nullopt;
    double value = *typed;
    if (value < minimum)
        value = minimum;
    if (value > maximum)
        value = maximum;
    // Every digit the number has: six significant ones would turn 1234567
    // into 1234570, another value and possibly one above the range.
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

QStringList flexRayLengthNames()
{
    QStringList names;
    for (int length = 0; length <= 252; length += 2)
        names << QString::number(length);
    return names;
}

QString cellText(const QModelIndex &index)
{
    // index must be valid, since its model is used unchecked.
    return TypedNumber::text(index.model()->data(index, Qt::DisplayRole));
}

QDoubleValidator *rangeValidator(double minimum, double maximum, QObject *parent)
{
    auto *validator = new TypedNumberValidator(minimum, maximum, 2, parent);
    // QDoubleValidator starts out with scientific notation, so without this call "1e3" would be
    // accepted.
    validator->setNotation(QDoubleValidator::StandardNotation);
    return validator;
}

QLineEdit *numberEditor(QWidget *parent, double minimum, double maximum)
{
    auto *editor = new QLineEdit(parent);
    editor->setValidator(rangeValidator(minimum, maximum, editor));
    TypedNumber::guard(editor);
    return editor;
}

QLineEdit *floatEditor(QWidget *parent, double minimum, double maximum)
{
    auto *editor = new QLineEdit(parent);
    // QDoubleValidator's own default: no bound on the decimals, exponent
    // allowed.
    editor->setValidator(new TypedNumberValidator(minimum, maximum, 1000, editor));
    TypedNumber::guard(editor);
    return editor;
}

bool acceptable(QWidget *editor)
{
    auto *line = qobject_cast<QLineEdit *>(editor);
    // Editors that are no line edits, and line edits without a validator, pass unchecked.
    if (!line || !line->validator() || line->hasAcceptableInput())
        return true;
    // Only a number editor has a hint to show; a byte editor is refused silently.
    if (qobject_cast<const TypedNumberValidator *>(line->validator()))
        TypedNumber::showHint(line);
    return false;
}

} // namespace GeneratorDelegates
