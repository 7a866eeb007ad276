#include "enginewindow.h"
#include "generatortestrig.h"
#include "tableediting.h"

#include <app/mainwindow.h>
#include <project/databasemanager.h>
#include <project/framedata.h>
#include <project/iproject.h>
#include <simulation/simulationview.h>
#include <simulation/simulationwindow.h>
#include <simulation/xblock.h>
#include <simulation/xigbconfigmsgmodel.h>
#include <simulation/xigbconfigsignalmodel.h>
#include <simulation/xigblockconfig.h>

#include <QColor>
#include <QComboBox>
#include <QLineEdit>
#include <QTableView>
#include <QtTest>

#include <memory>

using namespace BusEngineTestSupport;
using namespace GeneratorTest;

namespace {

// Messages of corners.dbc.
enum : uint { Ranges = 0x100, Doubles = 0x101, Floats = 0x102, Muxed = 0x200, LongFd = 0x400, LongClassic = 0x401 };
const QList<uint> kMessages{Ranges, Doubles, Floats, Muxed, LongFd, LongClassic};

} // namespace

// The corners of a DBC that real files have, each message sent by a CAN
// generator through our engine: values typed into the generator's signal
// table as a user types them (through the table's own delegate) go out as
// the DBC's rules encode them, or are refused with the hint and the bus
// keeps the value it had; start values of multiplexed and double signals,
// and messages of lengths no CAN FD or classic frame has, go out as they
// should. The expected bytes are written from the DBC's rules in the rows.
class DbcCornersOnTheBusTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void startValuesGoOutAsTheDatabaseSays_data();
    void startValuesGoOutAsTheDatabaseSays();
    void typedValueGoesOutAsItsBits_data();
    void typedValueGoesOutAsItsBits();
    void multiplexorSwitchPutsItsGroupOnTheBus();

private:
    XIGBConfigSignalModel *showMessage(uint id);
    QModelIndex phyCell(uint id, const QString &signal);
    // Types text into the Phy Value cell, or picks it from the description
    // combo box; returns the hint shown, empty when none.
    QString enter(uint id, const QString &signal, const QString &text, bool pick);
    // True once our engine echoed frames of id carrying payload, and every
    // later one carries it too.
    bool busCarries(uint id, const QByteArray &payload);

    EngineWindow m_rig;
    XBlock *m_block = nullptr;
    std::unique_ptr<XIGBlockConfig> m_dialog;
    QHash<uint, QList<QByteArray>> m_sent;
    QObject m_receiver;
};

void DbcCornersOnTheBusTest::initTestCase()
{
    const QString failed = m_rig.start(QStringLiteral("CAN 1"), QStringLiteral("DBC"),
                                       CorvaneTest::dataPath(QStringLiteral("corners.dbc")));
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    IProject *project = m_rig.project();

    SimulationView *view = m_rig.window()->simulationWindows().at(BusCan1)->view();
    connect(view->rootBlock(), &XBlock::recvFrame, &m_receiver,
            [this](FrameDataWrapper wrapper) { m_sent[wrapper.data->id].append(wrapper.data->data); },
            Qt::QueuedConnection);
    m_block = view->newItem(CanGeneratorItem, QStringLiteral("IG_corners"));
    QVERIFY(m_block);
    m_dialog = std::make_unique<XIGBlockConfig>(project, m_block, m_rig.window());
    XIGBConfigMsgModel *messages = m_dialog->messageModel();
    for (int row = 0; row < kMessages.size(); ++row) {
        m_dialog->applyPickedMessage(row, kMessages.at(row));
        QVERIFY(messages->setData(messages->index(row, XIGBConfigMsgModel::CycleColumn), QStringLiteral("20")));
        QVERIFY(messages->setData(messages->index(row, XIGBConfigMsgModel::EnableColumn), Qt::Checked,
                                  Qt::CheckStateRole));
    }
    project->setRunState(IProject::Running);
    m_block->start();
}

void DbcCornersOnTheBusTest::cleanupTestCase()
{
    if (m_block)
        m_block->stop();
    if (m_rig.project())
        m_rig.project()->setRunState(IProject::Stopped);
    m_dialog.reset();
    const QString engineErrors = m_rig.stop();
    DataBaseManager::instance()->unloadDbc(BusCan1);
    QCOMPARE(engineErrors, QString());
}

XIGBConfigSignalModel *DbcCornersOnTheBusTest::showMessage(uint id)
{
    m_dialog->messageModel()->selectRow(kMessages.indexOf(id));
    return m_dialog->signalModel();
}

QModelIndex DbcCornersOnTheBusTest::phyCell(uint id, const QString &signal)
{
    XIGBConfigSignalModel *model = showMessage(id);
    return model->index(signalRow(*model, signal), XIGBConfigSignalModel::PhyColumn);
}

QString DbcCornersOnTheBusTest::enter(uint id, const QString &signal, const QString &text, bool pick)
{
    const QModelIndex cell = phyCell(id, signal);
    auto *table = m_dialog->findChild<QTableView *>(QStringLiteral("m_tblSignal"));
    return editCell(table, cell, [&text, pick](QWidget *editor) {
        auto *line = qobject_cast<QLineEdit *>(editor);
        if (auto *combo = qobject_cast<QComboBox *>(editor)) {
            if (pick) {
                combo->setCurrentIndex(combo->findText(text));
                if (combo->currentIndex() < 0)
                    return QStringLiteral("no item ") + text;
            }
            line = combo->lineEdit();
        } else if (pick) {
            return QStringLiteral("no combo box");
        }
        if (!pick) {
            line->clear();
            QTest::keyClicks(line, text);
        }
        return QString();
    });
}

bool DbcCornersOnTheBusTest::busCarries(uint id, const QByteArray &payload)
{
    // Frames sent before an edit may still be on their way on a busy
    // machine: from the first one with the payload on, every one carries it.
    m_sent.remove(id);
    QElapsedTimer clock;
    clock.start();
    int from = -1;
    while (clock.elapsed() < kTryTimeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        const QList<QByteArray> sent = m_sent.value(id);
        if (from < 0)
            from = sent.indexOf(payload);
        if (from >= 0 && sent.size() - from >= 3) {
            for (int i = from; i < sent.size(); ++i) {
                if (sent.at(i) != payload) {
                    qWarning() << "after" << payload.toHex() << "came" << sent.at(i).toHex();
                    return false;
                }
            }
            return true;
        }
        QTest::qWait(10);
    }
    qWarning() << "never saw" << payload.toHex() << "last:" << m_sent.value(id).value(m_sent.value(id).size() - 1).toHex();
    return false;
}

void DbcCornersOnTheBusTest::startValuesGoOutAsTheDatabaseSays_data()
{
    QTest::addColumn<uint>("id");
    QTest::addColumn<QByteArray>("payload");
    // a_m0 = 0x1234 and b_m1 = 0xABCD share bits 8-23: multiplexor 0 selects a_m0.
    QTest::newRow("multiplexorSelectsItsGroup") << uint(Muxed) << QByteArray::fromHex("003412");
    // GenSigStartValue -7.25e-05 as the IEEE double 0xBF130164840E171A.
    QTest::newRow("doubleStartValueKeepsEveryBit") << uint(Doubles) << QByteArray::fromHex("1a170e84640113bf");
    // 40 bytes is no CAN FD length: the next one, 48, with Head in byte 0
    // and Tail in byte 39.
    QTest::newRow("fdMessageOf40BytesGoesOutIn48")
        << uint(LongFd)
        << (QByteArray::fromHex("a5") + QByteArray(38, '\0') + QByteArray::fromHex("5a") + QByteArray(8, '\0'));
    // A classic frame carries 8 bytes: Front goes out, Back (byte 11) not.
    QTest::newRow("classicMessageOf12BytesGoesOutWithItsFirst8")
        << uint(LongClassic) << (QByteArray::fromHex("11") + QByteArray(7, '\0'));
}

void DbcCornersOnTheBusTest::startValuesGoOutAsTheDatabaseSays()
{
    QFETCH(uint, id);
    QFETCH(QByteArray, payload);
    QVERIFY(m_dialog);
    QVERIFY(busCarries(id, payload));
}

void DbcCornersOnTheBusTest::typedValueGoesOutAsItsBits_data()
{
    QTest::addColumn<uint>("id");
    QTest::addColumn<QString>("signal");
    QTest::addColumn<double>("before");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("pick");
    QTest::addColumn<int>("offset");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("refused");

    // LongSpeed 0|12@1+ (0.0625,-128) [-128|128]: the bits hold -128 to
    // 127.9375; 0 is raw 2048.
    QTest::newRow("topOfTheBitsGoesOut") << uint(Ranges) << "LongSpeed" << 0.0 << "127.93" << false << 0
                                         << QByteArray::fromHex("ff0f") << "127.93" << false;
    QTest::newRow("databaseMaximumBeyondTheBitsIsRefused")
        << uint(Ranges) << "LongSpeed" << 0.0 << "128" << false << 0 << QByteArray::fromHex("0008") << "0" << true;
    // Level 16|8@1+ (0.5,0) [0|200]: the bits hold 0 to 127.5.
    QTest::newRow("levelAtTheTopOfItsBits") << uint(Ranges) << "Level" << 10.0 << "127.5" << false << 2
                                            << QByteArray::fromHex("ff") << "127.5" << false;
    QTest::newRow("level200IsRefused") << uint(Ranges) << "Level" << 10.0 << "200" << false << 2
                                       << QByteArray::fromHex("14") << "10" << true;
    QTest::newRow("halfStepRoundsAwayFromZero") << uint(Ranges) << "Level" << 10.0 << "0.25" << false << 2
                                                << QByteArray::fromHex("01") << "0.25" << false;
    // SteerRate 24|16@1- (-0.1,0) [-5000|5000]: the bits hold -3276.7 to
    // 3276.8, the negative factor turning raw -32768 into the top.
    QTest::newRow("negativeFactorTopIsTheRawMinimum") << uint(Ranges) << "SteerRate" << 0.0 << "3276.8" << false
                                                      << 3 << QByteArray::fromHex("0080") << "3276.8" << false;
    QTest::newRow("negativeFactorBottomIsTheRawMaximum") << uint(Ranges) << "SteerRate" << 0.0 << "-3276.7" << false
                                                         << 3 << QByteArray::fromHex("ff7f") << "-3276.7" << false;
    QTest::newRow("steerRate5000IsRefused") << uint(Ranges) << "SteerRate" << 0.0 << "5000" << false << 3
                                            << QByteArray::fromHex("0000") << "0" << true;
    QTest::newRow("negativeHalfStepRoundsAwayFromZero") << uint(Ranges) << "SteerRate" << 0.0 << "0.05" << false
                                                        << 3 << QByteArray::fromHex("ffff") << "0.05" << false;
    // Status 40|8@1- with VAL_ -1 "SNA": the description combo box.
    QTest::newRow("signedSnaIsPickable") << uint(Ranges) << "Status" << 0.0 << "SNA" << true << 5
                                         << QByteArray::fromHex("ff") << "SNA" << false;
    QTest::newRow("typedBeyondTheBitsClampsToTheirTop") << uint(Ranges) << "Status" << 0.0 << "200" << false << 5
                                                        << QByteArray::fromHex("7f") << "127" << false;
    // Mode 48|8@1+ with VAL_ -1 "SNA": -1 of an unsigned signal is all bits set.
    QTest::newRow("unsignedSnaIsAllBitsSet") << uint(Ranges) << "Mode" << 0.0 << "SNA" << true << 6
                                             << QByteArray::fromHex("ff") << "SNA" << false;
    QTest::newRow("doubleCarriesTheExactPattern") << uint(Doubles) << "Ratio" << 0.0 << "1.1" << false << 0
                                                  << QByteArray::fromHex("9a9999999999f13f") << "1.1" << false;
    QTest::newRow("floatCarriesTheExactPattern") << uint(Floats) << "Gain" << 0.0 << "1.1" << false << 0
                                                 << QByteArray::fromHex("cdcc8c3f") << "1.100000023841858" << false;
}

void DbcCornersOnTheBusTest::typedValueGoesOutAsItsBits()
{
    QFETCH(uint, id);
    QFETCH(QString, signal);
    QFETCH(double, before);
    QFETCH(QString, typed);
    QFETCH(bool, pick);
    QFETCH(int, offset);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    QFETCH(bool, refused);
    QVERIFY(m_dialog);
    QVERIFY(m_dialog->signalModel()->setData(phyCell(id, signal), before));
    const XFrameData &message = m_block->messages()->at(kMessages.indexOf(id));
    // Once the starting value is on the bus, no frame of an earlier row can
    // stand for this row's edit.
    QVERIFY(busCarries(id, message.data()));

    const QString hint = enter(id, signal, typed, pick);
    QVERIFY2(hint.isEmpty() != refused, qPrintable(hint));
    const QModelIndex cell = phyCell(id, signal);
    QCOMPARE(cell.data().toString(), shown);
    QCOMPARE(message.data().mid(offset, bytes.size()).toHex(), bytes.toHex());
    QVERIFY(busCarries(id, message.data()));
}

void DbcCornersOnTheBusTest::multiplexorSwitchPutsItsGroupOnTheBus()
{
    QVERIFY(m_dialog);
    QCOMPARE(enter(Muxed, QStringLiteral("a_m0"), QStringLiteral("5"), false), QString());
    QCOMPARE(enter(Muxed, QStringLiteral("mux"), QStringLiteral("1"), false), QString());
    QCOMPARE(enter(Muxed, QStringLiteral("b_m1"), QStringLiteral("7"), false), QString());
    QVERIFY(busCarries(Muxed, QByteArray::fromHex("010700")));
    QCOMPARE(phyCell(Muxed, QStringLiteral("a_m0")).data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::gray));

    QCOMPARE(enter(Muxed, QStringLiteral("mux"), QStringLiteral("0"), false), QString());
    QVERIFY(busCarries(Muxed, QByteArray::fromHex("000500")));
    QCOMPARE(phyCell(Muxed, QStringLiteral("a_m0")).data().toString(), QStringLiteral("5"));
    QCOMPARE(phyCell(Muxed, QStringLiteral("a_m0")).data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::white));
    QCOMPARE(phyCell(Muxed, QStringLiteral("b_m1")).data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::gray));
}

CORVANE_TEST_CLASS(DbcCornersOnTheBusTest);

#include "tst_dbccornersonthebus.moc"
