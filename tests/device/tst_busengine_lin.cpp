#include "testregistry.h"
#include "linkedengine.h"
#include "linreference.h"

#include <device/busengine.h>
#include <device/xbusframe.h>
#include <project/framedata.h>
#include <project/xframedispatcher.h>

#include <QSignalSpy>
#include <QtTest>

using namespace BusEngineTestSupport;

namespace {

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

const int LinkTimeout = kTryTimeoutMs;

using LinReference::classicChecksum;
using LinReference::enhancedChecksum;

// A device frame as the engine reports it, without its time stamp.
QByteArray reported(const char *head, const QByteArray &data, quint8 checksum, quint8 status)
{
    return hex(head) + data + char(checksum) + char(status);
}

// Protected identifiers of the frames the rows use.
constexpr quint8 Pid10 = 0x50;
constexpr quint8 Pid11 = 0x11;
constexpr quint8 Pid12 = 0x92;
constexpr quint8 Pid13 = 0xD3;

} // namespace

// Our engine plays the LIN slaves of the device's slave response table: a
// header of a frame in the table is answered with the entry's data and
// checksum, one nobody answers is reported with the slave-not-responding
// status, and frames the master publishes carry the checksum of the
// channel's LIN version.
class BusEngineLinTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void headersAreAnsweredFromTheSlaveResponseTable_data();
    void headersAreAnsweredFromTheSlaveResponseTable();
    void theProgramTellsSilenceFromAnAnswer_data();
    void theProgramTellsSilenceFromAnAnswer();

private:
    // Sends the frames, then a marker header on LIN 1 (id 0x3F), and gives
    // what the engine reported up to the marker, without time stamps; false
    // when the marker did not come back.
    bool exchange(const QList<QByteArray> &sent, QList<QByteArray> *reported = nullptr);

    LinkedEngine m_engine;
};

void BusEngineLinTest::initTestCase()
{
    const QString failure = m_engine.start();
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

void BusEngineLinTest::cleanupTestCase()
{
    const QString errors = m_engine.stop();
    QVERIFY2(errors.isEmpty(), qPrintable(errors));
}

void BusEngineLinTest::init()
{
    // Every row starts with empty tables on LIN 2.0 channels.
    QVERIFY(exchange({hex("b411ff"), hex("bc11ff"), hex("b40120"), hex("bc0120")}));
}

bool BusEngineLinTest::exchange(const QList<QByteArray> &sent, QList<QByteArray> *reported)
{
    QSignalSpy frames(m_engine.link(), &HAL::normalFrame);
    for (const QByteArray &pdu : sent)
        m_engine.link()->sendRawData(pdu);
    m_engine.link()->sendRawData(hex("b27f"));
    const auto markerSeen = [&frames] {
        return !frames.isEmpty() && frames.last().at(0).toByteArray().startsWith(hex("b37f"));
    };
    if (!QTest::qWaitFor(markerSeen, LinkTimeout))
        return false;
    for (int i = 0; reported && i + 1 < frames.size(); ++i) {
        const QByteArray pdu = frames.at(i).at(0).toByteArray();
        reported->append(pdu.left(pdu.size() - 2));
    }
    return true;
}

void BusEngineLinTest::headersAreAnsweredFromTheSlaveResponseTable_data()
{
    QTest::addColumn<QList<QByteArray>>("sent");
    QTest::addColumn<QList<QByteArray>>("reported");

    const QByteArray response = hex("aabb");
    const QByteArray entry10 = hex("b41010") + response + char(enhancedChecksum(Pid10, response));
    QTest::newRow("header of an entry: answered with its data and checksum")
        << QList<QByteArray>{entry10, hex("b250")}
        << QList<QByteArray>{reported("b350", response, enhancedChecksum(Pid10, response), 0x00)};
    QTest::newRow("header nobody answers: slave not responding")
        << QList<QByteArray>{entry10, hex("b211")}
        << QList<QByteArray>{reported("b311", QByteArray(), 0x00, 0x01)};
    // The entry keeps the checksum the host placed, right or wrong: the
    // master is the one to check it.
    QTest::newRow("entry's own checksum is sent as placed")
        << QList<QByteArray>{hex("b41012" "0102" "5a"), hex("b292")}
        << QList<QByteArray>{reported("b392", hex("0102"), 0x5a, 0x00)};
    QTest::newRow("disabled entry stays silent")
        << QList<QByteArray>{entry10, hex("b4121000"), hex("b250")}
        << QList<QByteArray>{reported("b350", QByteArray(), 0x00, 0x01)};
    QTest::newRow("enabled again answers")
        << QList<QByteArray>{entry10, hex("b4121000"), hex("b4121001"), hex("b250")}
        << QList<QByteArray>{reported("b350", response, enhancedChecksum(Pid10, response), 0x00)};
    QTest::newRow("deleted entry stays silent")
        << QList<QByteArray>{entry10, hex("b41110"), hex("b250")}
        << QList<QByteArray>{reported("b350", QByteArray(), 0x00, 0x01)};
    QTest::newRow("each channel answers from its own table")
        << QList<QByteArray>{hex("bc1013" "07") + char(enhancedChecksum(Pid13, hex("07"))), hex("b2d3"),
                             hex("bad3")}
        << QList<QByteArray>{reported("b3d3", QByteArray(), 0x00, 0x01),
                             reported("bbd3", hex("07"), enhancedChecksum(Pid13, hex("07")), 0x00)};

    // Frames the master publishes itself: the device adds the checksum.
    QTest::newRow("master frame on LIN 2.0: enhanced checksum")
        << QList<QByteArray>{hex("b211" "0102")}
        << QList<QByteArray>{reported("b311", hex("0102"), enhancedChecksum(Pid11, hex("0102")), 0x00)};
    QTest::newRow("master frame on LIN 1.3: classic checksum")
        << QList<QByteArray>{hex("b40113"), hex("b211" "0102")}
        << QList<QByteArray>{reported("b311", hex("0102"), classicChecksum(hex("0102")), 0x00)};
    QTest::newRow("master request 0x3C on LIN 2.0: classic checksum")
        << QList<QByteArray>{hex("ba3c" "7f06b2ffffffffff")}
        << QList<QByteArray>{reported("bb3c", hex("7f06b2ffffffffff"),
                                      classicChecksum(hex("7f06b2ffffffffff")), 0x00)};
    QTest::newRow("master frame on SAE J2602: enhanced checksum")
        << QList<QByteArray>{hex("b40192"), hex("b292" "03")}
        << QList<QByteArray>{reported("b392", hex("03"), enhancedChecksum(Pid12, hex("03")), 0x00)};
}

void BusEngineLinTest::headersAreAnsweredFromTheSlaveResponseTable()
{
    QFETCH(QList<QByteArray>, sent);
    QFETCH(QList<QByteArray>, reported);
    QList<QByteArray> got;
    QVERIFY(exchange(sent, &got));
    QCOMPARE(got, reported);
}

void BusEngineLinTest::theProgramTellsSilenceFromAnAnswer_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QString>("info");
    QTest::addColumn<int>("length");

    QTest::newRow("answered") << hex("b250") << "Success" << 2;
    QTest::newRow("unanswered") << hex("b211") << "SlaveNotResponding" << 0;
}

// What the trace shows of the engine's frames: the record's status text.
void BusEngineLinTest::theProgramTellsSilenceFromAnAnswer()
{
    QFETCH(QByteArray, header);
    QFETCH(QString, info);
    QFETCH(int, length);

    QSignalSpy frames(m_engine.link(), &HAL::normalFrame);
    m_engine.link()->sendRawData(hex("b41010" "aabb") + char(enhancedChecksum(Pid10, hex("aabb"))));
    m_engine.link()->sendRawData(header);
    QTRY_VERIFY_WITH_TIMEOUT(!frames.isEmpty(), LinkTimeout);

    FrameData record(frames.first().at(0).toByteArray());
    XFrameDispatcher dispatcher(nullptr);
    dispatcher.decodeFrame(record, 0x18C00000000ull);
    QCOMPARE(record.channelText(), QStringLiteral("LIN 1"));
    QCOMPARE(record.dirText(), QStringLiteral("Tx"));
    QCOMPARE(record.lengthText(), QString::number(length));
    QCOMPARE(record.infoText(), info);
    QCOMPARE(isErrorText(record.infoText()), info != QLatin1String("Success"));
}

CORVANE_TEST_CLASS(BusEngineLinTest);

#include "tst_busengine_lin.moc"
