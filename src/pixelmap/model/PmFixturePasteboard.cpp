/*
 * Converts fixtures to a binary property list for the clipboard and checks the structure of such
 * data on the way back, so that readFixtures returns either the whole list or a reason for
 * refusing it.
 */
#include "pixelmap/model/PmFixturePasteboard.h"

#include "pixelmap/model/PmFixture.h"
#include "platform/PropertyList.h"

#include <QVariantMap>

const QString& PmFixturePasteboard::type() {
    static const QString name = QStringLiteral("kPixelMapPasteboardType");
    return name;
}

QByteArray PmFixturePasteboard::copyData(const std::vector<PmFixture*>& fixtures) {
    QVariantList list;
    for (PmFixture* f : fixtures) list.append(f->mutableCopyDeep());
    return PropertyList::write(QVariantMap{{"fixtures", list}}, PropertyList::Format::Binary);
}

std::optional<QVariantList> PmFixturePasteboard::readFixtures(const QByteArray& data, QString* error) {
    // On success `error` is left untouched, so the returned optional tells the outcome, not the
    // text.
    auto fail = [&](const QString& why) {
        if (error) *error = why;
        return std::nullopt;
    };
    QString readError;
    const QVariant root = PropertyList::read(data, &readError);
    if (!root.isValid()) return fail(QStringLiteral("The clipboard holds no property list: %1").arg(readError));
    if (root.typeId() != QMetaType::QVariantMap) return fail(QStringLiteral("The clipboard holds no dictionary"));
    const QVariant fixtures = root.toMap().value("fixtures");
    if (fixtures.typeId() != QMetaType::QVariantList) return fail(QStringLiteral("The clipboard holds no fixture list"));
    const QVariantList list = fixtures.toList();
    // One unsuitable entry refuses the whole list. An empty list passes and comes back as an empty
    // list, which differs from nullopt.
    for (const QVariant& entry : list)
        if (entry.typeId() != QMetaType::QVariantMap || !entry.toMap().contains("fix_reference"))
            return fail(QStringLiteral("The clipboard's fixture list holds something that is no fixture"));
    return list;
}
