#include "crashreport.h"

#include "version.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/uio.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

namespace CrashReport {

namespace {

constexpr int kPathSize = 4096;
constexpr int kMaxFrames = 64;

// Everything the handler needs is prepared here beforehand: the handler
// itself must not allocate.
char g_folder[kPathSize];
char g_notifier[kPathSize];
char g_processPath[kPathSize];
char g_systemLine[512];
char g_alternateStack[64 * 1024];

class ReportWriter
{
public:
    explicit ReportWriter(int fd) : m_fd(fd) {}

    // Formats into the 512-byte line buffer, cleared before each use.
    void printf(const char *format, ...) __attribute__((format(printf, 2, 3)))
    {
        memset(m_line, 0, sizeof m_line);
        va_list args;
        va_start(args, format);
        const int length = vsnprintf(m_line, sizeof m_line, format, args);
        va_end(args);
        if (length > 0)
            write(m_line, size_t(length) < sizeof m_line ? size_t(length) : sizeof m_line - 1);
    }
    void write(const char *text, size_t length)
    {
        while (length > 0 && m_fd >= 0) {
            const ssize_t written = ::write(m_fd, text, length);
            if (written <= 0) {
                if (written < 0 && errno == EINTR)
                    continue;
                return;
            }
            text += written;
            length -= size_t(written);
        }
    }
    void puts(const char *text) { write(text, strlen(text)); }

private:
    int m_fd;
    char m_line[512];
};

const char *moduleOfAddress(const void *address)
{
    Dl_info info;
    if (address && dladdr(address, &info) != 0 && info.dli_fname && info.dli_fname[0])
        return info.dli_fname;
    return nullptr;
}

// Reads memory of our own process without faulting: an unreadable address
// gives false instead of a second crash.
bool readOwnMemory(const void *address, void *buffer, size_t size)
{
    iovec local{buffer, size};
    iovec remote{const_cast<void *>(address), size};
    return process_vm_readv(getpid(), &local, 1, &remote, 1, 0) == ssize_t(size);
}

void writeReportBody(ReportWriter &out, int signalNumber, const siginfo_t *info, const ucontext_t *context)
{
    out.puts(g_systemLine);
    out.printf("Process:  %s\n", g_processPath);

    const greg_t *registers = context ? context->uc_mcontext.gregs : nullptr;
    const void *faultAddress = nullptr;
#if defined(__x86_64__)
    if (registers)
        faultAddress = reinterpret_cast<const void *>(registers[REG_RIP]);
#endif
    out.printf("Exception Addr:  %016llX  ", static_cast<unsigned long long>(quintptr(faultAddress)));
    if (const char *module = moduleOfAddress(faultAddress))
        out.printf(" Module: %s", module);
    out.printf("\nException Code:  %08X\n", unsigned(signalNumber));

    if (signalNumber == SIGSEGV && info) {
        bool write = false;
#if defined(__x86_64__)
        // Bit 1 of the page-fault error code: the access was a write.
        if (registers)
            write = (registers[REG_ERR] & 0x2) != 0;
#endif
        out.printf("%s Address:  %016llX\n", write ? "Write" : "Read",
                   static_cast<unsigned long long>(quintptr(info->si_addr)));
    }

    out.puts("Instruction: ");
    unsigned char code[16];
    if (faultAddress && readOwnMemory(faultAddress, code, sizeof code)) {
        for (unsigned char byte : code)
            out.printf(" %02X", byte);
    } else {
        out.puts(" (unreadable)");
    }

    out.puts("\nRegisters: ");
#if defined(__x86_64__)
    if (registers) {
        auto r = [registers](int index) { return static_cast<unsigned long long>(registers[index]); };
        out.printf("\nRAX: %016llX  RBX: %016llX  RCX: %016llX  RDX: %016llX", r(REG_RAX), r(REG_RBX),
                   r(REG_RCX), r(REG_RDX));
        out.printf("\nRSI: %016llX  RDI: %016llX  RSP: %016llX  RBP: %016llX", r(REG_RSI), r(REG_RDI),
                   r(REG_RSP), r(REG_RBP));
        out.printf("\nRIP: %016llX  EFlags: %08llX", r(REG_RIP), r(REG_EFL));
    }
#endif

    out.puts("\nCall Stack:");
    void *frames[kMaxFrames];
    const int count = backtrace(frames, kMaxFrames);
    for (int i = 0; i < count; ++i) {
        out.printf("\n%016llX  ", static_cast<unsigned long long>(quintptr(frames[i])));
        if (const char *module = moduleOfAddress(frames[i]))
            out.puts(module);
    }
}

void notifyUser(const char *reportPath)
{
    if (!g_notifier[0])
        return;
    const pid_t child = fork();
    if (child == 0) {
        char option[] = "--crash-report";
        char *const argv[] = {g_notifier, option, const_cast<char *>(reportPath), nullptr};
        execv(g_notifier, argv);
        _exit(127);
    }
    if (child > 0) {
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

void handleFatalSignal(int signalNumber, siginfo_t *info, void *rawContext)
{
    // A second fault while reporting ends the process at once.
    signal(signalNumber, SIG_DFL);

    const time_t now = time(nullptr);
    tm local;
    localtime_r(&now, &local);
    char path[kPathSize + 64];
    char stamp[32];
    strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S_", &local);
    snprintf(path, sizeof path, "%s/%scvCrash.RPT", g_folder, stamp);

    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) {
        ReportWriter out(fd);
        out.puts("Corvane version: " CORVANE_VERSION_TEXT "\n");
        writeReportBody(out, signalNumber, info, static_cast<const ucontext_t *>(rawContext));
        close(fd);
    }
    notifyUser(path);
    raise(signalNumber);
}

void copyText(char *target, size_t size, const QByteArray &text)
{
    const size_t length = qMin(size - 1, size_t(text.size()));
    memcpy(target, text.constData(), length);
    target[length] = '\0';
}

} // namespace

QString defaultReportFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
           + QStringLiteral("/VelkProject/log");
}

QString userMessage(const QString &reportPath)
{
    return QCoreApplication::translate("CrashReport",
                                       "A problem caused the program to stop working correctly.\n"
                                       "Windows will close the program and notify you if a solution is available.\n"
                                       "Core dump file has been generated at \n%1")
        .arg(reportPath);
}

void install(const QString &reportFolder, const QString &notifierProgram)
{
    QDir().mkpath(reportFolder);
    copyText(g_folder, sizeof g_folder, QFile::encodeName(reportFolder));
    copyText(g_notifier, sizeof g_notifier, QFile::encodeName(notifierProgram));

    const ssize_t length = readlink("/proc/self/exe", g_processPath, sizeof g_processPath - 1);
    g_processPath[length > 0 ? length : 0] = '\0';

    utsname system;
    if (uname(&system) == 0) {
        snprintf(g_systemLine, sizeof g_systemLine, "Linux:  %s %s, %s\n", system.release,
                 system.version, system.machine);
    } else {
        snprintf(g_systemLine, sizeof g_systemLine, "Linux:  unknown\n");
    }

    // backtrace() loads its unwinder on first use, which allocates: do
    // that now, not inside the handler.
    void *warmUp[1];
    backtrace(warmUp, 1);

    stack_t stack{};
    stack.ss_sp = g_alternateStack;
    stack.ss_size = sizeof g_alternateStack;
    sigaltstack(&stack, nullptr);

    struct sigaction action{};
    action.sa_sigaction = handleFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int signalNumber : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT})
        sigaction(signalNumber, &action, nullptr);
}

} // namespace CrashReport
