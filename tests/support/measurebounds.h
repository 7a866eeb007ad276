#pragma once

#include <QtGlobal>

#include <sys/resource.h>

// Memory bounds mean something only in an optimised build without
// the sanitizers' own costs; elsewhere the tests check the refusal alone.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CORVANE_UNDER_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define CORVANE_UNDER_SANITIZER 1
#endif
#if defined(NDEBUG) && !defined(CORVANE_UNDER_SANITIZER)
constexpr bool kMeasureBounds = true;
#else
constexpr bool kMeasureBounds = false;
#endif

// The process's peak resident size so far.
inline qint64 peakMemoryKiB()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}
