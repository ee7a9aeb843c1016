// The system calls of HeldFolderCalls.h. Defined in the test program, they
// come before the C library's for the program and every library it loads;
// each finds the C library's own with dlsym(RTLD_NEXT).

#include "support/HeldFolderCalls.h"

#include <QFile>

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

// One state for the whole program, shared by the caught calls on whatever thread they run and by
// the HeldFolderCalls object. All its fields are read and written under `lock`; gArmed stands
// outside so that calls can pass without locking while no folder is held.
struct Hold {
    std::mutex lock;
    std::condition_variable released;
    std::string folder;  // without a trailing slash
    pthread_t mainThread{};
    bool open = false;
    int letGoAfterMs = 0;
    // The calls held; none named: every one.
    std::vector<std::string> calls;
    // Counts calls that began to wait. It does not go down when they go on, and starts again at 0
    // with the next hold.
    int held = 0;
    QStringList onMainThread;
};

// Read by every call of the program: set while a folder is held.
std::atomic<bool> gArmed{false};

Hold& hold() {
    // Leaked: a held worker may wake after the program's statics are gone.
    static Hold* h = new Hold;
    return *h;
}

// Compares bytes and resolves nothing. The character after the folder's name must end the path or
// be a slash: with "/mnt/a" held, "/mnt/a" and "/mnt/a/x" match, "/mnt/ab" does not. path[n] is
// read after the first n bytes are known to match, so it never lies past the path's end.
bool inFolder(const std::string& folder, const char* path) {
    const size_t n = folder.size();
    return std::strncmp(path, folder.c_str(), n) == 0 && (path[n] == '\0' || path[n] == '/');
}

// Holds the call when `path` lies in the held folder.
void meet(const char* call, const char* path) {
    // The quick way out, without the lock. The acquire pairs with the constructor's release store,
    // so a thread that sees true also sees the folder filled in. A null path, which realpath and
    // others may be given, goes on to the C library to answer.
    if (!gArmed.load(std::memory_order_acquire) || !path) return;
    Hold& h = hold();
    // The lock is not recursive and is taken before the path is compared. Nothing run under it may
    // therefore make a caught call while armed, even for a path elsewhere, or the thread would
    // wait for itself.
    std::unique_lock lock(h.lock);
    if (h.open || !inFolder(h.folder, path)) return;
    // Comes before the filter on `calls`, so that a call on the main thread is noted even when its
    // name is not among those held.
    if (pthread_equal(pthread_self(), h.mainThread)) {
        h.onMainThread << QStringLiteral("%1 %2").arg(QLatin1String(call),
                                                      QString::fromLocal8Bit(path));
        return;
    }
    // Names are compared whole with the one each wrapper passes: "open" in the list does not hold
    // open64 or openat.
    if (!h.calls.empty() && std::find(h.calls.begin(), h.calls.end(), call) == h.calls.end()) return;
    // Counted before the wait, so that a test can poll held() to learn that a worker is stuck. The
    // wait gives up the lock, which lets held() and further calls in meanwhile.
    ++h.held;
    h.released.wait_for(lock, std::chrono::milliseconds(h.letGoAfterMs), [&] { return h.open; });
}

// The mode an open call is given only when its flags may make a file.
mode_t modeOf(int flags, va_list args) {
    return flags & (O_CREAT | O_TMPFILE) ? mode_t(va_arg(args, int)) : 0;
}

// RTLD_NEXT looks past the object this code is in, so the wrapper does not find itself and
// recurse. The cast is unchecked: Fn must match the C library's signature exactly.
template <typename Fn>
Fn real(const char* name) {
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

}  // namespace

HeldFolderCalls::HeldFolderCalls(const QString& folder, int letGoAfterMs, const QStringList& calls) {
    Hold& h = hold();
    {
        std::lock_guard lock(h.lock);
        // Encoded as Qt encodes file names for the system, since the caught calls compare raw
        // bytes. A trailing slash goes because inFolder looks for the slash itself: "/mnt/a/"
        // becomes "/mnt/a".
        h.folder = QFile::encodeName(folder).toStdString();
        while (h.folder.size() > 1 && h.folder.back() == '/') h.folder.pop_back();
        // The thread that makes the object is taken for the main one, the one whose calls are
        // noted and not held.
        h.mainThread = pthread_self();
        h.open = false;
        h.letGoAfterMs = letGoAfterMs;
        h.calls.clear();
        for (const QString& call : calls) h.calls.push_back(call.toStdString());
        h.held = 0;
        h.onMainThread.clear();
    }
    // Comes last: a call that sees the flag must find the new folder, counts and list, not those
    // of an earlier hold.
    gArmed.store(true, std::memory_order_release);
}

// Releases before disarming, so that a test that ends early leaves no worker waiting for the time
// limit.
HeldFolderCalls::~HeldFolderCalls() {
    release();
    gArmed.store(false, std::memory_order_release);
}

void HeldFolderCalls::release() {
    Hold& h = hold();
    {
        std::lock_guard lock(h.lock);
        // Set under the lock, so that a worker between its check of `open` and its wait cannot
        // miss the wake-up. gArmed stays true: later calls still come to meet() and pass there.
        h.open = true;
    }
    h.released.notify_all();
}

int HeldFolderCalls::held() const {
    std::lock_guard lock(hold().lock);
    return hold().held;
}

QStringList HeldFolderCalls::onMainThread() const {
    std::lock_guard lock(hold().lock);
    return hold().onMainThread;
}

extern "C" {

// The pattern of all the calls below: wait in meet() if the path is held, then let the C library
// do the work, so its result and errno reach the caller untouched. The next definition is looked
// up once, at the first call; C++ makes that initialization safe between threads.
int stat(const char* path, struct stat* buf) noexcept {
    meet("stat", path);
    static const auto next = real<int (*)(const char*, struct stat*)>("stat");
    return next(path, buf);
}

int stat64(const char* path, struct stat64* buf) noexcept {
    meet("stat64", path);
    static const auto next = real<int (*)(const char*, struct stat64*)>("stat64");
    return next(path, buf);
}

int lstat(const char* path, struct stat* buf) noexcept {
    meet("lstat", path);
    static const auto next = real<int (*)(const char*, struct stat*)>("lstat");
    return next(path, buf);
}

int lstat64(const char* path, struct stat64* buf) noexcept {
    meet("lstat64", path);
    static const auto next = real<int (*)(const char*, struct stat64*)>("lstat64");
    return next(path, buf);
}

// A call on a descriptor with an empty path passes, since an empty string does not begin with the
// held folder's name.
int statx(int dirfd, const char* path, int flags, unsigned int mask, struct statx* buf) noexcept {
    meet("statx", path);
    static const auto next =
        real<int (*)(int, const char*, int, unsigned int, struct statx*)>("statx");
    return next(dirfd, path, flags, mask, buf);
}

int access(const char* path, int mode) noexcept {
    meet("access", path);
    static const auto next = real<int (*)(const char*, int)>("access");
    return next(path, mode);
}

int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    meet("open", path);
    static const auto next = real<int (*)(const char*, int, ...)>("open");
    // The mode goes along every time; the C library looks at it only when the flags may make a
    // file.
    return next(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    meet("open64", path);
    static const auto next = real<int (*)(const char*, int, ...)>("open64");
    return next(path, flags, mode);
}

int openat(int dirfd, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    meet("openat", path);
    static const auto next = real<int (*)(int, const char*, int, ...)>("openat");
    return next(dirfd, path, flags, mode);
}

int openat64(int dirfd, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    meet("openat64", path);
    static const auto next = real<int (*)(int, const char*, int, ...)>("openat64");
    return next(dirfd, path, flags, mode);
}

int fstatat(int dirfd, const char* path, struct stat* buf, int flags) noexcept {
    meet("fstatat", path);
    static const auto next = real<int (*)(int, const char*, struct stat*, int)>("fstatat");
    return next(dirfd, path, buf, flags);
}

int fstatat64(int dirfd, const char* path, struct stat64* buf, int flags) noexcept {
    meet("fstatat64", path);
    static const auto next = real<int (*)(int, const char*, struct stat64*, int)>("fstatat64");
    return next(dirfd, path, buf, flags);
}

int faccessat(int dirfd, const char* path, int mode, int flags) noexcept {
    meet("faccessat", path);
    static const auto next = real<int (*)(int, const char*, int, int)>("faccessat");
    return next(dirfd, path, mode, flags);
}

int mkdir(const char* path, mode_t mode) noexcept {
    meet("mkdir", path);
    static const auto next = real<int (*)(const char*, mode_t)>("mkdir");
    return next(path, mode);
}

int inotify_add_watch(int fd, const char* path, uint32_t mask) noexcept {
    meet("inotify_add_watch", path);
    static const auto next = real<int (*)(int, const char*, uint32_t)>("inotify_add_watch");
    return next(fd, path, mask);
}

DIR* opendir(const char* path) {
    meet("opendir", path);
    static const auto next = real<DIR* (*)(const char*)>("opendir");
    return next(path);
}

// `resolved` may be null, in which case the C library allocates the result and the caller frees
// it; passing both through keeps that contract.
char* realpath(const char* path, char* resolved) noexcept {
    meet("realpath", path);
    static const auto next = real<char* (*)(const char*, char*)>("realpath");
    return next(path, resolved);
}

long pathconf(const char* path, int name) noexcept {
    meet("pathconf", path);
    static const auto next = real<long (*)(const char*, int)>("pathconf");
    return next(path, name);
}

int statvfs(const char* path, struct statvfs* buf) noexcept {
    meet("statvfs", path);
    static const auto next = real<int (*)(const char*, struct statvfs*)>("statvfs");
    return next(path, buf);
}

int statvfs64(const char* path, struct statvfs64* buf) noexcept {
    meet("statvfs64", path);
    static const auto next = real<int (*)(const char*, struct statvfs64*)>("statvfs64");
    return next(path, buf);
}

ssize_t readlink(const char* path, char* buf, size_t size) noexcept {
    meet("readlink", path);
    static const auto next = real<ssize_t (*)(const char*, char*, size_t)>("readlink");
    return next(path, buf, size);
}

}  // extern "C"
