/*
 * Creates the objects that answer the lower layers' interfaces and puts them, with those of the
 * front end, into the slots those layers look in. Construction only makes the objects; install()
 * fills the slots and then checks the required ones through missing(), so a gap is reported at
 * start. startLink() comes after that and ties the services to one server link. The destructor
 * empties the slots while the objects still exist. The small classes at the top adapt the main
 * window and the mix table to what the version check, the image-remap builder and the pixel map
 * ask for.
 */
#include "app/KeloCompositionRoot.h"

#include "app/KeloConflictNotices.h"
#include "app/KeloDesktopServices.h"
#include "app/KeloMainWindow.h"
#include "app/KeloPixelMapServices.h"
#include "app/KeloRemotePathLooks.h"
#include "app/KeloRemoteNotificationRoute.h"
#include "app/KeloRemoteTick.h"
#include "imageremap/ImageRemapMixes.h"
#include "content/ContentDesktopServices.h"
#include "content/ContentSyncServices.h"
#include "content/ContentUI.h"
#include "content/ContentUIServices.h"
#include "content/keloRootPath.h"
#include "foundation/InternetVersionCheck.h"
#include "foundation/KeloRootPathProvider.h"
#include "foundation/KlStatusLine.h"
#include "foundation/OmLog.h"
#include "foundation/VTaskManager.h"
#include "graphics/ImageUtilColours.h"
#include "hud/theme/HUDImageUtilColours.h"
#include "hud/theme/HUDThemeKelo.h"
#include "hud/theme/HUDThemeKeloPanel.h"
#include "hud/theme/HUDThemeManager.h"
#include "hud/views/OverlayView.h"
#include "hud/windows/HUDWindowServices.h"
#include "hud/windows/KeloPathLooks.h"
#include "hud/windows/InternetVersionOverlay.h"
#include "outputs/panel/KlOutputsIFDEFs.h"
#include "outputs/panel/KlServerStatusView.h"
#include "platform/FileWriteProblemUI.h"
#include "outputs/model/MixRectangle.h"
#include "app/KeloOutputsRemoteFiles.h"
#include "outputs/model/MixRectangleTableServices.h"
#include "pixelmap/camera/PmQtCameraDevices.h"
#include "pixelmap/session/PmServerMixes.h"
#include "serverlink/KeloNetworkInterface.h"
#include "serverlink/KeloNetworkInterfaceUI.h"
#include "serverlink/KeloObject.h"
#include "serverlink/KeloProfileNameProvider.h"
#include "serverlink/KlE_Control_Status.h"
#include "serverlink/ServerLinkLog.h"
#include "settings/KlPatchCommon.h"
#include "status/KeloRemoteOwner.h"
#include "status/ServerCollections.h"
#include "status/StatusTabServices.h"
#include "tabbar/TbTabView.h"

#include <QGuiApplication>
#include <QPointer>

#include <algorithm>

// The version check's offer goes over the main window's pages; a program
// without a main window has the check's log line only.
class KeloCompositionRoot::VersionOffer : public InternetVersionCheckUI {
public:
    void notifyNewerVersion(const QString& pageAddress) override {
        // The cast gives null both when there is no window and when it is of another kind, so
        // either way no offer is shown.
        auto* window = dynamic_cast<KeloMainWindow*>(HUDWindowServices::shared().klWindow());
        if (!window) return;
        // The overlay is kept between offers and rebuilt only when the main window is a different
        // one, since it is made on that window's tab view.
        if (!overlay_ || overlayWindow_ != window) {
            overlay_ = std::make_unique<InternetVersionOverlay>(window->tabView());
            overlayWindow_ = window;
        }
        overlay_->notifyNewerVersion(pageAddress);
        // The pages do not fill the window, and an overlay goes below a view
        // that does not: over the pages, near their top, is where it shows.
        // The overlay is a window of its own, placed on the screen.
        if (OverlayView* overlay = overlay_->overlay()) {
            const QWidget* pages = window->tabView();
            const QPoint topLeft = pages->mapToGlobal(QPoint(0, 0));
            // Centred over the pages: pages 800 wide and an overlay 300 wide give an offset of
            // 250. An overlay wider than the pages starts at their left edge instead of left of
            // it.
            overlay->move(topLeft.x() + std::max(0, (pages->width() - overlay->width()) / 2),
                          topLeft.y() + 25);
        }
    }

private:
    std::unique_ptr<InternetVersionOverlay> overlay_;
    // Turns null when the window is destroyed, so a new window is recognised even if it gets the
    // old one's address.
    QPointer<QWidget> overlayWindow_;
};

// The image-remap quick builder makes a screen of each mix of the mix
// table. Whether the selected server can be edited is the outputs bridge's
// word, shown with its status view.
class ImageRemapWorld : public ImageRemapMixes {
public:
    std::vector<Mix> sortedMixes() const override {
        std::vector<Mix> out;
        for (MixRectangle* m : MixRectangle::sortedMixRectangles())
            out.push_back({m->mixIndex(), m->name(), m->rect()});
        return out;
    }
    // `cover` is the caller's slot: the status view is made in `container` on the first call, left
    // in the slot and reused afterwards. Without a container or a slot, or with a widget of
    // another type in the slot, the bridge is asked with a null view and only its answer counts.
    QString hideIfNeeded(QWidget* container, QWidget** cover) override {
        KlServerStatusView* view = nullptr;
        if (container && cover) {
            if (!*cover) *cover = new KlServerStatusView(container);
            view = qobject_cast<KlServerStatusView*>(*cover);
        }
        return KlOutputsIFDEFs::hideIfNeeded(container, nullptr, nullptr, view);
    }
};

// The pixel map's sources are sized by the session server's mixes, which
// the mix table holds with their rectangles.
class PixelMapMixTable : public PmServerMixes {
public:
    // Joins two lists by mix index: order, size and name come from the mix table, while the
    // server's cached records decide which mixes are included. With mixes 0, 1 and 2 in the table
    // and records for 0 and 2 only, the result is 0 and 2.
    std::vector<PmServerMix> sortedMixes(KeloObject& kelo) override {
        std::vector<PmServerMix> out;
        const std::vector<MixRectangleRecord> known = kelo.cachedSortedMixes();
        for (const MixRectangle* mix : MixRectangle::sortedMixRectangles())
            for (const MixRectangleRecord& record : known)
                if (record.mixIndex == mix->mixIndex())
                    out.push_back({mix->mixIndex(), mix->rect().size(), mix->name()});
        return out;
    }
};

namespace {

// Themes hold fonts, which only a GUI application has; a process without
// one draws nothing and makes none.
bool drawsWindows() {
    // Also false while no application object exists. QApplication derives from QGuiApplication, so
    // a program with widgets passes.
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

bool keloThemesRegistered() {
    // install() registers no themes without a GUI, so a headless process must not be told that
    // they are missing.
    if (!drawsWindows()) return true;
    const HUDThemeManager* manager = HUDThemeManager::keyedManager();
    // Compares the instances themselves: another theme under either key counts as not registered.
    return manager->themeForKey(kHUDFlatThemeKey) == HUDThemeKeloPanel::instance() &&
           manager->themeForKey(kHUDGradientThemeKey) == HUDThemeKelo::instance();
}

// Every interface the root installs, in install order (lowest layer first).
const struct {
    // The name that missing() returns and the log shows. A required interface needs a row in this
    // table, or its absence goes unnoticed; PmCameraDevices has none because it is optional.
    const char* name;
    // A plain function pointer, which a lambda without captures converts to. It is called anew for
    // each check, so nothing about the state is remembered here.
    bool (*installed)();
} kInterfaces[] = {
    {"FileWriteProblemUI", [] { return FileWriteProblemUI::installed() != nullptr; }},
    {"KeloRootPathProvider", [] { return KeloRootPathProvider::installed() != nullptr; }},
    {"VTaskManagerUI", [] { return VTaskManagerUI::installed() != nullptr; }},
    {"InternetVersionCheckUI", [] { return InternetVersionCheckUI::installed() != nullptr; }},
    {"KlStatusLine", [] { return KlStatusLine::installed() != nullptr; }},
    {"ImageUtilColours", [] { return ImageUtilColours::installed() != nullptr; }},
    {"KeloProfileNameProvider", [] { return KeloProfileNameProvider::installed() != nullptr; }},
    {"MixRectangleServices", [] { return MixRectangleServices::installed() != nullptr; }},
    {"KeloNetworkInterfaceUI", [] { return KeloNetworkInterfaceUI::installed() != nullptr; }},
    {"HUD themes", keloThemesRegistered},
    {"HUDWindowServices", [] { return HUDWindowServices::installed() != nullptr; }},
    {"KeloPathLooks", [] { return KeloPathLooks::installed() != nullptr; }},
    {"StatusTabServices", [] { return StatusTabServices::installed() != nullptr; }},
    {"KeloRemoteOwner", [] { return KeloRemoteOwner::installed() != nullptr; }},
    {"ContentUIServices", [] { return ContentUIServices::installed() != nullptr; }},
    {"ContentSyncServices", [] { return ContentSyncServices::installed() != nullptr; }},
    {"ContentDesktopServices", [] { return ContentDesktopServices::installed() != nullptr; }},
    {"ServerCollectionsContent", [] { return ServerCollectionsContent::installed() != nullptr; }},
    {"ImageRemapMixes", [] { return ImageRemapMixes::installed() != nullptr; }},
    {"KlOutputsRemoteFiles", [] { return KlOutputsRemoteFiles::installed() != nullptr; }},
    {"PmServerMixes", [] { return PmServerMixes::installed() != nullptr; }},
    {"PmSessionServices", [] { return PmSessionServices::installed() != nullptr; }},
    {"PixelMapContentClient", [] { return PixelMapContentClient::installed() != nullptr; }},
    {"PmLogPanel", [] { return PmLogPanel::installed() != nullptr; }},
    {"PmBackgroundImageSource", [] { return PmBackgroundImageSource::installed() != nullptr; }},
    {"PixelMapFileAccess", [] { return PixelMapFileAccess::installed() != nullptr; }},
};

}  // namespace

// Changes no slot; that waits for install(). `frontEnd` is copied as a set of pointers, so the
// objects behind them must live for as long as they are installed. route_ and tick_ stay null
// until startLink().
KeloCompositionRoot::KeloCompositionRoot(const KeloFrontEnd& frontEnd)
    : frontEnd_(frontEnd),
      colours_(std::make_unique<HUDImageUtilColours>()),
      rootPath_(std::make_unique<KeloRootPathFinder>()),
      profileNames_(std::make_unique<KlPatchCommon>()),
      mixes_(std::make_unique<MixRectangleTableServices>()),
      pixelMapMixes_(std::make_unique<PixelMapMixTable>()),
      pixelMapServices_(std::make_unique<KeloPixelMapServices>()),
      cameras_(std::make_unique<PmQtCameraDevices>()),
      conflictNotices_(std::make_unique<KeloConflictNotices>()),
      versionOffer_(std::make_unique<VersionOffer>()),
      desktop_(std::make_unique<KeloDesktopServices>()),
      pathLooks_(std::make_unique<KeloRemotePathLooks>()),
      outputsRemoteFiles_(std::make_unique<KeloOutputsRemoteFiles>()),
      imageRemapWorld_(std::make_unique<ImageRemapWorld>()) {}

// Defined here because unique_ptr needs the complete types to delete them, and the header only
// declares them. Members are destroyed after this body has run, so each slot is emptied before the
// object it pointed to goes.
KeloCompositionRoot::~KeloCompositionRoot() {
    // The tick and the route go first, while the services are all still installed.
    tick_.reset();
    route_.reset();
    PixelMapFileAccess::install(nullptr);
    PmBackgroundImageSource::install(nullptr);
    PmLogPanel::install(nullptr);
    PixelMapContentClient::install(nullptr);
    PmSessionServices::install(nullptr);
    PmServerMixes::install(nullptr);
    PmCameraDevices::install(nullptr);
    ImageRemapMixes::install(nullptr);
    KlOutputsRemoteFiles::install(nullptr);
    ServerCollectionsContent::install(nullptr);
    ContentSyncServices::install(nullptr);
    ContentDesktopServices::install(nullptr);
    ContentUIServices::install(nullptr);
    KeloRemoteOwner::install(nullptr);
    StatusTabServices::install(nullptr);
    KeloPathLooks::install(nullptr);
    HUDWindowServices::install(nullptr);
    KeloNetworkInterfaceUI::install(nullptr);
    MixRectangleServices::install(nullptr);
    KeloProfileNameProvider::install(nullptr);
    ImageUtilColours::install(nullptr);
    KlStatusLine::install(nullptr);
    InternetVersionCheckUI::install(nullptr);
    VTaskManagerUI::install(nullptr);
    KeloRootPathProvider::install(nullptr);
    FileWriteProblemUI::install(nullptr);
}

// Fills the slots before testing any, so the log names everything that is absent and not just the
// first gap. A false answer undoes nothing: what was installed stays until the root is destroyed.
bool KeloCompositionRoot::install() {
    // platform
    FileWriteProblemUI::install(frontEnd_.fileWriteProblems);
    // foundation
    KeloRootPathProvider::install(rootPath_.get());
    VTaskManagerUI::install(frontEnd_.taskManagerUI);
    // The offer looks up the main window only when a notice arrives, so it can be installed before
    // that window exists.
    InternetVersionCheckUI::install(versionOffer_.get());
    KlStatusLine::install(frontEnd_.statusLine);
    // graphics
    ImageUtilColours::install(colours_.get());
    // serverlink
    KeloProfileNameProvider::install(profileNames_.get());
    MixRectangleServices::install(mixes_.get());
    // Has to be in place before startLink(), which asks the network interface to show a conflict
    // it already found.
    KeloNetworkInterfaceUI::install(conflictNotices_.get());
    // hud
    if (drawsWindows()) registerKeloThemes();
    HUDWindowServices::install(frontEnd_.windowServices);
    KeloPathLooks::install(pathLooks_.get());
    // status
    StatusTabServices::install(frontEnd_.statusTabServices);
    KeloRemoteOwner::install(frontEnd_.remoteOwner);
    // content
    ContentUIServices::install(frontEnd_.contentServices);
    ContentSyncServices::install(frontEnd_.contentSync);
    ContentDesktopServices::install(desktop_.get());
    // The Content tab answers the Status tab's collection questions.
    ServerCollectionsContent::install(ContentUI::instance());
    ImageRemapMixes::install(imageRemapWorld_.get());
    // outputs
    KlOutputsRemoteFiles::install(outputsRemoteFiles_.get());
    // pixelmap
    PmServerMixes::install(pixelMapMixes_.get());
    // One object takes the five slots from here to PixelMapFileAccess, so startLink() has to hand
    // it the link only once.
    PmSessionServices::install(pixelMapServices_.get());
    PixelMapContentClient::install(pixelMapServices_.get());
    PmLogPanel::install(pixelMapServices_.get());
    PmBackgroundImageSource::install(pixelMapServices_.get());
    PixelMapFileAccess::install(pixelMapServices_.get());
    // Optional: without a camera system nothing is offered.
    if (PmQtCameraDevices::isAvailable()) PmCameraDevices::install(cameras_.get());

    // Asks the slots themselves, not the pointers passed in above, so the check covers what the
    // lower layers will really find.
    const QStringList absent = missing();
    for (const QString& name : absent) {
        OmLogNoFlood(kOmLogError, "cannot start: nothing installed for %s\n", qPrintable(name));
        OmLogSystem("cannot start: nothing installed for %s", qPrintable(name));
    }
    return absent.isEmpty();
}

// Needs no root object: it reports what is installed at the moment of the call. An empty list
// means that nothing required is absent.
QStringList KeloCompositionRoot::missing() {
    QStringList names;
    for (const auto& interface : kInterfaces) {
        if (!interface.installed()) names << QString::fromLatin1(interface.name);
    }
    return names;
}

KeloRemoteTick& KeloCompositionRoot::startLink(KlE_Control_Status& link, OmLog& log) {
    // tick_ doubles as the mark that the link was started. A later call returns the same tick and
    // ignores its arguments, so the first call's link and log stay in use.
    if (!tick_) {
        // Set before the route and the tick are made, so both start with the user's choice in
        // force.
        gLogCICVMEthernet = VTaskManager::logCICVMEthernet() != 0;
        route_ = std::make_unique<KeloRemoteNotificationRoute>(link);
        // These two services were made with the root, when there was no link yet, so they get it
        // here and not in their constructors.
        pixelMapServices_->setLink(&link);
        outputsRemoteFiles_->setLink(&link);
        // Made after both services have the link, so no tick can find them without it.
        tick_ = std::make_unique<KeloRemoteTick>(link, log);
        // The link scanned the interfaces when it was made, which may have
        // been before anyone could show a conflict.
        if (KeloNetworkInterface* interfaces = link.networkInterface())
            interfaces->showPendingConflictNotice();
    }
    // Not null here: the tick was made just above or by an earlier call. The root keeps owning it,
    // and the reference ends with the root.
    return *tick_;
}
