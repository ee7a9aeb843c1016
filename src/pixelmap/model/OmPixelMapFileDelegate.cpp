/*
 * The stock transport behind a document: both calls go straight to whichever PixelMapFileAccess is
 * installed, so replacing that object redirects them too.
 */
#include "pixelmap/model/OmPixelMapFileDelegate.h"

#include "foundation/OmLog.h"
#include "pixelmap/model/PixelMapFileAccess.h"

std::optional<QByteArray> OmPixelMapFileDelegate::mainThreadRead(const QString& path, bool* fileNotFound,
                                                                 bool* canceled, QString* error) {
    OmLogNoFlood(kOmLogInfo, "[PixelMap] searching for file %s", qPrintable(path));
    return PixelMapFileAccess::shared().read(path, fileNotFound, canceled, error);
}

bool OmPixelMapFileDelegate::mainThreadSave(const QByteArray& data, const QString& path,
                                            bool waitUntilDone, QString* error) {
    (void)waitUntilDone;
    // Only success is passed on: the date write() answers is dropped, so a caller needing it must
    // ask separately.
    return PixelMapFileAccess::shared().write(data, path, error).has_value();
}
