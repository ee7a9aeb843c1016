/*
 * Records a profile rename as a snapshot without the renamed fixtures plus what is needed to
 * rename them back. A delta comes either from comparing a snapshot with a finished document (make)
 * or from carrying out the rename (write); both fill one record per changed context. snapshot()
 * reverses this, taking the new entries from the record while it still holds them and from the
 * given document after settle() has dropped them. Lists and dictionaries are implicitly shared by
 * Qt, so the code relies on who holds a reference, both to recognise untouched data cheaply and to
 * avoid copies.
 */
#include "pixelmap/model/PmProfileRenameDelta.h"

#include "pixelmap/model/PixelMapProfiles.h"

namespace {

const QString kSnapshotDocument = QStringLiteral("pixDict");
const QString kDocumentContexts = QStringLiteral("contexts");
const QString kContextFixtures = QStringLiteral("fixtures");
const QString kEntryReference = QStringLiteral("fix_reference");
const QString kEntryName = QStringLiteral("fix_name");

// The value in place: the views below point into it.
const QVariant& valueAt(const QVariantMap& map, const QString& key) {
    // Static, so that the reference returned for a missing key outlives the call. A found value
    // lives in the map, so the map must stay alive and unchanged while the reference is used.
    static const QVariant none;
    const auto at = map.constFind(key);
    return at == map.cend() ? none : at.value();
}

// Looks into the variant without converting or copying, so no extra reference is taken. Any type
// other than exactly QVariantMap gives null, and the pointer is good only while the variant is
// left as it is.
const QVariantMap* asMap(const QVariant& v) {
    return v.metaType().id() == QMetaType::QVariantMap ? static_cast<const QVariantMap*>(v.constData()) : nullptr;
}

const QVariantList* asList(const QVariant& v) {
    return v.metaType().id() == QMetaType::QVariantList ? static_cast<const QVariantList*>(v.constData())
                                                        : nullptr;
}

const QString* asString(const QVariant& v) {
    return v.metaType().id() == QMetaType::QString ? static_cast<const QString*>(v.constData()) : nullptr;
}

// The same dictionary or list, not a copy of it.
bool sameData(const QVariant& a, const QVariant& b) {
    // Compares the internal pointers, so the cost does not depend on the size. False means merely
    // that the data is not shared; the contents may still be equal, and texts and numbers end up
    // false in any case.
    if (const QVariantMap* m = asMap(a)) {
        const QVariantMap* n = asMap(b);
        return n && m->isSharedWith(*n);
    }
    if (const QVariantList* l = asList(a)) {
        const QVariantList* k = asList(b);
        return k && l->isSharedWith(*k);
    }
    return false;
}

// Null and empty are told apart first because QString's own comparison calls them equal.
bool sameText(const QString& a, const QString& b) {
    // Keys and most texts of two entries are the very same text.
    if (a.isNull() != b.isNull()) return false;
    return (a.constData() == b.constData() && a.size() == b.size()) || a == b;
}

// Equal as the document writes them: a number of another type, or a null
// text for an empty one, is another value.
bool strictlyEqual(const QVariant& a, const QVariant& b) {
    // QVariant's comparison would convert between number types and call an int 1 equal to a double
    // 1.0. Equal types also mean that the views of b below cannot be null once those of a are not.
    if (a.metaType() != b.metaType()) return false;
    if (sameData(a, b)) return true;
    if (const QVariantMap* m = asMap(a)) {
        const QVariantMap* n = asMap(b);
        if (m->size() != n->size()) return false;
        // QMap iterates in key order, so with equal sizes the two iterators meet the same keys
        // exactly when the key sets match.
        for (auto i = m->cbegin(), j = n->cbegin(); i != m->cend(); ++i, ++j)
            if (!sameText(i.key(), j.key()) || !strictlyEqual(i.value(), j.value())) return false;
        return true;
    }
    if (const QVariantList* l = asList(a)) {
        const QVariantList* k = asList(b);
        if (l->size() != k->size()) return false;
        for (qsizetype i = 0; i < l->size(); ++i)
            if (!strictlyEqual(l->at(i), k->at(i))) return false;
        return true;
    }
    if (const QString* s = asString(a)) return sameText(*s, *asString(b));
    return a == b;
}

}  // namespace

bool PmProfileRenameDelta::renamedEntry(const QVariantMap& was, const QVariantMap& is,
                                        std::optional<QString>& oldName) const {
    if (was.size() != is.size()) return false;
    for (auto b = was.cbegin(), a = is.cbegin(); b != was.cend(); ++b, ++a) {
        if (!sameText(b.key(), a.key())) return false;
        const QString* before = asString(b.value());
        const QString* after = asString(a.value());
        if (b.key() == kEntryReference) {
            if (!before || !after || !sameText(*before, from_) || !sameText(*after, to_)) return false;
        } else if (b.key() == kEntryName) {
            if (!before || !after) return false;
            // The new name is renamed back with the two profile names swapped. The old name needs
            // storing just when that does not reproduce it, which keeps the names list short.
            if (!sameText(PixelMapProfiles::renamedFixtureName(*after, to_, from_), *before)) oldName = *before;
        } else if (!strictlyEqual(b.value(), a.value())) {
            return false;
        }
    }
    return true;
}

std::optional<QVariantMap> PmProfileRenameDelta::entryBefore(const QVariant& after, const QString* oldName) const {
    const QVariantMap* entry = asMap(after);
    const QString* reference = entry ? asString(valueAt(*entry, kEntryReference)) : nullptr;
    // An entry that does not refer to the new profile is not one the rename left behind, so it is
    // refused rather than rebuilt wrongly.
    if (!reference || !sameText(*reference, to_)) return std::nullopt;
    QVariantMap was = *entry;
    was.insert(kEntryReference, from_);
    const auto at = was.find(kEntryName);
    if (at != was.end()) {
        const QString* now = asString(at.value());
        if (!now) return std::nullopt;
        *at = oldName ? *oldName : PixelMapProfiles::renamedFixtureName(*now, to_, from_);
    } else if (oldName) {
        // A stored old name with no name field to put it in means that this is a different entry.
        return std::nullopt;
    }
    return was;
}

std::optional<PmProfileRenameDelta> PmProfileRenameDelta::make(const QVariantMap& before,
                                                               const QVariantMap& document,
                                                               const QString& from, const QString& to) {
    // The snapshot nests the document under its own key, while `document` is that inner dictionary
    // itself, with the contexts at its top level.
    const QVariantMap* beforeDoc = asMap(valueAt(before, kSnapshotDocument));
    if (!beforeDoc) return std::nullopt;
    const QVariantList* beforeContexts = asList(valueAt(*beforeDoc, kDocumentContexts));
    const QVariantList* afterContexts = asList(valueAt(document, kDocumentContexts));
    if (!beforeContexts || !afterContexts || beforeContexts->size() != afterContexts->size()) return std::nullopt;

    PmProfileRenameDelta delta;
    delta.from_ = from;
    delta.to_ = to;
    QVariantList keptContexts = *beforeContexts;
    for (qsizetype i = 0; i < beforeContexts->size(); ++i) {
        const QVariant& b = beforeContexts->at(i);
        const QVariant& a = afterContexts->at(i);
        // A context still shared with the snapshot was not touched: it gets no record and stays
        // whole in the kept snapshot.
        if (sameData(b, a)) continue;
        const QVariantMap* bm = asMap(b);
        const QVariantMap* am = asMap(a);
        if (!bm || !am || bm->size() != am->size()) return std::nullopt;
        // Everything but the fixtures will be restored from the kept snapshot alone, and a
        // difference here is not something a rename explains, so no delta is made.
        for (auto x = bm->cbegin(), y = am->cbegin(); x != bm->cend(); ++x, ++y)
            if (x.key() != y.key() || (x.key() != kContextFixtures && !strictlyEqual(x.value(), y.value())))
                return std::nullopt;
        const QVariantList* bf = asList(valueAt(*bm, kContextFixtures));
        const QVariantList* af = asList(valueAt(*am, kContextFixtures));
        if (!bf || !af || bf->size() != af->size()) return std::nullopt;

        Context context;
        context.index = i;
        context.count = bf->size();
        std::vector<bool> renamed(size_t(bf->size()), false);
        bool all = true;
        for (qsizetype j = 0; j < bf->size(); ++j) {
            const QVariant& be = bf->at(j);
            const QVariant& ae = af->at(j);
            std::optional<QString> oldName;
            // A shared entry cannot have been renamed, so the field by field comparison is skipped
            // and the entry counts as kept.
            const QVariantMap* bmap = sameData(be, ae) ? nullptr : asMap(be);
            const QVariantMap* amap = bmap ? asMap(ae) : nullptr;
            if (amap && delta.renamedEntry(*bmap, *amap, oldName)) {
                renamed[size_t(j)] = true;
                if (oldName) context.names.emplace_back(j, *oldName);
                continue;
            }
            if (!sameData(be, ae) && !strictlyEqual(be, ae)) return std::nullopt;
            all = false;
        }
        // With the second of three fixtures renamed, the mask is false, true, false and the kept
        // list holds the first and third old entries around an empty variant. When all are renamed
        // both stay empty, which fixturesBefore reads as such.
        if (!all) {
            context.kept = *bf;
            for (qsizetype j = 0; j < bf->size(); ++j)
                if (renamed[size_t(j)]) context.kept[j] = QVariant();
            context.renamed = std::move(renamed);
        }
        context.after = *af;
        QVariantMap keptContext = *bm;
        keptContext.remove(kContextFixtures);
        keptContexts[i] = keptContext;
        delta.contexts_.push_back(std::move(context));
    }

    QVariantMap keptDoc = *beforeDoc;
    keptDoc.insert(kDocumentContexts, keptContexts);
    delta.kept_ = before;
    delta.kept_.insert(kSnapshotDocument, keptDoc);
    return delta;
}

bool PmProfileRenameDelta::write(QVariantMap& before, QVariantMap& document, const QString& from,
                                 const QString& to, const std::vector<qsizetype>& contexts,
                                 const RenamedEntry& renamed, std::optional<PmProfileRenameDelta>& delta) {
    delta.reset();
    {
        // Everything is checked before anything is changed, so a false return leaves both maps as
        // they were. The block also ends the life of these pointers, which the take() calls below
        // would leave dangling.
        const QVariantMap* beforeDoc = asMap(valueAt(before, kSnapshotDocument));
        const QVariantList* was = beforeDoc ? asList(valueAt(*beforeDoc, kDocumentContexts)) : nullptr;
        const QVariantList* now = asList(valueAt(document, kDocumentContexts));
        if (!was || !now || was->size() != now->size()) return false;
        for (const qsizetype i : contexts) {
            // The contexts must share their data, not merely be equal: the old entries are taken
            // from the document further down and stand for the snapshot's as well.
            if (i < 0 || i >= now->size() || !sameData(was->at(i), now->at(i))) return false;
            const QVariantMap* context = asMap(now->at(i));
            if (!context || !asList(valueAt(*context, kContextFixtures))) return false;
        }
    }

    PmProfileRenameDelta result;
    result.from_ = from;
    result.to_ = to;
    // The snapshot lets go of the renamed contexts' entries first: the
    // document's are then its own to replace in place.
    QVariantMap beforeDoc = before.take(kSnapshotDocument).toMap();
    QVariantList beforeContexts = beforeDoc.take(kDocumentContexts).toList();
    for (const qsizetype i : contexts) {
        QVariantMap context = beforeContexts[i].toMap();
        context.remove(kContextFixtures);
        beforeContexts[i] = context;
    }

    // Old entries kept for the whole snapshot once one was more than renamed.
    struct Old {
        qsizetype context;
        qsizetype entry;
        QVariant dict;
    };
    std::vector<Old> olds;
    bool failed = false;
    QVariantList nowContexts = document.take(kDocumentContexts).toList();
    for (const qsizetype i : contexts) {
        QVariantMap context = nowContexts[i].toMap();
        // Drops the list's reference so that `context` can be the sole holder. Otherwise taking
        // the fixtures out would first copy the dictionary, and replacing an entry would copy the
        // whole fixture list.
        nowContexts[i] = QVariant();
        QVariantList entries = context.take(kContextFixtures).toList();
        Context c;
        c.index = i;
        c.count = entries.size();
        std::vector<bool> mask(size_t(c.count), false);
        bool all = true;
        for (qsizetype j = 0; j < entries.size(); ++j) {
            // While this callback runs, the document has no contexts and the snapshot no document,
            // so it cannot look entries up in either. It is asked once per entry, by context and
            // then by rising index.
            std::optional<QVariantMap> next = renamed(i, j);
            if (!next) {
                all = false;
                continue;
            }
            mask[size_t(j)] = true;
            // Moved out so that the old dictionary can be freed at the end of this pass, unless it
            // is kept in `olds` below.
            QVariant old = std::move(entries[j]);
            entries[j] = QVariant(std::move(*next));
            if (!failed) {
                std::optional<QString> oldName;
                const QVariantMap* was = asMap(old);
                if (was && result.renamedEntry(*was, *asMap(entries[j]), oldName)) {
                    if (oldName) c.names.emplace_back(j, *oldName);
                    continue;
                }
                // From here on the old entry of every further rename is kept, this one included.
                // If the third of five renamed entries fails, the first two are renamed back later
                // and the last three come from `olds`.
                failed = true;
            }
            olds.push_back({i, j, std::move(old)});
        }
        if (!all) {
            // The entries without a new version are still the old ones, so the updated list serves
            // as the kept list once the renamed places are blanked.
            c.kept = entries;
            for (qsizetype j = 0; j < c.count; ++j)
                if (mask[size_t(j)]) c.kept[j] = QVariant();
            c.renamed = std::move(mask);
        }
        // Shares the list with the document, so keeping it costs a reference and no copy of the
        // entries.
        c.after = entries;
        context.insert(kContextFixtures, entries);
        nowContexts[i] = context;
        result.contexts_.push_back(std::move(c));
    }
    document.insert(kDocumentContexts, nowContexts);

    if (failed) {
        // The snapshot is made whole again: the entries checked so far are
        // renamed back, the others are the ones kept.
        auto old = olds.cbegin();
        // `olds` was filled by context and then by entry, the order walked here, so one iterator
        // going forward finds each kept entry in turn. The names of a context are in entry order
        // for the same reason.
        for (const Context& c : result.contexts_) {
            QVariantList list = *c.after;
            auto name = c.names.cbegin();
            for (qsizetype j = 0; j < c.count; ++j) {
                // These entries were never replaced, so the list already has them as they were.
                if (!c.renamed.empty() && !c.renamed[size_t(j)]) continue;
                if (old != olds.cend() && old->context == c.index && old->entry == j) {
                    list[j] = (old++)->dict;
                    continue;
                }
                const bool ownName = name != c.names.cend() && name->first == j;
                if (std::optional<QVariantMap> was = result.entryBefore(list.at(j), ownName ? &name->second : nullptr))
                    list[j] = *was;
                if (ownName) ++name;
            }
            QVariantMap context = beforeContexts[c.index].toMap();
            context.insert(kContextFixtures, list);
            beforeContexts[c.index] = context;
        }
    }
    // Put back on both paths: without the renamed contexts' fixtures when the delta stands in for
    // them, with them after a failure.
    beforeDoc.insert(kDocumentContexts, beforeContexts);
    before.insert(kSnapshotDocument, beforeDoc);
    // The rename is in the document either way, hence the return of true. An empty `delta` is what
    // tells the caller that `before` is still a full snapshot.
    if (!failed) {
        result.kept_ = before;
        delta = std::move(result);
    }
    return true;
}

std::optional<QVariantList> PmProfileRenameDelta::fixturesBefore(const Context& context,
                                                                 const QVariantList& after) const {
    // Entries are matched by index alone, so a list of another length cannot be lined up.
    if (after.size() != context.count) return std::nullopt;
    const bool all = context.renamed.empty();
    // With a mask, the kept list is the starting point and the loop fills its blanks; without one,
    // every entry is rebuilt and appended.
    QVariantList out = all ? QVariantList() : context.kept;
    if (all) out.reserve(context.count);
    auto name = context.names.cbegin();
    for (qsizetype j = 0; j < after.size(); ++j) {
        if (!all && !context.renamed[size_t(j)]) continue;
        // Names are sorted by index and belong to renamed entries only, so comparing with the next
        // one is enough. The iterator moves on only after its entry is done.
        const bool ownName = name != context.names.cend() && name->first == j;
        std::optional<QVariantMap> was = entryBefore(after.at(j), ownName ? &name->second : nullptr);
        // One entry that cannot be rebuilt gives up the whole list, so that no half restored
        // context is returned.
        if (!was) return std::nullopt;
        if (ownName) ++name;
        if (all)
            out.append(*was);
        else
            out[j] = *was;
    }
    return out;
}

std::optional<QVariantMap> PmProfileRenameDelta::snapshot(const QVariantMap& document) const {
    // Works on a copy, so the delta is unchanged and can give the snapshot again.
    QVariantMap snapshot = kept_;
    QVariantMap doc = valueAt(snapshot, kSnapshotDocument).toMap();
    QVariantList contexts = valueAt(doc, kDocumentContexts).toList();
    const QVariantList* now = asList(valueAt(document, kDocumentContexts));
    for (const Context& context : contexts_) {
        std::optional<QVariantList> fixtures;
        // The entries held since the rename take precedence, and the document is consulted only
        // for contexts that settle() has let go.
        if (context.after) {
            fixtures = fixturesBefore(context, *context.after);
        } else if (now && context.index < now->size()) {
            const QVariantMap* nowContext = asMap(now->at(context.index));
            const QVariantList* nowFixtures = nowContext ? asList(valueAt(*nowContext, kContextFixtures)) : nullptr;
            if (nowFixtures) fixtures = fixturesBefore(context, *nowFixtures);
        }
        if (!fixtures) return std::nullopt;
        QVariantMap entry = contexts[context.index].toMap();
        entry.insert(kContextFixtures, *fixtures);
        contexts[context.index] = entry;
    }
    doc.insert(kDocumentContexts, contexts);
    snapshot.insert(kSnapshotDocument, doc);
    return snapshot;
}

void PmProfileRenameDelta::settle(const QVariantMap& nextBefore) const {
    const QVariantList* contexts = asList(valueAt(nextBefore, kDocumentContexts));
    if (!contexts) return;
    for (const Context& context : contexts_) {
        // Each context is settled on its own, so some may drop their entries while others keep
        // them. One that is already settled is passed over.
        if (!context.after || context.index >= contexts->size()) continue;
        const QVariantMap* entry = asMap(contexts->at(context.index));
        const QVariantList* fixtures = entry ? asList(valueAt(*entry, kContextFixtures)) : nullptr;
        if (!fixtures || fixtures->size() != context.after->size()) continue;
        bool same = true;
        // Looks at the renamed entries alone, since the others are restored from the kept list.
        // They must be shared, not just equal, and the first that is not ends the loop and leaves
        // the context unsettled.
        for (qsizetype j = 0; same && j < fixtures->size(); ++j)
            if (context.renamed.empty() || context.renamed[size_t(j)])
                same = sameData(fixtures->at(j), context.after->at(j));
        if (same) context.after.reset();
    }
}
