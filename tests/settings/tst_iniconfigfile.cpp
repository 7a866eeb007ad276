/*
 * Checks that values written through IniConfigFile under a group name come back through the same
 * object, and that a separate QSettings on the same path finds them as group/key entries once that
 * object is gone.
 */
#include "testregistry.h"

#include <settings/iniconfigfile.h>

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

class IniConfigFileTest : public QObject
{
    Q_OBJECT

private slots:
    void groupedReadsAndWrites();
};

void IniConfigFileTest::groupedReadsAndWrites()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("car.ini"));
    {
        IniConfigFile file(path);
        // The expected message has to be announced before the call that logs it; its text must
        // match exactly, and the test fails if it never comes.
        QTest::ignoreMessage(QtInfoMsg, "setValue QVariant(QString, \"500\")");
        file.setValue(QStringLiteral("CAN"), QStringLiteral("baud"), QStringLiteral("500"));
        QTest::ignoreMessage(QtInfoMsg, "setValue QVariant(QString, \"on\")");
        file.setValue(QStringLiteral("CAN"), QStringLiteral("Filter/enabled"), QStringLiteral("on"));

        QCOMPARE(file.value(QStringLiteral("CAN"), QStringLiteral("baud")).toString(),
                 QStringLiteral("500"));
        QVERIFY(!file.value(QStringLiteral("CAN"), QStringLiteral("absent")).isValid());
        QVERIFY(!file.value(QStringLiteral("LIN"), QStringLiteral("baud")).isValid());
        QStringList keys = file.allKeys(QStringLiteral("CAN"));
        keys.sort();
        // The sort is case sensitive, so the capital F comes before b. A key in a subgroup is
        // listed with its path below CAN, but without CAN itself.
        QCOMPARE(keys, (QStringList{"Filter/enabled", "baud"}));

        // Reads leave no group open behind them.
        QCOMPARE(file.settings()->group(), QString());
        file.beginGroup(QStringLiteral("CAN"));
        QCOMPARE(file.settings()->value(QStringLiteral("baud")).toString(), QStringLiteral("500"));
        file.endGroup();
    }
    // Written as an INI file.
    QSettings reread(path, QSettings::IniFormat);
    QCOMPARE(reread.value(QStringLiteral("CAN/baud")).toString(), QStringLiteral("500"));
}

CORVANE_TEST_CLASS(IniConfigFileTest);

#include "tst_iniconfigfile.moc"
