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
    // The group set-up in force or kept aside; empty when there is none.
    static QVariantMap spec(const QVariantMap& document);
    // The group controls' edit: enable or disable, the maximum and the
    // always-merge switch written into the document.
    static void edit(QVariantMap& document, bool enable, const QVariant& maxGroups, bool alwaysMerge);

    // The group set-up's keys in table order: "default", then the others
    // in numeric-aware order.
    static QStringList rowKeys(const QVariantMap& spec);
    // Row 0 is "default"; the key goes to `key` (empty past the end).
    static QVariantMap groupSpecForRow(const QVariantMap& document, int32_t row, QString* key = nullptr);
    // One more than the entries: the last row takes a new one.
    static int rowCount(const QVariantMap& document);

    // Table edits on the enabled group set-up; `alert` receives the alert's
    // title and text when one is refused. Answers whether anything changed.
    static bool setGroupNumber(QVariantMap& document, int32_t row, const QString& entry,
                               QString* alertTitle, QString* alertText);
    // "univ" or "address"; a negative entry is ignored; an address above
    // 507 is stored as 507.
    static bool setValue(QVariantMap& document, int32_t row, const QString& column, const QString& entry);

    // The status line for the row under the mouse.
    static QString hoverText(const QVariantMap& document, int32_t row);
};
