// The Image Remap tab in the program against a simulated server on loopback,
// driven through its widgets and keys: universes added after the largest and
// after the selected one, the edit undone with the menu's key, a rectangle
// screen typed in and turned into a fan, a texture width beyond the limit,
// the DMX test slider of a control, "Reload from File", the file/live mode
// switch and its question, the server status over the editor, and the
// number fields' arithmetic and value scrolling, and the tab's menu keys
// where the File menu holds the same keys. Checked from the widgets and the
// server's copy; screenshots of the window are kept.

#include "support/ImageRemapProgramFixture.h"
#include "support/KeyEvents.h"

namespace {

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

TEST_F(ImageRemapProgram, ReloadFromFileAndTheModeSwitch) {
    auto* mode = child<HUDSegmentedControl>("toFileMode");
    auto* reload = child<QPushButton>("toSaveButton");
    auto* path = child<QLabel>("toFilePath");
    // Which copy an edit changes is said in words, not only by the segment.
    auto* badge = child<QLabel>("imageRemapModeBadge");
    EXPECT_EQ(mode->selectedSegment(), 1);
    EXPECT_TRUE(badge->isVisible());
    EXPECT_TRUE(badge->text().startsWith("LIVE")) << badge->text().toStdString();
    EXPECT_EQ(reload->text(), "Reload from File");
    EXPECT_TRUE(reload->isVisible());
    EXPECT_FALSE(path->isVisible());

    // The server's own file holds the universes "1", "2": the button has the
    // server read it again (remote command 242), then loads its document.
    QVariantMap file = served();
    file["universes"] = QVariantList{"1", "2"};
    sim->withMultiScreen(0, [&](MultiScreenSim& m) { m.setFileDocument(file); });
    reload->click();
    ASSERT_TRUE(processUntil([&] { return !sim->remoteCommands(0).empty(); }, 3000));
    EXPECT_EQ(sim->remoteCommands(0), std::vector<int>{KeloServerSim::kRereadImageRemap});
    ASSERT_TRUE(processUntil([&] { return universes() == QStringList({"1", "2"}); }, 8000))
        << universes().join(',').toStdString();
    shot("Reloaded");

    // File mode: the path shows and the reload button goes; edits stay here.
    clickMode(0);
    EXPECT_EQ(mode->selectedSegment(), 0);
    EXPECT_TRUE(badge->text().startsWith("FILE")) << badge->text().toStdString();
    EXPECT_TRUE(path->isVisible());
    EXPECT_EQ(path->text(), "no file selected");
    EXPECT_FALSE(reload->isVisible());
    child<QPushButton>("toAddUniverse")->click();
    EXPECT_EQ(universes(), QStringList({"1", "2", "3"}));
    processUntil([] { return false; }, 700);
    EXPECT_EQ(served().value("universes").toStringList(), QStringList({"1", "2"}));
    shot("FileMode");

    // Back to live, copying the file's document to the server: the editor
    // keeps showing it and the server takes it.
    clickMode(1);
    answerLiveQuestion(0, "LiveQuestion");
    EXPECT_EQ(mode->selectedSegment(), 1);
    EXPECT_FALSE(path->isVisible());
    EXPECT_TRUE(reload->isVisible());
    ASSERT_TRUE(processUntil([&] { return served().value("universes").toStringList().size() == 3; }, 8000));
    EXPECT_EQ(served().value("universes").toStringList(), QStringList({"1", "2", "3"}));
    processUntil([] { return false; }, 700);
    EXPECT_EQ(universes(), QStringList({"1", "2", "3"}));

    // File mode again; an edit there is dropped by rereading the server,
    // on the operator's word.
    clickMode(0);
    child<QPushButton>("toAddUniverse")->click();
    EXPECT_EQ(universes(), QStringList({"1", "2", "3", "4"}));
    clickMode(1);
    answerLiveQuestion(1);
    KeloAlert* save = nullptr;
    ASSERT_TRUE(processUntil(
        [&] {
            for (auto* q : panel->findChildren<KeloAlert*>("ImageRemapQuestion"))
                if (q->isVisible() && q->text().startsWith("Do you want to save")) save = q;
            return save != nullptr;
        },
        3000));
    ASSERT_EQ(save->buttonAt(1)->text(), "Don't Save");
    save->buttonAt(1)->click();
    QApplication::processEvents();
    EXPECT_EQ(mode->selectedSegment(), 1);
    ASSERT_TRUE(processUntil([&] { return universes() == QStringList({"1", "2", "3"}); }, 8000));
    processUntil([] { return false; }, 700);
    EXPECT_EQ(served().value("universes").toStringList(), QStringList({"1", "2", "3"}));

    // Cancel stays in file mode.
    clickMode(0);
    clickMode(1);
    answerLiveQuestion(2);
    EXPECT_EQ(mode->selectedSegment(), 0);
    EXPECT_TRUE(path->isVisible());
}

TEST_F(ImageRemapProgram, TheServerStatusCoversTheEditor) {
    auto* outline = child<QTreeWidget>("toOutlineView");
    EXPECT_TRUE(outline->isVisible());
    EXPECT_TRUE(coverText().isEmpty());

    selectServer("Kelo Old");
    ASSERT_TRUE(processUntil([&] { return coverText() == "Kelo Version 3.2 too old"; }, 10000))
        << coverText().toStdString();
    EXPECT_EQ(panel->serverStatusText(), "Kelo Version 3.2 too old");
    EXPECT_FALSE(outline->isVisible());
    EXPECT_FALSE(panel->selectedKeloIsActive());
    EXPECT_EQ(panel->undoManager(), nullptr);
    // The mode control stays usable over the cover.
    EXPECT_TRUE(child<HUDSegmentedControl>("toFileMode")->isVisible());
    shot("TooOld");

    selectServer(QString());
    ASSERT_TRUE(processUntil([&] { return coverText() == "No Server Selected"; }, 5000)) << coverText().toStdString();
    shot("NoServer");
    // Without a server "Reload from File" only starts a load.
    child<QPushButton>("toSaveButton")->click();
    EXPECT_TRUE(panel->stateText().startsWith("Loading")) << panel->stateText().toStdString();
    processUntil([] { return false; }, 300);
    EXPECT_TRUE(sim->remoteCommands(0).empty());
    EXPECT_TRUE(sim->remoteCommands(1).empty());

    // File mode takes the cover away; live mode is refused with a note by
    // the mode control while no server can be edited.
    clickMode(0);
    EXPECT_TRUE(coverText().isEmpty());
    EXPECT_TRUE(outline->isVisible());
    clickMode(1);
    EXPECT_EQ(child<HUDSegmentedControl>("toFileMode")->selectedSegment(), 0);
    auto* note = program->window->findChild<OverlayView*>();
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->findChild<OverlayTextField*>()->attributedStringValue().string(),
              "cannot begin live session.\nNo Server Selected");
    shot("LiveRefused");
    note->grab().save(artefactPath("KeloVerozoImageRemapLiveRefusedNote.png"));
    EXPECT_FALSE(panel->stateText().startsWith("Loading"));
    note->dismiss();

    // A usable server again: the cover goes and its document loads.
    selectServer("Kelo Remap");
    clickMode(1);
    answerLiveQuestion(1);
    ASSERT_TRUE(processUntil([&] { return coverText().isEmpty() && outline->isVisible(); }, 5000));
    EXPECT_TRUE(panel->selectedKeloIsActive());
    ASSERT_TRUE(processUntil([&] { return universes() == QStringList({"0", "3", "7"}); }, 8000));
    EXPECT_NE(panel->undoManager(), nullptr);
}

TEST_F(ImageRemapProgram, NumberFieldsTakeArithmeticAndScrolling) {
    selectInOutline("[0] Left");
    // Every tagged field of the editor is a number field but the name.
    for (const char* name : {"toActTop", "toActLeft", "toActWidth", "toActHeight", "toTexWidth", "toZ_Position",
                             "toTexCntrX", "toConfigSize12", "toAddress", "toScale", "toTextureGain"}) {
        auto* field = child<VEditableTextField>(name);
        ASSERT_NE(field, nullptr) << name;
        EXPECT_TRUE(field->usesArithmetic()) << name;
        EXPECT_EQ(field->arithmeticPrecisionDigits(), 1) << name;
        EXPECT_TRUE(field->allowsCustomValueScrolling()) << name;
        EXPECT_EQ(field->delegate(), static_cast<VEditableTextFieldDelegate*>(panel)) << name;
    }
    auto* name = child<VEditableTextField>("toObjectName");
    EXPECT_FALSE(name->usesArithmetic());

    // A note over the window goes when Return ends a field's editing.
    bool saved = true;
    panel->save([&](bool answer) { saved = answer; });
    EXPECT_FALSE(saved);
    ASSERT_NE(program->window->findChild<OverlayView*>(), nullptr);
    type("toActWidth", "100*2");
    processUntil([] { return false; }, 100);
    const QList<OverlayView*> notes = program->window->findChildren<OverlayView*>();
    EXPECT_TRUE(std::none_of(notes.begin(), notes.end(), [](OverlayView* v) { return v->isVisible(); }));
    EXPECT_EQ(child<QLineEdit>("toActWidth")->text(), "200");
    type("toZ_Position", "10/4");
    EXPECT_EQ(child<QLineEdit>("toZ_Position")->text(), "2.5");
    type("toObjectName", "L+R");
    ASSERT_TRUE(processUntil(
        [&] {
            const QVariantMap screen =
                served().value("configurations").toList().value(0).toMap().value("screens").toList().value(0).toMap();
            return screen.value("name").toString() == "L+R" && screen.value("activeRect").toString().contains("200") &&
                   screen.value("z-position").toDouble() == 2.5;
        },
        8000));

    // Control and a precise scroll step the value and send it.
    auto* left = child<VEditableTextField>("toActLeft");
    const int before = left->text().toInt();
    ASSERT_TRUE(left->isVisible());
    ASSERT_GT(left->visibleWidth(), 0);
    QWheelEvent wheel(QPointF(5, 5), left->mapToGlobal(QPointF(5, 5)), QPoint(0, 3), QPoint(0, 0), Qt::NoButton,
                      Qt::ControlModifier, Qt::ScrollUpdate, false);
    QApplication::sendEvent(left, &wheel);
    const int after = left->text().toInt();
    EXPECT_GT(after, before);
    ASSERT_TRUE(processUntil(
        [&] {
            return served().value("configurations").toList().value(0).toMap().value("screens").toList().value(0)
                       .toMap().value("activeRect").toString().startsWith(QStringLiteral("{{%1, ").arg(after));
        },
        8000));
    shot("NumberFields");

    // A tagged text field of another kind is reported.
    auto* stray = new QLineEdit(panel);
    stray->setObjectName("stray");
    stray->setProperty(MultiScreenEditorPanel::kTagProperty, 99);
    LogCapture capture;
    panel->recursiveInitEditableTextFields(panel);
    EXPECT_TRUE(capture.text().contains("IB bug subv not VEditableTextField <QLineEdit: stray> tag 99"));
    delete stray;
}

// The tab's menu keys reach it although the File menu holds the same keys
// for the Pixel Map: Ctrl+S in a live session tells that edits are saved at
// once.
TEST_F(ImageRemapProgram, MenuKeysReachTheTabDespiteTheFileMenu) {
    program->window->activateWindow();
    ASSERT_TRUE(processUntil([&] { return program->window->isActiveWindow(); }, 3000));
    child<QTreeWidget>("toOutlineView")->setFocus();
    const auto note = [&]() -> QString {
        for (OverlayView* o : program->window->findChildren<OverlayView*>())
            if (o->isVisible())
                if (auto* text = o->findChild<OverlayTextField*>()) return text->attributedStringValue().string();
        return {};
    };
    QTest::keyClick(focusedWidget(), Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(processUntil([&] { return !note().isEmpty(); }, 2000));
    EXPECT_EQ(note(), "Image Remap edits are saved to disk immediately in a live session");
    shot("SaveKey");
}

}  // namespace

KELO_TEST_MAIN_GUI()
