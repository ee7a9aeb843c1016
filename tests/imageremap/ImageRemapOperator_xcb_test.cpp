// The Image Remap tab's faults as the operator met them, in the program
// against a simulated server: keys typed into the focused field and the
// tab's menu and buttons clicked while the link's tick runs, what the server
// received checked, and the preview read back from the X server. The
// imports, exports and saves are in ImageRemapOperatorFiles_xcb_test.cpp.

#include "app/KeloMainWindow.h"
#include "app/KeloStatusLine.h"
#include "hud/windows/KeloFilePanel.h"
#include "imageremap/ImageRemapOperatorFixture.h"
#include "imageremap/MultiScreenEditor.h"
#include "imageremap/openGLview.h"
#include "support/KeyEvents.h"
#include "support/OperatorInput.h"
#include "support/PixelTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGraphicsView>
#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTimer>

#include <cmath>
#include <functional>

namespace {

TEST_F(ImageRemapOperator, LettersInNumberFieldsAreRefusedAndNothingIsSent) {
    struct Case {
        const char* select;
        int child;  // -1: the item itself
        const char* field;
        const char* typed;
        const char* shown;
        const char* said;
    };
    const Case cases[] = {
        {"[0] Left", -1, "toActLeft", "abc", "40", "Active left: 'abc' is not a number."},
        {"[0] Left", -1, "toActLeft", "1920a", "40", "Active left: '1920a' is not a number."},
        {"[0] Left", -1, "toActWidth", "12px", "200", "Active width: '12px' is not a number."},
        // The depth is a 32-bit real: its refusal names that range.
        {"[0] Left", -1, "toZ_Position", "1e40", "0",
         "Z position: '1e40' is outside -3.4e+38 to 3.4e+38."},
        {"[0] Left", -1, "toZ_Position", "-4e38", "0",
         "Z position: '-4e38' is outside -3.4e+38 to 3.4e+38."},
        {"[001] Wall", -1, "toConfigSize12", "wide", "720",
         "Texture width: 'wide' is not a number."},
        {"[1] Centre", 0, "toAddress", "x", "1", "Address: 'x' is not a number."},
        {"[1] Centre", 0, "toAddress", "2.5", "1", "Address: '2.5' is not a whole number."},
        {"[1] Centre", 0, "toScale", "one", "1", "Scale: 'one' is not a number."},
    };
    const QVariantMap before = served();
    const size_t edits = editsServed();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        selectInOutline(c.select);
        if (c.child >= 0) {
            auto* outline = child<QTreeWidget>("toOutlineView");
            outline->setCurrentItem(outline->currentItem()->child(c.child));
        }
        typeSlowly(c.field, c.typed);
        EXPECT_EQ(child<QLineEdit>(c.field)->text(), c.shown);
        EXPECT_EQ(program->window->statusLine()->text(), c.said);
    }
    wait(1200);
    EXPECT_EQ(editsServed(), edits);
    EXPECT_EQ(served(), before);
    // A number still goes through.
    selectInOutline("[0] Left");
    typeSlowly("toActLeft", "44");
    ASSERT_TRUE(processUntil([&] { return servedScreen(0, 0).value("activeRect") == "{{44, 40}, {200, 150}}"; }, 8000))
        << servedScreen(0, 0).value("activeRect").toString().toStdString();
    // A depth past the 32-bit integers is a depth all the same.
    typeSlowly("toZ_Position", "4294967296");
    ASSERT_TRUE(processUntil(
        [&] {
            return std::abs(servedScreen(0, 0).value("z-position").toDouble() - 4294967296.0) < 1e3;
        },
        8000))
        << servedScreen(0, 0).value("z-position").toString().toStdString();
    shot("LettersRefused");
}

TEST_F(ImageRemapOperator, NewFileAsksBeforeDroppingUnsavedChanges) {
    // A file on disk, loaded through the dialog as the operator does.
    QVariantMap doc = MultiScreenSim::demoDocument();
    doc["universes"] = QVariantList{"0", "5"};
    const QString path = write("wall.plist", PropertyList::write(doc, PropertyList::Format::Xml));
    ASSERT_TRUE(panel->loadFile(path));
    EXPECT_EQ(universes(), QStringList({"0", "5"}));
    const QVariantMap servedBefore = served();

    // Nothing changed: New File asks nothing.
    clickButton("toAddUniverse");
    EXPECT_EQ(universes(), QStringList({"0", "5", "6"}));
    clickButton("toNewFile");
    ASSERT_TRUE(processUntil([&] { return !question().isEmpty(); }, 3000));
    EXPECT_EQ(question(), "Do you want to save the changes made to the image remap \"wall.plist\"?");
    shot("NewFileQuestion");
    answer("Cancel");
    EXPECT_EQ(universes(), QStringList({"0", "5", "6"}));
    EXPECT_EQ(panel->filePath(), path);

    // Save writes the file first, then the new document replaces it.
    clickButton("toNewFile");
    ASSERT_TRUE(processUntil([&] { return !question().isEmpty(); }, 3000));
    answer("Save");
    EXPECT_TRUE(processUntil([&] { return universes() == QStringList({"0"}); }, 5000))
        << universes().join(',').toStdString();
    EXPECT_TRUE(panel->filePath().isEmpty());
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(PropertyList::read(saved.readAll()).toMap().value("universes").toStringList(),
              QStringList({"0", "5", "6"}));
    // A fresh document has nothing to lose.
    clickButton("toNewFile");
    wait(300);
    EXPECT_TRUE(question().isEmpty());

    // "Don't Save" drops the edit on the operator's word; a file mode edit
    // never reaches the server.
    clickButton("toAddUniverse");
    clickButton("toNewFile");
    ASSERT_TRUE(processUntil([&] { return !question().isEmpty(); }, 3000));
    answer("Don't Save");
    EXPECT_EQ(universes(), QStringList({"0"}));
    wait(1000);
    EXPECT_EQ(served(), servedBefore);
}

TEST_F(ImageRemapOperator, DamagedFilesAreRefusedWithTheReason) {
    QByteArray deep;
    for (int i = 0; i < 5000; ++i) deep += "<array>";
    // A dictionary whose only value is itself.
    const QByteArray cyclic = QByteArray("bplist00") + QByteArray("\xD1\x01\x00\x51\x61\x08\x0B", 7) +
                              QByteArray(6, 0) + QByteArray("\x01\x01", 2) + QByteArray(7, 0) + '\x02' +
                              QByteArray(8, 0) + QByteArray(7, 0) + '\x0D';
    QByteArray random(4096, 0);
    for (int i = 0; i < random.size(); ++i) random[i] = char((i * 7919 + 13) % 251);
    const QByteArray valid = PropertyList::write(MultiScreenSim::demoDocument(), PropertyList::Format::Xml);
    const std::pair<const char*, QByteArray> files[] = {
        {"random.plist", random},
        {"truncated.plist", valid.left(valid.size() / 2)},
        {"deep.plist", "<?xml version=\"1.0\"?><plist version=\"1.0\">" + deep},
        {"cyclic.plist", cyclic},
        {"types.plist", PropertyList::write(QVariantMap{{"configurations", "Wall"}}, PropertyList::Format::Xml)},
        // Valid, but some other program's property list.
        {"other.plist", PropertyList::write(QVariantMap{{"name", "Stage"}}, PropertyList::Format::Xml)},
    };
    const QStringList shown = universes();
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        alerts.clear();
        alertTexts.clear();
        EXPECT_FALSE(panel->loadFile(write(name, bytes)));
        wait(300);
        EXPECT_EQ(alerts, QStringList{"Image Remap Load Error"});
        const QString prefix = QStringLiteral("Cannot load \"%1\": ").arg(name);
        EXPECT_TRUE(alertTexts.value(0).startsWith(prefix)) << alertTexts.value(0).toStdString();
        EXPECT_GT(alertTexts.value(0).size(), prefix.size() + 3) << alertTexts.value(0).toStdString();
        EXPECT_EQ(universes(), shown);
        EXPECT_TRUE(panel->filePath().isEmpty());
    }
}

// The preview shows screens in the shape the document gives them: the
// output surface is not stretched to the mixes' global surface.
TEST_F(ImageRemapOperator, ThePreviewDrawsScreensInTheirOwnShape) {
    auto* outline = child<QTreeWidget>("toOutlineView");
    // A document read opens collapsed.
    clickInOutline("[001] Wall");
    QTest::keyClick(outline, Qt::Key_Right);
    QTest::mouseClick(outline->viewport(), Qt::LeftButton, {},
                      outline->visualItemRect(outlineItem(outline, "[0] Left")).center());
    ASSERT_EQ(panel->editType(), 2);
    openGLview* preview = panel->preview();
    wait(1200);
    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    const QRect area(preview->mapToGlobal(QPoint(0, 0)), preview->size());
    screen.copy(area).save(artefactPath("KeloVerozoImageRemapPreviewShape.png"));
    // The green test grid fills the screens; the rest is grey.
    QRect green;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = screen.pixelColor(x, y);
            if (c.green() > 150 && c.green() > c.red() + 8 && c.green() > c.blue() + 8) green |= QRect(x, y, 1, 1);
        }
    ASSERT_FALSE(green.isEmpty());
    // "Left", 200 x 150, shows bright; the others are dimmed by their
    // controls. Width and height take the preview's one scale.
    const double zoom = preview->zoomFactor();
    EXPECT_NEAR(green.height(), 150 * zoom, 3) << green.width() << " x " << green.height();
    EXPECT_NEAR(green.width(), 200 * zoom, 3) << green.width() << " x " << green.height();
}
// Return in the width field used to move the keys into the height field with
// its text selected; then it dropped them until the field was clicked again.
// Return moves on as Tab does: the next field takes the keys at once.
TEST_F(ImageRemapOperator, TheNextFieldTakesTheKeysAfterReturn) {
    selectInOutline("[0] Left");
    typeSlowly("toActWidth", "300");
    ASSERT_TRUE(processUntil(
        [&] { return servedScreen(0, 0).value("activeRect") == "{{40, 40}, {300, 150}}"; }, 8000))
        << servedScreen(0, 0).value("activeRect").toString().toStdString();
    wait(300);
    QWidget* focus = QApplication::focusWidget();
    ASSERT_EQ(focus, child<QLineEdit>("toActHeight"))
        << (focus ? focus->objectName().toStdString() : "none");
    // No click: the keys go where the operator left off.
    QTest::keyClicks(focus, "120");
    EXPECT_EQ(child<QLineEdit>("toActHeight")->text(), "120");
    wait(1100);
    QTest::keyClick(focusedWidget(), Qt::Key_Return);
    ASSERT_TRUE(processUntil(
        [&] { return servedScreen(0, 0).value("activeRect") == "{{40, 40}, {300, 120}}"; }, 8000))
        << servedScreen(0, 0).value("activeRect").toString().toStdString();
    EXPECT_EQ(QApplication::focusWidget(), child<QLineEdit>("toTexLeft"));
    EXPECT_EQ(child<QLineEdit>("toActWidth")->text(), "300");
}

// The centre fields showed tenths: Return in a field left as shown sent the
// tenths, so "12.34" became "12.3" on the server without a key typed. What
// goes out is what is stored, unless a number was typed: Return in a field
// left as shown sends nothing, and the other field of the pair, typed into,
// sends the stored value beside it.
TEST_F(ImageRemapOperator, ReturnInAnUntypedCentreFieldKeepsTheStoredCentre) {
    selectInOutline("[0] Left");
    typeSlowly("toTexCntrX", "12.34");
    ASSERT_TRUE(
        processUntil([&] { return servedScreen(0, 0).value("tcentre") == "{12.34, 0}"; }, 8000))
        << servedScreen(0, 0).value("tcentre").toString().toStdString();
    EXPECT_EQ(child<QLineEdit>("toTexCntrX")->text(), "12.34");
    ASSERT_TRUE(processUntil([&] { return editsAcknowledged(); }, 8000));
    const size_t edits = editsServed();
    typeSlowly("toTexCntrX", QString());
    wait(700);
    EXPECT_EQ(editsServed(), edits) << editsFrom(edits);
    EXPECT_EQ(servedScreen(0, 0).value("tcentre"), "{12.34, 0}");
    typeSlowly("toTexCntrY", "5");
    ASSERT_TRUE(
        processUntil([&] { return servedScreen(0, 0).value("tcentre") == "{12.34, 5}"; }, 8000))
        << servedScreen(0, 0).value("tcentre").toString().toStdString() << editsFrom(edits);
    // Typed, the tenths are what the operator means.
    typeSlowly("toTexCntrX", "12.3");
    ASSERT_TRUE(
        processUntil([&] { return servedScreen(0, 0).value("tcentre") == "{12.3, 5}"; }, 8000))
        << servedScreen(0, 0).value("tcentre").toString().toStdString();
}

// A field edited and left (Tab, then a click elsewhere) kept the dark box
// of its edit: on screen it must look as the fields never edited do.
TEST_F(ImageRemapOperator, FieldsLoseTheEditingBoxWithTheKeyboard) {
    selectInOutline("[0] Left");
    typeSlowly("toActTop", "44");
    QTest::keyClick(focusedWidget(), Qt::Key_Tab);
    wait(300);
    auto* outline = child<QTreeWidget>("toOutlineView");
    QTest::mouseClick(outline->viewport(), Qt::LeftButton, {}, QPoint(outline->viewport()->width() / 2,
                                                                     outline->viewport()->height() - 10));
    wait(600);
    ASSERT_NE(QApplication::focusWidget(), child<QLineEdit>("toActTop"));
    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    // The right end of a field, past its text, beside an untouched one.
    const auto fill = [&](const char* name) {
        QLineEdit* field = child<QLineEdit>(name);
        return screen.pixelColor(field->mapToGlobal(QPoint(field->width() - 4, field->height() / 2)));
    };
    const QColor untouched = fill("toTexTop");
    for (const char* name : {"toActTop", "toActWidth", "toActHeight"}) {
        const QColor seen = fill(name);
        EXPECT_LE(std::abs(seen.lightness() - untouched.lightness()), 6)
            << name << " " << seen.name().toStdString() << " beside " << untouched.name().toStdString();
    }
    shot("FieldsLeft");
}

// At 1280 x 800 a screen's fields left the preview an 80 px grey strip: it
// keeps a size to work with, and the editor's column scrolls instead.
TEST_F(ImageRemapOperator, ThePreviewKeepsItsSizeOnALowScreen) {
    program->window->resize(1280, 760);
    ASSERT_TRUE(processUntil([&] { return program->window->height() <= 800; }, 3000))
        << program->window->height();
    selectInOutline("[1] Centre");
    ASSERT_EQ(panel->editType(), 2);
    wait(600);
    openGLview* preview = panel->preview();
    EXPECT_GE(preview->height(), 300);
    EXPECT_GE(preview->width(), 320);
    auto* column = child<QScrollArea>("imageRemapEditorScroll");
    column->ensureWidgetVisible(preview);
    wait(300);
    const QRect shown(column->viewport()->mapToGlobal(QPoint()), column->viewport()->size());
    const QRect at(preview->mapToGlobal(QPoint()), preview->size());
    EXPECT_GE(shown.intersected(at).height(), 300) << at.y() << " in " << shown.y() << "+" << shown.height();
    shot("LowScreenPreview");
}

// Behind the size-limit alert the texture field showed "2e+04": it must
// show the width that was kept.
TEST_F(ImageRemapOperator, TextureWidthBeyondTheLimitShowsTheKeptWidth) {
    selectInOutline("[0] Left");
    // What the field shows is read while the alert stands, not after: a poll
    // for the modal sheet could miss it between two of its own timer shots.
    QString behind;
    QStringList alerts;
    ImageRemapAlert::setPresenter([&](ImageRemapAlert::Style, const QString&, const QString& text) {
        behind = child<QLineEdit>("toTexWidth")->text();
        alerts << text;
    });
    typeSlowly("toTexWidth", "20000");
    ASSERT_TRUE(processUntil([&] { return !behind.isEmpty(); }, 5000));
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alerts[0].contains("limit of 16384px")) << alerts[0].toStdString();
    EXPECT_EQ(behind, "16384");
    EXPECT_EQ(child<QLineEdit>("toTexWidth")->text(), "16384");
}

// A long screen name was cut at the outline's edge with no way to read it:
// the rows keep their whole text and the outline scrolls sideways.
TEST_F(ImageRemapOperator, LongOutlineRowsStayWhole) {
    selectInOutline("[0] Left");
    typeSlowly("toObjectName", "Left projector over the stage apron, house left, lower bay");
    auto* outline = child<QTreeWidget>("toOutlineView");
    ASSERT_TRUE(processUntil([&] {
        const QTreeWidgetItem* item = outline->currentItem();
        return item && item->text(0).contains("lower bay");
    }, 5000));
    wait(400);
    const QTreeWidgetItem* item = outline->currentItem();
    const int needed = outline->fontMetrics().horizontalAdvance(item->text(0));
    EXPECT_GE(outline->visualItemRect(item).width(), needed) << item->text(0).toStdString();
    EXPECT_TRUE(outline->horizontalScrollBar()->maximum() > 0 || outline->viewport()->width() >= needed);
}

// The name field showed "Config 3 - Array" as "Config 3 -": it takes the
// column's width, and the names the Quick Builder and the outline show fit
// it whole. Checked where the window is drawn, not only in its geometry.
TEST_F(ImageRemapOperator, TheNameFieldShowsAWholeName) {
    const struct {
        const char* row;
        const char* name;
    } cases[] = {
        {"[001] Wall", "Config 3 - Array"},
        {"[0] Left", "Left projector over the stage apron, house left"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        selectInOutline(QString::fromLatin1(c.row));
        typeSlowly("toObjectName", QString::fromLatin1(c.name));
        ASSERT_TRUE(
            processUntil([&] { return panel->editItem()->stringValue("name") == c.name; }, 5000));
        // Shown as when the operator comes back to it.
        selectInOutline(QStringLiteral("[002] Floor"));
        selectInOutline(QString::fromLatin1(c.row).section(' ', 0, 0) + ' ' + c.name);
        auto* field = child<QLineEdit>("toObjectName");
        ASSERT_EQ(field->text(), c.name);
        // Not being edited: the frame of an edited field is drawn light too.
        child<QTreeWidget>("toOutlineView")->setFocus();
        wait(300);
        // The light pixels of its text as the screen shows them, from the
        // first letter to the last, clear of the field's right edge.
        const QImage drawn = screenImage(*field);
        int left = drawn.width(), right = -1;
        for (int y = 3; y < drawn.height() - 3; ++y)
            for (int x = 3; x < drawn.width() - 3; ++x)
                if (qGray(drawn.pixel(x, y)) > 150)
                    left = std::min(left, x), right = std::max(right, x);
        EXPECT_GE(right - left + 1, field->fontMetrics().horizontalAdvance(field->text()) - 4)
            << left << " to " << right << " of " << drawn.width();
        EXPECT_LT(right, drawn.width() - 6);
    }
    shot("NameField");
}

// With unsaved file edits, "Live" then "No (Reread from Kelo)" asks the save
// question before the server's copy replaces them: Cancel stays in the file,
// Save writes it first. The file's undo steps go with it.
TEST_F(ImageRemapOperator, ReadingTheServersCopyAsksToSaveFileEditsFirst) {
    const QString path = write("wall.plist", PropertyList::write(MultiScreenSim::demoDocument(), PropertyList::Format::Xml));
    ASSERT_TRUE(panel->loadFile(path));
    clickButton("toAddUniverse");
    const QStringList edited = universes();
    ASSERT_TRUE(panel->undoManager()->canUndo());
    clickMode(1);
    answerLiveQuestion(1);
    ASSERT_TRUE(processUntil([&] { return !question().isEmpty(); }, 3000));
    EXPECT_EQ(question(), "Do you want to save the changes made to the image remap \"wall.plist\"?");
    shot("RereadSaveQuestion");
    answer("Cancel");
    wait(600);
    EXPECT_EQ(universes(), edited);
    EXPECT_EQ(panel->filePath(), path);
    EXPECT_EQ(child<HUDSegmentedControl>("toFileMode")->cell()->selectedSegment(), 0);

    clickMode(1);
    answerLiveQuestion(1);
    ASSERT_TRUE(processUntil([&] { return !question().isEmpty(); }, 3000));
    answer("Save");
    // The server's copy is read once the file holds the edits.
    ASSERT_TRUE(processUntil([&] { return universes() == QStringList({"0", "3", "7"}); }, 20000));
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(PropertyList::read(saved.readAll()).toMap().value("universes").toStringList(), edited);
    EXPECT_FALSE(panel->undoManager()->canUndo());
    QAction* undo = nullptr;
    for (QAction* a : program->remote.menuBar()->actions())
        if (a->text() == "Edit") undo = a->menu()->actions().value(0);
    ASSERT_NE(undo, nullptr);
    // The Edit menu keeps its keys while the tab shows.
    EXPECT_EQ(undo->shortcut(), QKeySequence(QKeySequence::Undo));
}

// New File leaves no screen described on the status line, and the file
// panels start beside the open document, else in Documents or the home folder.
TEST_F(ImageRemapOperator, NewFileClearsTheStatusAndPanelsStartBesideTheDocument) {
    const QString path = write("wall.plist", PropertyList::write(MultiScreenSim::demoDocument(), PropertyList::Format::Xml));
    ASSERT_TRUE(panel->loadFile(path));
    selectInOutline("[0] Left");
    ASSERT_TRUE(processUntil([&] { return panel->descriptionText().contains("Screen at"); }, 3000));
    const auto panelFolder = [&](const char* button) {
        QString folder;
        whenAnyModal([&](QWidget* modal) {
            if (auto* files = qobject_cast<KeloFilePanel*>(modal)) folder = files->directory().absolutePath();
            QTest::keyClick(modal, Qt::Key_Escape);
        });
        clickButton(button);
        processUntil([&] { return !folder.isEmpty(); }, 5000);
        return folder;
    };
    EXPECT_EQ(panelFolder("toLoadFile"), QDir(dir.path()).absolutePath());
    EXPECT_EQ(panelFolder("toSaveFileAs"), QDir(dir.path()).absolutePath());
    clickButton("toNewFile");
    wait(600);
    shot("NewFileStatus");
    EXPECT_FALSE(panel->descriptionText().contains("Screen")) << panel->descriptionText().toStdString();
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString expected = QFileInfo(documents).isDir() ? documents : QDir::homePath();
    EXPECT_EQ(panelFolder("toLoadFile"), QDir(expected).absolutePath());
}

// The Quick Builder's preview fills its view when the dialog opens.
TEST_F(ImageRemapOperator, QuickBuilderPreviewIsDrawnAtItsSize) {
    QSize drawn, view;
    whenAnyModal([&](QWidget* dialog) {
        wait(300);
        auto* preview = dialog->findChild<QGraphicsView*>();
        if (preview) {
            view = preview->viewport()->size();
            drawn = preview->mapFromScene(preview->sceneRect()).boundingRect().size();
            dialog->grab().save(artefactPath("KeloVerozoImageRemapQuickBuilder.png"));
        }
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    chooseFromMenu("Quick Builder...");
    ASSERT_TRUE(processUntil([&] { return view.isValid(); }, 5000));
    // Fitted by its aspect: one side spans the view.
    EXPECT_TRUE(drawn.width() >= view.width() - 4 || drawn.height() >= view.height() - 4)
        << drawn.width() << "x" << drawn.height() << " in " << view.width() << "x" << view.height();
}

}  // namespace

KELO_TEST_MAIN_GUI()
