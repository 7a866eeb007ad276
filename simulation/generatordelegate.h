#pragma once

#include <QStringList>
#include <QStyledItemDelegate>

#include <optional>
#include <utility>

class QDoubleValidator;
class QLineEdit;

// What the item delegates of the generator tables share: an editor fills
// its cell, and the delegate watches every editor it makes (its event
// filter commits when focus leaves and closes on Escape). A subclass keeps
// its own editor per column.
class GeneratorDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;
    // Numbers as their editors are loaded with and read them back: with a
    // decimal point and without group separators, whatever the locale.
    QString displayText(const QVariant &value, const QLocale &locale) const override;

protected:
    explicit GeneratorDelegate(QObject *parent);

    // Enter on a number the editor cannot take shows why, besides keeping
    // the editor open as the standard filter does.
    bool eventFilter(QObject *object, QEvent *event) override;

    // editor, now watched by this delegate (none stays none).
    QWidget *watched(QWidget *editor) const;
};

// What the CAN and FlexRay message delegates share: the identifier cell's
// line edit, and the loading and writing of their editors (combo box, spin
// box, line edit, plain text) as the cell's text. A line edit whose
// validator refuses its text writes nothing.
class GeneratorMsgDelegate : public GeneratorDelegate
{
    Q_OBJECT

public:
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model,
                      const QModelIndex &index) const override;

public slots:
    // Bound to the identifier editors; committing takes the standard path.
    void commitAndCloseIdEditor();

protected:
    explicit GeneratorMsgDelegate(QObject *parent);

    // The identifier cell's editor.
    QLineEdit *identifierEditor(QWidget *parent) const;
    // Told of every value just before it is written.
    virtual void traceWrite(const QModelIndex &index, const QVariant &value) const;
};

namespace GeneratorDelegates {

// The editor of one data byte: one or two hex digits.
QLineEdit *byteEditor(QWidget *parent);
// The physical range a signal's value may be typed in: the database's
// range within what the signal's bits hold. Databases often give a wider
// range than the bits hold, and a value beyond the bits would reach the bus
// as another value; a range wholly outside them is no range at all, and the
// bits' one holds. For DBC and FIBEX signals alike.
template <typename Signal>
std::pair<double, double> typedPhysicalRange(const Signal &signal)
{
    const double bitsMin = signal.minimumPhyValue(true);
    const double bitsMax = signal.maximumPhyValue(true);
    const double minimum = qMax(signal.minimumPhyValue(false), bitsMin);
    const double maximum = qMin(signal.maximumPhyValue(false), bitsMax);
    if (minimum > maximum)
        return {bitsMin, bitsMax};
    return {minimum, maximum};
}
// A value text typed into a description combo box: as a number, clamped to
// [minimum, maximum], with every digit it has (read back, it is the same
// number); none when the text is no number.
std::optional<QString> clampedValueText(const QString &text, double minimum, double maximum);
// The even FlexRay payload lengths "0" to "252".
QStringList flexRayLengthNames();
// The text the cell shows, which its editor starts from.
QString cellText(const QModelIndex &index);
// Two decimals at most and no exponent, within [minimum, maximum].
QDoubleValidator *rangeValidator(double minimum, double maximum, QObject *parent);
// A line edit for a number that rangeValidator accepts; it shows its hint
// when it refuses a keystroke.
QLineEdit *numberEditor(QWidget *parent, double minimum, double maximum);
// A line edit for the value of a float signal, within [minimum, maximum]:
// any number of decimals and an exponent, since such values are often
// tiny or huge (7.25e-05, 1e300). It shows its hint as numberEditor does.
QLineEdit *floatEditor(QWidget *parent, double minimum, double maximum);
// Whether editor may be written: not a line edit whose validator refuses
// its text (leaving such a cell closes it unchanged). A number editor that
// may not shows its hint.
bool acceptable(QWidget *editor);

} // namespace GeneratorDelegates
