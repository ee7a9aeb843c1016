// Pixel-map documents as they come from disk: the bytes are unpacked (plain or
// compressed twice) and, when they hold a dictionary, loaded into a model,
// refreshed, undone and written back. The same bytes also go through the
// fixture clipboard's reader, whose fixtures are pasted into the first
// context and scanned for conflicts. A dictionary's numbers are held to
// what the editor takes first, as an open does, and what was repaired must
// need no repair again, in memory or once written and read back.
#include "pixelmap/model/OmPixelMapFile.h"
#include "pixelmap/model/PixelMapModel.h"
#include "pixelmap/model/PmDocumentCheck.h"
#include "pixelmap/model/PmFixturePasteboard.h"
#include "platform/UserDefaults.h"

#include <QDir>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool once = [] {
        UserDefaults::setStandardFile(QDir::temp().filePath(QStringLiteral("pmap_fuzz_defaults.plist")));
        return true;
    }();
    (void)once;
    static PixelMapModel model;
    if (model.profileList().isEmpty()) model.loadStockProfiles();

    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    bool compressed = false;
    readPmapData(bytes, &compressed);
    if (const auto pasted = PmFixturePasteboard::readFixtures(bytes); pasted && !model.contextList().empty()) {
        PmContext& context = *model.contextList().front();
        int added = 0;
        for (const QVariant& entry : *pasted) {
            if (++added > 64) break;
            model.addFixture(context, std::make_unique<PmFixture>(entry.toMap(), model.profileList(),
                                                                  context.unique_id()));
        }
        model.setNeedSort(true);
        model.updateAllPixelMapData();
    }
    std::optional<QVariantMap> dict = dictionaryWithPmapData(bytes);
    if (!dict) return 0;
    QStringList repairs;
    PmDocumentCheck::check(*dict, repairs);
    QStringList again;
    QVariantMap rechecked = *dict;
    PmDocumentCheck::check(rechecked, again);
    if (!again.isEmpty()) __builtin_trap();
    if (const std::optional<QByteArray> written = pmapDataWithDictionary(*dict, false)) {
        std::optional<QVariantMap> reread = dictionaryWithPmapData(*written);
        if (!reread) __builtin_trap();
        QStringList afterSave;
        PmDocumentCheck::check(*reread, afterSave);
        if (!afterSave.isEmpty()) __builtin_trap();
    }

    model.loadFixtureProfiles(*dict, false, true);
    if (!model.loadPixelMapData(&*dict).isEmpty()) return 0;
    if (model.markUndo()) {
        if (!model.mergedFixList().empty()) model.mergedFixList().front()->setMAddress(511);
        model.updateAllPixelMapData();
        model.addUndo(QStringLiteral("Edit Fixture(s)"));
        model.undo();
        model.redo();
    }
    for (PmFixture* fixture : model.mergedFixList()) {
        fixture->highestMergeAddr();
        fixture->slewString();
        for (const PmFixture* other : model.fixList(0)) fixture->overlapsFixture(*other);
        break;
    }
    pmapDataWithDictionary(model.pixelMapFile().dict(), false);
    model.loadStockProfiles();
    return 0;
}
