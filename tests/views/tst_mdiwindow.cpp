/*
 * Feeds hand-built decoded frames to a minimal MdiWindow subclass and checks the keys and times
 * the base passes to updateSignalValue. The window's own interface, not the one the project shows,
 * decides whether a bus word and the message name precede the signal name. Further tests look up
 * the window's settings node by group and title, and run WindowIndexPool through its 64 indexes
 * and past both ends. Each test builds its own project, window or pool, so none depends on what
 * another left behind.
 */
#include "testregistry.h"

#include <device/xbusframe.h>
#include <project/iproject.h>
#include <project/projectstore.h>
#include <views/mdiwindow.h>

#include <QtTest>

namespace {

// Records the keys the base hands on.
class RecordingWindow : public MdiWindow
{
public:
    RecordingWindow(IProject *project, int interfaceIndex)
        : MdiWindow(DataKind, nullptr, project, interfaceIndex, QStringLiteral("DataWindows"),
                    QStringLiteral("DataWindow_1@1"))
    {
    }
    void addSignal(const QString &, const QString &) override {}
    void writeSettings() override {}
    QWidget *createContentWidget() override { return nullptr; }
    void updateSignalValue(const QString &key, const DecodedSignalEntry *, quint64 time) override
    {
        keys << key;
        times << time;
    }
    void customMenuRequested(QPoint) override {}

    QStringList keys;
    QList<quint64> times;
};

// The payload is empty and the signal values are defaults, so the expected keys can come only from
// the bus, the names and the window's interface.
FrameDataWrapper frameOn(int bus, const QString &message, const QStringList &signalNames)
{
    FrameDataWrapper wrapper{FrameDataPtr::create(QByteArray()), true};
    wrapper.data->frame = QSharedPointer<XBusFrame>::create(bus, true, 1, QByteArray());
    wrapper.data->name = message;
    wrapper.data->time = 42;
    for (const QString &name : signalNames)
        wrapper.data->signalValues.insert(name, DecodedSignalEntry());
    return wrapper;
}

} // namespace

class MdiWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void signalKeys_data();
    void signalKeys();
    void configNodeUnderGroupAndTitle();
    void indexPool();
    void indexPoolBounds();
};

// On interface 5 a key is bus word, message and signal: bus 3, "M" and "S" give "LINMS". The last
// two rows set the shown interface apart from the window's to prove that only the latter counts.
void MdiWindowTest::signalKeys_data()
{
    QTest::addColumn<int>("windowInterface");
    QTest::addColumn<int>("shownInterface");
    QTest::addColumn<int>("bus");
    QTest::addColumn<QStringList>("keys");
    QTest::newRow("mixed bus, LIN 2") << 5 << 5 << 3 << QStringList{"LINMS"};
    QTest::newRow("mixed bus, CAN 1") << 5 << 5 << 0 << QStringList{"CANMS"};
    QTest::newRow("mixed bus, FlexRay") << 5 << 5 << 4 << QStringList{"FlexRayMS"};
    QTest::newRow("mixed bus, CAN FD 1 has no bus word") << 5 << 5 << 6 << QStringList{"MS"};
    QTest::newRow("other interface: bare names") << 2 << 2 << 3 << QStringList{"S"};
    // The tab the main window shows is no matter of the window's keys.
    QTest::newRow("mixed-bus window while LIN 1 is shown") << 5 << 2 << 3 << QStringList{"LINMS"};
    QTest::newRow("CAN 1 window while the mixed bus is shown") << 0 << 5 << 0 << QStringList{"S"};
}

void MdiWindowTest::signalKeys()
{
    QFETCH(int, windowInterface);
    QFETCH(int, shownInterface);
    QFETCH(int, bus);
    QFETCH(QStringList, keys);
    IProject project(nullptr, QString());
    project.setCurrentInterface(shownInterface);
    RecordingWindow window(&project, windowInterface);
    window.appendFrame(frameOn(bus, QStringLiteral("M"), {QStringLiteral("S")}));
    QCOMPARE(window.keys, keys);
    QCOMPARE(window.times, QList<quint64>{42});

    // Cleared so that an empty list proves a frame without signals causes no update.
    window.keys.clear();
    window.appendFrame(frameOn(bus, QStringLiteral("M"), {}));
    QVERIFY(window.keys.isEmpty());
}

void MdiWindowTest::configNodeUnderGroupAndTitle()
{
    IProject project(nullptr, QString());
    RecordingWindow window(&project, 0);
    QCOMPARE(window.configNode(),
             project.projectStore()->root()->child(QStringLiteral("DataWindows"))
                 ->child(QStringLiteral("DataWindow_1@1")));
    QCOMPARE(window.windowTitle(), QStringLiteral("DataWindow_1@1"));
    // A window built without an index reports -1, the value a full pool also returns.
    QCOMPARE(window.windowIndex(), -1);
    QVERIFY(window.windowFlags() & Qt::WindowStaysOnTopHint);
}

void MdiWindowTest::indexPool()
{
    WindowIndexPool pool;
    for (int n = 0; n < 32; ++n)
        QCOMPARE(pool.acquire(), n);
    // First index beyond 32 bits: a mask shifted in a plain int would fail from here on.
    QCOMPARE(pool.acquire(), 32);
    for (int n = 33; n < 64; ++n)
        QCOMPARE(pool.acquire(), n);
    QCOMPARE(pool.acquire(), -1);
    QVERIFY(pool.release(40));
    QCOMPARE(pool.acquire(), 40);

    QVERIFY(pool.release(31));
    // All bits but 31 stay set. A mask ~(1 << 31) worked out in 32 bits would widen to 0x7FFFFFFF
    // and clear bits 32 to 63 too.
    QCOMPARE(pool.used, ~(quint64(1) << 31));
    WindowIndexPool other;
    QVERIFY(other.markUsed(35));
    QCOMPARE(other.used, quint64(1) << 35);
}

void MdiWindowTest::indexPoolBounds()
{
    WindowIndexPool pool;
    pool.markUsed(3);
    // As unsigned, -1 becomes 4294967295. Shifting a 64-bit value by 64 or more is undefined, so
    // the range must be checked before the shift.
    QVERIFY(!pool.release(unsigned(-1)));
    QVERIFY(!pool.markUsed(64));
    // The refused calls left the mask alone: only bit 3 is set.
    QCOMPARE(pool.used, quint64(1) << 3);
}

CORVANE_TEST_CLASS(MdiWindowTest);

#include "tst_mdiwindow.moc"
