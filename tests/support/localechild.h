#pragma once

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

// Qt takes the machine's language (QLocale::system(): its digits, names of
// days and months) from the environment once, as the process starts. A test
// of what a writer does under such a language runs its slot again in a
// process of its own started with that language:
//
//     if (LocaleChild::isChild()) {
//         LocaleChild::writeResult(whatTheWriterWrote);
//         return;
//     }
//     QString error;
//     const QByteArray written = LocaleChild::runCurrentTest("MyTest", "ar_EG.UTF-8", &error);
namespace LocaleChild {

inline const char *outputVariable()
{
    return "CORVANE_LOCALE_CHILD_OUTPUT";
}

inline bool isChild()
{
    return qEnvironmentVariableIsSet(outputVariable());
}

inline bool writeResult(const QByteArray &bytes)
{
    QFile out(qEnvironmentVariable(outputVariable()));
    return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size();
}

// Runs the current test function, with its data row, in this suite started
// with LC_ALL=locale; returns what the child wrote, or sets *error.
inline QByteArray runCurrentTest(const char *testClass, const QString &locale, QString *error)
{
    QTemporaryDir dir;
    const QString output = dir.filePath(QStringLiteral("result"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), locale);
    environment.insert(QString::fromLatin1(outputVariable()), output);
    QString function = QString::fromLatin1(QTest::currentTestFunction());
    if (QTest::currentDataTag())
        function += QLatin1Char(':') + QString::fromLatin1(QTest::currentDataTag());
    QProcess child;
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(testClass), function});
    if (!child.waitForFinished(120000) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
        child.kill();
        child.waitForFinished(10000);
        *error = QString::fromLocal8Bit(child.readAllStandardOutput() + child.readAllStandardError());
        return QByteArray();
    }
    QFile in(output);
    if (!in.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("the child run wrote no result");
        return QByteArray();
    }
    return in.readAll();
}

} // namespace LocaleChild
