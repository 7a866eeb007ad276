#include "testregistry.h"
#include "udstestsupport.h"

#include <diagnostics/udsclient.h>
#include <diagnostics/udsrun.h>

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <functional>

using namespace UdsTestSupport;

namespace {

// A transport that confirms its sends and lets the test act the moment a
// request is handed to it, in the client's thread.
class HandOverTransport : public UDSTPLayerBase
{
    Q_OBJECT

public:
    HandOverTransport()
        : UDSTPLayerBase(nullptr, 0)
    {
    }

    bool confirmsSend() const override { return true; }
    void sendRawData(const QByteArray &) override {}
    void send(int, const QByteArray &) override
    {
        if (onSend)
            onSend();
    }

    void tell(int type, const QByteArray &data = QByteArray(), const QString &note = QString())
    {
        NetworkNotification_t notify;
        notify.id = type == NetworkNotification_t::Data ? 0x7E8 : 0;
        notify.type = type;
        notify.data = data;
        notify.note = note;
        emit indication(notify);
    }

    std::function<void()> onSend;
};

// Spins the calling thread about this many microseconds: the other thread
// wakes meanwhile.
void spin(int microseconds)
{
    QElapsedTimer spent;
    spent.start();
    while (spent.nsecsElapsed() < qint64(microseconds) * 1000) {
    }
}

} // namespace

// The ways an exchange ends while its answer arrives: Stop from the window
// (the job's wait ends in the send thread at the moment the client takes the
// answer in its own), Device > Reset and the device lost (the device will
// tell nothing more of what it was sending). Whichever comes first decides
// the outcome; no thread ever touches a reply another thread has ended, and
// the client goes on with the next request. Many rounds, with the answer a
// little later each time, to meet the moment the two threads cross.
class UdsExchangeEndTest : public QObject
{
    Q_OBJECT

private slots:
    void endingWhileTheAnswerArrives_data();
    void endingWhileTheAnswerArrives();
};

void UdsExchangeEndTest::endingWhileTheAnswerArrives_data()
{
    QTest::addColumn<QString>("ending");
    QTest::addColumn<int>("rounds");
    QTest::newRow("Stop") << QStringLiteral("stop") << 3000;
    QTest::newRow("Device > Reset") << QStringLiteral("reset") << 1000;
    QTest::newRow("device lost") << QStringLiteral("lost") << 1000;
}

void UdsExchangeEndTest::endingWhileTheAnswerArrives()
{
    QFETCH(QString, ending);
    QFETCH(int, rounds);
    const QString dropped = QStringLiteral("the device will tell nothing more (%1)").arg(ending);

    HandOverTransport transport;
    UDSClient client(&transport);
    std::atomic<UdsRun *> run{nullptr};
    std::atomic<int> round{0};
    transport.onSend = [&] {
        const int at = round.load();
        if (ending == QLatin1String("stop")) {
            // The device has sent it; the user's Stop and the answer cross.
            transport.tell(NetworkNotification_t::SendStatus, QByteArray(1, '\0'));
            if (UdsRun *current = run.load())
                current->stop();
            spin(at % 100);
            transport.tell(NetworkNotification_t::Data, hex("7e00"));
            return;
        }
        // Even rounds: the device drops the request before it told of it,
        // and the answer (already on its way) comes late. Odd rounds: the
        // request went out and is answered, and the drop comes after.
        if (at % 2 == 0) {
            transport.tell(NetworkNotification_t::Dropped, QByteArray(), dropped);
            spin(at % 100);
            transport.tell(NetworkNotification_t::Data, hex("7e00"));
        } else {
            transport.tell(NetworkNotification_t::SendStatus, QByteArray(1, '\0'));
            transport.tell(NetworkNotification_t::Data, hex("7e00"));
            spin(at % 100);
            transport.tell(NetworkNotification_t::Dropped, QByteArray(), dropped);
        }
    };

    QList<int> errors;
    QStringList reasons;
    QList<QByteArray> responses;
    QThread *sender = QThread::create([&] {
        for (int i = 0; i < rounds; ++i) {
            UdsRun own(quint64(i) + 1);
            const UdsRun::Scope scope(&own);
            round.store(i);
            run.store(&own);
            QByteArray response;
            QString reason;
            const int error = client.request(0x7E0, hex("3e00"), response, false, 3000, &reason);
            run.store(nullptr);
            errors.append(error);
            reasons.append(reason);
            responses.append(response);
        }
    });
    sender->start();
    QTRY_VERIFY_WITH_TIMEOUT(sender->isFinished(), 10 * kTryTimeoutMs);
    delete sender;

    QCOMPARE(errors.size(), rounds);
    for (int i = 0; i < rounds; ++i) {
        const QString where = QStringLiteral("round %1: error %2").arg(i).arg(errors.at(i));
        if (ending == QLatin1String("stop")) {
            // Taken before the Stop, or stopped without it.
            const bool answered = errors.at(i) == UDSReply::NoError && responses.at(i) == hex("7e00");
            const bool stopped = errors.at(i) == UDSReply::RequestStopped && responses.at(i).isEmpty();
            QVERIFY2(answered || stopped, qPrintable(where));
        } else if (i % 2 == 0) {
            QCOMPARE(errors.at(i), int(UDSReply::NotSent));
            QCOMPARE(reasons.at(i), dropped);
        } else {
            QCOMPARE(errors.at(i), int(UDSReply::NoError));
            QCOMPARE(responses.at(i), hex("7e00"));
        }
    }
    // The client goes on: nothing is owed, the next request goes out and is
    // answered.
    transport.onSend = [&] {
        transport.tell(NetworkNotification_t::SendStatus, QByteArray(1, '\0'));
        transport.tell(NetworkNotification_t::Data, hex("7e00"));
    };
    QByteArray response;
    QCOMPARE(client.request(0x7E0, hex("3e00"), response, false, 3000), int(UDSReply::NoError));
    QCOMPARE(response, hex("7e00"));
    // The replies of the stopped requests are freed in the client's thread.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

CORVANE_TEST_CLASS(UdsExchangeEndTest);

#include "tst_udsexchangeend.moc"
