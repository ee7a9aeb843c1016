#pragma once

#include "imageremap/MultiScreenDocument.h"
#include "platform/NotificationCenter.h"

#include <QString>
#include <QStringList>
#include <QTimer>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

class BackgroundWork;
class KeloObject;
class OmLog;

// The image-remap editor's document and its live link to the selected
// server: a load fetches the server's document item by item over
// "multiscreen" content-editor messages ("0,0", then "c,0" and "c,s" for each
// configuration and screen), and every edit is queued as one edit message
// that is sent, one at a time, and re-sent until the server acknowledges its
// edit number: every 0.5 s, longer for a large edit or a slow server.
// Headless: the panel that shows the document listens through onChanged.
//
// The open document is replaced only by a load that completes and passes
// the document checks; bad replies are logged and change nothing.
//
// The whole document goes out after structural changes ("kitchen sink").
// Writing and compressing a large one takes seconds, so it is taken as a
// snapshot of plain values here and written on a worker; its edit holds its
// place in the queue meanwhile, and the edits behind it wait, so the server
// gets the same edits in the same order. In file mode there is no server and
// nothing is written.
//
// Main thread only (its timer and the server link's notifications).
class MultiScreenEditor {
public:
    // The server edited (the one selected in the Status tab), or null.
    using KeloProvider = std::function<KeloObject*()>;
    // Seconds since the platform's reference date; tests replace it.
    using Clock = std::function<double()>;

    // One edit on its way to the server.
    struct EditMessage {
        int editNumber = 0;
        QString msgkey;
        QString itemkey;
        QString operation;
        PlistNode::Ptr value;  // the document's own node, serialised when sent
        // What the server reads once it has unpacked the value: a whole
        // document's XML. 0 for a value read as it is sent.
        qsizetype unpackedSize = 0;
    };

    explicit MultiScreenEditor(KeloProvider kelo, Clock clock = {});
    ~MultiScreenEditor();
    MultiScreenEditor(const MultiScreenEditor&) = delete;
    MultiScreenEditor& operator=(const MultiScreenEditor&) = delete;

    // Option and key lists, made once.
    static const QStringList& imageRemapScreenDictKeys();
    static const QStringList& imageRemapScreenImportKeys();
    static const QStringList& imageRemapControlDictKeys();
    static const QStringList& imageRemapControlImportKeys();
    static const QStringList& imageRemapFormatOptions();
    static const QStringList& imageRemapParameterOptions();
    QString standardScreensImportHeader() const;
    QString standardControlsImportHeader() const;

    // Starts the 0.01 s tick (tests may call tick() themselves instead).
    void start();
    void stop();
    void tick();

    // The open document (null before the first load or file) and a counter
    // that moves whenever it is replaced or changed here.
    PlistNode::Ptr document() const { return document_; }
    uint32_t documentVersion() const { return documentVersion_; }
    // Call after editing the document in place, so that views redraw.
    void documentChanged();
    // A file or a dictionary becomes the document, with identifiers
    // assigned; false (with a log line) when neither gives a valid document,
    // which leaves the open one as it was (a new one when there was none).
    // `readFailure`: why `path` could not be read elsewhere (a worker); it is
    // then not read again here.
    bool loadFileFromPath(const QString& path, const PlistNode::Ptr& dict, QString* why = nullptr,
                          const QString& readFailure = QString());
    // A document file's dictionary, not yet checked; null with the reason
    // in `why`. Touches no editor, so it may run on any thread.
    static PlistNode::Ptr readDocument(const QString& path, QString* why);
    void assignUIDs();

    // Live mode.
    void reload();
    // Reloads the whole document from the server (a tick with no argument).
    void reloadFromServer();
    void setFileMode(bool fileMode);
    bool fileMode() const { return fileMode_; }
    // The open document goes to the server whole once the next load from it
    // completes, and stays on show instead of the server's copy.
    void copyToServerAfterLoad() { pendingCopy_ = document_; }
    // Drops the edits waiting to be sent (the one in flight stays).
    void clearEditQueue() { edit_messages_.clear(); }
    // The editor's log ("ImageRemap").
    OmLog& log() const { return *log_; }
    // Server changes are acted on only while the panel shows.
    void setPanelVisible(bool visible) { panelVisible_ = visible; }
    // The name of the server edited, empty without one.
    QString serverName() const;
    // Sends a remote command to the server edited through its link; false
    // without a server.
    bool sendKeloRemoteCommand(int command);

    // Queues an edit (types 0 global, 1 configuration, 2 screen, 3 control,
    // 4 operation named by `key`). `item` is a node of the document, or for
    // some operations a text node "c,s".
    void sendEditForItem(const PlistNode::Ptr& item, int type, const PlistNode::Ptr& value,
                         const QString& key);
    // False without a document. A failure to write it arrives later, as a
    // log line, and drops the whole-document edit.
    bool sendCompressedKitchenSink();
    // True while a whole document is being written for the server.
    bool kitchenSinkPending() const { return sinkWork_ != nullptr; }
    // The snapshot the last whole-document send is being written from, when
    // the document still holds just what it holds; else null. An undo step
    // taken right after the send keeps it instead of copying the document
    // again. Only read, by either holder.
    PlistNode::Ptr sentSnapshotMatching() const;

    // The re-send label: empty, or "re-sending, attempt #n" (shown yellow).
    QString resendStatusText() const { return resendStatusText_; }
    // Called after the document, the load state or the label changed.
    void setOnChanged(std::function<void()> fn) { onChanged_ = std::move(fn); }
    // Called once, when the first load from a server has completed and is
    // on show: a zoom made on a file before it is no view of the server's
    // document, so the preview goes back to its fitted view.
    void setOnResetZoom(std::function<void()> fn) { onResetZoom_ = std::move(fn); }

    // State, for the panel and tests.
    bool dictLoaded() const { return dict_loaded_; }
    bool loading() const { return reqTime_ != 0; }
    QString currKey() const { return currKey_; }
    float transferProgress() const { return transfer_progress_; }
    int resendAttempt() const { return resendAttempt_; }
    const std::deque<EditMessage>& queuedEdits() const { return edit_messages_; }
    const EditMessage* editInFlight() const { return editInFlight_ ? &edit_msg_ : nullptr; }
    bool needsUpdate() const { return needsUpdate_; }

    // The text the server is sent for a request or an edit.
    static QString requestText(const QString& key);
    static std::optional<QString> editText(const EditMessage& message);

private:
    double now() const;
    KeloObject* kelo() const;
    void update(const Notification* notification);
    void handleReply(const QStringList& fields);
    void handleItem(const QString& text);
    void finishLoad();
    void abandonLoad(const QString& why);
    // The characters sent; 0 when nothing went.
    qsizetype sendRemoteContentMessage(const QString& key, bool set, const EditMessage* edit);
    // An answer came `seconds` after its message of `characters` went.
    void answered(double seconds, qsizetype characters);
    // How long a message of `characters` waits for its answer before it
    // goes again, by what the link has seen lately.
    double resendWait(qsizetype characters) const;
    void prefChanged(const Notification& n);
    void queue(EditMessage message);
    void changed();
    void kitchenSinkWritten(std::optional<QByteArray> sink, const QString& why, qsizetype unpacked);

    KeloProvider keloProvider_;
    Clock clock_;
    std::unique_ptr<OmLog> log_;
    QTimer timer_;
    NotificationCenter::Token replies_, increments_, prefs_;
    std::function<void()> onChanged_;
    std::function<void()> onResetZoom_;

    PlistNode::Ptr document_;
    PlistNode::Ptr pendingCopy_;
    uint32_t documentVersion_ = 0;
    bool fileMode_ = false;
    bool panelVisible_ = true;

    QString currKey_ = QStringLiteral("0,0");
    PlistNode::Ptr loadingDict_;
    int32_t num_configs_ = 0;
    int32_t num_screens_ = 0;
    int32_t configuration_ = 0;
    int32_t screen_ = 0;
    int32_t transfer_cnt_ = 0;
    int32_t transfer_num_ = 0;
    float transfer_progress_ = 0;
    double reqTime_ = 0;
    bool dict_loaded_ = false;
    bool resetZoom_ = true;

    std::deque<EditMessage> edit_messages_;
    EditMessage edit_msg_;
    // The in-flight edit's text when its value is a scalar, written once.
    std::optional<QString> sentText_;
    bool editInFlight_ = false;
    double editTime_ = 0;
    // When the edit in flight first went, its size, and the wait before it
    // goes again.
    double firstSent_ = 0;
    qsizetype sentCharacters_ = 0;
    // The characters the server reads of it, unpacked.
    qsizetype readCharacters_ = 0;
    double resendWait_ = 0;
    int32_t resends_ = 0;
    // What the link has seen of the server's answers lately: how long one
    // takes at all, and how much longer per character of a large edit.
    double answerLatency_ = 0;
    double secondsPerCharacter_ = 0;
    int32_t resendAttempt_ = 0;
    QString resendStatusText_;
    double anticipatingPrefUpdate_ = 0;
    bool needsUpdate_ = false;
    QString currKeloName_;
    // The server the outstanding request went to: replies from others are
    // not part of this load.
    const void* requestedFrom_ = nullptr;

    std::shared_ptr<BackgroundWork> sinkWork_;
    // Held by the worker writing it; gone with it.
    std::weak_ptr<PlistNode> sinkSnapshot_;
    // Moves with each whole-document send: a result written for an older
    // one is dropped.
    uint64_t sinkGeneration_ = 0;
    // A worker's result arriving after the editor went finds this gone.
    std::shared_ptr<char> alive_ = std::make_shared<char>();
};
