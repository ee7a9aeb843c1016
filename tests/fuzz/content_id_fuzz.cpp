// Content identifiers as servers send them in their binary form: read, then
// turned into the key and text forms the content lists use, and the folder
// key read back.
#include "content/KeloContentID.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto id = KeloContentID::contentWithData(data, size);
    if (!id) return 0;
    if (id->data() != QByteArray(reinterpret_cast<const char*>(data), 4)) __builtin_trap();
    id->description();
    KeloContentID::fileKeyForContentID(*id);
    KeloContentID::userStringForFolderType(id->type());
    const QString folderKey = KeloContentID::folderKeyForContentID(*id);
    // Audio lives in the media folder of the same group and folder.
    const int folderType = id->type() == KeloContentID::kMediaAudio ? int(KeloContentID::kMedia) : id->type();
    if (const auto back = KeloContentID::contentWithFolderKey(folderKey);
        back && (back->type() != folderType || back->folder() != id->folder() || back->file() != 0))
        __builtin_trap();
    return 0;
}
