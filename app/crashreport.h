#pragma once

#include <QString>

// Writes a plain-text crash report when the process dies of a fatal signal
// (segmentation fault, bus error, illegal instruction, arithmetic error,
// abort): "<data>/VelkProject/log/yyyyMMdd_HHmmss_cvCrash.RPT" with the
// version, system, process, faulting address and module, signal, access
// kind, instruction bytes, registers and call stack. The handler uses only
// async-signal-safe calls on memory prepared at installation: it shows
// nothing and starts nothing. The user learns where the report is at the
// next start (unannouncedReport).
namespace CrashReport {

// Installs the handlers; reports go to reportFolder (created here).
void install(const QString &reportFolder);

// The folder the reports go to: "VelkProject/log" under the writable
// generic data location.
QString defaultReportFolder();

// The text that tells the user where a report is.
QString userMessage(const QString &reportPath);

// The newest report in folder whose file name sorts after lastAnnounced
// (a file name, empty when none was announced yet); empty when there is
// none. The names begin with their time stamp, so they sort by age.
QString unannouncedReport(const QString &folder, const QString &lastAnnounced);

} // namespace CrashReport
