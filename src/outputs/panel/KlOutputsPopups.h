#pragma once

#include <QColor>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <cstdint>
#include <set>
#include <vector>

class MixRectangle;

// What the output, DeckLink mode and mastering pop-ups of one Outputs list
// row hold, worked out from the graphics environment and DeckLink list the
// Outputs tab monitor keeps; the rows show it. Headless; main thread only.
class KlOutputsPopups {
public:
    static constexpr int kNoDisplayTag = -1;
    static constexpr int kUseParentTag = 0;
    static constexpr int kNdiTag = 99;
    static constexpr int kDeckLinkTagBase = 100;
    static constexpr int kNoTag = -1000;  // headings and missing devices

    struct Item {
        QString prefix;        // "%d: ", or empty
        QString text;          // shown after the prefix, in `colour`
        QColor colour;         // invalid: the normal text colour
        int tag = kNoTag;
        bool enabled = true;
        bool separator = false;
        QString title() const { return prefix + text; }
    };

    struct DisplayPopup {
        std::vector<Item> items;
        int selectedTag = kNoTag;  // kNoTag: the last item (a missing device)
        bool warningShown = false;
        QString warningToolTip;
        int warnings = 0;  // what this row adds to the list's count
        // The DeckLink mode pop-up: made once any DeckLink is about, shown
        // only for a DeckLink output (then the output pop-up is narrowed).
        bool hasModePopup = false;
        bool modeShown = false;
        QStringList modes;
        int selectedMode = -1;
    };

    struct MasteringPopup {
        std::vector<Item> items;
        int selectedTag = 0;
        QString status;  // empty: none
        bool warning = false;
    };

    // The environment and lists a row is filled from. `screenIndexSet`
    // remembers every display index seen (it starts with 0 to 8);
    // `uidIndexSet` gets the indexes the environment reports now.
    struct Sources {
        const QVariantMap* environment = nullptr;  // null: none yet
        const QVariantList* decklinkInterfaces = nullptr;
        QVariantList decklinkHistory;  // the user default "decklinkHistory"
        std::set<int>* screenIndexSet = nullptr;
        std::set<int>* uidIndexSet = nullptr;
        bool outputsPanel = true;
    };

    static DisplayPopup displayPopup(const MixRectangle& mix, const MixRectangle* parent,
                                     const Sources& sources);
    static MasteringPopup masteringPopup(const MixRectangle& mix, int masterCount, bool outputsPanel);
    // The list's warnings: one for no mixes, then each row's and each patch
    // warning.
    static int countWarnings(const std::vector<MixRectangle*>& mixes, const Sources& sources,
                             int masterCount);
    // "no warnings" or the count.
    static QString warningLabel(int warnings);

    static std::set<int> initialScreenIndexSet();
    // The display entries of an environment, ascending by "screen_index".
    static QVariantList sortedDisplays(const QVariantMap& environment);
};

// YES for an output whose master number is above the server's master count.
bool patchWarning(const MixRectangle& mix);
bool patchWarning(const MixRectangle& mix, int masterCount);
// A 64-bit identifier of the server's replies, which may arrive as a signed
// integer (two's complement) or a text; 0 when it is neither.
uint64_t deckLinkUid(const QVariant& value);
// The DeckLink interface whose "output_index" is that, or null.
const QVariantMap* interfaceAtOutputIndex(const QVariantList& interfaces, int outputIndex,
                                          QVariantMap* storage);
// Ascending "screen_index"; equal when either has none.
bool SortByScreenIndex(const QVariantMap& a, const QVariantMap& b);
