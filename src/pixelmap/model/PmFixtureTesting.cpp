/*
 * Sends fixture test, scan and blackout commands to the session server and runs the timing of a
 * test. The editor's tick drives testing(), which acts on one tick in ten: it stops an idle test,
 * takes the patch-list selection from the delegate and passes it to sendFixtureCommand. That turns
 * rows into positions within one context, and a payload builder makes the bytes for send(). The
 * button and the step controls set testingPhase_ to 0 before calling testing(), so their change
 * goes out at once. setTesting() resets the solo, phase and countdown that the tick reads.
 */
#include "pixelmap/model/PmFixtureTesting.h"

#include "foundation/KeloPrintfLog.h"
#include "pixelmap/model/PixelMapModel.h"
#include "pixelmap/model/PmLogPanel.h"
#include "serverlink/KlE_Control_Status.h"

#include <QDateTime>
#include <QRegularExpression>

#include <unordered_map>

namespace {

void logPanel(const QString& text, OmLogLevel level = kOmLogInfo) {
    PmLogPanel::shared().log(level, text);
}

}  // namespace

double PmFixtureTestingDelegate::now() {
    static const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    return double(reference.msecsTo(QDateTime::currentDateTimeUtc())) / 1000.0;
}

PmFixtureTesting::PmFixtureTesting(PixelMapModel& model, KlE_Control_Status* link,
                                   PmFixtureTestingDelegate* delegate)
    : model_(model), link_(link), delegate_(delegate ? delegate : &defaultDelegate_) {}

// QUuid::fromString gives a null uuid for text it cannot parse, so the isNull test turns malformed
// text into nothing. The accepted lengths are 32 hex digits plus 4 hyphens, 36, or 38 with both
// braces.
std::optional<QUuid> PmFixtureTesting::documentUuid(const QString& text) {
    // Only the whole canonical text, with or without braces: the parser
    // would take a prefix of a longer text.
    const QString trimmed = text.trimmed();
    const bool braced = trimmed.startsWith(QLatin1Char('{')) && trimmed.endsWith(QLatin1Char('}'));
    if (trimmed.size() != (braced ? 38 : 36)) return std::nullopt;
    const QUuid uuid = QUuid::fromString(trimmed);
    if (uuid.isNull()) return std::nullopt;
    return uuid;
}

// A name that is not empty also means link_ is set, which send() relies on because it does not
// check the pointer. Senders must therefore return on an empty name first.
QString PmFixtureTesting::sessionServer() const {
    const QString kelo = delegate_->sessionKelo();
    if (kelo.isEmpty() || !link_ || !link_->keloObjectForName(kelo)) return {};
    return kelo;
}

// Even when a save is asked for, this call returns nothing and the caller drops its command; a
// later one finds the new uuid. While the file manager is busy there is neither a warning nor a
// save, so the once-a-second test simply tries again.
std::optional<QUuid> PmFixtureTesting::uuidOrSave(const QString& warning) {
    if (std::optional<QUuid> uuid = documentUuid(model_.pixelMapFile().uuid())) return uuid;
    if (!delegate_->isFileManagerBusy()) {
        logPanel(warning, kOmLogWarning);
        delegate_->saveDocument();
    }
    return std::nullopt;
}

// The selected context wins over the fixture's own, so fixtures of another context are later not
// found in it and are left out.
PmContext* PmFixtureTesting::contextFor(const PmFixture* first) const {
    if (PmContext* selected = model_.selectedContext()) return selected;
    return first ? model_.contextForUniqueId(first->mContext_unique_id()) : nullptr;
}

void PmFixtureTesting::send(int command, const QString& kelo, QByteArrayView payload) {
    link_->sendKeloRemoteCommand(command, kelo, payload.toByteArray());
}

void PmFixtureTesting::sendTestingCommand(int command, const QList<int>& rows, uint16_t solo) {
    sendFixtureCommand(Kind::Testing, command, rows, solo);
}

void PmFixtureTesting::sendScanTestingCommand(int command, const QList<int>& rows, uint16_t solo) {
    sendFixtureCommand(Kind::ScanTesting, command, rows, solo);
}

void PmFixtureTesting::sendFixtureCommand(Kind kind, int command, const QList<int>& rows,
                                          uint16_t solo) {
    if (command == 0) return;
    const QString kelo = sessionServer();
    if (kelo.isEmpty()) return;
    const std::vector<PmFixture*>& list = model_.fixList();
    std::vector<PmFixture*> fixtures;
    fixtures.reserve(size_t(rows.size()));
    // One bad row refuses the whole command, before a save can be asked for or any solo mark
    // changes.
    for (int row : rows) {
        if (row < 0 || size_t(row) >= list.size()) {
            logPanel(kind == Kind::Testing
                         ? QStringLiteral("Cannot send testing command. Selection invalid.")
                         : QStringLiteral("Cannot send scan testing command. Selection invalid."));
            return;
        }
        fixtures.push_back(list[size_t(row)]);
    }
    const std::optional<QUuid> uuid =
        uuidOrSave(QStringLiteral("Warning: UUID missing. Adding UUID to .pmap file for testing"));
    if (!uuid) return;
    PmContext* context = contextFor(fixtures.empty() ? nullptr : fixtures.front());
    const uint32_t contextId = context ? uint32_t(context->unique_id()) : 0;

    // Cleared first because the buffer is shared between commands. With too many rows or no
    // context it stays empty, and the command still goes out without fixtures. The empty commands
    // that end a test also take this path.
    indices_.clear();
    if (rows.size() > PmTestingPayload::kMaxFixtures) {
        logPanel(QStringLiteral("Warning: Cannot test more than 16300 fixtures at once"), kOmLogWarning);
    } else if (context) {
        std::unordered_map<const PmFixture*, uint32_t> position;
        position.reserve(context->fixtures().size());
        uint32_t i = 0;
        // The payload names fixtures by their position in the context, not by patch-list row, so
        // the map gives each lookup without searching the context again.
        for (const auto& fixture : context->fixtures()) position.emplace(fixture.get(), i++);
        std::vector<PmFixture*> included;
        for (PmFixture* fixture : fixtures) {
            const auto found = position.find(fixture);
            if (found == position.end()) continue;
            indices_.push_back(found->second);
            included.push_back(fixture);
        }
        // Here solo is a position among the included fixtures, not a row number. With three
        // included and solo 1, the second gets 1 and the others 0; a single fixture gets 1
        // whatever the solo is.
        if (kind == Kind::Testing)
            for (size_t p = 0; p < included.size(); ++p)
                included[p]->setTestingSoloCookie(uint16_t(p) == solo || included.size() == 1 ? 1 : 0);
    }
    send(command, kelo,
         kind == Kind::Testing ? testingBuilder_.testing(contextId, *uuid, indices_, solo, colours_)
                               : scanBuilder_.scanTesting(contextId, *uuid, indices_, solo));
}

void PmFixtureTesting::sendAutoPlaceScanCommand(int command, const std::vector<PmFixture*>& fixtures,
                                                const PmFixture* activeFixture, float masterLevel) {
    if (command == 0) return;
    const QString kelo = sessionServer();
    if (kelo.isEmpty()) return;
    // Blackout needs only a context id, so it leaves before the uuid check and cannot cause a
    // save.
    if (command == kCmdBlackoutOn || command == kCmdBlackoutOff) {
        if (PmContext* context = contextFor(fixtures.empty() ? nullptr : fixtures.front()))
            sendAutoPlaceBlackoutCommand(command, uint32_t(context->unique_id()), true);
        return;
    }
    const std::optional<QUuid> uuid =
        uuidOrSave(QStringLiteral("Warning: UUID missing. Adding UUID to .pmap file for testing"));
    if (!uuid) return;
    PmContext* context = contextFor(fixtures.empty() ? nullptr : fixtures.front());
    if (!context) return;
    std::unordered_map<const PmFixture*, uint32_t> position;
    uint32_t i = 0;
    for (const auto& fixture : context->fixtures()) position.emplace(fixture.get(), i++);
    indices_.clear();
    uint16_t active = PmTestingPayload::kNoActive;
    for (const PmFixture* fixture : fixtures) {
        const auto found = position.find(fixture);
        if (found == position.end()) continue;
        // Tested before adding, so exactly kMaxFixtures fixtures pass without a warning. Beyond
        // that the first kMaxFixtures are still sent, whereas sendFixtureCommand sends none.
        if (indices_.size() == size_t(PmTestingPayload::kMaxFixtures)) {
            logPanel(QStringLiteral("Warning: Cannot test more than 16300 fixtures at once"), kOmLogWarning);
            break;
        }
        // The active fixture is given as its place in indices_, so skipped fixtures do not count.
        // If it is listed twice, the first place is kept.
        if (fixture == activeFixture && active == PmTestingPayload::kNoActive)
            active = uint16_t(indices_.size());
        indices_.push_back(found->second);
    }
    if (indices_.empty()) return;
    send(command, kelo,
         autoPlaceBuilder_.autoPlaceScan(uint32_t(context->unique_id()), *uuid, indices_, active,
                                         masterLevel));
}

void PmFixtureTesting::sendAutoPlaceBlackoutCommand(int command, uint32_t contextUniqueId,
                                                    bool allContexts) {
    if (command != kCmdBlackoutOn && command != kCmdBlackoutOff) return;
    const QString kelo = sessionServer();
    if (kelo.isEmpty()) return;
    kelo::printf("PixelMapUI: sendAutoPlaceBlackoutCommand cmd=%d ctx=%d allContexts=%d\n", command,
                 int(contextUniqueId), int(allContexts));
    send(command, kelo, autoPlaceBuilder_.blackout(contextUniqueId, allContexts));
}

void PmFixtureTesting::testing() {
    if (delegate_->sessionKelo().isEmpty()) {
        if (testing_) setTesting(false);
        return;
    }
    if (!testing_) {
        // setTesting(false) leaves 3 here. The next ticks count to 2 and 1, sending an empty
        // command each time, and the third reaches 0 and sends nothing.
        if (testingDyingGasp_ > 0 && --testingDyingGasp_ != 0)
            sendTestingCommand(kCmdTesting, {}, PmTestingPayload::kNoSolo);
        return;
    }
    testingDyingGasp_ = 0;
    // The phase runs 1 to 10 and work is done only at 1. From 0 the next call gives 1, so a reset
    // phase acts at once; from 10 it wraps to 1.
    testingPhase_ = testingPhase_ % 10 + 1;
    if (testingPhase_ != 1) return;
    if (flashSwitch_) {
        testingFlash_ = !testingFlash_;
        delegate_->testingChanged(true);
    }
    const double now = delegate_->now();
    // Zero means the editor has not been seen in this test, so the limit does not apply yet. If it
    // was last seen at 100.0, the first check after 130.0 stops the test.
    if (testingLastPingTime_ != 0 && now > testingLastPingTime_ + kInactivityStop) {
        setTesting(false);
        logPanel(delegate_->wasRecentlyStuckOnBreakpoint()
                     ? QStringLiteral("Note: turned off pixel map testing due to more than 30 "
                                      "seconds of inactivity.")
                     : QStringLiteral("Note: turned off pixel map testing due to more than 30 "
                                      "seconds away from pixel map tab."),
                 kOmLogWarning);
        return;
    }
    // Stamped only while visible and after the check, so time spent hidden adds up from the last
    // sighting.
    if (delegate_->isEditorVisible()) testingLastPingTime_ = now;
    const QList<int> selection = delegate_->patchListSelection();
    if (selection != testingSelection_) {
        testingSelection_ = selection;
        delegate_->setSoloRows(testingSelection_, -1);
        delegate_->setNeedsFullRedraw();
    }
    if (!uuidOrSave(QStringLiteral("Warning: UUID missing.  Adding UUID to .pmap file for testing")))
        return;
    const size_t count = model_.fixList().size();
    for (int row : testingSelection_)
        if (row < 0 || size_t(row) >= count) {
            logPanel(QStringLiteral("Cannot test.  Selection invalid."));
            return;
        }
    PmFixture::incrementTestingSoloCookie();
    sendTestingCommand(kCmdTesting, testingSelection_, fixture_solo_);
}

void PmFixtureTesting::setTesting(bool on) {
    // A repeated call with the same state must not reset the solo or start the closing countdown
    // again.
    if (on == testing_) return;
    testing_ = on;
    fixture_solo_ = PmTestingPayload::kNoSolo;
    testingPhase_ = 0;
    // Starting a test cancels closing commands still due from the previous one.
    testingDyingGasp_ = 0;
    if (!on) {
        PmFixture::clearTestingSoloActive();
        testingSelection_.clear();
        delegate_->setSoloRows({}, -1);
        testingDyingGasp_ = 3;
        testingLastPingTime_ = 0;
    }
    delegate_->testingChanged(on);
    delegate_->setNeedsFullRedraw();
}

void PmFixtureTesting::updateTestingFixtureSolo() {
    // The new solo is compared with the one seen at the last call, so a redraw is asked for only
    // when it changed.
    if (fixture_solo_ > kMaxSolo) PmFixture::clearTestingSoloActive();
    const bool wasNone = prev_fixture_solo_ > kMaxSolo;
    const bool isNone = fixture_solo_ > kMaxSolo;
    if (fixture_solo_ != prev_fixture_solo_ || wasNone != isNone) delegate_->setNeedsFullRedraw();
    prev_fixture_solo_ = fixture_solo_;
}

void PmFixtureTesting::onTestButton(bool on) {
    setTesting(on);
    testingPhase_ = 0;
    testingFlash_ = false;
    // When switching on, this sends the first test command without waiting for a tick; when
    // switching off, it sends the first of the empty closing commands.
    testing();
    updateTestingFixtureSolo();
}

void PmFixtureTesting::step(bool forward) {
    testingPhase_ = 0;
    testingFlash_ = false;
    // The selection is empty until a running test has read it, and again after a stop. The press
    // then only selects all rows, and a running test picks them up on its next tick.
    if (testingSelection_.isEmpty()) {
        delegate_->selectAllPatchListRows();
        return;
    }
    const int n = int(testingSelection_.size());
    const int solo = fixture_solo_;
    // With 3 rows, Next goes 0, 1, 2, 0 and Previous goes from 0 to 2. A solo of none, or one past
    // a shortened selection, starts at 0 in both directions.
    int next;
    if (forward)
        next = solo + 1 < n ? solo + 1 : 0;
    else
        next = solo >= n ? 0 : (solo == 0 ? n - 1 : solo - 1);
    fixture_solo_ = uint16_t(next);
    // The solo is a position in the selection, while the flash row is the patch-list row found
    // there: with rows 4, 7, 9 and solo 1, row 7 is marked.
    delegate_->setSoloRows(testingSelection_, testingSelection_[next]);
    testing();
    updateTestingFixtureSolo();
}

bool PmFixtureTesting::applyColourPreset(bool highlight, const QString& title) {
    // The pattern is anchored at both ends, so extra text or a fourth number is refused before any
    // colour byte is written. Spaces around the numbers are allowed: "10, 20, 30" gives 10, 20 and
    // 30.
    static const QRegularExpression pattern(QStringLiteral("^\\s*(\\d+)\\s*,\\s*(\\d+)\\s*,\\s*(\\d+)\\s*$"));
    const QRegularExpressionMatch match = pattern.match(title);
    if (!match.hasMatch()) return false;
    uint8_t* target = highlight ? colours_.highlight : colours_.lowlight;
    for (int i = 0; i < 3; ++i) target[i] = uint8_t(match.captured(i + 1).toInt());
    return true;
}
