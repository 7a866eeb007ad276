#pragma once

#include <QSpinBox>

// A spin box for a whole number that reads what is typed by the program's
// one rule for numbers (settings/typednumber.h), so that a count reads the
// same in every language: a group separator is refused, not dropped, and
// "1.000" is never a thousand. A keystroke it refuses shows the reason.
class TypedSpinBox : public QSpinBox
{
    Q_OBJECT

public:
    explicit TypedSpinBox(QWidget *parent = nullptr);

    // What may be typed here, for the user.
    QString hint() const;
    // Shows beside the box why its text is refused.
    void showRefusal();

protected:
    QValidator::State validate(QString &input, int &position) const override;
    int valueFromText(const QString &text) const override;
    QString textFromValue(int value) const override;
};
