#pragma once

#include <QLineEdit>
#include <QValidator>

// Accepts exactly the maximum length; anything shorter is still being typed.
class HexValidator : public QValidator
{
    Q_OBJECT

public:
    HexValidator(int maximumLength, QObject *parent = nullptr);
    ~HexValidator() override;

    State validate(QString &input, int &position) const override;

private:
    int m_maximumLength;
};

// The editor of one byte cell: two hex digits, and a signal as soon as both
// are typed, so that the table can store the byte and move on.
class HexLineEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit HexLineEdit(QWidget *parent = nullptr);
    ~HexLineEdit() override;

signals:
    void inputValid();

public slots:
    void onInputChanged();

protected:
    // Up and Down do nothing while a byte is being typed.
    void keyPressEvent(QKeyEvent *event) override;

private:
    HexValidator *m_validator;
};
