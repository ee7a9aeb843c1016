#pragma once

#include "foundation/NumberReader.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <cstdint>
#include <optional>

// The numbers a document holds, held to what the model holds before
// anything is built from them: a file edited by hand or by another program
// must not give a fixture an address past its universes, a position the
// drawing cannot reach, or a value the next save would write back as a word
// the reader refuses. Values the model keeps as they are (an unpatched
// address 0, a start address past the first universe) are left alone. Each
// value outside is replaced by the nearest value the model holds (or the
// field's default when it is no number at all), which is what the next save
// writes, and said in `repairs`, naming where it was and what it was.
// Any thread.
class PmDocumentCheck {
public:
    // The sizes a source may have, as its width and height fields take them.
    static constexpr int32_t kMaxSourceSize = 65535;
    // Past this many, repairs of one kind are counted rather than listed.
    static constexpr int kMaxListedRepairs = 20;

    // A property-list value read through `reader`: numbers are held to its
    // range and to being whole where it wants that, texts must be one number
    // as a field would take them, and any other type is refused.
    static NumberReading readNumber(const QVariant& value, const NumberReader& reader);
    // The value as a repair line shows it.
    static QString shown(const QVariant& value);

    // Checks the document's numbers in place, appending what was repaired.
    static void check(QVariantMap& dict, QStringList& repairs);

private:
    explicit PmDocumentCheck(QStringList& repairs) : repairs_(repairs) {}
    void checkSources(QVariantMap& dict);
    void checkContexts(QVariantMap& dict);
    // The fixture with what was repaired, or nothing when it was sound.
    std::optional<QVariantMap> checkFixture(const QVariantMap& fixture, int context,
                                            qsizetype number, int32_t maxGroup);
    void add(const QString& line);
    void finish();

    QStringList& repairs_;
    int listed_ = 0;
    qint64 unlisted_ = 0;
};
