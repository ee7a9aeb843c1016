/*
 * Compares each source of a pixel map with the size the session server reports and, where allowed,
 * writes that size back into the model. tick() decides when a pass is due and update() is the
 * pass: it clears the flags, sets them again from the layers and mixes, adopts sizes for automatic
 * sources, then renews the display if something changed. Both share the poll counter, since
 * update() can wind it forward to bring the next pass closer. takeOldVersionWarning() hands over a
 * warning that update() made due.
 */
#include "pixelmap/session/PmSourceMatcher.h"

#include "pixelmap/model/PixelMapModel.h"
#include "pixelmap/session/PmServerMixes.h"
#include "serverlink/KeloObject.h"
#include "serverlink/KlE_Control_Status.h"
#include "serverlink/keloLayerProgressRec.h"

#include <cmath>

// The sign of the id picks the kind: 5 gives "Layer 5", -3 gives "Mix 3". Negating in 64 bits
// keeps the lowest int32 value from overflowing.
QString PmSourceMatcher::stringForSource(int32_t id) {
    if (id == 0) return QStringLiteral("Global Surface");
    if (id < 0) return QStringLiteral("Mix %1").arg(-qint64(id));
    return QStringLiteral("Layer %1").arg(id);
}

bool PmSourceMatcher::tick(const KeloObject* sessionKelo) {
    ++sPollSourceWidthHeight_;
    // The new count is stored at once, so one change brings one early pass. Without a session
    // object the plain count still runs, so passes also come offline.
    if (sessionKelo && sessionKelo->cachedSortedMixesIncrement() != cachedSortedMixesIncrement_) {
        cachedSortedMixesIncrement_ = sessionKelo->cachedSortedMixesIncrement();
        sPollSourceWidthHeight_ = 0;
        return true;
    }
    if (sPollSourceWidthHeight_ < kPollAt) return false;
    sPollSourceWidthHeight_ = 0;
    return true;
}

QString PmSourceMatcher::takeOldVersionWarning() {
    if (!oldVersionDue_) return {};
    oldVersionDue_ = false;
    return QStringLiteral(
        "Kelo is running an old software version which does not support new Pixel Map "
        "mixes/layers.\nCannot edit sources for this pixel map file!\nLive streaming background "
        "may not work!\n\nThis warning will NOT be shown again!");
}

bool PmSourceMatcher::update(PixelMapModel& model, const QString& sessionKelo,
                             const QString& displayName) {
    const auto& sources = model.pixMapSources();
    const int32_t selected = model.selectedSource();
    QString title = QStringLiteral("Use Kelo Dimensions:\n(Offline)");
    QString warning;
    // The old flag is kept before it is cleared, because `changed` compares the two further down.
    // A source that no branch below reaches ends up unflagged.
    for (const auto& s : sources) {
        s->prevDiff = s->diff;
        s->diff = false;
    }
    KeloObject* kelo = sessionKelo.isEmpty() || !link_ ? nullptr : link_->keloObjectForName(sessionKelo);
    auto titleFor = [&](const QString& name, QSizeF size) {
        return QStringLiteral("Use '%1: %2'\nDimensions: %3x%4")
            .arg(displayName, name)
            .arg(qint64(size.width()))
            .arg(qint64(size.height()));
    };
    // Until the general status has arrived nothing is matched: the flags stay clear and the title
    // keeps its offline text, although `online` below is already true.
    if (kelo && kelo->generalStatusArrived() != 0) {
        if (!kelo->isVersionAtLeast(4, 0)) {
            // The warned flag is static and outlives this matcher; oldVersionDue_ belongs to the
            // matcher and is cleared when the text is taken.
            if (!sOldVersionWarned_) {
                sOldVersionWarned_ = true;
                oldVersionDue_ = true;
            }
            if (!sources.empty()) sources.front()->diff = true;
        } else {
            bool anyMix = false;
            for (size_t i = 0; i < sources.size(); ++i) {
                PixMapSource& s = *sources[i];
                const bool isSelected = int32_t(i) == selected;
                if (s.source_id <= 0) {
                    // Mixes and the global surface wait for a second loop, so the mix list is
                    // fetched once per pass, and not at all when every source is a layer.
                    anyMix = true;
                    continue;
                }
                keloLayerProgressRec rec{};
                // Layer ids count from 1 and the server's index from 0, so "Layer 5" asks for
                // index 4. A result of 0 means the layer was found.
                if (kelo->layerProgressInfo(&rec, s.source_id - 1) == 0) {
                    link_->requestLayerDetail(s.source_id - 1, kelo);
                    // Winding the counter to 40 makes the next pass due 11 ticks later, at 51, to
                    // pick up the detail just requested.
                    sPollSourceWidthHeight_ = kPollAgain;
                    // A zero size is not stored: keloDimensions keeps its last usable value and
                    // diff stays false.
                    if (rec.width != 0 && rec.height != 0) {
                        s.keloDimensions = QSizeF(rec.width, rec.height);
                        if (isSelected) title = titleFor(stringForSource(s.source_id), s.keloDimensions);
                        s.diff = rec.width != s.source_width || rec.height != s.source_height;
                    } else if (isSelected && kelo->layerCount() > 0) {
                        title = QStringLiteral("%1 content size is 0").arg(stringForSource(s.source_id));
                    }
                } else if (isSelected && kelo->layerCount() > 0) {
                    title = QStringLiteral("%1 not found!").arg(stringForSource(s.source_id));
                }
            }
            if (anyMix) {
                QString error;
                kelo->addPolledPref(QStringLiteral("mixes"), &error, 2);
                const std::vector<PmServerMix> mixes = PmServerMixes::shared().sortedMixes(*kelo);
                // An error becomes the warning shown to the operator and leaves the mixes
                // unmatched in this pass.
                warning = error;
                if (error.isEmpty() && !mixes.empty())
                    for (size_t i = 0; i < sources.size(); ++i) {
                        PixMapSource& s = *sources[i];
                        if (s.source_id > 0) continue;
                        const bool isSelected = int32_t(i) == selected;
                        const PmServerMix* found = nullptr;
                        // Source -3 looks for mixIndex 3 and source 0 for mixIndex 0. The loop
                        // runs to the end, so with a repeated index the last entry counts.
                        for (const PmServerMix& m : mixes)
                            if (m.mixIndex == -s.source_id) found = &m;
                        if (!found) {
                            s.diff = true;
                            if (isSelected) title = QStringLiteral("%1 not found!").arg(stringForSource(s.source_id));
                            continue;
                        }
                        s.keloDimensions = found->size;
                        if (isSelected)
                            title = titleFor(s.source_id == 0 ? stringForSource(0) : found->name, found->size);
                        s.diff = qint64(found->size.width()) != s.source_width ||
                                 qint64(found->size.height()) != s.source_height;
                    }
            }
        }
    }

    bool changed = false;
    bool saveWanted = false;
    for (const auto& sp : sources) {
        PixMapSource& s = *sp;
        // Compared before an adopted size clears diff again; otherwise a source flagged and
        // adopted in the same pass would look unchanged.
        changed |= s.prevDiff != s.diff;
        if (!s.source_auto || s.keloDimensions.width() <= 0 || s.keloDimensions.height() <= 0 ||
            model.pmFileMode() != 1)
            continue;
        if (s.diff) {
            s.source_width = int32_t(std::lround(s.keloDimensions.width()));
            s.source_height = int32_t(std::lround(s.keloDimensions.height()));
            s.diff = false;
            saveWanted = true;
        }
        const QRectF full(0, 0, s.source_width, s.source_height);
        // Contexts are checked even when the source's own size was already right, so one that
        // became automatic later still gets the full rectangle, "0,0,1920,1080" for a 1920 by 1080
        // source. Skipping those that already match avoids a save on every pass.
        for (const auto& context : model.contextList()) {
            if (context->source_id() != s.source_id || !context->source_auto() ||
                context->source_rect() == full)
                continue;
            QVariantMap settings = context->dict().value(QStringLiteral("context")).toMap();
            settings.insert(QStringLiteral("source_rect"),
                            QStringLiteral("%1,%2,%3,%4").arg(0).arg(0).arg(s.source_width).arg(s.source_height));
            context->updateContextDict(settings, model.profileList());
            model.setSourcesChanged();
            saveWanted = true;
        }
    }

    const bool online = kelo != nullptr;
    const bool same = online == sPrevOnline_ && selected == sPrevSelectedSource_ &&
                      warning == prevWarning_ && !changed && title == display_.buttonTitle;
    if (!same) {
        sPrevOnline_ = online;
        sPrevSelectedSource_ = selected;
        prevWarning_ = warning;
        // Without a valid selection the button keeps its last text, state and colour, and the
        // warning alone is renewed.
        if (selected >= 0 && size_t(selected) < sources.size()) {
            const PixMapSource& s = *sources[size_t(selected)];
            display_.buttonTitle = title;
            display_.buttonEnabled = s.diff;
            // Red is recognised by the wording of the title, so the "not found" texts above and
            // this test must change together.
            display_.buttonColour = title.contains(QStringLiteral("not found")) ? Display::Colour::Red
                                    : s.diff                                  ? Display::Colour::Green
                                                                              : Display::Colour::Default;
        }
        display_.warning = warning;
    }
    // One update and one save cover the whole pass, after all sources and contexts have their new
    // values.
    if (saveWanted) {
        model.updateAllPixelMapData();
        model.saveIfLive();
    }
    return !same;
}
