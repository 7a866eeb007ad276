#include "testregistry.h"
#include "tracetestframes.h"

#include <project/iproject.h>
#include <project/projectstore.h>
#include <views/tracemodel.h>
#include <views/traceview.h>
#include <views/tracewindow.h>

#include <QAction>
#include <QHash>
#include <QVector>
#include <QtTest>

#include <random>

// A trace window that runs behind its frames holds, in its rows and in what
// waits for its next tick together, no more records than its row limit
// keeps: the oldest rows go as soon as newer frames wait, not at the tick.
// What it shows after each tick stays as the row limit has always made it.
namespace {

const QString kTitle = QStringLiteral("Network_1@0");
constexpr quint32 kFirstId = 0x100;
constexpr int kIds = 4;

// The rule, on frame numbers: the intake holds at most the limit (older
// frames are counted, not shown), and the rows of each append list plus
// the intake frames that become its rows stay within the limit, the
// oldest rows going first. A tick (and every control, before it acts)
// makes rows of the intake; the limit applies again once frames came.
struct PlainTrace
{
    int limit = 0;
    QVector<int> all, shown, intake;
    QHash<quint32, bool> seenKeys; // visible or not, for keys counted since the clear
    quint32 keyOf(int frame) const { return kFirstId + quint32(frame % kIds); }
    bool visible(int frame) const { return seenKeys.value(keyOf(frame), true); }
    bool paused = false;
    bool byIdMode = false;
    int counted = 0; // since the last tick
    quint64 notShown = 0;

    void count(int frame)
    {
        seenKeys.insert(keyOf(frame), visible(frame));
        ++counted;
    }
    void trim(int waiting, int shownWaiting)
    {
        const int allExcess = all.size() - qMax(0, limit - waiting);
        if (allExcess > 0)
            all.remove(0, qMin(allExcess, all.size()));
        const int shownExcess = shown.size() - qMax(0, limit - shownWaiting);
        if (shownExcess > 0)
            shown.remove(0, qMin(shownExcess, shown.size()));
    }
    void takeIntake()
    {
        for (int frame : std::exchange(intake, {})) {
            count(frame);
            all.append(frame);
            if (visible(frame))
                shown.append(frame);
        }
    }
    void batch(const QVector<int> &frames)
    {
        if (paused || byIdMode) {
            takeIntake();
            // Paused or by identifier: counted now, no append row.
            for (int frame : frames)
                count(frame);
            return;
        }
        intake += frames;
        while (intake.size() > limit) {
            count(intake.takeFirst());
            ++notShown;
        }
        int shownWaiting = 0;
        for (int frame : intake)
            shownWaiting += visible(frame) ? 1 : 0;
        trim(intake.size(), shownWaiting);
    }
    void settle()
    {
        takeIntake();
        if (counted > 0 && !paused)
            trim(0, 0);
    }
    void tick()
    {
        settle();
        counted = 0;
    }
    void setKeyVisible(quint32 key, bool on)
    {
        settle();
        if (!seenKeys.contains(key))
            return;
        seenKeys.insert(key, on);
        shown.clear();
        for (int frame : all) {
            if (visible(frame))
                shown.append(frame);
        }
    }
    void clear()
    {
        settle();
        all.clear();
        shown.clear();
        seenKeys.clear();
        notShown = 0;
        paused = false;
    }
};

QString timeText(int frame)
{
    return QString::number(double(frame) / 1000.0, 'f', 3);
}

} // namespace

class TraceRowBoundTest : public QObject
{
    Q_OBJECT

private slots:
    void rowsAndIntakeKeepWithinTheLimit_data();
    void rowsAndIntakeKeepWithinTheLimit();
};

void TraceRowBoundTest::rowsAndIntakeKeepWithinTheLimit_data()
{
    QTest::addColumn<int>("seed");
    for (int seed = 1; seed <= 6; ++seed)
        QTest::newRow(qPrintable(QStringLiteral("seed %1").arg(seed))) << seed;
}

// Random sequences of batches (some larger than the limit), ticks, keys
// shown and hidden, pause, display mode, clear and limit changes, against
// the plain rule: after every step the window holds as many rows and
// waiting frames as the rule keeps, and after each live tick the rows
// shown are the rule's.
void TraceRowBoundTest::rowsAndIntakeKeepWithinTheLimit()
{
    QFETCH(int, seed);
    std::mt19937 random{quint32(seed)};
    auto below = [&random](int n) { return int(random() % quint32(n)); };

    IProject project(nullptr, QString());
    ProjectStoreNode *limitNode = project.projectStore()->root()->child(QStringLiteral("Global"))
                                      ->child(QStringLiteral("MsgPerTrace"));
    auto window = std::make_unique<TraceWindow>(&project, BusCan1, kTitle);
    TraceModel *model = window->traceModel();
    PlainTrace plain;
    plain.limit = 8;
    limitNode->setValue(QString::number(plain.limit));

    int frames = 0;
    for (int step = 0; step < 400; ++step) {
        const int event = below(100);
        QString what;
        if (event < 45) {
            const int size = below(plain.limit * 3 / 2 + 1);
            what = QStringLiteral("batch of %1").arg(size);
            FrameBatch batch;
            QVector<int> numbers;
            for (int i = 0; i < size; ++i, ++frames) {
                batch.append(TraceTest::frame(BusCan1, plain.keyOf(frames), TraceTest::bytes(1), frames));
                numbers.append(frames);
            }
            window->appendFrames(batch);
            plain.batch(numbers);
        } else if (event < 75) {
            what = QStringLiteral("tick");
            window->refreshTick();
            plain.tick();
        } else if (event < 85) {
            const quint32 key = kFirstId + quint32(below(kIds));
            const bool on = below(3) != 0;
            what = QStringLiteral("key %1 %2").arg(key, 0, 16).arg(on ? "shown" : "hidden");
            model->setFrameInfoVisible(key, on);
            plain.setKeyVisible(key, on);
        } else if (event < 89) {
            what = QStringLiteral("pause switched");
            window->pauseAction()->setChecked(!window->pauseAction()->isChecked());
            window->trigger(TraceWindow::Control::Pause);
            plain.settle();
            plain.paused = !plain.paused;
        } else if (event < 93) {
            what = QStringLiteral("display mode switched");
            window->trigger(TraceWindow::Control::DisplayMode);
            plain.settle();
            plain.byIdMode = !plain.byIdMode;
        } else if (event < 95) {
            what = QStringLiteral("clear");
            window->trigger(TraceWindow::Control::Clear);
            plain.clear();
        } else {
            plain.limit = 1 + below(12);
            what = QStringLiteral("limit %1").arg(plain.limit);
            limitNode->setValue(QString::number(plain.limit));
        }
        const QString where = QStringLiteral("step %1, %2").arg(step).arg(what);

        // What the window holds: its rows, kept once or in both lists, and
        // what waits for the tick.
        QVERIFY2(window->framesWaiting() == plain.intake.size(), qPrintable(where));
        QVERIFY2(model->appendRowsKept() == plain.all.size(), qPrintable(where));
        QVERIFY2(model->appendShownRowsKept() == plain.shown.size(), qPrintable(where));
        QCOMPARE(window->rowsNotShown(), plain.notShown);

        if (what == QLatin1String("tick") && !plain.paused && !plain.byIdMode) {
            QVERIFY2(model->rowCount() == plain.shown.size(), qPrintable(where));
            for (int row = 0; row < plain.shown.size(); ++row) {
                QVERIFY2(model->index(row, 0).data().toString() == timeText(plain.shown.at(row)),
                         qPrintable(where));
            }
        }
    }
    window.reset();
}

CORVANE_TEST_CLASS(TraceRowBoundTest);
#include "tst_tracerowbound.moc"
