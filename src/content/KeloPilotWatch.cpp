#include "content/KeloPilotWatch.h"

#include "foundation/OmLog.h"
#include "platform/BackgroundWork.h"
#include "platform/BoundedRegularFile.h"
#include "platform/PropertyList.h"

#include <QDir>
#include <QFileInfo>
#include <QVariantMap>

#include <optional>
#include <utility>
#include <vector>

namespace {

constexpr char kPilotProgram[] = "KeloPilot";
// A preferences file of a few keys; anything longer is not read.
constexpr qint64 kMaxPreferences = 1024 * 1024;

}  // namespace

struct KeloPilotWatch::State {
    QString preferencesPath;
    Found last;
    // Those waiting for the look under way; empty while none runs.
    std::vector<std::function<void(const Found&)>> waiting;
    bool looking = false;
    // Said once until it changes: menus open often.
    QString lastWhy;
};

KeloPilotWatch::KeloPilotWatch(QString preferencesPath) : state_(std::make_shared<State>()) {
    state_->preferencesPath = std::move(preferencesPath);
}

KeloPilotWatch::~KeloPilotWatch() = default;

const KeloPilotWatch::Found& KeloPilotWatch::lastFound() const {
    return state_->last;
}

void KeloPilotWatch::look(std::function<void(const Found&)> then) {
    if (then) state_->waiting.push_back(std::move(then));
    if (std::exchange(state_->looking, true)) return;
    auto found = std::make_shared<Found>();
    auto why = std::make_shared<QString>();
    std::weak_ptr<State> alive = state_;
    BackgroundWork::start(
        [path = state_->preferencesPath, found, why](BackgroundWork&) { *found = lookNow(path, why.get()); },
        [alive, found, why](BackgroundWork::Outcome, const QString&) {
            const std::shared_ptr<State> state = alive.lock();
            if (!state) return;
            state->looking = false;
            state->last = *found;
            if (*why != state->lastWhy && !why->isEmpty())
                OmLog::log(kOmLogWarning, "[Content] Kelo Pilot preferences %s not read: %s\n",
                           qPrintable(state->preferencesPath), qPrintable(*why));
            state->lastWhy = *why;
            // A callback may look again; it starts a look of its own.
            for (const auto& then : std::exchange(state->waiting, {})) then(*found);
        },
        BackgroundWork::Thread::Own);
}

KeloPilotWatch::Found KeloPilotWatch::lookNow(const QString& preferencesPath, QString* why) {
    Found found;
    QString unread;
    if (const std::optional<QByteArray> bytes = readBoundedRegularFile(preferencesPath, kMaxPreferences, &unread))
        found.launchPath = PropertyList::read(*bytes).toMap().value(QStringLiteral("lastLaunchPath")).toString();
    if (why) *why = unread;
    const QString expected =
        found.launchPath.isEmpty() ? QString() : QFileInfo(found.launchPath).canonicalFilePath();
    const QDir proc(QStringLiteral("/proc"));
    for (const QString& pid : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (pid.isEmpty() || !pid.front().isDigit()) continue;
        const QString exe = QFileInfo(proc.filePath(pid + "/exe")).symLinkTarget();
        if (exe.isEmpty()) continue;
        if ((!expected.isEmpty() && exe == expected) || QFileInfo(exe).fileName() == kPilotProgram)
            ++found.running;
    }
    return found;
}
