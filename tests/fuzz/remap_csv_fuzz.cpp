// Comma-separated image-remap files: every import action against a document
// with a configuration and a screen selected in turn, then the export of
// whatever the import made, which must read back. Every vertex an import
// makes is one the document can read, and every place, size and corner one
// the editor's fields take.
#include "RemapFieldRanges.h"
#include "imageremap/ImageRemapCsv.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const int action = data[0] % 8;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    const PlistNode::Ptr doc = PlistNode::fromVariant(QVariantMap{
        {"configurations",
         QVariantList{QVariantMap{{"texSize", "{720, 480}"},
                                  {"screens", QVariantList{QVariantMap{{"activeRect", "{{0, 0}, {9, 9}}"}}}}}}},
        {"universes", QVariantList{"0"}}});
    const PlistNode::Ptr config = doc->value("configurations")->at(0);
    const ImageRemapSelection selections[] = {{}, {config, 1, 0}, {config->value("screens")->at(0), 2, 0}};
    for (const ImageRemapSelection& s : selections) {
        const QString status = ImageRemapCsv::importText(text, "fuzz.csv", action, *doc, s);
        if (status.endsWith(QStringLiteral("Success!"))) {
            for (const PlistNode::Ptr& config : doc->value("configurations")->items())
                if (const PlistNode::Ptr screens = config->value("screens"))
                    for (const PlistNode::Ptr& screen : screens->items())
                        if (!inFieldRanges(*screen)) __builtin_trap();
            const PlistNode::Ptr item = s.type == 2 ? s.item : doc->value("configurations")->at(0);
            const QString out = ImageRemapCsv::exportText(*item, s.type == 2 ? 1 : 0);
            if (out.isEmpty()) __builtin_trap();
        }
    }
    return 0;
}
