/*
 * Guards the single running instance and handles what goes wrong in it. The constructor takes the
 * instance lock, and warnOtherApp() leaves a running copy to VOtherCopyWait. A crash is dealt with
 * in two halves: the handlers write a folder, a report and a check file from paths prepared in
 * gPaths, and at the next start checkCrashLog() finds that file, joins report and log, zips the
 * folder and offers it. A detached thread compares the heartbeat stamps of other threads, and
 * aborts when they stay lost after a top-level exception.
 */
#include "foundation/VTaskManager.h"

#include "foundation/VOtherCopyWait.h"

#include "foundation/KeloRootPathProvider.h"
#include "foundation/NumberReader.h"
#include "foundation/OmLog.h"
#include "foundation/OmxProcess.h"
#include "foundation/ZipFolder.h"
#include "platform/AtomicFileWriter.h"
#include "platform/BoundedRegularFile.h"
#include "platform/LibraryPaths.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <typeinfo>
#include <utility>

namespace {

constexpr double kReferenceDateOffset = 978307200.0;  // 1970 -> 2001
// Handlers are installed and reset from this one list, so a signal added here is covered by both.
constexpr int kCrashSignals[] = {SIGBUS, SIGSEGV, SIGABRT, SIGFPE, SIGILL};
constexpr size_t kPathMax = 4096;
// The handler's frames are large: each SafeText takes over 8 KiB and copyToSafe() has another 8
// KiB of buffer, several of them alive at once.
constexpr size_t kAltStackSize = 131072;
constexpr int kLogTailLines = 10000;
constexpr off_t kLogTailMaxBytes = 8 << 20;
// The most a crash handler's copy takes of a file: a trace or a log tail.
constexpr off_t kCopyMaxBytes = 32 << 20;
constexpr qint64 kCrashReportMaxBytes = 16 << 20;
// The log's tail, with the crash report and its note before it once
// collected.
constexpr qint64 kCrashLogMaxBytes = kCrashReportMaxBytes + kLogTailMaxBytes + (1 << 20);
constexpr int kMailLogMaxChars = 64 << 10;

// Kernel ID of the thread that built the first VTaskManager. It is 0 until then, and
// isMainThread() is false everywhere.
std::atomic<pid_t> gMainTid{0};
std::atomic<int64_t> gLogCICVMEthernet{0};

// --- Process-wide state of the handlers and the heartbeat thread -------------
std::atomic<bool> gCrashLogAttempted{false};
// Raised by exceptionHandler() for top-level exceptions; the heartbeat aborts only when it is at
// least 1.
std::atomic<int32_t> gTopLevelExceptionCount{0};
// Set for exceptions that are not top-level, and taken back by checkForFatalException() when it
// reads it.
std::atomic<bool> gExceptionOccurred{false};
// Not set back once true, which limits checkForFatalException() to a single true result per
// process.
std::atomic<bool> gReportedOnce{false};
std::atomic<int32_t> gExceptionHandlerDepth{0};

// This and the other stamps below are getMilliS() times, in which 0 stands for "not yet". They are
// atomic because the heartbeat thread reads what other threads store.
std::atomic<uint64_t> gHeartbeatPrevPass{0};
std::atomic<uint64_t> gLastSleepOrStop{0};
std::atomic<uint64_t> gModalHeartbeat{0};
// Falls by one with each pass that finds a heartbeat lost, and returns to 10 when a pass finds
// none lost or the watching thread itself was held up.
std::atomic<int32_t> gCountdown{10};
std::atomic<bool> gHeartbeatTimeout{false};
// Until this is true, checkHeartbeatPass() does not judge the heartbeats at all.
std::atomic<bool> gModalTimerExists{false};
std::atomic<bool> gMainLoopModal{false};
std::atomic<uint64_t> gHeartbeats[4];

// Everything the crash handler needs, worked out before any crash: inside
// the handler only open/write/mkdir and friends may be used.
struct CrashPaths {
    // Cleared before the fields are filled and set after them, so that a half-filled set is not
    // used.
    bool ready = false;
    char logsDir[kPathMax] = {};
    char checkDir[kPathMax] = {};
    char checkFile[kPathMax] = {};
    char prefFile[kPathMax] = {};
    char prefName[256] = {};
    char logFile[kPathMax] = {};
    char reportDir[kPathMax] = {};
    char appName[256] = {};
    long gmtOffset = 0;
};
CrashPaths gPaths;
// Static, so it outlives every call and is there even when the thread's own stack has run out.
alignas(16) char gAltStack[kAltStackSize];

// --- Async-signal-safe helpers -----------------------------------------------

struct SafeText {
    // Room for two full paths. Longer text is cut, and the terminating zero is kept in all cases.
    char s[2 * kPathMax];
    size_t n = 0;
    SafeText() { s[0] = '\0'; }
    // Null adds nothing, which lets safeLog() pass on its optional second part untested.
    SafeText& add(const char* text) {
        while (text && *text && n + 1 < sizeof s) s[n++] = *text++;
        s[n] = '\0';
        return *this;
    }
    // The digits come out last first and are then turned round. A width of 2 makes "07" of 7 and
    // leaves 123 whole; 0 gives "0", since the loop runs at least once. The largest 64-bit value
    // has 20 digits, so 24 places are enough.
    SafeText& addUInt(uint64_t v, int width = 0, char pad = '0') {
        char digits[24];
        int k = 0;
        do {
            digits[k++] = char('0' + v % 10);
            v /= 10;
        } while (v);
        while (width-- > k && n + 1 < sizeof s) s[n++] = pad;
        while (k && n + 1 < sizeof s) s[n++] = digits[--k];
        s[n] = '\0';
        return *this;
    }
    SafeText& addInt(int64_t v) {
        if (v < 0) {
            add("-");
            // Negating the smallest int64_t would overflow, so 1 is added before the negation and
            // again after it: -5 becomes 4, then 5.
            return addUInt(uint64_t(-(v + 1)) + 1);
        }
        return addUInt(uint64_t(v));
    }
};

// write() may take less than it is given, so the rest is offered again. An interrupted call is
// repeated; any other failure ends the output silently, as the handler has nowhere to report it.
void writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t w = write(fd, data, size);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        data += w;
        size -= size_t(w);
    }
}

void writeText(int fd, const SafeText& t) {
    writeAll(fd, t.s, t.n);
}

// The system-log stand-in, as OmLogSystem writes it.
void safeLog(const char* text, const char* more = nullptr) {
    SafeText t;
    t.add("kelo-verozo[").addInt(getpid()).add("]: ").add(text).add(more).add("\n");
    writeText(STDERR_FILENO, t);
}

bool isMainThread() {
    return pid_t(syscall(SYS_gettid)) == gMainTid.load();
}

double referenceSecondsNow() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return double(ts.tv_sec) + ts.tv_nsec / 1e9 - kReferenceDateOffset;
}

// "MMMdd_hh_mm_ss" of the local time, with the offset to UTC taken when the
// handlers were installed (localtime is not safe in a handler).
void addCrashTime(SafeText& t) {
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const int64_t local = int64_t(time(nullptr)) + gPaths.gmtOffset;
    int64_t days = local / 86400;
    int64_t secs = local % 86400;
    // Division rounds towards zero, so a time before 1970 leaves negative seconds; they are moved
    // into the day before.
    if (secs < 0) {
        secs += 86400;
        --days;
    }
    // Counts days from 1 March of year 0. With years that begin in March the leap day comes last,
    // and no month calculation has to allow for it.
    days += 719468;
    // An era is 400 years or 146097 days, after which the calendar repeats. For 1 January 2001,
    // day 11323 since 1970, the shifted day is 730791: era 5, day 306 of the era.
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t doe = days - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0. Day 306 gives month 10, whose first day is 306, so the day is
    // 1, and 10 - 9 makes the month 1, January.
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t day = doy - (153 * mp + 2) / 5 + 1;
    const int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const int64_t hour24 = secs / 3600;
    // A clock of twelve hours: midnight and noon are both 12, and 13 is written as 01.
    const int64_t hour12 = hour24 % 12 == 0 ? 12 : hour24 % 12;
    t.add(kMonths[month - 1]).addUInt(uint64_t(day), 2);
    t.add("_").addUInt(uint64_t(hour12), 2).add("_").addUInt(uint64_t(secs % 3600 / 60), 2);
    t.add("_").addUInt(uint64_t(secs % 60), 2);
}

// Copies what `in` holds from `start` on, `limit` bytes at most, into
// `out`; false when a read or a write failed.
bool copyToSafe(int in, AtomicFileWriter::SignalSafe& out, off_t start = 0, off_t limit = kCopyMaxBytes) {
    char buf[8192];
    for (const off_t end = start + limit; start < end;) {
        // Reads at an offset of its own and ignores the descriptor's position. The backtrace
        // depends on this: its memory file stands at its end after being written.
        const ssize_t r = pread(in, buf, size_t(std::min<off_t>(sizeof buf, end - start)), start);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return false;
        // The end of the file before the limit is a success: the limit is a bound, not an expected
        // size.
        if (r == 0) return true;
        if (!out.write(buf, size_t(r))) return false;
        start += r;
    }
    return true;
}

// A plain file opened to read, or -1: opened without blocking, since a FIFO
// in its place would hold the crashing process for good.
int openPlainFileSafe(const char* path, struct stat* st) {
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    // The open descriptor is examined, not the path, so the file checked is the very one that is
    // read.
    if (fstat(fd, st) != 0 || !S_ISREG(st->st_mode)) {
        close(fd);
        return -1;
    }
    return fd;
}

// A copy that shows only when whole: on a full disk a short copy would pass
// for the file. Only a plain file of at most `maxBytes` is copied.
bool copyFileSafe(const char* from, const char* to, off_t maxBytes) {
    struct stat st {};
    const int in = openPlainFileSafe(from, &st);
    if (in < 0) return false;
    // A larger file is refused whole instead of cut. The limit given to copyToSafe() covers one
    // that grows after this look.
    if (st.st_size > maxBytes) {
        close(in);
        return false;
    }
    AtomicFileWriter::SignalSafe out(to);
    const bool copied = copyToSafe(in, out, 0, maxBytes);
    close(in);
    return copied && out.commit();
}

// The last lines of the application's log file, as "tail -n 10000" gives them.
bool copyLogTail(const char* to) {
    if (!gPaths.logFile[0]) return false;
    struct stat st {};
    const int fd = openPlainFileSafe(gPaths.logFile, &st);
    if (fd < 0) return false;
    const off_t size = st.st_size;
    // The tail is bounded twice, by lines and by bytes. The search below can only move the start
    // later than this, so a log with enormous lines is still cut at the byte limit.
    off_t start = std::max<off_t>(0, size - kLogTailMaxBytes);
    int lines = 0;
    char buf[4096];
    // Searches backwards, block by block, so that a huge log is not read from its beginning.
    for (off_t pos = size; pos > start;) {
        const off_t chunk = std::min<off_t>(sizeof buf, pos - start);
        pos -= chunk;
        // If a block cannot be read, the start stays at the byte limit and the copy is tried from
        // there.
        if (pread(fd, buf, size_t(chunk), pos) != chunk) break;
        bool done = false;
        for (off_t i = chunk - 1; i >= 0; --i) {
            // The newline that ends the file is not counted, as it begins no further line. With a
            // limit of two, "a\nb\nc\n" counts the newlines at 3 and 1, and the copy starts at 2
            // with "b\nc\n".
            if (buf[i] != '\n' || pos + i == size - 1) continue;
            if (++lines == kLogTailLines) {
                start = pos + i + 1;
                done = true;
                break;
            }
        }
        if (done) break;
    }
    // Lines the log gains meanwhile are left out.
    AtomicFileWriter::SignalSafe out(to);
    const bool copied = copyToSafe(fd, out, start, size - start);
    close(fd);
    return copied && out.commit();
}

const char* signalName(int sig) {
    switch (sig) {
        case SIGBUS:
            return "SIGBUS";
        case SIGSEGV:
            return "SIGSEGV";
        case SIGABRT:
            return "SIGABRT";
        case SIGFPE:
            return "SIGFPE";
        case SIGILL:
            return "SIGILL";
        default:
            return "signal";
    }
}

// Stands in for the platform's crash reporter: a report whose first line names
// the process, with the faulting thread's backtrace.
void writeCrashReport(int sig) {
    // Empty when the report folder could not be made or its path was too long; no report is
    // written then.
    if (!gPaths.reportDir[0]) return;
    SafeText path;
    path.add(gPaths.reportDir).add("/").add(gPaths.appName).add("_").addInt(getpid()).add(".crash");
    AtomicFileWriter::SignalSafe out(path.s);
    SafeText head;
    // collectCrashReport() looks for the process ID in this first line and for the application's
    // name at the start of the file name, so neither can change alone.
    head.add("Process: ").add(gPaths.appName).add(" [").addInt(getpid()).add("]\n");
    head.add("Signal: ").addInt(sig).add(" (").add(signalName(sig)).add(")\n");
    head.add("Thread: ")
        .add(isMainThread() ? "main" : "other")
        .add(" (")
        .addInt(syscall(SYS_gettid))
        .add(")\n");
    head.add("Time: ").addUInt(uint64_t(referenceSecondsNow())).add("\n\nBacktrace:\n");
    if (!out.write(head.s, head.n)) return;
    // The symbols go through memory first, so that every byte written to
    // the report is checked.
    void* frames[64];
    const int trace = memfd_create("backtrace", MFD_CLOEXEC);
    // Without a memory file the report is still committed, just without the trace; a trace that
    // could not be copied whole drops the report.
    if (trace >= 0) {
        backtrace_symbols_fd(frames, backtrace(frames, 64), trace);
        const bool copied = copyToSafe(trace, out);
        close(trace);
        if (!copied) return;
    }
    out.commit();
}

// Makes the crash folder and then the check file that leads the next start to it. Signal and
// terminate handler as well as produceCrashLog() come here, so it keeps to gPaths and the
// async-signal-safe helpers, and allocates nothing.
void produceCrashLogSafe() {
    if (!gPaths.ready) {
        safeLog("could not produceCrashLog");
        return;
    }
    struct stat st {};
    if (stat(gPaths.logsDir, &st) != 0) mkdir(gPaths.logsDir, 0755);
    if (gCrashLogAttempted.load()) {
        safeLog("crash log already done/attempted");
        return;
    }
    // A check file still in place belongs to an earlier crash that has not been collected; it is
    // kept, and this crash gets no folder.
    if (stat(gPaths.logsDir, &st) != 0 || !S_ISDIR(st.st_mode) ||
        access(gPaths.checkFile, F_OK) == 0) {
        safeLog("could not produceCrashLog");
        return;
    }
    // The load above is just a shortcut. This exchange decides between threads that crash
    // together, and it comes after the checks so that a refused try does not use up the single
    // attempt.
    if (gCrashLogAttempted.exchange(true)) {
        safeLog("crash log already done/attempted");
        return;
    }
    SafeText dir;
    dir.add(gPaths.logsDir).add("/KeloRemoteCrashLog_");
    addCrashTime(dir);
    // If the folder cannot be made, the copies are skipped, but the check file is still written
    // with its name.
    if (mkdir(dir.s, 0755) == 0) {
        if (gPaths.prefFile[0] && access(gPaths.prefFile, F_OK) == 0) {
            SafeText to;
            to.add(dir.s).add("/").add(gPaths.prefName);
            if (!copyFileSafe(gPaths.prefFile, to.s, UserDefaults::kMaxFileSize))
                safeLog("could not copy Verozo pref file ", gPaths.prefFile);
        }
        SafeText log;
        log.add(dir.s).add("/crash.log");
        safeLog(copyLogTail(log.s) ? "### up to 10000 lines of system.log copied ###"
                                   : "hmm... could not copy system.log file");
    }
    // The check file sits in a folder of its own that may not exist yet.
    mkdir(gPaths.checkDir, 0755);
    {
        // "%d\n%s\n%64.64G": the time right-aligned in 64 columns, in microseconds.
        const double now = referenceSecondsNow();
        const uint64_t whole = uint64_t(std::max(0.0, now));
        SafeText number;
        // The fraction is padded to six digits, or 0.05 seconds would read as ".50000" instead of
        // ".050000".
        number.addUInt(whole).add(".").addUInt(uint64_t((now - double(whole)) * 1e6), 6);
        SafeText text;
        text.addInt(getpid()).add("\n").add(dir.s).add("\n");
        // A number of 16 characters, nine before the point and six after it, gets 48 blanks in
        // front; collectCrashReport() trims them again.
        for (size_t pad = number.n; pad < 64; ++pad) text.add(" ");
        text.add(number.s);
        // Read at the next start: there whole or not at all.
        AtomicFileWriter::SignalSafe out(gPaths.checkFile);
        if (!out.write(text.s, text.n) || !out.commit()) safeLog("could not write the crash check file");
    }
    safeLog("crash log path ", dir.s);
}

void resetCrashSignals() {
    struct sigaction sa {};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    for (int sig : kCrashSignals) sigaction(sig, &sa, nullptr);
}

void copyPath(char* to, size_t size, const QString& path) {
    const QByteArray bytes = QFile::encodeName(path);
    // A path that does not fit becomes empty instead of being cut, since a cut path would name
    // some other file. The readers of gPaths test the first byte where the path is optional.
    if (size_t(bytes.size()) >= size) {
        to[0] = '\0';
        return;
    }
    // The extra byte is the terminating zero that QByteArray keeps after its data.
    std::memcpy(to, bytes.constData(), size_t(bytes.size()) + 1);
}

QString bundleIdentifier() {
    const QString name = QCoreApplication::applicationName();
    return name.isEmpty() ? QStringLiteral("kelo-verozo") : name;
}

[[noreturn]] void terminateHandler() {
    QByteArray name = "std::terminate";
    QByteArray reason;
    if (const std::exception_ptr current = std::current_exception()) {
        try {
            // Throwing the pending exception again is the way to its type and text; what does not
            // derive from std::exception can only be called unknown.
            std::rethrow_exception(current);
        } catch (const std::exception& e) {
            int status = 0;
            char* demangled = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
            name = demangled ? QByteArray(demangled) : QByteArray(typeid(e).name());
            std::free(demangled);
            reason = e.what();
        } catch (...) {
            name = "unknown exception";
        }
    }
    OmLogSystem("!!!!!!!!!!!!!! uncaught exception: %s, reason: %s", name.constData(),
                reason.constData());
    // abort() below raises SIGABRT, whose handler adds the crash report; with the crash log made
    // here, it finds that part done and does not repeat it.
    produceCrashLogSafe();
    std::abort();
}

// Tries the strictest reading first. UTF-8 rejects most text in other encodings, Mac Roman may not
// be available in this Qt build, and Latin-1 comes last because it accepts any byte.
QString decodeText(const QByteArray& bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(bytes);
    if (!utf8.hasError()) return text;
    QStringDecoder macRoman("macintosh");
    if (macRoman.isValid()) {
        const QString roman = macRoman(bytes);
        if (!macRoman.hasError()) return roman;
    }
    return QString::fromLatin1(bytes);
}

}  // namespace

// --- Construction and the single-instance lock ---------------------------------

VTaskManager& VTaskManager::sharedTaskManager() {
    static VTaskManager shared;
    return shared;
}

VTaskManager::VTaskManager(const QString& instanceLockPath)
    : lock_(instanceLockPath.isEmpty()
                ? QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) + '/' +
                      bundleIdentifier() + ".lock"
                : instanceLockPath) {
    pid_t none = 0;
    // Only the first manager built sets the ID, so that one has to be built on the main thread;
    // later ones on other threads change nothing.
    gMainTid.compare_exchange_strong(none, pid_t(syscall(SYS_gettid)));
    // Without an application object Qt cannot give the path, so the kernel's link to the running
    // program is followed.
    mAppPath_ = QCoreApplication::instance() ? QCoreApplication::applicationFilePath()
                                             : QFileInfo("/proc/self/exe").canonicalFilePath();
    crashReportFolders_ = {libraryPath("~/Library/Logs/CrashReporter"),
                           libraryPath("~/Library/Logs/DiagnosticReports")};
    gLogCICVMEthernet.store(getPrefValue(UserDefaults::standard().object("gLogCICVMEthernet")));
    retakeInstanceLock();
}

bool VTaskManager::retakeInstanceLock() {
    const VInstanceLock::State state = lock_.take();
    if (state == VInstanceLock::State::NotTaken)
        OmLogSystem("could not take the instance lock: %s", qPrintable(lock_.problem()));
    // A lock that could not be taken for another reason is logged above but does not count as
    // another running copy.
    mWarnOtherApp_ = state == VInstanceLock::State::HeldByAnother ? 1 : 0;
    return state == VInstanceLock::State::Held;
}

QList<SetAsideFile> VTaskManager::takeSetAsideFiles() {
    // Both lists are emptied as they are handed over, so a file set aside is told once.
    return lock_.takeSetAside() + std::exchange(setAside_, {});
}

VTaskManager::~VTaskManager() = default;

VTaskManager::OtherApp VTaskManager::warnOtherApp() {
    VTaskManagerUI* ui = VTaskManagerUI::installed();
    // The copy the operator is asked about: another launch may replace it
    // while the question is up, and its successor is not this one's to end.
    const pid_t other = instanceLockOwnerAt(lock_.path());
    // Told from a later process that reuses its ID.
    const uint64_t started = other > 0 ? ProcessStartTime(other) : 0;
    // False when no owner could be read from the lock or the owner is this very process. There is
    // then no copy to watch, to ask or to end.
    const bool named = started != 0 && other != getpid();
    const VTaskAlert alert{
        true,
        QStringLiteral("Open New Instance?"),
        QStringLiteral("Only one instance of Verozo may be run at a time. Choosing Continue asks "
                       "the running instance to quit, as its own Quit command does: it asks "
                       "about unsaved work first. A new instance starts once it has quit."),
        {QStringLiteral("Cancel"), QStringLiteral("Continue")}};
    // The copy asked about may end meanwhile (its own operator quits it,
    // another launch replaces it): the question goes with it.
    const auto stands = [named, other, started] {
        return !named || !VOtherCopyWait::isGone(other, started);
    };
    // With no window to ask in, nobody can agree to end the other copy, so the launch gives way.
    if (!ui) return OtherApp::Cancelled;
    const int chosen = ui->runAlertWhile(alert, stands);
    // Looked at before the button: once the copy has gone, Continue no longer refers to anything.
    if (!stands()) return OtherApp::Gone;
    if (chosen != 1) return OtherApp::Cancelled;
    // With no known process there is nothing to wait for, so the relaunch is requested at once.
    if (!named) {
        ui->relaunchNow();
        return OtherApp::Relaunched;
    }

    return VOtherCopyWait(*ui, other, started, notRespondingMs_).run();
}

int VTaskManager::defaultNotRespondingMs() {
    const QString set = qEnvironmentVariable("KELO_NOT_RESPONDING_MS");
    if (set.isEmpty()) return kNotRespondingMs;
    // Accepts 100 ms up to one hour. Anything else is logged and the built-in bound stands, so a
    // typing error does not stop the start.
    const NumberReading reading = NumberReader::integer(100, 3600000).read(set);
    if (!reading.ok) {
        OmLogSystem("KELO_NOT_RESPONDING_MS: %s", qPrintable(reading.reason));
        return kNotRespondingMs;
    }
    return int(reading.integer());
}

bool VTaskManager::processEndsWithin(pid_t pid, int ms) {
    return VOtherCopyWait::processEndsWithin(pid, ms);
}

// --- Paths ----------------------------------------------------------------------

QString VTaskManager::rootLogsPath() const {
    if (!rootLogsPathOverride_.isEmpty()) return rootLogsPathOverride_;
    // An empty root gives an empty logs path, which the callers take to mean that there is no
    // place for crash logs.
    const QString root = KeloRootPathProvider::shared().keloRootPath(false);
    return root.isEmpty() ? QString() : QDir(root).filePath("Logs/KeloRemote");
}

QString VTaskManager::checkCrashLogFilePath() const {
    const QString logs = rootLogsPath();
    // The name is fixed, so at most one note waits for the next start.
    return logs.isEmpty() ? QString() : logs + "/Logs/tempCheckCrashLog";
}

QString VTaskManager::appName() const {
    // Cuts just the last suffix: "a.b.c" becomes "a.b". Crash reports are named with this and
    // found again by it.
    return QFileInfo(mAppPath_).completeBaseName();
}

QString VTaskManager::zipPathFor(const QString& crashFolder) const {
    return QStringLiteral("%1.zip").arg(crashFolder);
}

// --- Crash handling -------------------------------------------------------------

void VTaskManager::checkCrashLog() {
    // The handlers go in first, so that a crash while the old one is being collected is recorded
    // as well.
    installCrashHandlers();
    collectCrashReport();
    static std::once_flag started;
    // Started once, however often this method is called, and after collectCrashReport() has
    // returned, so the first heartbeat pass does not fall into its dialogs. The thread is detached
    // and runs until the process ends.
    std::call_once(started, [] { std::thread(checkHeartbeatThread).detach(); });
}

void VTaskManager::installCrashHandlers() {
    prepareCrashPaths();

    // The first backtrace loads the unwinder; the handler must not be the first.
    void* frames[2];
    backtrace(frames, 2);

    stack_t stack{};
    stack.ss_sp = gAltStack;
    stack.ss_size = sizeof gAltStack;
    if (sigaltstack(&stack, nullptr) != 0) OmLogSystem("sigaltstack failed: %s", strerror(errno));
    struct sigaction sa {};
    sa.sa_handler = catch_crash_signal;
    sigemptyset(&sa.sa_mask);
    // The alternate stack lets the handler run after this thread has overflowed its own; the reset
    // flag gives the signal back its default action as soon as it has fired.
    sa.sa_flags = SA_ONSTACK | SA_RESETHAND;
    for (int sig : kCrashSignals) sigaction(sig, &sa, nullptr);
    std::set_terminate(terminateHandler);
}

void VTaskManager::prepareCrashPaths() const {
    CrashPaths& p = gPaths;
    p.ready = false;
    const QString logs = rootLogsPath();
    copyPath(p.logsDir, sizeof p.logsDir, logs);
    copyPath(p.checkFile, sizeof p.checkFile, checkCrashLogFilePath());
    copyPath(p.checkDir, sizeof p.checkDir, QFileInfo(checkCrashLogFilePath()).path());
    copyPath(p.prefFile, sizeof p.prefFile, UserDefaults::standard().filePath());
    copyPath(p.prefName, sizeof p.prefName, bundleIdentifier());
    copyPath(p.logFile, sizeof p.logFile, OmLog::logPath());
    copyPath(p.appName, sizeof p.appName, appName());
    p.reportDir[0] = '\0';
    // Reports are written to the last folder in the list, made here if need be. Failing that, the
    // path stays empty and just the report is left out.
    if (!crashReportFolders_.isEmpty() && QDir().mkpath(crashReportFolders_.last()))
        copyPath(p.reportDir, sizeof p.reportDir, crashReportFolders_.last());
    const time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    p.gmtOffset = local.tm_gmtoff;
    // Only the logs folder and the check file are required. The other paths may be empty, and
    // their part of the crash log is then skipped.
    p.ready = !logs.isEmpty() && p.logsDir[0] && p.checkFile[0];
}

void VTaskManager::produceCrashLog(int flag) {
    (void)flag;
    // For callers that come before the handlers were installed. Preparing allocates memory, which
    // is why produceCrashLogSafe() does not do it itself.
    if (!gPaths.ready) prepareCrashPaths();
    produceCrashLogSafe();
}

void catch_crash_signal(int sig) {
    // The handler can return into the interrupted code, which may be about to read errno.
    const int savedErrno = errno;
    // The reset flag covered just the signal that fired. This resets all five, so a fault in the
    // steps below ends the process instead of entering the handler again.
    resetCrashSignals();
    safeLog("catch_crash_signal start");
    writeCrashReport(sig);
    produceCrashLogSafe();
    safeLog("catch_crash_signal finish");
    sleep(1);
    // Returning lets the faulting instruction run again, and this time it meets the default
    // action.
    if (sig != SIGABRT && !isMainThread()) {
        errno = savedErrno;
        return;
    }
    safeLog(sig == SIGABRT ? "catch_crash_signal abort() was called... re-raise signal"
                           : "catch_crash_signal re-raise signal");
    // The signal is blocked while its handler runs, so this one is delivered on return and ends
    // the process with the original signal as its cause.
    raise(sig);
    errno = savedErrno;
}

// Reads the note left by a crash, finds the matching report, puts it at the head of the crash log,
// zips the folder and offers it. Each missing piece before the zip either ends the work early or
// just leaves its part out, so an incomplete crash does not hold up the start.
void VTaskManager::collectCrashReport() {
    const QString check = checkCrashLogFilePath();
    try {
        const QString logs = rootLogsPath();
        if (logs.isEmpty() || !QFileInfo(logs).isDir() || !QFileInfo::exists(check)) return;
        // Two paths and a time, as the crash handler wrote them: anything
        // else (a FIFO would hold the start for good) is no note of ours.
        QString why;
        // The bound is 2 * 4096 + 256 = 8448 bytes.
        const std::optional<QByteArray> checkBytes =
            readBoundedRegularFile(check, 2 * kPathMax + 256, &why);
        if (!checkBytes) {
            if (!why.isEmpty()) {
                // What stands there unread is set aside, not deleted (a
                // folder could not be): it may be the operator's.
                const QString problem = QStringLiteral("Crash note %1 not read: %2; %3")
                                            .arg(check, why, setDamagedFileAside(check));
                OmLogSystem("%s", qPrintable(problem));
                setAside_.push_back({QStringLiteral("crash note"), check, problem});
            }
            return;
        }
        // Removed before it is evaluated, so that a note which leads to trouble further down is
        // not met again at the next start.
        QFile::remove(check);
        const QString checkText = QString::fromUtf8(*checkBytes);

        const QStringList parts = checkText.split('\n');
        if (parts.size() < 3) return;
        // Text that is no number becomes 0 and is refused below, together with a folder that no
        // longer exists.
        const qint64 pid = parts[0].trimmed().toLongLong();
        const QString crashFolder = parts[1];
        const double crashTime = parts[2].trimmed().toDouble();
        if (pid == 0 || !QFileInfo(crashFolder).isDir()) return;

        QFileInfoList entries;
        bool listed = false;
        for (const QString& folder : crashReportFolders_) {
            const QDir dir(folder);
            if (dir.exists() && QFileInfo(folder).isReadable()) {
                entries = dir.entryInfoList(QDir::Files | QDir::Hidden, QDir::Name);
                listed = true;
                break;
            }
        }
        if (!listed) return;

        const QString app = appName();
        const QString pidText = QString::number(pid);
        QString reportName;
        QString report;
        for (const QFileInfo& entry : entries) {
            if (!entry.fileName().startsWith(app)) continue;
            // Links are followed, so that kind, size and time are those of the file that is read.
            const QFileInfo target(entry.canonicalFilePath());
            if (!target.isFile() || target.size() > kCrashReportMaxBytes) continue;
            const double modified =
                target.lastModified().toMSecsSinceEpoch() / 1000.0 - kReferenceDateOffset;
            // Within 100000 seconds, nearly 28 hours, of the crash. Written as a negation so that
            // a time that is not a number fails too.
            if (!(std::fabs(modified - crashTime) < 100000)) continue;
            QFile f(target.filePath());
            if (!f.open(QIODevice::ReadOnly)) continue;
            const QString text = QString::fromUtf8(f.readAll());
            const QStringList lines = text.split('\n');
            // Name and time alone could fit a report of another run; the process ID in the first
            // line ties it to this crash.
            if (lines.size() >= 2 && lines[0].contains(pidText)) {
                reportName = entry.fileName();
                report = text;
                break;
            }
        }

        // A crash log set aside is the operator's to look at, not the
        // report's: a gigabyte of it would fail the zip.
        QStringList leaveOut;
        if (!report.isEmpty()) {
            QString reason;
            bool ok = AtomicFileWriter::writeFile(crashFolder + '/' + reportName, report.toUtf8(), &reason);
            const QString logPath = crashFolder + "/crash.log";
            // Stays the bare report when there is no old log. Otherwise the three texts are filled
            // in by one arg() call, so that a "%1" inside the report or the log is not taken for a
            // placeholder.
            QString combined = report;
            QString unread;
            if (const std::optional<QByteArray> oldLog = readBoundedRegularFile(logPath, kCrashLogMaxBytes, &unread))
                combined = QStringLiteral(
                               "%1\nCrash Reporter .crash file, with the system.log appended "
                               "at the end.\n%2\n\n============= BEGIN APPENDED "
                               "/var/log/system.log ====================\n\n%3")
                               .arg(checkText, report, QString::fromUtf8(*oldLog));
            else if (!unread.isEmpty()) {
                // The report is about to take its place: what stands there
                // unread (a FIFO, a gigabyte) may be the operator's.
                const QString problem = QStringLiteral("Crash log %1 not read: %2; %3")
                                            .arg(logPath, unread, setDamagedFileAside(logPath));
                OmLogSystem("%s", qPrintable(problem));
                setAside_.push_back({QStringLiteral("crash log"), logPath, problem});
                leaveOut << QStringLiteral("crash.log.bad");
            }
            // Written even if the report's own copy failed, which is why `ok` stands last. The
            // reason is passed only while nothing has failed, so the first failure is the one
            // logged.
            ok = AtomicFileWriter::writeFile(logPath, combined.toUtf8(), ok ? &reason : nullptr) && ok;
            if (!ok) OmLogSystem("error read/write VLog file to crash log: %s", qPrintable(reason));
        }

        const QString zipPath = zipPathFor(crashFolder);
        QString zipFailure;
        // The archive lies beside the folder, not in it, so it does not take itself in.
        const bool zipped = ZipFolder::write(crashFolder, zipPath, &zipFailure, leaveOut);
        if (!zipped) {
            OmLogSystem("system( create crash log zip ) failed: %s",
                        qPrintable(QStringLiteral("zip %1 into %2: %3").arg(crashFolder, zipPath, zipFailure)));
        } else {
            const QString note = QStringLiteral(
                                     "%1\nPlease e-mail the file %1 to %2 so that the error "
                                     "can be found and mended.\n")
                                     .arg(zipPath, QString::fromLatin1(supportAddress()));
            QString reason;
            if (!AtomicFileWriter::writeFile(QDir(logs).filePath("RemoteCrashLog.txt"), note.toUtf8(), &reason))
                OmLogSystem("could not write RemoteCrashLog.txt in %s: %s", qPrintable(logs), qPrintable(reason));
        }
        offerCrashReport(crashFolder, zipPath, zipped);
    } catch (...) {
        // The note must not survive, or the next start could fail in the same place. The abort
        // then goes through the crash handler like any other.
        QFile::remove(check);
        std::abort();
    }
    if (!check.isEmpty() && QFileInfo::exists(check)) QFile::remove(check);
}

void VTaskManager::offerCrashReport(const QString& crashFolder, const QString& zipPath,
                                    bool zipped) {
    VTaskManagerUI* ui = VTaskManagerUI::installed();
    const QString address = QString::fromLatin1(supportAddress());
    // Stays -1 without a window. The branches that use `ui` need 0 or 1, so they are reached only
    // when there is one.
    int choice = -1;
    if (ui) {
        ui->requestUserAttention();
        choice = ui->runAlert(
            {true,
             QStringLiteral("Error"),
             QStringLiteral("Kelo Verozo generated a crash report due to an error.\nFor more "
                            "recovery options, hold down the Command key during startup."),
             {QStringLiteral("Send to %1").arg(address), QStringLiteral("View details"),
              QStringLiteral("Continue")}});
    }
    if (choice < 0) {
        OmLogSystem("crash report in %s; please e-mail %s to %s", qPrintable(crashFolder),
                    qPrintable(zipped ? zipPath : crashFolder), qPrintable(address));
    } else if (choice == 1) {
        ui->revealInFileViewer(crashFolder);
    } else if (choice == 0) {
        const QString logPath = crashFolder + "/crash.log";
        QString log, why;
        if (const std::optional<QByteArray> bytes = readBoundedRegularFile(logPath, kCrashLogMaxBytes, &why))
            log = decodeText(*bytes);
        else
            OmLogSystem("crash log %s not read: %s", qPrintable(logPath),
                        qPrintable(why.isEmpty() ? AtomicFileWriter::reasonFor(ENOENT) : why));
        // Mail programs refuse links of megabytes; the end of the log matters most.
        if (log.size() > kMailLogMaxChars) log = log.right(kMailLogMaxChars);
        const QString subject = QStringLiteral("%1 crash report").arg(appName());
        const QString body = QStringLiteral(
                                 "Please drag the selected crash log folder into this message. "
                                 "\r\n\r\n\r\n\r\n\r\n") +
                             log;
        OmLogSystem("opening mailto: URL");
        // Both texts are encoded, since a '&' or a line break from the log would end the body
        // early. They must also go in through one arg() call: their many "%20" would be taken for
        // placeholders by a following one.
        const QString url = QStringLiteral("mailto:%1?subject=%2&body=%3")
                                .arg(address, QString::fromLatin1(QUrl::toPercentEncoding(subject)),
                                     QString::fromLatin1(QUrl::toPercentEncoding(body)));
        if (!ui->openMailLink(url)) {
            OmLogSystem("sending the crash report to %s failed", qPrintable(address));
            ui->runAlert({false,
                          QStringLiteral("Failed to send report"),
                          QStringLiteral("The crash report could not be handed to a mail "
                                         "program for %1.\nPlease view log")
                              .arg(address),
                          {QStringLiteral("OK"), QStringLiteral("Cancel")}});
        }
        // Shown whether or not the mail program opened, since the folder has to be attached by
        // hand.
        ui->revealInFileViewer(crashFolder);
    }
    // Asked after each of the choices above. Only Quit ends the process; any other answer lets the
    // start go on.
    if (ui && ui->runAlert({true,
                            QStringLiteral("Restarting"),
                            QStringLiteral("Continue?\nFor more recovery options, hold down ⌘ key "
                                           "during startup."),
                            {QStringLiteral("Continue"), QStringLiteral("Quit")}}) == 1)
        std::exit(0);
}

// Two names are fatal and end the process after a crash log; for all others the result is false
// and only the counters and flags remain. A top-level exception is counted for the heartbeat, any
// other is flagged for checkForFatalException().
bool VTaskManager::exceptionHandler(const QString& name, const QString& reason, unsigned mask) {
    // Turns away an exception raised while another is being handled, whether in the same thread or
    // in a second one, since the depth is shared by the whole process.
    if (gExceptionHandlerDepth.fetch_add(1) > 0) {
        gExceptionHandlerDepth.fetch_sub(1);
        return false;
    }
    const bool topLevel = (mask & kTopLevelExceptionMask) != 0;
    int32_t count = 0;
    if (topLevel)
        count = gTopLevelExceptionCount.fetch_add(1) + 1;
    else
        gExceptionOccurred.store(true);
    if (name != QLatin1String("NSUncaughtRuntimeErrorException") &&
        name != QLatin1String("NSUncaughtSystemExceptionException")) {
        // Only the first nine are logged, so an exception that returns with every event does not
        // flood the log; the count goes on.
        if (topLevel && count < 10)
            OmLogSystem("!!!!!!!!!!!!!! uncaught exception: %s, reason: %s", qPrintable(name),
                        qPrintable(reason));
        gExceptionHandlerDepth.fetch_sub(1);
        return false;
    }
    OmLogSystem("!!!!!!!!!!!!!! uncaught exception: %s, reason: %s", qPrintable(name),
                qPrintable(reason));
    produceCrashLog(1);
    std::abort();
}

bool VTaskManager::checkForFatalException() {
    VTaskManagerUI* ui = VTaskManagerUI::installed();
    // Made on the first call after launching has finished. The timer fires in the thread that
    // calls this, which therefore needs a running event loop and should be the main one.
    if (!modalHeartbeatTimer_ && ui && ui->launchingFinished()) {
        modalHeartbeatTimer_ = std::make_unique<QTimer>();
        modalHeartbeatTimer_->setInterval(1000);
        QObject::connect(modalHeartbeatTimer_.get(), &QTimer::timeout,
                         [this] { mainThreadModalHeartbeat(); });
        modalHeartbeatTimer_->start();
        gModalTimerExists.store(true);
    }
    // The first exchange consumes the flag in any case, the second lets just one call succeed.
    // Exceptions flagged later are cleared without being told again.
    if (gExceptionOccurred.exchange(false) && !gReportedOnce.exchange(true)) return true;
    return false;
}

void VTaskManager::mainThreadModalHeartbeat() {
    // A modal dialog runs a nested event loop: the main loop's level above 1.
    const bool modal = QThread::currentThread()->loopLevel() > 1;
    gMainLoopModal.store(modal);
    // Stamped only while a dialog is up. As the heartbeat looks at the stamp's age, its tolerance
    // lasts 5 seconds beyond the dialog's end.
    if (modal) gModalHeartbeat.store(getMilliS());
}

void VTaskManager::lookAtHung_Thread_0_ForCrashReason() {
    produceCrashLog(1);
    const QString relaunch = QCoreApplication::applicationDirPath() + "/relaunch";
    // The helper must be started before the abort, which does not return. It gets the
    // application's path as its single argument.
    if (!QProcess::startDetached(relaunch, {mAppPath_}))
        OmLogSystem("could not start %s", qPrintable(relaunch));
    std::abort();
}

void VTaskManager::printStackTrace(const char* exceptionName) {
    // Exceptions of this platform carry no address list, so there is only the
    // current thread's backtrace to give.
    if (exceptionName) OmLogSystem("No exception stack trace available... doing backtrace");
    void* frames[40];
    const int size = backtrace(frames, 40);
    // Writes straight to the descriptor without allocating, so it works even when the heap is
    // damaged.
    backtrace_symbols_fd(frames, size, STDERR_FILENO);
    OmLogSystem("end doBacktrace size %lu", static_cast<unsigned long>(size));
}

// --- Heartbeat ------------------------------------------------------------------

void VTaskManager::setHeartbeat(Heartbeat which, uint64_t milliS) {
    // A stamp of 0 takes that heartbeat out of the watch, until its thread stamps a time again.
    gHeartbeats[which].store(milliS);
}

bool VTaskManager::wasRecentlyStuckOnBreakpoint() {
    const uint64_t now = getMilliS();
    const uint64_t sleep = gLastSleepOrStop.load();
    const uint64_t prev = gHeartbeatPrevPass.load();
    // True for 5 seconds after a pass has noted a pause, and also while a pass is overdue, before
    // the heartbeat thread has had the chance to note it.
    return (sleep != 0 && now - sleep < 5000) || (prev != 0 && now - prev >= 2501);
}

bool VTaskManager::heartbeatTimeoutOccurred() {
    return gHeartbeatTimeout.load();
}

int VTaskManager::heartbeatCountdown() {
    return gCountdown.load();
}

void VTaskManager::resetHeartbeatState(bool armed) {
    gHeartbeatPrevPass = 0;
    gLastSleepOrStop = 0;
    gModalHeartbeat = 0;
    gCountdown = 10;
    gHeartbeatTimeout = false;
    // With `armed` true, checkHeartbeatPass() judges the stamps although no modal timer has been
    // made.
    gModalTimerExists = armed;
    gTopLevelExceptionCount = 0;
    for (auto& stamp : gHeartbeats) stamp = 0;
}

// One look at all heartbeats; true tells the caller to abort. With a heartbeat lost throughout,
// passes meet countdowns 10, 9, 8 and so on: the fourth, at 7, reports the timeout, and the tenth,
// at 1, is the first that may ask for the abort. Later passes at 0 may do so as well.
bool VTaskManager::checkHeartbeatPass(uint64_t now) {
    const uint64_t prev = gHeartbeatPrevPass.load();
    bool abortNow = false;
    // Passes come 2 seconds apart, so a gap of 2501 ms means that this thread was held up too, by
    // a breakpoint or a sleeping machine. The old stamps prove nothing then, and the count starts
    // over.
    if (prev != 0 && now - prev >= 2501) {
        gLastSleepOrStop.store(now);
        gHeartbeatTimeout.store(false);
        gCountdown.store(10);
    } else if (gModalTimerExists.load()) {
        auto lost = [now](Heartbeat which) {
            const uint64_t stamp = gHeartbeats[which].load();
            // Lost from 10001 ms on. The upper bound, over eleven days, rules out a stamp later
            // than `now`, whose unsigned difference wraps to a huge number.
            return stamp != 0 && now - stamp >= 10001 && now - stamp < 1000000000;
        };
        const char* reason = lost(kPlayThreadHeartbeat)    ? "lost playthread heartbeat"
                             : lost(kApplicationHeartbeat) ? "lost application heartbeat"
                             : lost(kGUIUpdateHeartbeat)   ? "lost GUI update heartbeat"
                             : lost(kCommHeartbeat)        ? "lost comm heartbeat"
                                                           : nullptr;
        // Another thread may stamp after `now` was read: a stamp from the
        // future is the freshest there is, not an ancient one.
        auto age = [now](uint64_t stamp) { return stamp > now ? 0 : now - stamp; };
        // A dialog or a pause within the last 5 seconds excuses the silence, and the pass goes to
        // the branch that restores the countdown.
        if (reason && age(gModalHeartbeat.load()) >= 5000 && age(gLastSleepOrStop.load()) >= 5000) {
            const int32_t countdown = gCountdown.load();
            if (countdown < 8) gHeartbeatTimeout.store(true);
            bool passEnds = false;
            if (countdown >= 1) {
                OmLogSystem("heartbeat countdown %d %s mode %s", countdown, reason,
                            gMainLoopModal.load() ? "modal" : "default");
                gCountdown.store(countdown - 1);
                passEnds = countdown > 1;
            }
            if (!passEnds) {
                OmLogSystem("%s", reason);
                const uint64_t app = gHeartbeats[kApplicationHeartbeat].load();
                // A lost heartbeat alone is just logged. The abort also needs an earlier top-level
                // exception and an application stamp older than 10 seconds, so a busy but healthy
                // process is left running.
                if (gTopLevelExceptionCount.load() >= 1 && now - app > 10000) {
                    OmLogSystem("!!!!! aborting: %s !!!!!", reason);
                    abortNow = true;
                }
            }
        } else {
            gHeartbeatTimeout.store(false);
            gCountdown.store(10);
        }
    }
    // Stored at the end of each pass, as the next one measures its gap from here.
    gHeartbeatPrevPass.store(now);
    return abortNow;
}

void VTaskManager::checkHeartbeatThread() {
    setHeartbeat(kApplicationHeartbeat, 0);
    setHeartbeat(kGUIUpdateHeartbeat, 0);
    setHeartbeat(kPlayThreadHeartbeat, 0);
    // Gives the first pass a time to measure from, so a pause during the first sleep is noticed
    // too.
    gHeartbeatPrevPass.store(getMilliS());
    for (;;) {
        // Leaves about half a second before checkHeartbeatPass() takes a gap for a pause; a longer
        // sleep here needs a higher limit there and in wasRecentlyStuckOnBreakpoint().
        std::this_thread::sleep_for(std::chrono::seconds(2));
        if (checkHeartbeatPass(getMilliS())) std::abort();
    }
}

// --- Preferences and tools ------------------------------------------------------

int64_t VTaskManager::getPrefValue(const QVariant& value) {
    switch (value.typeId()) {
        case QMetaType::Bool:
            return value.toBool() ? 1 : 0;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
            return value.toLongLong();
        case QMetaType::Double:
        case QMetaType::Float: {
            const double d = value.toDouble();
            // Just below the largest int64_t, beyond which the conversion is undefined; the
            // negated form refuses a NaN as well.
            if (!(std::fabs(d) < 9.2e18)) return 0;
            return int64_t(d);
        }
        case QMetaType::QString: {
            // Leading blanks, a sign and digits; the rest is ignored.
            const QString s = value.toString().trimmed();
            qsizetype i = 0;
            bool negative = false;
            if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
            int64_t v = 0;
            // isDigit() accepts the digits of other scripts, for which subtracting '0' would be
            // wrong, hence the ASCII bound. "12abc" gives 12, "-7" gives -7 and "abc" gives 0.
            for (; i < s.size() && s[i].isDigit() && s[i].unicode() < 128; ++i) {
                // Tested before multiplying, so that v * 10 + 9 still fits. Numbers too large end
                // at the limit of their sign instead of wrapping.
                if (v > (INT64_MAX - 9) / 10) return negative ? INT64_MIN : INT64_MAX;
                v = v * 10 + (s[i].unicode() - '0');
            }
            return negative ? -v : v;
        }
        default:
            return 0;
    }
}

int64_t VTaskManager::logCICVMEthernet() {
    return gLogCICVMEthernet.load();
}

QString VTaskManager::unixShellCommand(const QString& tool, const QString& argument) {
    QProcess process;
    // Arguments are parted by two blanks, so a single one can stand within an argument: "-a  b c"
    // gives "-a" and "b c". No shell is involved, so quotes and wildcards reach the tool as they
    // are.
    const QStringList arguments =
        argument.isEmpty() ? QStringList() : argument.split(QStringLiteral("  "));
    process.start(tool, arguments);
    if (!process.waitForStarted(1000)) {
        OmLogSystem("!!!!!!!! ERROR, shell command threw exception: %s %s", qPrintable(tool),
                    qPrintable(process.errorString()));
        return QString();
    }
    if (!process.waitForFinished(1000)) {
        // Asks with growing force, SIGINT, then SIGTERM, then SIGKILL, with 100 ms after each, so
        // that a tool can clean up but holds the caller for little more than its second.
        kill(pid_t(process.processId()), SIGINT);
        if (!process.waitForFinished(100)) {
            process.terminate();
            if (!process.waitForFinished(100)) {
                process.kill();
                process.waitForFinished(100);
            }
        }
        OmLogSystem("ERROR, shell command timed out: %s %s", qPrintable(tool),
                    qPrintable(argument));
        return QString();
    }
    // Standard output alone is returned and the exit code is not looked at. An empty result may
    // therefore be a failure or a tool that printed nothing; only the log tells a failed start or
    // a timeout.
    return decodeText(process.readAllStandardOutput());
}
