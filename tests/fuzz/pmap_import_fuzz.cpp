// Destination CSV files and property-list fixture imports as they come from
// other tools: the first byte picks destinations (add or replace) or a
// property list (add, merge by address, merge by position; flip choice),
// the rest is the file. Each import is undone afterwards.
#include "pixelmap/model/OmPixelMapFile.h"
#include "pixelmap/model/PixelMapModel.h"
#include "pixelmap/tools/PmCsvExportImport.h"
#include "platform/UserDefaults.h"

#include <QDir>

#include <cstddef>
#include <cstdint>

namespace {

// Builds the fixed show that each input is imported into, which the entry point loads afresh into
// one long-lived model before the import and the undo. Pixels start at addresses 1, 4 and 7 with
// three channels each, so a fixture covers nine; the four fixtures start at 1, 10, 19 and 28 and
// touch without overlapping.
QVariantMap document() {
    QVariantList pixels;
    for (int i = 0; i < 3; ++i)
        pixels.append(QVariantMap{{"pix_x", double(i)}, {"pix_y", 0.0}, {"pix_cnt", qint64(3)},
                                  {"pix_type", qint64(1)}, {"pix_addr", qint64(3 * i + 1)}});
    const QVariantMap profile{{"profile_name", "P3"}, {"fix_cnt", qint64(9)}, {"fix_width", qint64(3)},
                              {"fix_height", qint64(1)}, {"pixels", pixels}};
    QVariantList fixtures;
    for (int i = 0; i < 4; ++i)
        fixtures.append(QVariantMap{{"fix_reference", "P3"}, {"fix_univ", "1"}, {"fix_addr", qint64(1 + 9 * i)},
                                    {"fix_xpos", 4.0 * i}, {"fix_ypos", 2.0}});
    const QVariantMap settings{{"source_rect", "{{0, 0}, {1920, 1080}}"}, {"context_size", "{192, 108}"},
                               {"source_id", qint64(0)}, {"unique_id", qint64(0)}};
    return {{"pmap_version", qint64(3900)},
            {"contexts", QVariantList{QVariantMap{{"context", settings}, {"fixtures", fixtures}}}},
            {"profiles", QVariantList{profile}},
            {"destinations", QVariantMap{{"default", QVariantMap{{"Art-Net", "2.0.0.1"}, {"sACN", ""}}}}},
            {"sources", QVariantList{QVariantMap{{"source_id", qint64(0)}, {"source_width", qint64(1920)},
                                                 {"source_height", qint64(1080)}}}}};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Runs on the first call only, and ahead of the model's construction, so the defaults file is
    // already the scratch one by then.
    static const bool once = [] {
        UserDefaults::setStandardFile(QDir::temp().filePath(QStringLiteral("pmap_import_fuzz_defaults.plist")));
        return true;
    }();
    (void)once;
    // The first byte is read below, so an empty input has to stop here.
    if (size == 0) return 0;
    static PixelMapModel model;
    static const QVariantMap doc = document();
    model.loadStockProfiles();
    model.loadFixtureProfiles(doc, false, true);
    // The model outlives the call; undo steps left from an earlier input must not be what the undo
    // at the end takes back.
    model.clearUndoBuffer();
    // The document is constant, so a load error here cannot come from the input.
    if (!model.loadPixelMapData(&doc).isEmpty()) __builtin_trap();
    model.selectContextNum(1);

    PmCsvExportImport csv(model);
    // Wraps the fuzzer's buffer without copying; a one-byte input gives an empty file.
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data + 1),
                                                     static_cast<qsizetype>(size - 1));
    QString status;
    if (data[0] & 1) {
        csv.setImportDestOptions((data[0] >> 1) & 1);
        status = csv.importDestinationsData(bytes);
        QString exportStatus;
        csv.exportDestinationsText(exportStatus);
    } else {
        // Byte 36, for example, gives option 18 % 3 = 0 and flip 2 % 3 = 2.
        csv.setImportFixtureOptions((data[0] >> 1) % 3);
        const int flip = (data[0] >> 4) % 3;
        status = csv.importPlistData(bytes, [flip](const QString&) { return flip; });
        // Written as a negated comparison so that a NaN coordinate traps as well as a negative
        // one.
        for (const auto& f : model.selectedContext()->fixtures())
            if (!(f->mPosition().x() >= 0 && f->mPosition().y() >= 0)) __builtin_trap();
    }
    // Holds for both branches, however malformed the file was.
    if (!status.startsWith(QLatin1String("Status:\n"))) __builtin_trap();
    model.undo();
    return 0;
}
