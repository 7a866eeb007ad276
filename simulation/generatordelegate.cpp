#include "generatordelegate.h"

#include <QDoubleValidator>
#include <QLineEdit>
#include <QRegExpValidator>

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

QWidget *GeneratorDelegate::watched(QWidget *editor) const
{
    // createEditor() is const; watching changes nothing the delegate owns.
    editor->installEventFilter(const_cast<GeneratorDelegate *>(this));
    return editor;
}

namespace GeneratorDelegates {

QLineEdit *byteEditor(QWidget *parent)
{
    auto *editor = new QLineEdit(parent);
    editor->setValidator(new QRegExpValidator(
        QRegExp(QStringLiteral("^[0-9a-fA-F]{1,2}$"), Qt::CaseSensitive, QRegExp::RegExp), editor));
    return editor;
}

QString clampedValueText(const QString &text, double minimum, double maximum)
{
    double value = text.trimmed().toDouble();
    if (value < minimum)
        value = minimum;
    if (value > maximum)
        value = maximum;
    return QString::number(value, 'g', 6);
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
    return index.model()->data(index, Qt::DisplayRole).toString();
}

QDoubleValidator *rangeValidator(double minimum, double maximum, QObject *parent)
{
    auto *validator = new QDoubleValidator(minimum, maximum, 2, parent);
    validator->setNotation(QDoubleValidator::StandardNotation);
    return validator;
}

QLineEdit *numberEditor(QWidget *parent, double minimum, double maximum)
{
    auto *editor = new QLineEdit(parent);
    editor->setValidator(rangeValidator(minimum, maximum, editor));
    return editor;
}

} // namespace GeneratorDelegates
