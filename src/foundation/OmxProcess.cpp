#include "foundation/OmxProcess.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Linux's command names hold 15 characters plus the terminator.
constexpr size_t kCommLength = 15;

bool readComm(const char* pid, char* out, size_t size) {
    char path[300];
    std::snprintf(path, sizeof path, "/proc/%s/comm", pid);
    FILE* f = std::fopen(path, "re");
    if (!f) return false;
    bool ok = std::fgets(out, int(size), f) != nullptr;
    std::fclose(f);
    if (!ok) return false;
    out[std::strcspn(out, "\n")] = 0;
    return true;
}

}  // namespace

int GetAllPIDsForProcessName(const char* name, int* pids, unsigned capacity, unsigned* count,
                             unsigned* error) {
    if (!name || !pids || capacity == 0 || !count) return -2;
    *count = 0;
    if (error) *error = 0;
    DIR* dir = opendir("/proc");
    if (!dir) {
        if (error) *error = unsigned(errno);
        return -3;
    }
    std::vector<int> found;
    int result = 0;
    try {
        while (dirent* e = readdir(dir)) {
            char* end = nullptr;
            long pid = std::strtol(e->d_name, &end, 10);
            if (*end || pid <= 0) continue;
            char comm[32];
            // The process may have ended since the folder was read.
            if (!readComm(e->d_name, comm, sizeof comm)) continue;
            if (std::strncmp(comm, name, kCommLength) == 0) found.push_back(int(pid));
        }
    } catch (const std::bad_alloc&) {
        if (error) *error = ENOMEM;
        result = -4;
    }
    closedir(dir);
    if (result) return result;
    if (found.empty()) return -1;
    if (found.size() > capacity) return -5;
    std::copy(found.begin(), found.end(), pids);
    *count = unsigned(found.size());
    return 0;
}

int GetPIDForProcessName(const char* name) {
    int pids[2];
    unsigned count = 0;
    unsigned error = 0;
    if (GetAllPIDsForProcessName(name, pids, 2, &count, &error) != 0 || count != 1) return -1;
    return pids[0];
}

int CountPIDsForProcessName(const char* name) {
    int pids[8];
    unsigned count = 0;
    unsigned error = 0;
    if (GetAllPIDsForProcessName(name, pids, 8, &count, &error) != 0) return -1;
    return int(count);
}

namespace {
int gOSMajor = 0;
int gOSMinor = 0;
std::once_flag gOSOnce;
}  // namespace

void getOSVersion() {
    std::call_once(gOSOnce, [] {
        utsname u{};
        if (uname(&u) == 0) std::sscanf(u.release, "%d.%d", &gOSMajor, &gOSMinor);
    });
}

int OSMajorVersion() {
    getOSVersion();
    return gOSMajor;
}

int OSMinorVersion() {
    getOSVersion();
    return gOSMinor;
}

bool IsSonomaOrGreater() {
    return true;
}
bool IsBigSurOrGreater() {
    return true;
}
bool IsMojaveOrGreater() {
    return true;
}

void MachTimeInit() {
    // The steady clock counts in nanoseconds already: there is no time base
    // to look up, and nothing to report at start.
}

uint64_t MachAbsoluteTime() {
    MachTimeInit();
    return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

void MachWaitUntil(uint64_t nanoseconds) {
    MachTimeInit();
    std::this_thread::sleep_until(std::chrono::steady_clock::time_point(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::nanoseconds(nanoseconds))));
}

void init_condition(condition_variable* c) {
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    // Timed waits are relative, so the monotonic clock keeps them immune to
    // wall-clock changes.
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(&c->cond, &attr);
    pthread_condattr_destroy(&attr);
    pthread_mutex_init(&c->mutex, nullptr);
}

void wait_on_condition(condition_variable* c, int ms) {
    long long micros = ms < 0 ? -(long long)ms : (long long)ms * 1000;
    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    long long nsec = deadline.tv_nsec + (micros % 1000000) * 1000;
    deadline.tv_sec += time_t(micros / 1000000 + nsec / 1000000000);
    deadline.tv_nsec = long(nsec % 1000000000);
    pthread_mutex_lock(&c->mutex);
    pthread_cond_timedwait(&c->cond, &c->mutex, &deadline);
    pthread_mutex_unlock(&c->mutex);
}

void signal_condition(condition_variable* c) {
    pthread_mutex_lock(&c->mutex);
    pthread_cond_signal(&c->cond);
    pthread_mutex_unlock(&c->mutex);
}

namespace {

// The fields of /proc/<pid>/stat after the parenthesised command name (which
// may hold blanks), the state first; empty when the process is gone.
std::vector<std::string> statFields(int pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
    FILE* f = std::fopen(path, "re");
    if (!f) return {};
    char text[1024];
    const size_t size = std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    text[size] = 0;
    const char* close = std::strrchr(text, ')');
    std::vector<std::string> fields;
    if (!close) return fields;
    for (const char* at = close + 1; *at;) {
        while (*at == ' ') ++at;
        const char* end = at;
        while (*end && *end != ' ' && *end != '\n') ++end;
        if (end > at) fields.emplace_back(at, end);
        if (!*end || *end == '\n') break;
        at = end;
    }
    return fields;
}

uint64_t field(const std::vector<std::string>& fields, size_t index) {
    return index < fields.size() ? std::strtoull(fields[index].c_str(), nullptr, 10) : 0;
}

}  // namespace

uint64_t ProcessStartTime(int pid) {
    // Field 22 of the file: the 20th after the name.
    return pid > 0 ? field(statFields(pid), 19) : 0;
}

bool SignalProcessStartedAt(int pid, uint64_t started, int signal) {
    if (pid <= 0 || started == 0) return false;
#if defined(SYS_pidfd_open) && defined(SYS_pidfd_send_signal)
    // The descriptor holds on to the process it was opened for: checked
    // through it, the signal cannot go to a later one with the same ID.
    const int fd = int(syscall(SYS_pidfd_open, pid, 0));
    if (fd >= 0) {
        const bool same = ProcessStartTime(pid) == started;
        const bool sent = same && syscall(SYS_pidfd_send_signal, fd, signal, nullptr, 0) == 0;
        close(fd);
        return sent;
    }
    if (errno != ENOSYS) return false;
#endif
    return ProcessStartTime(pid) == started && kill(pid, signal) == 0;
}

uint64_t MainThreadWorkDone(int pid) {
    if (pid <= 0) return 0;
    // Its time on a processor, in nanoseconds; other threads (a heartbeat,
    // the network's readers) run on while the main thread is stuck.
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/task/%d/schedstat", pid, pid);
    FILE* f = std::fopen(path, "re");
    if (!f) return 0;
    unsigned long long ran = 0;
    const bool read = std::fscanf(f, "%llu", &ran) == 1;
    std::fclose(f);
    if (!read) return 0;
    uint64_t work = ran;
    // A thread writing a file on a starved machine may do so with hardly
    // any processor time.
    std::snprintf(path, sizeof path, "/proc/%d/task/%d/io", pid, pid);
    if (FILE* io = std::fopen(path, "re")) {
        char line[128];
        while (std::fgets(line, sizeof line, io))
            if (std::strncmp(line, "rchar:", 6) == 0 || std::strncmp(line, "wchar:", 6) == 0)
                work += std::strtoull(line + 6, nullptr, 10);
        std::fclose(io);
    }
    // Never 0 for a thread that runs.
    return work + 1;
}
