// SVG files read as image-remap screens: the scan, the import into a new
// configuration, the live import, and the export of what was made. Whatever
// the scan left out reaches the operator, a texture size taken from the
// file is one a configuration can hold, and every place, size and corner of
// a screen one the editor's fields take.
#include "RemapFieldRanges.h"
#include "imageremap/ImageRemapSvg.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const PlistNode::Ptr doc = PlistNode::fromVariant(QVariantMap{{"configurations", QVariantList{}}});
    QString alert;
    const QString status = ImageRemapSvg::importText(text, "fuzz.svg", 2, *doc, {}, &alert);
    const ImageRemapSvg::Scan scan = ImageRemapSvg::scan(text);
    if (!scan.texSize.isEmpty()) {
        const QSizeF size = MultiScreenDocument::sizeFromNode(PlistNode::scalar(scan.texSize));
        if (size.width() < 1 || size.height() < 1 || size.width() > MultiScreenDocument::kMaxTextureSize ||
            size.height() > MultiScreenDocument::kMaxTextureSize)
            __builtin_trap();
    }
    if (status.endsWith(QStringLiteral("Success!"))) {
        if (!scan.notes.isEmpty() && !alert.endsWith(scan.notes)) __builtin_trap();
        for (const PlistNode::Ptr& screen :
             doc->value("configurations")->at(0)->value("screens")->items())
            if (!inFieldRanges(*screen)) __builtin_trap();
        const QString out = ImageRemapSvg::exportText(*doc->value("configurations")->at(0));
        // What was written reads back.
        if (ImageRemapSvg::scan(out).screens->count() == 0) __builtin_trap();
    }
    // A refused file is taken neither way, and said alike.
    if (!scan.refusal.isEmpty() &&
        (status.endsWith(QStringLiteral("Success!")) || alert != scan.refusal.trimmed()))
        __builtin_trap();
    QString liveNotes, liveRefusal;
    const bool live =
        ImageRemapSvg::liveConfiguration(text, "fuzz.svg", &liveNotes, &liveRefusal) != nullptr;
    if (liveNotes != scan.notes || liveRefusal != scan.refusal.trimmed() ||
        (live && !liveRefusal.isEmpty()))
        __builtin_trap();
    return 0;
}
