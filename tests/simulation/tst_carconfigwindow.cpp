/*
 * Drives the car configuration window through its own buttons and checks the texts, the dialog and
 * the commands that reach the log. Loading a file creates a dialog that supplies the parameter
 * values, and the start button toggles the timer of the window's sender. The block counters are
 * shared by the whole program, so expected block numbers are worked out from a copy taken before
 * the start.
 */
#include "blocktestrig.h"

#include <simulation/carconfigdialog.h>
#include <simulation/carconfigsender.h>
#include <simulation/carconfigwindow.h>
#include <simulation/txbufferindexpool.h>

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <memory>

using namespace BlockTest;

class CarConfigWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void setupWithoutFileSaysLoadFirst();
    void loadFillsPathAndDialogKeptForLaterLoads();
    void startStopAndValuesFromTheDialog();
    void goesWithItsProject();
    void screenshot();

private:
    std::unique_ptr<IProject> m_project;
    std::unique_ptr<CommandLog> m_log;
};

void CarConfigWindowTest::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("corvane.carconfig.debug=false"));
    QVERIFY(DataBaseManager::instance()
                ->loadFibex(CorvaneTest::dataPath(QStringLiteral("carconfig_frames.xml")), BusFlexRay1)
                .loaded);
}

void CarConfigWindowTest::init()
{
    openSendingProject(m_project, m_log);
}

void CarConfigWindowTest::cleanup()
{
    closeSendingProject(m_project, m_log);
}

void CarConfigWindowTest::cleanupTestCase()
{
    DataBaseManager::instance()->unloadFibex(BusFlexRay1);
    QLoggingCategory::setFilterRules(QString());
}

void CarConfigWindowTest::setupWithoutFileSaysLoadFirst()
{
    CarConfigWindow window(m_project.get());
    QString title, text;
    // click() returns only after the modal box is closed, so the call that reads and accepts the
    // box is queued first and runs inside the box's event loop. Without a box the strings stay
    // empty and the comparisons fail.
    QTimer::singleShot(0, &window, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        title = box->windowTitle();
        text = box->text();
        box->accept();
    });
    window.findChild<QPushButton *>(QStringLiteral("pbSetupCarCfg"))->click();
    QCOMPARE(title, QStringLiteral("Warning"));
    QCOMPARE(text, QStringLiteral("Please load the car config file first"));
    // The refusal must not leave an empty dialog behind.
    QVERIFY(!window.configDialog());
}

void CarConfigWindowTest::loadFillsPathAndDialogKeptForLaterLoads()
{
    CarConfigWindow window(m_project.get());
    const QString first = CorvaneTest::dataPath(QStringLiteral("carconfig_example.vsysvar"));
    window.loadCarConfigFile(first);
    QCOMPARE(window.findChild<QLineEdit *>(QStringLiteral("leCarCfgPath"))->text(), first);
    CarConfigDialog *dialog = window.configDialog();
    QVERIFY(dialog && dialog->isVisible());
    QCOMPARE(dialog->parent(), &window);
    QCOMPARE(dialog->paramValue(12), 1u);

    // Once a dialog exists, the setup button shows it again instead of warning.
    dialog->hide();
    window.findChild<QPushButton *>(QStringLiteral("pbSetupCarCfg"))->click();
    QVERIFY(dialog->isVisible());

    // A failed load empties the parameters but keeps the same dialog object, so the pointer held
    // here stays valid.
    window.loadCarConfigFile(CorvaneTest::dataPath(QStringLiteral("no_such_file.carconfig")));
    QCOMPARE(window.configDialog(), dialog);
    QVERIFY(dialog->params().isEmpty());
}

void CarConfigWindowTest::startStopAndValuesFromTheDialog()
{
    CarConfigWindow window(m_project.get());
    auto *start = window.findChild<QPushButton *>(QStringLiteral("pbStart"));
    QCOMPARE(start->text(), QStringLiteral("Start CarConfig"));
    // A copy, because the sender moves the program's counters during the test.
    CarConfigSender::Counters before = *CarConfigSender::programCounters();

    start->click();
    QCOMPARE(start->text(), QStringLiteral("Stop"));
    QVERIFY(window.sender()->timer()->isActive());

    // Without a file: block numbers and the update bit only.
    window.sendCarConfig();
    QList<QByteArray> commands = m_log->take();
    QCOMPARE(commands.size(), 30);
    // The payload follows 12 bytes of heads: block number, seven parameters, then the byte with
    // the update bit.
    const QByteArray cfg = commands.first().mid(12, 9);
    QCOMPARE(int(quint8(cfg.at(0))), before.cfg);
    QCOMPARE(cfg.mid(1, 7), QByteArray(7, '\0'));
    QCOMPARE(quint8(cfg.at(8)) & 1, 1);

    start->click();
    QCOMPARE(start->text(), QStringLiteral("Start"));
    QVERIFY(!window.sender()->timer()->isActive());
    // Nothing else sends the frames: their buffers are deleted and given
    // back.
    commands = m_log->take();
    QCOMPARE(commands.size(), 2);
    // Operation 0x10 in byte 5 marks a deletion, one command for each frame.
    for (const QByteArray &command : commands)
        QCOMPARE(int(quint8(command.at(5))), 0x10);
    // Block numbers run from 1 to 72: 5 is followed by 6, while 72 % 72 + 1 gives 1.
    QCOMPARE(window.sender()->counters().cfg, before.cfg % 72 + 1);
}

void CarConfigWindowTest::goesWithItsProject()
{
    // The project is deleted while the timer runs and the window lives on, so the sender must stop
    // by itself and drop its project pointer.
    auto *project = new IProject(nullptr, QString());
    auto *window = new CarConfigWindow(project);
    QPointer<CarConfigWindow> guard(window);
    window->findChild<QPushButton *>(QStringLiteral("pbStart"))->click();
    QVERIFY(window->sender()->timer()->isActive());
    delete project; // the project deletes the windows it created; this one is ours
    QVERIFY(!window->sender()->timer()->isActive());
    QVERIFY(!window->sender()->project());
    window->sendCarConfig(); // nothing to send through, nothing to crash on
    delete window;
}

void CarConfigWindowTest::screenshot()
{
    const QString target = qEnvironmentVariable("CORVANE_SCREENSHOT_DIR");
    if (target.isEmpty())
        QSKIP("set CORVANE_SCREENSHOT_DIR to keep a picture of the window");
    CarConfigWindow window(m_project.get());
    window.loadCarConfigFile(CorvaneTest::dataPath(QStringLiteral("carconfig_example.vsysvar")));
    window.configDialog()->hide();
    window.findChild<QPushButton *>(QStringLiteral("pbStart"))->click();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // save returns false when the picture can't be written, for example into a missing directory,
    // and that fails the test.
    QVERIFY(window.grab().save(QDir(target).filePath(QStringLiteral("carconfigwindow.png"))));
    window.findChild<QPushButton *>(QStringLiteral("pbStart"))->click();
}

CORVANE_TEST_CLASS(CarConfigWindowTest);

#include "tst_carconfigwindow.moc"
