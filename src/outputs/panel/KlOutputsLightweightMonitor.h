#pragma once

#include "platform/NotificationCenter.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <cstdint>
#include <optional>
#include <vector>

class TbTabViewItem;

// Keeps the Outputs tab's title warning ("Outputs⚠️") while the Outputs
// panel may never have been built, and keeps for both panels and the row
// pop-ups the graphics environment and DeckLink interface list of the
// selected server, asked for as content-editor requests and taken from its
// replies. One for the process. Main thread only.
class KlOutputsLightweightMonitor {
public:
    static const QString kTitle;
    static const QString kWarningTitle;
    static const QString kNoScreensText;
    static constexpr int kUpdateDelayMs = 500;

    // What the monitor hands on to the panels and the main window; the
    // composition root installs the real one.
    class Delegate {
    public:
        virtual ~Delegate() = default;
        virtual void showNoScreensOverlay(const QString& text) { (void)text; }
        // The Outputs panel's device identifier follow-up (all mixes).
        virtual void delayedUpdateMix_screen_uid() {}
        // A preference changed: the panels may have to be shown or hidden.
        virtual void prefChanged() {}
    };

    // Observes the notifications that may change the warnings and counts
    // them for the first time. `tab` and `delegate` outlive the monitor.
    explicit KlOutputsLightweightMonitor(TbTabViewItem* tab, Delegate* delegate = nullptr);
    ~KlOutputsLightweightMonitor();
    KlOutputsLightweightMonitor(const KlOutputsLightweightMonitor&) = delete;
    KlOutputsLightweightMonitor& operator=(const KlOutputsLightweightMonitor&) = delete;

    // The process's monitor, or null before the Outputs tab made one.
    static KlOutputsLightweightMonitor* shared() { return sShared; }

    void screensUpdated(const Notification* n);
    void delayedUpdate();
    void checkGraphicsEnvironment(bool force);
    void noScreensConfigured();
    void KlEContentNotification(const Notification& n);
    void prefChanged();
    void remoteKeloObjectChanged();
    int outputListErrorCount() const { return outputListErrorCount_; }

    // The shared state. The environment is empty until a reply arrives;
    // the DeckLink list asked again keeps the server's last one till then.
    static const std::optional<QVariantMap>& graphicsEnvironment() { return sEnvironment; }
    static const std::optional<QVariantList>& decklinkInterfaces() { return sDecklinkInterfaces; }
    static void setEnvironmentChanged() { sEnvironmentChanged = true; }
    static void setDecklinkCheck() { sDecklinkCheck = true; }
    static QString graphicsEnvironmentAsString();
    static QString decklinkInterfacesAsString();
    // Takes a content-editor reply text (kind, ident, payload, fields split
    // at vertical tabs); false when it was not one the monitor keeps.
    static bool takeReply(const QString& message);
    // The warnings of the Outputs tab title.
    static int countWarnings();
    // Forgets the shared state (tests).
    static void reset();

private:
    TbTabViewItem* tab_;
    Delegate* delegate_;
    int32_t outputListErrorCount_ = 0;
    std::vector<NotificationCenter::Token> tokens_;
    QObject context_;  // ends the delayed updates with the monitor

    inline static KlOutputsLightweightMonitor* sShared = nullptr;
    inline static std::optional<QVariantMap> sEnvironment;
    inline static std::optional<QVariantList> sDecklinkInterfaces;
    inline static bool sEnvironmentChanged = false;
    inline static bool sDecklinkCheck = false;
};

// YES for "kKeloPref_IncrNotification" (of type 10 it also asks for the
// environment again at once); NO for any other.
bool handlePref_IncrNotification(const Notification& n);
