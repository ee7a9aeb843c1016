// The Image Remap tab's panel editing a simulated server's document over the
// real server link on loopback: universes, the add pop-up with the fan
// conversion, the texture size limit, the screen and control fields, delete,
// reorder, copy and paste, and the live SVG import. Checked from
// the widgets and the server's copy; screenshots are saved as artefacts.
#include "imageremap/MultiScreenEditorPanel.h"

#include "foundation/KeyedArchive.h"
#include "hud/views/OverlayView.h"
#include "hud/windows/KeloFilePanel.h"
#include "hud/windows/KeloAlert.h"
#include "imageremap/ImageRemapAlert.h"
#include "imageremap/MultiScreenDocument.h"
#include "imageremap/MultiScreenEditor.h"
#include "platform/UserDefaults.h"
#include "serverlink/KeloObject.h"
#include "serverlink/KlE_Control_Status.h"
#include "support/LogCapture.h"
#include "support/LoopbackLinkPorts.h"
#include "support/LoopbackNamespace.h"
#include "support/MainThreadBlockProbe.h"
#include "support/MultiScreenSim.h"
#include "support/PixelTestSupport.h"
#include "support/ProcessUntil.h"
#include "support/RecordingStatusLine.h"
#include "support/TestMain.h"

#include <QClipboard>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUndoStack>

#include <functional>
#include <memory>
#include <optional>

#include <sys/stat.h>

namespace {

// Fixture that starts a simulated server, links to it and shows a panel on its document, with the
// first read finished before a test begins. An edit can be seen in three places: the panel's
// widgets and the editor's document change at once, the server's copy only after the link has
// carried the edit. Tests therefore wait for idle() before they look at served().
class EditorPanel : public ::testing::Test {
protected:
    // A fatal failure in here keeps the test body from running, but TearDown still runs and finds
    // the members not yet made null.
    void SetUp() override {
        KELO_NEEDS_LOOPBACK_NAMESPACE();
        // Settings go to a file in the test's own folder, set before the link and the panel exist,
        // so a stored value such as texturePath is not carried to another test.
        UserDefaults::setStandardFile(dir_.filePath("defaults.plist"));
        // Alerts are recorded by title and not shown, so no test has to close them. The callback
        // holds this fixture, which is why TearDown takes it away.
        ImageRemapAlert::setPresenter(
            [this](ImageRemapAlert::Style, const QString& title, const QString&) { alerts << title; });
        const int line = ::testing::UnitTest::GetInstance()->current_test_info()->line();
        KlE_Control_Status::Options options = loopbackLinkOptions(uint16_t(48000 + 3 * line));
        link = std::make_unique<KlE_Control_Status>(options);
        sim = std::make_unique<KeloServerSim>(simNetworkFor(options));
        KeloServerSim::Config c;
        c.name = "Kelo Panel";
        c.address = 0x7F090001 + (uint32_t(line) << 8);
        sim->addServer(c);
        QVariantMap doc = MultiScreenSim::demoDocument();
        // Gaps between the names let a test tell "largest plus one" from a plain count of the
        // rows.
        doc["universes"] = QVariantList{"0", "3", "7"};
        sim->withMultiScreen(0, [&](MultiScreenSim& m) { m.setDocument(doc); });
        ASSERT_TRUE(sim->start());
        // The server has to be found by name before it is added, and then has to be running with
        // an address before the editor is made on it.
        ASSERT_TRUE(processUntil([&] { return link->keloObjectForName("Kelo Panel"); }, 3000));
        kelo = link->addKeloForName("Kelo Panel");
        ASSERT_TRUE(processUntil([&] { return kelo->isRunning() && kelo->address() != 0; }, 4000));
        // Reads the member at each call, so a test can take the server away by setting kelo to
        // null.
        editor = std::make_unique<MultiScreenEditor>([this] { return kelo; });
        panel = std::make_unique<MultiScreenEditorPanel>(*editor);
        panel->resize(1100, 700);
        panel->show();
        editor->start();
        ASSERT_TRUE(processUntil([&] { return idle() && editor->document(); }, 8000));
    }
    // Users go before what they use: the panel refers to the editor, the editor asks for a server
    // object that came from the link, and so the link goes last.
    void TearDown() override {
        panel.reset();
        editor.reset();
        sim.reset();
        link.reset();
        ImageRemapAlert::setPresenter({});
    }
    // All three parts are needed: the queue can already be empty while the last edit is still on
    // its way.
    bool idle() { return editor->dictLoaded() && !editor->editInFlight() && editor->queuedEdits().empty(); }
    // Copied out inside the callback, so the result is a snapshot that later edits do not change.
    QVariantMap served() {
        QVariantMap d;
        sim->withMultiScreen(0, [&](MultiScreenSim& m) { d = m.document(); });
        return d;
    }
    // Positions count from 0. A missing one gives an empty map, so a test fails on a comparison
    // instead of on an index out of range.
    QVariantMap servedScreen(int c, int s) {
        return served().value("configurations").toList().value(c).toMap().value("screens").toList().value(s).toMap();
    }
    // The editor's live node, not a copy, looked up anew at each call so that it still fits after
    // an undo or a load.
    PlistNode::Ptr config(int i) { return editor->document()->value("configurations")->at(i); }
    void shot(const char* name) {
        QApplication::processEvents();
        panel->grab().save(artefactPath(QStringLiteral("imageremap-panel-%1.png").arg(name)));
    }

    QTemporaryDir dir_;
    QStringList alerts;
    std::unique_ptr<KlE_Control_Status> link;
    std::unique_ptr<KeloServerSim> sim;
    KeloObject* kelo = nullptr;
    std::unique_ptr<MultiScreenEditor> editor;
    std::unique_ptr<MultiScreenEditorPanel> panel;
};

TEST_F(EditorPanel, UniversesAreAddedAfterTheLargestOrTheSelectedOne) {
    EXPECT_EQ(panel->universeRows(), QStringList({"0", "3", "7"}));
    // A read leaves nothing selected: the state names the document's configurations.
    EXPECT_EQ(panel->stateText(), "2 configurations");
    // Nothing is selected, so the new name is the largest plus one, 7 + 1 = 8.
    panel->addUniverse();
    EXPECT_EQ(panel->universeRows(), QStringList({"0", "3", "7", "8"}));
    // With "3" selected the new name is 3 + 1 = 4, and it still goes to the end of the list, not
    // below the selected row.
    panel->selectUniverseRow(1);  // "3"
    panel->addUniverse();
    EXPECT_EQ(panel->universeRows(), QStringList({"0", "3", "7", "8", "4"}));
    ASSERT_TRUE(processUntil([&] { return idle(); }, 6000));
    EXPECT_EQ(served().value("universes").toStringList(), QStringList({"0", "3", "7", "8", "4"}));
    shot("universes");
}

TEST_F(EditorPanel, AFanFromARectangleScreen) {
    const PlistNode::Ptr screen = config(0)->value("screens")->at(0);
    // A known rectangle is put straight into the node, and without a texRect the texture
    // coordinates equal the positions. That is why the vertices below have the short form of two
    // numbers.
    screen->setValue("activeRect", QStringLiteral("{{0, 0}, {100, 50}}"));
    screen->remove("texRect");
    panel->select(screen);
    // The edit types seen in these tests are 1 for a configuration, 2 for a screen and 3 for a
    // control.
    EXPECT_EQ(panel->editType(), 2);
    EXPECT_TRUE(panel->addMenuTitles().contains("Convert to Fan"));
    panel->chooseAdd("Convert to Fan");
    const PlistNode::Ptr v = screen->value("vertices");
    // Six points: the centre, {50,25} for a rectangle of 100 by 50, the four corners, and the
    // first corner once more to close the fan.
    ASSERT_EQ(v->count(), 6);
    EXPECT_EQ(v->at(0)->toString(), "{50,25}");
    EXPECT_EQ(v->at(5)->toString(), "{0,0}");
    EXPECT_EQ(screen->stringValue("tmode"), "1");
    EXPECT_TRUE(panel->outlineLabels().contains("  [0] " + screen->stringValue("name", "Screen") + " {50,25}"))
        << panel->outlineLabels().join('\n').toStdString();
    ASSERT_TRUE(processUntil([&] { return idle(); }, 6000));
    const QVariantMap first = served().value("configurations").toList().value(0).toMap();
    EXPECT_EQ(first.value("screens").toList().value(0).toMap().value("vertices").toList().size(), 6);
    shot("fan");
}

TEST_F(EditorPanel, TextureSizesStopAtTheLimit) {
    panel->select(config(0));
    // Tag 12 is the width. The value is cut to 16384 and stored, not thrown away, and the alert
    // tells of the cut.
    panel->setConfigSizeField(12, 20000);
    EXPECT_EQ(alerts, QStringList{"The value you entered is too large!"});
    EXPECT_EQ(panel->configSizeField(12), 16384);
    EXPECT_TRUE(config(0)->stringValue("texSize").startsWith("{16384, "));
    ASSERT_TRUE(processUntil([&] { return idle(); }, 6000));
    EXPECT_TRUE(served().value("configurations").toList().value(0).toMap().value("texSize").toString().startsWith(
        "{16384, "));
    shot("size-limit");
}

TEST_F(EditorPanel, AddingItemsFollowsTheSelection) {
    panel->select(nullptr);
    EXPECT_EQ(panel->addMenuTitles(), QStringList{"Add Configuration"});
    panel->select(config(1));
    panel->chooseAdd("Add Screen");
    EXPECT_EQ(panel->editType(), 2);
    // The new screen goes in front of the one already there and becomes the selection, so Add
    // Control needs no select of its own.
    EXPECT_EQ(config(1)->value("screens")->at(0)->stringValue("activeRect"), "{{0, 0}, {100, 100}}");
    panel->chooseAdd("Add Control");
    EXPECT_EQ(panel->editType(), 3);
    ASSERT_TRUE(processUntil([&] { return idle(); }, 6000));
    const QVariantMap floor = served().value("configurations").toList().value(1).toMap();
    EXPECT_EQ(floor.value("screens").toList().size(), 2);
    EXPECT_EQ(floor.value("screens").toList().value(0).toMap().value("controls").toList().size(), 1);
}

TEST_F(EditorPanel, FieldsWriteTheirKeysAndReachTheServer) {
    const PlistNode::Ptr centre = config(0)->value("screens")->at(1);
    const PlistNode::Ptr dimmer = centre->value("controls")->at(1);
    // tag, entered text, key, stored text, the field's text afterwards,
    // whether the size-limit sheet shows.
    const struct Case {
        PlistNode::Ptr item;
        int tag;
        const char* text;
        const char* key;
        const char* stored;
        const char* shown;
        bool sheet;
    } cases[] = {
        {centre, 1, "Middle", "name", "Middle", "Middle", false},
        {centre, 3, "270", "activeRect", "{{270, 40}, {200, 150}}", "270", false},
        {centre, 8, "20000", "texRect", "{{200, 0}, {16384, 150}}", "16384", true},
        {centre, 4, "3000", "activeRect", "{{270, 40}, {3000, 150}}", "3000", false},
        {centre, 10, "2.5", "z-position", "2.5", "2.5", false},
        {centre, 11, "0", "ortho", "false", "0", false},
        {centre, 52, "12.34", "tcentre", "{12.34, 0}", "12.34", false},
        {centre, 55, "7", "pcentre", "{0, 7}", "7", false},
        {editor->document(), 34, "2.5", "posnGain", "2.500000", "2.5", false},
        {dimmer, 26, "10", "address", "9", "10", false},
        {dimmer, 28, "3", "layerstride", "3", "3", false},
        {dimmer, 29, "-0.5", "offset", "-0.5", "-0.5", false},
        {dimmer, 31, "99999", "min_max", "{0, 16384}", "16384", true},
        // Counts mode shows the reciprocal of the stored scale and takes it back.
        {dimmer, 32, "1", "scalemode", "1", "1", false},
        {dimmer, 27, "100", "scale", "0.01", "100", false},
    };
    // The rows run in order on the same nodes and build on each other: the width 3000 is stored
    // beside the left edge 270 set by tag 3. Of the two widths only the texture's is cut to 16384.
    // The address field counts from 1 and the document from 0, so 10 is stored as 9.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        alerts.clear();
        panel->select(c.item);
        panel->enterField(c.tag, QString::fromLatin1(c.text));
        const QVariant stored = c.item->value(c.key)->scalarValue();
        EXPECT_EQ(stored.toString(), QString::fromLatin1(c.stored));
        EXPECT_EQ(panel->fieldText(c.tag), QString::fromLatin1(c.shown));
        EXPECT_EQ(alerts.size(), c.sheet ? 1 : 0);
    }
    EXPECT_EQ(panel->fieldText(27), "100");
    ASSERT_TRUE(processUntil([&] { return idle(); }, 6000));
    const QVariantMap screen = servedScreen(0, 1);
    EXPECT_EQ(screen.value("name").toString(), "Middle");
    EXPECT_EQ(screen.value("activeRect").toString(), "{{270, 40}, {3000, 150}}");
    EXPECT_EQ(screen.value("texRect").toString(), "{{200, 0}, {16384, 150}}");
    EXPECT_EQ(screen.value("tcentre").toString(), "{12.34, 0}");
    EXPECT_EQ(served().value("posnGain").toString(), "2.500000");
    const QVariantMap control = screen.value("controls").toList().value(1).toMap();
    EXPECT_EQ(control.value("address").toInt(), 9);
    EXPECT_EQ(control.value("min_max").toString(), "{0, 16384}");
    EXPECT_DOUBLE_EQ(control.value("scale").toDouble(), 0.01);
    shot("control-fields");
    panel->select(centre);
    // Clearing one half clears the pair: nil typed in field 53 removes the whole key, and field 52
    // shows nil as well.
    panel->enterField(53, "nil");
    EXPECT_FALSE(centre->contains("tcentre"));
    EXPECT_EQ(panel->fieldText(52), "nil");
    ASSERT_TRUE(processUntil([&] { return idle(); }, 6000));
    EXPECT_FALSE(servedScreen(0, 1).contains("tcentre"));
}

TEST_F(EditorPanel, LinkedRectanglesMoveTogether) {
    const PlistNode::Ptr right = config(0)->value("screens")->at(2);
    panel->select(right);
    panel->setLinked(true);
    // While linked, a left edge typed for the texture is also written to the position, so field 3
    // shows 10 although only field 7 was typed in.
    panel->enterField(7, "10");  // texture left
    EXPECT_EQ(right->stringValue("texRect"), "{{10, 100}, {200, 150}}");
    EXPECT_EQ(right->stringValue("activeRect"), "{{10, 100}, {200, 150}}");
    EXPECT_EQ(panel->fieldText(3), "10");
    EXPECT_EQ(panel->fieldText(2), "100");
    panel->setLinked(false);
    // Unlinked, only the position's top changes. That leaves the two rectangles different, so the
    // copy below has something to do.
    panel->enterField(2, "5");
    EXPECT_EQ(right->stringValue("activeRect"), "{{10, 5}, {200, 150}}");
    EXPECT_EQ(right->stringValue("texRect"), "{{10, 100}, {200, 150}}");
    // 64 copies the position to the texture; 65, used for vertices further down, copies the other
    // way.
    panel->copyRect(64);
    EXPECT_EQ(right->stringValue("texRect"), "{{10, 5}, {200, 150}}");
    ASSERT_TRUE(processUntil([&] { return idle(); }, 6000));
    const QVariantMap screen = servedScreen(0, 2);
    EXPECT_EQ(screen.value("activeRect").toString(), "{{10, 5}, {200, 150}}");
    EXPECT_EQ(screen.value("texRect").toString(), "{{10, 5}, {200, 150}}");
    shot("linked-rects");
}

TEST_F(EditorPanel, DeleteAndReorderReachTheServer) {
    const auto names = [&] {
        QStringList out;
        for (const PlistNode::Ptr& s : config(0)->value("screens")->items()) out << s->stringValue("name");
        return out;
    };
    const PlistNode::Ptr right = config(0)->value("screens")->at(2);
    panel->select(right);
    // False moves an item towards the end, true towards the start; at the end a further step does
    // nothing and does not wrap round.
    panel->reorderItem(false);  // already last
    EXPECT_EQ(names(), QStringList({"Left", "Centre", "Right"}));
    panel->reorderItem(true);
    EXPECT_EQ(names(), QStringList({"Left", "Right", "Centre"}));
    EXPECT_EQ(panel->editItem(), right);
    panel->select(config(0)->value("screens")->at(0));
    panel->deleteItem();
    EXPECT_EQ(names(), QStringList({"Right", "Centre"}));
    ASSERT_TRUE(processUntil([&] { return idle(); }, 6000));
    QStringList servedNames;
    for (const QVariant& s : served().value("configurations").toList().value(0).toMap().value("screens").toList())
        servedNames << s.toMap().value("name").toString();
    EXPECT_EQ(servedNames, QStringList({"Right", "Centre"}));
    shot("reorder-delete");
}

TEST_F(EditorPanel, CopyAndPasteTakeOnlyTheProgramsOwnItems) {
    const PlistNode::Ptr left = config(0)->value("screens")->at(0);
    panel->select(left);
    panel->performCopy();
    panel->select(config(1));
    ASSERT_TRUE(panel->performPaste());
    // Paste puts the new item first in the selected parent, with " (copy)" added to its name, and
    // selects it.
    const PlistNode::Ptr pasted = config(1)->value("screens")->at(0);
    EXPECT_EQ(pasted->stringValue("name"), "Left (copy)");
    EXPECT_EQ(pasted->stringValue("activeRect"), left->stringValue("activeRect"));
    EXPECT_NE(pasted, left);
    EXPECT_EQ(panel->editItem(), pasted);
    // A screen has no place under a control; the control goes first in a screen.
    panel->select(config(0)->value("screens")->at(1)->value("controls")->at(0));
    EXPECT_FALSE(panel->performPaste());
    // The cut replaces the screen on the clipboard by this control, so the next paste needs a
    // screen as its target.
    panel->performCut();
    EXPECT_EQ(config(0)->value("screens")->at(1)->value("controls")->count(), 1);
    panel->select(pasted);
    ASSERT_TRUE(panel->performPaste());
    EXPECT_EQ(pasted->value("controls")->at(0)->stringValue("name"), "Control (copy)");
    ASSERT_TRUE(processUntil([&] { return idle(); }, 6000));
    const QVariantMap floor = served().value("configurations").toList().value(1).toMap();
    EXPECT_EQ(floor.value("screens").toList().value(0).toMap().value("name").toString(), "Left (copy)");

    // Foreign or damaged clipboard data leaves the document alone.
    const QByteArray before = editor->document()->write(PropertyList::Format::Xml);
    // Datatype 2 is that of a screen, so this one gets past the type and has to be refused for its
    // contents. The next has a type that is not taken, and the last is a list where a map is
    // needed.
    const QByteArray badScreen = archivedDataFromObject(
        QVariantMap{{"datatype", qint64(2)}, {"data", QVariantMap{{"vertices", "not an array"}}}});
    const QByteArray wrongType =
        archivedDataFromObject(QVariantMap{{"datatype", qint64(9)}, {"data", QVariantMap{{"name", "x"}}}});
    const QByteArray notAMap = archivedDataFromObject(QVariantList{qint64(1), qint64(2)});
    for (const QByteArray& data : {QByteArray("bplist00 garbage"), QByteArray(), badScreen, wrongType, notAMap}) {
        // The clipboard takes ownership of the object, so it is not deleted here.
        auto* mime = new QMimeData;
        mime->setData("MultiScreenPasteboard", data);
        QApplication::clipboard()->setMimeData(mime);
        // A configuration can take a pasted screen, so the refusal is due to the data and not to
        // the selection.
        panel->select(config(0));
        EXPECT_FALSE(panel->performPaste());
    }
    QApplication::clipboard()->setText("{\"datatype\": 1}");
    EXPECT_FALSE(panel->performPaste());
    EXPECT_EQ(editor->document()->write(PropertyList::Format::Xml), before);
    shot("paste");
}

TEST_F(EditorPanel, TheVertexTableEditsTheScreensVertices) {
    const PlistNode::Ptr triangle = config(1)->value("screens")->at(0);
    // Goes through the document's own writer, which drops z, u and v where it can, so the expected
    // text has the stored form.
    const auto vertex = [](float x, float y, float z, float u, float v) {
        return MultiScreenDocument::stringFromVertex({x, y, z, u, v});
    };
    panel->select(triangle);
    EXPECT_EQ(panel->vertexRows(), QStringList({"100 300 0 100 300", "300 300 0 300 400", "200 420 0 200 420"}));
    panel->setLinked(true);
    // The columns are x, y, z, u, v. Linked, x takes only its partner u along, so v stays at 400
    // although y is 300.
    panel->setVertexCell(1, 0, 310);  // x, and u with it
    EXPECT_EQ(triangle->value("vertices")->at(1)->toString(), vertex(310, 300, 0, 310, 400));
    panel->setLinked(false);
    panel->setVertexCell(1, 4, 450);  // v alone
    // The new row repeats the last one, which is why "200 420 0 200 420" stands twice in the list
    // below.
    panel->addVertex();
    EXPECT_EQ(panel->vertexRows().size(), 4);
    panel->selectVertexRow(0);
    EXPECT_EQ(triangle->integerValue("vertexindex", -1), 0);
    panel->deleteVertex();
    EXPECT_EQ(panel->vertexRows(), QStringList({"310 300 0 310 450", "200 420 0 200 420", "200 420 0 200 420"}));
    // Deleting the row left none selected, and the copy is refused with an alert instead of
    // picking a row by itself.
    panel->copyRect(65);  // no row chosen
    EXPECT_EQ(alerts, QStringList{"Image Remap Copy Error"});
    panel->selectVertexRow(0);
    // Row 0 has texture 310 and 450, so its y goes from 300 to 450. With both pairs equal the
    // server gets the short text "{310,450}".
    panel->copyRect(65);  // texture to position
    EXPECT_EQ(panel->vertexRows().value(0), "310 450 0 310 450");
    ASSERT_TRUE(processUntil([&] { return idle(); }, 6000));
    const QVariantList served3 = servedScreen(1, 0).value("vertices").toList();
    ASSERT_EQ(served3.size(), 3);
    EXPECT_EQ(served3.value(0).toString(), vertex(310, 450, 0, 310, 450));
    shot("vertices");
}

// A save's answer, once its write has ended.
bool saveAnswer(const std::function<void(MultiScreenEditorPanel::Saved)>& save) {
    // Shared with the callback, so an answer that comes after the wait has run out still has
    // somewhere to go. The optional keeps "no answer yet" apart from "not saved"; without an
    // answer the wait fails the test and the result is false.
    auto answer = std::make_shared<std::optional<bool>>();
    save([answer](bool saved) { *answer = saved; });
    EXPECT_TRUE(processUntil([&] { return answer->has_value(); }, 10000));
    return answer->value_or(false);
}

TEST_F(EditorPanel, FileModeSavesAndLoadsWithoutLosingTheDocument) {
    // Live: a note by the mode control only.
    EXPECT_FALSE(saveAnswer([&](auto then) { panel->save(then); }));
    auto* note = panel->window()->findChild<OverlayView*>();
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->findChild<OverlayTextField*>()->attributedStringValue().string(),
              "Image Remap edits are saved to disk immediately in a live session");
    note->dismiss();
    const QString path = dir_.filePath("remap.plist");
    // Saving under a name moves the editor to file mode, so the plain save further down has a file
    // to write to.
    ASSERT_TRUE(saveAnswer([&](auto then) { panel->saveFileAs(path, then); }));
    EXPECT_TRUE(editor->fileMode());
    panel->select(config(0));
    panel->enterField(1, "Stage");
    ASSERT_TRUE(saveAnswer([&](auto then) { panel->save(then); }));
    const QString bad = dir_.filePath("bad.plist");
    QFile f(bad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The configurations are a text and not an array, so the load is refused; the open document
    // and its path have to stay.
    f.write("<plist><dict><key>configurations</key><string>x</string></dict></plist>");
    f.close();
    EXPECT_FALSE(panel->loadFile(bad));
    EXPECT_EQ(config(0)->stringValue("name"), "Stage");
    EXPECT_EQ(panel->filePath(), path);
    // Emptied first, so the name "Stage" after the load can only have come from the file, written
    // there by the second save.
    panel->newFile();
    EXPECT_EQ(panel->outlineLabels(), QStringList());
    ASSERT_TRUE(panel->loadFile(path));
    EXPECT_EQ(config(0)->stringValue("name"), "Stage");
    EXPECT_EQ(panel->outlineLabels().value(0), "[001] Stage {720, 480}");
    EXPECT_FALSE(saveAnswer([&](auto then) { panel->saveFileAs(dir_.filePath("missing/dir/remap.plist"), then); }));
    shot("file-mode");
}

// The live import's start: its file is read on a worker, and its status
// comes once that read is back.
QString startLiveImport(MultiScreenEditorPanel& panel, const QString& path) {
    // Null until the callback sets it; if no status comes, the null string fails the callers'
    // comparisons.
    QString status;
    panel.startLiveSvgImport(path, [&](const QString& s) { status = s; });
    processUntil([&] { return !status.isNull(); }, 10000);
    return status;
}

TEST_F(EditorPanel, LiveSvgImportFollowsTheFile) {
    const QString path = dir_.filePath("stage.svg");
    const auto write = [&](int width) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QStringLiteral("<svg viewBox=\"0 0 800 600\">\n<rect x=\"0\" y=\"0\" width=\"%1\" height=\"10\"/>\n</svg>")
                    .arg(width)
                    .toUtf8());
    };
    write(10);
    // Imports go only to a server the shown panel can edit.
    panel->updateVisible();
    ASSERT_TRUE(processUntil([&] { return panel->selectedKeloIsActive() && idle(); }, 8000));
    panel->select(config(1));
    ASSERT_EQ(startLiveImport(*panel, path), "Success!");
    // The import names the selected configuration after the file, without its ending, and replaces
    // its screens by the file's shapes.
    EXPECT_EQ(config(1)->stringValue("name"), "stage");
    EXPECT_EQ(config(1)->value("screens")->at(0)->stringValue("activeRect"), "{{0, 0}, {10, 10}}");
    // Time the main thread spent waiting for a processor on a busy machine
    // is not the program's.
    kelo::test::AnsweringClock clock;
    write(20);
    ASSERT_TRUE(processUntil(
        [&] { return config(1)->value("screens")->at(0)->stringValue("activeRect") == "{{0, 0}, {20, 10}}"; }, 3000));
    // The file is looked at once a second, so 1600 ms leaves about 600 for reading and importing.
    EXPECT_LT(clock.elapsed(), 1600);
    // A save holding a number its field cannot take is refused and said;
    // the configuration and the server keep the last one taken.
    {
        RecordingStatusLine statusLine;
        ASSERT_TRUE(processUntil([&] { return idle(); }, 6000));
        // Taken when nothing is on its way, so an edit sent for the refused file would show as a
        // difference.
        const QVariantMap before = served();
        write(20000);
        ASSERT_TRUE(processUntil([&] { return !statusLine.texts.isEmpty(); }, 3000));
        EXPECT_EQ(statusLine.last().toStdString(),
                  "Live .svg import of stage.svg refused: Bad width value for rect at line 2! "
                  "'20000' is outside 1 "
                  "to 16384.");
        EXPECT_EQ(config(1)->value("screens")->at(0)->stringValue("activeRect"),
                  "{{0, 0}, {20, 10}}");
        // A condition that is never true makes this a fixed wait that still handles events. It is
        // longer than one interval between looks at the file, so a late change would be seen.
        processUntil([] { return false; }, 1100);
        EXPECT_EQ(served(), before);
    }
    // The sheet over the window says the import runs; its button stops it.
    auto* sheet = panel->findChild<KeloAlert*>("ImageRemapQuestion");
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->text(), "Image Remap Live .svg Import");
    EXPECT_TRUE(sheet->informativeText().contains(path));
    ASSERT_EQ(sheet->buttonCount(), 1);
    EXPECT_EQ(sheet->buttonAt(0)->text(), "Stop Live Import");
    shot("live-svg-sheet");
    sheet->buttonAt(0)->click();
    EXPECT_FALSE(panel->liveSvgImportRunning());
    // The file changes again after the stop, and the wait covers more than one interval; the width
    // has to stay 20.
    write(30);
    processUntil([] { return false; }, 1300);
    EXPECT_EQ(config(1)->value("screens")->at(0)->stringValue("activeRect"), "{{0, 0}, {20, 10}}");
    ASSERT_TRUE(processUntil([&] { return idle(); }, 6000));
    EXPECT_EQ(served().value("configurations").toList().value(1).toMap().value("name").toString(), "stage");
    shot("live-svg");
}

// "Live .svg Import..." chosen from the panel's menu by mouse: the file
// panel carries a short title and shows the two sentences about the import
// whole under its fields; the file named there is imported.
TEST_F(EditorPanel, LiveSvgImportPanelShowsItsMessageWhole) {
    const QString path = dir_.filePath("stage.svg");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<svg viewBox=\"0 0 800 600\">\n<rect x=\"0\" y=\"0\" width=\"10\" height=\"10\"/>\n</svg>");
    }
    panel->updateVisible();
    ASSERT_TRUE(processUntil([&] { return panel->selectedKeloIsActive() && idle(); }, 8000));
    panel->select(config(1));
    QString title, note;
    bool noteWhole = false, looked = false;
    QTimer desk;
    // The file panel is modal, so it is worked from a timer that fires in whichever event loop is
    // running. It looks every 50 ms until the name field is visible and then acts once, guarded by
    // looked.
    QObject::connect(&desk, &QTimer::timeout, [&] {
        auto* files = qobject_cast<KeloFilePanel*>(QApplication::activeModalWidget());
        auto* name = files ? files->findChild<QLineEdit*>("fileNameEdit") : nullptr;
        if (looked || !name || !name->isVisible()) return;
        looked = true;
        title = files->windowTitle();
        if (auto* label = files->findChild<QLabel*>("panelMessage"); label && label->isVisible()) {
            note = label->text();
            // Whole means that the label is as high as its wrapped text needs at this width, and
            // that it lies inside the panel with no edge cut off.
            noteWhole = label->height() >= label->heightForWidth(label->width()) &&
                        files->rect().contains(QRect(label->mapTo(files, QPoint(0, 0)), label->size()));
        }
        files->grab().save(artefactPath("imageremap-panel-live-svg-files.png"));
        // Selects whatever name is filled in, so the typed path replaces it.
        QTest::keyClick(name, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(name, path);
        QTest::keyClick(name, Qt::Key_Return);
    });
    desk.start(50);
    QMenu* menu = panel->mainMenu();
    ASSERT_NE(menu, nullptr);
    // popup returns at once, while exec would wait here until the menu closed.
    menu->popup(panel->mapToGlobal(QPoint(40, 40)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    QAction* item = nullptr;
    for (QAction* a : menu->actions())
        if (a->text() == "Live .svg Import...") item = a;
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(item->isEnabled());
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
    ASSERT_TRUE(processUntil([&] { return looked; }, 5000));
    desk.stop();
    EXPECT_EQ(title, "Image Remap Live .svg Import");
    EXPECT_EQ(note,
              "Select .svg file for Image Remap Live Import.\nThe data in this file will be checked at one-second "
              "intervals, and if it has been modified, the data will be imported.");
    EXPECT_TRUE(noteWhole);
    ASSERT_TRUE(processUntil([&] { return panel->liveSvgImportRunning(); }, 5000));
    EXPECT_TRUE(processUntil([&] { return config(1)->stringValue("name") == "stage"; }, 3000));
    panel->stopLiveSvgImport();
}

// What the live import cannot do it says in the log, once a second at
// most: a file gone, a file of blanks, a configuration deleted meanwhile.
TEST_F(EditorPanel, LiveSvgImportLogsWhatItCannotDo) {
    const QString path = dir_.filePath("stage.svg");
    const auto write = [&](const QString& text) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.toUtf8());
    };
    const QString shape = QStringLiteral(
        "<svg viewBox=\"0 0 800 600\">\n<rect x=\"0\" y=\"0\" width=\"%1\" "
        "height=\"10\"/>\n</svg>");
    write(shape.arg(10));
    panel->updateVisible();
    ASSERT_TRUE(processUntil([&] { return panel->selectedKeloIsActive() && idle(); }, 8000));
    panel->select(config(1));
    ASSERT_EQ(startLiveImport(*panel, path), "Success!");
    // Listens for 1300 ms, longer than one interval, and captures only what is logged in that
    // time, so a line from an earlier step cannot satisfy a later check.
    const auto logged = [&](const char* line) {
        LogCapture log;
        processUntil([] { return false; }, 1300);
        return QString::fromUtf8(log.text()).contains(QString::fromLatin1(line));
    };
    QFile::remove(path);
    EXPECT_TRUE(logged(" Error: "));
    write(QStringLiteral("\n \n"));
    EXPECT_TRUE(logged(" Empty File or Formatting Issue"));
    // The import keeps the position 1 from its start. With that configuration gone only position 0
    // is left, and the changed file below makes the import try again.
    panel->select(config(1));
    panel->deleteItem();
    ASSERT_EQ(editor->document()->value("configurations")->count(), 1);
    write(shape.arg(20));
    EXPECT_TRUE(logged("configIndex out of bounds: 1, could not replace screens"));
    // The remaining configuration must not be taken in place of the deleted one.
    EXPECT_EQ(config(0)->stringValue("name"), "Wall");
    panel->stopLiveSvgImport();
}

// The file a live import follows is the operator's choice: a FIFO that
// nothing writes to, chosen at the start or put in the file's place later,
// is refused with its reason, and the window answers meanwhile.
TEST_F(EditorPanel, LiveSvgImportRefusesAFifoAndTheWindowAnswers) {
    const QString path = dir_.filePath("stage.svg");
    // Opening a FIFO to read normally waits for a writer, and none comes here, so a plain open on
    // the main thread would hold the window.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    panel->updateVisible();
    ASSERT_TRUE(processUntil([&] { return panel->selectedKeloIsActive() && idle(); }, 8000));
    panel->select(config(1));
    // Lives through both parts of the test, so longest() covers the refused start as well as the
    // later looks.
    kelo::test::MainThreadBlockProbe answering(10);
    EXPECT_EQ(startLiveImport(*panel, path).toStdString(), " Error:'" + path.toStdString() + "' is a FIFO, not a file to read");
    EXPECT_FALSE(panel->liveSvgImportRunning());

    ASSERT_TRUE(QFile::remove(path));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<svg viewBox=\"0 0 800 600\">\n<rect x=\"0\" y=\"0\" width=\"10\" height=\"10\"/>\n</svg>");
    }
    ASSERT_EQ(startLiveImport(*panel, path), "Success!");
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    // Looked at every second.
    LogCapture log;
    processUntil([] { return false; }, 2500);
    EXPECT_TRUE(log.text().contains("is a FIFO, not a file to read"));
    const qint64 held = answering.longest();
    EXPECT_LT(held, 1000) << "the window did not answer for " << held << " ms";
    EXPECT_EQ(config(1)->stringValue("name"), "stage");
    panel->stopLiveSvgImport();
}

TEST_F(EditorPanel, ControlPopUpsAndTheTestValueFillTheUniverseBuffers) {
    const PlistNode::Ptr dimmer = config(0)->value("screens")->at(1)->value("controls")->at(1);
    panel->select(dimmer);
    EXPECT_EQ(panel->popUpTitles(25),
              QStringList({"(0) Universe 0", "(1) Universe 3", "(2) Universe 7", "No Universe"}));
    EXPECT_EQ(panel->popUpText(25), "(0) Universe 0");
    EXPECT_EQ(panel->popUpText(23), "8-bit unsigned");
    EXPECT_EQ(panel->popUpText(24), "Dimmer");
    EXPECT_EQ(panel->testValueMaximum(), 255);
    panel->setTestValue(200);
    EXPECT_EQ(panel->testValueLabel(), "Control Test Value: 200");
    // The buffer is indexed by the stored address, which counts from 0, so byte 1 belongs to a
    // field that shows 2.
    EXPECT_EQ(uint8_t(panel->universeBuffer(0).at(1)), 200);

    // Universe "7", 16-bit unsigned, at the last address that holds two bytes.
    panel->choosePopUp(25, 2);
    panel->choosePopUp(23, 5);
    // Field 511 is stored as 510, and the two bytes take 510 and 511, the last of 512. Buffers are
    // asked for by the universe's own number, so it is 7 here although the pop-up row is 2.
    panel->enterField(26, "511");
    EXPECT_EQ(panel->testValueMaximum(), 65535);
    panel->setTestValue(256);
    // 256 is 0x0100, so the bytes are 01 and 00; the byte set before in universe 0 is left alone.
    EXPECT_EQ(panel->universeBuffer(7).mid(510, 2), QByteArray("\x01\x00", 2));
    EXPECT_EQ(uint8_t(panel->universeBuffer(0).at(1)), 200);
    // A format brings its zero: 16-bit offset is 32768, most significant first.
    panel->choosePopUp(23, 1);
    EXPECT_EQ(panel->testValue(), 32768);
    EXPECT_EQ(panel->universeBuffer(7).mid(510, 2), QByteArray("\x80\x00", 2));
    // One address further two bytes do not fit: nothing is written.
    panel->enterField(26, "512");
    panel->setTestValue(5);
    EXPECT_EQ(panel->universeBuffer(7).mid(510, 2), QByteArray("\x80\x00", 2));
    EXPECT_EQ(panel->testValue(), 0);
    panel->choosePopUp(24, 5);
    EXPECT_EQ(panel->popUpText(24), "Opacity");
    shot("test-value");
    panel->choosePopUp(25, -1);
    // Selecting nothing and then the control again makes the pop-up fill from the document, not
    // from the choice just made.
    panel->select(nullptr);
    panel->select(dimmer);
    EXPECT_EQ(panel->popUpText(25), "No Universe");
    ASSERT_TRUE(processUntil([&] { return idle(); }, 6000));
    const QVariantMap served1 = servedScreen(0, 1).value("controls").toList().value(1).toMap();
    EXPECT_EQ(served1.value("universe").toInt(), -1);
    EXPECT_EQ(served1.value("format").toInt(), 1);
    EXPECT_EQ(served1.value("parameter").toInt(), 5);
    EXPECT_EQ(served1.value("address").toInt(), 511);
}

TEST_F(EditorPanel, EditsAreUndoneOnTheServersOwnStack) {
    QUndoStack* stack = panel->undoManager();
    ASSERT_NE(stack, nullptr);
    // Entries may already be on the stack, so the test counts from what it finds.
    const int before = stack->count();
    panel->addUniverse();
    panel->select(config(0));
    panel->enterField(1, "Stage");
    ASSERT_EQ(stack->count(), before + 2);
    EXPECT_EQ(stack->undoText(), "Name");
    QAction* undo = panel->mainMenu()->findChild<QAction*>("undoMenuItem");
    ASSERT_NE(undo, nullptr);
    // The signal is sent by hand, as opening the menu would, so the entry's text is up to date
    // without the menu on screen.
    panel->mainMenu()->aboutToShow();
    EXPECT_EQ(undo->text(), "Undo Name");
    undo->trigger();
    EXPECT_EQ(config(0)->stringValue("name"), "Wall");
    EXPECT_EQ(panel->editType(), 1);  // the selection stays on the configuration
    stack->undo();
    EXPECT_EQ(panel->universeRows(), QStringList({"0", "3", "7"}));
    ASSERT_TRUE(processUntil([&] { return idle(); }, 6000));
    EXPECT_EQ(served().value("universes").toStringList(), QStringList({"0", "3", "7"}));
    EXPECT_EQ(served().value("configurations").toList().value(0).toMap().value("name").toString(), "Wall");
    // Only the first of the two edits is done again, so universe 8 returns and the name stays
    // "Wall".
    stack->redo();
    EXPECT_EQ(panel->universeRows(), QStringList({"0", "3", "7", "8"}));
    ASSERT_TRUE(processUntil([&] { return idle(); }, 6000));
    EXPECT_EQ(served().value("universes").toStringList(), QStringList({"0", "3", "7", "8"}));

    // Hidden, the panel offers no stack and its menu is out of the way; the
    // stack is the server's and outlives the panel.
    panel->setShown(false);
    EXPECT_EQ(panel->undoManager(), nullptr);
    EXPECT_FALSE(panel->mainMenu()->menuAction()->isVisible());
    EXPECT_FALSE(undo->isEnabled());
    panel->setShown(true);
    ASSERT_TRUE(processUntil([&] { return idle() && editor->document(); }, 8000));
    panel.reset();
    panel = std::make_unique<MultiScreenEditorPanel>(*editor);
    EXPECT_EQ(panel->undoManager(), stack);
    KeloObject* const server = kelo;
    kelo = nullptr;
    EXPECT_EQ(panel->undoManager(), nullptr);
    kelo = server;
}

TEST_F(EditorPanel, ViewBoxesCentresAndTheBackgroundImage) {
    panel->setViewShown(40, false);
    EXPECT_FALSE(panel->viewShown(40));
    // With 40 already off, turning 41 off as well brings 40 back.
    panel->setViewShown(41, false);  // one view always stays on
    EXPECT_TRUE(panel->viewShown(40));
    EXPECT_FALSE(panel->viewShown(41));
    panel->setOrbit(30, -45);

    const PlistNode::Ptr centre = config(0)->value("screens")->at(1);
    panel->select(centre);
    // Field 56 edits the same number as field 52, and nil in 57 removes the pair as it does in 53.
    panel->enterField(56, "5");  // the 3-D pair edits the same texture centre
    EXPECT_EQ(centre->stringValue("tcentre"), "{5, 0}");
    EXPECT_EQ(panel->fieldText(52), "5");
    panel->enterField(57, "nil");
    EXPECT_FALSE(centre->contains("tcentre"));
    EXPECT_EQ(panel->fieldText(56), "nil");

    const QString image = dir_.filePath("back.png");
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    ASSERT_TRUE(picture.save(image));
    panel->setBackgroundImage(image);
    EXPECT_EQ(panel->backgroundImage(), image);
    EXPECT_EQ(UserDefaults::standard().string("texturePath"), image);
    shot("background");
    {
        MultiScreenEditorPanel second(*editor);  // a new panel takes the stored image
        EXPECT_EQ(second.backgroundImage(), image);
    }
    // A FIFO chosen as the picture (nothing writes to it) holds nothing:
    // the picture is read off the main thread, and the log says why it is
    // not shown.
    const QString pipe = dir_.filePath("pipe.png");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    {
        LogCapture log;
        panel->setBackgroundImage(pipe);
        processUntil([] { return false; }, 3000);
        EXPECT_TRUE(log.text().contains("is a FIFO, not a file to read"));
    }
    EXPECT_EQ(panel->backgroundImage(), pipe);
    editor->setOnChanged([this] { panel->refresh(); });
    panel->setBackgroundImage(QString());
    EXPECT_FALSE(UserDefaults::standard().contains("texturePath"));
}

// Return commits the field and moves on round its box as Tab does, the next
// field ready to be typed over.
TEST_F(EditorPanel, ReturnCommitsAndMovesOn) {
    const PlistNode::Ptr dimmer = config(0)->value("screens")->at(1)->value("controls")->at(1);
    panel->select(dimmer);
    panel->activateWindow();
    // Keyboard focus needs an active window, and the check below asks for the focus widget.
    QApplication::setActiveWindow(panel.get());
    // Gives the name of the field that has the focus after Return, or an empty name when the focus
    // did not move or the new field's text is not wholly selected.
    const auto movesOn = [&](const char* name, const QString& text) {
        auto* edit = panel->findChild<QLineEdit*>(name);
        edit->setFocus();
        edit->selectAll();
        edit->insert(text);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
        QApplication::sendEvent(edit, &press);
        QApplication::processEvents();
        auto* next = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        return next && next != edit && next->selectedText() == next->text() ? next->objectName()
                                                                           : QString();
    };
    EXPECT_EQ(movesOn("toScale", "2"), "toOffset");
    EXPECT_DOUBLE_EQ(dimmer->doubleValue("scale"), 2);
    // The box is a ring: the maximum leads to the address, and the address back to the scale,
    // where the first step began.
    EXPECT_EQ(movesOn("toMaxValue", "200"), "toAddress");
    EXPECT_EQ(dimmer->stringValue("min_max"), "{0, 200}");
    EXPECT_EQ(movesOn("toAddress", "7"), "toScale");
    EXPECT_EQ(dimmer->integerValue("address"), 6);
    panel->select(config(0)->value("screens")->at(0));
    EXPECT_EQ(movesOn("toActLeft", "12"), "toActTop");
    EXPECT_EQ(config(0)->value("screens")->at(0)->stringValue("activeRect"), "{{12, 40}, {200, 150}}");
}

}  // namespace

KELO_TEST_MAIN_GUI()
