/*
 * Works out the entries, selection and warnings of one mix's output, DeckLink mode and mastering
 * pop-ups without touching a widget. displayPopup() lays down placeholders for the remembered
 * display indexes, overwrites them with the displays the environment reports, appends the NDI and
 * DeckLink entries, and then picks the selected tag. Entries of the output pop-up share one tag
 * space, so the tag ranges decide which entry a selection means. The index sets in Sources carry
 * over between calls and are changed by them; countWarnings() takes the same path for each mix, so
 * it changes them too.
 */
#include "outputs/panel/KlOutputsPopups.h"

#include "foundation/OmLog.h"
#include "hud/views/VNSViewCategory.h"
#include "outputs/panel/KlOutputsIFDEFs.h"
#include "outputs/model/MixGeometry.h"
#include "outputs/model/MixRectangle.h"

#include <algorithm>
#include <cmath>

namespace {

const QColor kGrey(128, 128, 128);
const QColor kRed(Qt::red);
// Placeholders stop at 98 because 99 is kNdiTag and DeckLink outputs start at 100; a higher
// display index would share a tag with one of those.
constexpr int kLastListedIndex = 98;

// Numbers of the server's replies: 64-bit identifiers may arrive as signed
// integers (two's complement), reals or texts.
int intOf(const QVariant& v, int fallback = 0) {
    bool ok = false;
    const int n = v.toInt(&ok);
    return ok ? n : fallback;
}

QVariantList modesOf(const QVariantMap& interface) {
    return interface.value("display_modes").toList();
}

bool hasMode(const QVariantMap& interface, const QString& code) {
    const QVariantList modes = modesOf(interface);
    return std::any_of(modes.begin(), modes.end(),
                       [&](const QVariant& m) { return m.toMap().value("mode").toString() == code; });
}

// The interface with that identifier, or null.
const QVariantMap* interfaceWithUid(const std::vector<QVariantMap>& interfaces, uint64_t uid) {
    // The result points into the vector, so it is valid only while that vector lives unchanged.
    for (const QVariantMap& i : interfaces)
        if (deckLinkUid(i.value("DeckLinkUID")) == uid) return &i;
    return nullptr;
}

std::vector<QVariantMap> dictionariesIn(const QVariantList* list) {
    std::vector<QVariantMap> out;
    if (!list) return out;
    for (const QVariant& v : *list)
        if (v.typeId() == QMetaType::QVariantMap) out.push_back(v.toMap());
    return out;
}

KlOutputsPopups::Item entry(const QString& prefix, const QString& text, int tag, bool enabled = true) {
    KlOutputsPopups::Item item;
    item.prefix = prefix;
    item.text = text;
    item.tag = tag;
    item.enabled = enabled;
    return item;
}

KlOutputsPopups::Item separator() {
    KlOutputsPopups::Item item;
    item.separator = true;
    return item;
}

// Replacing in place keeps the entry's position: a reported display 3 takes the slot of
// placeholder 3, while a display 12 not yet remembered goes to the end. Separators are skipped
// because their tag is the kNoTag default, not an identity.
void setItem(std::vector<KlOutputsPopups::Item>& items, KlOutputsPopups::Item item) {
    for (KlOutputsPopups::Item& existing : items)
        if (!existing.separator && existing.tag == item.tag) {
            existing = std::move(item);
            return;
        }
    items.push_back(std::move(item));
}

}  // namespace

uint64_t deckLinkUid(const QVariant& v) {
    // A negative integer keeps its 64 bits: -1 becomes 18446744073709551615, and the text "-1"
    // below gives the same.
    if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int)
        return uint64_t(v.toLongLong());
    // The range is tested before the cast because converting a real outside it to uint64_t is
    // undefined; the bound is 2^64. NaN fails the first comparison and 1.5 the truncation test, so
    // both give 0.
    if (v.typeId() == QMetaType::Double) {
        const double d = v.toDouble();
        return d >= 0 && d < 18446744073709551616.0 && d == std::trunc(d) ? uint64_t(d) : 0;
    }
    bool ok = false;
    const QString text = v.toString().trimmed();
    if (text.startsWith('-')) {
        const qint64 n = text.toLongLong(&ok);
        return ok ? uint64_t(n) : 0;
    }
    const uint64_t n = text.toULongLong(&ok);
    return ok ? n : 0;
}

// toMap() returns a temporary, so the match is copied to `storage` and the result points there.
// `storage` must not be null; without a match it is left as it was.
const QVariantMap* interfaceAtOutputIndex(const QVariantList& interfaces, int outputIndex,
                                          QVariantMap* storage) {
    for (const QVariant& v : interfaces) {
        if (v.typeId() != QMetaType::QVariantMap) continue;
        bool ok = false;
        const int index = v.toMap().value("output_index").toInt(&ok);
        // Testing `ok` keeps an entry without a readable index, which converts to 0, from passing
        // for output 0.
        if (ok && index == outputIndex) {
            *storage = v.toMap();
            return storage;
        }
    }
    return nullptr;
}

bool SortByScreenIndex(const QVariantMap& a, const QVariantMap& b) {
    if (!a.contains("screen_index") || !b.contains("screen_index")) return false;
    return intOf(a.value("screen_index")) < intOf(b.value("screen_index"));
}

// With 4 masters, master 5 warns and master 4 does not; a master number of 0 does not warn.
bool patchWarning(const MixRectangle& mix, int masterCount) {
    return mix.isOutput() && mix.master_num() >= 1 && int(mix.master_num()) > masterCount;
}

bool patchWarning(const MixRectangle& mix) {
    return patchWarning(mix, KlOutputsIFDEFs::masterCount());
}

std::set<int> KlOutputsPopups::initialScreenIndexSet() {
    return {0, 1, 2, 3, 4, 5, 6, 7, 8};
}

QVariantList KlOutputsPopups::sortedDisplays(const QVariantMap& environment) {
    std::vector<QVariantMap> displays;
    const QVariant list = environment.value("displays");
    if (list.typeId() == QMetaType::QVariantList)
        for (const QVariant& v : list.toList())
            if (v.typeId() == QMetaType::QVariantMap) displays.push_back(v.toMap());
    std::stable_sort(displays.begin(), displays.end(), SortByScreenIndex);
    QVariantList out;
    for (const QVariantMap& d : displays) out << d;
    return out;
}

QString KlOutputsPopups::warningLabel(int warnings) {
    return warnings == 0 ? QStringLiteral("no warnings") : QString::number(warnings);
}

KlOutputsPopups::DisplayPopup KlOutputsPopups::displayPopup(const MixRectangle& m,
                                                            const MixRectangle* parent,
                                                            const Sources& src) {
    DisplayPopup out;
    if (m.isOutput() && m.parent() == 0 && m.needScreenWarning()) {
        out.warningShown = true;
        out.warningToolTip = cFormat("Warning: screen changed (was %llu, now %llu)",
                                     (unsigned long long)m.screen_uid(),
                                     (unsigned long long)m.screen_real_uid());
        ++out.warnings;
    }
    // Without shared sets the call works on local ones: the placeholders are then 0 to 8 and
    // nothing is remembered afterwards.
    std::set<int> localIndexes = initialScreenIndexSet(), localUids;
    std::set<int>& indexes = src.screenIndexSet ? *src.screenIndexSet : localIndexes;
    std::set<int>& uids = src.uidIndexSet ? *src.uidIndexSet : localUids;
    const QVariantList displays = src.environment ? sortedDisplays(*src.environment) : QVariantList();

    for (int index : indexes) {
        // The set iterates in ascending order, so the first index above the limit ends the
        // listing.
        if (index > kLastListedIndex) break;
        if (index < 0) continue;
        Item item;
        item.tag = index;
        item.colour = kGrey;
        // Index 0 is no display. For a mix without a parent its entry gets tag -1; for a child it
        // keeps tag 0, which is kUseParentTag, and names the parent's display if that is reported.
        if (index != 0) {
            item.prefix = QString::asprintf("%d: ", index);
            item.text = QStringLiteral("<unknown display>");
        } else if (!parent) {
            item.text = QStringLiteral("<no display>");
            item.tag = kNoDisplayTag;
        } else {
            item.text = QStringLiteral("<use parent>");
            for (const QVariant& d : displays)
                if (intOf(d.toMap().value("screen_index")) == parent->screen_index())
                    item.text = QStringLiteral("<use parent> %1").arg(d.toMap().value("display_name").toString());
        }
        out.items.push_back(item);
    }
    // `uids` is rebuilt on each call while `indexes` only gains members: a display 12 that
    // disappears is still listed on the next call, as a grey placeholder.
    uids.clear();
    for (const QVariant& v : displays) {
        const QVariantMap d = v.toMap();
        const int n = intOf(d.value("screen_index"));
        // A missing or unreadable index also reads as 0, and would otherwise overwrite the parent
        // entry.
        if (n <= 0) continue;
        indexes.insert(n);
        uids.insert(n);
        Item item;
        item.tag = n;
        item.prefix = QString::asprintf("%d: ", n);
        const QString name = d.value("display_name").toString();
        if (name.isEmpty()) {
            item.text = QStringLiteral("<display has no name?>");
            item.colour = kRed;
        } else {
            const QRectF bounds = NSRectFromString(d.value("display_bounds").toString());
            item.text = QStringLiteral("%1 ( %2 x %3 ) @ %4 Hz")
                            .arg(name)
                            .arg(clampToInt(bounds.width()))
                            .arg(clampToInt(bounds.height()))
                            .arg(d.value("display_refresh").toString());
        }
        // Of two displays reporting the same index, the later one in the sorted list stays.
        setItem(out.items, item);
    }
    out.items.push_back(separator());
    out.items.push_back(entry({}, QStringLiteral("NDI Output"), kNdiTag));

    const std::vector<QVariantMap> interfaces = dictionariesIn(src.decklinkInterfaces);
    const auto& screens = MixRectangle::screenMixes();
    const bool anyDeckLinkMix = std::any_of(screens.begin(), screens.end(),
                                            [](const MixRectangle* s) { return s->decklink_uid() != 0; });
    const QString format = fourCCfromInt(m.decklink_format());
    // A mix that still refers to a DeckLink device keeps this section and the mode pop-up in place
    // even when no interface is reported.
    if (!interfaces.empty() || anyDeckLinkMix) {
        out.hasModePopup = true;
        out.items.push_back(separator());
        out.items.push_back(entry({}, QStringLiteral("Blackmagic Outputs"), kNoTag, false));
        for (const QVariantMap& i : interfaces) {
            const QVariantList modes = modesOf(i);
            const int outputIndex = intOf(i.value("output_index"));
            QString name = i.value("device_name").toString();
            if (modes.isEmpty()) name += QStringLiteral(" (Disabled)");
            // The label counts from 1 and the tag from 0: output_index 2 shows as "3: " with tag
            // 102. An interface without modes is listed but cannot be chosen.
            out.items.push_back(entry(QString::asprintf("%d: ", outputIndex + 1), name,
                                      kDeckLinkTagBase + outputIndex, !modes.isEmpty()));
            // The modes are taken only from the interface the mix uses; selectedMode stays -1 when
            // the mix's format is not among them.
            if (deckLinkUid(i.value("DeckLinkUID")) != m.decklink_uid()) continue;
            out.modes.clear();
            out.selectedMode = -1;
            for (const QVariant& mode : modes) {
                const QVariantMap md = mode.toMap();
                out.modes << md.value("name").toString();
                if (!format.isNull() && md.value("mode").toString() == format)
                    out.selectedMode = int(out.modes.size()) - 1;
            }
        }
    }
    // Outside the outputs panel selectedTag stays kNoTag, and the search for a missing device
    // below, with its warning, does not run.
    if (!src.outputsPanel) return out;
    out.selectedTag = m.screen_index();
    if (m.screen_type() != 1 || m.decklink_uid() == 0) return out;

    out.modeShown = true;
    if (const QVariantMap* found = interfaceWithUid(interfaces, m.decklink_uid())) {
        out.selectedTag = kDeckLinkTagBase + intOf(found->value("output_index"));
        return out;
    }
    // Mixes are compared by address, so `m` must be the object held in screenMixes(). A copy would
    // count its original as another DeckLink mix and rule out the switch below.
    const bool otherDeckLinkMix = std::any_of(screens.begin(), screens.end(), [&m](const MixRectangle* s) {
        return s != &m && s->decklink_uid() != 0;
    });
    if (!otherDeckLinkMix) {
        // The device may be back under a new identifier: the history knows
        // its name under the old one.
        bool otherUid = false, sameUid = false;
        const QVariantMap* candidate = nullptr;
        for (const QVariantMap& i : interfaces) {
            const uint64_t uid = deckLinkUid(i.value("DeckLinkUID"));
            // Say the mix expects UID 5 and the only interface, "A", now reports 9. A history
            // holding "A" under both 5 and 9 sets otherUid and sameUid, and "A" becomes the
            // candidate if it also offers the mix's format.
            for (const QVariant& h : src.decklinkHistory) {
                const QVariantMap entry = h.toMap();
                if (entry.value("device_name") != i.value("device_name")) continue;
                (deckLinkUid(entry.value("DeckLinkUID")) != uid ? otherUid : sameUid) = true;
            }
            if (otherUid && sameUid && hasMode(i, format)) candidate = &i;
            if (candidate) {
                const QString name = candidate->value("device_name").toString();
                OmLogNoFlood(kOmLogWarning,
                             "Note: for mix '%s', it looks like BlackMagic '%s' UID changed from "
                             "%llu to %llu.  Automatically switching mix to use BlackMagic '%s'\n",
                             qPrintable(m.name()), qPrintable(name),
                             (unsigned long long)m.decklink_uid(),
                             (unsigned long long)deckLinkUid(candidate->value("DeckLinkUID")),
                             qPrintable(name));
            }
        }
        // Only the selected tag moves to the candidate here; the mix itself is not changed by this
        // function.
        if (candidate) {
            out.selectedTag = kDeckLinkTagBase + intOf(candidate->value("output_index"));
            return out;
        }
    }
    // This tooltip replaces a screen-change one set earlier, though that warning stays in the
    // count.
    out.warningShown = true;
    out.warningToolTip = cFormat("Warning: Blackmagic device not found, expecting UID %llu>",
                                 (unsigned long long)m.decklink_uid());
    // This entry must stay the last one: it shares kNoTag with the heading, and a selectedTag of
    // kNoTag stands for the last item.
    out.items.push_back(entry({}, cFormat("<Blackmagic device not found, expecting UID %llu>",
                                          (unsigned long long)m.decklink_uid()),
                              kNoTag, false));
    out.selectedTag = kNoTag;
    // A child's missing device is shown on its row but not counted.
    if (m.parent() == 0) ++out.warnings;
    return out;
}

KlOutputsPopups::MasteringPopup KlOutputsPopups::masteringPopup(const MixRectangle& m, int masterCount,
                                                                bool outputsPanel) {
    MasteringPopup out;
    if (!outputsPanel) return out;
    const MixRectangle* parent = m.parent() ? MixRectangle::mixRectangleAtIndex(int(m.parent())) : nullptr;
    // Tag 0 is the choice of no master of its own; the wording depends on whether the parent has
    // one.
    out.items.push_back(entry({}, parent && parent->master_num() != 0 ? QStringLiteral("<mastering uses parent>")
                                                                     : QStringLiteral("<no mastering>"),
                              0));
    const int n = m.master_num() >= 1 ? int(m.master_num()) : 0;
    for (int i = 1; i <= masterCount; ++i)
        out.items.push_back(entry({}, QString::asprintf("Output Master %d", i), i));
    // With 4 masters and a mix on master 6, the list holds tags 0 to 4 plus an extra entry with
    // tag 6, so that the selection still has an entry to land on.
    if (patchWarning(m, masterCount)) {
        out.warning = true;
        out.items.push_back(entry({}, QString::asprintf("-1: <Output %d not patched!>", n), n));
        out.status = QString::asprintf("DMX Output Master %d\nnot patched! ( only %d master(s) )", n,
                                       masterCount);
    }
    out.selectedTag = n;
    return out;
}

int KlOutputsPopups::countWarnings(const std::vector<MixRectangle*>& mixes, const Sources& sources,
                                   int masterCount) {
    // An empty list counts as one warning. Patch warnings count for children too, unlike the
    // display warnings, and missing DeckLink devices count only when sources.outputsPanel is set.
    int warnings = mixes.empty() ? 1 : 0;
    for (const MixRectangle* m : mixes) {
        const MixRectangle* parent = m->parent() ? MixRectangle::mixRectangleAtIndex(int(m->parent())) : nullptr;
        warnings += displayPopup(*m, parent, sources).warnings;
        if (patchWarning(*m, masterCount)) ++warnings;
    }
    return warnings;
}
