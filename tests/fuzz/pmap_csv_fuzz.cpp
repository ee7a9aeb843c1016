// Fixture CSV files as they come from other tools: the bytes are imported into
// a small document under the option their first byte picks (add, merge by
// address, merge by position), into a KiNET_PORTOUT context when its second
// bit is set, then the context is exported and undone. With the fifth bit
// set the bytes are a destinations file instead: what it stored is exported,
// and the export read back in its place must export the same again.
#include "pixelmap/model/PixelMapModel.h"
#include "pixelmap/tools/PmCsvExportImport.h"
#include "platform/UserDefaults.h"

#include <QDir>

#include <cstddef>
#include <cstdint>

namespace {

QVariantMap profile(const QString& name, int pixels) {
    QVariantList list;
    for (int i = 0; i < pixels; ++i)
        list.append(QVariantMap{{"pix_x", double(i)}, {"pix_y", 0.0}, {"pix_cnt", qint64(3)},
                                {"pix_type", qint64(1)}, {"pix_addr", qint64(i + 1)}});
    return {{"profile_name", name}, {"fix_cnt", qint64(3 * pixels)}, {"fix_width", qint64(pixels)},
            {"fix_height", qint64(1)}, {"pixels", list}};
}

QVariantMap document(int protocol) {
    const QString protocolName = protocol ? QStringLiteral("KiNET_PORTOUT") : QStringLiteral("Art-Net");
    QVariantList fixtures;
    for (int i = 0; i < 4; ++i)
        fixtures.append(QVariantMap{{"fix_reference", i % 2 ? "P3" : "P1"}, {"fix_univ", protocol ? "1.1" : "1"},
                                    {"fix_addr", qint64(1 + 3 * i)}, {"fix_xpos", 4.0 * i}, {"fix_ypos", 2.0},
                                    {"fix_protocol", protocolName}});
    const QVariantMap settings{{"source_rect", "{{0, 0}, {1920, 1080}}"}, {"context_size", "{192, 108}"},
                               {"source_id", qint64(0)}, {"ctx_protocol", qint64(protocol)}};
    return {{"pmap_version", qint64(3900)},
            {"contexts", QVariantList{QVariantMap{{"context", settings}, {"fixtures", fixtures}}}},
            {"profiles", QVariantList{profile("P1", 1), profile("P3", 3)}},
            {"sources", QVariantList{QVariantMap{{"source_id", qint64(0)}, {"source_width", qint64(1920)},
                                                 {"source_height", qint64(1080)}}}}};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool once = [] {
        UserDefaults::setStandardFile(QDir::temp().filePath(QStringLiteral("pmap_csv_fuzz_defaults.plist")));
        return true;
    }();
    (void)once;
    if (size == 0) return 0;
    static PixelMapModel model;
    const int protocol = (data[0] & 4) ? 2 : 0;
    const QVariantMap doc = document(protocol);
    if (model.profileList().isEmpty()) model.loadFixtureProfiles(doc, false, true);
    model.clearUndoBuffer();
    if (!model.loadPixelMapData(&doc).isEmpty()) __builtin_trap();
    model.selectContextNum(1);

    PmCsvExportImport csv(model);
    csv.setImportFixtureOptions(data[0] % 3);
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data + 1),
                                                     static_cast<qsizetype>(size - 1));
    if (data[0] & 16) {
        csv.setImportDestOptions(PmCsvExportImport::ReplaceDestinations);
        csv.importDestinationsData(bytes);
        QString exportStatus;
        const QByteArray first = csv.exportDestinationsText(exportStatus);
        csv.importDestinationsData(first);
        if (csv.exportDestinationsText(exportStatus) != first) __builtin_trap();
        model.undo();
        model.undo();
        return 0;
    }
    const QString status = csv.importData(bytes, 16, [&](const QString&, int, int) { return (data[0] & 8) != 0; });
    if (!status.startsWith(QLatin1String("Status:\n"))) __builtin_trap();
    QString exportStatus;
    PmCsvExportImport::exportText(*model.selectedContext(), exportStatus);
    model.undo();
    return 0;
}
