#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <cstdint>

// The document's group listening set-up: the universes and addresses on which
// a server listens for group masters ("groups", kept under
// "groups_disabled_backup" while groups are off), the highest group number
// and the always-merge switch; the group table's rows, edits and hover text.
class PmGroupSpec {
public:
    static constexpr int32_t kMinGroups = 2000;
    static constexpr int32_t kMaxGroups = 100000;
    // A group's 6 channels start at most here, so they never pass 512.
    static constexpr int32_t kMaxGroupAddress = 507;

    // The highest group number, clamped to 2000..100000.
    static int32_t clampedMaxGroups(const QVariant& value);
    static int32_t maxGroups(const QVariantMap& document);
    static bool enabled(const QVariantMap& document) { return document.contains("groups"); }
    // Non-pixels merge unless the document says otherwise.
    static bool alwaysMergesNonPixels(const QVariantMap& document);
    // The group set-up in force or kept aside; empty when there is none.
    static QVariantMap spec(const QVariantMap& document);
    // The group controls' edit: enable or disable, the maximum and the
    // always-merge switch written into the document.
    static void edit(QVariantMap& document, bool enable, const QVariant& maxGroups, bool alwaysMerge);
    // Whether that edit would leave the set-up as the document has it.
    static bool holds(const QVariantMap& document, bool enable, const QVariant& maxGroups, bool alwaysMerge);

    // The group set-up's keys in table order: "default", then the others
    // in numeric-aware order.
    static QStringList rowKeys(const QVariantMap& spec);
    // Row 0 is "default"; the key goes to `key` (empty past the end).
    static QVariantMap groupSpecForRow(const QVariantMap& document, int32_t row, QString* key = nullptr);
    // One more than the entries: the last row takes a new one.
    static int rowCount(const QVariantMap& document);

    // Table edits on the enabled group set-up; the alert's title and text
    // are set when an entry is refused, and a refused entry changes nothing.
    // Answers whether anything changed.
    static bool setGroupNumber(QVariantMap& document, int32_t row, const QString& entry,
                               QString* alertTitle, QString* alertText);
    // "univ" (0..65535) or "address" (0 = disabled); an address above 507
    // is stored as 507, since a group's channels must fit its universe.
    // `alertLog` gets the alert's text as a log writes it (numbers in C
    // notation). A sum is taken as the number it makes.
    static bool setValue(QVariantMap& document, int32_t row, const QString& column,
                         const QString& entry, QString* alertTitle = nullptr,
                         QString* alertText = nullptr, QString* alertLog = nullptr);

    // The status line for the row under the mouse.
    static QString hoverText(const QVariantMap& document, int32_t row);
};
