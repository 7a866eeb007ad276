/*
 * Replays short scripts of sends, ACKs and NACKs on a DoIPAcknowledgements object and checks, for
 * each NACK, whether it refuses the request sent last. A data row holds the text steps and the
 * verdicts expected for its NACKs; the test function turns each step into one call.
 */
#include "testregistry.h"

#include <diagnostics/doipacknowledgements.h>

#include <QtTest>

// Which request an entity's ACKs and NACKs answer, told from the order in
// which it answers and from what it quotes.
class DoIPAcknowledgementsTest : public QObject
{
    Q_OBJECT

private slots:
    void refusalEndsOnlyTheRequestItAnswers_data();
    void refusalEndsOnlyTheRequestItAnswers();
};

void DoIPAcknowledgementsTest::refusalEndsOnlyTheRequestItAnswers_data()
{
    // Steps: "send <hex>", "ack", "ack <quoted hex>", "nack", "nack <quoted
    // hex>", "reconnect".
    QTest::addColumn<QStringList>("steps");
    // For each NACK in order: whether it refuses the request in flight.
    QTest::addColumn<QList<bool>>("refusesInFlight");

    QTest::newRow("NACK before the ACK") << QStringList{"send 22f190", "nack"} << QList<bool>{true};
    QTest::newRow("NACK after the ACK") << QStringList{"send 22f190", "ack", "nack"} << QList<bool>{false};
    // The ACK quotes nothing and so goes to the oldest request waiting, 3e00. 22f190 is still
    // unacknowledged when the NACK comes, hence true.
    QTest::newRow("an earlier request's late ACK leaves the one in flight waiting")
        << QStringList{"send 3e00", "send 22f190", "ack", "nack"} << QList<bool>{true};
    QTest::newRow("both acknowledged, the first refused late")
        << QStringList{"send 2312004008", "ack", "send 22f18c", "ack", "nack"} << QList<bool>{false};
    // The quoted bytes 22f1 are the start of 22f190, so that request counts as acknowledged
    // although 3e00 was sent before it and still waits.
    QTest::newRow("ACK quoting the request in flight passes over an earlier one")
        << QStringList{"send 3e00", "send 22f190", "ack 22f1", "nack"} << QList<bool>{false};
    QTest::newRow("NACK quoting an earlier request, then one quoting nothing")
        << QStringList{"send 3e00", "send 22f190", "nack 3e00", "nack"} << QList<bool>{false, true};
    QTest::newRow("NACK quoting the request in flight before its ACK")
        << QStringList{"send 22f190", "nack 22f1"} << QList<bool>{true};
    QTest::newRow("NACK quoting the bytes of the request in flight after its ACK: an earlier copy's")
        << QStringList{"send 22f190", "send 22f190", "ack", "ack", "nack 22f1"} << QList<bool>{false};
    QTest::newRow("NACK quoting what was never sent") << QStringList{"send 22f190", "nack 1101"}
                                                     << QList<bool>{false};
    QTest::newRow("nothing sent on a new connection")
        << QStringList{"send 22f190", "reconnect", "nack"} << QList<bool>{false};
    QStringList neverAcknowledged;
    // The loop includes its bound and so adds MaxAwaited + 1 sends, one more than the limit. The
    // NACK after 22f190 still has to count as the refusal of that request, not of an old one.
    for (int i = 0; i <= DoIPAcknowledgements::MaxAwaited; ++i)
        neverAcknowledged << QStringLiteral("send 3e00");
    QTest::newRow("an entity that never acknowledges still has its refusals taken")
        << (neverAcknowledged << QStringLiteral("send 22f190") << QStringLiteral("nack")) << QList<bool>{true};
    QTest::newRow("one NACK for each request")
        << QStringList{"send 22f190", "nack", "nack"} << QList<bool>{true, false};
}

void DoIPAcknowledgementsTest::refusalEndsOnlyTheRequestItAnswers()
{
    QFETCH(QStringList, steps);
    QFETCH(QList<bool>, refusesInFlight);

    DoIPAcknowledgements acknowledgements;
    QList<bool> refused;
    for (const QString &step : steps) {
        const QStringList words = step.split(QLatin1Char(' '));
        // A step without a second word gives empty bytes, which stand for an ACK or NACK that
        // quotes nothing.
        const QByteArray bytes = words.size() > 1 ? QByteArray::fromHex(words.at(1).toLatin1()) : QByteArray();
        if (words.first() == QLatin1String("send"))
            acknowledgements.sent(bytes);
        else if (words.first() == QLatin1String("ack"))
            acknowledgements.acknowledged(bytes);
        else if (words.first() == QLatin1String("nack"))
            refused << acknowledgements.refusesRequestInFlight(bytes);
        else if (words.first() == QLatin1String("reconnect"))
            acknowledgements.clear();
        else
            QFAIL(qPrintable(step));
    }
    // Only "nack" steps add a verdict, and the comparison covers the length too, so a row needs
    // one expected value for each of its NACKs.
    QCOMPARE(refused, refusesInFlight);
}

CORVANE_TEST_CLASS(DoIPAcknowledgementsTest);

#include "tst_doipacknowledgements.moc"
