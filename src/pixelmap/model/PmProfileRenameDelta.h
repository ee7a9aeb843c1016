#pragma once

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

// The undo snapshot of a profile rename, kept as what the rename changed.
// A whole snapshot holds every renamed fixture's entry as it was before,
// beside the document's new ones: thousands of dictionaries per rename, kept
// by each step. The entries before differ from those after only in their
// profile reference and name, so they are rebuilt from the document's when
// the step is undone; the rest of the snapshot is kept as it is (shared with
// the document while unchanged).
//
// Until the next step is recorded the delta also keeps the entries it was
// made against, so an undo right away needs nothing of the document. Once a
// later step's snapshot holds those very entries, that step's undo gives
// them back and they are let go (settle()).
//
// Main thread only.
class PmProfileRenameDelta {
public:
    // `before` is the undo snapshot taken before the rename, `document` the
    // document after it. Nothing when the two differ in more than the
    // references from `from` to `to` and the fixture names that followed
    // (the step then keeps its whole snapshot).
    static std::optional<PmProfileRenameDelta> make(const QVariantMap& before, const QVariantMap& document,
                                                    const QString& from, const QString& to);

    // The rename written into `document` in place: in each context of
    // `contexts` (the indexes of those with renamed fixtures, in order),
    // `renamed(context, entry)` gives the new entry of each renamed fixture
    // (nothing for the others), and each old entry is let go as its new one
    // is put in, so that a rename of thousands of fixtures reuses their
    // memory instead of needing as much again. `before`, the step's
    // snapshot, gives up those contexts' entries when `delta` is made, and
    // stays whole otherwise. False, with nothing changed, when the snapshot
    // and the document do not hold the same entries there.
    using RenamedEntry = std::function<std::optional<QVariantMap>(qsizetype context, qsizetype entry)>;
    static bool write(QVariantMap& before, QVariantMap& document, const QString& from, const QString& to,
                      const std::vector<qsizetype>& contexts, const RenamedEntry& renamed,
                      std::optional<PmProfileRenameDelta>& delta);

    // The snapshot `before` again, from `document` (the document as the
    // rename left it). Nothing when the document's entries do not line up.
    std::optional<QVariantMap> snapshot(const QVariantMap& document) const;

    // `nextBefore` is a later step's snapshot document: when it holds the
    // very entries this delta keeps, they are let go.
    void settle(const QVariantMap& nextBefore) const;

private:
    struct Context {
        qsizetype index = 0;
        qsizetype count = 0;
        // Per entry: renamed or kept as it was. Empty when all were renamed.
        std::vector<bool> renamed;
        // The entries as they were, the renamed ones left out. Empty when
        // all were renamed.
        QVariantList kept;
        // Renamed entries whose old name renaming back does not give.
        std::vector<std::pair<qsizetype, QString>> names;
        // The entries after the rename, until settled.
        mutable std::optional<QVariantList> after;
    };

    // Whether `is` is the entry `was` renamed; `oldName` gets the name when
    // renaming back would not give it.
    bool renamedEntry(const QVariantMap& was, const QVariantMap& is, std::optional<QString>& oldName) const;
    // A renamed entry as it was: `oldName` where renaming back would not
    // give the name.
    std::optional<QVariantMap> entryBefore(const QVariant& after, const QString* oldName) const;
    std::optional<QVariantList> fixturesBefore(const Context& context, const QVariantList& after) const;

    // The snapshot with each changed context's fixtures taken out.
    QVariantMap kept_;
    std::vector<Context> contexts_;
    QString from_;
    QString to_;
};
