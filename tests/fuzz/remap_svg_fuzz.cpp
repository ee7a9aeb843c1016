// SVG files read as image-remap screens: the scan, the import into a new
// configuration, the live import, and the export of what was made.
#include "imageremap/ImageRemapSvg.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const PlistNode::Ptr doc = PlistNode::fromVariant(QVariantMap{{"configurations", QVariantList{}}});
    QString alert;
    const QString status = ImageRemapSvg::importText(text, "fuzz.svg", 2, *doc, {}, &alert);
    if (status.endsWith(QStringLiteral("Success!"))) {
        const QString out = ImageRemapSvg::exportText(*doc->value("configurations")->at(0));
        // What was written reads back.
        if (ImageRemapSvg::scan(out).screens->count() == 0) __builtin_trap();
    }
    ImageRemapSvg::liveConfiguration(text, "fuzz.svg");
    return 0;
}
