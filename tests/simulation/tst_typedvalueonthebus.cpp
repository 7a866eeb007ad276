#include "enginewindow.h"
#include "generatortestrig.h"
#include "localerows.h"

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

#include <QDir>
#include <QLineEdit>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QtTest>

#include <algorithm>
#include <memory>

using namespace BusEngineTestSupport;
using namespace GeneratorTest;

// The demo's EngineData on a CAN generator of CAN 1, sent by our engine:
// EngineSpeed typed into the generator's signal table in each locale goes
// out in bytes 6 and 7 as typed (1000.5 rpm is raw 4002, A2 0F), or, when
// the text is refused, as it was (1000 rpm, A0 0F), never as 00 00.
class TypedValueOnTheBusTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void engineSpeedGoesOutAsTyped_data();
    void engineSpeedGoesOutAsTyped();

private:
    EngineWindow m_rig;
    XBlock *m_block = nullptr;
    std::unique_ptr<XIGBlockConfig> m_dialog;
    // EngineData's payloads as our engine echoed them, in order. One
    // receiver for the whole class, connected once: the frames come from
    // the dispatcher's thread.
    QObject m_receiver;
    QList<QByteArray> m_sent;
};

void TypedValueOnTheBusTest::initTestCase()
{
    const QString dbc = QDir::cleanPath(CorvaneTest::dataPath(QStringLiteral("../../../demo/powertrain_can1.dbc")));
    const QString failed = m_rig.start(QStringLiteral("CAN 1"), QStringLiteral("DBC"), dbc);
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    IProject *project = m_rig.project();

    SimulationView *view = m_rig.window()->simulationWindows().at(BusCan1)->view();
    connect(view->rootBlock(), &XBlock::recvFrame, &m_receiver,
            [this](FrameDataWrapper wrapper) {
                if (wrapper.data->id == EngineData)
                    m_sent.append(wrapper.data->data);
            },
            Qt::QueuedConnection);
    m_block = view->newItem(CanGeneratorItem, QStringLiteral("IG_engine"));
    QVERIFY(m_block);
    m_dialog = std::make_unique<XIGBlockConfig>(project, m_block, m_rig.window());
    XIGBConfigMsgModel *messages = m_dialog->messageModel();
    m_dialog->applyPickedMessage(0, EngineData);
    messages->selectRow(0);
    QVERIFY(messages->setData(messages->index(0, XIGBConfigMsgModel::CycleColumn), QStringLiteral("20")));
    QVERIFY(messages->setData(messages->index(0, XIGBConfigMsgModel::EnableColumn), Qt::Checked,
                              Qt::CheckStateRole));
    project->setRunState(IProject::Running);
    m_block->start();
}

void TypedValueOnTheBusTest::cleanupTestCase()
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

void TypedValueOnTheBusTest::engineSpeedGoesOutAsTyped_data()
{
    QList<LocaleRows::TypedCase> cases =
        LocaleRows::standardCases(QStringLiteral("1000.5"), QStringLiteral("1000,5"), 1000.5).mid(0, 3);
    LocaleRows::addRows(cases);
}

void TypedValueOnTheBusTest::engineSpeedGoesOutAsTyped()
{
    QFETCH(QString, locale);
    QFETCH(QString, typed);
    QFETCH(bool, accepted);
    LOCALE_ROW(scoped, locale);
    QVERIFY(m_dialog);
    XIGBConfigSignalModel *model = m_dialog->signalModel();
    const int row = signalRow(*model, QStringLiteral("EngineSpeed"));
    QVERIFY(row >= 0);
    const QModelIndex phy = model->index(row, XIGBConfigSignalModel::PhyColumn);
    QVERIFY(model->setData(phy, 1000.0));
    // Frames of the last row may still be on their way on a busy machine;
    // once one carrying 1000 rpm has come, every later frame was sent after
    // this row began.
    const QByteArray before = QByteArray::fromHex("a00f");
    m_sent.clear();
    QTRY_VERIFY_WITH_TIMEOUT(std::any_of(m_sent.cbegin(), m_sent.cend(),
                                         [&before](const QByteArray &data) { return data.mid(6, 2) == before; }),
                             kTryTimeoutMs);

    // Typed into the dialog's own table, through its delegate.
    auto *table = m_dialog->findChild<QTableView *>(QStringLiteral("m_tblSignal"));
    QVERIFY(table);
    QAbstractItemDelegate *delegate = table->itemDelegate();
    std::unique_ptr<QWidget> editor(delegate->createEditor(table->viewport(), QStyleOptionViewItem(), phy));
    auto *line = qobject_cast<QLineEdit *>(editor.get());
    QVERIFY(line);
    delegate->setEditorData(line, phy);
    line->clear();
    QTest::keyClicks(line, typed);
    delegate->setModelData(line, model, phy);

    const QByteArray expected = QByteArray::fromHex(accepted ? "a20f" : "a00f");
    QCOMPARE(m_block->messages()->first().data().mid(6, 2), expected);
    // Frames sent before the edit may still be on their way: from the first
    // one with the expected bytes on, every frame carries them.
    m_sent.clear();
    const auto sentSinceExpected = [this, &expected] {
        for (int i = 0; i < m_sent.size(); ++i) {
            if (m_sent.at(i).mid(6, 2) == expected)
                return m_sent.mid(i);
        }
        return QList<QByteArray>();
    };
    QTRY_VERIFY_WITH_TIMEOUT(sentSinceExpected().size() >= 3, kTryTimeoutMs);
    for (const QByteArray &data : sentSinceExpected())
        QCOMPARE(data.mid(6, 2), expected);
}

CORVANE_TEST_CLASS(TypedValueOnTheBusTest);

#include "tst_typedvalueonthebus.moc"
