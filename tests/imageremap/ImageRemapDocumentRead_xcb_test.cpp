// What the Image Remap tab shows of a document read from a simulated server
// on loopback, driven by clicks and keys: a control without a universe is on
// the first one and its test slider drives that universe's bytes, a read
// document shows in both views with gains of 0 or none written back as 1,
// and real numbers show at most six decimals while what is stored stays.

#include "support/ImageRemapProgramFixture.h"

#include <QCheckBox>

namespace {

class ImageRemapDocumentRead : public ImageRemapProgram {
protected:
    void SetUp() override {
        ImageRemapProgram::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        program->window->activateWindow();
        QApplication::setActiveWindow(program->window);
        ASSERT_TRUE(processUntil([&] { return program->window->isActiveWindow(); }, 3000));
    }
    // The server's document changed by `change`, then read again.
    void serve(const std::function<void(QVariantMap&)>& change) {
        QVariantMap doc = served();
        change(doc);
        sim->withMultiScreen(0, [&](MultiScreenSim& m) { m.setDocument(doc); });
        rereadThroughTheOutputsTab();
    }
    // The row `label` under the configuration `config`, opened and clicked.
    void clickUnder(const char* config, const char* label) {
        clickInOutline(QString::fromLatin1(config));
        auto* outline = child<QTreeWidget>("toOutlineView");
        if (!outlineItem(outline, QString::fromLatin1(config))->isExpanded())
            QTest::keyClick(outline, Qt::Key_Right);
        clickInOutline(QString::fromLatin1(label));
    }
    // Clicks into the field, types `text` and presses Return after the tick
    // and the link ran for more than a second.
    void typeInto(const char* name, const QString& text) {
        auto* edit = child<QLineEdit>(name);
        ASSERT_TRUE(edit->isVisible()) << name;
        QTest::mouseClick(edit, Qt::LeftButton, {}, edit->rect().center());
        ASSERT_EQ(QApplication::focusWidget(), edit) << name;
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(edit, text);
        wait(1100);
        QTest::keyClick(edit, Qt::Key_Return);
        QApplication::processEvents();
    }
};

// A new control holds only its parameter: it is on the first universe, as
// the outline and the engine read it, and its test value lands there.
TEST_F(ImageRemapDocumentRead, AControlWithoutAUniverseIsOnTheFirstOne) {
    clickUnder("[001] Wall", "[2] Right");
    chooseFromMenu("Add Control");
    ASSERT_TRUE(processUntil([&] { return panel->editType() == 3; }, 3000));
    ASSERT_TRUE(processUntil([&] { return editsAcknowledged(); }, 8000));
    EXPECT_FALSE(
        servedScreen(0, 2).value("controls").toList().value(0).toMap().contains("universe"));
    EXPECT_EQ(child<QComboBox>("toUniverse")->currentText(), "(0) Universe 0");
    auto* slider = child<QSlider>("toControlSlider");
    QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(2, slider->height() / 2));
    slider->setFocus();
    QTest::keyClick(slider, Qt::Key_End);
    wait(400);
    EXPECT_EQ(slider->value(), 255);
    EXPECT_EQ(panel->testValueLabel(), "Control Test Value: 255");
    EXPECT_EQ(uint8_t(panel->universeBuffer(0).at(0)), 255);
    shot("ControlOnTheFirstUniverse");
}

// A document read shows in both views whatever the operator left ticked,
// and a gain of 0 or none is taken as 1 and written back to the server.
TEST_F(ImageRemapDocumentRead, ADocumentReadShowsBothViewsAndGainsOfOne) {
    auto* threeD = child<QCheckBox>("toShow3D");
    QTest::mouseClick(threeD, Qt::LeftButton, {}, QPoint(6, threeD->height() / 2));
    ASSERT_FALSE(threeD->isChecked());
    ASSERT_TRUE(child<QCheckBox>("toShow2D")->isChecked());
    serve([](QVariantMap& doc) {
        doc["texGain"] = 0.0;
        doc.remove("posnGain");
        doc["scale3D"] = 2.0;
    });
    EXPECT_TRUE(threeD->isChecked());
    EXPECT_TRUE(child<QCheckBox>("toShow2D")->isChecked());
    ASSERT_TRUE(processUntil([&] { return editsAcknowledged(); }, 8000));
    EXPECT_EQ(served().value("texGain").toString(), "1.000000");
    EXPECT_EQ(served().value("posnGain").toString(), "1.000000");
    EXPECT_EQ(served().value("scale3D").toDouble(), 2.0);
    EXPECT_EQ(child<QLineEdit>("toTextureGain")->text(), "1");
    EXPECT_EQ(child<QLineEdit>("to3DScale")->text(), "2");
}

// Rectangles and control values show at most six decimals, as the number
// fields do; a field of a rectangle left as shown keeps the stored value
// when another of its fields is typed.
TEST_F(ImageRemapDocumentRead, RealNumbersShowSixDecimalsAndKeepWhatIsStored) {
    serve([](QVariantMap& doc) {
        QVariantList configs = doc["configurations"].toList();
        QVariantMap wall = configs[0].toMap();
        QVariantList screens = wall["screens"].toList();
        QVariantMap left = screens[0].toMap();
        left["activeRect"] = "{{40.123456789, 40}, {200, 150}}";
        screens[0] = left;
        wall["screens"] = screens;
        configs[0] = wall;
        doc["configurations"] = configs;
    });
    clickUnder("[001] Wall", "[0] Left");
    ASSERT_EQ(panel->editType(), 2);
    EXPECT_EQ(child<QLineEdit>("toActLeft")->text(), "40.123457");
    typeInto("toActWidth", "210");
    ASSERT_TRUE(processUntil([&] { return editsAcknowledged(); }, 8000));
    EXPECT_EQ(servedScreen(0, 0).value("activeRect").toString(),
              "{{40.123456789, 40}, {210, 150}}");
    // The Dimmer's scale is 1/255.
    auto* outline = child<QTreeWidget>("toOutlineView");
    clickInOutline("[1] Centre");
    QTest::keyClick(outline, Qt::Key_Right);
    QTreeWidgetItem* centre = outlineItem(outline, "[1] Centre");
    outline->scrollToItem(centre->child(1));
    wait(200);
    QTest::mouseClick(outline->viewport(), Qt::LeftButton, {},
                      outline->visualItemRect(centre->child(1)).center());
    ASSERT_EQ(panel->editType(), 3);
    EXPECT_EQ(child<QLineEdit>("toScale")->text(), "0.003922");
    EXPECT_EQ(child<QLineEdit>("toOffset")->text(), "0.75");
}

}  // namespace

KELO_TEST_MAIN_GUI()
