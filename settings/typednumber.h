#pragma once

#include <QDoubleValidator>
#include <QLocale>
#include <QString>
#include <QVariant>

#include <optional>

class QComboBox;
class QLineEdit;
class QWidget;

// One rule for every number a user types, whatever language the machine is
// set to. A number is shown with a decimal point and no group separators,
// and read so: the decimal point is always understood, and the locale's own
// decimal separator too where it differs (a comma in German, French or
// Turkish). Group separators are refused rather than guessed at ("1,000.5"
// and "1.000,5" are no numbers), and so is any other text: it is never read
// as 0.
namespace TypedNumber {

// The number text stands for, or none. Spaces around it are dropped; an
// exponent ("1.5e3") is read.
std::optional<double> read(const QString &text, const QLocale &locale = QLocale());
// A number kept in a file as a user typed it, in whatever language: read
// as above, or failing that with a decimal comma in place of the point, as
// the languages that write no decimal point write it ("0,5" is 0.5 on
// every machine). Group separators are still refused.
std::optional<double> readStored(const QString &text, const QLocale &locale = QLocale());

// Whether value holds a number (of any numeric type), not a text.
bool holdsNumber(const QVariant &value);

// A value given to a model: a number as it is, a text read as above.
std::optional<double> fromVariant(const QVariant &value, const QLocale &locale = QLocale());

// How a number is shown where it can be typed back: 15 significant digits
// at most, so a computed 0.30000000000000004 shows as 0.3.
QString text(double value);
// A cell's value as text: numbers as above (whole numbers without group
// separators), anything else as its own text.
QString text(const QVariant &value);

// What the user is told about typing a number under locale.
QString howToType(const QLocale &locale = QLocale());

// Shows edit's hint beside it for a few seconds: its validator's when it has
// a TypedNumberValidator, else howToType(). The hint belongs to the edit's
// window and outlives the edit.
void showHint(QLineEdit *edit);
// The same with a hint of the caller's: what a value that the validator
// cannot know of (a range that other fields give) must be.
void showHint(QLineEdit *edit, const QString &hint);
// The hint shown in widget's window, empty when none is.
QString shownHint(const QWidget *widget);
// Shows the hint whenever edit refuses a keystroke or a paste, and gives it
// the hint as its tool tip.
void guard(QLineEdit *edit);
// The same for the text field of an editable combo box whose items are no
// numbers (value descriptions): an item chosen is no refused input.
void guard(QComboBox *combo);

} // namespace TypedNumber

// Checks typed text by the rule above. A character that no number has (a
// letter; the exponent's letter in StandardNotation) is Invalid, and so are
// more than `decimals()` decimals and more whole digits than the range
// allows, as with QDoubleValidator, whose range, decimals and notation it
// keeps. Number characters in no number's order ("1,000.5") and a value
// outside [bottom, top] are Intermediate: shown as typed, never committed.
class TypedNumberValidator : public QDoubleValidator
{
    Q_OBJECT

public:
    // Any number, up to 15 decimals, an exponent allowed.
    explicit TypedNumberValidator(QObject *parent = nullptr);
    TypedNumberValidator(double bottom, double top, int decimals, QObject *parent = nullptr);

    State validate(QString &input, int &position) const override;
    // Nothing to mend: a refused text stays as typed, so the user sees it.
    void fixup(QString &input) const override;

    // What may be typed here, for the user.
    QString hint() const;
};
