/*
 * Drives a DiagnosticWindow from code and checks what its service tree, launch control and trace
 * hold afterwards. init() builds a window for each test row and cleanup() destroys it, while the
 * cyclic tester present object outlives the window and is switched off by hand. The usual path is
 * addStandard() to fill the current group, press() to select, then a call on the window whose
 * effect is read back through its models. The order matters: inserts go to the current group,
 * while launch and removal act on the selection.
 */
#include "modalboxcatcher.h"
#include "testregistry.h"

#include <diagnostics/diagnosticsettingdialog.h>
#include <diagnostics/diagnosticwindow.h>
#include <diagnostics/doipclient.h>
#include <diagnostics/iso15765.h>
#include <diagnostics/servicetreeitem.h>
#include <diagnostics/udssendthread.h>
#include <diagnostics/udsservicefactory.h>
#include <diagnostics/udsservices.h>
#include <diagnostics/udstesterpresentcyclic.h>
#include <diagnostics/udstracemodel.h>
#include <settings/pacedtimer.h>

#include <QComboBox>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardItemModel>
#include <QStringListModel>
#include <QTableView>
#include <QTreeView>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// The placeholder is a child like the others and is listed too, so a group without services gives
// one name, not an empty list.
QStringList namesOf(ServiceTreeItem *group)
{
    QStringList names;
    for (ServiceTreeItem *child : group->children())
        names << child->service()->name();
    return names;
}

} // namespace

// The diagnostic window's tree, launch and trace as the user drives them:
// presses, the tree's menu, the three insert paths, removals, stamping,
// Launch and Stop and the records of a run.
class DiagnosticWindowTreeTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void newWindowHasOneGroup();
    void insertPositions_data();
    void insertPositions();
    void cddCategoryAddsNothing();
    void pressOnPlaceholderKeepsTheService();
    void removeAll_data();
    void removeAll();
    void enableAndDisableSetTheCheckMark_data();
    void enableAndDisableSetTheCheckMark();
    void menuOnPlaceholderDoesNotOpen();
    void stampingFollowsTheSettings();
    void removalsForgetTheSelection_data();
    void removalsForgetTheSelection();
    void lastGroupRemovedMakesANewOne();
    void groupDelay_data();
    void groupDelay();
    void launchIsRefusedWithoutDevice();
    void stopIsNeverRefused();
    void launchLabelsAndEnd();
    void testerPresentOnlyAroundGroups_data();
    void testerPresentOnlyAroundGroups();
    void readDidResponseFillsItsService();
    void uncertainReadDidSplitIsToldInItsRow();

private:
    // The group is looked up anew on each call, so after a removal group() means whichever group
    // is first now. An index of 1 is valid only once createServiceGroup() has added a second
    // group.
    ServiceTreeItem *group(int i = 0) { return m_window->serviceModel()->groupItems().at(i); }
    QModelIndex indexOf(ServiceTreeItem *item)
    {
        return m_window->serviceModel()->indexOfItem(item);
    }
    ServiceTreeItem *addStandard(const QString &text);
    // Drops the page key that selectTreeIndex() returns; tests that check the key call it
    // directly.
    void press(ServiceTreeItem *item) { m_window->selectTreeIndex(indexOf(item)); }
    void switchTransport(int type);

    // Null until the first init() and again after each cleanup(). Item pointers taken from its
    // model must not be kept from one test to the next.
    std::unique_ptr<DiagnosticWindow> m_window;
};

void DiagnosticWindowTreeTest::init()
{
    // Qt Test calls this before every data row as well, so each row starts from one group that
    // holds only the placeholder.
    m_window.reset(new DiagnosticWindow(QStringLiteral("DiagnosticWindow"), nullptr, nullptr));
}

void DiagnosticWindowTreeTest::cleanup()
{
    // testerPresentOnlyAroundGroups() enables this shared object, and a failed check there returns
    // before the run is stopped. Without these two calls the timer could still be running in the
    // next test. They come before the reset, while the window still exists.
    testerPresentCyclicInstance->stopTimer();
    testerPresentCyclicInstance->setEnabled(false);
    m_window.reset();
}

// Returns the item just inserted, found by position: the placeholder stays last, so the new
// service is second from the end. With a first service the group has 2 children and the result is
// child 0. The text must be one the window accepts, because an ignored text would leave an older
// item, or none, at that position.
ServiceTreeItem *DiagnosticWindowTreeTest::addStandard(const QString &text)
{
    QStringListModel list({text});
    m_window->insertFromStandardMenu(list.index(0));
    ServiceTreeItem *g = m_window->currentGroupItem();
    return g->child(g->childCount() - 2);
}

// The type is used both as the row of the combo box and as the transport number: 0 takes the ISO
// 15765 settings and 1 the DoIP settings. A failed check returns from this helper only, and the
// calling test goes on.
void DiagnosticWindowTreeTest::switchTransport(int type)
{
    auto *combo = m_window->settingDialog()->findChild<QComboBox *>(QStringLiteral("cmbTransportLayer"));
    QVERIFY(combo);
    combo->setCurrentIndex(type);
    QCOMPARE(m_window->settingDialog()->transportLayerType(), type);
}

void DiagnosticWindowTreeTest::newWindowHasOneGroup()
{
    QCOMPARE(m_window->serviceModel()->groupItems().size(), 1);
    QCOMPARE(group()->service()->name(), QStringLiteral("Customize Group"));
    QCOMPARE(namesOf(group()), QStringList{"+ New Service"});
    // The group is current without a press, which is why tests can call addStandard() as their
    // first step.
    QCOMPARE(m_window->currentGroupItem(), group());
    QCOMPARE(m_window->currentPageKey(), int(DiagnosticWindow::ServiceMenuPage));
    QVERIFY(!m_window->currentService());
    QVERIFY(m_window->isIdle());
}

// Every row starts from the same two services. The standard and catalogue rows press row 0 and
// still expect the new service at index 2, so those two paths ignore which service is selected;
// only the insert menu places the service relative to the pressed item.
void DiagnosticWindowTreeTest::insertPositions_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("target"); // row pressed and right-clicked; -1 the group
    QTest::addColumn<QStringList>("names");

    const QStringList before{"Diagnostic Session Control", "ECU Reset"};
    QTest::newRow("standard list before the placeholder")
        << "standard" << 0 << QStringList{"Diagnostic Session Control", "ECU Reset", "Tester Present", "+ New Service"};
    QTest::newRow("catalogue before the placeholder")
        << "cdd" << 0 << QStringList{"Diagnostic Session Control", "ECU Reset", "VIN", "+ New Service"};
    QTest::newRow("insert after the first service")
        << "insert" << 0 << QStringList{"Diagnostic Session Control", "Tester Present", "ECU Reset", "+ New Service"};
    QTest::newRow("insert after the last service")
        << "insert" << 1 << QStringList{"Diagnostic Session Control", "ECU Reset", "Tester Present", "+ New Service"};
    QTest::newRow("insert on the group goes first")
        << "insert" << -1 << QStringList{"Tester Present", "Diagnostic Session Control", "ECU Reset", "+ New Service"};
}

void DiagnosticWindowTreeTest::insertPositions()
{
    QFETCH(QString, path);
    QFETCH(int, target);
    QFETCH(QStringList, names);
    addStandard(QStringLiteral("$10 - Diagnostic Session Control"));
    addStandard(QStringLiteral("$11 - ECU Reset"));
    // Row 0 is the session control and row 1 the reset, in the order in which they were just
    // added.
    ServiceTreeItem *pressed = target < 0 ? group() : group()->child(target);
    press(pressed);
    if (path == QLatin1String("standard")) {
        addStandard(QStringLiteral("$3E - Tester Present"));
    } else if (path == QLatin1String("cdd")) {
        QStandardItemModel catalogue;
        auto *category = new QStandardItem(QStringLiteral("Identification"));
        category->appendRow(new QStandardItem(QStringLiteral("22 F1 90 - VIN")));
        catalogue.appendRow(category);
        // The inner index is the category and serves as parent of the outer one, so the call
        // receives the entry one level down. A top-level index would add nothing, as
        // cddCategoryAddsNothing() shows.
        m_window->insertFromCddMenu(catalogue.index(0, 0, catalogue.index(0, 0)));
        // Two services are already there, so the new one is child 2. The cast gives null if the
        // leading 22 did not lead to a read service; the bytes before the dash become the request
        // 22 F1 90 and the text after it becomes the name.
        auto *service = qobject_cast<UdsReadDataByIdentifier *>(group()->child(2)->service());
        QVERIFY(service);
        QCOMPARE(service->rawData(), QByteArray::fromHex("22F190"));
    } else {
        QMenu *menu = m_window->buildTreeContextMenu(indexOf(pressed));
        QVERIFY(menu);
        auto *insert = menu->findChild<UdsAddServiceMenu *>();
        QVERIFY(insert);
        QAction *tester = nullptr;
        for (QAction *action : insert->serviceActions()) {
            if (action->text().contains(QLatin1String("Tester Present")))
                tester = action;
        }
        QVERIFY(tester);
        // A theme's accelerator changes the shown text, not the meaning.
        tester->setText(QStringLiteral("&") + tester->text());
        // The signal is emitted directly because the menu is never opened; the slot gets the
        // action just as it would after a click.
        emit insert->triggered(tester);
    }
    QCOMPARE(namesOf(group()), names);
    // The new service does not become current.
    QCOMPARE(m_window->currentItem(), pressed);
}

// The entry has the same text that insertPositions() inserts with success, but here it stands at
// the top level, so its depth decides and not its text. The second half gives the standard path a
// service number that is not hexadecimal. The one child that remains each time is the placeholder.
void DiagnosticWindowTreeTest::cddCategoryAddsNothing()
{
    QStandardItemModel catalogue;
    catalogue.appendRow(new QStandardItem(QStringLiteral("22 F1 90 - VIN")));
    m_window->insertFromCddMenu(catalogue.index(0, 0));
    QCOMPARE(group()->childCount(), 1);
    QStringListModel list({QStringLiteral("$XY - Nothing")});
    m_window->insertFromStandardMenu(list.index(0));
    QCOMPARE(group()->childCount(), 1);
}

void DiagnosticWindowTreeTest::pressOnPlaceholderKeepsTheService()
{
    ServiceTreeItem *session = addStandard(QStringLiteral("$10 - Diagnostic Session Control"));
    m_window->createServiceGroup(QStringLiteral("Second"), 0);
    press(session);
    QCOMPARE(m_window->currentService(), session->service());
    // A press on a placeholder moves the current group but leaves the current service alone, so
    // the two can belong to different groups: here the service is in the first group and the next
    // insert goes to the second.
    QCOMPARE(m_window->selectTreeIndex(indexOf(group(1)->child(0))),
             int(DiagnosticWindow::ServiceMenuPage));
    QCOMPARE(m_window->currentService(), session->service());
    QCOMPARE(m_window->currentGroupItem(), group(1));
    addStandard(QStringLiteral("$3E - Tester Present"));
    QCOMPARE(namesOf(group(1)), (QStringList{"Tester Present", "+ New Service"}));
    // A press on a group gives page key 0 and makes the group's own service object the current
    // service; an invalid index gives -1.
    QCOMPARE(m_window->selectTreeIndex(indexOf(group(1))), 0);
    QCOMPARE(m_window->currentService(), group(1)->service());
    QCOMPARE(m_window->selectTreeIndex(QModelIndex()), -1);
}

void DiagnosticWindowTreeTest::removeAll_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("left");
    // Three services and the placeholder make 4 children. Yes leaves only the placeholder, No
    // leaves all 4.
    QTest::newRow("yes") << int(QMessageBox::Yes) << 1;
    QTest::newRow("no") << int(QMessageBox::No) << 4;
}

void DiagnosticWindowTreeTest::removeAll()
{
    QFETCH(int, answer);
    QFETCH(int, left);
    addStandard(QStringLiteral("$10 - Diagnostic Session Control"));
    addStandard(QStringLiteral("$11 - ECU Reset"));
    ServiceTreeItem *last = addStandard(QStringLiteral("$3E - Tester Present"));
    press(last);
    MessageBoxAnswer box;
    // The answer has to be armed before the call, since the question is asked and answered inside
    // removeAllServices(). The title and text shown can be read from the box afterwards.
    box.arm(QMessageBox::StandardButton(answer));
    m_window->removeAllServices();
    QCOMPARE(box.title, QStringLiteral("Notification"));
    QCOMPARE(box.text, QStringLiteral("Are you sure to remove all services?"));
    QCOMPARE(group()->childCount(), left);
    // The item tree and the model's row count must agree, because the view works from the model.
    QCOMPARE(m_window->serviceModel()->rowCount(indexOf(group())), left);
    // With Yes the selected service is gone, so no item or service is current, but the group
    // itself survives and stays current for the next insert.
    if (left == 1) {
        QVERIFY(!m_window->currentService());
        QVERIFY(!m_window->currentItem());
        QCOMPARE(m_window->currentPageKey(), int(DiagnosticWindow::ServiceMenuPage));
        QCOMPARE(m_window->currentGroupItem(), group());
    } else {
        QCOMPARE(m_window->currentItem(), last);
    }
}

void DiagnosticWindowTreeTest::enableAndDisableSetTheCheckMark_data()
{
    QTest::addColumn<int>("action");
    QTest::addColumn<bool>("enabled");
    // The number is the position of the action in the context menu: 1 enables and 2 disables.
    QTest::newRow("disable") << 2 << false;
    QTest::newRow("enable") << 1 << true;
}

void DiagnosticWindowTreeTest::enableAndDisableSetTheCheckMark()
{
    QFETCH(int, action);
    QFETCH(bool, enabled);
    ServiceTreeItem *item = addStandard(QStringLiteral("$10 - Diagnostic Session Control"));
    // The item starts in the opposite state, so an action that did nothing would fail the test.
    item->service()->setEnabled(!enabled);
    item->setChecked(enabled ? 0 : 1);
    press(item);
    QMenu *menu = m_window->buildTreeContextMenu(indexOf(item));
    QVERIFY(menu);
    const QList<QAction *> actions = menu->actions();
    // On a service this action is hidden but still takes position 0, which keeps the positions of
    // the others fixed.
    QVERIFY(!actions.at(0)->isVisible());
    QCOMPARE(actions.at(0)->text(), QStringLiteral("New Services Group"));
    QCOMPARE(actions.at(1)->text(), QStringLiteral("&Enable"));
    QCOMPARE(actions.at(2)->text(), QStringLiteral("&Disable"));
    QCOMPARE(actions.at(3)->text(), QStringLiteral("Remove Service"));
    QCOMPARE(actions.at(4)->text(), QStringLiteral("Remove All"));
    QCOMPARE(actions.at(5)->text(), QStringLiteral("&Insert"));
    // The spy is created after the set-up above, so it counts only the change made by the trigger,
    // which must be announced exactly once.
    QSignalSpy changed(m_window->serviceModel(), &QAbstractItemModel::dataChanged);
    // The meaning is the action's, not its text's.
    actions.at(action)->setText(QStringLiteral("E&nable (themed)"));
    actions.at(action)->trigger();
    QCOMPARE(item->service()->isEnabled(), enabled);
    QCOMPARE(item->isChecked(), enabled ? 1 : 0);
    QCOMPARE(changed.count(), 1);
    // The item stores its mark as 0 or 1, while the model reports Qt::Unchecked or Qt::Checked,
    // which are 0 and 2.
    QCOMPARE(indexOf(item).data(Qt::CheckStateRole).toInt(), int(enabled ? Qt::Checked : Qt::Unchecked));
}

void DiagnosticWindowTreeTest::menuOnPlaceholderDoesNotOpen()
{
    // In a new window child 0 is the placeholder. A null result means that there is no menu to
    // show.
    QVERIFY(!m_window->buildTreeContextMenu(indexOf(group()->child(0))));
    QVERIFY(!m_window->buildTreeContextMenu(QModelIndex()));
    QVERIFY(m_window->buildTreeContextMenu(indexOf(group())));
}

void DiagnosticWindowTreeTest::stampingFollowsTheSettings()
{
    ISO15765Config *isoTp = m_window->settingDialog()->iso15765Config();
    // The IDs are written before the first insert because a service is stamped when it is added.
    isoTp->txFcId = 0x7E0;
    isoTp->rxId = 0x7E8;
    // The static cast checks nothing, so the inserted text must lead to a service derived from
    // UdsServiceObject.
    auto *plain = static_cast<UdsServiceObject *>(
        addStandard(QStringLiteral("$3E - Tester Present"))->service());
    auto *typed = static_cast<UdsServiceObject *>(
        addStandard(QStringLiteral("$10 - Diagnostic Session Control"))->service());
    QCOMPARE(plain->requestId(), 0x7E0u);
    QCOMPARE(plain->responseId(), 0x7E8u);
    typed->setRequestId(0x123);
    // The flag protects the request ID only. After the change below, this service keeps 0x123 as
    // its request ID while its response ID still moves from 0x7E8 to 0x7E9.
    typed->setRequestIdCustomized(true);

    isoTp->txFcId = 0x7E1;
    isoTp->rxId = 0x7E9;
    // Writing through the config pointer tells nobody, so the signal the dialog would send is
    // emitted by hand to have the services restamped.
    emit m_window->settingDialog()->reqIdAndRespIdChanged();
    QCOMPARE(plain->requestId(), 0x7E1u);
    QCOMPARE(plain->responseId(), 0x7E9u);
    QCOMPARE(typed->requestId(), 0x123u);
    QCOMPARE(typed->responseId(), 0x7E9u);

    // A switch of the transport restamps at once.
    m_window->settingDialog()->doipClient()->setTargetAddress(0x1001);
    switchTransport(1);
    QCOMPARE(m_window->transportType(), 1);
    QCOMPARE(plain->requestId(), 0x1001u);
    // Only the target address was set above, so this value rests on the DoIP settings a new window
    // starts with.
    QCOMPARE(plain->responseId(), 0x0E80u);
    QCOMPARE(typed->requestId(), 0x123u);
    QCOMPARE(typed->responseId(), 0x0E80u);
    auto *added = static_cast<UdsServiceObject *>(
        addStandard(QStringLiteral("$11 - ECU Reset"))->service());
    // A service added while DoIP is selected takes the DoIP address at once, and the switch back
    // below gives it the ISO 15765 IDs like the older ones.
    QCOMPARE(added->requestId(), 0x1001u);

    switchTransport(0);
    QCOMPARE(plain->requestId(), 0x7E1u);
    QCOMPARE(added->responseId(), 0x7E9u);
}

void DiagnosticWindowTreeTest::removalsForgetTheSelection_data()
{
    QTest::addColumn<QString>("removal");
    QTest::newRow("remove the shown service") << "service";
    QTest::newRow("remove the current group") << "group";
    QTest::newRow("remove all of the group") << "all";
}

void DiagnosticWindowTreeTest::removalsForgetTheSelection()
{
    QFETCH(QString, removal);
    // With the device connected, the launches further down cannot be turned away for a lost
    // connection, so the window stays idle only because nothing is selected.
    m_window->setDeviceConnected(true);
    switchTransport(1);
    m_window->createServiceGroup(QStringLiteral("Second"), 0);
    ServiceTreeItem *first = group(0);
    ServiceTreeItem *second = group(1);
    // A press on the placeholder makes the first group current whichever group was current after
    // createServiceGroup(), so both services go there.
    press(first->child(0));
    addStandard(QStringLiteral("$10 - Diagnostic Session Control"));
    ServiceTreeItem *shown = addStandard(QStringLiteral("$22 - Read Data By Identifier"));
    press(shown);
    QVERIFY(m_window->currentIndex().isValid());
    if (removal == QLatin1String("service")) {
        m_window->removeService();
    } else if (removal == QLatin1String("group")) {
        // With the group itself pressed, removeService() takes out the whole group instead of one
        // service.
        press(first);
        m_window->removeService();
    } else {
        MessageBoxAnswer box;
        box.arm(QMessageBox::Yes);
        m_window->removeAllServices();
    }
    QVERIFY(!m_window->currentService());
    QVERIFY(!m_window->currentItem());
    QCOMPARE(m_window->currentPageKey(), int(DiagnosticWindow::ServiceMenuPage));
    QVERIFY(m_window->currentGroupItem());
    // The search compares pointers without following them, so it would also tell a pointer to a
    // deleted group from a live one.
    QVERIFY(m_window->serviceModel()->groupItems().contains(m_window->currentGroupItem()));
    if (removal == QLatin1String("group")) {
        QCOMPARE(m_window->serviceModel()->groupItems(), QList<ServiceTreeItem *>{second});
        QCOMPARE(m_window->currentGroupItem(), second);
    }

    // Edits, Launch and inserts after the removal reach nothing that went.
    m_window->setGroupDelayText(QStringLiteral("20"));
    QPushButton button(QStringLiteral("Launch"));
    m_window->launchOrStop(&button);
    m_window->launchOrStop(&button);
    QVERIFY(m_window->isIdle());
    // The end-of-run step is called with no run behind it and must cope with an empty selection.
    m_window->handleAllServicesSent();
    addStandard(QStringLiteral("$3E - Tester Present"));
    QCOMPARE(m_window->currentGroupItem()->child(m_window->currentGroupItem()->childCount() - 2)
                 ->service()->name(),
             QStringLiteral("Tester Present"));
    // The insert above selected nothing, so this call has no current item to work on. The group
    // must remain usable, and removing all then leaves just the placeholder.
    m_window->removeService();
    MessageBoxAnswer box;
    box.arm(QMessageBox::Yes);
    m_window->removeAllServices();
    QCOMPARE(m_window->currentGroupItem()->childCount(), 1);
}

void DiagnosticWindowTreeTest::lastGroupRemovedMakesANewOne()
{
    // The tree must never be without a group: removing the only one puts a new group in its place,
    // with the default name and no delay, which is current at once and takes the next insert.
    press(group());
    m_window->removeService();
    QCOMPARE(m_window->serviceModel()->groupItems().size(), 1);
    QCOMPARE(group()->service()->name(), QStringLiteral("Customize Group"));
    QCOMPARE(static_cast<GroupServiceObject *>(group()->service())->interval(), 0);
    QCOMPARE(m_window->currentGroupItem(), group());
    QVERIFY(!m_window->currentService());
    addStandard(QStringLiteral("$3E - Tester Present"));
    QCOMPARE(group()->childCount(), 2);
}

void DiagnosticWindowTreeTest::groupDelay_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("delay");
    QTest::newRow("number") << "250" << 250;
    QTest::newRow("not a number") << "abc" << 0;
    QTest::newRow("negative keeps the delay") << "-1" << 40;
}

void DiagnosticWindowTreeTest::groupDelay()
{
    QFETCH(QString, text);
    QFETCH(int, delay);
    press(group());
    // A delay of 40 is set first to tell the cases apart: "abc" turns it into 0, while "-1" is
    // ignored and leaves 40.
    m_window->setGroupDelayText(QStringLiteral("40"));
    m_window->setGroupDelayText(text);
    QCOMPARE(m_window->currentGroup()->interval(), delay);
}

void DiagnosticWindowTreeTest::launchIsRefusedWithoutDevice()
{
    ServiceTreeItem *item = addStandard(QStringLiteral("$3E - Tester Present"));
    press(item);
    UdsLogFormat old;
    old.serviceId = 0x3E;
    // This older record shows that a refused launch leaves the trace alone: the count is still 1
    // at the end, neither cleared nor increased.
    m_window->traceModel()->handleUdsLogInfo(old);
    QPushButton button(QStringLiteral("Launch"));
    MessageBoxAnswer box;
    box.arm(QMessageBox::Ok);
    m_window->launchOrStop(&button);
    QCOMPARE(box.title, QStringLiteral("Connection Error:"));
    QCOMPARE(box.text, QStringLiteral("Connection with device is lost, please check the connection!"));
    QCOMPARE(box.icon, QMessageBox::Warning);
    QCOMPARE(button.text(), QStringLiteral("Launch"));
    QVERIFY(m_window->isIdle());
    QCOMPARE(m_window->traceModel()->rowCount(), 1);
}

void DiagnosticWindowTreeTest::stopIsNeverRefused()
{
    ServiceTreeItem *item = addStandard(QStringLiteral("$FE - Delay"));
    // The delay keeps the run going while the label, the state and the lost connection are
    // checked.
    static_cast<UdsDelayService *>(item->service())->setDelay(1500);
    press(item);
    m_window->setDeviceConnected(true);
    // The device gets the window's ISO 15765-2 parameters before the launch.
    ISO15765 *isoTp = m_window->settingDialog()->iso15765();
    m_window->settingDialog()->iso15765Config()->txFcBlockSize = 7;
    // So far only the dialog's copy has changed. The check proves that the value 7 found after the
    // launch was handed over by the launch itself.
    QVERIFY(isoTp->config().txFcBlockSize != 7);
    QPushButton button(QStringLiteral("Launch"));
    m_window->launchOrStop(&button);
    QCOMPARE(isoTp->config().txFcBlockSize, quint8(7));
    QCOMPARE(button.text(), QStringLiteral("Stop"));
    QVERIFY(!m_window->isIdle());
    // The device goes while the run is in progress: Stop still stops.
    m_window->setDeviceConnected(false);
    m_window->launchOrStop(&button);
    QCOMPARE(button.text(), QStringLiteral("Launch"));
    QVERIFY(m_window->isIdle());
}

void DiagnosticWindowTreeTest::launchLabelsAndEnd()
{
    // The device is never reported as connected here and the launch still starts, so with this
    // transport it does not depend on that state. It is also the transport whose connection is to
    // be closed once at the end of the run.
    switchTransport(1);
    ServiceTreeItem *item = addStandard(QStringLiteral("$FE - Delay"));
    // Without a delay the run ends by itself, and Stop is never pressed.
    static_cast<UdsDelayService *>(item->service())->setDelay(0);
    press(group());
    auto *groupButton = m_window->findChild<QPushButton *>(QStringLiteral("pbLaunchGroupServices"));
    QVERIFY(groupButton);
    QCOMPARE(groupButton->text(), QStringLiteral(" Launch Group "));
    // Both spies stand before the click so that a very short run cannot send its signals unseen.
    QSignalSpy closed(m_window.get(), &DiagnosticWindow::sigCloseDoiPConnection);
    QSignalSpy sent(m_window->serviceModel(), &ServiceModel::allServiceSent);
    groupButton->click();
    QCOMPARE(groupButton->text(), QStringLiteral("Stop"));
    // The tree is locked during a run, so the user cannot change the selection under it.
    QVERIFY(!m_window->findChild<QTreeView *>(QStringLiteral("udsServiceManageTreeView"))->isEnabled());
    QVERIFY(sent.wait(10000));
    // The window may become idle only some time after the last service was sent, so the state is
    // polled with the event loop running.
    QTRY_VERIFY_WITH_TIMEOUT(m_window->isIdle(), kTryTimeoutMs);
    // A run that ends by itself: the form's blanks are gone.
    QCOMPARE(groupButton->text(), QStringLiteral("Launch Group"));
    QVERIFY(m_window->findChild<QTreeView *>(QStringLiteral("udsServiceManageTreeView"))->isEnabled());
    QCOMPARE(closed.count(), 1);
    QVERIFY(m_window->traceModel()->rowCount() >= 2);
}

void DiagnosticWindowTreeTest::testerPresentOnlyAroundGroups_data()
{
    QTest::addColumn<bool>("pressGroup");
    QTest::addColumn<bool>("running");
    QTest::newRow("group run") << true << true;
    QTest::newRow("single service") << false << false;
}

void DiagnosticWindowTreeTest::testerPresentOnlyAroundGroups()
{
    QFETCH(bool, pressGroup);
    QFETCH(bool, running);
    switchTransport(1);
    ServiceTreeItem *item = addStandard(QStringLiteral("$FE - Delay"));
    static_cast<UdsDelayService *>(item->service())->setDelay(1500);
    press(pressGroup ? group() : item);
    UdsTesterPresentCyclic *tester = testerPresentCyclicInstance.data();
    // Enabled in both rows, so whether the timer runs depends only on what was pressed: the group
    // starts it, a single service does not.
    tester->setEnabled(true);
    auto *timer = tester->findChild<PacedTimer *>();
    QVERIFY(timer);
    QPushButton button(QStringLiteral("Launch"));
    m_window->launchOrStop(&button);
    // Start and stop may reach the timer as queued events, so pending events are handled before
    // its state is read.
    QCoreApplication::processEvents();
    QCOMPARE(timer->isActive(), running);
    m_window->launchOrStop(&button);
    QCoreApplication::processEvents();
    QVERIFY(!timer->isActive());
}

void DiagnosticWindowTreeTest::readDidResponseFillsItsService()
{
    ServiceTreeItem *item = addStandard(QStringLiteral("$22 - Read Data By Identifier"));
    auto *service = static_cast<UdsReadDataByIdentifier *>(item->service());
    // Three identifiers are requested but the response below answers two. After 62 comes F190,
    // whose value runs up to the next known identifier and gives 4142; F191 takes the remaining
    // 43; F192 does not occur and stays empty.
    service->setDataIdentifiers({DidEntry{0xF190, QString()}, DidEntry{0xF191, QString()},
                                 DidEntry{0xF192, QString()}});
    // Kept for comparison: filling in the values must not change the bytes that are sent.
    const QByteArray request = service->rawData();
    QSignalSpy refill(m_window.get(), &DiagnosticWindow::sigRefillPage);
    UdsLogFormat log;
    log.service = service;
    log.serviceId = 0x22;
    log.direction = UdsLogFormat::Response;
    log.data = QByteArray::fromHex("62F1904142F19143");
    m_window->handleServiceLogRecord(log);
    const QList<DidEntry> entries = service->dataIdentifiers();
    QCOMPARE(entries.at(0).value, QStringLiteral("4142"));
    QCOMPARE(entries.at(1).value, QStringLiteral("43"));
    QCOMPARE(entries.at(2).value, QString());
    QCOMPARE(service->rawData(), request);
    QCOMPARE(m_window->traceModel()->rowCount(), 1);
    // Not shown: no refill.
    QCOMPARE(refill.count(), 0);
    // The same record is handled again, now with its service on show, and this time the page must
    // be refilled once.
    press(item);
    m_window->handleServiceLogRecord(log);
    QCOMPARE(refill.count(), 1);
    // A request record fills nothing.
    log.direction = UdsLogFormat::Request;
    log.data = QByteArray::fromHex("22F190");
    m_window->handleServiceLogRecord(log);
    QCOMPARE(service->dataIdentifiers().at(0).value, QStringLiteral("4142"));
}

// Without lengths, 62 0101 AA 0102 BB 0102 CC also reads as 0101 = AA 01 02
// BB and 0102 = CC: the rows show one reading and tell the other; a row read
// for certain tells nothing.
void DiagnosticWindowTreeTest::uncertainReadDidSplitIsToldInItsRow()
{
    ServiceTreeItem *item = addStandard(QStringLiteral("$22 - Read Data By Identifier"));
    auto *service = static_cast<UdsReadDataByIdentifier *>(item->service());
    service->setDataIdentifiers({DidEntry{0x0101, QString()}, DidEntry{0x0102, QString()},
                                 DidEntry{0x0103, QString()}});
    press(item);
    UdsLogFormat log;
    log.service = service;
    log.serviceId = 0x22;
    log.direction = UdsLogFormat::Response;
    // The bytes after 62 are read as 0101 = AA, 0102 = BB 01 02 CC and 0103 = DD, so the second
    // 0102 counts as data. In the other reading the first 0102 is data of 0101. The 0103 row is DD
    // either way.
    log.data = QByteArray::fromHex("620101AA0102BB0102CC0103DD");
    m_window->handleServiceLogRecord(log);

    auto *table = m_window->findChild<QTableView *>(QStringLiteral("tblViewDataIdentifierList0x22"));
    QVERIFY(table);
    QAbstractItemModel *model = table->model();
    QCOMPARE(model->rowCount(), 3);
    const QStringList values = {"AA", "BB 01 02 CC", "DD"};
    const QStringList otherReadings = {"AA 01 02 BB", "CC", ""};
    for (int row = 0; row < 3; ++row) {
        // Column 2 holds the value, and column 1 of the same row must carry the same note.
        const QModelIndex value = model->index(row, 2);
        QCOMPARE(value.data().toString(), values.at(row));
        const QString note = value.data(Qt::ToolTipRole).toString();
        // An empty entry stands for a row that is certain, which must have neither a note nor an
        // icon.
        if (otherReadings.at(row).isEmpty()) {
            QCOMPARE(note, QString());
            QVERIFY(value.data(Qt::DecorationRole).isNull());
        } else {
            // Only the end of the note is compared, so its wording can change as long as the other
            // reading comes last.
            QVERIFY2(note.endsWith(otherReadings.at(row)), qPrintable(note));
            QVERIFY(!value.data(Qt::DecorationRole).value<QIcon>().isNull());
            QCOMPARE(model->index(row, 1).data(Qt::ToolTipRole).toString(), note);
        }
    }
    // A certain answer takes the notes away.
    log.data = QByteArray::fromHex("620101AA0102BB0103DD");
    m_window->handleServiceLogRecord(log);
    for (int row = 0; row < 3; ++row)
        QCOMPARE(model->index(row, 2).data(Qt::ToolTipRole).toString(), QString());
}

CORVANE_TEST_CLASS(DiagnosticWindowTreeTest);

#include "tst_diagnosticwindowtree.moc"
