// The Image Remap tab in the program against a simulated server on loopback,
// driven through its widgets and keys: universes added after the largest and
// after the selected one, the edit undone with the menu's key, a rectangle
// screen typed in and turned into a fan, a texture width beyond the limit,
// and the DMX test slider of a control. Checked from the widgets and the
// server's copy; screenshots of the window are kept.

#include "imageremap/ImageRemapAlert.h"
#include "imageremap/MultiScreenEditorPanel.h"
#include "platform/UserDefaults.h"
#include "support/KeloServerSim.h"
#include "support/LoopbackLinkPorts.h"
#include "support/LoopbackNamespace.h"
#include "support/MultiScreenSim.h"
#include "support/ProcessUntil.h"
#include "support/ProgramWindow.h"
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

namespace {

QTreeWidgetItem* outlineItem(QTreeWidget* outline, const QString& label) {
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
        program->remote.addServer("Kelo Remap");
        clickServer(program->remote, "Kelo Remap");
        program->remote.selectTab(KeloMainWindow::kImageRemapTab);
        panel = program->remote.imageRemapPage();
        ASSERT_NE(panel, nullptr);
        ASSERT_TRUE(processUntil([&] { return universes() == QStringList({"0", "3", "7"}); }, 20000))
            << universes().join(',').toStdString();
    }
    void TearDown() override { ImageRemapAlert::setPresenter({}); }

    QStringList universes() const { return panel ? panel->universeRows() : QStringList(); }
    QVariantMap served() {
        QVariantMap d;
        sim->withMultiScreen(0, [&](MultiScreenSim& m) { d = m.document(); });
        return d;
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
    // Types into a field and presses Return, as the operator does.
    void type(const char* name, const QString& text) {
        auto* edit = child<QLineEdit>(name);
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
        QApplication::processEvents();
    }
    void shot(const char* name) {
        QApplication::processEvents();
        program->window->grab().save(artefactPath(QStringLiteral("KeloVerozoImageRemap%1.png").arg(name)));
    }

    QTemporaryDir dir;
    QStringList alerts;
    KlE_Control_Status* link = nullptr;
    std::unique_ptr<KeloServerSim> sim;
    std::unique_ptr<ProgramWindow> program;
    MultiScreenEditorPanel* panel = nullptr;
};

TEST_F(ImageRemapProgram, UniversesFanAndSizeLimitLive) {
    // The panel's menu is in the bar while its tab shows.
    QAction* menu = panel->mainMenu()->menuAction();
    EXPECT_TRUE(program->remote.menuBar()->actions().contains(menu));
    EXPECT_TRUE(menu->isVisible());

    // Add with no row chosen: one past the largest; with "3" chosen: the
    // first free number after it.
    child<QPushButton>("toAddUniverse")->click();
    EXPECT_EQ(universes(), QStringList({"0", "3", "7", "8"}));
    child<QTableWidget>("toUniverses")->selectRow(1);
    child<QPushButton>("toAddUniverse")->click();
    EXPECT_EQ(universes(), QStringList({"0", "3", "7", "8", "4"}));
    ASSERT_TRUE(processUntil([&] { return served().value("universes").toStringList().size() == 5; }, 8000));
    EXPECT_EQ(served().value("universes").toStringList(), QStringList({"0", "3", "7", "8", "4"}));
    shot("Universes");
    // The menu's key undoes the last edit, on the server too.
    program->window->activateWindow();
    QApplication::setActiveWindow(program->window);
    child<QTreeWidget>("toOutlineView")->setFocus();
    QTest::keyClick(child<QTreeWidget>("toOutlineView"), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(universes(), QStringList({"0", "3", "7", "8"}));
    ASSERT_TRUE(processUntil([&] { return served().value("universes").toStringList().size() == 4; }, 8000));
    EXPECT_EQ(panel->undoManager()->redoText(), "Add Universe");

    // The screen "Left" typed to {{0, 0}, {100, 50}}, then "Convert to Fan".
    selectInOutline("[0] Left");
    EXPECT_EQ(panel->editType(), 2);
    type("toActTop", "0");
    type("toActLeft", "0");
    type("toActWidth", "100");
    type("toActHeight", "50");
    auto* add = child<QComboBox>("toAddButton");
    const int fan = add->findText("Convert to Fan");
    ASSERT_GE(fan, 0);
    emit add->activated(fan);
    const QStringList rows = panel->vertexRows();
    ASSERT_EQ(rows.size(), 6);
    EXPECT_EQ(rows.first(), "50 25 0 50 25");
    EXPECT_EQ(rows.last(), "0 0 0 0 0");
    EXPECT_NE(outlineItem(child<QTreeWidget>("toOutlineView"), "[0] Left {50,25}"), nullptr);
    ASSERT_TRUE(processUntil(
        [&] {
            const QVariantList v = served().value("configurations").toList().value(0).toMap().value("screens")
                                       .toList().value(0).toMap().value("vertices").toList();
            return v.size() == 6 && v.first().toString() == "{50,25}" && v.last().toString() == "{0,0}";
        },
        8000));
    shot("Fan");

    // A texture width of 20000 stops at 16384 with the size-limit sheet.
    selectInOutline("[001] Wall");
    type("toConfigSize12", "20000");
    EXPECT_EQ(alerts, QStringList{"The value you entered is too large!"});
    EXPECT_EQ(child<QLineEdit>("toConfigSize12")->text(), "16384");
    ASSERT_TRUE(processUntil(
        [&] {
            return served().value("configurations").toList().value(0).toMap().value("texSize").toString() ==
                   "{16384, 480}";
        },
        8000));
    shot("SizeLimit");
}

TEST_F(ImageRemapProgram, TheTestSliderDrivesTheControlsUniverse) {
    selectInOutline("[1] Centre");
    QTreeWidgetItem* screen = child<QTreeWidget>("toOutlineView")->currentItem();
    ASSERT_NE(screen, nullptr);
    ASSERT_EQ(screen->childCount(), 2);
    child<QTreeWidget>("toOutlineView")->setCurrentItem(screen->child(1));
    EXPECT_EQ(panel->editType(), 3);
    auto* slider = child<QSlider>("toControlSlider");
    EXPECT_TRUE(slider->isVisible());
    EXPECT_EQ(slider->maximum(), 255);
    slider->setValue(180);
    EXPECT_EQ(child<QLabel>("toSliderLabel")->text(), "Control Test Value: 180");
    EXPECT_EQ(uint8_t(panel->universeBuffer(0).at(1)), 180);
    // The 16-bit format takes two bytes and a larger range.
    auto* format = child<QComboBox>("toFormat");
    emit format->activated(format->findText("16-bit unsigned"));
    EXPECT_EQ(slider->maximum(), 65535);
    EXPECT_EQ(child<QLabel>("toMaxLabel")->text(), "65535");
    slider->setValue(258);
    EXPECT_EQ(panel->universeBuffer(0).mid(1, 2), QByteArray("\x01\x02", 2));
    ASSERT_TRUE(processUntil(
        [&] {
            return served().value("configurations").toList().value(0).toMap().value("screens").toList().value(1)
                       .toMap().value("controls").toList().value(1).toMap().value("format").toInt() == 5;
        },
        8000));
    shot("TestSlider");
    // Another tab hides the panel's menu.
    program->remote.selectTab(KeloMainWindow::kStatusTab);
    EXPECT_FALSE(panel->mainMenu()->menuAction()->isVisible());
    EXPECT_EQ(panel->undoManager(), nullptr);
}

}  // namespace

KELO_TEST_MAIN_GUI()
