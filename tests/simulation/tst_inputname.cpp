/*
 * Drives the name prompt without a user: each answering test builds an InputName, queues the
 * typing and the button press, and only then calls getName(), whose event loop runs the queued
 * step and returns the answer. Checked are the fixed layout, the result for OK and Cancel, and
 * what carries over from one asking to the next.
 */
#include "testregistry.h"

#include <simulation/inputname.h>

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

namespace {

// Types text into the running dialog, then presses one of its buttons.
void answerWith(InputName *dialog, const QString &text, QDialogButtonBox::StandardButton button)
{
    // Has to be queued before getName(), which does not return until the dialog is answered; the
    // zero timer fires once its event loop runs. Text and button are captured by value because
    // answerWith() has returned by then.
    QTimer::singleShot(0, dialog, [dialog, text, button] {
        QTest::keyClicks(dialog->lineEdit(), text);
        dialog->buttonBox()->button(button)->click();
    });
}

} // namespace

class InputNameTest : public QObject
{
    Q_OBJECT

private slots:
    void form();
    void answers_data();
    void answers();
    void eachAskingStartsEmpty();
    void promptReplacesTheLabel();
};

void InputNameTest::form()
{
    InputName dialog(QStringLiteral("Item"));
    QCOMPARE(dialog.objectName(), QStringLiteral("inputname"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Pickup a Name"));
    QCOMPARE(dialog.size(), QSize(320, 197));
    QCOMPARE(dialog.label()->text(), QStringLiteral("please input a name for the Item"));
    QCOMPARE(dialog.label()->geometry(), QRect(40, 30, 300, 22));
    QCOMPARE(dialog.lineEdit()->geometry(), QRect(40, 80, 221, 22));
    QCOMPARE(dialog.buttonBox()->geometry(), QRect(20, 150, 300, 32));
    QVERIFY(dialog.buttonBox()->button(QDialogButtonBox::Ok));
    QVERIFY(dialog.buttonBox()->button(QDialogButtonBox::Cancel));
}

void InputNameTest::answers_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("button");
    QTest::addColumn<QString>("name");
    QTest::newRow("OK gives the text") << "Gateway" << int(QDialogButtonBox::Ok) << "Gateway";
    QTest::newRow("blanks come back unchanged") << "   " << int(QDialogButtonBox::Ok) << "   ";
    // Text is typed here too, so the row fails if Cancel hands back what was typed.
    QTest::newRow("Cancel gives nothing") << "Gateway" << int(QDialogButtonBox::Cancel) << "";
    QTest::newRow("empty OK") << "" << int(QDialogButtonBox::Ok) << "";
}

void InputNameTest::answers()
{
    QFETCH(QString, typed);
    QFETCH(int, button);
    QFETCH(QString, name);
    InputName dialog(QStringLiteral("Item"));
    answerWith(&dialog, typed, QDialogButtonBox::StandardButton(button));
    QCOMPARE(dialog.getName(), name);
}

void InputNameTest::eachAskingStartsEmpty()
{
    InputName dialog(QStringLiteral("Item"));
    answerWith(&dialog, QStringLiteral("First"), QDialogButtonBox::Ok);
    QCOMPARE(dialog.getName(), QStringLiteral("First"));
    // Key clicks add to what the line edit holds, so text left from the first asking would come
    // back as "FirstSecond".
    answerWith(&dialog, QStringLiteral("Second"), QDialogButtonBox::Ok);
    QCOMPARE(dialog.getName(), QStringLiteral("Second"));
}

void InputNameTest::promptReplacesTheLabel()
{
    InputName dialog(QStringLiteral("Item"));
    // Cancel with no text just ends the call; the label is read after the dialog has closed.
    answerWith(&dialog, QString(), QDialogButtonBox::Cancel);
    dialog.getName(QStringLiteral("another name, please"));
    QCOMPARE(dialog.label()->text(), QStringLiteral("another name, please"));
}

CORVANE_TEST_CLASS(InputNameTest);

#include "tst_inputname.moc"
