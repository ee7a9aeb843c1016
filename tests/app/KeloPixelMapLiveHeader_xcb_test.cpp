// The Pixel Map tab's session header in the program against a simulated
// server on loopback, driven with keys and clicks: a save shows "Saving" and
// a running bar on the X screen while it is written, then "Live" in the
// default colour; File > Open during a live session asks before the session
// ends and the header never names the session's file over another
// document; testing without a selected row says so in yellow.

#include "app/PixelMapProgram.h"
#include "content/RemoteFileManager.h"
#include "hud/windows/KeloFilePanel.h"
#include "pixelmap/session/PmSessionController.h"
#include "hud/windows/KeloAlert.h"
#include "support/KeyEvents.h"
#include "support/LoopbackNamespace.h"
#include "support/PixelTestSupport.h"
#include "support/TestMain.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <condition_variable>
#include <mutex>

namespace {

using namespace pmprogram;

void wait(int ms) { processUntil([] { return false; }, ms); }

// Holds the file manager's writer before it replaces a document, as a share
// that stops answering holds it, until opened: the save is still being
// written while the test looks, however fast the machine.
class HeldDocumentWrite {
public:
    HeldDocumentWrite() {
        RemoteFileManager::setWriteStepForTests([this](RemoteFileManager::WriteStep step, const QString& path) {
            if (step != RemoteFileManager::WriteStep::Replace || !path.endsWith(".pmap")) return 0;
            std::unique_lock lock(mutex_);
            ++held_;
            opened_.wait(lock, [this] { return open_; });
            --held_;
            opened_.notify_all();
            return 0;
        });
    }
    ~HeldDocumentWrite() {
        open();
        RemoteFileManager::setWriteStepForTests({});
        std::unique_lock lock(mutex_);
        opened_.wait(lock, [this] { return held_ == 0; });
    }
    void open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        opened_.notify_all();
    }
    bool holding() {
        std::lock_guard lock(mutex_);
        return held_ > 0;
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
    int held_ = 0;
};

// The share of the pixels of `image` near `colour`.
double shareNear(const QImage& image, const QColor& colour) {
    int near = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) near += nearColour(QColor(image.pixel(x, y)), colour, 40);
    return image.isNull() ? 0 : double(near) / (image.width() * image.height());
}

// A document of `count` fixtures in one context: large enough that writing
// it takes a while.
void writeLargeDocument(const QString& path, int count) {
    QVariantList fixtures;
    for (int i = 0; i < count; ++i)
        fixtures << pmtest::fixture("Bar3", qint64(i / 170), 1 + 3 * (i % 170), "Art-Net", (i % 400) * 4, (i / 400) * 4);
    QVariantMap doc = pmtest::document({pmtest::context(qint64(1), fixtures)});
    doc["uuid"] = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(*pmapDataWithDictionary(doc, false));
}

TEST(PixelMapLiveHeader, ASaveShowsOnTheScreenWhileItIsWritten) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    Program p;
    p.start(uint16_t(59300 + 3 * __LINE__), {});
    if (HasFatalFailure()) return;
    writeLargeDocument(p.folder + "/001.Show.pmap", 60000);
    if (HasFatalFailure()) return;
    UserDefaults::standard().setObject("kPixelMapCompress", true);
    p.beginSession();
    if (HasFatalFailure()) return;
    auto* text = p.pm->findChild<QLabel*>("toProgressText");
    auto* bar = p.pm->findChild<QProgressBar*>("toProgress");
    ASSERT_TRUE(text && bar);
    // Green for a moment after the begin, then the default colour.
    ASSERT_TRUE(processUntil([&] { return text->text() == "Live" && text->styleSheet().isEmpty(); }, 3000))
        << text->styleSheet().toStdString();
    ASSERT_TRUE(p.serverHasTheLastSave(10000));
    const size_t notices = p.server->payloads(239).size();
    wait(300);
    const QColor green(0, 200, 0);
    EXPECT_LT(shareNear(screenImage(*text), green), 0.01);

    // Save waits for its write as the file manager does, turning its own
    // loop: the look happens there, on a timer, while the write is held.
    HeldDocumentWrite held;
    bool savingSeen = false;
    bool announcedEarly = false;
    QTimer look;
    int looks = 0;
    QObject::connect(&look, &QTimer::timeout, [&] {
        // Never seen: let the write go rather than hang the test.
        if (++looks == 1000) held.open();
        if (savingSeen || !held.holding() || text->text() != "Saving" || !bar->isVisible()) return;
        const QImage shown = screenImage(*text);
        savingSeen = shareNear(shown, green) > 0.02;
        if (!savingSeen) return;
        shown.save(artefactPath("pixelmap_live_saving.png"));
        announcedEarly = p.server->payloads(239).size() != notices;
        held.open();
    });
    look.start(20);
    pressInWindow(*p.program, Qt::Key_S, Qt::ControlModifier);
    processUntil([&] { return savingSeen; }, 20000);
    look.stop();
    held.open();
    EXPECT_TRUE(savingSeen) << "not seen on the screen while the file was written";
    EXPECT_FALSE(announcedEarly) << "announced before it was written";
    // Written and announced: "Live" again, not green, and the bar gone.
    ASSERT_TRUE(processUntil([&] { return p.server->payloads(239).size() == notices + 1; }, 20000));
    ASSERT_TRUE(processUntil([&] { return text->text() == "Live" && !bar->isVisible(); }, 3000));
    wait(300);
    EXPECT_LT(shareNear(screenImage(*text), green), 0.01);
}

TEST(PixelMapLiveHeader, FileOpenAsksBeforeTheSessionEndsAndTheHeaderTellsTheTruth) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    Program p;
    p.startLive(uint16_t(59300 + 3 * __LINE__));
    if (HasFatalFailure()) return;
    PixelMapModel& model = p.pm->model();
    PmSessionController& controller = p.pm->sessionController();
    const QString sessionFile = model.pixelMapFile().fileName();
    const QString local = p.dir.filePath("Local.pmap");
    writeDocument(local);
    // The open panel is typed into as the operator does, after a second;
    // the question is answered with `answer` and noted.
    QString answer;
    QStringList asked;
    QTimer operatorAtTheDesk;
    QObject::connect(&operatorAtTheDesk, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* question = qobject_cast<KeloAlert*>(modal)) {
            if (question->property("answered").toBool()) return;
            question->setProperty("answered", true);
            QStringList buttons;
            for (int i = 0; i < question->buttonCount(); ++i) buttons << question->buttonAt(i)->text();
            asked << question->informativeText() + " [" + buttons.join('|') + "]";
            // Another question than expected ends with its last button.
            const qsizetype at = buttons.indexOf(answer);
            QPushButton* button = question->buttonAt(at >= 0 ? int(at) : question->buttonCount() - 1);
            QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
            return;
        }
        auto* files = qobject_cast<KeloFilePanel*>(modal);
        if (!files || files->property("typed").toBool()) return;
        QApplication::setActiveWindow(files);
        if (!QApplication::focusWidget() || QApplication::focusWidget()->window() != files) return;
        files->setProperty("typed", true);
        QTest::keyClicks(focusedWidget(), local);
        wait(1100);
        QTest::keyClick(focusedWidget(), Qt::Key_Return);
    });
    operatorAtTheDesk.start(50);
    const QString question =
        "End current live session before opening file? [End Session and Open|Cancel]";

    // Cancel: the session and its file stay.
    answer = "Cancel";
    pressInWindow(*p.program, Qt::Key_O, Qt::ControlModifier);
    ASSERT_TRUE(processUntil([&] { return !asked.isEmpty() && !QApplication::activeModalWidget(); }, 10000));
    EXPECT_EQ(asked, QStringList{question});
    wait(500);
    EXPECT_EQ(model.pixelMapFile().fileName(), sessionFile);
    EXPECT_EQ(controller.configButton()->text(), "Live Editing");

    // Agreed: from the moment the local file is the document the header
    // says "Offline" and shows its path; edits stay local.
    const size_t notices = p.server->payloads(239).size();
    answer = "End Session and Open";
    asked.clear();
    pressInWindow(*p.program, Qt::Key_O, Qt::ControlModifier);
    bool truthful = true;
    ASSERT_TRUE(processUntil(
        [&] {
            if (model.pixelMapFile().fileName() != local) return false;
            truthful = controller.configButton()->text() == "Offline" && controller.pmFileOffline()->isVisible() &&
                       controller.pmFileOffline()->text() == local && !controller.pmFileContent()->isVisible();
            return true;
        },
        10000));
    EXPECT_TRUE(truthful) << controller.configButton()->text().toStdString() << " / "
                          << controller.pmFileContent()->currentText().toStdString();
    EXPECT_EQ(asked, QStringList{question});
    EXPECT_TRUE(controller.session().sessionKelo().isEmpty());
    p.pm->nudge(1, 0);
    wait(1000);
    EXPECT_EQ(p.server->payloads(239).size(), notices);
    p.program->window->grab().save(artefactPath("pixelmap_open_ends_session.png"));
}

TEST(PixelMapLiveHeader, TestingWithoutASelectedRowSaysSo) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    Program p;
    p.startLive(uint16_t(59300 + 3 * __LINE__));
    if (HasFatalFailure()) return;
    PmSessionController& controller = p.pm->sessionController();
    auto* warning = p.pm->findChild<QLabel*>("toTestingNoSelection");
    auto* flash = p.pm->findChild<QCheckBox*>("toTestFlash");
    auto* patchList = p.pm->findChild<QTableView*>("patchList");
    ASSERT_TRUE(warning && flash && patchList);
    QPushButton* test = controller.testButton();
    clickTestingTab(p.pm, PmTestingTabView::kTestingItem);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(test->isVisible());
    EXPECT_FALSE(warning->isVisible());

    QTest::mouseClick(test, Qt::LeftButton, {}, test->rect().center());
    ASSERT_TRUE(processUntil([&] { return warning->isVisible(); }, 2000));
    EXPECT_EQ(warning->text(), "No fixtures selected");
    EXPECT_FALSE(flash->isVisible());
    // The testing controls lie at the foot of the side pane: scrolled to,
    // as the operator does.
    auto* side = p.pm->findChild<QScrollArea*>("pixelMapSidePane");
    ASSERT_NE(side, nullptr);
    side->ensureWidgetVisible(warning);
    wait(300);
    const QImage shown = screenImage(*warning);
    shown.save(artefactPath("pixelmap_testing_no_selection.png"));
    EXPECT_GT(shareNear(shown, QColor(Qt::yellow)), 0.02);

    // A row chosen: the warning goes and the flash switch is back.
    QTest::mouseClick(patchList->viewport(), Qt::LeftButton, {},
                      QPoint(20, patchList->verticalHeader()->defaultSectionSize() / 2));
    ASSERT_TRUE(processUntil([&] { return !warning->isVisible(); }, 2000));
    EXPECT_TRUE(flash->isVisible());

    // Testing stopped: nothing to warn about.
    QTest::mouseClick(patchList->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      QPoint(20, patchList->verticalHeader()->defaultSectionSize() / 2));
    QTest::mouseClick(test, Qt::LeftButton, {}, test->rect().center());
    wait(500);
    EXPECT_FALSE(warning->isVisible());
    EXPECT_TRUE(flash->isVisible());
}

}  // namespace

KELO_TEST_MAIN_GUI()
