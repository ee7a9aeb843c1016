#pragma once

// The Image Remap tab in the program against a simulated server on loopback:
// two servers (one too old for image remapping), the first serving the demo
// document with the universes "0", "3", "7", selected with the tab shown and
// its document read (unless a test's fixture asks to begin before that).
// Alerts are shown as sheets, closed at once and kept.

#include "hud/controls/HUDSegmentedControl.h"
#include "hud/controls/VEditableTextField.h"
#include "hud/views/OverlayView.h"
#include "hud/windows/KeloAlert.h"
#include "imageremap/ImageRemapAlert.h"
#include "imageremap/MultiScreenEditor.h"
#include "imageremap/MultiScreenEditorPanel.h"
#include "outputs/panel/KlServerStatusView.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"
#include "status/KeloStatusView.h"
#include "support/KeloServerSim.h"
#include "support/LogCapture.h"
#include "support/LoopbackLinkPorts.h"
#include "support/LoopbackNamespace.h"
#include "support/MultiScreenSim.h"
#include "support/ProcessUntil.h"
#include "support/ProgramWindow.h"
#include "support/SimPreferences.h"
#include "support/TestMain.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <QUndoStack>
#include <QWheelEvent>

#include <algorithm>

inline QTreeWidgetItem* outlineItem(QTreeWidget* outline, const QString& label) {
    for (QTreeWidgetItemIterator it(outline); *it; ++it)
        if ((*it)->text(0).startsWith(label)) return *it;
    return nullptr;
}

class ImageRemapProgram : public ::testing::Test {
protected:
    void SetUp() override {
        KELO_NEEDS_LOOPBACK_NAMESPACE();
        ASSERT_TRUE(dir.isValid());
        UserDefaults::setStandardFile(dir.filePath("defaults.plist"));
        ImageRemapAlert::setPresenter([this](ImageRemapAlert::Style, const QString& title, const QString& text) {
            alerts << title;
            alertTexts << text;
            // The sheet as the operator sees it, closed again at once.
            QMessageBox sheet(QMessageBox::Critical, title, text, QMessageBox::Ok, program->window);
            sheet.setWindowModality(Qt::WindowModal);
            sheet.show();
            QApplication::processEvents();
            sheet.grab().save(artefactPath("KeloVerozoImageRemapSizeSheet.png"));
        });
        const KlE_Control_Status::Options options = loopbackLinkOptions(uint16_t(58400 + 3 * __LINE__));
        KlE_Control_Status::setDefaultOptions(options);
        link = KlE_Control_Status::defaultObject();
        sim = std::make_unique<KeloServerSim>(simNetworkFor(options));
        KeloServerSim::Config config;
        config.name = "Kelo Remap";
        config.address = 0x7F0C0031;
        // The outputs bridge takes a server for editing once its mixes are read.
        config.preferences.insert(
            "mixes", SimPreferences::entry("dict",
                                           QVariantMap{{"000", QVariantMap{{"rect", "0,0,1920,1080"},
                                                                           {"name", "global surface"},
                                                                           {"kKlMixVersion", "4100"}}}},
                                           "Output", 4, "Outputs & Mixes", 3, {}));
        sim->addServer(config);
        // Too old for image remapping.
        config.name = "Kelo Old";
        config.address = 0x7F0C0032;
        config.vMajor = 3;
        sim->addServer(config);
        QVariantMap doc = MultiScreenSim::demoDocument();
        doc["universes"] = QVariantList{"0", "3", "7"};
        sim->withMultiScreen(0, [&](MultiScreenSim& m) { m.setDocument(doc); });
        QString error;
        ASSERT_TRUE(sim->start(&error)) << error.toStdString();
        program = std::make_unique<ProgramWindow>(dir.filePath("KeloRemote.plist"));
        ASSERT_TRUE(program->open(*link, QSize(1280, 960)));
        ASSERT_TRUE(processUntil(
            [&] {
                const KeloObject* k = link->keloObjectForName("Kelo Remap");
                return k && k->address() != 0;
            },
            30000));
        ASSERT_TRUE(processUntil(
            [&] {
                const KeloObject* k = link->keloObjectForName("Kelo Old");
                return k && k->address() != 0;
            },
            30000));
        program->remote.addServer("Kelo Remap");
        program->remote.addServer("Kelo Old");
        if (!opensTheServersDocument) return;
        clickServer(program->remote, "Kelo Remap");
        program->remote.selectTab(KeloMainWindow::kImageRemapTab);
        panel = program->remote.imageRemapPage();
        ASSERT_NE(panel, nullptr);
        ASSERT_TRUE(processUntil([&] { return universes() == QStringList({"0", "3", "7"}); }, 20000))
            << universes().join(',').toStdString();
        // Taken for editing, the server's document is read once more.
        ASSERT_TRUE(processUntil(
            [&] { return panel->selectedKeloIsActive() && !panel->stateText().startsWith("Loading"); }, 20000))
            << panel->serverStatusText().toStdString();
        // A load gives the document identifiers and sends it back whole when
        // they were new; what a test checks the server for comes after that.
        ASSERT_TRUE(processUntil([&] { return editsAcknowledged(); }, 20000));
    }
    void TearDown() override { ImageRemapAlert::setPresenter({}); }

    QStringList universes() const { return panel ? panel->universeRows() : QStringList(); }
    bool editsAcknowledged() const {
        const MultiScreenEditor& editor = panel->editor();
        return editor.dictLoaded() && !editor.editInFlight() && editor.queuedEdits().empty();
    }
    // Outputs, then Image Remap again, once the server holds every edit: the
    // server's document is read again into a new tree.
    void rereadThroughTheOutputsTab() {
        ASSERT_TRUE(processUntil([&] { return editsAcknowledged(); }, 8000));
        const PlistNode* before = panel->editor().document().get();
        program->remote.selectTab(KeloMainWindow::kOutputsTab);
        runFor(600);
        program->remote.selectTab(KeloMainWindow::kImageRemapTab);
        ASSERT_TRUE(processUntil(
            [&] {
                return panel->editor().document().get() != before && !panel->editor().loading() &&
                       editsAcknowledged();
            },
            20000));
    }
    QVariantMap served() {
        QVariantMap d;
        sim->withMultiScreen(0, [&](MultiScreenSim& m) { d = m.document(); });
        return d;
    }
    // Screen `s` of configuration `c` in the document the server holds.
    QVariantMap servedScreen(int c, int s) {
        return served()
            .value("configurations")
            .toList()
            .value(c)
            .toMap()
            .value("screens")
            .toList()
            .value(s)
            .toMap();
    }
    // How many edits the server has received.
    size_t editsServed() {
        size_t n = 0;
        sim->withMultiScreen(0, [&](MultiScreenSim& m) { n = m.edits().size(); });
        return n;
    }
    template <typename T>
    T* child(const char* name) {
        T* w = panel->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    void selectInOutline(const QString& label) {
        auto* outline = child<QTreeWidget>("toOutlineView");
        QTreeWidgetItem* item = outlineItem(outline, label);
        ASSERT_NE(item, nullptr) << label.toStdString();
        outline->setCurrentItem(item);
    }
    // Clicks the outline's row that starts with `label`.
    void clickInOutline(const QString& label) {
        auto* outline = child<QTreeWidget>("toOutlineView");
        QTreeWidgetItem* item = outlineItem(outline, label);
        ASSERT_NE(item, nullptr) << label.toStdString();
        outline->scrollToItem(item);
        processUntil([] { return false; }, 200);
        QTest::mouseClick(outline->viewport(), Qt::LeftButton, {},
                          outline->visualItemRect(item).center());
    }
    // Types into a field and presses Return, as the operator does.
    void type(const char* name, const QString& text) {
        auto* edit = child<QLineEdit>(name);
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
        QApplication::processEvents();
    }
    // The mode control clicked on a segment (0 file, 1 live).
    void clickMode(int segment) {
        auto* mode = child<HUDSegmentedControl>("toFileMode");
        QTest::mouseClick(mode, Qt::LeftButton, {}, QPoint(mode->width() * (1 + 2 * segment) / 4, mode->height() / 2));
        QApplication::processEvents();
    }
    // The question that begins a live session, answered with a button.
    void answerLiveQuestion(int button, const char* shotName = nullptr) {
        KeloAlert* question = nullptr;
        ASSERT_TRUE(processUntil([&] { return (question = panel->findChild<KeloAlert*>("ImageRemapQuestion")); }, 3000));
        EXPECT_EQ(question->text(), "Switching from file to live session.\nCopy file to Kelo?");
        ASSERT_EQ(question->buttonCount(), 3);
        EXPECT_EQ(question->buttonAt(0)->text(), "Yes (Copy to Kelo)");
        EXPECT_EQ(question->buttonAt(1)->text(), "No (Reread from Kelo)");
        EXPECT_EQ(question->buttonAt(2)->text(), "Cancel");
        if (shotName) {
            processUntil([] { return false; }, 100);
            question->grab().save(artefactPath(QStringLiteral("KeloVerozoImageRemap%1.png").arg(shotName)));
        }
        question->buttonAt(button)->click();
        QApplication::processEvents();
    }
    void selectServer(const QString& name) {
        if (!name.isEmpty()) return clickServer(program->remote, name);
        KeloStatusView* view = program->remote.serversUI()->monitorViews()[0]->statusView;
        view->setSelectedItem(-1);
        program->remote.serversUI()->statusViewSelectionChanged(view);
    }
    QString coverText() {
        auto* cover = panel->findChild<KlServerStatusView*>();
        return cover && cover->isVisible() ? cover->serverStatus() : QString();
    }
    static void wait(int ms) {
        processUntil([] { return false; }, ms);
    }
    void clickButton(const char* name) {
        auto* b = child<QPushButton>(name);
        QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
    }
    // `menu` opened in the menu bar and `title` clicked, the menu left open
    // across a few ticks as a person reads it.
    void chooseFromMenu(QMenu* menu, const QString& title) {
        program->window->activateWindow();
        QApplication::setActiveWindow(program->window);
        QMenuBar* bar = program->remote.menuBar();
        QTest::mouseClick(bar, Qt::LeftButton, {},
                          bar->actionGeometry(menu->menuAction()).center());
        ASSERT_TRUE(processUntil([&] { return menu->isVisible(); }, 3000));
        wait(500);
        for (QAction* a : menu->actions())
            if (a->text() == title || a->text().startsWith(title + u' ')) {
                ASSERT_TRUE(a->isEnabled()) << title.toStdString();
                return QTest::mouseClick(menu, Qt::LeftButton, {},
                                         menu->actionGeometry(a).center());
            }
        FAIL() << title.toStdString();
    }
    // The tab's own menu.
    void chooseFromMenu(const QString& title) { chooseFromMenu(panel->mainMenu(), title); }
    // A menu of the menu bar by its title.
    QMenu* barMenu(const QString& title) {
        for (QAction* top : program->remote.menuBar()->actions())
            if (top->menu() && top->text() == title) return top->menu();
        ADD_FAILURE() << title.toStdString();
        return nullptr;
    }
    // The edits the server received, from the `from`th on.
    std::vector<MultiScreenSim::Edit> editsSince(size_t from) {
        std::vector<MultiScreenSim::Edit> out;
        sim->withMultiScreen(0, [&](MultiScreenSim& m) {
            out.assign(m.edits().begin() + qsizetype(std::min(from, m.edits().size())),
                       m.edits().end());
        });
        return out;
    }
    void shot(const char* name) {
        QApplication::processEvents();
        program->window->grab().save(artefactPath(QStringLiteral("KeloVerozoImageRemap%1.png").arg(name)));
    }

    // False: the set-up ends with both servers known and none selected, the
    // tab not yet shown and no document read from a server.
    bool opensTheServersDocument = true;
    QTemporaryDir dir;
    QStringList alerts;
    QStringList alertTexts;
    KlE_Control_Status* link = nullptr;
    std::unique_ptr<KeloServerSim> sim;
    std::unique_ptr<ProgramWindow> program;
    MultiScreenEditorPanel* panel = nullptr;
};
