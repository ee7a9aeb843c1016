// The fixture editor (Ctrl+E) in the program's own application object, whose
// left click ends a field's editing before the press reaches the button: an
// OK pressed while the field being edited holds a text it refuses keeps the
// window open with the reason in it and beside the field, and stores
// nothing, as Return does.

#include "app/KeloMainWindow.h"
#include "app/KeloStatusLine.h"
#include "app/NSApplicationEventCatcher.h"
#include "app/PixelMapProgram.h"
#include "hud/views/OverlayView.h"
#include "pixelmap/model/PmFixture.h"
#include "support/LoopbackNamespace.h"
#include "support/PixelTestSupport.h"
#include "support/TestMain.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QTableView>
#include <QMessageBox>

namespace {

using namespace pmprogram;

}  // namespace

namespace pmfixtureeditor {

// Clicked into, typed over, and after a second of the program's tick and
// link, left with `leave` (Tab) or not at all.
void typeInto(QLineEdit* field, const char* text, Qt::Key leave = Qt::Key_unknown) {
    QTest::mouseClick(field, Qt::LeftButton, {}, field->rect().center());
    ASSERT_TRUE(processUntil([&] { return field->hasFocus(); }, 3000)) << field->objectName().toStdString();
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(field, text);
    runFor(1100);
    if (leave != Qt::Key_unknown) QTest::keyClick(field, leave);
}

// The pop-overs on show over the window.
std::vector<OverlayView*> popOvers(QWidget& window) {
    std::vector<OverlayView*> shown;
    for (OverlayView* o : window.findChildren<OverlayView*>())
        if (o->isVisible()) shown.push_back(o);
    return shown;
}

// Ctrl+E as pressed in `window`, made the active window first; empty when
// it never became active.
std::function<void()> ctrlEFrom(QWidget* window) {
    window->activateWindow();
    QApplication::setActiveWindow(window);
    if (!QTest::qWaitForWindowActive(window, 5000)) return {};
    return [window] { QTest::keyClick(window, Qt::Key_E, Qt::ControlModifier); };
}

}  // namespace pmfixtureeditor

TEST(PixelMapFixtureEditorInTheProgram, OkWithARefusedValueKeepsTheWindowOpenAndStoresNothing) {
    using namespace pmfixtureeditor;
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    ASSERT_NE(dynamic_cast<NSApplicationEventCatcher*>(qApp), nullptr);
    Program p;
    p.startLive(uint16_t(60800 + 3 * __LINE__));
    if (HasFatalFailure()) return;
    PixelMapUI* pm = p.pm;
    QWidget* window = p.program->window;
    PmFixture* fixture = clickFirstPatchRow(pm, 2);
    ASSERT_NE(fixture, nullptr);
    const int group = fixture->mGroup(), address = fixture->mAddress();
    ASSERT_NE(group, 7);
    PmProfileUI& editor = pm->profileEditor();

    bool openAfterOk = false, storedMeanwhile = true, besideTheField = false;
    QString note, addressShown, said, popOverSaid, noteAfterTaken;
    size_t popOversAfterTaken = 1;
    const size_t notices = p.server->payloads(239).size();
    const auto ctrlE = ctrlEFrom(window);
    ASSERT_TRUE(ctrlE);
    ASSERT_TRUE(inFixtureEditor(editor, ctrlE, [&] {
        auto* groupField = editor.findChild<QLineEdit*>("fixtureGroup");
        auto* addressField = editor.findChild<QLineEdit*>("fixtureAddress");
        auto* ok = editor.findChild<QPushButton*>("editProfCommit");
        ASSERT_TRUE(groupField && addressField && ok);
        typeInto(groupField, "7", Qt::Key_Tab);
        typeInto(addressField, "1e9+1");
        QTest::mouseClick(ok, Qt::LeftButton, {}, ok->rect().center());
        runFor(500);
        openAfterOk = editor.isVisible();
        note = editor.findChild<QLabel*>("editProfRefusal")->text();
        said = p.program->window->statusLine()->text();
        addressShown = addressField->text();
        storedMeanwhile = fixture->mGroup() != group;
        // The note line is at the foot of the window, far from the field:
        // the refusal shows at the field too, pointing at it.
        const std::vector<OverlayView*> shown = popOvers(editor);
        if (shown.size() == 1) {
            OverlayView* popOver = shown.front();
            for (const QLabel* text : popOver->findChildren<QLabel*>()) popOverSaid += text->text();
            const QRect field(addressField->mapToGlobal(QPoint(0, 0)), addressField->size());
            const QRect at = popOver->geometry();
            besideTheField = std::abs(at.top() - (field.bottom() + 1)) <= 2 &&
                             at.left() <= field.center().x() && field.center().x() <= at.right();
            QGuiApplication::primaryScreen()
                ->grabWindow(0, editor.x(), editor.y(), editor.frameGeometry().width(),
                             editor.frameGeometry().height())
                .save(artefactPath("pixelmap_fixture_editor_refusal.png"));
        }
        // A value taken takes the refusal away.
        editor.activateWindow();
        processUntil([&] { return QApplication::activeWindow() == &editor; }, 3000);
        typeInto(addressField, QByteArray::number(address).constData(), Qt::Key_Tab);
        runFor(300);
        popOversAfterTaken = popOvers(editor).size();
        noteAfterTaken = editor.findChild<QLabel*>("editProfRefusal")->text();
        // The next OK takes what the fields show.
        if (editor.isVisible()) QTest::mouseClick(ok, Qt::LeftButton, {}, ok->rect().center());
    }));
    EXPECT_TRUE(openAfterOk) << "OK on a refused address closed the editor";
    EXPECT_FALSE(storedMeanwhile) << "the group was stored with the refusal standing";
    const QString why = "Address: '1e9+1' (1000000001) is outside 1 to 512.";
    EXPECT_EQ(note, why);
    EXPECT_EQ(said, why);
    EXPECT_EQ(popOverSaid, why);
    EXPECT_TRUE(besideTheField) << "the pop-over does not point at the address field";
    EXPECT_EQ(popOversAfterTaken, 0u);
    EXPECT_EQ(noteAfterTaken, "");
    EXPECT_EQ(addressShown, QString::number(address));
    EXPECT_EQ(fixture->mGroup(), 7);
    EXPECT_EQ(fixture->mAddress(), address);
    EXPECT_TRUE(processUntil([&] { return p.server->payloads(239).size() > notices; }, 3000));
}

// Return in a field of the editor for several fixtures takes the field only,
// as with one: no Re-Address question comes up, nothing is stored or sent
// before OK, and OK then stores the field for every fixture.
TEST(PixelMapFixtureEditorInTheProgram, ReturnForSeveralFixturesTakesTheFieldOnly) {
    using namespace pmfixtureeditor;
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    Program p;
    p.startLive(uint16_t(60800 + 3 * __LINE__));
    if (HasFatalFailure()) return;
    PixelMapUI* pm = p.pm;
    QWidget* window = p.program->window;
    ASSERT_NE(clickFirstPatchRow(pm, 2), nullptr);
    QTableView* rows = pm->tables()->patchListView();
    QTest::mouseClick(rows->viewport(), Qt::LeftButton, Qt::ShiftModifier,
                      rows->visualRect(rows->model()->index(1, 0)).center());
    const auto& fixtures = pm->model().fixList();
    ASSERT_TRUE(fixtures[0]->mSelected() && fixtures[1]->mSelected());
    ASSERT_NE(fixtures[0]->mGroup(), 7);
    ASSERT_NE(fixtures[1]->mGroup(), 7);
    PmProfileUI& editor = pm->profileEditor();

    // Any question that comes up is recorded and cancelled.
    QStringList asked;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) return;
        asked << box->text();
        for (QAbstractButton* b : box->buttons())
            if (b->text() == "Cancel") b->click();
    });
    watch.start(20);

    bool openAfterReturn = false, storedBeforeOk = true;
    size_t sentBeforeOk = 0;
    const size_t notices = p.server->payloads(239).size();
    const auto ctrlE = ctrlEFrom(window);
    ASSERT_TRUE(ctrlE);
    ASSERT_TRUE(inFixtureEditor(editor, ctrlE, [&] {
        auto* groupField = editor.findChild<QLineEdit*>("fixtureGroup");
        auto* ok = editor.findChild<QPushButton*>("editProfCommit");
        ASSERT_TRUE(groupField && ok);
        ASSERT_TRUE(editor.findChild<QPushButton*>("fixtureReAddressButton")->isEnabled());
        typeInto(groupField, "7", Qt::Key_Return);
        runFor(1000);
        QTest::keyClick(groupField, Qt::Key_Return);
        runFor(1000);
        openAfterReturn = editor.isVisible();
        storedBeforeOk = fixtures[0]->mGroup() == 7 || fixtures[1]->mGroup() == 7;
        sentBeforeOk = p.server->payloads(239).size() - notices;
        if (editor.isVisible()) QTest::mouseClick(ok, Qt::LeftButton, {}, ok->rect().center());
    }));
    EXPECT_TRUE(asked.isEmpty()) << asked.join(" | ").toStdString();
    EXPECT_TRUE(openAfterReturn) << "Return closed the editor";
    EXPECT_FALSE(storedBeforeOk) << "stored before OK";
    EXPECT_EQ(sentBeforeOk, 0u) << "sent to the server before OK";
    EXPECT_EQ(fixtures[0]->mGroup(), 7);
    EXPECT_EQ(fixtures[1]->mGroup(), 7);
    EXPECT_TRUE(processUntil([&] { return p.server->payloads(239).size() > notices; }, 3000));
}

KELO_TEST_MAIN_WITH_APP(NSApplicationEventCatcher)
