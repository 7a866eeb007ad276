#include "qtcassert.h"

#include <QtGlobal>

#include <mutex>

namespace Utils {

static bool fatalAssertsRequested()
{
    // Read once: later changes of the environment do not count.
    static std::once_flag once;
    static bool fatal = false;
    std::call_once(once, [] { fatal = !qEnvironmentVariableIsEmpty("QTC_FATAL_ASSERTS"); });
    return fatal;
}

void writeAssertLocation(const char *msg)
{
    if (fatalAssertsRequested())
        qFatal("SOFT ASSERT made fatal: %s", msg);
    else
        qDebug("SOFT ASSERT: %s", msg);
}

} // namespace Utils
