/*
 * Saves text preferences and writes debugging dumps to disk. The dump functions all end in
 * dumpDataToDisk(), which expands the home folder, writes atomically and logs the reason when the
 * write fails.
 */
#include "foundation/OmxDefaults.h"

#include "foundation/OmLog.h"
#include "platform/AtomicFileWriter.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"

#include <QDir>

void setUserStringPref(const QString& key, const QString& value) {
    if (key.isNull()) return;
    // Null and empty differ: an empty text that is not null is stored as a value.
    if (value.isNull())
        UserDefaults::standard().remove(key);
    else
        UserDefaults::standard().setObject(key, value);
}

namespace {

QString expandTilde(const QString& path) {
    if (path == QStringLiteral("~")) return QDir::homePath();
    // mid(1) keeps the slash, so "~/a" under /home/u gives /home/u/a. A form such as "~name/a"
    // passes unchanged.
    if (path.startsWith(QStringLiteral("~/"))) return QDir::homePath() + path.mid(1);
    return path;
}

}  // namespace

bool dumpDataToDisk(const QByteArray& data, const QString& path) {
    QString reason;
    if (!AtomicFileWriter::writeFile(expandTilde(path), data, &reason)) {
        OmLogNoFlood(kOmLogWarning, "cannot write %s: %s", qPrintable(path), qPrintable(reason));
        return false;
    }
    return true;
}

bool dumpMemoryToDisk(const void* memory, int length, const QString& path) {
    if (!memory || length < 0) return false;
    // fromRawData() does not copy, so the memory must stay valid and unchanged until the call
    // returns.
    return dumpDataToDisk(QByteArray::fromRawData(static_cast<const char*>(memory), length), path);
}

bool dumpPropertyListToDisk(const QVariant& plist, const QString& path) {
    QString error;
    const QByteArray xml = PropertyList::write(plist, PropertyList::Format::Xml, &error);
    if (xml.isEmpty()) {
        OmLogNoFlood(kOmLogWarning, "cannot write %s as a property list: %s", qPrintable(path),
                     qPrintable(error));
        return false;
    }
    return dumpDataToDisk(xml, path);
}
