#include "testregistry.h"

#include <QApplication>
#include <QDir>
#include <QTest>
#include <QThreadPool>

#include <cstdio>
#include <memory>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace CorvaneTest {
namespace {

struct Entry
{
    QString name;
    TestFactory factory;
};

std::vector<Entry> &registry()
{
    static std::vector<Entry> entries;
    return entries;
}

} // namespace

int registerTestClass(const char *name, TestFactory factory)
{
    registry().push_back({QString::fromLatin1(name), std::move(factory)});
    return int(registry().size());
}

QString dataPath(const QString &fileName)
{
    const QString dir = qEnvironmentVariable("CORVANE_TEST_DATA");
    return QDir(dir).filePath(fileName);
}

} // namespace CorvaneTest

// Usage: <suite> [TestClass] [QTest options...]
//        <suite> --list
// With a class name only that class runs; the remaining arguments go to QTest.
// --list prints the class names, one a line, in the order they run: the build
// reads it to make one CTest entry per class.
int main(int argc, char **argv)
{
    if (argc == 2 && qstrcmp(argv[1], "--list") == 0) {
        for (const auto &entry : CorvaneTest::registry())
            std::printf("%s\n", qPrintable(entry.name));
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    // Idle pool threads stay for the whole run (see the leak check below).
    QThreadPool::globalInstance()->setExpiryTimeout(-1);

    QStringList args = app.arguments();
    QString only;
    if (args.size() > 1 && !args.at(1).startsWith(QLatin1Char('-'))) {
        only = args.takeAt(1);
    }

    int failedClasses = 0;
    bool ranAny = false;
    for (const auto &entry : CorvaneTest::registry()) {
        if (!only.isEmpty() && entry.name != only)
            continue;
        ranAny = true;
        std::unique_ptr<QObject> test(entry.factory());
        if (QTest::qExec(test.get(), args) != 0)
            ++failedClasses;
    }
    if (!ranAny) {
        qWarning("no test class named %s", qPrintable(only));
        return 1;
    }
    // Pool tasks a test left running (database loads, FIBEX loads) end
    // before the leak check, but the pool's threads are not made to leave,
    // as waitForDone would: Qt's threads are detached, so a thread whose
    // wait has returned is still leaving the process for a while (freeing
    // its allocator caches and stack), and the checker's tracer crashes on
    // a thread that leaves while it stops the others. Idle pool threads
    // wait on, stopped like any other, and none expires meanwhile.
    QThreadPool *pool = QThreadPool::globalInstance();
    if (!QTest::qWaitFor([pool] { return pool->activeThreadCount() == 0; }, kTryTimeoutMs))
        qWarning("pool tasks still running at the end of the run");
#if defined(__SANITIZE_ADDRESS__)
    // The leak check runs here, while every remaining thread waits idle,
    // rather than at exit, where static destructors end threads while the
    // checker stops them (its tracer then crashed now and then).
    __lsan_do_leak_check();
#endif
    return failedClasses;
}
