// The Outputs tab's dialogs in the program against a simulated server on
// loopback: a 3 x 1 matrix of 1920-wide outputs overlapping by 100 under a
// 6000-wide surface reaches the server centred (offsets 220, 120, 20) as one
// undo step; a matrix past 32 outputs is refused; the change-index dialog
// refuses a taken index and renumbers an output; deleting an output with a
// sub-output asks first and is one undo step. Screenshots are kept.

#include "hud/controls/HUDButton.h"
#include "hud/controls/HUDPopUpButton.h"
#include "hud/controls/HUDSegmentedControl.h"
#include "hud/controls/VEditableTextField.h"
#include "hud/views/OverlayView.h"
#include "outputs/model/MixRectangle.h"
#include "outputs/panel/KlAddSubOutputsDialog.h"
#include "outputs/panel/KlChangeMixIndexDialog.h"
#include "outputs/panel/KlMixCommands.h"
#include "outputs/panel/KlMixMenus.h"
#include "outputs/panel/KlMixPanelAdapter.h"
#include "outputs/panel/MixItemView.h"
#include "support/AlertProbe.h"
#include "support/DecimalCommaLocale.h"
#include "support/KeyEvents.h"
#include "support/LoopbackNamespace.h"
#include "support/OperatorInput.h"
#include "support/OutputsProgram.h"
#include "support/PixelTestSupport.h"
#include "support/ShownNotes.h"
#include "support/TestMain.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QUndoStack>
#include <QWheelEvent>

#include <optional>

namespace {

void typeInField(VEditableTextField* field, const QString& text) {
    field->setText(text);
    emit field->action();
}

// Opens the edit buttons' menu of that segment and chooses the item; the
// dialog it opens, if `drive` is given, runs it once it is up.
void chooseMenuItem(KlMixBaseUI* outputs, int segment, const QString& title, std::function<void()> drive) {
    outputs->editOutputsButtons()->setSelectedSegment(segment);
    QMenu* menu = outputs->services().lastMenu();
    QAction* action = actionTitled(menu, title);
    ASSERT_NE(action, nullptr) << title.toStdString();
    menu->close();
    // However long the dialog takes to come up on a busy machine.
    if (drive) whenAnyModal([drive = std::move(drive)](QWidget*) { drive(); });
    action->trigger();
}

double offsetX(const QVariantMap& entry) {
    return entry.value("mix_offset").toString().split(',').value(0).toDouble();
}

TEST(OutputsDialogsInTheProgram, MatrixAndChangeIndex) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    OutputsProgram p(uint16_t(60000 + 3 * __LINE__), "Kelo Dialogs", 0x7F0D0003,
                     {{"000", QVariantMap{{"rect", "0,0,6000,1080"}, {"name", "global surface"},
                                          {"kKlMixVersion", "4100"}}}});
    ASSERT_TRUE(p.open());
    KlMixBaseUI* outputs = p.outputs;
    ASSERT_TRUE(processUntil([&] { return MixRectangle::worldRect().width() == 6000; }, 10000));
    const int steps = KlOutputsIFDEFs::undoManager()->count();

    chooseMenuItem(outputs, 0, "Add Matrix of Outputs...", [&] {
        KlAddSubOutputsDialog* d = outputs->services().addDialog();
        ASSERT_NE(d, nullptr);
        EXPECT_TRUE(d->isVisible());
        EXPECT_EQ(d->windowTitle(), "Add Outputs");
        d->gridWidth()->setCurrentIndex(2);
        emit d->gridWidth()->activated(2);
        typeInField(d->widthField(), "1920");
        typeInField(d->heightField(), "1080");
        typeInField(d->overlapH(), "100");
        EXPECT_EQ(d->startIndex()->text(), "1");
        d->grab().save(artefactPath("KeloVerozoOutputsAddMatrix.png"));
        d->gridButton()->click();
    });
    ASSERT_TRUE(processUntil([&] { return p.serverMixes().contains("003"); }, 5000));
    EXPECT_EQ(offsetX(p.serverMix("001")), 220);
    EXPECT_EQ(offsetX(p.serverMix("002")), 120);
    EXPECT_EQ(offsetX(p.serverMix("003")), 20);
    EXPECT_EQ(p.serverMix("002").value("rect").toString(), "1920,0,1920,1080");
    EXPECT_EQ(KlOutputsIFDEFs::undoManager()->count(), steps + 1);
    // The Edit menu names the one step.
    QString undoItem;
    for (QAction* top : p.program->remote.menuBar()->actions())
        if (top->menu() && top->text() == "Edit") {
            emit top->menu()->aboutToShow();
            undoItem = top->menu()->actions().value(0)->text();
            emit top->menu()->aboutToHide();
        }
    EXPECT_EQ(undoItem.toStdString(), "Undo Add Matrix of Outputs...");
    ASSERT_TRUE(processUntil([&] { return outputs->rows().size() == 3; }, 5000));
    MixRectangle* selected = nullptr;
    outputs->selectedItem(&selected);
    ASSERT_NE(selected, nullptr);
    EXPECT_EQ(selected->mixIndex(), 3);
    EXPECT_TRUE(p.program->window->grab().toImage().save(artefactPath("KeloVerozoOutputsMatrix.png")));

    // 3 present and 6 x 5 more would pass 32: refused, nothing added.
    chooseMenuItem(outputs, 0, "Add Matrix of Outputs...", [&] {
        KlAddSubOutputsDialog* d = outputs->services().addDialog();
        d->gridWidth()->setCurrentIndex(5);
        d->gridHeight()->setCurrentIndex(4);
        d->gridButton()->click();
    });
    // Said in a note in the window, at the edit buttons; nothing modal.
    QPointer<OverlayView> limit;
    ASSERT_TRUE(processUntil([&] { return !(limit = noteShown()).isNull(); }, 5000));
    EXPECT_EQ(limit->findChild<OverlayTextField*>()->attributedStringValue().string(),
              KlMixCommands::kOutputLimitText);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    HUDSegmentedControl* editButtons = outputs->editOutputsButtons();
    const QRect buttons(editButtons->mapToGlobal(QPoint(0, 0)), editButtons->size());
    EXPECT_NEAR(limit->frameGeometry().top(), buttons.bottom() + 1, 3);
    EXPECT_TRUE(buttons.contains(QPoint(limit->frameGeometry().left(), buttons.center().y())) ||
                buttons.contains(QPoint(limit->frameGeometry().right(), buttons.center().y())));
    HUDButton* ok = nullptr;
    for (HUDButton* b : limit->findChildren<HUDButton*>())
        if (b->title() == "OK") ok = b;
    ASSERT_NE(ok, nullptr);
    clickAt(ok);
    EXPECT_TRUE(processUntil([&] { return limit.isNull() || !limit->isVisible(); }, 2000));
    EXPECT_EQ(MixRectangle::screenMixes().size(), 3u);

    // The archive items: the server's content folder cannot be reached here,
    // so nothing can be restored, and saving belongs to the server.
    outputs->editOutputsButtons()->setSelectedSegment(3);
    QMenu* menu = outputs->services().lastMenu();
    ASSERT_NE(menu, nullptr);
    QAction* reveal = actionTitled(menu, "Reveal Outputs & Mixes Archive In File Manager...");
    QAction* restore = actionTitled(menu, "Restore Outputs & Mixes From Archive");
    QAction* save = actionTitled(menu, "Save To Archive (not available from Verozo)");
    ASSERT_TRUE(reveal && restore && save);
    EXPECT_TRUE(reveal->isEnabled());
    EXPECT_FALSE(restore->isEnabled());
    EXPECT_FALSE(save->isEnabled());
    menu->close();

    // Change index: 1 is taken (the alert, the field shows 3 again); 7 is free.
    AlertProbe alerts({{0, "OK"}});
    chooseMenuItem(outputs, 3, "Change Mix Index 003...", [&] {
        KlChangeMixIndexDialog* d = outputs->services().indexDialog();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->windowTitle(), "Change Mix Index 003");
        d->newIndexField()->setText("1");
        d->okButton()->click();
        EXPECT_TRUE(d->isVisible());
        EXPECT_EQ(d->newIndexField()->text(), "3");
        d->newIndexField()->setText("7");
        d->okButton()->click();
    });
    // (The limit note closed above may still be met by the probe.)
    ASSERT_FALSE(alerts.seen.empty());
    EXPECT_EQ(alerts.seen.back().text, "Mix Already Exists");
    EXPECT_EQ(alerts.seen.back().informative, "Cannot change mix index. Mix 001 already exists");
    ASSERT_TRUE(processUntil([&] { return p.serverMixes().contains("007") && !p.serverMixes().contains("003"); },
                             5000));
    EXPECT_EQ(offsetX(p.serverMix("007")), 20);
}

// Keys into the focused field of a dialog, the ticks running a second
// before Return (when `enter`).
void typeIntoDialog(QWidget* dialog, VEditableTextField* field, const QString& text,
                    bool enter = true) {
    QApplication::setActiveWindow(dialog);
    QTest::mouseClick(field, Qt::LeftButton, {}, field->rect().center());
    ASSERT_TRUE(focusOn(field)) << "the field did not take the keyboard";
    QTest::keyClick(focusedWidget(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(focusedWidget(), text);
    processUntil([] { return false; }, 1100);
    if (!enter) return;
    // The alert of a value refused before hands the keyboard back when the
    // X server says so, which on a busy display may be now: the operator
    // clicks back into the field first.
    ASSERT_TRUE(focusOn(field)) << "the field did not take the keyboard back";
    QTest::keyClick(focusedWidget(), Qt::Key_Return);
}

// Text that is no index or size is refused with its reason; the dialog stays
// open on its last good value and the server keeps its mixes.
TEST(OutputsDialogsInTheProgram, TyposInDialogFieldsAreRefusedAndSaid) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    OutputsProgram p(uint16_t(60000 + 3 * __LINE__), "Kelo Dialog Typos", 0x7F0D0005,
                     {{"001", OutputsProgram::mainOutput()}});
    ASSERT_TRUE(p.open());
    KlMixBaseUI* outputs = p.outputs;
    ASSERT_TRUE(processUntil([&] { return outputs->rows().size() == 1; }, 20000));
    outputs->setSelectedMixItemView(outputs->rows()[0]);
    const QVariantMap before = p.serverMixes();
    const int steps = KlOutputsIFDEFs::undoManager()->count();

    // The dialogs themselves are met by the probe too; the alerts are those
    // with buttons of their own.
    AlertProbe probe(std::vector<AlertAnswer>(8, AlertAnswer{0, "OK"}));
    const auto alerts = [&] {
        std::vector<SeenAlert> told;
        for (const SeenAlert& a : probe.seen)
            if (!a.buttons.isEmpty()) told.push_back(a);
        return told;
    };
    bool stayedOpen = false;
    QString shown;
    chooseMenuItem(outputs, 3, "Change Mix Index 001...", [&] {
        KlChangeMixIndexDialog* d = outputs->services().indexDialog();
        ASSERT_NE(d, nullptr);
        typeIntoDialog(d, d->newIndexField(), "abc");
        processUntil([&] { return alerts().size() == 1; }, 5000);
        typeIntoDialog(d, d->newIndexField(), "-3");
        processUntil([&] { return alerts().size() == 2; }, 5000);
        stayedOpen = d->isVisible();
        shown = d->newIndexField()->text();
        d->reject();
    });
    ASSERT_EQ(alerts().size(), 2u);
    EXPECT_EQ(alerts()[0].text, "Cannot change mix index");
    EXPECT_EQ(alerts()[0].informative, "'abc' is not a number.");
    EXPECT_EQ(alerts()[1].informative, "'-3' is outside 0 to 999.");
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(shown, "1");

    chooseMenuItem(outputs, 0, "Add Matrix of Outputs...", [&] {
        KlAddSubOutputsDialog* d = outputs->services().addDialog();
        ASSERT_NE(d, nullptr);
        typeIntoDialog(d, d->widthField(), "19z0");
        processUntil([&] { return alerts().size() == 3; }, 5000);
        shown = d->widthField()->text();
        d->cancelButton()->click();
    });
    ASSERT_EQ(alerts().size(), 3u);
    EXPECT_EQ(alerts()[2].text, "'19z0' is not a number.");
    EXPECT_EQ(shown, "1920");
    processUntil([] { return false; }, 1000);
    EXPECT_EQ(p.serverMixes(), before);
    EXPECT_EQ(KlOutputsIFDEFs::undoManager()->count(), steps);
}

// After each refusal of Change Mix Index (past the last index, no number, a
// taken index) the keyboard is back in the index field, the old index
// selected: the next index is typed and Return pressed without a click.
TEST(OutputsDialogsInTheProgram, AfterARefusalTheNextIndexIsTypedStraightIn) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    QVariantMap second = OutputsProgram::mainOutput("1920,0,1920,1080");
    second.insert("screen_index", "2");
    second.insert("unique_ui_color_id", "2");
    OutputsProgram p(uint16_t(60000 + 3 * __LINE__), "Kelo Index Keys", 0x7F0D0007,
                     {{"001", OutputsProgram::mainOutput()}, {"002", second}});
    ASSERT_TRUE(p.open());
    KlMixBaseUI* outputs = p.outputs;
    ASSERT_TRUE(processUntil([&] { return outputs->rows().size() == 2; }, 20000));
    outputs->setSelectedMixItemView(outputs->rows()[0]);
    AlertProbe probe(std::vector<AlertAnswer>(8, AlertAnswer{0, "OK"}));
    const auto told = [&] {
        QStringList texts;
        for (const SeenAlert& a : probe.seen)
            if (!a.buttons.isEmpty()) texts << (a.informative.isEmpty() ? a.text : a.informative);
        return texts;
    };
    QStringList focusAfter;
    chooseMenuItem(outputs, 3, "Change Mix Index 001...", [&] {
        KlChangeMixIndexDialog* d = outputs->services().indexDialog();
        ASSERT_NE(d, nullptr);
        typeIntoDialog(d, d->newIndexField(), "1000");
        for (const char* typed : {"abc", "2", "3"}) {
            const int before = int(told().size());
            processUntil([&] { return int(told().size()) > before; }, 3000);
            // The window manager gives the dialog back the keys once the
            // alert is gone; whatever has them then gets the next ones.
            QApplication::setActiveWindow(d);
            processUntil([] { return false; }, 100);
            QWidget* focus = QApplication::focusWidget();
            focusAfter << (focus == d->newIndexField() && d->newIndexField()->selectedText() == "1"
                               ? "index field"
                               : focus ? focus->objectName() : "nothing");
            if (!focus) break;
            QTest::keyClicks(focus, typed);
            processUntil([] { return false; }, 1100);
            QTest::keyClick(focusedWidget(), Qt::Key_Return);
        }
        processUntil([&] { return !d->isVisible(); }, 3000);
        if (d->isVisible()) d->reject();
    });
    EXPECT_EQ(told(), (QStringList{"'1000' is outside 0 to 999.", "'abc' is not a number.",
                                   "Cannot change mix index. Mix 002 already exists"}));
    EXPECT_EQ(focusAfter, (QStringList{"index field", "index field", "index field"}));
    ASSERT_TRUE(processUntil(
        [&] { return p.serverMixes().contains("003") && !p.serverMixes().contains("001"); }, 5000));
}

// The dialogs' number fields take arithmetic as the rows' fields do, on
// Return and on the dialog's own button alike.
TEST(OutputsDialogsInTheProgram, DialogFieldsTakeArithmetic) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    OutputsProgram p(uint16_t(60000 + 3 * __LINE__), "Kelo Dialog Sums", 0x7F0D0006,
                     {{"001", OutputsProgram::mainOutput()}});
    ASSERT_TRUE(p.open());
    KlMixBaseUI* outputs = p.outputs;
    ASSERT_TRUE(processUntil([&] { return outputs->rows().size() == 1; }, 20000));
    outputs->setSelectedMixItemView(outputs->rows()[0]);
    // A refusal would be answered, and the dialog it kept open closed.
    AlertProbe probe(std::vector<AlertAnswer>(8, AlertAnswer{0, "OK"}));
    const auto refusals = [&] {
        QStringList told;
        for (const SeenAlert& a : probe.seen)
            if (!a.buttons.isEmpty()) told << a.text + " " + a.informative;
        return told;
    };
    const auto closeIfOpen = [](QDialog* d) {
        if (d->isVisible()) d->reject();
    };

    chooseMenuItem(outputs, 3, "Change Mix Index 001...", [&] {
        KlChangeMixIndexDialog* d = outputs->services().indexDialog();
        ASSERT_NE(d, nullptr);
        typeIntoDialog(d, d->newIndexField(), "1+6");
        closeIfOpen(d);
    });
    ASSERT_TRUE(processUntil(
        [&] { return p.serverMixes().contains("007") && !p.serverMixes().contains("001"); }, 5000))
        << refusals().join('|').toStdString();
    ASSERT_TRUE(processUntil(
        [&] { return outputs->rows().size() == 1 && outputs->rows()[0]->mixIndex() == 7; }, 5000));
    outputs->setSelectedMixItemView(outputs->rows()[0]);
    chooseMenuItem(outputs, 3, "Change Mix Index 007...", [&] {
        KlChangeMixIndexDialog* d = outputs->services().indexDialog();
        typeIntoDialog(d, d->newIndexField(), "2*4", false);
        QTest::mouseClick(d->okButton(), Qt::LeftButton, {}, d->okButton()->rect().center());
        closeIfOpen(d);
    });
    ASSERT_TRUE(processUntil(
        [&] { return p.serverMixes().contains("008") && !p.serverMixes().contains("007"); }, 5000))
        << refusals().join('|').toStdString();

    QString width;
    chooseMenuItem(outputs, 0, "Add Matrix of Outputs...", [&] {
        KlAddSubOutputsDialog* d = outputs->services().addDialog();
        ASSERT_NE(d, nullptr);
        typeIntoDialog(d, d->widthField(), "640*2");
        width = d->widthField()->text();
        typeIntoDialog(d, d->heightField(), "700+20", false);
        QTest::mouseClick(d->gridButton(), Qt::LeftButton, {}, d->gridButton()->rect().center());
        closeIfOpen(d);
    });
    EXPECT_EQ(width, "1280");
    ASSERT_TRUE(processUntil([&] { return p.serverMixes().size() == 3; }, 5000))
        << refusals().join('|').toStdString();
    for (const QString& key : p.serverMixes().keys()) {
        if (key == "000" || key == "008") continue;
        EXPECT_EQ(p.serverMixes().value(key).toMap().value("rect").toString().section(',', 2),
                  "1280,720")
            << key.toStdString();
    }
    EXPECT_EQ(refusals(), QStringList());
}

// The delete button asks first for an output with sub-outputs; the deletion
// is one undo step that the edit menu's Undo takes back on the server.
TEST(OutputsDialogsInTheProgram, DeleteWithSubOutputsIsOneUndoStep) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    OutputsProgram p(uint16_t(60000 + 3 * __LINE__), "Kelo Delete", 0x7F0D0004,
                     {{"001", OutputsProgram::mainOutput()},
                      {"003", QVariantMap{{"name", "Inner"}, {"rect", "0,0,960,540"}, {"is_output", "1"},
                                          {"parent", "1"}, {"unique_ui_color_id", "2"}}}});
    ASSERT_TRUE(p.open());
    KlMixBaseUI* outputs = p.outputs;
    ASSERT_TRUE(processUntil([&] { return outputs->rows().size() == 2; }, 20000));
    p.program->window->activateWindow();
    ASSERT_TRUE(processUntil([&] { return p.program->window->isActiveWindow(); }, 3000));
    outputs->setSelectedMixItemView(outputs->rows()[0]);
    QUndoStack* stack = KlOutputsIFDEFs::undoManager();
    const int steps = stack->count();

    AlertProbe alerts({{0, "OK"}});
    outputs->editOutputsButtons()->setSelectedSegment(1);
    ASSERT_TRUE(processUntil([&] { return p.serverMixes().size() == 1; }, 5000));
    ASSERT_EQ(alerts.seen.size(), 1u);
    EXPECT_EQ(alerts.seen[0].text, "Delete sub-outputs/sub-mixes?");
    EXPECT_EQ(alerts.seen[0].informative,
              "Selected mix has sub-mixes/outputs.\nWill delete sub-outputs/sub-mixes also:\n sub-output 3 'Inner'\n");
    EXPECT_EQ(stack->count(), steps + 1);
    EXPECT_EQ(stack->undoText(), "Delete Output");

    // The alert took the focus; the operator is back in the window.
    p.program->window->activateWindow();
    ASSERT_TRUE(processUntil([&] { return p.program->window->isActiveWindow(); }, 3000));
    chooseMenuItem(outputs, 3, "Undo Delete Output", {});
    ASSERT_TRUE(processUntil([&] { return p.serverMixes().contains("003"); }, 5000));
    EXPECT_EQ(p.serverMix("003").value("parent").toString(), "1");
    // (A reply to a poll made before the undo may show the deletion a moment.)
    EXPECT_TRUE(processUntil([&] { return outputs->rows().size() == 2; }, 5000));
    EXPECT_EQ(alerts.seen.size(), 1u) << "no other alert";
}

// Matrix sizes and overlaps are whole pixels: a fraction typed, however
// written, is refused with its reason, in the operator's notation, on
// Return and on the dialog's button alike; the field shows its last value
// again and nothing is added.
TEST(OutputsDialogsInTheProgram, MatrixFieldsRefuseFractions) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    OutputsProgram p(uint16_t(60000 + 3 * __LINE__), "Kelo Matrix Fractions", 0x7F0D0012,
                     {{"001", OutputsProgram::mainOutput()}});
    ASSERT_TRUE(p.open());
    KlMixBaseUI* outputs = p.outputs;
    ASSERT_TRUE(processUntil([&] { return outputs->rows().size() == 1; }, 20000));
    const QVariantMap before = p.serverMixes();
    AlertProbe probe(std::vector<AlertAnswer>(16, AlertAnswer{0, "OK"}));
    const auto told = [&] {
        QStringList texts;
        for (const SeenAlert& a : probe.seen)
            if (!a.buttons.isEmpty()) texts << a.text;
        return texts;
    };
    const struct {
        bool german;
        QStringList refused;
    } locales[] = {
        {false,
         {"'960,5' is not a number.", "'960.5' is not a whole number.",
          "'10/4' (2.5) is not a whole number.", "'10/4' (2.5) is not a whole number."}},
        {true,
         {"'960,5' is not a whole number.", "'960.5' is not a whole number.",
          "'10/4' (2,5) is not a whole number.", "'10/4' (2,5) is not a whole number."}},
    };
    for (const auto& l : locales) {
        SCOPED_TRACE(l.german ? "de_DE" : "C");
        std::optional<DecimalCommaLocale> german;
        if (l.german) {
            german.emplace();
            ASSERT_TRUE(german->active());
        }
        probe.seen.clear();
        QStringList shown;
        bool open = false;
        chooseMenuItem(outputs, 0, "Add Matrix of Outputs...", [&] {
            KlAddSubOutputsDialog* d = outputs->services().addDialog();
            ASSERT_NE(d, nullptr);
            for (const char* typed : {"960,5", "960.5"}) {
                typeIntoDialog(d, d->widthField(), typed);
                processUntil([&] { return told().size() == shown.size() + 1; }, 5000);
                shown << d->widthField()->text();
            }
            typeIntoDialog(d, d->overlapH(), "10/4");
            processUntil([&] { return told().size() == 3; }, 5000);
            shown << d->overlapH()->text();
            // Typed and not entered, then the dialog's button.
            typeIntoDialog(d, d->overlapH(), "10/4", false);
            QTest::mouseClick(d->gridButton(), Qt::LeftButton, {},
                              d->gridButton()->rect().center());
            processUntil([&] { return told().size() == 4; }, 5000);
            shown << d->overlapH()->text();
            open = d->isVisible();
            d->cancelButton()->click();
        });
        EXPECT_EQ(told().join(" | "), l.refused.join(" | "));
        EXPECT_EQ(shown.join(" "), "1920 1920 0 0");
        EXPECT_TRUE(open);
        processUntil([] { return false; }, 800);
        EXPECT_EQ(p.serverMixes(), before);
    }
}

// Sixteen outputs side by side, more than the list shows at once.
QVariantMap sixteenOutputs() {
    QVariantMap mixes;
    for (int n = 1; n <= 16; ++n) {
        QVariantMap output = OutputsProgram::mainOutput();
        output.insert("name", QString("Out %1").arg(n));
        output.insert("rect", QString("%1,0,240,1080").arg((n - 1) * 240));
        output.insert("screen_index", QString::number(n));
        output.insert("unique_ui_color_id", QString::number(n));
        mixes.insert(QString::asprintf("%03d", n), output);
    }
    return mixes;
}

// The change-index dialog opens over what shows of the list, also with the
// list scrolled to its end (the list itself then starts far above the
// window), and on the screen.
TEST(OutputsDialogsInTheProgram, ChangeIndexOpensOverTheListScrolledToItsEnd) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    OutputsProgram p(uint16_t(60000 + 3 * __LINE__), "Kelo Index Place", 0x7F0D0013,
                     sixteenOutputs());
    ASSERT_TRUE(openWithRows(p, 16));
    KlMixBaseUI* outputs = p.outputs;
    QWidget* scroll = outputs->outputListScrollView();
    ASSERT_NE(scroll, nullptr);
    auto* area = qobject_cast<QAbstractScrollArea*>(scroll);
    ASSERT_NE(area, nullptr);
    QScrollBar* bar = area->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0) << "the list must be longer than its view";
    // The wheel over the list, as the operator scrolls it to its end.
    for (int turn = 0; turn < 200 && bar->value() < bar->maximum(); ++turn) {
        const QPoint at = area->viewport()->rect().center();
        QWheelEvent wheel(at, area->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(area->viewport(), &wheel);
        processUntil([] { return false; }, 20);
    }
    ASSERT_EQ(bar->value(), bar->maximum());
    // The last output chosen on its row, the list staying at its end.
    MixItemView* last = outputs->rows().back();
    outputs->setSelectedMixItemView(last);
    ASSERT_EQ(bar->value(), bar->maximum());

    QRect placed, screen;
    chooseMenuItem(outputs, 3, "Change Mix Index 016...", [&] {
        KlChangeMixIndexDialog* d = outputs->services().indexDialog();
        ASSERT_NE(d, nullptr);
        processUntil([&] { return d->isVisible(); }, 3000);
        placed = d->frameGeometry();
        screen = d->screen()->availableGeometry();
        d->reject();
    });
    const QRect list(scroll->mapToGlobal(QPoint(0, 0)), scroll->size());
    EXPECT_TRUE(list.contains(placed.topLeft()))
        << placed.x() << "," << placed.y() << " not in " << list.x() << "," << list.y() << " "
        << list.width() << "x" << list.height();
    EXPECT_TRUE(screen.contains(placed))
        << placed.x() << "," << placed.y() << " " << placed.width() << "x" << placed.height();
}

// The selected output's row is in the list's view, the list longer than its
// view: the last output a matrix added, once the dialog is done; the output
// renumbered by the change-index dialog, once it closed; the output an
// Undo selects again. The ticks run on a while after each.
TEST(OutputsDialogsInTheProgram, TheSelectedRowIsBroughtIntoTheListsView) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    OutputsProgram p(uint16_t(60000 + 3 * __LINE__), "Kelo Row In View", 0x7F0D0014,
                     sixteenOutputs());
    ASSERT_TRUE(openWithRows(p, 16));
    KlMixBaseUI* outputs = p.outputs;
    auto* area = qobject_cast<QAbstractScrollArea*>(outputs->outputListScrollView());
    ASSERT_NE(area, nullptr);
    ASSERT_EQ(area->verticalScrollBar()->value(), 0);
    // Whether output `index` is the selected one and its row lies whole in
    // the list's view.
    const auto selectedInView = [&](int index) {
        MixRectangle* selected = nullptr;
        outputs->selectedItem(&selected);
        if (!selected || selected->mixIndex() != index) return false;
        for (MixItemView* row : outputs->rows())
            if (row->mixIndex() == index && row->isVisible())
                return area->viewport()->rect().contains(QRect(row->mapTo(area->viewport(), QPoint(0, 0)), row->size()));
        return false;
    };
    const auto staysInView = [&](int index, const char* after) {
        EXPECT_TRUE(processUntil([&] { return selectedInView(index); }, 3000)) << "after " << after;
        processUntil([] { return false; }, 1500);
        EXPECT_TRUE(selectedInView(index)) << "a while after " << after << ", the list at "
                                           << area->verticalScrollBar()->value();
    };

    chooseMenuItem(outputs, 0, "Add Matrix of Outputs...", [&] {
        KlAddSubOutputsDialog* d = outputs->services().addDialog();
        ASSERT_NE(d, nullptr);
        d->gridWidth()->setCurrentIndex(2);
        emit d->gridWidth()->activated(2);
        typeInField(d->widthField(), "240");
        typeInField(d->heightField(), "1080");
        EXPECT_EQ(d->startIndex()->text(), "17");
        QTest::mouseClick(d->gridButton(), Qt::LeftButton, {}, d->gridButton()->rect().center());
    });
    ASSERT_TRUE(processUntil([&] { return p.serverMixes().contains("019"); }, 5000));
    staysInView(19, "Add Matrix of Outputs");
    EXPECT_TRUE(p.program->window->grab().toImage().save(artefactPath("KeloVerozoOutputsMatrixRowShown.png")));

    chooseMenuItem(outputs, 3, "Change Mix Index 019...", [&] {
        KlChangeMixIndexDialog* d = outputs->services().indexDialog();
        ASSERT_NE(d, nullptr);
        d->newIndexField()->setText("25");
        QTest::mouseClick(d->okButton(), Qt::LeftButton, {}, d->okButton()->rect().center());
    });
    ASSERT_TRUE(processUntil([&] { return p.serverMixes().contains("025"); }, 5000));
    staysInView(25, "the change-index dialog");

    // Undo, from the keyboard: output 19 is back and selected.
    QWidget* window = p.program->window;
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window, 5000));
    if (QWidget* focus = QApplication::focusWidget()) focus->clearFocus();
    QTest::keyClick(window, Qt::Key_Z, Qt::ControlModifier);
    ASSERT_TRUE(processUntil([&] { return p.serverMixes().contains("019") && !p.serverMixes().contains("025"); },
                             5000));
    staysInView(19, "the undo");
}

}  // namespace

KELO_TEST_MAIN_GUI()
