#pragma once

#include "utilbase_global.h"

namespace Utils {

// Reports a failed soft assertion and returns, unless the environment
// variable QTC_FATAL_ASSERTS was non-empty when the first report was made.
UTILBASE_EXPORT void writeAssertLocation(const char *msg);

} // namespace Utils

#define QTC_ASSERT_STRINGIFY_HELPER(x) #x
#define QTC_ASSERT_STRINGIFY(x) QTC_ASSERT_STRINGIFY_HELPER(x)
#define QTC_ASSERT_STRING(cond)                                                        \
    ::Utils::writeAssertLocation("\"" cond "\" in file " __FILE__                      \
                                 ", line " QTC_ASSERT_STRINGIFY(__LINE__))

// The action runs when the condition fails, after the report.
#define QTC_ASSERT(cond, action)                                                       \
    if (Q_LIKELY(cond)) {                                                              \
    } else {                                                                           \
        QTC_ASSERT_STRING(#cond);                                                      \
        action;                                                                        \
    }                                                                                  \
    do {                                                                               \
    } while (0)

#define QTC_CHECK(cond)                                                                \
    if (Q_LIKELY(cond)) {                                                              \
    } else {                                                                           \
        QTC_ASSERT_STRING(#cond);                                                      \
    }                                                                                  \
    do {                                                                               \
    } while (0)

// Evaluates to the condition, reporting when it is false.
#define QTC_GUARD(cond) ((Q_LIKELY(cond)) ? true : (QTC_ASSERT_STRING(#cond), false))
