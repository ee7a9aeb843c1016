#include "foundation/VWindowClaims.h"

#include "foundation/OmLog.h"
#include "platform/AtomicFileWriter.h"
#include "platform/BoundedRegularFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include <cerrno>
#include <csignal>
#include <limits>

#include <unistd.h>

namespace {

// A claims file holds a few lines; anything longer is no file of ours.
constexpr qint64 kMaxClaimsFile = 4096;

bool processRuns(qint64 pid) {
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

}  // namespace

VWindowClaims::VWindowClaims(const QString& lockOrSocketPath) {
    const QFileInfo beside(lockOrSocketPath);
    folder_ = beside.path() + '/' + beside.completeBaseName() + ".windows";
    file_ = folder_ + '/' + QString::number(getpid());
}

VWindowClaims::~VWindowClaims() {
    if (!mine_.isEmpty()) QFile::remove(file_);
}

void VWindowClaims::setClaims(const QList<Claim>& claims) {
    bool same = claims.size() == mine_.size();
    for (qsizetype i = 0; same && i < claims.size(); ++i)
        same = claims[i].frame == mine_[i].frame && claims[i].since == mine_[i].since;
    if (same) return;
    mine_ = claims;
    if (claims.isEmpty()) {
        QFile::remove(file_);
        return;
    }
    // The folder is the user's alone, as the runtime folder it stands in.
    QDir().mkpath(folder_);
    QFile::setPermissions(folder_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QByteArray text;
    for (const Claim& c : claims)
        text += QByteArray::number(c.frame.x()) + ' ' + QByteArray::number(c.frame.y()) + ' ' +
                QByteArray::number(c.frame.width()) + ' ' + QByteArray::number(c.frame.height()) +
                ' ' + QByteArray::number(c.since) + '\n';
    // Read whole or not at all by the other processes: one that cannot be
    // written leaves the last one whole until the next change.
    QString reason;
    if (!AtomicFileWriter::writeFile(file_, text, &reason))
        OmLogNoFlood(kOmLogWarning, "Window claims %s not written: %s\n", qPrintable(file_), qPrintable(reason));
}

QList<VWindowClaims::Claim> VWindowClaims::others() const {
    QList<Claim> claims;
    QDir folder(folder_);
    // Whatever stands there, folders and devices too: what is no claims
    // file is said, not passed over unseen.
    for (const QString& name :
         folder.entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot)) {
        bool numbered = false;
        const qint64 pid = name.toLongLong(&numbered);
        if (!numbered || pid == getpid()) continue;
        if (!processRuns(pid)) {
            folder.remove(name);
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
        for (const QByteArray& line : text->split('\n')) {
            const QList<QByteArray> n = line.split(' ');
            if (n.size() != 5) continue;
            bool ok[5] = {};
            const QRect frame(n[0].toInt(&ok[0]), n[1].toInt(&ok[1]), n[2].toInt(&ok[2]),
                              n[3].toInt(&ok[3]));
            const qint64 since = n[4].toLongLong(&ok[4]);
            // Far past any screen, a frame's edges would overflow when placed against.
            constexpr int kFar = 1 << 20;
            const bool onAScreen = qAbs(frame.x()) < kFar && qAbs(frame.y()) < kFar &&
                                   frame.width() < kFar && frame.height() < kFar;
            if (ok[0] && ok[1] && ok[2] && ok[3] && ok[4] && !frame.isEmpty() && onAScreen &&
                since >= 0)
                claims.push_back({frame, since});
        }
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
