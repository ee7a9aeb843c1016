#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class BackgroundWork;
class PmSessionHost;
class QWidget;

// The Pixel Map tab's file commands: New, Open, Revert to Saved, Save and
// Save As, the question about unsaved edits before a document is closed,
// switched or the program quits, and the warning when a new name clashes
// with another file of a server's pixel-mapping folder. A document that
// cannot be read never replaces the open one; every write goes aside and is
// renamed over the file. Main thread only.
class PmFileCommands {
public:
    static constexpr char kUntitledName[] = "000.Untitled.pmap";

    // What the open and save panels are asked; tests answer in their place.
    struct Panel {
        bool save = true;
        QString title;
        QString message;
        QString suggestedPath;  // folder and name
    };
    // The chosen path, empty when not confirmed.
    static std::function<QString(QWidget* parent, const Panel&)>& filePanel();

    explicit PmFileCommands(PmSessionHost& editor) : editor_(editor) {}

    void onNewPixelMap();
    // Makes and saves a new document; its path, or empty when refused or
    // cancelled.
    QString newPixelMapFileForDirectory(const QString& folder, int index);
    void onOpenPixelMap();
    // True when the file became the document.
    bool openPixelMap(const QString& path);
    // As openPixelMap, with the document built off the main thread under the
    // progress window. Until the build is applied, in one step, nothing of
    // the open document, its undo history, path or session changes; a cancel
    // or a refusal leaves them so. `beforeApply` runs once the document was
    // read and built, just before it replaces the open one; answering false
    // keeps the open one. `done` runs last with how it ended: replaced, not
    // read or not a document, or left by the operator (or beforeApply).
    enum class OpenOutcome { Opened, Failed, Canceled };
    void openPixelMapInBackground(const QString& path, std::function<bool()> beforeApply = {},
                                  std::function<void(OpenOutcome)> done = {});
    // The same, told only whether the document was replaced.
    void openPixelMapInBackground(const QString& path, std::function<bool()> beforeApply,
                                  std::function<void(bool opened)> done);
    // The document's bytes for an open, read through the file manager; a
    // read that fails is reported, one the operator gave up is not
    // (`canceled`). Counts as opening while it waits.
    std::optional<QByteArray> readForOpening(const QString& path, bool* canceled = nullptr);
    // The second half of openPixelMapInBackground, from the bytes
    // readForOpening gave.
    void buildPixelMapInBackground(const QString& path, QByteArray data, std::function<bool()> beforeApply = {},
                                   std::function<void(OpenOutcome)> done = {});
    // While one lives the tab counts as opening a document (its read, the
    // questions before its build): a document handed over meanwhile waits.
    class OpeningMark {
    public:
        explicit OpeningMark(int& marks) : marks_(marks) { ++marks_; }
        ~OpeningMark() { --marks_; }
        OpeningMark(const OpeningMark&) = delete;
        OpeningMark& operator=(const OpeningMark&) = delete;

    private:
        int& marks_;
    };
    OpeningMark markOpening() { return OpeningMark(openingMarks_); }
    // True while a document is read for an open or a background open runs.
    bool isOpening() const;
    // One document opens at a time: while one does, true, after telling the
    // operator that `path` was not opened.
    bool refusedWhileOpening(const QString& path) const;
    void onRevertToSaved();
    void onSavePixelMap();
    // False when the document was not written (`canceled` says whether the
    // operator gave up). `inBackground` leaves an open document's writing
    // to the writer thread (Save itself, where nothing waits on the file);
    // then true means the save was started.
    bool doPixelMapSave(const QString& title, bool* canceled = nullptr, bool inBackground = false);
    void onSavePixelMapAs();
    // Tells the operator that the document at `path` was not opened, and why.
    void reportOpenFailure(const QString& path, const QString& error, bool notFound = false);
    bool saveAsPath(const QString& suggestion, bool* canceled = nullptr);
    // True when the save must not go on.
    bool warnConflict(const QString& path);
    // Offers to save unsaved edits; false when the operator cancelled.
    bool preCloseFile(const QString& question = QString());
    // As preCloseFile, but "Discard Edits" leaves the document open: the
    // open that follows replaces it, or keeps it when it does not happen.
    bool preCloseFileKeepingItOpen();
    // The quit question; false keeps the program running.
    bool applicationShouldTerminate();

    // Where a panel starts when no document gives it a folder: the user's
    // documents folder, else the home folder (never the program's working
    // folder).
    static QString defaultFolder();
    // The default name of a new file with that index ("%03d.Untitled.pmap").
    static QString untitledName(int index);

private:
    // Writes the model into a document at `path`, the untitled entries
    // carried over when nothing was open.
    bool saveNewDocument(const QString& path);
    void rememberPath(const QString& path);
    bool askToSaveEdits(const QString& question, bool closeOnDiscard);
    void documentAdopted(const QString& path);
    QStringList namesForFreeIndex(bool* canceled);

    PmSessionHost& editor_;
    std::weak_ptr<BackgroundWork> opening_;
    // Reads and questions of opens under way, before their builds start.
    int openingMarks_ = 0;
};
