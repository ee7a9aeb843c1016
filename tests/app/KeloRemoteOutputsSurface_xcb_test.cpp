// The global surface's auto-resize box in the program against a simulated
// server on loopback, with the program's tick and the server link running:
// off, a move leaves the surface as it is; ticked with the mouse, the next
// move fits the surface to its mixes (rounded up to sixteenths across) and
// the server gets it; Undo fits it again to what it takes back; a surface
// the server sends turns the box off in both tabs. The window scale boxes
// send what they show, also after a typo was refused; they keep showing the
// server's scales while its preferences are asked again after a change, and
// send only what was typed or picked: a Return with nothing typed sends
// nothing, leaving a box sends what was typed in it; a scale the server
// is given meanwhile shows once the box is left.

#include "app/KeloMainWindow.h"
#include "hud/controls/HUDButton.h"
#include "hud/controls/HUDComboBox.h"
#include "hud/controls/VEditableTextField.h"
#include "outputs/model/MixRectangle.h"
#include "outputs/panel/KlMixUI.h"
#include "outputs/panel/MixItemField.h"
#include "outputs/panel/MixItemView.h"
#include "platform/PropertyList.h"
#include "support/AlertProbe.h"
#include "support/DecimalCommaLocale.h"
#include "support/KeyEvents.h"
#include "support/LoopbackNamespace.h"
#include "support/OperatorInput.h"
#include "support/OutputsProgram.h"
#include "support/PixelTestSupport.h"
#include "support/ShownNotes.h"
#include "support/TestMain.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QUndoStack>

#include <functional>

namespace {

HUDButton* autoResizeBox(KlMixBaseUI* panel) {
    return panel->getBaseView()->findChild<HUDButton*>("toAutoResizeSurface");
}

QString serverSurface(const OutputsProgram& p) {
    return p.serverMix("000").value("rect").toString();
}

// The origin X of the row of mix `index`, typed as an operator does.
void moveTo(KlMixBaseUI* panel, int index, const char* x) {
    MixItemView* row = rowOf(panel, index);
    ASSERT_NE(row, nullptr);
    typeThenReturn(row->toOriginX(), x);
}

TEST(OutputsSurface, AutoResizeFitsTheSurfaceToItsMixesFromTheNextMove) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    QVariantMap side = OutputsProgram::mainOutput("300,0,600,400");
    side.insert("name", "Side");
    side.insert("screen_index", "2");
    side.insert("unique_ui_color_id", "2");
    OutputsProgram p(uint16_t(54000 + 3 * __LINE__), "Kelo Surface", 0x7F1A0011,
                     {{"001", OutputsProgram::mainOutput("0,0,600,700")}, {"002", side}});
    ASSERT_TRUE(openWithRows(p, 2));
    KlMixBaseUI* outputs = p.outputs;
    HUDButton* box = autoResizeBox(outputs);
    ASSERT_NE(box, nullptr);
    EXPECT_FALSE(box->isChecked());

    // Off: the surface stays as the server has it.
    moveTo(outputs, 2, "350");
    ASSERT_TRUE(processUntil([&] { return p.serverMix("002").value("rect").toString() == "350,0,600,400"; }, 5000));
    EXPECT_EQ(serverSurface(p), "0,0,3840,1080");

    // Ticked: the mixes span 0 to 1000 across and 0 to 700 down.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
    EXPECT_TRUE(box->isChecked());
    EXPECT_TRUE(MixRectangle::uiAutoresizeSurface());
    runFor(600);
    moveTo(outputs, 2, "400");
    ASSERT_TRUE(processUntil([&] { return serverSurface(p) == "0,0,1008,700"; }, 5000)) << serverSurface(p).toStdString();
    EXPECT_EQ(p.serverMix("002").value("rect").toString(), "400,0,600,400");
    EXPECT_EQ(outputs->surfaceWidthField()->text(), "1008");
    EXPECT_EQ(outputs->surfaceHeightField()->text(), "700");

    // Undo takes the move back and fits the surface to the mixes again.
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : p.program->window;
    target->clearFocus();
    QTest::keyClick(p.program->window, Qt::Key_Z, Qt::ControlModifier);
    ASSERT_TRUE(processUntil([&] { return p.serverMix("002").value("rect").toString() == "350,0,600,400"; }, 5000));
    EXPECT_TRUE(processUntil([&] { return serverSurface(p) == "0,0,960,700"; }, 5000)) << serverSurface(p).toStdString();
    EXPECT_TRUE(box->isChecked()) << "Undo keeps the operator's choice";

    // The server's operator sets another surface: the box goes off, here and
    // in the Mixes tab.
    QVariantMap mixes = p.serverMixes();
    mixes.insert("000", QVariantMap{{"rect", "0,0,2000,1000"}, {"name", "global surface"}, {"kKlMixVersion", "4100"}});
    ASSERT_TRUE(p.sim.setPreference(0, "mixes", PropertyList::write(mixes, PropertyList::Format::OpenStep)));
    ASSERT_TRUE(processUntil([&] { return MixRectangle::worldRect() == QRectF(0, 0, 2000, 1000); }, 10000));
    EXPECT_TRUE(processUntil([&] { return !box->isChecked(); }, 5000));
    EXPECT_FALSE(MixRectangle::uiAutoresizeSurface());
    p.program->remote.selectTab(KeloMainWindow::kMixesTab);
    HUDButton* mixesBox = autoResizeBox(KlMixUI::instance());
    ASSERT_NE(mixesBox, nullptr);
    EXPECT_TRUE(processUntil([&] { return mixesBox->isVisible() && !mixesBox->isChecked(); }, 5000));
}

// A scale picked from the box's list, then a typo refused: the box shows the
// picked scale, and Return sends that scale, not one the box held before.
TEST(OutputsSurface, AfterARefusedScaleReturnSendsTheScaleShown) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    OutputsProgram p(uint16_t(54000 + 3 * __LINE__), "Kelo Scale Pick", 0x7F1A0014,
                     {{"001", OutputsProgram::mainOutput()}});
    ASSERT_TRUE(openWithRows(p, 1));
    ASSERT_TRUE(p.sim.setPreference(0, "win_scale", "80"));
    ASSERT_TRUE(processUntil([&] { return p.outputs->windowScaleDefault()->currentText() == "80"; }, 10000));
    const auto defaultScale = [&] { return p.sim.preference(0, "win_scale").value("_value").toString(); };
    const auto surfaceScale = [&] { return p.serverMix("000").value("screen_wscale").toString(); };
    const struct {
        HUDComboBox* box;
        const char* typo;
        std::function<QString()> sent;
        const char* picked;
    } cases[] = {
        {p.outputs->windowScaleDefault(), "10/4", defaultScale, "50"},
        {p.outputs->windowScaleSurface(), "5/0", surfaceScale, "0.5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typo);
        HUDComboBox* box = c.box;
        // (The box stands in for its text's editor as the focus.)
        const auto keysInBox = [box] {
            QWidget* focus = QApplication::focusWidget();
            return focus && (focus == box || box->isAncestorOf(focus));
        };
        // The list opened with the arrow, 50 clicked in it.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->width() - 6, box->height() / 2));
        QAbstractItemView* list = box->view();
        ASSERT_TRUE(processUntil([&] { return list->isVisible(); }, 3000));
        runFor(600);
        const QModelIndex fifty = list->model()->index(box->findText("50"), 0);
        ASSERT_TRUE(fifty.isValid());
        const QPoint at = list->visualRect(fifty).center();
        QTest::mouseMove(list->viewport(), at);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        ASSERT_TRUE(processUntil([&] { return c.sent() == c.picked; }, 5000)) << c.sent().toStdString();

        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
        ASSERT_TRUE(processUntil(keysInBox, 3000));
        QTest::keyClick(focusedWidget(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(focusedWidget(), c.typo);
        runFor(1100);
        QTest::keyClick(focusedWidget(), Qt::Key_Return);
        ASSERT_TRUE(processUntil([&] { return !notesShown().isEmpty(); }, 3000));
        ASSERT_TRUE(processUntil(keysInBox, 3000));
        runFor(600);
        EXPECT_EQ(box->currentText(), "50");

        // Return again, in the box as it stands.
        QTest::keyClick(focusedWidget(), Qt::Key_Return);
        EXPECT_TRUE(processUntil([&] { return notesShown().isEmpty(); }, 3000)) << notesShown().join('|').toStdString();
        runFor(1500);
        EXPECT_EQ(c.sent(), c.picked);
        EXPECT_EQ(box->currentText(), "50");
        clickAt(p.program->window);
    }
}

// The box stands in for its text's editor as the keyboard focus.
bool keysIn(const QComboBox* box) {
    const QWidget* focus = QApplication::focusWidget();
    return focus && (focus == box || box->isAncestorOf(focus));
}

// The box clicked into, its text selected and `text` typed over it, the
// ticks and the link running between the keys and a second after.
void typeInBox(HUDComboBox* box, const QString& text) {
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
    ASSERT_TRUE(processUntil([&] { return keysIn(box); }, 3000));
    QTest::keyClick(focusedWidget(), Qt::Key_A, Qt::ControlModifier);
    runFor(500);
    QTest::keyClicks(focusedWidget(), text);
    runFor(1100);
}

// Every text a box's editor shows from now on, however briefly.
class ShownTexts {
public:
    explicit ShownTexts(QLineEdit* editor) {
        texts_ << editor->text();
        connection_ = QObject::connect(editor, &QLineEdit::textChanged,
                                       [this](const QString& t) { texts_ << t; });
    }
    ~ShownTexts() { QObject::disconnect(connection_); }
    QStringList distinct() const {
        QStringList d = texts_;
        d.removeDuplicates();
        return d;
    }

private:
    QStringList texts_;
    QMetaObject::Connection connection_;
};

// Output 002 given the display of 001 with the mouse, and the swap taken:
// every preference of the server is stale until asked again, the scale
// among them. The default scale stays shown, and Return in its box with
// nothing typed sends nothing. A scale typed and left with a click on the
// map or into another field is sent; a typo left so is said and the scale
// in use shown again.
TEST(OutputsSurface, ScaleBoxesShowTheServersScalesAndSendOnlyWhatWasTyped) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    QVariantMap main = OutputsProgram::mainOutput();
    main.insert("screen_uid", "4001");
    QVariantMap side = OutputsProgram::mainOutput("1920,0,1920,1080");
    side.insert("name", "Side");
    side.insert("screen_index", "2");
    side.insert("screen_uid", "4002");
    side.insert("unique_ui_color_id", "2");
    OutputsProgram p(uint16_t(54000 + 3 * __LINE__), "Kelo Scale Swap", 0x7F1A0015,
                     {{"000", QVariantMap{{"rect", "0,0,3840,1080"},
                                          {"name", "global surface"},
                                          {"screen_wscale", "0.334"},
                                          {"kKlMixVersion", "4100"}}},
                      {"001", main},
                      {"002", side}});
    ASSERT_TRUE(openWithRows(p, 2));
    ASSERT_TRUE(p.sim.setPreference(0, "win_scale", "50"));
    HUDComboBox* defaultBox = p.outputs->windowScaleDefault();
    HUDComboBox* surfaceBox = p.outputs->windowScaleSurface();
    QLabel* product = p.outputs->windowScaleLabel2();
    ASSERT_TRUE(processUntil(
        [&] { return defaultBox->currentText() == "50" && product->text() == "=16.70%"; }, 10000))
        << defaultBox->currentText().toStdString() << " " << product->text().toStdString();
    const auto defaultScale = [&] {
        return p.sim.preference(0, "win_scale").value("_value").toString();
    };
    const auto surfaceScale = [&] { return p.serverMix("000").value("screen_wscale").toString(); };

    AlertProbe alerts({{0, "Swap Displays"}});
    const ShownTexts shown(defaultBox->lineEdit());
    QMenu* list = openedByClick(rowOf(p.outputs, 2)->toOutputPopup());
    ASSERT_NE(list, nullptr);
    QString firstDisplay;
    for (const QAction* a : list->actions())
        if (a->text().startsWith("1: ")) firstDisplay = a->text();
    clickMenuItem(list, firstDisplay);
    const auto swapped = [&] {
        return p.serverMix("002").value("screen_index").toString() == "1" &&
               p.serverMix("001").value("screen_index").toString() == "2";
    };
    ASSERT_TRUE(processUntil(swapped, 10000));
    ASSERT_EQ(alerts.seen.size(), 1u);
    EXPECT_EQ(alerts.seen[0].text, "Swap Displays?");
    runFor(2500);
    // The alert had the keys; the window manager gives them back.
    QWidget* window = p.outputs->getBaseView()->window();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window, 5000));
    EXPECT_EQ(shown.distinct().join(" then "), "50");
    EXPECT_EQ(product->text(), "=16.70%");

    // Clicked into and Return, nothing typed: nothing sent, nothing added
    // to the box's list.
    p.setsReceived("win_scale");
    const QString surfaceBefore = surfaceScale();
    for (HUDComboBox* box : {defaultBox, surfaceBox}) {
        const int entries = box->count();
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
        ASSERT_TRUE(processUntil([&] { return keysIn(box); }, 3000));
        runFor(600);
        QTest::keyClick(focusedWidget(), Qt::Key_Return);
        runFor(1500);
        EXPECT_EQ(box->count(), entries);
    }
    EXPECT_EQ(p.setsReceived("win_scale"), 0);
    EXPECT_EQ(defaultScale(), "50");
    EXPECT_EQ(surfaceScale(), surfaceBefore);
    EXPECT_EQ(defaultBox->currentText(), "50");
    EXPECT_EQ(surfaceBox->currentText(), "33.40");

    // Typed and left: sent through the box's own reader.
    KlOutputsMapView* map = p.outputs->mapView();
    const struct {
        HUDComboBox* box;
        const char* typed;
        QWidget* clicked;
        std::function<QString()> sent;
        const char* expected;
    } left[] = {
        {defaultBox, "65", map->viewport(), defaultScale, "65"},
        {surfaceBox, "20+5", p.outputs->surfaceWidthField(), surfaceScale, "0.25"},
    };
    for (const auto& c : left) {
        SCOPED_TRACE(c.typed);
        typeInBox(c.box, c.typed);
        clickAt(c.clicked);
        EXPECT_TRUE(processUntil([&] { return c.sent() == c.expected; }, 5000))
            << c.sent().toStdString();
        EXPECT_TRUE(notesShown().isEmpty()) << notesShown().join('|').toStdString();
        EXPECT_FALSE(keysIn(c.box));
    }
    EXPECT_EQ(defaultBox->currentText(), "65");
    EXPECT_EQ(surfaceBox->currentText(), "25");
    EXPECT_EQ(product->text(), "=16.25%");

    // A typo left: said, nothing sent, the scale in use shown again.
    runFor(600);
    p.setsReceived("win_scale");
    typeInBox(defaultBox, "6x5");
    clickAt(map->viewport());
    ASSERT_TRUE(processUntil([] { return !notesShown().isEmpty(); }, 3000));
    EXPECT_TRUE(notesShown().join('|').startsWith("Default window scale: '6x5' is not a number."))
        << notesShown().join('|').toStdString();
    EXPECT_TRUE(processUntil([&] { return defaultBox->currentText() == "65"; }, 3000));
    runFor(1000);
    EXPECT_EQ(p.setsReceived("win_scale"), 0);
    EXPECT_EQ(defaultScale(), "65");
    dismissNotes();

    // The server's operator sets 80 while this one is in the box, typing
    // nothing: the box keeps its text while it has the keys, and shows 80
    // once left.
    QTest::mouseClick(defaultBox, Qt::LeftButton, {}, QPoint(8, defaultBox->height() / 2));
    ASSERT_TRUE(processUntil([&] { return keysIn(defaultBox); }, 3000));
    ASSERT_TRUE(p.sim.setPreference(0, "win_scale", "80"));
    ASSERT_TRUE(processUntil([&] { return KlOutputsIFDEFs::knownWinScale() == 80; }, 10000));
    runFor(600);
    EXPECT_EQ(defaultBox->currentText(), "65");
    clickAt(map->viewport());
    EXPECT_TRUE(processUntil([&] { return defaultBox->currentText() == "80"; }, 3000))
        << defaultBox->currentText().toStdString();
    EXPECT_TRUE(processUntil([&] { return product->text() == "=20%"; }, 3000))
        << product->text().toStdString();
    EXPECT_EQ(p.setsReceived("win_scale"), 0);
}

// What is typed into a scale box is sent, and never becomes a choice of
// its list, whatever it is.
TEST(OutputsSurface, TypedScalesAreSentAndTheListKeepsItsOwnChoices) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    OutputsProgram p(uint16_t(54000 + 3 * __LINE__), "Kelo Scale List", 0x7F1A0017,
                     {{"001", OutputsProgram::mainOutput()}});
    ASSERT_TRUE(openWithRows(p, 1));
    ASSERT_TRUE(p.sim.setPreference(0, "win_scale", "50"));
    HUDComboBox* box = p.outputs->windowScaleDefault();
    ASSERT_TRUE(processUntil([&] { return box->currentText() == "50"; }, 10000));
    const auto entries = [](const QComboBox* b) {
        QStringList out;
        for (int i = 0; i < b->count(); ++i) out << b->itemText(i);
        return out;
    };
    const QStringList own = entries(box);
    ASSERT_EQ(own, QStringList({"25", "50", "75", "100", "150", "200"}));
    const auto defaultScale = [&] {
        return p.sim.preference(0, "win_scale").value("_value").toString();
    };
    const struct {
        const char* typed;
        const char* sent;
    } cases[] = {{"7", "7"}, {"15", "15"}, {"2", "2"}, {"1e9", "100"}, {"75", "75"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        typeInBox(box, c.typed);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        EXPECT_TRUE(processUntil([&] { return defaultScale() == c.sent; }, 5000))
            << defaultScale().toStdString();
        EXPECT_EQ(entries(box), own);
    }
    HUDComboBox* surface = p.outputs->windowScaleSurface();
    const QStringList surfaceOwn = entries(surface);
    typeInBox(surface, "33.4");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_TRUE(processUntil(
        [&] { return p.serverMix("000").value("screen_wscale").toString() == "0.334"; }, 5000));
    EXPECT_EQ(entries(surface), surfaceOwn);
}

// A default scale the server holds that is no percent is shown as it is,
// with no product beside it; clicking into the box and out, or Return in
// it, sends nothing, also once a scale from the list was in use.
TEST(OutputsSurface, AScaleTheServerHoldsThatIsNoPercentIsShownAndNotSent) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    OutputsProgram p(uint16_t(54000 + 3 * __LINE__), "Kelo Scale Odd", 0x7F1A0018,
                     {{"001", OutputsProgram::mainOutput()}});
    ASSERT_TRUE(openWithRows(p, 1));
    HUDComboBox* box = p.outputs->windowScaleDefault();
    QLabel* product = p.outputs->windowScaleLabel2();
    KlOutputsMapView* map = p.outputs->mapView();
    const auto defaultScale = [&] {
        return p.sim.preference(0, "win_scale").value("_value").toString();
    };
    for (const char* held : {"garbage", "50.7", "1e3"}) {
        SCOPED_TRACE(held);
        // A scale of the list picked first: its entry is the box's current one.
        ASSERT_TRUE(p.sim.setPreference(0, "win_scale", "75"));
        ASSERT_TRUE(processUntil([&] { return box->currentText() == "75"; }, 10000));
        ASSERT_TRUE(p.sim.setPreference(0, "win_scale", "65"));
        ASSERT_TRUE(processUntil([&] { return box->currentText() == "65"; }, 10000));
        ASSERT_TRUE(p.sim.setPreference(0, "win_scale", held));
        EXPECT_TRUE(processUntil([&] { return box->currentText() == held; }, 10000))
            << box->currentText().toStdString();
        EXPECT_EQ(product->text(), "");
        p.setsReceived("win_scale");
        // Clicked into and away; clicked into, Return, and away.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
        ASSERT_TRUE(processUntil([&] { return keysIn(box); }, 3000));
        runFor(600);
        clickAt(map->viewport());
        runFor(600);
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
        ASSERT_TRUE(processUntil([&] { return keysIn(box); }, 3000));
        runFor(600);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        runFor(600);
        clickAt(map->viewport());
        runFor(1500);
        EXPECT_EQ(p.setsReceived("win_scale"), 0);
        EXPECT_EQ(defaultScale(), held);
        EXPECT_EQ(box->currentText(), held);
    }
}

// In a decimal-comma locale a box left takes the scale as the operator
// writes it, and refuses what is no scale with the stored one shown again.
TEST(OutputsSurface, AScaleBoxLeftReadsTheOperatorsNotation) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    DecimalCommaLocale german;
    ASSERT_TRUE(german.active());
    OutputsProgram p(uint16_t(54000 + 3 * __LINE__), "Kelo Scale Komma", 0x7F1A0016,
                     {{"001", OutputsProgram::mainOutput()}});
    ASSERT_TRUE(openWithRows(p, 1));
    ASSERT_TRUE(p.sim.setPreference(0, "win_scale", "50"));
    HUDComboBox* box = p.outputs->windowScaleSurface();
    QLabel* product = p.outputs->windowScaleLabel2();
    ASSERT_TRUE(processUntil([&] { return product->text() == "=50%"; }, 10000))
        << product->text().toStdString();
    const auto surfaceScale = [&] { return p.serverMix("000").value("screen_wscale").toString(); };

    typeInBox(box, "33,5");
    clickAt(p.outputs->surfaceHeightField());
    EXPECT_TRUE(processUntil([&] { return surfaceScale() == "0.335"; }, 5000))
        << surfaceScale().toStdString();
    EXPECT_EQ(box->currentText(), "33,50");
    EXPECT_TRUE(processUntil([&] { return product->text() == "=16,75%"; }, 3000))
        << product->text().toStdString();
    EXPECT_EQ(box->findText("33,5"), -1);

    typeInBox(box, "10/0");
    clickAt(p.outputs->mapView()->viewport());
    ASSERT_TRUE(processUntil([] { return !notesShown().isEmpty(); }, 3000));
    EXPECT_EQ(notesShown().join('|'), "Surface window scale: '10/0' divides by zero.");
    EXPECT_TRUE(processUntil([&] { return box->currentText() == "33,50"; }, 3000))
        << box->currentText().toStdString();
    runFor(1000);
    EXPECT_EQ(surfaceScale(), "0.335");
    dismissNotes();
}

}  // namespace

KELO_TEST_MAIN_GUI()
