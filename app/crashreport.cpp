/*
 * Splits crash reporting into a part that runs while the program is healthy and a part that runs
 * in the signal handler. install() fills the file-level buffers and registers the handler last. On
 * a fatal signal the handler builds a file name from those buffers, sends the report through a
 * ReportWriter, and raises the signal again so that the process still dies of it. Module lookups
 * share one result buffer and one read buffer, so a result must be used before the next lookup. At
 * a later start, unannouncedReport() finds the file by its name.
 */
#include "crashreport.h"

#include "version.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/uio.h>
#include <sys/utsname.h>
#include <ucontext.h>
#include <unistd.h>

namespace CrashReport {

namespace {

// Longer paths are cut to 4095 bytes plus the terminator.
constexpr int kPathSize = 4096;
constexpr int kMaxFrames = 64;

// Everything the handler needs is prepared here beforehand: the handler
// must neither allocate nor call anything that may take a lock.
char g_folder[kPathSize];
char g_processPath[kPathSize];
char g_systemLine[512];
// Result of the latest successful module lookup; the next one overwrites it.
char g_module[kPathSize];
char g_mapsChunk[8192];
// Fixed at installation, so a later change to or from summer time does not reach the report's time
// stamp.
long g_utcOffsetSeconds = 0;
// A stack overflow leaves no room on the normal stack for the handler, whose path buffer alone
// takes more than 4 KB.
char g_alternateStack[64 * 1024];

// Text building without printf: only our own digit conversion on a fixed
// 512-byte line buffer, written out with write(2).
class ReportWriter
{
public:
    // The writer does not own the descriptor. Its destructor writes what is still buffered, so it
    // must be destroyed before the descriptor is closed.
    explicit ReportWriter(int fd) : m_fd(fd) {}
    ~ReportWriter() { flush(); }

    void puts(const char *text)
    {
        while (*text)
            put(*text++);
    }
    // Upper-case hexadecimal, zero-padded to digits.
    void hex(unsigned long long value, int digits)
    {
        // Room for 16 digits and the terminator, so digits must not exceed 16. Higher digits of a
        // value that needs more are dropped.
        char text[17];
        for (int i = digits - 1; i >= 0; --i) {
            text[i] = "0123456789ABCDEF"[value & 0xF];
            value >>= 4;
        }
        text[digits] = '\0';
        puts(text);
    }
    void flush()
    {
        const char *text = m_line;
        size_t length = m_used;
        // write() may take only part of the text, so the loop goes on from where it stopped. An
        // interrupted call is repeated; any other failure gives up the rest of this buffer, and
        // later text is still tried.
        while (length > 0 && m_fd >= 0) {
            const ssize_t written = ::write(m_fd, text, length);
            if (written <= 0) {
                if (written < 0 && errno == EINTR)
                    continue;
                break;
            }
            text += written;
            length -= size_t(written);
        }
        memset(m_line, 0, sizeof m_line);
        m_used = 0;
    }

private:
    void put(char c)
    {
        // Making room before storing keeps the index inside the buffer for text of any length.
        if (m_used == sizeof m_line)
            flush();
        m_line[m_used++] = c;
    }

    int m_fd;
    char m_line[512] = {};
    size_t m_used = 0;
};

// Moves text past the digits read, so the caller can check what follows: "7f00-" gives 0x7f00 and
// leaves text at the dash. Without a digit it returns 0 and text stays put.
unsigned long long parseHex(const char *&text, const char *end)
{
    unsigned long long value = 0;
    for (; text < end; ++text) {
        const char c = *text;
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            break;
        value = value << 4 | unsigned(digit);
    }
    return value;
}

// One line of /proc/self/maps: "start-end perms offset dev inode path".
// Copies the path into g_module when the line's range holds address.
bool mapsLineHolds(const char *line, const char *end, unsigned long long address)
{
    const char *p = line;
    const unsigned long long start = parseHex(p, end);
    if (p >= end || *p != '-')
        return false;
    ++p;
    const unsigned long long stop = parseHex(p, end);
    // The end is exclusive: a line starting "1000-3000" holds 0x2fff but not 0x3000.
    if (address < start || address >= stop)
        return false;
    // None of the fields before the path contains a slash, so the first one starts it. Anonymous
    // memory and entries such as "[stack]" have none and count as no module. The path runs to the
    // line's end, blanks included.
    const char *path = static_cast<const char *>(memchr(p, '/', size_t(end - p)));
    if (!path)
        return false;
    const size_t length = qMin(size_t(end - path), size_t(kPathSize - 1));
    memcpy(g_module, path, length);
    g_module[length] = '\0';
    return true;
}

// The file mapped at address, from /proc/self/maps read with plain system
// calls (dladdr may take the loader's lock, which the crashed thread may
// hold). Null when no file holds the address.
const char *moduleOfAddress(const void *address)
{
    if (!address)
        return nullptr;
    const int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    const auto wanted = static_cast<unsigned long long>(quintptr(address));
    size_t kept = 0;
    bool found = false;
    for (;;) {
        // New bytes go behind the unfinished line kept from the previous round, so a line split
        // between two reads is still parsed whole.
        const ssize_t got = read(fd, g_mapsChunk + kept, sizeof g_mapsChunk - kept);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        const char *begin = g_mapsChunk;
        const char *end = g_mapsChunk + kept + size_t(got);
        while (!found) {
            const char *newline = static_cast<const char *>(memchr(begin, '\n', size_t(end - begin)));
            if (!newline)
                break;
            found = mapsLineHolds(begin, newline, wanted);
            begin = newline + 1;
        }
        if (found)
            break;
        kept = size_t(end - begin);
        // Dropping the full buffer also keeps the next read's size above zero; a read of zero
        // bytes would look like the end of the file.
        if (kept == sizeof g_mapsChunk)
            kept = 0; // a line longer than the buffer cannot be a module line
        // Source and target may overlap, which memcpy does not allow.
        memmove(g_mapsChunk, begin, kept);
    }
    close(fd);
    return found ? g_module : nullptr;
}

// Reads memory of our own process without faulting: an unreadable address
// gives false instead of a second crash.
bool readOwnMemory(const void *address, void *buffer, size_t size)
{
    iovec local{buffer, size};
    iovec remote{const_cast<void *>(address), size};
    // The kernel reports a bad address as an error or a short count, and both fail this
    // comparison. The buffer counts as filled only when the result is true.
    return process_vm_readv(getpid(), &local, 1, &remote, 1, 0) == ssize_t(size);
}

void writeReportBody(ReportWriter &out, int signalNumber, const siginfo_t *info, const ucontext_t *context)
{
    out.puts(g_systemLine);
    out.puts("Process:  ");
    out.puts(g_processPath);
    out.puts("\n");

    const greg_t *registers = context ? context->uc_mcontext.gregs : nullptr;
    const void *faultAddress = nullptr;
#if defined(__x86_64__)
    // This is the address of the instruction that was running, not of the data it touched; the
    // latter comes from si_addr further down. Without registers it stays null and prints as zeros.
    if (registers)
        faultAddress = reinterpret_cast<const void *>(registers[REG_RIP]);
#endif
    out.puts("Exception Addr:  ");
    out.hex(quintptr(faultAddress), 16);
    out.puts("  ");
    if (const char *module = moduleOfAddress(faultAddress)) {
        out.puts(" Module: ");
        out.puts(module);
    }
    out.puts("\nException Code:  ");
    // The signal number in hexadecimal: SIGSEGV, 11 on Linux, prints as 0000000B.
    out.hex(unsigned(signalNumber), 8);
    out.puts("\n");

    // Only a fault the kernel raised has an access; a SIGSEGV sent by
    // kill() carries no address.
    if (signalNumber == SIGSEGV && info && info->si_code > 0) {
        // Without registers the access is reported as a read. With them, an error code of 6 has
        // bit 1 set and means a write, while 4 means a read.
        bool write = false;
#if defined(__x86_64__)
        // Bit 1 of the page-fault error code: the access was a write.
        if (registers)
            write = (registers[REG_ERR] & 0x2) != 0;
#endif
        out.puts(write ? "Write Address:  " : "Read Address:  ");
        out.hex(quintptr(info->si_addr), 16);
        out.puts("\n");
    }

    out.puts("Instruction: ");
    unsigned char code[16];
    // After a jump to a bad address the instruction pointer itself cannot be read, so the bytes
    // are fetched through the kernel. All 16 must be readable, or none are shown.
    if (faultAddress && readOwnMemory(faultAddress, code, sizeof code)) {
        for (unsigned char byte : code) {
            out.puts(" ");
            out.hex(byte, 2);
        }
    } else {
        out.puts(" (unreadable)");
    }

    out.puts("\nRegisters: ");
#if defined(__x86_64__)
    if (registers) {
        struct Named { const char *name; int index; };
        // A line break in the first name of each row starts a new line; cells with a null name
        // only fill up the last row and are skipped.
        const Named rows[3][4] = {
            {{"\nRAX: ", REG_RAX}, {"  RBX: ", REG_RBX}, {"  RCX: ", REG_RCX}, {"  RDX: ", REG_RDX}},
            {{"\nRSI: ", REG_RSI}, {"  RDI: ", REG_RDI}, {"  RSP: ", REG_RSP}, {"  RBP: ", REG_RBP}},
            {{"\nRIP: ", REG_RIP}, {nullptr, 0}, {nullptr, 0}, {nullptr, 0}},
        };
        for (const auto &row : rows) {
            for (const Named &reg : row) {
                if (!reg.name)
                    continue;
                out.puts(reg.name);
                out.hex(static_cast<unsigned long long>(registers[reg.index]), 16);
            }
        }
        out.puts("  EFlags: ");
        out.hex(static_cast<unsigned long long>(registers[REG_EFL]), 8);
    }
#endif

    // backtrace() was called once at installation, so its unwinder is
    // loaded and the call only walks the stack.
    out.puts("\nCall Stack:");
    void *frames[kMaxFrames];
    // The walk starts here, so the first entries belong to the reporting code and the signal
    // frame; the crashed function follows them. Beyond 64 frames the outermost callers are left
    // out.
    const int count = backtrace(frames, kMaxFrames);
    for (int i = 0; i < count; ++i) {
        out.puts("\n");
        out.hex(quintptr(frames[i]), 16);
        out.puts("  ");
        if (const char *module = moduleOfAddress(frames[i]))
            out.puts(module);
    }
}

// "yyyyMMdd_HHmmss_" of the local time, from the offset taken at
// installation (localtime_r may read the time zone files and lock).
void formatStamp(char *stamp)
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // Shifting the clock by the offset lets the plain day arithmetic below yield local time.
    const long long local = static_cast<long long>(now.tv_sec) + g_utcOffsetSeconds;
    long long days = local / 86400;
    long long seconds = local % 86400;
    // Division rounds toward zero, so a time before 1970 leaves a negative remainder: -1 becomes
    // second 86399 of the day before.
    if (seconds < 0) {
        seconds += 86400;
        --days;
    }
    // Civil date from days since 1970-01-01 (proleptic Gregorian).
    days += 719468;
    // Moves the count to start at 1 March of year 0, which puts the leap day at the end of each
    // counted year. An era is 400 years, or 146097 days; the adjustment for negative days makes
    // the division round down.
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const long long dayOfEra = days - era * 146097;
    const long long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Month 0 is March. For 15 January 2020, day 18276 since 1970, the era is 5, the year of era
    // 19 and the day of year 320, which gives month index 10 and day 15.
    const long long monthIndex = (5 * dayOfYear + 2) / 153;
    const long long day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    const long long month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    // January and February belong to the counted year that began the March before, so they need
    // one more: 19 + 2000 + 1 = 2020.
    const long long year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);

    const long long fields[] = {year, month, day, seconds / 3600, seconds / 60 % 60, seconds % 60};
    const int widths[] = {4, 2, 2, 2, 2, 2};
    char *p = stamp;
    for (int i = 0; i < 6; ++i) {
        long long value = fields[i];
        // Digits are filled from the right, which pads with zeros: 9:30:07 on that day gives
        // "20200115_093007_". The caller's buffer needs 17 bytes with the terminator.
        for (int digit = widths[i] - 1; digit >= 0; --digit) {
            p[digit] = char('0' + value % 10);
            value /= 10;
        }
        p += widths[i];
        if (i == 2 || i == 5)
            *p++ = '_';
    }
    *p = '\0';
}

void handleFatalSignal(int signalNumber, siginfo_t *info, void *rawContext)
{
    // A second fault while reporting ends the process at once.
    signal(signalNumber, SIG_DFL);

    // The extra 64 bytes hold the slash, the 16-character stamp, the fixed name and the
    // terminator, even when the folder fills its own buffer.
    char path[kPathSize + 64];
    char stamp[32];
    formatStamp(stamp);
    const size_t folderLength = strlen(g_folder);
    memcpy(path, g_folder, folderLength);
    size_t length = folderLength;
    path[length++] = '/';
    const char *name[] = {stamp, "cvCrash.RPT"};
    for (const char *piece : name) {
        const size_t pieceLength = strlen(piece);
        memcpy(path + length, piece, pieceLength);
        length += pieceLength;
    }
    path[length] = '\0';

    // A second crash in the same second and folder replaces the first report. If the file cannot
    // be opened, the report is skipped and the signal is still raised.
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) {
        {
            // The inner block ends the writer, and so flushes it, before close().
            ReportWriter out(fd);
            out.puts("Corvane version: " CORVANE_VERSION_TEXT "\n");
            writeReportBody(out, signalNumber, info, static_cast<const ucontext_t *>(rawContext));
        }
        close(fd);
    }
    // The signal is blocked while its handler runs, so this one waits until the handler returns.
    // The default action then ends the process, and its parent sees the real signal.
    raise(signalNumber);
}

// size must be at least 1, since size - 1 would wrap around at 0. Longer text is cut.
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

QString unannouncedReport(const QString &folder, const QString &lastAnnounced)
{
    const QDir dir(folder);
    const QStringList reports = dir.entryList({QStringLiteral("*_cvCrash.RPT")}, QDir::Files, QDir::Name);
    // An equal name counts as announced already. Only the newest report is offered, even if
    // several have come since, and a missing folder simply lists nothing.
    if (reports.isEmpty() || reports.last() <= lastAnnounced)
        return QString();
    return dir.filePath(reports.last());
}

void install(const QString &reportFolder)
{
    QDir().mkpath(reportFolder);
    // The handler passes this path to open() as bytes, so it is encoded for the file system here.
    copyText(g_folder, sizeof g_folder, QFile::encodeName(reportFolder));

    // readlink() adds no terminator, hence the byte held back. A failure returns -1 and leaves the
    // path empty.
    const ssize_t length = readlink("/proc/self/exe", g_processPath, sizeof g_processPath - 1);
    g_processPath[length > 0 ? length : 0] = '\0';

    const time_t now = time(nullptr);
    tm local{};
    if (localtime_r(&now, &local))
        g_utcOffsetSeconds = local.tm_gmtoff;

    utsname system;
    const QByteArray line = uname(&system) == 0
                                ? QByteArray("Linux:  ") + QByteArray(system.release) + ' '
                                      + QByteArray(system.version) + ", " + QByteArray(system.machine)
                                      + '\n'
                                : QByteArray("Linux:  unknown\n");
    copyText(g_systemLine, sizeof g_systemLine, line);

    // backtrace() loads its unwinder on first use, which allocates: do
    // that now, not inside the handler.
    void *warmUp[1];
    backtrace(warmUp, 1);

    // An alternate stack applies to the thread that sets it, here the one calling install().
    stack_t stack{};
    stack.ss_sp = g_alternateStack;
    stack.ss_size = sizeof g_alternateStack;
    sigaltstack(&stack, nullptr);

    // Registered only after every buffer is filled, so the handler cannot find them half prepared.
    struct sigaction action{};
    action.sa_sigaction = handleFatalSignal;
    // SA_SIGINFO supplies the fault details and registers, SA_ONSTACK selects the alternate stack,
    // and SA_RESETHAND restores the default action on entry.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int signalNumber : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT})
        sigaction(signalNumber, &action, nullptr);
}

} // namespace CrashReport
