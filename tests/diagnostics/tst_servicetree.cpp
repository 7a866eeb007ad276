/*
 * Tests a tree of service groups, from the model's rows, check boxes and drops to the runs it
 * starts in a send thread. Groups end in a placeholder row, which is why a group with one service
 * has two children. Some tests call an item's run directly in the test thread; others launch it
 * through the model, and then semaphores hold a job inside the send thread while the test looks at
 * the state or acts on the tree. The last tests cover the cyclic tester present, which is reached
 * through one global instance and sends through another job's client.
 */
#include "testregistry.h"
#include "udstestsupport.h"

#include <diagnostics/servicemodel.h>
#include <diagnostics/servicetreeitem.h>
#include <diagnostics/udsclient.h>
#include <diagnostics/udsrawservices.h>
#include <diagnostics/udssendthread.h>
#include <diagnostics/udstesterpresentcyclic.h>

#include <QCoreApplication>
#include <QDataStream>
#include <QElapsedTimer>
#include <QMimeData>
#include <QMutex>
#include <QPointer>
#include <QSemaphore>
#include <QSignalSpy>
#include <QtTest>

using namespace UdsTestSupport;

namespace {

// A job that answers with a set status and notes the order of the runs;
// a gated job waits in the send thread until the test lets it go.
class FakeJob : public UdsServiceObject
{
public:
    // The base class gets no client, as the job never sends. Order list and mutex belong to the
    // test and must live as long as the job can still run.
    FakeJob(const QString &name, int status, QStringList *order, QMutex *orderLock)
        : UdsServiceObject(nullptr, QStringLiteral("$22 - "), name, 0x22)
        , m_status(status)
        , m_order(order)
        , m_orderLock(orderLock)
    {
        // A run skips services that are not enabled, so without this the job would never be
        // reached.
        setEnabled(true);
    }

    int sendCmd(QByteArray &) override
    {
        // The release tells the test that the job is now inside sendCmd; the acquire then blocks
        // the send thread until the test releases the gate. Each gated run uses up one permit of
        // both semaphores.
        if (gated) {
            started.release();
            gate.acquire();
        }
        // The lock is taken after the gate, so a job that waits there does not hold it against the
        // others.
        QMutexLocker lock(m_orderLock);
        m_order->append(name());
        return m_status;
    }

    // Set it before the launch, since sendCmd reads it in the send thread.
    bool gated = false;
    QSemaphore started;
    QSemaphore gate;

private:
    int m_status;
    QStringList *m_order;
    QMutex *m_orderLock;
};

// The raw text is hex without the service id: id 0x2E with "F19001" becomes the request 2EF19001.
ServiceRecord recordOf(quint8 id, const QString &name, const char *raw = "")
{
    ServiceRecord record;
    record.serviceId = id;
    record.name = name;
    record.rawData = raw;
    return record;
}

// Reads column 0 through the model, so the list has the order a view would show and includes the
// placeholder.
QStringList childNames(const ServiceModel &model, const QModelIndex &group)
{
    QStringList names;
    for (int row = 0; row < model.rowCount(group); ++row)
        names << model.data(model.index(row, 0, group)).toString();
    return names;
}

// Builds the drag payload by hand: 8 bytes of process id, a 4-byte count and 8 bytes for each
// handle. The caller takes ownership of the returned object.
QMimeData *treeNodeData(qint64 pid, const QList<qint64> &handles)
{
    QByteArray encoded;
    QDataStream stream(&encoded, QIODevice::WriteOnly);
    stream << pid << qint32(handles.size());
    for (qint64 handle : handles)
        stream << handle;
    auto *data = new QMimeData;
    data->setData(QStringLiteral("application/x-treenode"), encoded);
    return data;
}

// Waits until the send thread has left the last item of its run: every
// signal of the run was posted by then, and is delivered here.
bool waitUntilRunLeft(ServiceModel &model)
{
    // A null current item means that the thread is no longer inside a run. This is stricter than
    // an idle state, which is also set while a stopped job is still finishing.
    if (!QTest::qWaitFor([&model] { return !model.sendThread()->currentItem(); }, kTryTimeoutMs))
        return false;
    QCoreApplication::sendPostedEvents();
    return true;
}

} // namespace

class ServiceTreeTest : public QObject
{
    Q_OBJECT

private slots:
    void texts();
    void checkBoxes();
    void refusedInsertions_data();
    void refusedInsertions();
    void groupRun_data();
    void groupRun();
    void sendThreadRunsOnce();
    void launchWhileBusyStops();
    void lateFailureKeepsTheNextRun();
    void dragWithinGroup();
    void refusedDrops_data();
    void refusedDrops();
    void removeFreesServicesButNotARunningOne();
    void logRecordsForwarded();
    void cyclicTesterPresentFields();
    void cyclicTesterPresentParse_data();
    void cyclicTesterPresentParse();
    void eachJobOfAGroupGetsItsOwnResponse();
    void testerPresentLeavesJobItsState_data();
    void testerPresentLeavesJobItsState();
};

void ServiceTreeTest::texts()
{
    ServiceModel model(nullptr);
    ServiceTreeItem *group = model.addServiceGroup(QStringLiteral("Customize Group"), 0);
    // A new group already holds its placeholder row.
    QCOMPARE(group->childCount(), 1);
    const QModelIndex groupIndex = model.index(0, 0);
    QCOMPARE(model.data(groupIndex).toString(), QStringLiteral("Customize Group"));
    QVERIFY(!model.data(model.index(0, 1)).isValid());
    QVERIFY(!model.parent(groupIndex).isValid());

    const QModelIndex placeholder = model.index(0, 0, groupIndex);
    QCOMPARE(model.data(placeholder).toString(), QStringLiteral("+ New Service"));
    QVERIFY(!model.data(model.index(0, 1, groupIndex)).isValid());
    QVERIFY(!model.data(placeholder, Qt::CheckStateRole).isValid());
    QVERIFY(!(model.flags(placeholder) & Qt::ItemIsDragEnabled));

    // Row 0 lies before the placeholder, which moves to row 1. The index for the service is
    // therefore fetched again afterwards.
    model.insertService(recordOf(0x2E, QStringLiteral("Write DID"), "F19001"), group, 0);
    const QModelIndex service = model.index(0, 0, groupIndex);
    QCOMPARE(model.data(service).toString(), QStringLiteral("2E - Write DID"));
    QCOMPARE(model.data(model.index(0, 1, groupIndex)).toString(), QStringLiteral("Stopped"));
    QCOMPARE(model.data(service, Qt::CheckStateRole).toInt(), int(Qt::Checked));
    QCOMPARE(model.parent(service).row(), 0);
    // The stored request begins with the service id, although the record's raw text leaves it out.
    QCOMPARE(group->child(0)->service()->rawData(), QByteArray::fromHex("2EF19001"));
    // Service rows accept drops, since dropping one service onto another is how the order is
    // changed.
    QVERIFY(model.flags(service) & Qt::ItemIsDropEnabled);
    QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Name"));
    QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("State"));
    QCOMPARE(model.mimeTypes(), QStringList{QStringLiteral("application/x-treenode")});
}

void ServiceTreeTest::checkBoxes()
{
    ServiceModel model(nullptr);
    ServiceTreeItem *group = model.addServiceGroup(QStringLiteral("G"), 0);
    model.insertService(recordOf(0x10, QStringLiteral("Session"), "03"), group, 0);
    const QModelIndex service = model.index(0, 0, model.index(0, 0));
    QVERIFY(model.setData(service, Qt::Unchecked, Qt::CheckStateRole));
    QVERIFY(!group->child(0)->service()->isEnabled());
    QCOMPARE(model.data(service, Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    QVERIFY(model.setData(service, Qt::Checked, Qt::CheckStateRole));
    QVERIFY(group->child(0)->service()->isEnabled());
    // Check state is what can be set here; an edit of the name is refused.
    QVERIFY(!model.setData(service, QStringLiteral("x"), Qt::EditRole));
}

// Each row has one thing wrong. The first two ids come with the valid row 0, and the last two rows
// use id 0x22, which can be inserted elsewhere.
void ServiceTreeTest::refusedInsertions_data()
{
    QTest::addColumn<int>("serviceId");
    QTest::addColumn<int>("row");
    QTest::newRow("unknown id") << 0x99 << 0;
    // Id 3 belongs to the placeholder, of which the group already has one.
    QTest::newRow("placeholder id") << 0x03 << 0;
    QTest::newRow("negative row") << 0x22 << -1;
    // The group has one child, so 0 and 1 are possible places and 2 is the first one past the end.
    QTest::newRow("row past the end") << 0x22 << 2;
}

// A refused insertion announces nothing, so a view never sees a row that
// the tree does not hold.
void ServiceTreeTest::refusedInsertions()
{
    QFETCH(int, serviceId);
    QFETCH(int, row);
    ServiceModel model(nullptr);
    ServiceTreeItem *group = model.addServiceGroup(QStringLiteral("G"), 0);
    // Attached after the group was added, so that insertion is not counted.
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsAboutToBeInserted);
    model.insertService(recordOf(quint8(serviceId), QStringLiteral("x")), group, row);
    QCOMPARE(inserted.count(), 0);
    QCOMPARE(group->childCount(), 1);
}

// The pauses column is the least number of intervals the run has to last, at 100 ms each.
void ServiceTreeTest::groupRun_data()
{
    QTest::addColumn<QList<int>>("statuses");
    QTest::addColumn<QList<bool>>("enabled");
    QTest::addColumn<QStringList>("ran");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("pauses");

    // Both jobs are followed by a pause, the last one too, so the run takes at least 200 ms.
    QTest::newRow("all succeed") << QList<int>{0, 0} << QList<bool>{true, true}
                                 << QStringList{"A", "B"} << 0 << 2;
    // A failing job ends the run: B is not sent and the status 6 of A becomes the result.
    QTest::newRow("first fails") << QList<int>{6, 0} << QList<bool>{true, true}
                                 << QStringList{"A"} << 6 << 0;
    QTest::newRow("disabled skipped without pause") << QList<int>{0, 0} << QList<bool>{false, true}
                                                    << QStringList{"B"} << 0 << 1;
    // A run in which nothing was sent returns 5 and not 0, so it cannot pass for a success.
    QTest::newRow("all disabled") << QList<int>{0, 0} << QList<bool>{false, false}
                                  << QStringList{} << 5 << 0;
}

void ServiceTreeTest::groupRun()
{
    QFETCH(QList<int>, statuses);
    QFETCH(QList<bool>, enabled);
    QFETCH(QStringList, ran);
    QFETCH(int, result);
    QFETCH(int, pauses);

    QStringList order;
    QMutex lock;
    GroupServiceObject groupService(QStringLiteral("G"), 100);
    ServiceTreeItem group(&groupService, nullptr);
    FakeJob a(QStringLiteral("A"), statuses.at(0), &order, &lock);
    FakeJob b(QStringLiteral("B"), statuses.at(1), &order, &lock);
    // The placeholder is a UDS job as well and ends the list as in a real group. The run must not
    // count it as a service, or the row with all jobs disabled would not give 5.
    UdsServiceObject placeholder(nullptr, QString(), QStringLiteral("+ New Service"), 3);
    a.setEnabled(enabled.at(0));
    b.setEnabled(enabled.at(1));
    group.insertChild(0, new ServiceTreeItem(&a, &group));
    group.insertChild(1, new ServiceTreeItem(&b, &group));
    group.insertChild(2, new ServiceTreeItem(&placeholder, &group));

    // These messages are expected from the run. QTest also fails the test if an announced message
    // does not appear, so each run needs its own pair.
    QTest::ignoreMessage(QtInfoMsg, "send group cmd start");
    QTest::ignoreMessage(QtInfoMsg, "send group cmd end");
    // The run gets the state that the send thread would hold. It starts as Busy because that is
    // the state of a run in progress.
    std::atomic<int> state{UdsSendThread::Busy};
    QByteArray response;
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(group.run(response, 100, &state), result);
    QCOMPARE(order, ran);
    // This is a lower bound: it catches a missing pause, while a slow machine cannot make it fail.
    QVERIFY(clock.elapsed() >= pauses * 100);

    // A disabled service launched alone runs nothing either.
    ServiceTreeItem *single = group.child(0);
    // A single service follows the same rule as a group: disabled means nothing sent and status 5.
    // The item that was run is itself checked, so launching it alone does not get round the check
    // box.
    if (!enabled.at(0)) {
        QTest::ignoreMessage(QtInfoMsg, "send group cmd start");
        QTest::ignoreMessage(QtInfoMsg, "send group cmd end");
        QCOMPARE(single->run(response, 0, &state), 5);
    }
}

// A job that receives no answer (here a delay, which logs the response it
// is given as its end) shows none, not the answer of the job before it.
void ServiceTreeTest::eachJobOfAGroupGetsItsOwnResponse()
{
    ScriptedTransport transport;
    // One answer is enough, since the delay makes no exchange of its own.
    transport.script.append({{1, hex("5003003201f4")}});
    UDSClient client(&transport);
    GroupServiceObject groupService(QStringLiteral("G"), 0);
    ServiceTreeItem group(&groupService, nullptr);
    RawJob session(&client, hex("1003"));
    session.setEnabled(true);
    UdsDelayService delay(&client);
    delay.setEnabled(true);
    UdsServiceObject placeholder(nullptr, QString(), QStringLiteral("+ New Service"), 3);
    group.insertChild(0, new ServiceTreeItem(&session, &group));
    group.insertChild(1, new ServiceTreeItem(&delay, &group));
    group.insertChild(2, new ServiceTreeItem(&placeholder, &group));
    QSignalSpy sessionLog(&session, &UdsServiceObject::sigServiceLog);
    QSignalSpy delayLog(&delay, &UdsServiceObject::sigServiceLog);

    QTest::ignoreMessage(QtInfoMsg, "send group cmd start");
    QTest::ignoreMessage(QtInfoMsg, "send group cmd end");
    std::atomic<int> state{UdsSendThread::Busy};
    // One buffer serves the whole group, which is how the first answer could leak into the log of
    // the delay unless the run empties it between jobs.
    QByteArray response;
    QCOMPARE(group.run(response, 0, &state), 0);
    QCOMPARE(records(sessionLog).last().data, hex("5003003201f4"));
    const UdsLogFormat end = records(delayLog).last();
    QCOMPARE(end.direction, int(UdsLogFormat::Response));
    // On failure the message shows the bytes that were left over, in hex.
    QVERIFY2(end.data.isEmpty(), end.data.toHex().constData());
}

void ServiceTreeTest::sendThreadRunsOnce()
{
    ServiceModel model(nullptr);
    ServiceTreeItem *group = model.addServiceGroup(QStringLiteral("G"), 0);
    QStringList order;
    QMutex lock;
    auto *a = new FakeJob(QStringLiteral("A"), 0, &order, &lock);
    // Holding A in the send thread makes the busy state last long enough to be checked.
    a->gated = true;
    auto *b = new FakeJob(QStringLiteral("B"), 0, &order, &lock);
    // Rows 0 and 1 put both jobs in front of the placeholder that the group came with.
    group->insertChild(0, new ServiceTreeItem(a, group));
    group->insertChild(1, new ServiceTreeItem(b, group));

    QSignalSpy sent(&model, &ServiceModel::allServiceSent);
    QCOMPARE(model.sendThread()->state(), int(UdsSendThread::Idle));
    static_cast<GroupServiceObject *>(group->service())->setInterval(20);
    model.launchItem(group);
    // Waits until A has really started. Checking for Busy or opening the gate makes sense only
    // from then on.
    QVERIFY(a->started.tryAcquire(1, 10000));
    QCOMPARE(model.sendThread()->state(), int(UdsSendThread::Busy));
    a->gate.release();
    QVERIFY(sent.wait(10000));
    QCOMPARE(order, (QStringList{"A", "B"}));
    QCOMPARE(model.sendThread()->state(), int(UdsSendThread::Idle));
    // The count is taken after the thread has left the run, so a second signal sent late would be
    // seen.
    QVERIFY(waitUntilRunLeft(model));
    QCOMPARE(sent.count(), 1);

    // A failing run ends with one signal too and leaves the thread idle.
    ServiceTreeItem *failing = model.addServiceGroup(QStringLiteral("F"), 0);
    auto *bad = new FakeJob(QStringLiteral("Bad"), 6, &order, &lock);
    failing->insertChild(0, new ServiceTreeItem(bad, failing));
    model.launchItem(failing);
    QVERIFY(sent.wait(10000));
    QCOMPARE(model.sendThread()->state(), int(UdsSendThread::Idle));
    QVERIFY(waitUntilRunLeft(model));
    // The spy counts over both runs, one signal for each.
    QCOMPARE(sent.count(), 2);
    // The thread has left both runs, so no one is inside these jobs any more when they are
    // deleted.
    delete a;
    delete b;
    delete bad;
}

// A launch during a run acts as a stop button: it ends the current run and does not queue a second
// one.
void ServiceTreeTest::launchWhileBusyStops()
{
    ServiceModel model(nullptr);
    ServiceTreeItem *group = model.addServiceGroup(QStringLiteral("G"), 0);
    QStringList order;
    QMutex lock;
    FakeJob a(QStringLiteral("A"), 0, &order, &lock);
    a.gated = true;
    FakeJob b(QStringLiteral("B"), 0, &order, &lock);
    group->insertChild(0, new ServiceTreeItem(&a, group));
    group->insertChild(1, new ServiceTreeItem(&b, group));

    model.launchItem(group);
    QVERIFY(a.started.tryAcquire(1, 10000));
    model.launchItem(group);
    // The state is Idle at once, although A still waits at its gate. Idle therefore does not mean
    // that the send thread has finished its job.
    QCOMPARE(model.sendThread()->state(), int(UdsSendThread::Idle));
    a.gate.release();
    // A is noted because a job in progress is not cut short. B is missing because the run sees the
    // stop before it goes on.
    QTRY_COMPARE_WITH_TIMEOUT(order, QStringList{"A"}, kTryTimeoutMs);

    // The next launch runs normally.
    a.gated = false;
    QSignalSpy sent(&model, &ServiceModel::allServiceSent);
    model.launchItem(group);
    QVERIFY(sent.wait(10000));
    // The first A is left from the stopped run; the second A and B are the full run that followed.
    QCOMPARE(order, (QStringList{"A", "A", "B"}));
}

// After Stop the service in progress still finishes; when it fails while the
// user has launched again, the new run goes on: its services are sent and it
// ends with one signal of its own.
void ServiceTreeTest::lateFailureKeepsTheNextRun()
{
    ServiceModel model(nullptr);
    QStringList order;
    QMutex lock;
    ServiceTreeItem *failing = model.addServiceGroup(QStringLiteral("F"), 0);
    auto *bad = new FakeJob(QStringLiteral("Bad"), 6, &order, &lock);
    bad->gated = true;
    failing->insertChild(0, new ServiceTreeItem(bad, failing));
    ServiceTreeItem *next = model.addServiceGroup(QStringLiteral("N"), 0);
    auto *good = new FakeJob(QStringLiteral("Good"), 0, &order, &lock);
    // Gated too, so that the new run is still in progress when its state and signal count are
    // checked.
    good->gated = true;
    next->insertChild(0, new ServiceTreeItem(good, next));

    QSignalSpy sent(&model, &ServiceModel::allServiceSent);
    model.launchItem(failing);
    QVERIFY(bad->started.tryAcquire(1, 10000));
    // Bad is still held at its gate here, so the next launch finds an idle state but a thread that
    // has not yet returned from the old run.
    model.stopSending();
    model.launchItem(next);
    bad->gate.release();
    QTRY_COMPARE_WITH_TIMEOUT(order, QStringList{"Bad"}, kTryTimeoutMs);
    // Good being started shows that the status 6 of Bad, which came after the new launch, did not
    // end the new run.
    QVERIFY(good->started.tryAcquire(1, kTryTimeoutMs));
    // The stopped run reports no end of its own. A signal at this point would make a user think
    // that the new run was over.
    QCOMPARE(sent.count(), 0);
    QCOMPARE(model.sendThread()->state(), int(UdsSendThread::Busy));
    good->gate.release();
    QVERIFY(sent.wait(10000));
    QCOMPARE(order, (QStringList{"Bad", "Good"}));
    QCOMPARE(model.sendThread()->state(), int(UdsSendThread::Idle));
    QCOMPARE(sent.count(), 1);
    delete bad;
    delete good;
}

void ServiceTreeTest::dragWithinGroup()
{
    ServiceModel model(nullptr);
    ServiceTreeItem *group = model.addServiceGroup(QStringLiteral("G"), 0);
    // Each insertion goes to row 0 and pushes the earlier ones down, so inserting C, B, A gives
    // the order A, B, C.
    for (const char *name : {"C", "B", "A"})
        model.insertService(recordOf(0x22, QString::fromLatin1(name), "F190"), group, 0);
    const QModelIndex groupIndex = model.index(0, 0);
    QCOMPARE(childNames(model, groupIndex),
             (QStringList{"22 - A", "22 - B", "22 - C", "+ New Service"}));
    ServiceObject *c = group->child(2)->service();
    QPointer<ServiceObject> watch(c);

    const QModelIndex cIndex = model.index(2, 0, groupIndex);
    // A view selects whole rows, so both columns of C are passed. The service must still be
    // dropped once, as the list below shows.
    std::unique_ptr<QMimeData> data(model.mimeData({cIndex, model.index(2, 1, groupIndex)}));
    // The drop puts a second entry for C at row 0, which shifts the original from row 2 to row 3.
    // The persistent index follows it; a plain row number would remove B.
    QPersistentModelIndex source(cIndex);
    // Row and column -1 mean a drop directly onto an item, here A, and the dragged service goes in
    // front of it.
    QVERIFY(model.dropMimeData(data.get(), Qt::MoveAction, -1, -1, model.index(0, 0, groupIndex)));
    // What a view does after a move: remove the source row.
    QVERIFY(model.removeRows(source.row(), 1, groupIndex));

    QCOMPARE(childNames(model, groupIndex),
             (QStringList{"22 - C", "22 - A", "22 - B", "+ New Service"}));
    // Removing the source row must not free the service, because the entry made by the drop still
    // uses the same object.
    QVERIFY(watch);
    QCOMPARE(group->child(0)->service(), c);
    QCOMPARE(group->child(0)->parentItem(), group);

    // A drop that no view follows with the removal leaves the item twice in
    // the list for a while; removing the group or the model frees it once.
    std::unique_ptr<QMimeData> again(model.mimeData({model.index(1, 0, groupIndex)}));
    QVERIFY(model.dropMimeData(again.get(), Qt::MoveAction, 0, 0, groupIndex));
    QCOMPARE(group->childCount(), 5);
    QVERIFY(model.removeRows(0, 1, QModelIndex()));
    QVERIFY(!watch);
}

void ServiceTreeTest::refusedDrops_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("other process") << "pid";
    QTest::newRow("other mime type") << "mime";
    QTest::newRow("service of another group") << "group";
    QTest::newRow("handle not in the tree") << "stale";
    QTest::newRow("truncated data") << "short";
    QTest::newRow("row past the end") << "row";
}

void ServiceTreeTest::refusedDrops()
{
    QFETCH(QString, kind);
    ServiceModel model(nullptr);
    ServiceTreeItem *first = model.addServiceGroup(QStringLiteral("G1"), 0);
    ServiceTreeItem *second = model.addServiceGroup(QStringLiteral("G2"), 0);
    model.insertService(recordOf(0x22, QStringLiteral("A")), first, 0);
    model.insertService(recordOf(0x22, QStringLiteral("X")), second, 0);
    const qint64 pid = QCoreApplication::applicationPid();
    // A handle is the item's address as a 64-bit number, which has a meaning within this process
    // alone; the payload carries the process id for that reason.
    const auto handle = [](ServiceTreeItem *item) { return qint64(reinterpret_cast<qintptr>(item)); };

    std::unique_ptr<QMimeData> data;
    int row = -1;
    if (kind == "pid") {
        // The handle is valid, so the process id is the one reason to refuse.
        data.reset(treeNodeData(pid + 1, {handle(first->child(0))}));
    } else if (kind == "mime") {
        data.reset(new QMimeData);
        data->setText(QStringLiteral("22 - A"));
    } else if (kind == "group") {
        data.reset(treeNodeData(pid, {handle(second->child(0))}));
    } else if (kind == "stale") {
        // No item has this address. The model has to look the handle up among its own items before
        // it uses it as a pointer.
        data.reset(treeNodeData(pid, {0x1234}));
    } else if (kind == "short") {
        data.reset(treeNodeData(pid, {}));
        QByteArray bytes = data->data(QStringLiteral("application/x-treenode"));
        QDataStream stream(&bytes, QIODevice::Append);
        // An empty payload has 8 + 4 = 12 bytes. Cutting it to 10 ends it in the middle of the
        // count, so reading the count fails.
        data->setData(QStringLiteral("application/x-treenode"), bytes.left(10));
    } else {
        data.reset(treeNodeData(pid, {handle(first->child(0))}));
        row = 9;
    }
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsAboutToBeInserted);
    // With row -1 the drop goes onto the first service of G1, otherwise to a row of the group
    // itself. Row 9 is far past its two children.
    const QModelIndex onto = row == -1 ? model.index(0, 0, model.index(0, 0)) : model.index(0, 0);
    QVERIFY(!model.dropMimeData(data.get(), Qt::MoveAction, row, 0, onto));
    // The refusal has to come before any row is announced, or views would expect a row that is not
    // there.
    QCOMPARE(inserted.count(), 0);
    QCOMPARE(first->childCount(), 2);
    QCOMPARE(second->childCount(), 2);
}

void ServiceTreeTest::removeFreesServicesButNotARunningOne()
{
    ServiceModel model(nullptr);
    ServiceTreeItem *group = model.addServiceGroup(QStringLiteral("G"), 0);
    model.insertService(recordOf(0x22, QStringLiteral("A")), group, 0);
    QPointer<ServiceObject> removed(group->child(0)->service());
    // The service is freed within the call, not through a later event: the QPointer is checked
    // without running the event loop.
    QVERIFY(model.removeRows(0, 1, model.index(0, 0)));
    QVERIFY(!removed);

    QStringList order;
    QMutex lock;
    auto *job = new FakeJob(QStringLiteral("J"), 0, &order, &lock);
    job->gated = true;
    group->insertChild(0, new ServiceTreeItem(job, group));
    QPointer<ServiceObject> running(job);
    QSignalSpy sent(&model, &ServiceModel::allServiceSent);
    model.launchItem(group);
    QVERIFY(job->started.tryAcquire(1, 10000));
    // While the job is held in the send thread, neither its own row nor the whole group may go,
    // since either would free an object in use.
    QVERIFY(!model.removeRows(0, 1, model.index(0, 0)));
    QVERIFY(!model.removeRows(0, 1, QModelIndex()));
    QVERIFY(running);
    job->gate.release();
    QVERIFY(sent.wait(10000));
    // With the run over, the group can be removed and takes the job with it, so this test has no
    // delete of its own.
    QVERIFY(model.removeRows(0, 1, QModelIndex()));
    QCOMPARE(model.rowCount(), 0);
    QVERIFY(!running);
}

void ServiceTreeTest::logRecordsForwarded()
{
    ServiceModel model(nullptr);
    ServiceTreeItem *group = model.addServiceGroup(QStringLiteral("G"), 0);
    model.insertService(recordOf(0x22, QStringLiteral("A")), group, 0);
    // The item gives out the base type, while the log signal belongs to the UDS class.
    auto *job = qobject_cast<UdsServiceObject *>(group->child(0)->service());
    QSignalSpy forwarded(&model, &ServiceModel::sighandleServiceLogInfo);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    UdsLogFormat log;
    log.serviceId = 0x22;
    emit job->sigServiceLog(log);
    QCOMPARE(forwarded.count(), 1);
    // A log record also means a possible change of state, so the model refreshes column 1 of the
    // service's row.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.first().first().toModelIndex().column(), 1);
    // Not from one of the tree's services: dropped.
    model.handleServiceStateChanged(log);
    // The same record was forwarded when a job of the tree emitted it, and its service field was
    // not set in either case. What counts is where the call comes from.
    QCOMPARE(forwarded.count(), 1);
}

void ServiceTreeTest::cyclicTesterPresentFields()
{
    UdsTesterPresentCyclic tester(nullptr);
    QVERIFY(!tester.isEnabled());
    QCOMPARE(tester.interval(), 4000);
    QCOMPARE(tester.rawData(), QByteArray::fromHex("3E00"));
    tester.setSuppressPosRes(true);
    tester.setSubFunction(0);
    // Bit 7 of the second byte asks for no positive response, so sub-function 0 becomes 0x80.
    // Setting the sub-function afterwards must not clear the flag.
    QCOMPARE(tester.rawData(), QByteArray::fromHex("3E80"));
    tester.setSuppressPosRes(false);
    tester.setPaddingValue(0xAA);
    // The padding value does not become part of the request, which stays two bytes long.
    QCOMPARE(tester.rawData(), QByteArray::fromHex("3E00"));
    QVERIFY(!tester.isDue());
    // Shortens the default of 4000 ms so that the test does not have to wait for it.
    tester.setInterval(10);
    tester.startTimer();
    QTRY_VERIFY_WITH_TIMEOUT(tester.isDue(), kTryTimeoutMs);
    tester.stopTimer();
    // Stopping the timer does not take back a tester present that is already due.
    QVERIFY(tester.isDue());
    // A restart clears the due mark and starts the interval again, as the second wait shows.
    QVERIFY(tester.restartTimer());
    QVERIFY(!tester.isDue());
    QTRY_VERIFY_WITH_TIMEOUT(tester.isDue(), kTryTimeoutMs);
    QVERIFY(testerPresentCyclicInstance);
    // The global instance lives in the main thread, where an event loop can serve its timer.
    QCOMPARE(testerPresentCyclicInstance->thread(), QCoreApplication::instance()->thread());
}

// A stored request is taken over if it has exactly two bytes; one, three or no bytes leave the
// default 3E00.
void ServiceTreeTest::cyclicTesterPresentParse_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<bool>("suppress");
    QTest::newRow("suppressed") << QByteArray::fromHex("3E80") << QByteArray::fromHex("3E80") << true;
    // Without bit 7 the low bits are kept as they are: 05 stays 05 and the suppress flag is off.
    QTest::newRow("sub-function kept low") << QByteArray::fromHex("3E05") << QByteArray::fromHex("3E05") << false;
    QTest::newRow("one byte") << QByteArray::fromHex("3E") << QByteArray::fromHex("3E00") << false;
    QTest::newRow("three bytes") << QByteArray::fromHex("3E0000") << QByteArray::fromHex("3E00") << false;
    QTest::newRow("empty") << QByteArray() << QByteArray::fromHex("3E00") << false;
}

void ServiceTreeTest::cyclicTesterPresentParse()
{
    QFETCH(QByteArray, stored);
    QFETCH(QByteArray, request);
    QFETCH(bool, suppress);
    UdsTesterPresentCyclic tester(nullptr);
    tester.parseRawData(stored);
    QCOMPARE(tester.rawData(), request);
    QCOMPARE(tester.suppressPosRes(), suppress);
}

// Both rows give the tester present a bad result while the job itself succeeds, so a result that
// leaks into the job would show.
void ServiceTreeTest::testerPresentLeavesJobItsState_data()
{
    QTest::addColumn<bool>("testerAnswers");
    QTest::addColumn<bool>("jobPhysical");
    QTest::addColumn<int>("testerStatus");
    QTest::newRow("negative tester present") << true << true << 6;
    // The addressing differs on purpose: judged by the job's functional addressing, the silence
    // would count as success instead of 5.
    QTest::newRow("functional job, silent physical tester present") << false << false << 5;
}

// The tester present borrows the job's client and log, not its result: the
// job ends in the state of its own exchange, and the tester present's
// silence is judged by the tester present's own addressing.
void ServiceTreeTest::testerPresentLeavesJobItsState()
{
    QFETCH(bool, testerAnswers);
    QFETCH(bool, jobPhysical);
    QFETCH(int, testerStatus);

    ScriptedTransport transport;
    // The first list answers the job's request, the second, if there is one, the tester present
    // that follows it.
    transport.script.append({Answer{0, hex("5003")}});
    if (testerAnswers)
        transport.script.append({Answer{0, hex("7F3E12")}});
    UDSClient client(&transport);
    RawJob job(&client, hex("1003"));
    job.setPhysicalRequest(jobPhysical);
    QList<UdsLogFormat> records;
    QObject sink; // destroyed before the values the slot below writes to
    // A direct connection stores each record at the moment it is emitted, so the list is complete
    // and in order when sendCmd returns.
    connect(&job, &UdsServiceObject::sigServiceLog, &sink,
            [&records](const UdsLogFormat &log) { records.append(log); }, Qt::DirectConnection);

    UdsTesterPresentCyclic *tester = testerPresentCyclicInstance.data();
    tester->setEnabled(true);
    tester->setPhysicalRequest(true);
    tester->setRequestId(0x7DF);
    // Calling the timeout handler by hand makes the tester present due now, without waiting for
    // its interval.
    tester->testerPresentTimeout();
    QByteArray response;
    const int status = job.sendCmd(response);
    // The instance is global and outlives this test. Left enabled, it could slip a request into
    // the exchange of a later test.
    tester->setEnabled(false);
    tester->stopTimer();

    QCOMPARE(status, 0);
    QCOMPARE(job.state(), ServiceObject::Successed);
    // Sending it cleared the due mark, so the next job does not send it again at once.
    QVERIFY(!tester->isDue());
    QCOMPARE(transport.sent.size(), 2);
    QCOMPARE(transport.sent.at(1).id, 0x7DF);
    QCOMPARE(transport.sent.at(1).bytes, hex("3E00"));
    // The job's request and response come first, then the tester present's pair, all through the
    // signal of the job. Index 2 is therefore the tester present's request and index 3 its
    // outcome.
    QCOMPARE(records.size(), 4);
    QCOMPARE(records.at(2).serviceId, quint8(0x3E));
    QCOMPARE(records.at(2).direction, int(UdsLogFormat::Request));
    QCOMPARE(records.at(3).status, testerStatus);
}

CORVANE_TEST_CLASS(ServiceTreeTest);

#include "tst_servicetree.moc"
