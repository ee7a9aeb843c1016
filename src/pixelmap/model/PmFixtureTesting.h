#pragma once

#include "pixelmap/model/PmTestingPayload.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <optional>
#include <vector>

class KlE_Control_Status;
class PixelMapModel;
class PmContext;
class PmFixture;

// What fixture testing asks of the editor around it. The defaults suit a
// headless editor without a session. Main thread only.
class PmFixtureTestingDelegate {
public:
    virtual ~PmFixtureTestingDelegate() = default;
    // The server of the running session; empty offline.
    virtual QString sessionKelo() { return {}; }
    virtual bool isEditorVisible() { return true; }
    virtual bool isFileManagerBusy() { return false; }
    // Saves the document, which gives it a new "uuid".
    virtual void saveDocument() {}
    // The patch list's selected rows, ascending.
    virtual QList<int> patchListSelection() { return {}; }
    virtual void selectAllPatchListRows() {}
    // Marks the tested rows in the patch list; -1: no flash row.
    virtual void setSoloRows(const QList<int>& rows, int flashRow) {
        (void)rows;
        (void)flashRow;
    }
    virtual void setNeedsFullRedraw() {}
    // The test button, Next and Previous follow the state.
    virtual void testingChanged(bool testing) { (void)testing; }
    virtual bool wasRecentlyStuckOnBreakpoint() { return false; }
    // Seconds since the reference date.
    virtual double now();
};

// Fixture testing on the session server: the tested patch-list rows are sent
// once a second (command 234) while the editor was seen within 30 s, one of
// them can be stepped through as the solo, and two empty commands follow the
// end of a test. Also the auto-place scan and blackout commands. Nothing is
// sent without a session server known to the link, a document uuid or a
// context. Main thread only.
class PmFixtureTesting {
public:
    static constexpr int kCmdTesting = 234;
    static constexpr int kCmdAutoPlaceFirstPixel = 235;
    static constexpr int kCmdAutoPlaceLastPixel = 236;
    static constexpr int kCmdBlackoutOn = 237;
    static constexpr int kCmdBlackoutOff = 238;
    // Solo values above this mean none.
    static constexpr uint16_t kMaxSolo = 16299;
    static constexpr double kInactivityStop = 30.0;

    PmFixtureTesting(PixelMapModel& model, KlE_Control_Status* link,
                     PmFixtureTestingDelegate* delegate);

    // The document's uuid; an absent or malformed text gives nothing, so that
    // it is never sent and a save replaces it.
    static std::optional<QUuid> documentUuid(const QString& text);

    // `rows` index the patch list (fixList), ascending.
    void sendTestingCommand(int command, const QList<int>& rows, uint16_t fixtureSolo);
    void sendScanTestingCommand(int command, const QList<int>& rows, uint16_t fixtureSolo);
    void sendAutoPlaceScanCommand(int command, const std::vector<PmFixture*>& fixtures,
                                  const PmFixture* activeFixture, float masterLevel);
    void sendAutoPlaceBlackoutCommand(int command, uint32_t contextUniqueId, bool allContexts);

    // The editor's 0.1 s tick.
    void testing();
    bool isTesting() const { return testing_; }
    void setTesting(bool on);
    void updateTestingFixtureSolo();

    // The controls.
    void onTestButton(bool on);
    void onNext() { step(true); }
    void onPrevious() { step(false); }
    void setFlash(bool on) { flashSwitch_ = on; }
    bool testingFlash() const { return testingFlash_; }
    // A colour preset title, "r,g,b": fills red, green and blue; alpha stays.
    // False for a title that is not three numbers.
    bool applyColourPreset(bool highlight, const QString& title);
    PmTestingPayload::Colours& colours() { return colours_; }

    uint16_t fixtureSolo() const { return fixture_solo_; }
    const QList<int>& testingSelection() const { return testingSelection_; }
    int32_t testingPhase() const { return testingPhase_; }

private:
    enum class Kind { Testing, ScanTesting };
    void sendFixtureCommand(Kind kind, int command, const QList<int>& rows, uint16_t solo);
    // The session server's name when the link knows it; empty otherwise.
    QString sessionServer() const;
    // The uuid, or nothing after asking for a save (logged with `warning`).
    std::optional<QUuid> uuidOrSave(const QString& warning);
    PmContext* contextFor(const PmFixture* first) const;
    void step(bool forward);
    void send(int command, const QString& kelo, QByteArrayView payload);

    PixelMapModel& model_;
    KlE_Control_Status* link_;
    PmFixtureTestingDelegate* delegate_;
    PmFixtureTestingDelegate defaultDelegate_;
    PmTestingPayload testingBuilder_;
    PmTestingPayload scanBuilder_;
    PmTestingPayload autoPlaceBuilder_;
    PmTestingPayload::Colours colours_;
    std::vector<uint32_t> indices_;

    bool testing_ = false;
    uint16_t fixture_solo_ = PmTestingPayload::kNoSolo;
    uint16_t prev_fixture_solo_ = PmTestingPayload::kNoSolo;
    int32_t testingPhase_ = 0;
    int32_t testingDyingGasp_ = 0;
    double testingLastPingTime_ = 0;
    QList<int> testingSelection_;
    bool testingFlash_ = false;
    bool flashSwitch_ = false;
};
