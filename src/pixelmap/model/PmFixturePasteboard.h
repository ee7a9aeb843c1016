#pragma once

#include <QByteArray>
#include <QString>
#include <QVariantList>

#include <optional>
#include <vector>

class PmFixture;

// Fixtures on the clipboard: a property list {"fixtures": [fixture
// dictionaries]} under the type "kPixelMapPasteboardType". Nothing but a
// property list is read back, so foreign or damaged clipboard data is refused
// with a reason instead of being unarchived.
class PmFixturePasteboard {
public:
    static const QString& type();
    static QByteArray copyData(const std::vector<PmFixture*>& fixtures);
    // The fixture dictionaries, or nothing with `error` set.
    static std::optional<QVariantList> readFixtures(const QByteArray& data, QString* error = nullptr);
};
