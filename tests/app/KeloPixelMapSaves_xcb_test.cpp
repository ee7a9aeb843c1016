// The Pixel Map tab's saves go through the program's file manager, as a
// server's share is written: a save is announced to the session's server
// once written, and a write held up past the manager's deadline shows
// "Writing File..." with Cancel (the save given up, the document left
// unsaved and the session running) and "Save As..." (the session ended and
// Save As asked). The writer is held in place of a slow share.

#include "app/PixelMapProgram.h"
#include "content/RemoteFileManager.h"
#include "hud/controls/HUDButton.h"
#include "hud/views/OverlayView.h"
#include "pixelmap/session/PmFileCommands.h"
#include "support/LoopbackNamespace.h"
#include "support/PixelTestSupport.h"
#include "support/TestMain.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QTextDocumentFragment>

#include <condition_variable>
#include <mutex>

namespace {

using namespace pmprogram;

// Holds the file manager's writer before it writes a document in `folder`,
// until opened.
class WriteGate {
public:
    explicit WriteGate(const QString& folder) {
        RemoteFileManager::setBeforeWriteForTests([this, folder](const QString& path) {
            if (!path.endsWith(".pmap") || !path.startsWith(folder + "/")) return;
            std::unique_lock lock(mutex_);
            ++held_;
            opened_.wait(lock, [this] { return open_; });
        });
    }
    ~WriteGate() {
        open();
        RemoteFileManager::setBeforeWriteForTests({});
    }
    void open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        opened_.notify_all();
    }
    int held() {
        std::lock_guard lock(mutex_);
        return held_;
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
    int held_ = 0;
};

// The overlay on show whose text starts with `start`.
OverlayView* overlayReading(const QString& start) {
    for (QWidget* w : QApplication::allWidgets()) {
        auto* overlay = qobject_cast<OverlayView*>(w);
        if (!overlay || !overlay->isVisible()) continue;
        const auto* text = overlay->findChild<QLabel*>();
        if (text && QTextDocumentFragment::fromHtml(text->text()).toPlainText().startsWith(start))
            return overlay;
    }
    return nullptr;
}

HUDButton* overlayButton(OverlayView* overlay, const QString& title) {
    for (HUDButton* b : overlay->findChildren<HUDButton*>())
        if (b->title() == title) return b;
    return nullptr;
}

TEST(PixelMapSavesThroughTheFileManager, ALongWriteOffersCancelAndSaveAs) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    Program p;
    p.startLive(uint16_t(59500 + 3 * __LINE__));
    if (HasFatalFailure()) return;
    PixelMapModel& model = p.pm->model();
    PmSessionController& controller = p.pm->sessionController();
    OmPixelMapFile& file = model.pixelMapFile();
    const QString show = file.fileName();
    auto* progress = p.pm->findChild<QLabel*>("toProgressText");
    ASSERT_NE(progress, nullptr);

    // A save written at once: announced, dated as written, saved.
    model.pixelMapFile().setNeedsSave(true);
    size_t notices = p.server->payloads(239).size();
    pressInWindow(*p.program, Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(processUntil([&] { return p.server->payloads(239).size() == notices + 1; }, 5000));
    EXPECT_FALSE(file.needsSave());
    EXPECT_EQ(file.lastKnownModDate(), QFileInfo(show).lastModified().toUTC());
    ASSERT_TRUE(processUntil([&] { return progress->text() == "Live"; }, 3000));

    QString asked, suggested;
    std::unique_ptr<WriteGate> gate;
    const auto savedPanel = PmFileCommands::filePanel();
    // The copy goes elsewhere, off the share that holds the write.
    const QString copy = p.dir.filePath("002.Copy.pmap");
    PmFileCommands::filePanel() = [&](QWidget*, const PmFileCommands::Panel& panel) {
        asked = panel.title;
        suggested = panel.suggestedPath;
        return copy;
    };
    for (const QString choice : {"Cancel", "Save As..."}) {
        SCOPED_TRACE(choice.toStdString());
        gate.reset();
        gate = std::make_unique<WriteGate>(p.folder);
        file.setNeedsSave(true);
        notices = p.server->payloads(239).size();
        // A waited save runs the program's own loop until it ends: the
        // operator acts from within it, once the overlay shows.
        QElapsedTimer since;
        qint64 overlayAt = 0;
        QString savingShown, overlayText;
        QStringList buttons;
        bool answered = false;
        QTimer operatorAtTheDesk;
        QObject::connect(&operatorAtTheDesk, &QTimer::timeout, [&] {
            if (answered || gate->held() == 0) return;
            if (since.elapsed() > 1000 && savingShown.isEmpty()) savingShown = progress->text();
            OverlayView* overlay = overlayReading("Writing File...");
            if (!overlay) return;
            answered = true;
            overlayAt = since.elapsed();
            if (choice == "Cancel") screenImage(*p.program->window).save(artefactPath("pixelmap_writing_file.png"));
            overlayText = QTextDocumentFragment::fromHtml(overlay->findChild<QLabel*>()->text()).toPlainText();
            for (HUDButton* b : overlay->findChildren<HUDButton*>()) buttons << b->title();
            HUDButton* pressed = overlayButton(overlay, choice);
            if (pressed) QTest::mouseClick(pressed, Qt::LeftButton, {}, pressed->rect().center());
        });
        operatorAtTheDesk.start(100);
        // The deadline runs from after the keys: no load makes it shorter.
        since.start();
        pressInWindow(*p.program, Qt::Key_S, Qt::ControlModifier);
        ASSERT_TRUE(processUntil([&] { return answered; }, 15000)) << "no overlay";
        // Under the deadline the tab said it saves, and no more.
        EXPECT_EQ(savingShown, "Saving");
        EXPECT_GE(overlayAt, 8000);
        EXPECT_TRUE(overlayText.contains("File write is taking a long time")) << overlayText.toStdString();
        EXPECT_EQ(buttons, QStringList({"Cancel", "Save As..."}));
        ASSERT_TRUE(processUntil([&] { return !overlayReading("Writing File..."); }, 3000));
        if (choice == "Cancel") {
            // Given up: still unsaved and nothing announced; a session whose
            // file is not written is live no more.
            processUntil([] { return false; }, 500);
            EXPECT_TRUE(file.needsSave());
            EXPECT_EQ(p.server->payloads(239).size(), notices);
            EXPECT_TRUE(controller.session().sessionKelo().isEmpty());
            EXPECT_TRUE(asked.isEmpty());
            gate->open();
            continue;
        }
        // The session ends and Save As asks where, starting away from the
        // share that does not answer; the copy is written while that share
        // still holds the given-up write.
        ASSERT_TRUE(processUntil([&] { return asked == "Save File As..."; }, 5000));
        EXPECT_TRUE(controller.session().sessionKelo().isEmpty());
        EXPECT_EQ(QFileInfo(suggested).fileName(), "001.Show.pmap");
        EXPECT_EQ(QFileInfo(suggested).absolutePath(), QDir(PmFileCommands::defaultFolder()).absolutePath());
        ASSERT_TRUE(processUntil([&] { return QFileInfo::exists(copy) && !file.needsSave(); }, 10000));
        EXPECT_EQ(gate->held(), 1);
        EXPECT_EQ(file.fileName(), copy);
        EXPECT_EQ(savedDocument(copy).value("uuid").toString(), file.uuid());
    }
    PmFileCommands::filePanel() = savedPanel;
    gate.reset();
}

}  // namespace

KELO_TEST_MAIN_GUI()
