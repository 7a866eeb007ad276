#pragma once

#include <QString>

// Writes a plain-text crash report when the process dies of a fatal signal
// (segmentation fault, bus error, illegal instruction, arithmetic error,
// abort): "<data>/VelkProject/log/yyyyMMdd_HHmmss_cvCrash.RPT" with the
// version, system, process, faulting address and module, signal, access
// kind, instruction bytes, registers and call stack. The report is written
// with async-signal-safe calls only, into a folder prepared at installation.
namespace CrashReport {

// Installs the handlers. notifierProgram, when not empty, is started (as
// "<program> --crash-report <path>") to tell the user where the report
// is; a signal handler cannot safely show a window itself.
void install(const QString &reportFolder, const QString &notifierProgram);

// The folder the reports go to: "VelkProject/log" under the writable
// generic data location.
QString defaultReportFolder();

// The text the notifier shows for a report path.
QString userMessage(const QString &reportPath);

} // namespace CrashReport
