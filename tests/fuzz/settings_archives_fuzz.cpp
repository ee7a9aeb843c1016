// An archive folder as a server's content share lists it: the input is split
// at its first NUL into the folder's names (one a line) and the bytes of every
// archive file; the restore menu is built from the listing and each entry is
// restored as an outputs-and-mixes archive (up to the panel's undo step) and
// as an all-settings archive into a scratch root.
#include "outputs/panel/KlMixPanelServices.h"
#include "outputs/panel/KlSettingsArchives.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

namespace {

// Refuses the undo step, so nothing reaches the process's mixes.
struct Panel : KlMixPanelServices {
    bool isOutputsUI() const override { return true; }
    bool markUndo() override { return false; }
    void addUndo(const QString&) override {}
    MixRectangle* selectedMix() override { return nullptr; }
    void applyDeltasToMix(MixRectangle&, double, double, int, const QRectF&, const QRectF&, QPointF,
                          const std::array<QPointF, 4>&, bool, int) override {}
    void adjustOffset(MixRectangle&, QPointF, double, double) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QTemporaryDir scratch;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype split = bytes.indexOf('\0');
    const QByteArray listing = split < 0 ? bytes : bytes.left(split);
    const QByteArray content = split < 0 ? QByteArray() : bytes.mid(split + 1);

    const QString folder = scratch.filePath(QStringLiteral("archive"));
    const QString root = scratch.filePath(QStringLiteral("root"));
    QDir(folder).removeRecursively();
    QDir(root).removeRecursively();
    QDir().mkpath(folder);
    QDir().mkpath(root);
    QStringList list;
    for (const QByteArray& line : listing.split('\n')) {
        if (list.size() >= 16) break;
        const QString name = QString::fromUtf8(line);
        // "archive/file" makes an all-settings archive folder holding that file.
        const QStringList parts = name.split(QLatin1Char('/'));
        if (parts.size() > 2 || parts.contains(QString()) || parts.contains(QStringLiteral(".")) ||
            parts.contains(QStringLiteral("..")))
            continue;
        list << parts.first();
        if (parts.size() == 2) QDir(folder).mkdir(parts.first());
        QFile file(QDir(folder).filePath(name));
        if (file.open(QIODevice::WriteOnly)) file.write(content);
    }
    KlSettingsArchives::menuEntries(list);
    Panel panel;
    for (const QString& title : list) {
        KlSettingsArchives::restoreOutputsFrom(folder, list, title, panel);
        KlSettingsArchives::restoreAllSettingsFrom(folder, title, root);
    }
    return 0;
}
