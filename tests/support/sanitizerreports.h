#pragma once

#include <QByteArray>

// In the sanitizer build the leak check at a process's exit stops every
// thread with a tracer of its own, and on a busy machine that tracer now
// and then crashes inside the sanitizer runtime ("Tracer caught signal",
// then "LeakSanitizer has encountered a fatal error"): the check could not
// run, a fault of the checker rather than a finding about the program. Its
// death takes the exit code (1). The class runner treats the test programs
// the same way; this is the rule for the processes the tests start. Every
// other report stands.
inline bool leakCheckCouldNotRun(const QByteArray &errors)
{
    return errors.contains("Tracer caught signal")
        && errors.contains("LeakSanitizer has encountered a fatal error")
        && !errors.contains("ERROR: AddressSanitizer") && !errors.contains("ERROR: LeakSanitizer: detected")
        && !errors.contains("runtime error:");
}
