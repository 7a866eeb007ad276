/*
 * Checks the about box in three steps: the parsers for the build's date and time texts, the date
 * and time this build reports, and the labels the dialog shows. The expected release line is put
 * together from the same getters the second step checks, so the last step proves the text's form,
 * not the moment it names.
 */
#include "testregistry.h"

#include <app/aboutdialog.h>
#include <app/version.h>

#include <QLabel>
#include <QtTest>

class AboutDialogTest : public QObject
{
    Q_OBJECT

private slots:
    void parseBuildDate_data();
    void parseBuildDate();
    void thisBuild();
    void content();
};

void AboutDialogTest::parseBuildDate_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDate>("date");

    QTest::newRow("two-digit day") << "Dec 12 2023" << QDate(2023, 12, 12);
    QTest::newRow("one-digit day padded with a blank") << "Jan  5 2020" << QDate(2020, 1, 5);
    // 2024 has a 29 February and 2023 has none, so the next row must give the null date, not roll
    // over to 1 March.
    QTest::newRow("leap day") << "Feb 29 2024" << QDate(2024, 2, 29);
    QTest::newRow("no such day") << "Feb 29 2023" << QDate();
    QTest::newRow("not a date") << "yesterday" << QDate();
}

void AboutDialogTest::parseBuildDate()
{
    QFETCH(QString, text);
    QFETCH(QDate, date);
    QCOMPARE(AboutDialog::parseBuildDate(text), date);
}

void AboutDialogTest::thisBuild()
{
    // The values change with the build, so only their validity can be checked here; the time
    // parser gets a fixed text.
    QVERIFY(AboutDialog::buildDate().isValid());
    QVERIFY(AboutDialog::buildTime().isValid());
    QCOMPARE(AboutDialog::parseBuildTime(QStringLiteral("07:05:09")), QTime(7, 5, 9));
}

void AboutDialogTest::content()
{
    AboutDialog dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("About"));
    QVERIFY(!dialog.isModal());

    const QList<QLabel *> labels = dialog.findChildren<QLabel *>();
    bool pictureShown = false;
    bool versionShown = false;
    for (const QLabel *label : labels) {
        // A label without a picture returns a null pixmap.
        if (!label->pixmap(Qt::ReturnByValue).isNull())
            pictureShown = true;
        const QString text = label->text();
        // All three texts must stand in one label; spread over several they do not count.
        if (text.contains(QStringLiteral("<b>Corvane</b>"))
            && text.contains(QStringLiteral("Version " CORVANE_VERSION_TEXT))
            && text.contains(QStringLiteral("Release Date: %1 %2")
                                 .arg(AboutDialog::buildDate().toString(Qt::ISODate),
                                      AboutDialog::buildTime().toString(QStringLiteral("hh:mm:ss")))))
            versionShown = true;
    }
    QVERIFY2(pictureShown, "the picture resource is missing");
    QVERIFY(versionShown);
}

CORVANE_TEST_CLASS(AboutDialogTest);
#include "tst_aboutdialog.moc"
