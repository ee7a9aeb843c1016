#include "foundation/VWindowClaims.h"

#include "foundation/OmLog.h"
#include "platform/AtomicFileWriter.h"
#include "platform/BoundedRegularFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include <cerrno>
#include <csignal>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A claims file holds a few lines; anything longer is no file of ours.
constexpr qint64 kMaxClaimsFile = 4096;
// Where claims stand in an entry's name: "<pid>@<claim>+<claim>", each
// "<x>_<y>_<w>_<h>_<since>". A name holds at most this many bytes.
constexpr char kNamedClaims = '@';
constexpr qsizetype kMaxName = 255;

bool processRuns(qint64 pid) {
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

QByteArray claimWords(const VWindowClaims::Claim& c, char between) {
    return QByteArray::number(c.frame.x()) + between + QByteArray::number(c.frame.y()) + between +
           QByteArray::number(c.frame.width()) + between + QByteArray::number(c.frame.height()) +
           between + QByteArray::number(c.since);
}

// The claim a line or a name's part gives: five whole numbers, a frame
// that stands on some screen.
std::optional<VWindowClaims::Claim> claimFrom(const QByteArray& words, char between) {
    const QList<QByteArray> n = words.split(between);
    if (n.size() != 5) return std::nullopt;
    bool ok[5] = {};
    const QRect frame(n[0].toInt(&ok[0]), n[1].toInt(&ok[1]), n[2].toInt(&ok[2]), n[3].toInt(&ok[3]));
    const qint64 since = n[4].toLongLong(&ok[4]);
    // Far past any screen, a frame's edges would overflow when placed against.
    constexpr int kFar = 1 << 20;
    const bool onAScreen = qAbs(frame.x()) < kFar && qAbs(frame.y()) < kFar && frame.width() < kFar &&
                           frame.height() < kFar;
    if (ok[0] && ok[1] && ok[2] && ok[3] && ok[4] && !frame.isEmpty() && onAScreen && since >= 0)
        return VWindowClaims::Claim{frame, since};
    return std::nullopt;
}

}  // namespace

// One process's claims on their way to the disk, on a thread of their own:
// the latest wait for the write under way and replace any still waiting.
// Its fields are guarded by `lock`.
struct VWindowClaims::Writer {
    QString folder, file;
    std::mutex lock;
    std::condition_variable settled;
    std::optional<QList<Claim>> waiting;
    bool writing = false;
    // The object is gone: what the thread wrote last goes with it.
    bool closed = false;
    // The entry that holds the claims in its name, while the file could not
    // be written.
    QString named;

    void run() {
        std::unique_lock hold(lock);
        while (waiting && !closed) {
            const QList<Claim> claims = *std::exchange(waiting, std::nullopt);
            hold.unlock();
            write(claims);
            hold.lock();
        }
        if (closed) removeAllLocked();
        writing = false;
        settled.notify_all();
    }

    void removeAllLocked() {
        QFile::remove(file);
        if (!named.isEmpty()) QFile::remove(std::exchange(named, QString()));
    }

    void write(const QList<Claim>& claims) {
        if (claims.isEmpty()) {
            const std::lock_guard hold(lock);
            removeAllLocked();
            return;
        }
        // The folder is the user's alone, as the runtime folder it stands in.
        QDir().mkpath(folder);
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QByteArray text;
        for (const Claim& c : claims) text += claimWords(c, ' ') + '\n';
        // Read whole or not at all by the other processes: one that cannot be
        // written leaves the last one whole until the next change.
        QString reason;
        if (AtomicFileWriter::writeFile(file, text, &reason)) {
            const std::lock_guard hold(lock);
            if (!named.isEmpty()) QFile::remove(std::exchange(named, QString()));
            return;
        }
        OmLogNoFlood(kOmLogWarning, "Window claims %s not written: %s\n", qPrintable(file), qPrintable(reason));
        // A full folder still takes an empty entry: the claims go in its
        // name, as many as it holds. The file's older claims stay beside
        // them until a write lands: a window kept clear of a frame since
        // left covers nothing.
        QByteArray name = QFile::encodeName(QFileInfo(file).fileName()) + kNamedClaims;
        for (qsizetype i = 0; i < claims.size(); ++i) {
            const QByteArray words = (i ? "+" : "") + claimWords(claims[i], '_');
            if (name.size() + words.size() > kMaxName) break;
            name += words;
        }
        const QString entry = folder + '/' + QFile::decodeName(name);
        const std::lock_guard hold(lock);
        if (entry == named) return;
        const int fd = ::open(QFile::encodeName(entry).constData(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            OmLogNoFlood(kOmLogWarning, "Window claims %s not made either: %s\n", qPrintable(entry),
                         qPrintable(AtomicFileWriter::reasonFor(errno)));
            return;
        }
        ::close(fd);
        if (!named.isEmpty()) QFile::remove(named);
        named = entry;
    }
};

QString VWindowClaims::folderFor(const QString& lockOrSocketPath) {
    const QFileInfo beside(lockOrSocketPath);
    return beside.path() + '/' + beside.completeBaseName() + ".windows";
}

std::optional<SetAsideFile> VWindowClaims::setAsideWhatIsNoFolder(const QString& lockOrSocketPath) {
    const QString folder = folderFor(lockOrSocketPath);
    // Looked at, not opened: a FIFO there would hold the start.
    struct stat st {};
    if (::lstat(QFile::encodeName(folder).constData(), &st) != 0 || S_ISDIR(st.st_mode))
        return std::nullopt;
    const QString kind =
        S_ISREG(st.st_mode) ? QStringLiteral("a file") : nonRegularFileKind(unsigned(st.st_mode));
    const QString problem =
        QStringLiteral("Window claims folder %1 unusable (%2, not a folder); %3")
            .arg(folder, kind, setDamagedFileAside(folder));
    return SetAsideFile{QStringLiteral("window claims folder"), folder, problem};
}

VWindowClaims::VWindowClaims(const QString& lockOrSocketPath)
    : writer_(std::make_shared<Writer>()) {
    folder_ = folderFor(lockOrSocketPath);
    file_ = folder_ + '/' + QString::number(getpid());
    writer_->folder = folder_;
    writer_->file = file_;
}

VWindowClaims::~VWindowClaims() {
    const std::lock_guard hold(writer_->lock);
    writer_->closed = true;
    writer_->waiting.reset();
    // A write under way removes what it wrote once it is done.
    if (!mine_.isEmpty()) writer_->removeAllLocked();
}

void VWindowClaims::setClaims(const QList<Claim>& claims) {
    bool same = claims.size() == mine_.size();
    for (qsizetype i = 0; same && i < claims.size(); ++i)
        same = claims[i].frame == mine_[i].frame && claims[i].since == mine_[i].since;
    if (same) return;
    mine_ = claims;
    const std::lock_guard hold(writer_->lock);
    writer_->waiting = claims;
    if (std::exchange(writer_->writing, true)) return;
    // Nothing waits for the thread: a folder that hangs holds it alone.
    std::thread([writer = writer_] { writer->run(); }).detach();
}

bool VWindowClaims::waitUntilWritten(int ms) const {
    std::unique_lock hold(writer_->lock);
    return writer_->settled.wait_for(hold, std::chrono::milliseconds(ms),
                                     [this] { return !writer_->writing; });
}

QList<VWindowClaims::Claim> VWindowClaims::others() const {
    QList<Claim> claims;
    QDir folder(folder_);
    // Whatever stands there, folders and devices too: what is no claims
    // file is said, not passed over unseen.
    for (const QString& name :
         folder.entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot)) {
        const qsizetype at = name.indexOf(QLatin1Char(kNamedClaims));
        bool numbered = false;
        const qint64 pid = name.left(at).toLongLong(&numbered);
        if (!numbered || pid == getpid()) continue;
        if (!processRuns(pid)) {
            folder.remove(name);
            continue;
        }
        if (at >= 0) {
            for (const QByteArray& words : QFile::encodeName(name.mid(at + 1)).split('+'))
                if (const std::optional<Claim> claim = claimFrom(words, '_')) claims.push_back(*claim);
            continue;
        }
        QString why;
        const std::optional<QByteArray> text =
            readBoundedRegularFile(folder.filePath(name), kMaxClaimsFile, &why);
        if (!text) {
            // Read again at every look, said once.
            if (!why.isEmpty() && !refused_.contains(name)) {
                refused_.insert(name);
                OmLog::log(kOmLogWarning, "Window claims %s taken for none: %s\n",
                           qPrintable(folder.filePath(name)), qPrintable(why));
            }
            continue;
        }
        refused_.remove(name);
        for (const QByteArray& line : text->split('\n'))
            if (const std::optional<Claim> claim = claimFrom(line, ' ')) claims.push_back(*claim);
    }
    return claims;
}

std::optional<QPoint> VWindowClaims::clearPlace(const QRect& frame, const QList<QRect>& obstacles,
                                                const QRect& area) {
    const auto clear = [&](const QRect& placed) {
        if (!area.contains(placed)) return false;
        for (const QRect& r : obstacles)
            if (placed.intersects(r)) return false;
        return true;
    };
    if (clear(frame)) return frame.topLeft();
    constexpr int kGap = 8;
    for (const QRect& r : obstacles) {
        if (!frame.intersects(r)) continue;
        const int x = std::clamp(r.center().x() - frame.width() / 2, area.left(),
                                 std::max(area.left(), area.right() + 1 - frame.width()));
        const int y = std::clamp(r.center().y() - frame.height() / 2, area.top(),
                                 std::max(area.top(), area.bottom() + 1 - frame.height()));
        for (const QPoint at :
             {QPoint(x, r.bottom() + 1 + kGap), QPoint(x, r.top() - kGap - frame.height()),
              QPoint(r.right() + 1 + kGap, y), QPoint(r.left() - kGap - frame.width(), y)})
            if (clear(QRect(at, frame.size()))) return at;
    }
    // Crowded: the clear place nearest to where the window stands, along
    // the edges of the screen and of the obstacles, or on a coarse grid.
    constexpr int kStep = 16;
    QList<int> xs = {frame.x(), area.left(), area.right() + 1 - frame.width()};
    QList<int> ys = {frame.y(), area.top(), area.bottom() + 1 - frame.height()};
    for (const QRect& r : obstacles)
        for (const int gap : {0, kGap}) {
            xs << r.right() + 1 + gap << r.left() - gap - frame.width();
            ys << r.bottom() + 1 + gap << r.top() - gap - frame.height();
        }
    for (int x = area.left(); x + frame.width() <= area.right() + 1; x += kStep) xs << x;
    for (int y = area.top(); y + frame.height() <= area.bottom() + 1; y += kStep) ys << y;
    std::optional<QPoint> best;
    qint64 bestDistance = std::numeric_limits<qint64>::max();
    for (const int y : ys)
        for (const int x : xs) {
            const qint64 dx = x - frame.x(), dy = y - frame.y();
            if (dx * dx + dy * dy < bestDistance && clear(QRect(QPoint(x, y), frame.size()))) {
                bestDistance = dx * dx + dy * dy;
                best = QPoint(x, y);
            }
        }
    return best;
}
