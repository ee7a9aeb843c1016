// The Outputs tab's settings archives as the operator meets them from the
// edit buttons' menu, their folders on this machine standing in for a
// server's share.

#include "hud/controls/HUDProgressIndicator.h"
#include "outputs/MixPanelHost.h"
#include "outputs/OutputsTestSupport.h"
#include "outputs/model/MixRectangle.h"
#include "outputs/panel/KlMixCommands.h"
#include "outputs/panel/KlMixMenus.h"
#include "outputs/panel/KlOutputsIFDEFs.h"
#include "outputs/panel/KlOutputsRemoteFiles.h"
#include "outputs/panel/KlSettingsArchives.h"
#include "platform/AtomicFileWriter.h"
#include "platform/PropertyList.h"
#include "serverlink/KeloObject.h"
#include "serverlink/KlE_Control_Status.h"
#include "status/KeloRemoteOwner.h"
#include "support/HeldPath.h"
#include "support/HeldWrite.h"
#include "support/HoldGate.h"
#include "support/LoopbackLinkPorts.h"
#include "support/LoopbackNamespace.h"
#include "support/ProcessUntil.h"
#include "support/ProgressBarLook.h"
#include "support/ProgressWindowProbe.h"
#include "support/ShownNotes.h"
#include "support/TestMain.h"
#include "support/WindowAnswers.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <optional>

#include <utime.h>

namespace {

class SelectedServer : public KeloRemoteOwner {
public:
    QString nameOfSelectedKeloInMainWindow() override { return name; }
    QString name;
};

// A server selected whose content folder is known, no other server about.
class ArchiveMenus : public MixTableTest {
protected:
    void SetUp() override {
        MixTableTest::SetUp();
        KELO_NEEDS_LOOPBACK_NAMESPACE();
        const int line = ::testing::UnitTest::GetInstance()->current_test_info()->line();
        link = std::make_unique<KlE_Control_Status>(loopbackLinkOptions(uint16_t(59000 + 3 * line)));
        owner.name = "Kelo Archives";
        KeloRemoteOwner::install(&owner);
        KlOutputsIFDEFs::setControlStatus(link.get());
        KlOutputsIFDEFs::reset();
        KeloObject* kelo = link->addKeloForName(owner.name);
        ASSERT_NE(kelo, nullptr);
        kelo->setContentDatabase({{"Media", QVariantMap()}});
    }
    void TearDown() override {
        KlOutputsRemoteFiles::install(nullptr);
        KlOutputsIFDEFs::setControlStatus(nullptr);
        KeloRemoteOwner::install(nullptr);
        link.reset();
        MixTableTest::TearDown();
    }
    std::unique_ptr<KlE_Control_Status> link;
    SelectedServer owner;
};

// The server's content folder as a folder of this machine.
class LocalContentFolder : public KlOutputsRemoteFiles {
public:
    explicit LocalContentFolder(const QString& root) : root_(root) {}
    QUrl urlForContentPath(const QString& subPath, QWidget*, double, const QVariantMap&, bool* canceled) override {
        if (canceled) *canceled = false;
        return QUrl::fromLocalFile(QDir(root_).filePath(subPath));
    }

private:
    QString root_;
};

// Holds the archives' workers at one path, as a share that stops answering
// holds them.
class HeldArchivePath : public HeldPath {
public:
    explicit HeldArchivePath(const QString& path)
        : HeldPath(&KlSettingsArchives::setStepForTests,
                   [path](const QString& at) { return at == path; }) {}
};

// The edit buttons' menus of an Outputs panel, shown over a view of their own.
struct OutputsMenus {
    OutputsMenus() {
        panel.outputs = true;
        view.resize(400, 300);
        view.show();
    }
    MixPanelHost panel;
    KlMixCommands commands{panel};
    KlMixMenus menus{panel, commands};
    QWidget view;
};

void put(const QString& path, const QByteArray& bytes, qint64 ageSeconds = 0) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    const qint64 when = QDateTime::currentSecsSinceEpoch() - ageSeconds;
    const struct utimbuf times{time_t(when), time_t(when)};
    ASSERT_EQ(::utime(QFile::encodeName(path).constData(), &times), 0);
}

QStringList entryTitles(const QMenu* menu) {
    QStringList t;
    for (const QAction* a : menu->actions()) t << a->text();
    return t;
}

// The archive folders may lie on a share that stops answering: the menu
// shows at once and fills its restore submenus when their listings land;
// a restore reads or copies its archive off the main thread, the window
// answering meanwhile; Restore ALL copies under a progress window whose
// Cancel leaves the content folder as it was.
TEST_F(ArchiveMenus, ArchivesHeldByTheirShareLeaveTheWindowAnswering) {
    QTemporaryDir root;
    const QString outputs = root.filePath("archive/KeloSettings");
    const QString all = root.filePath("archive/AllSettings");
    const QByteArray good = PropertyList::write(QVariantMap{{"mixes", sampleMixes()}}, PropertyList::Format::Xml);
    put(outputs + "/Old.plist", good, 3600);
    put(outputs + "/New.plist", good);
    put(all + "/AllSettings_1/KeloPrefs.plist", "archived prefs");
    put(root.filePath("KeloPrefs.plist"), "current prefs");
    LocalContentFolder files(root.path());
    KlOutputsRemoteFiles::install(&files);
    MixRectangle::removeAll();
    OutputsMenus outputsMenus;
    MixPanelHost& panel = outputsMenus.panel;
    KlMixMenus& menus = outputsMenus.menus;
    QWidget& view = outputsMenus.view;
    WindowAnswers window;
    const auto answering = [&] { return window.answering(); };

    std::unique_ptr<QMenu> menu;
    {
        HeldArchivePath held(outputs);
        menu.reset(menus.menuForEvent(3, &view, &view));
        QMenu* restore = menu->findChild<QMenu*>(KlMixMenus::kRestoreOutputsTitle);
        QMenu* restoreAll = menu->findChild<QMenu*>(KlMixMenus::kRestoreAllTitle);
        ASSERT_TRUE(restore && restoreAll);
        menu->popup(view.mapToGlobal(QPoint(10, 10)));
        ASSERT_TRUE(processUntil([&] { return held.held() == 1; }, 10000))
            << held.onMainThread() << " listed on the main thread";
        EXPECT_TRUE(answering()) << "the window did not answer";
        EXPECT_TRUE(menu->isVisible());
        EXPECT_FALSE(restore->isEnabled());
        // The other folder is listed meanwhile.
        EXPECT_TRUE(processUntil([&] { return restoreAll->isEnabled(); }, 10000));
        EXPECT_EQ(entryTitles(restoreAll), QStringList{"AllSettings_1"});
        held.release();
        EXPECT_TRUE(processUntil([&] { return restore->isEnabled(); }, 10000));
        EXPECT_EQ(entryTitles(restore), (QStringList{"New.plist", "Old.plist"}));
    }

    // Restoring reads the archive off the main thread.
    {
        HeldArchivePath held(outputs);
        menu->findChild<QMenu*>(KlMixMenus::kRestoreOutputsTitle)->actions().value(0)->trigger();
        ASSERT_TRUE(processUntil([&] { return held.held() == 1; }, 10000))
            << held.onMainThread() << " read on the main thread";
        EXPECT_TRUE(answering()) << "the window did not answer";
        EXPECT_TRUE(MixRectangle::mixRectangles().empty());
        held.release();
        EXPECT_TRUE(processUntil([&] { return !MixRectangle::mixRectangles().empty(); }, 10000));
    }
    EXPECT_EQ(MixRectangle::rebuildDict(), sampleMixes());
    EXPECT_EQ(panel.undoNames, QStringList{"Restore From Archive"});

    // Restore ALL: held while it copies, then given up with Esc, the content
    // folder untouched; once more, let through, it is restored.
    QAction* restoreAll = menu->findChild<QMenu*>(KlMixMenus::kRestoreAllTitle)->actions().value(0);
    {
        HeldArchivePath held(all + "/AllSettings_1");
        restoreAll->trigger();
        ASSERT_TRUE(processUntil([&] { return held.held() == 1; }, 10000))
            << held.onMainThread() << " copied on the main thread";
        EXPECT_TRUE(answering()) << "the window did not answer";
        QPointer<HUDProgressWindow> progress = progressAfterAWhile("Restoring ALL Settings");
        ASSERT_TRUE(progress);
        // Nothing copied yet, nothing known of the length: the bar moves.
        EXPECT_TRUE(progress->bar()->isIndeterminate());
        EXPECT_LT(shownProgressShare(*progress->bar()), 0) << "an empty bar, as if nothing went on";
        EXPECT_TRUE(cancelWithEsc(progress));
        held.release();
    }
    runFor(300);
    QFile prefs(root.filePath("KeloPrefs.plist"));
    ASSERT_TRUE(prefs.open(QIODevice::ReadOnly));
    EXPECT_EQ(prefs.readAll(), "current prefs");
    prefs.close();
    restoreAll->trigger();
    EXPECT_TRUE(processUntil(
        [&] {
            QFile f(root.filePath("KeloPrefs.plist"));
            return f.open(QIODevice::ReadOnly) && f.readAll() == "archived prefs";
        },
        10000));
    KlOutputsRemoteFiles::install(nullptr);
}

// Holds the Restore ALL worker at one path of the content folder (when
// given), and at the removal of its own copy of the archive (the one path
// it steps on outside that folder), each until released.
class HeldRestore {
public:
    HeldRestore(const QString& root, const QString& at = {}) {
        KlSettingsArchives::setStepForTests(
            [item = item_, copy = copy_, root, at](const QString& path) {
                if (!at.isEmpty() && path == at)
                    item->pass();
                else if (path != root && !path.startsWith(root + '/'))
                    copy->pass();
            });
    }
    ~HeldRestore() {
        item_->open();
        copy_->open();
        KlSettingsArchives::setStepForTests({});
    }
    HeldRestore(const HeldRestore&) = delete;
    HeldRestore& operator=(const HeldRestore&) = delete;
    const std::shared_ptr<HoldGate> item_ = std::make_shared<HoldGate>();
    const std::shared_ptr<HoldGate> copy_ = std::make_shared<HoldGate>();
};

// The notice of a Restore ALL stopped part-way, on the screen; or null.
QMessageBox* restoreNotice() {
    return noticeOnScreen(QString::fromLatin1(KlSettingsArchives::kNoticeName));
}

// A Restore ALL stopped part-way says so the moment it stops, in a notice
// over the operator's window: a Cancel pressed once it has begun replacing
// the server's items stops it before the next and says which it had
// replaced; pressed while the last item is replaced, it comes too late and
// says that the restore went to its end; an item that cannot be written
// stops it, Cancel or not, and says which and why, and what had been
// replaced before it. The notice shows before the restore's copy of the
// archive is removed (seconds, for thousands of files), with no input given
// after the work stopped. Meanwhile the bar shows the copy done and one
// item of two replaced.
TEST_F(ArchiveMenus, RestoreAllStoppedPartWaySaysWhatWasReplacedTheMomentItStops) {
    const struct {
        const char* what;
        bool late;     // held while the last item is written, not before it
        bool cancel;   // Esc pressed while held
        int failWith;  // the last item's write fails with this, or not (0)
        const char* title;
        QByteArray map;
    } cases[] = {
        {"canceled before the last item", false, true, 0, "Restore Canceled", "current map"},
        {"canceled in the last item", true, true, 0, "Cancel Came Too Late", "archived map"},
        {"failing in the last item", true, false, ENOSPC, "Failed to Restore", "current map"},
        {"canceled in the last item, which then fails", true, true, ENOSPC, "Failed to Restore",
         "current map"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir root;
        const QString archive = root.filePath("archive/AllSettings/AllSettings_1");
        put(archive + "/KeloPrefs.plist", "archived prefs");
        put(archive + "/PixelMapping/Show.pmap", "archived map");
        put(root.filePath("KeloPrefs.plist"), "current prefs");
        put(root.filePath("PixelMapping/Show.pmap"), "current map");
        LocalContentFolder files(root.path());
        KlOutputsRemoteFiles::install(&files);
        OutputsMenus outputsMenus;
        const auto contents = [&](const char* name) {
            QFile f(root.filePath(name));
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        QPointer<QMessageBox> notice;
        {
            HeldRestore held(root.path(), c.late ? QString() : root.filePath("PixelMapping"));
            std::optional<HeldWrite> within;
            if (c.late) within.emplace(root.filePath("PixelMapping.kelo-restore/Show.pmap"));
            const auto itemHeld = [&] { return c.late ? within->held() : held.item_->held(); };
            outputsMenus.menus.menuAction(KlMixMenus::kRestoreAll, "AllSettings_1", &outputsMenus.view);
            ASSERT_TRUE(processUntil([&] { return itemHeld() == 1; }, 10000));
            QPointer<HUDProgressWindow> progress = progressAfterAWhile("Restoring ALL Settings");
            ASSERT_TRUE(progress);
            EXPECT_NEAR(shownProgressShare(*progress->bar()), 0.75, 0.02);
            if (c.cancel) {
                EXPECT_TRUE(cancelWithEsc(progress));
                EXPECT_FALSE(restoreNotice()) << "told before the restore stopped";
            }
            if (c.late)
                within->release(c.failWith);
            else
                held.item_->open();
            // The work stops now; from here the program runs on its own.
            EXPECT_TRUE(waitWithoutInput([] { return restoreNotice() != nullptr; }, 20000))
                << "no notice while the archive's copy was being removed";
            notice = restoreNotice();
            EXPECT_TRUE(processUntil([&] { return held.copy_->held() == 1; }, 10000))
                << "the archive's copy was not removed";
        }
        EXPECT_EQ(contents("KeloPrefs.plist"), "archived prefs");
        EXPECT_EQ(contents("PixelMapping/Show.pmap"), c.map);
        EXPECT_FALSE(QFileInfo::exists(root.filePath("PixelMapping.kelo-restore")));
        ASSERT_TRUE(notice);
        EXPECT_EQ(notice->text(), c.title);
        const QString said = notice->informativeText();
        EXPECT_TRUE(said.contains(root.filePath("KeloPrefs.plist"))) << said.toStdString();
        if (c.failWith) {
            EXPECT_TRUE(said.startsWith("Cannot copy ")) << said.toStdString();
            EXPECT_TRUE(said.contains(root.filePath("PixelMapping.kelo-restore/Show.pmap") +
                                      "\": " + AtomicFileWriter::reasonFor(c.failWith)))
                << said.toStdString();
            EXPECT_TRUE(
                said.contains("\n\nDestination Files:\n" + root.filePath("KeloPrefs.plist")))
                << said.toStdString();
        }
        EXPECT_EQ(said.split('\n').contains(root.filePath("PixelMapping")),
                  QString(c.title) == "Cancel Came Too Late")
            << said.toStdString();
        delete notice.data();
        KlOutputsRemoteFiles::install(nullptr);
    }
}

// The copy half of the bar moves with the files copied as well as with
// their bytes: thousands of small settings files take far longer than their
// bytes tell, and a bar counting bytes stood empty while they were copied,
// ahead of one large file. Held after 20 small files of 40, ahead of a
// large one, the copy's share is the mean of the files' share and the bytes'.
TEST_F(ArchiveMenus, RestoreAllCopyBarMovesWithTheFilesCopied) {
    QTemporaryDir root;
    const QString archive = root.filePath("archive/AllSettings/AllSettings_1");
    const QByteArray small(100, 's');
    for (int i = 0; i < 40; ++i)
        put(archive + QStringLiteral("/Media/f%1.plist").arg(i, 2, 10, QChar('0')), small);
    const QByteArray large(4 << 20, 'l');
    put(archive + "/Media/zz.plist", large);
    LocalContentFolder files(root.path());
    KlOutputsRemoteFiles::install(&files);
    OutputsMenus outputsMenus;
    {
        HeldArchivePath held(archive + "/Media/f20.plist");
        outputsMenus.menus.menuAction(KlMixMenus::kRestoreAll, "AllSettings_1", &outputsMenus.view);
        ASSERT_TRUE(processUntil([&] { return held.held() == 1; }, 10000));
        QPointer<HUDProgressWindow> progress = progressAfterAWhile("Restoring ALL Settings");
        ASSERT_TRUE(progress);
        const double byFiles = 20.0 / 41.0;
        const double byBytes = 20.0 * small.size() / (40.0 * small.size() + large.size());
        EXPECT_NEAR(shownProgressShare(*progress->bar()), 0.5 * (byFiles + byBytes) / 2, 0.02)
            << "the copy's half of the bar does not follow the files copied";
        EXPECT_TRUE(cancelWithEsc(progress));
    }
    EXPECT_FALSE(QFileInfo::exists(root.filePath("Media")));
    KlOutputsRemoteFiles::install(nullptr);
}

}  // namespace

KELO_TEST_MAIN_GUI()
