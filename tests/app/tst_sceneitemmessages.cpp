// The messages of an item on a node editor belong to the main window, not to
// the item's frame inside the graphics scene: the project closed or the item
// removed while one is up touches no freed memory.
#include "testregistry.h"
#include "busenginetestsupport.h"
#include "democopy.h"
#include "projecttestsupport.h"

#include <app/mainwindow.h>
#include <project/databasemanager.h>
#include <simulation/simulationreplayframe.h>
#include <simulation/simulationview.h>
#include <simulation/simulationwindow.h>
#include <simulation/xblock.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

using namespace BusEngineTestSupport;

namespace {

const QString kNoLogText = QStringLiteral("Please add a log in the replay node!");

QMessageBox *boxWithText(const QString &text)
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *box = qobject_cast<QMessageBox *>(widget);
        if (box && box->isVisible() && box->text() == text)
            return box;
    }
    // A box parented to a widget that is no window is no top-level widget.
    for (QWidget *widget : QApplication::allWidgets()) {
        auto *box = qobject_cast<QMessageBox *>(widget);
        if (box && box->isVisible() && box->text() == text)
            return box;
    }
    return nullptr;
}

// Once the replay node's box is up, does the row's step (posted, so that it
// runs as the user's click would, from the event loop), then answers every
// other modal window that comes: message boxes with the given button (or
// their escape button), dialogs rejected. Timer driven: the box may run its
// own event loop, from which the test would not get back.
class BoxScript : public QObject
{
public:
    BoxScript(std::function<void()> step, QMessageBox::StandardButton answer)
        : m_step(std::move(step)), m_answer(answer)
    {
        m_timer.setInterval(20);
        connect(&m_timer, &QTimer::timeout, this, &BoxScript::poll);
        m_timer.start();
    }

    QPointer<QMessageBox> box;
    QStringList answered;
    bool stepDone = false;

private:
    void poll()
    {
        if (!box) {
            if (stepDone)
                return;
            box = boxWithText(kNoLogText);
            if (!box)
                return;
            QTimer::singleShot(0, qApp, [this] {
                stepDone = true;
                m_step();
            });
            m_stepPosted = true;
            return;
        }
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || modal == box.data() || !m_stepPosted)
            return;
        if (auto *other = qobject_cast<QMessageBox *>(modal)) {
            answered << other->text();
            QAbstractButton *button = other->button(m_answer);
            if (button)
                button->click();
            else
                other->close();
        } else if (auto *dialog = qobject_cast<QDialog *>(modal)) {
            answered << QString::fromLatin1(dialog->metaObject()->className());
            dialog->reject();
        }
    }

    std::function<void()> m_step;
    QMessageBox::StandardButton m_answer;
    bool m_stepPosted = false;
    QTimer m_timer;
};

} // namespace

class SceneItemMessagesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void replayNoticeOutlivesItsNode_data();
    void replayNoticeOutlivesItsNode();

private:
    QTemporaryDir m_dir;
    std::unique_ptr<TestSettings> m_settings;
    EngineProcess m_engine;
};

void SceneItemMessagesTest::initTestCase()
{
    m_settings = std::make_unique<TestSettings>();
    QVERIFY2(m_engine.start({}), "our bus engine did not start");
    m_settings->pointAt(m_engine.port());
    QVERIFY(copyDemoTo(m_dir.path(), {QStringLiteral("other.pelm")}));
}

void SceneItemMessagesTest::cleanupTestCase()
{
    QCOMPARE(m_engine.stop(), QString());
    m_settings.reset();
}

void SceneItemMessagesTest::cleanup()
{
    DataBaseManager::instance()->unloadAll();
    m_settings->set(QStringLiteral("recentProject"), QStringList());
}

void SceneItemMessagesTest::replayNoticeOutlivesItsNode_data()
{
    QTest::addColumn<QString>("step");
    QTest::addColumn<int>("answer");
    QTest::newRow("new project, not saving") << QStringLiteral("new") << int(QMessageBox::No);
    QTest::newRow("open recent, not saving") << QStringLiteral("recent") << int(QMessageBox::No);
    QTest::newRow("remove the node") << QStringLiteral("remove") << int(QMessageBox::Yes);
}

void SceneItemMessagesTest::replayNoticeOutlivesItsNode()
{
    QFETCH(QString, step);
    QFETCH(int, answer);

    m_settings->set(QStringLiteral("recentProject"), QStringList{m_dir.filePath(QStringLiteral("other.pelm"))});
    auto window = std::make_unique<MainWindow>(m_dir.filePath(QStringLiteral("demo.pelm")));
    QVERIFY(waitForProjectDatabases(window->project()));
    window->show();
    SimulationView *view = window->simulationWindows().value(BusCan1)->view();
    // As the bus line's "New Replay Node" makes it.
    XBlock *block = view->newVirtualItem(ReplayItem);
    QVERIFY(block);
    QPointer<SimulationReplayFrame> frame(qobject_cast<SimulationReplayFrame *>(block->frame()));
    QVERIFY(frame);

    IProject *before = window->project();
    std::function<void()> act;
    if (step == QLatin1String("new")) {
        act = [&window] { window->findChild<QAction *>(QStringLiteral("actionNew_Project"))->trigger(); };
    } else if (step == QLatin1String("recent")) {
        act = [&window] {
            window->findChild<QMenu *>(QStringLiteral("menu_Recent"))->actions().at(1)->trigger();
        };
    } else {
        act = [frame] {
            if (frame)
                frame->handleMenuAction(frame->removeAction());
        };
    }
    BoxScript script(act, QMessageBox::StandardButton(answer));
    // Start with no log loaded.
    frame->button(0)->click();
    QTRY_VERIFY_WITH_TIMEOUT(script.stepDone && frame.isNull(), kTryTimeoutMs);
    QVERIFY2(script.box, "the box went with the node");
    // The box is the main window's, modal over it, never drawn in the scene.
    QVERIFY(script.box->isWindow());
    QCOMPARE(script.box->window()->parentWidget(), window.get());
    QVERIFY(script.box->isModal());
    QVERIFY(script.box->isVisible());
    script.box->button(QMessageBox::Ok)->click();
    QTRY_VERIFY_WITH_TIMEOUT(script.box.isNull(), kTryTimeoutMs);
    if (step == QLatin1String("remove"))
        QCOMPARE(window->project(), before);
    else
        QVERIFY(!window->simulationWindows().value(BusCan1)->view()->blocks().isEmpty());
}

CORVANE_TEST_CLASS(SceneItemMessagesTest);

#include "tst_sceneitemmessages.moc"
