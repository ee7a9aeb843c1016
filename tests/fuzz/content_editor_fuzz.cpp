// Content-editor replies as a server sends them: the first byte picks the
// shown kind, the rest is the message text, split at its separators into a
// listing or an item whose text is read and walked key by key (model info,
// camera, motions and the topography model table).
#include "FuzzLink.h"
#include "settings/KeloRemoteContentEditor.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KlE_Control_Status& link = fuzzLink();
    static KeloObject* server = link.addKeloForName(QStringLiteral("Kelo Fuzz"));
    static KeloRemoteContentEditor editor;
    static const bool once = [] {
        editor.setKeloes(&fuzzLink());
        editor.setKeloName(QStringLiteral("Kelo Fuzz"));
        return true;
    }();
    (void)once;
    if (size < 1) return 0;

    const int domain = data[0] % 4;
    const QString message = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    const QStringList fields = message.split(KeloRemoteContentEditor::kSeparator);
    editor.setCurrentDomain(domain);
    // The reply is for the selected item, so that it is read.
    if (fields.size() > 1 && fields.at(1) != QLatin1String("listing"))
        editor.setSelectedIdent(domain, fields.at(1));
    editor.contentNotification(server, {{"opcode", 23}, {"message", message}});

    const QVariantMap item = editor.currentObject();
    for (auto it = item.cbegin(); it != item.cend(); ++it) {
        editor.editorItemForKey(it.key());
        editor.valueAtPath(editor.modelInfoPath(it.key()));
        editor.valueAtPath(editor.cameraPath(it.key()));
    }
    const QVariantList motions = editor.motions();
    for (int i = 0; i < motions.size(); ++i)
        KeloRemoteContentEditor::motionTitle(i, motions.at(i).toMap());
    for (int row = 0; row < editor.modelTableRowCount() && row < 256; ++row)
        editor.modelTableValue(row);
    editor.noDepth();
    editor.currentObjectText();
    for (int row = 0; row < editor.listItems().size() && row < 64; ++row)
        editor.tableViewSelectionDidChange(row);
    return 0;
}
