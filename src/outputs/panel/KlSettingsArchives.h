#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class BackgroundWork;
class KlMixPanelServices;
class QWidget;

// The archives kept in the edited server's content folder: outputs and
// mixes archives ("archive/KeloSettings", property-list files holding
// "mixes") and all-settings archives ("archive/AllSettings", folders that
// mirror the server's root folder). The server application writes them;
// here they are revealed and restored. Symbolic links inside an archive are
// never followed, and archives beyond the limits below are refused. The
// archive folder may lie on a share that stops answering: it is found
// through the file manager, then listed, read and copied on threads of
// their own, the window live meanwhile. Main thread only, except where said.
class KlSettingsArchives {
public:
    static constexpr qint64 kMaxMixesArchiveBytes = 8 << 20;
    static constexpr qint64 kMaxAllSettingsBytes = qint64(512) << 20;
    static constexpr int kMaxAllSettingsEntries = 20000;

    // The object name of the notice that tells what a Restore ALL that
    // stopped part-way had replaced.
    static constexpr const char* kNoticeName = "restoreAllNotice";

    struct Report {
        bool restored = false;  // something was applied
        bool canceled = false;  // given up by the operator, maybe part-way
        QString error;          // null: none
        QString summary;        // for the log and the note: a title, a line break, the text
    };

    // The archive folder, found (or mounted) through the file manager; empty
    // when it cannot be reached.
    static QString folder(bool allSettings, QWidget* view);
    // Lists `folder` off the main thread; `listed` hears its entries, newest
    // first, on the main thread once listed (at once when `folder` is empty).
    using Listed = std::function<void(const QString& folder, const QStringList& entries)>;
    static void list(const QString& folder, Listed listed);
    // The entries of `folder`, newest first. Any thread.
    static QStringList listFolder(const QString& folder);

    // Shows the newest entry of the archive folder in the file viewer, once
    // listed; nothing when there is none.
    static void reveal(bool allSettings, QWidget* view);
    // Restores the outputs and mixes archive of that name (one undo step of
    // the panel) once read; a log line when nothing was restored.
    static void restoreOutputs(const QString& title, KlMixPanelServices& panel, QWidget* view);
    // The same from an explicit archive folder and its listing, at once.
    static bool restoreOutputsFrom(const QString& folder, const QStringList& list, const QString& title,
                                   KlMixPanelServices& panel);
    // Restores the all-settings archive of that name into the content root,
    // copied under a progress window with Cancel; `restored` hears the
    // report the moment the restore has stopped (which, after a Cancel, may
    // be after the window went), and after a Cancel only when something had
    // been replaced already.
    using Restored = std::function<void(const Report& report)>;
    static void restoreAllSettings(const QString& title, QWidget* view, Restored restored);
    // The same from explicit folders (the archive folder and the root), on
    // the calling thread (any); `work`, when given, is told the copy's
    // progress, and its Cancel stops the copy before the root is touched, or
    // the restore between two of the items it replaces.
    static Report restoreAllSettingsFrom(const QString& archiveFolder, const QString& title, const QString& root,
                                         BackgroundWork* work = nullptr);
    // The entries a restore submenu lists: not beginning with ".DS".
    static QStringList menuEntries(const QStringList& archiveList);

    // Called on the worker before it first touches an archive path (a
    // folder listed, an archive and each of its files copied, a
    // destination replaced, the archive's temporary copy removed); tests
    // hold it there. Any thread.
    static void setStepForTests(std::function<void(const QString& path)> hook);
};
