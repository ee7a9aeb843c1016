// Sums typed into the Pixel Map's number fields in the live program, with a
// decimal point and with a decimal comma: the source pane's sACN fields,
// the fixture editor (opened with Ctrl+E) and the re-addressing dialog take
// the number a sum makes, hold it to the field's range and save it to the
// server; a text that is no number is refused with the field's name, and OK
// on such a refusal leaves the fixture editor open. Place Multiple shows a
// spacing typed as a sum as the field writes numbers.

#include "app/KeloStatusLine.h"
#include "app/PixelMapProgram.h"
#include "hud/controls/VEditableTextField.h"
#include "hud/windows/KlLogUI.h"
#include "pixelmap/editor/PmPatchList.h"
#include "pixelmap/editor/PmTablesPanel.h"
#include "pixelmap/model/PmFixture.h"
#include "pixelmap/profiles/PmProfileUI.h"
#include "pixelmap/tools/PmBulkTools.h"
#include "pixelmap/tools/PmPlaceMultipleWindow.h"
#include "support/LoopbackNamespace.h"
#include "support/OperatorInput.h"
#include "support/TestMain.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace {

using namespace pmprogram;

}  // namespace

namespace pmsums {

QVariantMap sumsServersFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return dictionaryWithPmapData(file.readAll()).value_or(QVariantMap());
}

QVariantMap savedFixture(const QString& path, int index) {
    const QVariantList contexts = sumsServersFile(path).value("contexts").toList();
    if (contexts.isEmpty()) return {};
    return contexts.front().toMap().value("fixtures").toList().value(index).toMap();
}

void activateSums(QWidget* window) {
    window->activateWindow();
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window, 5000));
}

// Typed over as the operator does once the keyboard is in the field (a
// field of the side column may lie below its scrolled part), Return after
// a second of the program's tick and link.
void typeInField(QLineEdit* field, const QString& text) {
    field->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(processUntil([&] { return field->hasFocus(); }, 3000))
        << field->objectName().toStdString();
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(field, text);
    EXPECT_EQ(field->text(), text);
    runFor(1100);
    QTest::keyClick(field, Qt::Key_Return);
}

struct Typed {
    const char* field;
    const char* text;
    const char* shown;    // after Return; empty when refused
    const char* refusal;  // empty when taken
    const char* logged = nullptr;  // the log's copy, in C notation, where it differs
};

// The last warning of the tab's log panel.
QString lastWarning(PixelMapUI* pm) {
    QString last;
    for (const KlLogEntry& entry : pm->klLogUI()->logMessages())
        if (entry.log.startsWith("Warning: ")) last = entry.log;
    return last;
}

}  // namespace pmsums

TEST(PixelMapSumsInTheProgram, NumberFieldsTakeSumsAndNameThemselvesInRefusals) {
    using namespace pmsums;
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    Program p;
    p.startLive(uint16_t(59900 + 3 * __LINE__));
    if (HasFatalFailure()) return;
    PixelMapUI* pm = p.pm;
    PixelMapModel& model = pm->model();
    QWidget* window = p.program->window;
    const QString path = model.pixelMapFile().fileName();
    const QLocale before;

    for (const char* locale : {"en_US", "de_DE"}) {
        QLocale::setDefault(QLocale(QString::fromLatin1(locale)));
        const bool german = QLocale().decimalPoint() == ",";
        SCOPED_TRACE(locale);

        // The source pane's output settings.
        activateSums(window);
        if (HasFatalFailure()) return;
        pm->contextTabView()->selectTabViewItemAtIndex(0);
        auto* priority = pm->findChild<QLineEdit*>("sacnPriority");
        ASSERT_TRUE(priority && processUntil([&] { return priority->isVisible(); }, 2000));
        const Typed source[] = {
            {"sacnPriority", german ? "2,5*2" : "1+2", german ? "5" : "3", ""},
            {"sacnPriority", "150+100", "200", ""},
            {"sacnPriority", "1+x", "",
             "sACN Priority: '1+x' is not a number. Type a whole number from 0 to 200."},
            {"sacnSyncUniverse", "2^10", "1024", ""},
            {"sacnSyncUniverse", "10/4", "",
             german ? "Sync Universe: '10/4' (2,5) is not a whole number. Type a whole number from "
                      "0 to 63999."
                    : "Sync Universe: '10/4' (2.5) is not a whole number. Type a whole number from "
                      "0 to 63999.",
             "Sync Universe: '10/4' (2.5) is not a whole number. Type a whole number from "
             "0 to 63999."},
            {"sacnPriority", german ? "1+1,5" : "1+1.5", "",
             german ? "sACN Priority: '1+1,5' (2,5) is not a whole number. Type a whole number "
                      "from 0 to 200."
                    : "sACN Priority: '1+1.5' (2.5) is not a whole number. Type a whole number "
                      "from 0 to 200.",
             german ? "sACN Priority: '1+1,5' (2.5) is not a whole number. Type a whole number "
                      "from 0 to 200."
                    : nullptr},
            {"sacnSyncUniverse", "64000+1", "63999", ""},
        };
        for (const Typed& t : source) {
            SCOPED_TRACE(t.text);
            auto* field = pm->findChild<QLineEdit*>(t.field);
            const bool isPriority = field == priority;
            const int stored = isPriority ? model.sACNPriority() : model.sACNSyncUniverse();
            const size_t notices = p.server->payloads(239).size();
            typeInField(field, QString::fromUtf8(t.text));
            if (HasFatalFailure()) return;
            if (*t.refusal) {
                EXPECT_EQ(p.program->window->statusLine()->text(), t.refusal);
                // The log keeps C notation; the typed text stays as typed.
                EXPECT_EQ(lastWarning(pm).toStdString(),
                          std::string("Warning: ") + (t.logged ? t.logged : t.refusal));
                EXPECT_EQ(field->text(), QString::number(stored));
                EXPECT_EQ(isPriority ? model.sACNPriority() : model.sACNSyncUniverse(), stored);
                continue;
            }
            EXPECT_EQ(field->text(), t.shown);
            const int value = QString::fromLatin1(t.shown).toInt();
            EXPECT_EQ(isPriority ? model.sACNPriority() : model.sACNSyncUniverse(), value);
            if (value == stored) continue;
            ASSERT_TRUE(
                processUntil([&] { return p.server->payloads(239).size() > notices; }, 3000));
            ASSERT_TRUE(p.serverHasTheLastSave());
            EXPECT_EQ(sumsServersFile(path)
                          .value(isPriority ? "sACN_priority" : "sACN_sync_universe")
                          .toInt(),
                      value);
        }

        // The fixture editor on the first fixture, opened with Ctrl+E.
        activateSums(window);
        if (HasFatalFailure()) return;
        PmFixture* fixture = clickFirstPatchRow(pm, 2);
        ASSERT_NE(fixture, nullptr);
        PmProfileUI& editor = pm->profileEditor();
        const Typed fixtureFields[] = {
            {"fixtureUniverse", german ? "2+3" : "1+2", german ? "5" : "3", ""},
            {"fixtureUniverse", "10/4", "",
             german ? "Universe: '10/4' (2,5) is not a whole number."
                    : "Universe: '10/4' (2.5) is not a whole number."},
            {"fixtureGroup", german ? "3*3" : "2*3", german ? "9" : "6", ""},
            {"fixtureAddress", "1+x", "", "Address: '1+x' is not a number."},
            {"editProfLevel", "10/4", "1", ""},
            {"editProfLevel", german ? "1/2" : "1/4", german ? "0,5" : "0.25", ""},
        };
        bool stayedOpen = false;
        QString heldNote;
        const size_t notices = p.server->payloads(239).size();
        const auto ctrlE = [&] { QTest::keyClick(window, Qt::Key_E, Qt::ControlModifier); };
        ASSERT_TRUE(inFixtureEditor(editor, ctrlE, [&] {
            auto* note = editor.findChild<QLabel*>("editProfRefusal");
            for (const Typed& t : fixtureFields) {
                SCOPED_TRACE(t.text);
                auto* field = editor.findChild<QLineEdit*>(t.field);
                ASSERT_NE(field, nullptr);
                const QString before = field->text();
                typeThenReturn(field, QString::fromUtf8(t.text));
                EXPECT_EQ(field->text(), *t.refusal ? before : QString::fromUtf8(t.shown));
                EXPECT_EQ(note->text(), t.refusal);
            }
            // OK pressed while a text is being refused: the refusal shows and
            // the window stays; the next OK takes what the fields show.
            auto* group = editor.findChild<QLineEdit*>("fixtureGroup");
            QTest::mouseClick(group, Qt::LeftButton, {}, group->rect().center());
            QTest::keyClick(group, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(group, "2*x");
            runFor(1100);
            auto* ok = editor.findChild<QPushButton*>("editProfCommit");
            QTest::mouseClick(ok, Qt::LeftButton);
            runFor(300);
            stayedOpen = editor.isVisible();
            heldNote = note->text();
            EXPECT_EQ(group->text(), german ? "9" : "6");
            if (editor.isVisible()) QTest::mouseClick(ok, Qt::LeftButton);
        }));
        EXPECT_TRUE(stayedOpen) << "OK on a refusal keeps the editor open";
        EXPECT_EQ(heldNote, "Group: '2*x' is not a number.");
        EXPECT_EQ(fixture->mUniverse(), german ? 5 : 3);
        EXPECT_EQ(fixture->mGroup(), german ? 9 : 6);
        EXPECT_FLOAT_EQ(fixture->mLevel(), german ? 0.5f : 0.25f);
        ASSERT_TRUE(processUntil([&] { return p.server->payloads(239).size() > notices; }, 3000));
        ASSERT_TRUE(p.serverHasTheLastSave());
        bool editSaved = false;
        for (int i = 0; i < 2; ++i)
            editSaved = editSaved ||
                        (savedFixture(path, i).value("fix_group").toInt() == (german ? 9 : 6) &&
                         savedFixture(path, i).value("fix_univ").toInt() == (german ? 5 : 3));
        EXPECT_TRUE(editSaved) << "the server's file holds the edited fixture";

        // The re-addressing dialog on both fixtures: a start typed as a sum
        // and taken by OK moves them; a faulty one is refused by name.
        pm->selectAll();
        QString refusal;
        const char* start = german ? "3*4" : "5+6";
        const int startValue = german ? 12 : 11;
        PmFixture* lowest = nullptr;
        for (PmFixture* f : model.fixList())
            if (!lowest || std::make_pair(f->mUniverse(), f->mAddress()) <
                               std::make_pair(lowest->mUniverse(), lowest->mAddress()))
                lowest = f;

        whenModal("PmArtnetRenumber", [&](QDialog* dialog) {
            auto* fromUniv = dialog->findChild<VEditableTextField*>("fromUniv");
            auto* fromAddr = dialog->findChild<VEditableTextField*>("fromAddr");
            auto* okButton = dialog->findChild<QPushButton*>("ok");
            QTest::mouseClick(fromUniv, Qt::LeftButton);
            fromUniv->setFocus();
            QTest::keyClick(fromUniv, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(fromUniv, "1+x");
            runFor(1100);
            refusal = alertOf([&] { QTest::mouseClick(okButton, Qt::LeftButton); });
            EXPECT_TRUE(dialog->isVisible());
            QTest::mouseClick(fromAddr, Qt::LeftButton);
            fromAddr->setFocus();
            QTest::keyClick(fromAddr, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(fromAddr, start);
            runFor(1100);
            QTest::mouseClick(okButton, Qt::LeftButton);
        });
        choosePixelMapItem(window, "readdressItem");
        EXPECT_EQ(refusal, "From universe: '1+x' is not a number.");
        ASSERT_TRUE(
            processUntil([] { return QApplication::activeModalWidget() == nullptr; }, 3000));
        EXPECT_EQ(lowest->mAddress(), startValue);
        ASSERT_TRUE(p.serverHasTheLastSave());
        bool startSaved = false;
        for (int i = 0; i < 2; ++i)
            startSaved = startSaved ||
                         (savedFixture(path, i).value("fix_addr").toInt() == startValue &&
                          savedFixture(path, i).value("fix_univ").toInt() == lowest->mUniverse());
        EXPECT_TRUE(startSaved) << "the server's file holds the new start";

        // Place Multiple writes a spacing typed as a sum in its own notation.
        choosePixelMapItem(window, "placeMultipleItem");
        PmPlaceMultipleWindow* place = pm->bulkTools().placeMultipleWindow();
        ASSERT_TRUE(processUntil([&] { return place->isVisible(); }));
        activateSums(place);
        if (HasFatalFailure()) return;
        auto* hSpacing = place->findChild<VEditableTextField*>("placeHspacing");
        typeThenReturn(hSpacing, "10/4");
        EXPECT_EQ(hSpacing->text(), german ? "2,5" : "2.5");
        EXPECT_EQ(place->params().hSpacing, 2.5);
        place->close();
    }
    QLocale::setDefault(before);
}

KELO_TEST_MAIN_GUI()
