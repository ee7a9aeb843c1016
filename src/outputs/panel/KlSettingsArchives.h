#pragma once

#include <QString>
#include <QStringList>

class KlMixPanelServices;
class QWidget;

// The archives kept in the edited server's content folder: outputs and
// mixes archives ("archive/KeloSettings", property-list files holding
// "mixes") and all-settings archives ("archive/AllSettings", folders that
// mirror the server's root folder). The server application writes them;
// here they are revealed and restored. Symbolic links inside an archive are
// never followed, and archives beyond the limits below are refused. Main
// thread only.
class KlSettingsArchives {
public:
    static constexpr qint64 kMaxMixesArchiveBytes = 8 << 20;
    static constexpr qint64 kMaxAllSettingsBytes = qint64(512) << 20;
    static constexpr int kMaxAllSettingsEntries = 20000;

    struct Report {
        bool restored = false;  // something was applied
        QString error;          // null: none
        QString summary;        // what was restored, for the log and the overlay
    };

    // Shows the newest entry of the archive folder in the file viewer; false
    // when there is none.
    static bool reveal(bool allSettings, QWidget* view);
    // Restores the outputs and mixes archive of that name (one undo step of
    // the panel); false, with a log line, when nothing was restored.
    static bool restoreOutputs(const QString& title, KlMixPanelServices& panel, QWidget* view);
    // The same from an explicit archive folder and its listing.
    static bool restoreOutputsFrom(const QString& folder, const QStringList& list, const QString& title,
                                   KlMixPanelServices& panel);
    // Restores the all-settings archive of that name into the content root.
    static Report restoreAllSettings(const QString& title, QWidget* view);
    // The same from explicit folders (the archive folder and the root).
    static Report restoreAllSettingsFrom(const QString& archiveFolder, const QString& title,
                                         const QString& root);
    // The entries a restore submenu lists: not beginning with ".DS".
    static QStringList menuEntries(const QStringList& archiveList);
};
