/*
 * Checks that the list of standard services, the factory that makes jobs from ids and the menu
 * built for adding them agree with each other. The names and ids are two parallel lists, in which
 * an empty text with id 4 marks a separator. Their 38 entries are 8 separators and 30 services,
 * and the menu test expects the same numbers.
 */
#include "testregistry.h"

#include <diagnostics/udsservicefactory.h>
#include <diagnostics/udsservices.h>

#include <QAction>
#include <QtTest>

#include <memory>

class UdsServiceFactoryTest : public QObject
{
    Q_OBJECT

private slots:
    void listMatchesItsTexts();
    void factoryMakesEveryListedClass();
    void factoryRefuses_data();
    void factoryRefuses();
    void menuShowsFamilies();
};

// The window reads the id back from a chosen text: the id of each entry must
// be its digits, and each text must have exactly one hyphen.
void UdsServiceFactoryTest::listMatchesItsTexts()
{
    QCOMPARE(standardServiceNames.size(), 38);
    QCOMPARE(standardServiceIds.size(), 38);
    int separators = 0;
    for (int i = 0; i < standardServiceNames.size(); ++i) {
        const QString text = standardServiceNames.at(i);
        if (text.isEmpty()) {
            ++separators;
            QCOMPARE(standardServiceIds.at(i), 4);
            continue;
        }
        QCOMPARE(text.count(QLatin1Char('-')), 1);
        const QString simplified = text.simplified();
        const int dash = simplified.indexOf(QLatin1Char('-'));
        // For "$10 - Diagnostic Session Control" the hyphen is at index 4: left gives "$10 ",
        // mid(1) drops the sign and chopped(1) the space, which leaves "10", read as hex 0x10.
        const QString idText = simplified.left(dash).mid(1).chopped(1);
        bool ok = false;
        QCOMPARE(int(idText.toUInt(&ok, 16)), standardServiceIds.at(i));
        QVERIFY2(ok, qPrintable(text));
        // Ids from 0xFB up carry @ in the list, the others $.
        QVERIFY(text.startsWith(standardServiceIds.at(i) >= 0xFB ? QLatin1Char('@')
                                                               : QLatin1Char('$')));
    }
    QCOMPARE(separators, 8);
}

void UdsServiceFactoryTest::factoryMakesEveryListedClass()
{
    for (int i = 0; i < standardServiceIds.size(); ++i) {
        const int id = standardServiceIds.at(i);
        // Separators have no class; the factory must refuse their id, as factoryRefuses checks.
        if (id == 4)
            continue;
        std::unique_ptr<UdsServiceObject> job(createServiceObject(nullptr, quint8(id)));
        QVERIFY2(job, qPrintable(standardServiceNames.at(i)));
        QCOMPARE(job->serviceId(), id);
        // Without a parent the unique_ptr is the sole owner of the job.
        QVERIFY(!job->parent());
    }
    std::unique_ptr<UdsServiceObject> session(createServiceObject(nullptr, 0x10));
    QVERIFY(qobject_cast<UdsDiagSessionCtrl *>(session.get()));
    std::unique_ptr<UdsServiceObject> tester(createServiceObject(nullptr, 0x3E));
    QVERIFY(qobject_cast<UdsTesterPresent *>(tester.get()));
    // The cast above would also accept a subclass; the class name pins the exact type.
    QCOMPARE(tester->metaObject()->className(), "UdsTesterPresent");
    std::unique_ptr<UdsServiceObject> writeDids(createServiceObject(nullptr, 0xFB));
    QCOMPARE(writeDids->metaObject()->className(), "UdsWriteDIDsFunctionBlock");
    QCOMPARE(writeDids->name(), QStringLiteral("Write Data By Identifier Function Block"));
    std::unique_ptr<UdsServiceObject> security(createServiceObject(nullptr, 0xFC));
    QCOMPARE(security->metaObject()->className(), "UdsSecurityAccessFuncBlock");
    std::unique_ptr<UdsServiceObject> download(createServiceObject(nullptr, 0xFD));
    QCOMPARE(download->metaObject()->className(), "UdsDownloadFuncBlock");
    QVERIFY(download->hasProgress());
}

void UdsServiceFactoryTest::factoryRefuses_data()
{
    // The factory answers these ids with a null pointer, so a caller has to check the result
    // before using it.
    QTest::addColumn<int>("id");
    QTest::newRow("group") << 0x00;
    QTest::newRow("one") << 0x01;
    QTest::newRow("placeholder") << 0x03;
    QTest::newRow("separator") << 0x04;
    QTest::newRow("unknown") << 0x99;
}

void UdsServiceFactoryTest::factoryRefuses()
{
    QFETCH(int, id);
    QVERIFY(!createServiceObject(nullptr, quint8(id)));
}

void UdsServiceFactoryTest::menuShowsFamilies()
{
    UdsAddServiceMenu menu;
    const QList<QAction *> all = menu.actions();
    QCOMPARE(all.size(), 38);
    int separators = 0;
    int enabled = 0;
    for (QAction *action : all) {
        // Separators are sorted out first, so that an enabled separator is not counted as a
        // service.
        if (action->isSeparator())
            ++separators;
        else if (action->isEnabled())
            ++enabled;
    }
    QCOMPARE(separators, 8);
    QCOMPARE(enabled, 30);
    QCOMPARE(menu.serviceActions().size(), 30);
    QCOMPARE(menu.serviceActions().first()->text(), QStringLiteral("$10 - Diagnostic Session Control"));
    QCOMPARE(menu.serviceActions().last()->text(), QStringLiteral("@FF - Customized Service"));
    // Index 9 is the tenth service, the last of its family, so a separator must come right after
    // it in the full action list.
    const int link = all.indexOf(menu.serviceActions().at(9));
    QCOMPARE(all.at(link)->text(), QStringLiteral("$87 - Link Control"));
    QVERIFY(all.at(link + 1)->isSeparator());
    // The menu is the parent of its actions, so they are deleted with it.
    QCOMPARE(menu.serviceActions().first()->parent(), &menu);
}

CORVANE_TEST_CLASS(UdsServiceFactoryTest);

#include "tst_udsservicefactory.moc"
