// Frames as each sending path builds them, through our bus engine: what
// the engine delivers on the wired channel keeps the identifier form (a
// 29-bit 0x123 stays 29-bit) and the remote kind with its DLC.
#include "blocktestrig.h"
#include "linkedengine.h"

#include <Vector/DBC.h>
#include <device/busengine.h>
#include <logging/replayfilter.h>
#include <logging/xreplayworker.h>
#include <logging/logparser.h>
#include <simulation/xdialogobjselect.h>
#include <simulation/xigbconfigmsgmodel.h>
#include <simulation/xnodeblock.h>

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace BlockTest;
using namespace BusEngineTestSupport;

namespace {

// An 11-bit and a 29-bit message of the same number, both sent by Engine.
const QByteArray kDbc = "VERSION \"\"\n\nNS_ :\n\nBS_:\n\nBU_: Engine Dash\n\n"
                        "BO_ 291 ShortForm: 1 Engine\n"
                        " SG_ Level : 0|8@1+ (1,0) [0|255] \"\" Dash\n\n"
                        "BO_ 2147483939 LongForm: 2 Engine\n"
                        " SG_ Counter : 0|16@1+ (1,0) [0|65535] \"\" Dash\n\n"
                        "BA_DEF_ SG_  \"GenSigStartValue\" INT 0 65535;\n"
                        "BA_ \"GenSigStartValue\" SG_ 291 Level 17;\n"
                        "BA_ \"GenSigStartValue\" SG_ 2147483939 Counter 4660;\n";

// A log written by a test-drive recorder: two remote frames, a 29-bit data
// frame below 0x800 and an 11-bit one.
const QByteArray kAscLog = "date Mon Dec 14 03:00:00.000 am 2026\n"
                           "base hex  timestamps absolute\n"
                           "no internal events logged\n"
                           "// version 10.0.1\n"
                           "Begin Triggerblock Mon Dec 14 03:00:00.000 am 2026\n"
                           "   0.000000 1  3A1             Rx   r 4\n"
                           "   0.001000 1  1234567x        Rx   r 2\n"
                           "   0.002000 1  123x            Rx   d 2 01 02\n"
                           "   0.003000 1  123             Rx   d 1 AA\n"
                           "End TriggerBlock\n";

QByteArray withoutTimeStamp(const QByteArray &pdu)
{
    return pdu.left(pdu.size() - 2);
}

} // namespace

class IdentifierFormEngineTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void replayedLogArrivesInItsKinds();
    void builtFramesKeepTheirIdentifierForm_data();
    void builtFramesKeepTheirIdentifierForm();

private:
    // What the wired channel (CAN 2) received since the last call, without
    // time stamps: a LIN marker frame sent last tells when all is back.
    void receivedOnCan2(QList<QByteArray> *got);
    QList<XFrameData> framesOfPath(const QString &path, ViewRig &rig);

    QTemporaryDir m_dir;
    LinkedEngine m_engine;
    QList<QByteArray> m_received;
};

void IdentifierFormEngineTest::init()
{
    const QString failure = m_engine.start();
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    m_received.clear();
    connect(m_engine.link(), &HAL::normalFrame, this, [this](const QByteArray &pdu) {
        m_received.append(pdu);
    });

    const QString dbc = m_dir.filePath(QStringLiteral("forms.dbc"));
    QFile file(dbc);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(kDbc);
    file.close();
    QVERIFY(DataBaseManager::instance()->loadDbc(dbc, BusCan1).loaded);
}

void IdentifierFormEngineTest::cleanup()
{
    DataBaseManager::instance()->unloadDbc(BusCan1);
    FrameKeyCache::instance()->clear();
    QCOMPARE(m_engine.stop(), QString());
}

void IdentifierFormEngineTest::receivedOnCan2(QList<QByteArray> *got)
{
    m_engine.link()->sendRawData(hex("b27f"));
    QTRY_VERIFY_WITH_TIMEOUT(!m_received.isEmpty() && m_received.last().startsWith(hex("b37f")),
                             kTryTimeoutMs);
    for (const QByteArray &pdu : qAsConst(m_received)) {
        if (DeviceFrameHeader::kind(quint8(pdu.at(0))) == DeviceFrameHeader::Can2
            && !(quint8(pdu.at(0)) & DeviceFrameHeader::Transmit))
            got->append(withoutTimeStamp(pdu));
    }
    m_received.clear();
}

// Replayed online, the log's frames reach the wired channel as they are in
// the log: remote frames as remote frames with their DLC, never as data
// frames of zeros, and the 29-bit 0x123 in its 29-bit form.
void IdentifierFormEngineTest::replayedLogArrivesInItsKinds()
{
    const QString path = m_dir.filePath(QStringLiteral("drive.asc"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(kAscLog);
    file.close();

    ViewRig rig;
    rig.project.setRunState(IProject::Running);
    connect(&rig.project, &Project::sigSendFrame, m_engine.link(), &HAL::sendBusFrame);
    ReplayFilter filter;
    filter.setDirection(ReplayFilter::Both);
    filter.setExclude(true);
    XReplayWorker worker(&rig.project, nullptr);
    QSignalSpy told(&worker, &XReplayWorker::replayLogFailed);
    worker.loadFramesFromFile(path, &filter, 1);
    QVERIFY(worker.parser());
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            QMutexLocker locker(worker.parser()->listMutex());
            return worker.parser()->atEnd() && worker.frames()->size() == 4;
        }(),
        kTryTimeoutMs);
    worker.replayModeChanged(true);
    worker.setReplayState(ReplayStart);
    // The first step starts the clock at the first frame; the frames are
    // 1 ms apart.
    int handed = 0;
    for (int step = 0; step < 3 && handed < 4; ++step)
        handed += worker.replayStep(10);
    QCOMPARE(handed, 4);

    QList<QByteArray> got;
    receivedOnCan2(&got);
    QCOMPARE(got, (QList<QByteArray>{hex("5923a1" "04" "08"),
                                     hex("59a1234567" "02" "08"),
                                     hex("5980000123" "0102" "08"),
                                     hex("590123" "aa" "08")}));
    // Every frame could go out: nothing to tell.
    QCOMPARE(worker.remoteFramesLeftOut(), 0);
    QCOMPARE(told.count(), 0);
}

void IdentifierFormEngineTest::builtFramesKeepTheirIdentifierForm_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("CAN node from its database") << "node";
    QTest::newRow("CAN generator, messages picked") << "generator";
    QTest::newRow("shared frame of a picked signal") << "picker";
    QTest::newRow("generator saved and opened again") << "saved";
}

// Each path builds the two frames of number 0x123, the 11-bit and the
// 29-bit one; each arrives in its own form, with its database start value.
void IdentifierFormEngineTest::builtFramesKeepTheirIdentifierForm()
{
    QFETCH(QString, path);
    ViewRig rig;
    const QList<XFrameData> frames = framesOfPath(path, rig);
    QCOMPARE(frames.size(), 2);
    for (const XFrameData &frame : frames)
        m_engine.link()->sendBusFrame(frame);
    QList<QByteArray> got;
    receivedOnCan2(&got);
    QCOMPARE(got, (QList<QByteArray>{hex("590123" "11" "08"),
                                     hex("5980000123" "3412" "08")}));
}

QList<XFrameData> IdentifierFormEngineTest::framesOfPath(const QString &path, ViewRig &rig)
{
    using Vector::DBC::Network;
    const Network *network = DataBaseManager::instance()->dbcNetwork(BusCan1);
    const uint shortKey = Network::messageKey(0x123, false);
    const uint longKey = Network::messageKey(0x123, true);
    QList<XFrameData> frames;
    if (path == QLatin1String("node")) {
        XCanNodeBlock node(rig.view.get(), QStringLiteral("Engine"), network);
        frames = *node.messages();
    } else if (path == QLatin1String("generator")) {
        XIGBConfigMsgModel model(BusCan1, &frames, network);
        model.appendMessage(shortKey);
        model.appendMessage(longKey);
    } else if (path == QLatin1String("picker")) {
        for (uint key : {shortKey, longKey}) {
            QSharedPointer<XFrameData> frame;
            if (XDialogObjSelect::findFrameData(frame, key, FibexFrameKey(), BusCan1) && frame)
                frames.append(*frame);
        }
    } else if (path == QLatin1String("saved")) {
        const QString file = m_dir.filePath(QStringLiteral("generator.pelm"));
        {
            ViewRig first;
            XCanIGBlock block(first.view.get(), QStringLiteral("IGB1_0001"));
            XIGBConfigMsgModel model(BusCan1, block.messages(), network);
            model.appendMessage(shortKey);
            model.appendMessage(longKey);
            block.saveConfig();
            if (!first.project.projectStore()->save(&file))
                return {};
        }
        ViewRig reopened(BusCan1, file);
        XCanIGBlock block(reopened.view.get(), QStringLiteral("IGB1_0001"));
        frames = *block.messages();
    }
    // The node sorts by name; the others keep the order they were given.
    std::sort(frames.begin(), frames.end(),
              [](const XFrameData &a, const XFrameData &b) { return a.isExtended() < b.isExtended(); });
    return frames;
}

CORVANE_TEST_CLASS(IdentifierFormEngineTest);
#include "tst_identifierform_engine.moc"
