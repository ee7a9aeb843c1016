#include "foundation/OmLog.h"

#include "foundation/KeloPrintfLog.h"
#include "platform/AtomicFileWriter.h"
#include "platform/CNotation.h"
#include "platform/FileWriteProblemUI.h"
#include "platform/LibraryPaths.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QOpenGLContext>
#include <QProcess>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>

#include <fcntl.h>
#include <linux/futex.h>
#include <sched.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <pthread.h>
#include <unistd.h>

namespace {

constexpr int kFloodSlots = 100;
constexpr size_t kSlotChars = 254;
constexpr size_t kQuickChars = 14;
constexpr size_t kSameChars = 49;
constexpr int32_t kQuickLimit = 49;
constexpr time_t kWindowSeconds = 5;

std::atomic<OmLogLevel> gLevel{kOmLogDebug};
std::atomic<bool> gShowDebugMenu{false};
std::atomic<bool> gFloodCheckDisabled{false};
std::atomic<double> gGLDeadline{0};  // seconds since 1970, 0 = off
std::atomic<uint64_t (*)()> gClock{nullptr};
// Lines below gHeldBelow wait in gHeld until the log file opens (both
// guarded by gMutex); kOmLogVerbose holds nothing.
OmLogLevel gHeldBelow = kOmLogVerbose;
std::string gHeld;
constexpr size_t kHeldMax = 256 * 1024;

void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Worker threads log too: the flood table, quick check, window start and time
// base are shared, and one holder writing every line keeps a summary ahead of
// the line that triggered it and the stamps in file order. Handing that state
// from core to core for each line costs more than the line itself, so a
// thread that finds it busy leaves its line with the holder instead of
// queueing for the state: the holder writes every waiting line in one go,
// with the state in its own cache (see serveWaitingLines).
class LogMutex {
public:
    bool try_lock() {
        return !held_.load(std::memory_order_relaxed) &&
               !held_.exchange(true, std::memory_order_acquire);
    }
    void lock() {
        for (int spins = 0; !try_lock(); ++spins) {
            if (spins < 64)
                cpuRelax();
            else
                sched_yield();
        }
    }
    // Lines left while the lock was held are written by whoever holds it
    // next: the one releasing it looks once more, so none is left behind.
    void unlock();
    void unlockOnly() { held_.store(false, std::memory_order_seq_cst); }

private:
    alignas(64) std::atomic<bool> held_{false};
};
LogMutex gMutex;

// Two texts are the same message when they agree in their first kSameChars
// characters, or in full when shorter; the hash of that part is compared
// first, outside the lock where it is computed.
struct FloodKey {
    uint64_t hash;
    size_t length;
};

FloodKey floodKey(const char* text, size_t n) {
    const size_t length = std::min(n, kSameChars);
    uint64_t hash = 14695981039346656037ull;
    for (size_t i = 0; i < length; ++i)
        hash = (hash ^ static_cast<unsigned char>(text[i])) * 1099511628211ull;
    return {hash, length};
}

struct FloodSlot {
    char text[kSlotChars + 2];
    uint32_t count;
    FloodKey key;
};
FloodSlot gSlots[kFloodSlots];
// Slots fill in order and never hold the same message twice, so a message
// has at most one slot: an open-addressing index by key finds it without
// walking the used slots, which once the table is full would be every line's
// hundred compares inside the lock.
constexpr int kIndexSize = 256;  // a power of two, well above kFloodSlots
int16_t gSlotIndex[kIndexSize];  // slot number, or -1
int gUsedSlots = 0;
char gQuick[kQuickChars + 1];
int32_t gQuickCount = 0;
time_t gWindowStart = 0;
OmTimeBase gTimeBase;

// Once the quick check stops a text, every call with that text's start is
// stopped with no change that anyone can observe (its count is only compared
// against the limit), until another text or a new window comes. The gate
// publishes that state so such a call is judged without the lock: a stream of
// one message from many threads then costs no more than from one.
struct QuickGate {
    alignas(64) std::atomic<uint32_t> version{0};  // odd while being changed
    std::atomic<uint64_t> prefix[2] = {0, 0};
    std::atomic<int64_t> windowStart{0};  // 0: closed
};
QuickGate gGate;
bool gGateOpen = false;  // under the lock

struct QuickPrefix {
    uint64_t words[2];
};

// The part the quick check compares: the first kQuickChars characters (fewer
// for a shorter text), zero-padded.
QuickPrefix quickPrefix(const char* text, size_t n) {
    char bytes[16] = {};
    memcpy(bytes, text, std::min(n, kQuickChars));
    QuickPrefix prefix;
    memcpy(prefix.words, bytes, sizeof bytes);
    return prefix;
}

void setGateLocked(bool open) {
    if (open == gGateOpen) return;
    gGateOpen = open;
    const uint32_t version = gGate.version.load(std::memory_order_relaxed);
    gGate.version.store(version + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    if (open) {
        const QuickPrefix prefix = quickPrefix(gQuick, strlen(gQuick));
        gGate.prefix[0].store(prefix.words[0], std::memory_order_relaxed);
        gGate.prefix[1].store(prefix.words[1], std::memory_order_relaxed);
    }
    gGate.windowStart.store(open ? static_cast<int64_t>(gWindowStart) : 0,
                            std::memory_order_relaxed);
    gGate.version.store(version + 2, std::memory_order_release);
}

// True when the gate shows that the lock would stop this text as well.
bool stoppedAtTheGate(const char* text, size_t n) {
    const uint32_t version = gGate.version.load(std::memory_order_acquire);
    if (version & 1) return false;
    const int64_t windowStart = gGate.windowStart.load(std::memory_order_relaxed);
    if (windowStart == 0) return false;
    const uint64_t first = gGate.prefix[0].load(std::memory_order_relaxed);
    const uint64_t second = gGate.prefix[1].load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    if (gGate.version.load(std::memory_order_relaxed) != version) return false;
    const QuickPrefix prefix = quickPrefix(text, n);
    if (prefix.words[0] != first || prefix.words[1] != second) return false;
    const int64_t now = static_cast<int64_t>(getMicroS() / 1000000);
    return now >= windowStart && now - windowStart <= kWindowSeconds;
}
QString gLogPath;
QString gLogFolder;

const char* letterFor(OmLogLevel level) {
    static const char* const letters[] = {"v", "d", "i", "w", "e"};
    return (level >= 0 && level <= 4) ? letters[level] : "";
}

bool endsInNewline(const char* text) {
    const size_t n = strlen(text);
    return n > 0 && text[n - 1] == '\n';
}

// Formats into `buf` when it fits, else into `spill`; nullptr when the format
// cannot be rendered.
template <size_t N>
const char* formatV(char (&buf)[N], std::string& spill, const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    const int n = CNotation::vformat(buf, N, format, copy);
    va_end(copy);
    if (n < 0) return nullptr;
    if (static_cast<size_t>(n) < N) return buf;
    spill.resize(static_cast<size_t>(n));
    CNotation::vformat(spill.data(), spill.size() + 1, format, args);
    return spill.c_str();
}

void stampNow(tm* stamp, int* milliseconds, time_t* seconds) {
    const uint64_t micros = getMicroS();
    *seconds = static_cast<time_t>(micros / 1000000);
    *milliseconds = static_cast<int>(micros % 1000000 / 1000);
    gTimeBase.localTime(*seconds, stamp);
}

void resetFloodLocked(int milliseconds, const tm& stamp) {
    for (FloodSlot& slot : gSlots) {
        if (slot.count >= 3) {
            std::fprintf(stdout, "%02d:%02d:%02d.%03d %s... Message repeated %d times ... %s%s",
                         stamp.tm_hour, stamp.tm_min, stamp.tm_sec, milliseconds, "",
                         static_cast<int>(slot.count - 2), slot.text,
                         endsInNewline(slot.text) ? "" : "\n");
        }
        slot.text[0] = '\0';
        slot.count = 0;
    }
    std::fill(std::begin(gSlotIndex), std::end(gSlotIndex), int16_t(-1));
    gUsedSlots = 0;
    gQuick[0] = '\0';
    gQuickCount = 0;
    setGateLocked(false);
}

bool checkFloodLocked(const char* text, size_t n, const FloodKey& key, tm* stamp,
                      int* milliseconds) {
    time_t now;
    stampNow(stamp, milliseconds, &now);
    if (gWindowStart == 0 || now - gWindowStart > kWindowSeconds || now < gWindowStart) {
        gWindowStart = now;
        resetFloodLocked(*milliseconds, *stamp);
    }
    if (!text || gFloodCheckDisabled.load(std::memory_order_relaxed)) return false;

    if (strlen(gQuick) <= n && strncmp(text, gQuick, std::min(n, kQuickChars)) == 0) {
        if (++gQuickCount > kQuickLimit) {
            setGateLocked(true);
            return true;
        }
    }
    setGateLocked(false);
    strncpy(gQuick, text, kQuickChars);
    gQuick[kQuickChars] = '\0';

    int at = static_cast<int>(key.hash & (kIndexSize - 1));
    for (; gSlotIndex[at] >= 0; at = (at + 1) & (kIndexSize - 1)) {
        FloodSlot& slot = gSlots[gSlotIndex[at]];
        if (slot.key.hash == key.hash && slot.key.length == key.length &&
            memcmp(slot.text, text, key.length) == 0)
            return ++slot.count >= 3;
    }
    // With every slot in use a new text is neither stored nor suppressed.
    if (gUsedSlots == kFloodSlots) return false;
    FloodSlot& slot = gSlots[gUsedSlots];
    strncpy(slot.text, text, kSlotChars);
    slot.text[kSlotChars] = '\0';
    slot.count = 1;
    slot.key = key;
    gSlotIndex[at] = static_cast<int16_t>(gUsedSlots++);
    return false;
}

bool argumentsContainDashX() {
    if (QCoreApplication::instance()) return QCoreApplication::arguments().contains("-x");
    QFile cmdline("/proc/self/cmdline");
    if (!cmdline.open(QIODevice::ReadOnly)) return false;
    const QList<QByteArray> args = cmdline.readAll().split('\0');
    return std::find(args.begin(), args.end(), QByteArray("-x")) != args.end();
}

bool isDir(const QString& path) {
    return QFileInfo(path).isDir();
}

double nowSeconds() {
    return static_cast<double>(getMicroS()) / 1e6;
}

}  // namespace

void OmTimeBase::localTime(time_t seconds, tm* out) {
    if (valid && seconds >= hourStart && seconds - hourStart < 3600) {
        const time_t elapsed = seconds - hourStart;
        *out = hour;
        out->tm_min = static_cast<int>(elapsed / 60);
        out->tm_sec = static_cast<int>(elapsed % 60);
        return;
    }
    localtime_r(&seconds, &hour);
    hourStart = seconds - (hour.tm_min * 60 + hour.tm_sec);
    valid = true;
    *out = hour;
}

uint64_t getMicroS() {
    if (auto clock = gClock.load(std::memory_order_relaxed)) return clock();
    timespec ts;
    if (clock_gettime(CLOCK_REALTIME, &ts) != 0) return 0;
    return static_cast<uint64_t>(ts.tv_sec) * 1000000 + static_cast<uint64_t>(ts.tv_nsec) / 1000;
}

uint64_t getMilliS() {
    return getMicroS() / 1000;
}

void OmLogSetClock(uint64_t (*clock)()) {
    gClock.store(clock);
}

bool AmIBeingDebugged() {
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text)) return false;
    // /proc files report a size of 0, so read to the end instead of asking atEnd().
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("TracerPid:")) return line.mid(10).trimmed().toLongLong() != 0;
    }
    return false;
}

void OmLogSystem(const char* format, ...) {
    char buf[1024];
    std::string spill;
    va_list args;
    va_start(args, format);
    const char* text = formatV(buf, spill, format, args);
    va_end(args);
    if (!text) return;
    std::fprintf(stderr, "kelo-verozo[%d]: %s%s", static_cast<int>(getpid()), text,
                 endsInNewline(text) ? "" : "\n");
}

namespace {

constexpr size_t kStampChars = 13;  // "hh:mm:ss.mmm "

void putDigits(char* at, int value, int digits) {
    for (int i = digits - 1; i >= 0; --i, value /= 10) at[i] = static_cast<char>('0' + value % 10);
}

// Appends `text` cut to at most `room` characters; returns the characters used.
size_t appendCut(std::string& line, const char* text, size_t length, size_t room) {
    const size_t n = std::min(length, room);
    line.append(text, n);
    return n;
}

// Stamps the line, judges it and writes it. Called with gMutex and stdout's
// own lock held.
int writeLineLocked(char* line, size_t size, const char* text, size_t n, const FloodKey& key,
                    bool checkFlood, OmLogLevel level) {
    tm stamp;
    int milliseconds;
    if (checkFloodLocked(checkFlood ? text : nullptr, n, key, &stamp, &milliseconds)) return -1;
    char* at = line;
    putDigits(at, stamp.tm_hour, 2);
    at[2] = ':';
    putDigits(at + 3, stamp.tm_min, 2);
    at[5] = ':';
    putDigits(at + 6, stamp.tm_sec, 2);
    at[8] = '.';
    putDigits(at + 9, milliseconds, 3);
    if (level < gHeldBelow) {
        if (gHeld.size() + size <= kHeldMax) gHeld.append(line, size);
        return 0;
    }
    fwrite_unlocked(line, 1, size, stdout);
    return 0;
}

// A line left for the holder of gMutex, in a lane its thread owns while it
// lives. The thread waits until the holder has written the line and filled in
// the result. Lanes rather than a list: the holder learns every waiting lane
// from one word and can fetch them all at once instead of one after another.
enum : uint32_t { kLineWaiting = 0, kLineDone = 1 };
constexpr int kLanes = 64;
struct alignas(64) Lane {
    char* line;
    size_t size;
    const char* text;
    size_t n;
    FloodKey key;
    bool checkFlood;
    OmLogLevel level;
    int result;
    std::atomic<uint32_t> state;
};
Lane gLanes[kLanes];
std::atomic<uint64_t> gLaneOwners{0};
struct alignas(64) WaitingLanes {
    std::atomic<uint64_t> mask{0};
};
WaitingLanes gWaiting;

// A thread's lane: taken at its first wait, given back when it ends; -1 when
// all are taken (the thread then queues for the lock instead).
struct LaneClaim {
    int index = -2;  // -2: not tried yet
    ~LaneClaim() {
        if (index >= 0) gLaneOwners.fetch_and(~(uint64_t(1) << index));
    }
    int get() {
        if (index != -2) return index;
        uint64_t owners = gLaneOwners.load(std::memory_order_relaxed);
        do {
            if (owners == ~uint64_t(0)) return index = -1;
        } while (!gLaneOwners.compare_exchange_weak(
            owners, owners | (uint64_t(1) << __builtin_ctzll(~owners))));
        return index = __builtin_ctzll(~owners);
    }
};
thread_local LaneClaim tLane;

// Waiters past their spin sleep on one word that the writer bumps after a
// round when anyone sleeps.
struct alignas(64) SleepingWaiters {
    std::atomic<uint32_t> generation{0};
    std::atomic<int32_t> sleepers{0};
};
SleepingWaiters gSleep;

long futex(std::atomic<uint32_t>* word, int op, uint32_t value, const timespec* timeout) {
    return syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), op | FUTEX_PRIVATE_FLAG, value,
                   timeout, nullptr, 0);
}

// Writes the waiting lines, each stamped as it is written, so the file keeps
// its stamps in order whatever order the lanes come in. Called with gMutex
// held; gives up after a bounded number of rounds so that the holder's own
// caller is not kept forever by a steady stream (the waiters then take over).
void serveWaitingLines() {
    bool served = false;
    for (int round = 0; round < 16; ++round) {
        const uint64_t waiting = gWaiting.mask.exchange(0, std::memory_order_acquire);
        if (!waiting) break;
        served = true;
        for (uint64_t m = waiting; m; m &= m - 1) __builtin_prefetch(&gLanes[__builtin_ctzll(m)]);
        for (uint64_t m = waiting; m; m &= m - 1) {
            const Lane& lane = gLanes[__builtin_ctzll(m)];
            __builtin_prefetch(lane.text);
            __builtin_prefetch(lane.line);
        }
        flockfile(stdout);
        for (uint64_t m = waiting; m; m &= m - 1) {
            Lane& lane = gLanes[__builtin_ctzll(m)];
            lane.result =
                writeLineLocked(lane.line, lane.size, lane.text, lane.n, lane.key, lane.checkFlood,
                                lane.level);
            // The lane may be reused as soon as it reads done: touch it no more.
            lane.state.store(kLineDone, std::memory_order_release);
        }
        funlockfile(stdout);
    }
    // A plain store per line lets the hand-backs overlap; waking sleepers is
    // one check per call.
    if (!served) return;
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (gSleep.sleepers.load(std::memory_order_relaxed) != 0) {
        gSleep.generation.fetch_add(1, std::memory_order_release);
        futex(&gSleep.generation, FUTEX_WAKE, INT32_MAX, nullptr);
    }
}

// Waits until the line is written: spinning first, since the holder takes
// well under a microsecond a line, then asleep. A waiter whose line nobody
// serves (the lock free, or its holder gave up) serves it itself.
void awaitLine(Lane& request) {
    for (int spins = 0;; ++spins) {
        if (request.state.load(std::memory_order_acquire) == kLineDone) return;
        // Looking at the lock seldom while spinning keeps its line with the
        // holder; a sleeper looks after every nap.
        if ((spins % 1024 == 0 || spins >= 4112) && gMutex.try_lock()) {
            serveWaitingLines();
            gMutex.unlock();
            continue;
        }
        if (spins < 4096) {
            cpuRelax();
        } else if (spins < 4112) {
            sched_yield();
        } else {
            const uint32_t generation = gSleep.generation.load(std::memory_order_acquire);
            gSleep.sleepers.fetch_add(1, std::memory_order_seq_cst);
            if (request.state.load(std::memory_order_seq_cst) != kLineDone) {
                const timespec nap{0, 200000};
                futex(&gSleep.generation, FUTEX_WAIT, generation, &nap);
            }
            gSleep.sleepers.fetch_sub(1, std::memory_order_relaxed);
        }
    }
}

void LogMutex::unlock() {
    for (int round = 0; round < 4; ++round) {
        unlockOnly();
        if (!gWaiting.mask.load(std::memory_order_seq_cst) || !try_lock()) return;
        serveWaitingLines();
    }
    unlockOnly();
}

}  // namespace

int OmLogCore(const char* letter, const char* tag, bool checkFlood, OmLogLevel level,
              const char* text, const char* kind) {
    if (level < gLevel.load(std::memory_order_relaxed)) return 0;
    if (!text) {
        OmLogSystem("!!NULL log string!!");
        return -2;
    }
    if (!*text) return -2;

    // The line is put together before the lock is taken; only its stamp waits
    // for the lock. The prefix keeps to 99 characters, the letter part to 98.
    thread_local std::string line;
    line.assign(kStampChars, ' ');
    size_t used = 0;
    if (letter && *letter) {
        used += appendCut(line, "-", 1, 98);
        used += appendCut(line, letter, strlen(letter), 98 - used);
        used += appendCut(line, " ", 1, 98 - used);
    }
    if (tag && *tag) {
        size_t tagUsed = appendCut(line, "[", 1, 99 - used);
        tagUsed += appendCut(line, tag, strlen(tag), 99 - used - tagUsed);
        appendCut(line, "] ", 2, 99 - used - tagUsed);
    }
    const size_t n = strlen(text);
    line.append(text, n);
    if (text[n - 1] != '\n') line.push_back('\n');
    // What flood control judges: the kind when one is given, else the text.
    const char* judged = kind && *kind ? kind : text;
    const size_t judgedN = judged == text ? n : strlen(judged);
    const FloodKey key = floodKey(judged, judgedN);
    if (checkFlood && !gFloodCheckDisabled.load(std::memory_order_relaxed) &&
        stoppedAtTheGate(judged, judgedN))
        return -1;

    if (gMutex.try_lock()) {
        flockfile(stdout);
        const int result =
            writeLineLocked(line.data(), line.size(), judged, judgedN, key, checkFlood, level);
        funlockfile(stdout);
        gMutex.unlock();
        return result;
    }
    const int lane = tLane.get();
    if (lane < 0) {
        std::lock_guard<LogMutex> lock(gMutex);
        flockfile(stdout);
        const int result =
            writeLineLocked(line.data(), line.size(), judged, judgedN, key, checkFlood, level);
        funlockfile(stdout);
        return result;
    }
    Lane& request = gLanes[lane];
    request.line = line.data();
    request.size = line.size();
    request.text = judged;
    request.n = judgedN;
    request.key = key;
    request.checkFlood = checkFlood;
    request.level = level;
    request.state.store(kLineWaiting, std::memory_order_relaxed);
    gWaiting.mask.fetch_or(uint64_t(1) << lane, std::memory_order_seq_cst);
    awaitLine(request);
    return request.result;
}

bool OmLogCheckFlood(const char* text, tm* stamp, int* milliseconds) {
    const size_t n = text ? strlen(text) : 0;
    const FloodKey key = text ? floodKey(text, n) : FloodKey{};
    std::lock_guard<LogMutex> lock(gMutex);
    return checkFloodLocked(text, n, key, stamp, milliseconds);
}

void OmLogResetFlood(int milliseconds, tm stamp) {
    std::lock_guard<LogMutex> lock(gMutex);
    resetFloodLocked(milliseconds, stamp);
}

namespace {

void logV(const char* letter, const char* tag, bool checkFlood, OmLogLevel level,
          const char* format, va_list args) {
    if (level < gLevel.load(std::memory_order_relaxed)) return;
    char buf[1024];
    std::string spill;
    OmLogCore(letter, tag, checkFlood, level, formatV(buf, spill, format, args));
}

}  // namespace

void OmLogNoFlood(OmLogLevel level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    logV(letterFor(level), "", true, level, format, args);
    va_end(args);
}

void OmLogNoFloodOfKind(OmLogLevel level, const char* kind, const char* format, ...) {
    if (level < gLevel.load(std::memory_order_relaxed)) return;
    va_list args;
    va_start(args, format);
    char buf[1024];
    std::string spill;
    OmLogCore(letterFor(level), "", true, level, formatV(buf, spill, format, args), kind);
    va_end(args);
}

void OmLogAllowFlood(OmLogLevel level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    logV(letterFor(level), "", false, level, format, args);
    va_end(args);
}

void VFatalErrorDebug(const char* format, ...) {
    va_list args;
    va_start(args, format);
    logV(letterFor(kOmLogError), "", true, kOmLogError, format, args);
    va_end(args);
}

void OmLogGLErrors(const char* label) {
    const double deadline = gGLDeadline.load();
    if (deadline == 0) return;
    if (nowSeconds() > deadline) {
        gGLDeadline.store(0);
        return;
    }
    // Resolved at run time so that this library needs no GL of its own.
    QOpenGLContext* context = QOpenGLContext::currentContext();
    if (!context) return;
    using GetError = unsigned (*)();
    const auto getError = reinterpret_cast<GetError>(context->getProcAddress("glGetError"));
    if (!getError) return;
    const unsigned error = getError();
    if (error != 0)
        OmLogAllowFlood(kOmLogDebug, "%s glGetError 0x%04x\n", label ? label : "", error);
}

namespace {

// Writes the lines held since start-up where the log now goes.
void releaseHeldLines() {
    std::lock_guard<LogMutex> lock(gMutex);
    flockfile(stdout);
    fwrite_unlocked(gHeld.data(), 1, gHeld.size(), stdout);
    funlockfile(stdout);
    gHeld.clear();
    gHeld.shrink_to_fit();
    gHeldBelow = kOmLogVerbose;
}

}  // namespace

OmLog::OmLog() = default;

OmLog::OmLog(const QString& folder, const char* format, ...) {
    setLoggingPath(folder);

    char buf[1024];
    std::string spill;
    va_list args;
    va_start(args, format);
    OmLogCore("", "", true, kOmLogError, formatV(buf, spill, format, args));
    va_end(args);

    if (argumentsContainDashX()) {
        OmLogCore("i", "", true, kOmLogInfo,
                  "Logging to stdout because of '-x' command-line argument\n");
        gShowDebugMenu = true;
        return;
    }
    if (!logFile_) {
        const std::string line = "### Error: OmLog can't write to '" + folder.toStdString() + "'\n";
        OmLogCore("e", "", true, kOmLogError, line.c_str());
        return;
    }
    // A folder on a full disk takes the file and then none of its lines:
    // found now, not at the first tick.
    flush();
}

OmLog* OmLog::initWithMessage(const char* format, ...) {
    auto* log = new OmLog;
    char buf[1024];
    std::string spill;
    va_list args;
    va_start(args, format);
    OmLogCore("", "", true, kOmLogError, formatV(buf, spill, format, args));
    va_end(args);
    return log;
}

OmLog::~OmLog() {
    std::fflush(stdout);
    if (savedStdOut_ >= 0) {
        dup2(savedStdOut_, STDOUT_FILENO);
        close(savedStdOut_);
    }
}

void OmLog::holdQuietLinesUntilOpened() {
    if (argumentsContainDashX()) return;
    std::lock_guard<LogMutex> lock(gMutex);
    gHeldBelow = kOmLogWarning;
}

void OmLog::setLoggingPath(const QString& requested) {
    if (argumentsContainDashX()) return;

    const QString folder = QDir::cleanPath(requested);
    std::error_code createError;
    if (!isDir(folder))
        std::filesystem::create_directories(QFile::encodeName(folder).toStdString(), createError);
    QString used = folder;
    bool alternate = false;
    if (!isDir(folder)) {
        const QString fallback = libraryPath("~/Library/Logs/" + QFileInfo(folder).fileName());
        if (!isDir(fallback)) {
            std::error_code ignored;
            std::filesystem::create_directory(QFile::encodeName(fallback).toStdString(), ignored);
        }
        if (isDir(fallback)) {
            used = fallback;
            alternate = true;
        }
    }

    const QDateTime now = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(getMilliS()));
    const QString path = used + "/" + now.toString("yyyy-MM-dd_HH.mm.ss") + ".txt";
    {
        std::lock_guard<LogMutex> lock(gMutex);
        gLogPath = path;
    }

    const int fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    const int openError = errno;
    if (fd >= 0) {
        std::fflush(stdout);
        if (fd != STDOUT_FILENO) {
            savedStdOut_ = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
            dup2(fd, STDOUT_FILENO);
            close(fd);
        }
        logFile_ = true;
        std::lock_guard<LogMutex> lock(gMutex);
        gLogFolder = used;
    } else {
        // Why the file could not be made: a folder that exists but takes
        // no file (read-only, not ours) has no creation error to tell.
        const QString reason = createError ? QString::fromStdString(createError.message())
                                           : AtomicFileWriter::reasonFor(openError);
        OmLogSystem("### Error: OmLog can't write to '%s' (ERROR: %s)\n", qPrintable(used),
                    qPrintable(reason));
        OmLogSystem("### Logging to stdout instead\n");
        failing_ = true;
        FileWriteProblemUI::tell({QStringLiteral("log"), path, reason, true});
    }
    if (alternate) kelo::printf("Logging to alternate folder '%s'\n", qPrintable(used));
    releaseHeldLines();
}

void OmLog::setLoggingTag(const QString& tag) {
    loggingTag_ = tag;
    tagUtf8_ = tag.toUtf8();
}

QString OmLog::loggingTag() const {
    return loggingTag_;
}

void OmLog::write(const char* letter, OmLogLevel level, const char* format, va_list args) {
    logV(letter, tagUtf8_.constData(), true, level, format, args);
}

#define OM_LOG_LEVEL_OPERATION(name, letter, level) \
    void OmLog::name(const char* format, ...) {     \
        va_list args;                               \
        va_start(args, format);                     \
        write(letter, level, format, args);         \
        va_end(args);                               \
    }

OM_LOG_LEVEL_OPERATION(v, "v", kOmLogVerbose)
OM_LOG_LEVEL_OPERATION(d, "d", kOmLogDebug)
OM_LOG_LEVEL_OPERATION(i, "i", kOmLogInfo)
OM_LOG_LEVEL_OPERATION(w, "w", kOmLogWarning)
OM_LOG_LEVEL_OPERATION(e, "e", kOmLogError)
OM_LOG_LEVEL_OPERATION(errorDev, "e", kOmLogError)

#undef OM_LOG_LEVEL_OPERATION

int OmLog::level(OmLogLevel level, bool checkFlood, const char* text) {
    return OmLogCore(letterFor(level), tagUtf8_.constData(), checkFlood, level, text);
}

void OmLog::debugFlood(const char* format, ...) {
    // Error level so that the current level never drops it.
    va_list args;
    va_start(args, format);
    logV("d", tagUtf8_.constData(), false, kOmLogError, format, args);
    va_end(args);
}

void OmLog::flush() {
    // The stream's lock keeps the lines of other threads out from the flush
    // to the look at where the file ends.
    flockfile(stdout);
    errno = 0;
    const bool flushed = fflush_unlocked(stdout) == 0 && !ferror_unlocked(stdout);
    const int error = errno;
    if (!logFile_) {
        funlockfile(stdout);
        return;
    }
    const off_t end = ::lseek(STDOUT_FILENO, 0, SEEK_CUR);
    // A write that fails takes the stream's buffer with it, so the flush
    // after has nothing to write and succeeds: only lines that reached the
    // file since the failure end a run of failures.
    const bool landed = end < 0 || end > failedAt_;
    if (!flushed) {
        failedAt_ = end;
        // Lines may land again once there is room.
        clearerr_unlocked(stdout);
    }
    funlockfile(stdout);
    if (flushed) {
        if (landed) failing_ = false;
        return;
    }
    if (failing_.exchange(true)) return;
    const QString path = logPath();
    const QString reason = AtomicFileWriter::reasonFor(error ? error : logFileErrorGuess());
    OmLogSystem("### Error: OmLog can't write to '%s' (ERROR: %s)\n", qPrintable(path), qPrintable(reason));
    FileWriteProblemUI::tell({QStringLiteral("log"), path, reason, true});
}

int OmLog::logFileErrorGuess() {
    // A line that filled the buffer had it written then, and the reason
    // went with that write; the file system tells the likely one.
    struct statvfs fs {};
    if (::fstatvfs(STDOUT_FILENO, &fs) != 0) return EIO;
    if (fs.f_flag & ST_RDONLY) return EROFS;
    if (fs.f_bavail == 0) return ENOSPC;
    return EIO;
}

void OmLog::checkFlood() {
    tm stamp;
    int milliseconds;
    OmLogCheckFlood(nullptr, &stamp, &milliseconds);
}

void OmLog::showLogInConsole() {
    flush();
    const QString path = logPath();
    if (!path.isEmpty()) QProcess::startDetached("xdg-open", {path});
}

void OmLog::setLogLevel(unsigned level) {
    if (level < 5) gLevel = static_cast<OmLogLevel>(level);
}

bool OmLog::debugMenuWanted() {
    return gShowDebugMenu;
}

std::vector<OmLog::DebugMenuItem> OmLog::debugMenuItems() {
    return {
        {"Log Verbose", {}, &toggleVerbose, &isVerbose},
        // Command, Control, Shift: Qt's Ctrl stands for Command here and Meta
        // for Control.
        {"Log Disable Flood Checking", QKeySequence(Qt::CTRL | Qt::META | Qt::SHIFT | Qt::Key_L),
         &toggleAllowFlood, &isFloodCheckDisabled},
        {"Log GL Errors for 10 seconds", {}, &logGLErrorsFor10seconds, nullptr},
        {"Log GL Errors for 5 minutes", {}, &logGLErrorsFor5minutes, nullptr},
    };
}

void OmLog::toggleVerbose() {
    gLevel = gLevel == kOmLogVerbose ? kOmLogDebug : kOmLogVerbose;
}

bool OmLog::isVerbose() {
    return gLevel == kOmLogVerbose;
}

void OmLog::toggleAllowFlood() {
    gFloodCheckDisabled = !gFloodCheckDisabled;
}

bool OmLog::isFloodCheckDisabled() {
    return gFloodCheckDisabled;
}

void OmLog::logGLErrorsFor10seconds() {
    gGLDeadline = nowSeconds() + 10;
}

void OmLog::logGLErrorsFor5minutes() {
    gGLDeadline = nowSeconds() + 300;
}

void OmLog::log(OmLogLevel level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    logV(letterFor(level), "", true, level, format, args);
    va_end(args);
}

void OmLog::logAllowingFlood(OmLogLevel level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    logV(letterFor(level), "", false, level, format, args);
    va_end(args);
}

QString OmLog::logFolder() {
    std::lock_guard<LogMutex> lock(gMutex);
    return gLogFolder;
}

QString OmLog::logPath() {
    std::lock_guard<LogMutex> lock(gMutex);
    return gLogPath;
}
