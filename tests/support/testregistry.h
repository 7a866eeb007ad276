#pragma once

#include <QObject>

#include <functional>

// Every test class of a suite registers itself here; the suite's main runs
// them in registration order. A suite is one executable per source area.
namespace CorvaneTest {

using TestFactory = std::function<QObject *()>;

int registerTestClass(const char *name, TestFactory factory);

// Path of a fixture file in the suite's data folder.
QString dataPath(const QString &fileName);

} // namespace CorvaneTest

// How long a test waits for work that ends on its own (QTRY_*_WITH_TIMEOUT).
// Generous: CI runs the sanitizer builds on two loaded cores, and waiting
// longer costs only on failure.
constexpr int kTryTimeoutMs = 30000;

#define CORVANE_TEST_CLASS(Class)                                                     \
    static const int corvaneTestRegistration_##Class =                                \
        CorvaneTest::registerTestClass(#Class, []() -> QObject * { return new Class; })
