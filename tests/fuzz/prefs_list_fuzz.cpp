// A server's preference dictionary as the Preferences tab shows it: the
// property-list text is read, the display order built, and every entry
// selected, its editor chosen and its value checked against itself.
#include "FuzzLink.h"
#include "platform/PropertyList.h"
#include "settings/KlRemoteControlList.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KlE_Control_Status& link = fuzzLink();
    static KlRemoteControlList list(&link);

    QString error;
    const QVariant parsed = PropertyList::read(
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size)), &error);
    if (parsed.typeId() != QMetaType::QVariantMap) return 0;
    QVariantMap dict = parsed.toMap();
    list.setDictionary(&dict);
    const QVariantList keys = list.sortedKeys();
    QString previous;
    for (const QVariant& key : keys) {
        const QString k = key.toString();
        const QVariantMap entry = dict.value(k).toMap();
        KlRemoteControlList::editorViewForEntry(entry);
        KlRemoteControlList::isValueValid(entry.value(QStringLiteral("_value")), entry);
        KlRemoteControlList::isValueEqual(entry.value(QStringLiteral("_value")), entry);
        if (!previous.isEmpty()) KlRemoteControlList::sortKeys(previous, k, dict);
        list.selectPref(k, false);
        previous = k;
    }
    list.setDictionary(nullptr);
    return 0;
}
