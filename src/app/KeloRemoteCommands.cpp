/*
 * Carries out what the menus and the Preferences controls ask for, by the integer tag each item
 * holds. Interface actions enter through actionProc, which works through the owner and ends by
 * having the working set saved. Server commands enter through sendCommand, which passes them to
 * the link or, for file and screen sharing, on to a mounter or an external opener. The menu
 * methods wire items to these entry points and set their titles and states from the same tags
 * before a menu shows. Two file-wide settings, the opener program and the interface directory, and
 * the list of manual folders are shared by the whole process. Failures the operator should know of
 * go to the status line or an alert.
 */
#include "app/KeloRemoteCommands.h"

#include "content/ShareMountOperation.h"
#include "foundation/KlStatusLine.h"
#include "foundation/OmLog.h"
#include "foundation/OmxProcess.h"
#include "foundation/VTaskManager.h"
#include "hud/controls/HUDMenuItemText.h"
#include "hud/theme/VNSColorCategory.h"
#include "hud/windows/HUDThemeKeloWindow.h"
#include "hud/windows/KeloAlert.h"
#include "platform/UserDefaults.h"
#include "serverlink/KeloNetworkInterface.h"
#include "serverlink/KeloObject.h"
#include "serverlink/KlE_Control_Status.h"
#include "status/KeloMonitorHUD.h"
#include "status/StatusConstants.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QTimer>
#include <QUrl>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>

namespace {

// Guarded by the main thread: the commands run there only.
QStringList gManualFolders{QStringLiteral("/Applications/Kelo Software"),
                           QStringLiteral("/Applications/Kelo Utilities")};
// Empty stands for xdg-open, which openExternally fills in at each call.
QString gOpener;
// Holds one directory per network interface, each with a "speed" file that linkSpeedOfInterface
// reads.
QString gInterfaceRoot = QStringLiteral("/sys/class/net");

}  // namespace

// The link may be null, and the methods that use it check for that. The owner is called without a
// check, so it must be given and must outlive this object.
KeloRemoteCommands::KeloRemoteCommands(KlE_Control_Status* link, KeloRemoteCommandsOwner* owner)
    : link_(link), owner_(owner) {}

// Defined here, where ShareMountOperation is a complete type, as destroying mount_ requires.
KeloRemoteCommands::~KeloRemoteCommands() = default;

// Drops the answer of showMonitorHUD. The cases in actionProc that must stop when the HUD cannot
// be shown call it directly instead.
void KeloRemoteCommands::monitorHudShowOrHide(bool on) {
    KeloMonitorHUD* hud = owner_->monitorHUD();
    if (!hud) return;
    if (on)
        hud->showMonitorHUD(owner_->selectedKelo());
    else
        hud->hideMonitorHUD();
}

// A case that breaks reaches saveKeloes at the end; one that returns leaves the working set
// unsaved, which is how a refused or failed action ends. For the layout pop-ups (tags 7, 15 and
// 16) the sender's text is itself the value stored, so the titles of those items are data and not
// just labels.
void KeloRemoteCommands::actionProc(int tag, QAction* sender, bool checked) {
    const QString title = sender ? sender->text() : QString();
    // Null while there is no HUD; the cases below then skip it and still save.
    KeloMonitorHUD* hud = owner_->monitorHUD();
    switch (tag) {
        case 1:
        case 32:
            owner_->selectTab(4);
            break;
        case 4:
            owner_->setProjectionEditorVisible(!owner_->projectionEditorVisible());
            break;
        case 5:
            owner_->showServerList(!owner_->serverListVisible());
            break;
        case 7:
            owner_->changeMonitorSetting(title, kLayersKey);
            break;
        case 12:
            // A HUD that could not be shown ends the action here, so that state is not saved.
            if (checked && hud && !hud->showMonitorHUD(owner_->selectedKelo())) return;
            if (!checked) monitorHudShowOrHide(false);
            break;
        case 13:
            if (hud && hud->isOn())
                hud->hideMonitorHUD();
            else if (hud && !hud->showMonitorHUD(owner_->selectedKelo()))
                return;
            break;
        case 15:
            // The height is stored first and the fall through then shows the HUD again.
            owner_->changeMonitorSetting(title, kHudHeightKey);
            [[fallthrough]];
        case 14:
            if (hud) {
                hud->window()->raise();
                // A HUD that is on is shown again for the server selected now. One that is off is
                // hidden once more on the next line, since raise() was called without asking
                // whether it is on.
                if (hud->isOn() && !hud->showMonitorHUD(owner_->selectedKelo())) return;
                if (!hud->isOn()) hud->hideMonitorHUD();
            }
            break;
        case 16:
            owner_->changeMonitorSetting(title, kBreakoutColsKey);
            break;
        case 17:
        case 19: {
            // Only Return in the field (tag 17) commits; a click on the box waits for it.
            NumberReading typed;
            if (tag == 17) {
                typed = owner_->bitRateFieldValue();
                if (!typed.ok) {
                    KeloAlert(KeloAlert::kWarning,
                              QStringLiteral("Selected bandwidth is not a number!"),
                              typed.reason + QStringLiteral(" The rate in use is kept."),
                              {QStringLiteral("OK")})
                        .runModal();
                    // Puts the rate in use back in place of the text that could not be read.
                    owner_->readContentUiPreferences();
                    return;
                }
            }
            // For tag 19 `typed` is still its default, which does no harm: bitRateCommit returns
            // nothing before looking at the value.
            const std::optional<float> rate =
                bitRateCommit(tag == 17, float(typed.value), owner_->controlState(19));
            // Nothing to keep means either a refused rate or a click on the box. Only the refusal
            // reloads the controls; doing so after a click would undo the click before Return
            // could commit it.
            if (!rate) {
                if (tag == 17) owner_->readContentUiPreferences();
                return;
            }
            // Written back because the rate kept can differ from the one typed: 2500 comes back as
            // 1000, or as the interface's speed if the operator chose that.
            owner_->setBitRateFieldValue(*rate);
            owner_->setBitRate(*rate, owner_->controlState(19));
            break;
        }
        case 20:
        case 21:
            // Both boxes are read whichever was clicked, because logSlowest takes the two states
            // together.
            owner_->logSlowest(owner_->controlState(20), owner_->controlState(21));
            break;
        case 22:
            // The default stores the positive sense, "fully enabled", while the editor is told the
            // opposite, "restricted", hence the negation below.
            UserDefaults::standard().setObject(QStringLiteral("content_editor_fully_enabled"),
                                               checked);
            owner_->setContentEditorRestricted(!checked);
            break;
        case 31:
            owner_->showMainWindow();
            break;
        case 33:
            owner_->showProjectionEditorWindow();
            break;
        case 35:
            if (QCoreApplication::arguments().contains(QStringLiteral("-x"))) {
                KeloAlert(KeloAlert::kInformational, QStringLiteral("Log"),
                          QStringLiteral("Logging to stdout because of '-x' command-line argument"),
                          {QStringLiteral("OK")})
                    .runModal();
            } else {
                owner_->showLogInConsole();
            }
            break;
        case 36:
            quitAllRelatedApps();
            break;
        default:
            // An unknown tag is only logged and still goes on to the save below.
            OmLogNoFlood(kOmLogInfo, "unhandled actionProc: %d\n", tag);
            break;
    }
    // Reached by every case that breaks, including those that changed nothing in the layout.
    owner_->saveKeloes();
}

// Gives the rate to keep, or nothing when the one in use stays. The checks run in order: too low
// is refused, too high is cut to the limit, and what remains is compared with the interface's
// speed. Typing 2500 on a 100 Mb/s interface thus shows two alerts: the first makes it 1000, the
// second offers 100 or leaves 1000.
std::optional<float> KeloRemoteCommands::bitRateCommit(bool keyDown, float value, bool automatic) {
    (void)automatic;
    if (!keyDown) return std::nullopt;
    // Rounded as the field shows it, so that what is kept is what is seen.
    if (!std::isfinite(value) || std::round(value * 10) < kMinBitRate * 10) {
        // Infinity and not-a-number end here too, so the comparisons below see only finite values.
        KeloAlert(KeloAlert::kWarning, QStringLiteral("Selected bandwidth is too low!"),
                  QStringLiteral("The bit rate must be at least 0.1 Mb/s. The rate in use is kept."),
                  {QStringLiteral("OK")})
            .runModal();
        return std::nullopt;
    }
    if (value > kMaxBitRate) {
        KeloAlert(KeloAlert::kWarning,
                  QStringLiteral("Selected bandwidth is higher than allowed limit of 1000 Mb/s!"),
                  QStringLiteral("Click 'Use Maximum' to use 1000 Mb/s"),
                  {QStringLiteral("Use Maximum")})
            .runModal();
        // However the alert ends, a rate above the limit is not kept.
        value = kMaxBitRate;
    }
    // Asked after the cut to the limit, so the comparison uses the rate that would really be kept.
    // Zero means the speed is unknown, and then no question is put.
    const int speed = linkSpeedTowardsServers();
    if (speed > 0 && value > float(speed)) {
        KeloAlert alert(
            KeloAlert::kWarning,
            QStringLiteral("Selected bandwidth is higher than computer's interface speed!"),
            QStringLiteral(
                "This may lead to unreliable transfers. Click 'Fix' to use speed of computer's "
                "interface or 'Ignore' to use this value as-is."),
            {QStringLiteral("Fix"), QStringLiteral("Ignore")});
        // Index 0 is "Fix". Any other way of ending the alert keeps the rate as it stands.
        if (alert.runModal() == 0) value = float(speed);
    }
    return value;
}

// Applies to the whole process; an empty root brings back the system's own directory.
void KeloRemoteCommands::setInterfaceRoot(const QString& root) {
    gInterfaceRoot = root.isEmpty() ? QStringLiteral("/sys/class/net") : root;
}

// The interface's speed in Mb/s, or 0 when it is not known: a name that is refused, a file that
// cannot be opened, or content that is not a positive number. A file holding "1000" and a line end
// gives 1000; the -1 Linux reports for an unknown speed gives 0.
int KeloRemoteCommands::linkSpeedOfInterface(const QString& name) {
    // An interface name is a short word; anything else never reaches a path.
    static const QRegularExpression valid(QStringLiteral("^[A-Za-z0-9_.:@-]{1,15}$"));
    // The pattern allows dots, so "." and ".." would match it and lead to a directory other than
    // an interface's; they are refused by name.
    if (!valid.match(name).hasMatch() || name == QLatin1String(".") || name == QLatin1String(".."))
        return 0;
    QFile file(gInterfaceRoot + QLatin1Char('/') + name + QStringLiteral("/speed"));
    if (!file.open(QIODevice::ReadOnly)) return 0;
    bool ok = false;
    const qint64 speed = file.read(32).trimmed().toLongLong(&ok);
    // Values from 2^31 up are refused before the cast, since they do not fit an int.
    return ok && speed > 0 && speed < (1LL << 31) ? int(speed) : 0;
}

// The first active server whose interface is among this computer's ports decides. If that
// interface's speed cannot be read the answer is 0, and no later server is tried.
int KeloRemoteCommands::linkSpeedTowardsServers() {
    if (!link_) return 0;
    const KeloNetworkInterface* ports = link_->networkInterface();
    // Without a port list from the link, the shared one is used.
    if (!ports) ports = KeloNetworkInterface::networkInterface();
    for (const QString& name : owner_->activeKeloes()) {
        const KeloObject* kelo = link_->keloObjectForName(name);
        // Linux interface names have at most 15 characters. The server's name and the port's are
        // both cut to that length, so that a longer spelling of either still compares equal.
        const QString ifName = kelo ? kelo->ethIfName().left(15) : QString();
        // A server with no interface recorded, or reached over the loopback, says nothing about
        // the speed of the network.
        if (ifName.isEmpty() || ifName == QLatin1String("lo0")) continue;
        for (int i = 0; i < ports->portCount(); ++i) {
            const auto port = ports->portDescriptionForInterfaceNumber(i);
            if (port && QString::fromLatin1(port->bsdName).left(15) == ifName)
                return linkSpeedOfInterface(ifName);
        }
    }
    return 0;
}

QString KeloRemoteCommands::shareAddress(const QString& text) {
    static const QRegularExpression quad(
        QStringLiteral("^\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}$"));
    if (!quad.match(text).hasMatch()) return {};
    const QHostAddress address(text);
    if (address.protocol() != QAbstractSocket::IPv4Protocol || address.toIPv4Address() == 0 ||
        text == QLatin1String("127.0.0.1"))
        return {};
    return text;
}

// Tags from 1 up go to the selected server as they are. Tags -1 to -6 are handled one by one
// below: daemon commands, the two sharing commands (-3 and -4) and the probe of all active servers
// (-6). Zero and anything below -6 is dropped without a message.
void KeloRemoteCommands::sendCommand(int tag, const QString& title) {
    const QString selected = owner_->selectedKelo();
    if (!link_ || tag == 0 || tag < -6) return;
    const QString command = title.isEmpty() ? QStringLiteral("Command %1").arg(tag) : title;
    // A datagram leaves without an answer: the operator still learns that it
    // went, and where, or why it did not.
    const KeloObject* target = link_->keloObjectForName(selected);
    // Only -6 works without a selected server, because it goes to the active ones.
    if (tag != -6 && !target) {
        KlStatusLine::shared().showStatusText(
            QStringLiteral("Error: \"%1\" not sent: no server selected").arg(command), QColor());
        return;
    }
    const auto sent = [&](const QString& where) {
        KlStatusLine::shared().showStatusText(
            QStringLiteral("\"%1\" sent to %2").arg(command, where), QColor());
    };
    // Returns before the switch, which deals with negative tags alone.
    if (tag >= 1) {
        link_->sendKeloRemoteCommand(tag, selected);
        sent(selected);
        return;
    }
    switch (tag) {
        case -1:
            link_->sendKeloDaemonCommand(kDaemonShow, selected);
            sent(selected);
            break;
        case -2:
            link_->sendKeloDaemonCommand(kDaemonExec, selected);
            sent(selected);
            break;
        case -5:
            link_->sendKeloDaemonCommand(kDaemonProbe, selected);
            sent(selected);
            break;
        // Each active server gets a probe under its own name, and one further command carries the
        // selection, which may be empty here. The message counts the active servers only: three of
        // them give "3 servers".
        case -6: {
            const QStringList active = owner_->activeKeloes();
            for (const QString& name : active) link_->sendKeloDaemonCommand(kDaemonProbeX, name);
            link_->sendKeloDaemonCommand(kDaemonProbeAll, selected);
            sent(active.size() == 1 ? QStringLiteral("1 server")
                                    : QStringLiteral("%1 servers").arg(active.size()));
            break;
        }
        case -3:
        case -4: {
            // Sharing needs an address and not the server's name. Without one that shareAddress
            // accepts, neither the mounter nor the viewer is started.
            const KeloObject* kelo = link_->keloObjectForName(selected);
            const QString address = kelo ? shareAddress(kelo->addressString()) : QString();
            if (address.isEmpty()) return;
            if (tag == -3)
                mountShare(address);
            else
                openScreenSharing(address);
            break;
        }
        default:
            break;
    }
}

// Asks first, then mounts by the button's index: 0 is AFP, 1 opens the date settings, 2 goes on
// with SMB. Reordering the buttons means changing the default index and the tests below with them.
void KeloRemoteCommands::mountShare(const QString& address) {
    KeloAlert alert(
        KeloAlert::kCritical, QStringLiteral("Check DATE & TIME on both computers!"),
        QStringLiteral(
            "By default, Kelo Verozo uses SMB File Sharing, which requires that the DATE and TIME "
            "of both computers be within five minutes of each other.  Please make sure that both "
            "computers have the same date and time, and are using the same time zone.\n\nYou can "
            "try AFP instead, open Date & Time to make changes, or continue:"),
        {QStringLiteral("Try AFP"), QStringLiteral("Open Date & Time"), QStringLiteral("Continue")},
        owner_->dialogParent());
    // The last of a script alert's buttons is its default; none takes Escape.
    alert.setDefaultIndex(2);
    const int answer = alert.runModal();
    // Opening the date settings mounts nothing; the operator gives the command again afterwards.
    if (answer == 1) {
        if (!QProcess::startDetached(QStringLiteral("gnome-control-center"),
                                     {QStringLiteral("datetime")}))
            KlStatusLine::shared().showStatusText(
                QStringLiteral("Error: cannot open the date and time settings"), QColor());
        return;
    }
    // Any answer outside the three buttons mounts nothing.
    if (answer == 0)
        mountServer(QStringLiteral("afp"), address);
    else if (answer == 2)
        mountServer(QStringLiteral("smb"), address);
}

// Starts one mount and returns at once; `ended` later reports the failure or opens the mounted
// share. There is a single mount_, so a new mount replaces the operation held from the one before.
void KeloRemoteCommands::mountServer(const QString& scheme, const QString& address) {
    // The login goes to the mounter's input, never into the URL it is given.
    // Nothing here waits for the mounter: its end is told from the loop.
    mount_ = std::make_unique<ShareMountOperation>();
    QUrl url;
    url.setScheme(scheme);
    url.setHost(address);
    url.setPath(QStringLiteral("/"));
    // A plain pointer for `ended` to compare with mount_, which by then may hold another
    // operation.
    ShareMountOperation* mount = mount_.get();
    const auto ended = [this, mount, scheme, address] {
        // A later mount has taken this one's place: its result is no longer reported and its share
        // not opened. The test comes first because `mount` must not be used once it has been
        // replaced.
        if (mount_.get() != mount) return;
        const int result = mount->resultCode();
        // Tested before the result code, so that a mounter that never ran is not reported as a
        // mount that failed with a number.
        if (mount->startFailed())
            KlStatusLine::shared().showStatusText(
                QStringLiteral("Error: cannot mount the share of %1: %2").arg(address, mount->errorText()),
                QColor());
        else if (result != kMountOK)
            KlStatusLine::shared().showStatusText(
                QStringLiteral("Error: mounting the share of %1 failed (%2): %3")
                    .arg(address)
                    .arg(result)
                    .arg(mount->errorText()),
                QColor());
        else
            openExternally(QStringLiteral("%1://%2/").arg(scheme, address),
                           QStringLiteral("Error: this desktop has no program to show the "
                                          "share of %1")
                               .arg(address));
    };
    // A start refused at once is reported here, and the operation is let go since there is nothing
    // to wait for.
    if (mount_->start(url, kShareUser, kSharePassword, ended) != kMountOK) {
        KlStatusLine::shared().showStatusText(
            QStringLiteral("Error: cannot mount the share of %1: %2").arg(address, mount_->errorText()),
            QColor());
        mount_.reset();
    }
}

void KeloRemoteCommands::openScreenSharing(const QString& address) {
    // The viewer asks for the login itself: nothing types it for the operator.
    openExternally(QStringLiteral("vnc://%1").arg(address),
                   QStringLiteral("Error: this desktop has no program for screen sharing "
                                  "(vnc://%1)")
                       .arg(address));
}

// Applies to the whole process; an empty name goes back to xdg-open.
void KeloRemoteCommands::setOpenerProgram(const QString& program) {
    gOpener = program;
}

// Hands the target to the desktop's opener without waiting, and shows `failure` if that does not
// work. The process object has no parent and deletes itself in one of the two handlers below, so
// each way of ending must reach one of them.
void KeloRemoteCommands::openExternally(const QString& target, const QString& failure) {
    const QString program = gOpener.isEmpty() ? QStringLiteral("xdg-open") : gOpener;
    // The opener ends with a non-zero status when the desktop has no program
    // for the target: the operator hears of that, not only its standard error.
    auto* opener = new QProcess;
    opener->setProgram(program);
    opener->setArguments({target});
    // With the null device as its input the opener cannot wait for something typed in this
    // program's terminal.
    opener->setStandardInputFile(QProcess::nullDevice());
    opener->setProcessChannelMode(QProcess::ForwardedChannels);
    QObject::connect(opener, &QProcess::finished, opener,
                     [opener, failure](int code, QProcess::ExitStatus status) {
                         if (status != QProcess::NormalExit || code != 0)
                             KlStatusLine::shared().showStatusText(failure, QColor());
                         opener->deleteLater();
                     });
    QObject::connect(opener, &QProcess::errorOccurred, opener,
                     [opener, failure](QProcess::ProcessError error) {
                         // A process that fails to start never emits finished, so it is reported
                         // and deleted here. Other errors, such as a crash, are followed by
                         // finished; acting on them here as well would show the message twice.
                         if (error != QProcess::FailedToStart) return;
                         KlStatusLine::shared().showStatusText(failure, QColor());
                         opener->deleteLater();
                     });
    opener->start();
}

// Wires each item to sendCommand, or only unwires it when `enable` is false. The connections have
// no context object and capture `this`, so the items must be unwired or gone before this object
// is.
void KeloRemoteCommands::setupCommandsMenu(QMenu* menu, bool enable) {
    for (QAction* item : menu->actions()) {
        // Keeps a second call from sending each command twice. It removes every handler of
        // triggered on the item, including any connected elsewhere.
        QObject::disconnect(item, &QAction::triggered, nullptr, nullptr);
        if (enable) {
            QObject::connect(item, &QAction::triggered,
                             [this, item] { sendCommand(item->data().toInt(), item->text()); });
        }
    }
}

// Sets the item's state before its menu shows and returns whether it is enabled. `isCommand` says
// which meaning the tag has: 1 is a server command when true and "Show Server Preferences" when
// false.
bool KeloRemoteCommands::validateMenuItem(QAction* item, bool isCommand) {
    const int tag = item->data().toInt();
    if (isCommand) {
        bool enabled = true;
        // The probe of all active servers stays enabled whatever is selected.
        if (tag != -6) {
            const KeloObject* kelo =
                link_ ? link_->keloObjectForName(owner_->selectedKelo()) : nullptr;
            // The other commands need a known server with an address. Beyond that, -2 wants a
            // server that is not running, tags from 1 up want one that is, and -1, -3, -4 and -5
            // are enabled in both cases.
            if (!kelo || kelo->address() == 0)
                enabled = false;
            else if (tag == -2)
                enabled = !kelo->isRunning();
            else if (tag >= 1 || tag == 0 || tag < -6)
                enabled = kelo->isRunning();
        }
        item->setEnabled(enabled);
        return enabled;
    }
    KeloMonitorHUD* hud = owner_->monitorHUD();
    switch (tag) {
        case 1:
            item->setText(QStringLiteral("Show Server Preferences"));
            break;
        case 4:
            item->setText(owner_->projectionEditorVisible()
                              ? QStringLiteral("Hide Projection Editor")
                              : QStringLiteral("Show Projection Editor"));
            break;
        case 5:
            item->setText(owner_->serverListVisible() ? QStringLiteral("Hide Preferences")
                                                      : QStringLiteral("Show Preferences"));
            break;
        case 13:
            item->setText(hud && hud->isOn() ? QStringLiteral("Disable Monitor HUD")
                                             : QStringLiteral("Enable Monitor HUD"));
            break;
        case 14:
            // Offered only when it has something to bring back: the HUD is on and a server is
            // selected, but the window is not visible.
            item->setVisible(hud && hud->isOn() && !owner_->selectedKelo().isEmpty() &&
                             !hud->window()->isVisible());
            break;
        case 33:
            item->setEnabled(owner_->projectionEditorVisible());
            // Returns early, since the lines after the switch would enable the item again.
            return item->isEnabled();
        default:
            break;
    }
    item->setEnabled(true);
    return true;
}

// These names are matched against running processes by processesNamed, so they must be the
// programs' file names.
QStringList KeloRemoteCommands::relatedApplications() {
    return {QStringLiteral("kelo-egret"), QStringLiteral("kelo-daemon")};
}

// Looks through /proc for this user's processes of that name, leaving out this one. A process that
// ends during the search just fails to open and is passed over.
std::vector<int64_t> KeloRemoteCommands::processesNamed(const QString& name) {
    std::vector<int64_t> found;
    const uid_t me = getuid();
    const QStringList entries =
        QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool ok = false;
        const int64_t pid = entry.toLongLong(&ok);
        // Entries of /proc that are not numbers are not processes.
        if (!ok || pid == int64_t(getpid())) continue;
        struct stat info {};
        // Only this user's processes: never another user's of the same name.
        if (::stat(QStringLiteral("/proc/%1").arg(pid).toLocal8Bit().constData(), &info) != 0 ||
            info.st_uid != me)
            continue;
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        const QString command = comm.open(QIODevice::ReadOnly)
                                    ? QString::fromLocal8Bit(comm.readAll()).trimmed()
                                    : QString();
        const QByteArray args =
            cmdline.open(QIODevice::ReadOnly) ? cmdline.read(4096) : QByteArray();
        // The arguments in cmdline are separated by zero bytes, so the part before the first is
        // the program as it was started: "/usr/bin/kelo-daemon" gives "kelo-daemon".
        const QString argv0 =
            QFileInfo(QString::fromLocal8Bit(args.left(args.indexOf('\0')))).fileName();
        // The kernel keeps only 15 characters of a name in comm, hence the cut. A longer name
        // would therefore also match another program that shares its first 15 characters.
        if (command == name.left(15) || argv0 == name) found.push_back(pid);
    }
    return found;
}

// Asks the first process found under each name to end and, after a grace period, kills it if it is
// still there. This program's own quit is requested at the end, whether or not any process was
// found.
void KeloRemoteCommands::quitAllRelatedApps() {
    for (const QString& name : relatedApplications()) {
        const std::vector<int64_t> pids = processesNamed(name);
        if (pids.empty()) continue;
        const int64_t pid = pids.front();
        // Its start time tells it from a later process that reuses its ID.
        const uint64_t started = ProcessStartTime(int(pid));
        // No start time means the process cannot be told from a later one with the same ID, so it
        // gets no signal at all.
        if (started == 0 || ::kill(pid_t(pid), SIGTERM) != 0) continue;
        OmLogNoFlood(kOmLogInfo, "asked %s (%lld) to quit\n", qPrintable(name),
                     static_cast<long long>(pid));
        // Captures copies only, because the timer fires long after this call's variables are gone.
        QTimer::singleShot(kQuitGraceMs, [pid, started, name] {
            // Still the same process and still running: it refused.
            if (ProcessStartTime(int(pid)) != started) return;
            OmLogNoFlood(kOmLogWarning, "%s (%lld) did not quit: killing it\n", qPrintable(name),
                         static_cast<long long>(pid));
            SignalProcessStartedAt(int(pid), started, SIGKILL);
        });
    }
    owner_->quitApplication();
}

QStringList KeloRemoteCommands::manualFolders() {
    return gManualFolders;
}

// Takes effect the next time the Help menu opens; manuals already listed stay there.
void KeloRemoteCommands::setManualFolders(const QStringList& folders) {
    gManualFolders = folders;
}

// Adds the manuals found in the folders to the Help menu. Added items remain between openings, so
// each file is checked against the menu before it is listed, and a manual installed while the
// program runs appears at the next opening.
void KeloRemoteCommands::menuWillOpen(QMenu* menu) {
    if (!menu || menu->title() != QLatin1String("Help")) return;
    QAction* help = nullptr;
    for (QAction* item : menu->actions()) {
        if (item->text() == QLatin1String("Kelo Verozo Help")) help = item;
    }
    for (const QString& folder : manualFolders()) {
        const QDir dir(folder);
        for (const QString& file :
             dir.entryList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Name)) {
            if (!file.contains(QLatin1String("Kelo Verozo"))) continue;
            const QString path = dir.filePath(file);
            bool listed = false;
            // Compares full paths, so files of the same name in two folders are both listed.
            for (const QAction* item : menu->actions()) listed = listed || HUDMenuItemText::name(item) == path;
            if (listed) continue;
            const QList<QAction*> items = menu->actions();
            // Each manual goes directly below the help item, or to the top when there is none,
            // which pushes earlier ones down: A.pdf and then B.pdf end up as B, A.
            const qsizetype at = help ? items.indexOf(help) + 1 : 0;
            auto* item = new QAction(HUDMenuItemText::fromName(path), menu);
            QObject::connect(item, &QAction::triggered, [this, path] { openPdfManual(path); });
            // A null position appends, for when the help item is the last in the menu.
            menu->insertAction(at < items.size() ? items[at] : nullptr, item);
        }
    }
    if (help) help->setEnabled(false);
}

void KeloRemoteCommands::openPdfManual(const QString& path) {
    // The file may have been removed since the menu listed it.
    if (QFileInfo::exists(path)) VTaskManagerUI::shared().revealInFileViewer(path);
}

// Asks, then empties the user defaults, removes the settings file and relaunches. The button's
// index decides: 1 resets, 2 only shows the files, and anything else leaves all as it was.
void KeloRemoteCommands::resetAllToDefaults() {
    const int answer =
        KeloAlert(KeloAlert::kWarning, QStringLiteral("Reset Preferences"),
                  QStringLiteral("This will reset all application preferences to defaults."),
                  {QStringLiteral("Cancel"), QStringLiteral("Reset Preferences"),
                   QStringLiteral("Show in File Manager")},
                  owner_->dialogParent())
            .runModal();
    if (answer == 2) {
        for (const QString& path :
             {UserDefaults::standard().filePath(), owner_->settingsFilePath()})
            if (!path.isEmpty()) VTaskManagerUI::shared().revealInFileViewer(path);
        return;
    }
    if (answer != 1) return;
    UserDefaults& defaults = UserDefaults::standard();
    for (const QString& key : defaults.keys()) defaults.remove(key);
    // Written out before the relaunch, so that the new copy does not read the old values.
    defaults.synchronize();
    QFile settings(owner_->settingsFilePath());
    // A copy relaunched by an earlier reset has written no settings file
    // yet: there is nothing to clear, and no error to show.
    if (settings.exists() && !settings.remove()) {
        KeloAlert(KeloAlert::kCritical, QStringLiteral("Error clearing new preferences"),
                  settings.errorString(), {QStringLiteral("OK"), QStringLiteral("Cancel")},
                  owner_->dialogParent())
            .runModal();
    }
    // Last, because the new copy must find both files already cleared.
    VTaskManagerUI::shared().relaunchNow();
}

void KeloRemoteCommands::contrastChanged(double contrastSlider, double brightnessSlider) {
    const float contrast = 1.0f - float(contrastSlider) / 2.0f;
    const float brightness = 1.0f - float(brightnessSlider) / 2.0f;
    relaunchRequired_ = true;
    // The factors are computed as floats and stored widened to double, so the same slider position
    // compares exactly equal and nothing is written.
    if (double(contrast) == gUIContrast && double(brightness) == gUITextBrightness) return;
    gUIContrast = double(contrast);
    gUITextBrightness = double(brightness);
    UserDefaults& defaults = UserDefaults::standard();
    defaults.setObject(QStringLiteral("Contrast"), double(contrast));
    defaults.setObject(QStringLiteral("TextBrightness"), double(brightness));
}

// Scales the sliders' whole steps to positions and lets the other overload store them. It learns
// whether anything changed by comparing the two globals before and after, and only then shows the
// sample.
void KeloRemoteCommands::contrastChanged(QSlider* contrast, QSlider* brightness) {
    const double before = gUIContrast;
    const double beforeText = gUITextBrightness;
    contrastChanged(double(contrast->value()) / kContrastSliderSteps,
                    double(brightness->value()) / kContrastSliderSteps);
    if (gUIContrast == before && gUITextBrightness == beforeText) return;
    QWidget* superview = contrast->parentWidget();
    // Made at the first real change and then reused. The sliders' parent owns it, and the
    // placement assumes that both sliders share that parent.
    if (!contrastSample_) {
        contrastSample_ = new QLabel(superview);
        contrastSample_->setAlignment(Qt::AlignCenter);
        contrastSample_->setAutoFillBackground(true);
        const QRect c = contrast->geometry();
        const QRect b = brightness->geometry();
        // QRect::right() is the last pixel inside, hence the 1; 20 is the gap. A brightness slider
        // at x 100 and 200 wide gives 320, and in a parent 500 wide the sample is 175 wide, ending
        // 5 pixels before the edge.
        const int left = b.right() + 1 + 20;
        contrastSample_->setGeometry(left, c.top(), superview->width() - 5 - left,
                                     b.bottom() + 1 - c.top());
        contrastSample_->show();
    }
    QPalette palette = contrastSample_->palette();
    // Computed again at each change, so the sample follows the sliders.
    palette.setColor(QPalette::Window, colorWithContrastWhite(50.0 / 255.0, 1.0));
    palette.setColor(QPalette::WindowText, colorWithContrastWhite(217.0 / 255.0, 1.0));
    contrastSample_->setPalette(palette);
    contrastSample_->setText(QStringLiteral("Sample Contrast...\n(relaunch required)"));
}

// Null until a slider has changed a value.
QLabel* KeloRemoteCommands::contrastSample() const {
    return contrastSample_;
}

// The stored factors as slider positions, contrast first: 0.75 gives 0.5. These are not slider
// steps; a caller multiplies by kContrastSliderSteps. A value never stored comes back empty, which
// tells it apart from a stored 1.0, whose position is 0.
std::pair<std::optional<double>, std::optional<double>>
KeloRemoteCommands::readUiContrastPreferences() {
    const UserDefaults& defaults = UserDefaults::standard();
    std::optional<double> contrast, brightness;
    if (defaults.contains(QStringLiteral("Contrast")))
        contrast = 2 * (1 - defaults.doubleValue(QStringLiteral("Contrast")));
    if (defaults.contains(QStringLiteral("TextBrightness")))
        brightness = 2 * (1 - defaults.doubleValue(QStringLiteral("TextBrightness")));
    return {contrast, brightness};
}
