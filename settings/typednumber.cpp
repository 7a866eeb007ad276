#include "typednumber.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

#include <cmath>

namespace {

// How long a hint stays beside its edit.
constexpr int HintMs = 5000;

const char HintName[] = "typedNumberHint";
const char GuardedProperty[] = "typedNumberGuarded";

QString tr(const char *text)
{
    return QCoreApplication::translate("TypedNumber", text);
}

// A text taken apart by the rule: complete, the start of a number that
// more typing may finish, or none at all.
struct Scanned
{
    enum Shape { Number, Partial, None };
    Shape shape = None;
    QString cText; // the number in the C form, for Number
    bool negative = false;
    bool plus = false;
    int decimals = 0;
    bool exponent = false;
};

bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Whether c is written in numbers at all, under any convention: digits,
// separators, spaces that group digits, signs, and the exponent's letter
// where one is allowed. A text of such characters in no number's order
// may still be on its way; any other character never is.
bool isNumberCharacter(QChar c, const QLocale &locale, bool exponent)
{
    static const QString common = QStringLiteral("0123456789.,'+- \u00A0\u202F\u2212");
    if (common.contains(c) || c == locale.decimalPoint() || c == locale.groupSeparator()
        || c == locale.negativeSign() || c == locale.positiveSign())
        return true;
    return exponent && (c == QLatin1Char('e') || c == QLatin1Char('E') || c == locale.exponential());
}

Scanned scan(const QString &text, const QLocale &locale)
{
    Scanned result;
    const QChar decimal = locale.decimalPoint();
    const QChar minusSign(0x2212);
    int at = 0;
    const int size = text.size();
    auto isMinus = [&](QChar c) { return c == QLatin1Char('-') || c == minusSign || c == locale.negativeSign(); };
    auto isPlus = [&](QChar c) { return c == QLatin1Char('+') || c == locale.positiveSign(); };

    QString whole, fraction, exponentDigits;
    bool exponentNegative = false;
    if (at < size && isMinus(text.at(at))) {
        result.negative = true;
        ++at;
    } else if (at < size && isPlus(text.at(at))) {
        result.plus = true;
        ++at;
    }
    while (at < size && isDigit(text.at(at)))
        whole.append(text.at(at++));
    if (at < size && (text.at(at) == QLatin1Char('.') || text.at(at) == decimal)) {
        ++at;
        while (at < size && isDigit(text.at(at)))
            fraction.append(text.at(at++));
    }
    result.decimals = fraction.size();
    const bool mantissa = !whole.isEmpty() || !fraction.isEmpty();
    if (at < size && mantissa
        && (text.at(at) == QLatin1Char('e') || text.at(at) == QLatin1Char('E')
            || text.at(at) == locale.exponential())) {
        result.exponent = true;
        ++at;
        if (at < size && (isMinus(text.at(at)) || isPlus(text.at(at))))
            exponentNegative = isMinus(text.at(at++));
        while (at < size && isDigit(text.at(at)))
            exponentDigits.append(text.at(at++));
    }
    if (at < size)
        return result; // None: a group separator, a second separator, a letter
    if (!mantissa || (result.exponent && exponentDigits.isEmpty())) {
        result.shape = Scanned::Partial;
        return result;
    }
    result.shape = Scanned::Number;
    result.cText = (result.negative ? QStringLiteral("-") : QString())
                 + (whole.isEmpty() ? QStringLiteral("0") : whole)
                 + (fraction.isEmpty() ? QString() : QLatin1Char('.') + fraction)
                 + (result.exponent ? QLatin1Char('e') + QString(exponentNegative ? QStringLiteral("-") : QString())
                                          + exponentDigits
                                    : QString());
    return result;
}

std::optional<double> valueOf(const Scanned &scanned)
{
    if (scanned.shape != Scanned::Number)
        return std::nullopt;
    bool ok = false;
    const double value = QLocale::c().toDouble(scanned.cText, &ok);
    return ok && std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

// The digits of the whole part of magnitude (at least one).
int wholeDigits(double magnitude)
{
    int digits = 1;
    for (double limit = 10; magnitude >= limit; limit *= 10)
        ++digits;
    return digits;
}

QLabel *hintLabel(const QWidget *host)
{
    return host->findChild<QLabel *>(QLatin1String(HintName), Qt::FindDirectChildrenOnly);
}

QString hintFor(const QLineEdit *edit)
{
    if (const auto *validator = qobject_cast<const TypedNumberValidator *>(edit->validator()))
        return validator->hint();
    return TypedNumber::howToType();
}

} // namespace

namespace TypedNumber {

std::optional<double> read(const QString &text, const QLocale &locale)
{
    return valueOf(scan(text.trimmed(), locale));
}

std::optional<double> readStored(const QString &text, const QLocale &locale)
{
    if (const std::optional<double> value = read(text, locale))
        return value;
    // One comma and no point: the comma can only be a decimal one.
    if (text.count(QLatin1Char(',')) != 1 || text.contains(QLatin1Char('.')))
        return std::nullopt;
    return read(QString(text).replace(QLatin1Char(','), QLatin1Char('.')), QLocale::c());
}

bool holdsNumber(const QVariant &value)
{
    switch (value.userType()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
        return true;
    default:
        return false;
    }
}

std::optional<double> fromVariant(const QVariant &value, const QLocale &locale)
{
    if (holdsNumber(value))
        return value.toDouble();
    if (value.userType() == QMetaType::QString)
        return read(value.toString(), locale);
    return std::nullopt;
}

QString text(double value)
{
    // + 0.0 turns a computed -0 into 0.
    return QString::number(value + 0.0, 'g', 15);
}

QString text(const QVariant &value)
{
    switch (value.userType()) {
    case QMetaType::Double:
    case QMetaType::Float:
        return text(value.toDouble());
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Long:
    case QMetaType::LongLong:
        return QString::number(value.toLongLong());
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return QString::number(value.toULongLong());
    default:
        return value.toString();
    }
}

QString howToType(const QLocale &locale)
{
    const QChar decimal = locale.decimalPoint();
    if (decimal == QLatin1Char('.'))
        return tr("Use a decimal point and no thousands separators.");
    return tr("Use a decimal point (or \"%1\") and no thousands separators.").arg(decimal);
}

QString shownHint(const QWidget *widget)
{
    const auto *label = hintLabel(widget->window());
    return label && label->isVisible() ? label->text() : QString();
}

void showHint(QLineEdit *edit)
{
    showHint(edit, hintFor(edit));
}

void showHint(QLineEdit *edit, const QString &hint)
{
    QWidget *host = edit->window();
    QLabel *label = hintLabel(host);
    if (!label) {
        // A window of its own, so that it shows beside an editor as small as
        // a table cell; a child of the edit's window rather than of the edit,
        // so that it stays when a table closes an editor it refused.
        label = new QLabel(host, Qt::ToolTip);
        label->setObjectName(QLatin1String(HintName));
        label->setForegroundRole(QPalette::ToolTipText);
        label->setBackgroundRole(QPalette::ToolTipBase);
        label->setAutoFillBackground(true);
        label->setFrameStyle(QFrame::Box | QFrame::Plain);
        label->setMargin(4);
        auto *timer = new QTimer(label);
        timer->setSingleShot(true);
        timer->setInterval(HintMs);
        QObject::connect(timer, &QTimer::timeout, label, &QWidget::hide);
    }
    label->setText(hint);
    label->adjustSize();
    label->move(edit->mapToGlobal(QPoint(0, edit->height())));
    label->show();
    label->findChild<QTimer *>()->start();
}

void guard(QLineEdit *edit)
{
    edit->setToolTip(hintFor(edit));
    if (edit->property(GuardedProperty).toBool())
        return;
    edit->setProperty(GuardedProperty, true);
    QObject::connect(edit, &QLineEdit::inputRejected, edit, [edit]() { showHint(edit); });
}

void guard(QComboBox *combo)
{
    QLineEdit *edit = combo->lineEdit();
    if (!edit || edit->property(GuardedProperty).toBool())
        return;
    edit->setToolTip(hintFor(edit));
    edit->setProperty(GuardedProperty, true);
    QObject::connect(edit, &QLineEdit::inputRejected, edit, [combo, edit]() {
        if (combo->findText(edit->text(), Qt::MatchExactly | Qt::MatchCaseSensitive) < 0)
            showHint(edit);
    });
}

} // namespace TypedNumber

TypedNumberValidator::TypedNumberValidator(QObject *parent)
    : QDoubleValidator(parent)
{
}

TypedNumberValidator::TypedNumberValidator(double bottom, double top, int decimals, QObject *parent)
    : QDoubleValidator(bottom, top, decimals, parent)
{
}

QValidator::State TypedNumberValidator::validate(QString &input, int &position) const
{
    Q_UNUSED(position)
    const bool exponentAllowed = notation() == ScientificNotation;
    for (QChar c : qAsConst(input)) {
        if (!isNumberCharacter(c, locale(), exponentAllowed))
            return Invalid;
    }
    // Number characters out of order ("1,000.5", "1 000,5") stay as typed,
    // so that the user sees them; they are refused when committed, never
    // made into a number by dropping a keystroke.
    const Scanned scanned = scan(input, locale());
    if (scanned.shape == Scanned::None)
        return Intermediate;
    if ((scanned.negative && bottom() >= 0) || (scanned.plus && top() < 0))
        return Invalid;
    if (scanned.decimals > decimals())
        return Invalid;
    if (scanned.shape == Scanned::Partial)
        return Intermediate;
    const std::optional<double> value = valueOf(scanned);
    if (!value)
        return Invalid;
    // Typing on cannot bring a number with more whole digits than the
    // range's widest end back inside it.
    const double widest = qMax(qAbs(bottom()), qAbs(top()));
    if (!scanned.exponent && widest < 1e18 && qAbs(*value) >= std::pow(10.0, wholeDigits(widest)))
        return Invalid;
    return *value >= bottom() && *value <= top() ? Acceptable : Intermediate;
}

void TypedNumberValidator::fixup(QString &input) const
{
    Q_UNUSED(input)
}

QString TypedNumberValidator::hint() const
{
    QString what;
    if (std::isfinite(bottom()) && std::isfinite(top()))
        what = tr("Type a number from %1 to %2").arg(TypedNumber::text(bottom()), TypedNumber::text(top()));
    else
        what = tr("Type a number");
    if (decimals() < 100)
        what += tr(" with at most %1 decimals").arg(decimals());
    if (notation() == StandardNotation)
        what += tr(", without exponent");
    return what + QLatin1String(". ") + TypedNumber::howToType(locale());
}
