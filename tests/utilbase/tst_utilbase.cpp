/*
 * Tests the parser of names such as "Graphic_2@3", the start values of process-wide flags, and an
 * assertion that reports and carries on. The parser runs once per table row, then with null
 * outputs. The assertion test swaps in a message handler that keeps the text in a global for
 * comparison.
 */
#include "testregistry.h"

#include <utilbase/base.h>
#include <utilbase/helper.h>
#include <utilbase/qtcassert.h>

#include <QProcess>
#include <QtTest>

class UtilBaseTest : public QObject
{
    Q_OBJECT

private slots:
    void extractParmFromMdiIniName_data();
    void extractParmFromMdiIniName();
    void extractAcceptsNullOutputs();
    void flagsHaveTheirLoadValues();
    void softAssertIsReportedAndContinues();
};

// Numbers in a name count from 1, results from 0: "Graphic_2@3" expects 1 and 2.
void UtilBaseTest::extractParmFromMdiIniName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("second");

    // Outputs start at 99: a false result must leave them untouched.
    QTest::newRow("type_2@3") << "Graphic_2@3" << true << 1 << 2;
    // Only "1@1" after the last underscore is read; "7@9" would have given 6 and 8.
    QTest::newRow("only last part counts") << "Data_7@9_x_1@1" << true << 0 << 0;
    QTest::newRow("two @") << "Graphic_2@3@4" << false << 99 << 99;
    QTest::newRow("no @") << "Graphic_23" << false << 99 << 99;
    QTest::newRow("ends in _") << "Graphic_2@3_" << false << 99 << 99;
    // Text that is no number still counts as a match; -1 is what 0 less the usual 1 gives.
    QTest::newRow("letter and nothing") << "Graphic_a@" << true << -1 << -1;
    QTest::newRow("no underscore") << "4@5" << true << 3 << 4;
}

void UtilBaseTest::extractParmFromMdiIniName()
{
    QFETCH(QString, name);
    QFETCH(bool, ok);
    QFETCH(int, first);
    QFETCH(int, second);

    int a = 99;
    int b = 99;
    QCOMPARE(Utils::Helper::extractParmFromMdiIniName(name, &a, &b), ok);
    QCOMPARE(a, first);
    QCOMPARE(b, second);
}

void UtilBaseTest::extractAcceptsNullOutputs()
{
    int b = 0;
    QVERIFY(Utils::Helper::extractParmFromMdiIniName(QStringLiteral("G_3@8"), nullptr, &b));
    QCOMPARE(b, 7);
    QVERIFY(Utils::Helper::extractParmFromMdiIniName(QStringLiteral("G_3@8"), nullptr, nullptr));
}

void UtilBaseTest::flagsHaveTheirLoadValues()
{
    // An earlier test in the same process that changes one of these makes this fail.
    QCOMPARE(Utils::Base::linVersion, quint8(0x20));
    QCOMPARE(Utils::Base::decimalMode, false);
    QVERIFY(Utils::Base::deviceVersion.isEmpty());
    QCOMPARE(Utils::Base::isOrvidDevice, false);
}

namespace {
QString capturedMessage;
void captureMessage(QtMsgType, const QMessageLogContext &, const QString &msg)
{
    capturedMessage = msg;
}
} // namespace

void UtilBaseTest::softAssertIsReportedAndContinues()
{
    // An empty QTC_FATAL_ASSERTS keeps assertions non-fatal.
    qputenv("QTC_FATAL_ASSERTS", "");
    const QtMessageHandler previous = qInstallMessageHandler(captureMessage);
    bool continued = false;
    int value = 0;
    // The false condition makes the macro run its second argument; the condition's spelling is
    // part of the message expected below.
    QTC_ASSERT(value == 1, continued = true);
    // Put back before the checks, since a failing one returns at once and would leave the handler
    // installed.
    qInstallMessageHandler(previous);

    QVERIFY(continued);
    QVERIFY2(capturedMessage.startsWith(QLatin1String("SOFT ASSERT: \"value == 1\" in file ")),
             qPrintable(capturedMessage));
    QVERIFY(capturedMessage.contains(QLatin1String("tst_utilbase.cpp, line ")));
}

CORVANE_TEST_CLASS(UtilBaseTest);

#include "tst_utilbase.moc"
