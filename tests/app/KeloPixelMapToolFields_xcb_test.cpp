// The Pixel Map tool windows in a live session of the program: typed text
// that is no number, not finite or outside what it sets is refused where it
// is typed. The window stays open and says why, the field shows its last
// value again, and the document, its undo steps and the server's file stay
// as they were.

#include "app/KeloStatusLine.h"
#include "app/PixelMapProgram.h"
#include "hud/windows/KlLogUI.h"
#include "app/TypedSums.h"
#include "hud/controls/VEditableTextField.h"
#include "pixelmap/editor/PmTablesPanel.h"
#include "pixelmap/tools/PmBulkTools.h"
#include "pixelmap/tools/PmFixtureRename.h"
#include "pixelmap/tools/PmGeometryToolsWindow.h"
#include "pixelmap/tools/PmPlaceMultipleWindow.h"
#include "support/LoopbackNamespace.h"
#include "support/PixelTestSupport.h"
#include "support/OperatorInput.h"
#include "support/TestMain.h"

#include <QCheckBox>
#include <QDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QTableView>
#include <QTest>

#include <functional>
#include <tuple>

namespace {

using namespace pmprogram;

}  // namespace

namespace toolfields {

template <typename T>
T* child(QWidget* w, const char* name) {
    T* found = w->findChild<T*>(name);
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// Text typed into a field as the operator does: a click into it, all of it
// replaced, then (after a second of the program's tick and the server link)
// `finish` presses Return or a button. Answers the text of the alert that
// brings, which is answered with its button.
QString typeAndFinish(VEditableTextField* field, const char* typed,
                      const std::function<void()>& finish) {
    QTest::mouseClick(field, Qt::LeftButton);
    field->setFocus();
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(field, typed);
    processUntil([] { return false; }, 1100);
    return alertOf(finish);
}

}  // namespace toolfields

TEST(PixelMapToolFieldsInTheProgram, FaultyNumbersAreRefusedWhereTyped) {
    using namespace toolfields;
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    Program p;
    p.startLive(uint16_t(58600 + 3 * __LINE__));
    if (HasFatalFailure()) return;
    PixelMapUI* ui = p.pm;
    PixelMapModel& model = ui->model();
    ui->selectContextNum(1, true);
    ui->selectAll();
    const auto& fixtures = model.selectedContext()->fixtures();
    ASSERT_EQ(fixtures.size(), 2u);
    auto patch = [&] {
        std::vector<std::tuple<int, int, double, QString>> list;
        for (const auto& f : fixtures)
            list.emplace_back(f->mUniverse(), f->mAddress(), f->mPosition().x(), f->mFixName());
        return list;
    };
    const auto before = patch();
    const int steps = model.undoManager().count();
    const size_t notices = p.server->payloads(239).size();
    KeloMainWindow* window = p.program->window;

    // Re-addressing: Return in a field and OK each refuse; Cancel then
    // writes nothing.
    struct Case {
        const char* field;
        const char* typed;
        bool ok;  // pressed with OK instead of Return
        const char* refusal;
    };
    const Case readdress[] = {
        {"fromAddr", "12abc", false, "From address: '12abc' is not a number."},
        {"fromAddr", "600", false, "From address: '600' is outside 1 to 512."},
        {"fromUniv", "nan", true, "From universe: 'nan' is not a finite number."},
        {"fromUniv", "40000", true, "From universe: '40000' is outside 0 to 32767."},
        {"fixtureOffset", "abc", true, "Gap between fixtures: 'abc' is not a number."},
    };
    bool stayedOpen = true;
    whenModal("PmArtnetRenumber", [&](QDialog* dialog) {
        for (const Case& c : readdress) {
            auto* field = child<VEditableTextField>(dialog, c.field);
            const QString shown = field->text();
            const QString refusal = typeAndFinish(field, c.typed, [&] {
                if (c.ok)
                    QTest::mouseClick(child<QPushButton>(dialog, "ok"), Qt::LeftButton);
                else
                    QTest::keyClick(field, Qt::Key_Return);
            });
            EXPECT_EQ(refusal, c.refusal) << c.typed;
            EXPECT_EQ(field->text(), shown) << c.typed;
            stayedOpen = stayedOpen && dialog->isVisible();
        }
        // A sum taken shows as the gap it gave.
        auto* gap = child<VEditableTextField>(dialog, "fixtureOffset");
        QTest::mouseClick(gap, Qt::LeftButton);
        QTest::keyClick(gap, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(gap, "1+1");
        processUntil([] { return false; }, 1100);
        QTest::keyClick(gap, Qt::Key_Return);
        EXPECT_EQ(gap->text(), "2");
        QTest::mouseClick(child<QPushButton>(dialog, "cancel"), Qt::LeftButton);
    });
    choosePixelMapItem(window, "readdressItem");
    EXPECT_TRUE(stayedOpen);

    // Rename: a number pattern that is not one number refuses OK, and the
    // pattern the dialog opened with shows again.
    whenModal("PmFixtureRename", [&](QDialog* dialog) {
        child<QCheckBox>(dialog, "prefixBox")->setChecked(true);
        auto* pattern = child<VEditableTextField>(dialog, "prefixPattern");
        const QString refusal = typeAndFinish(pattern, "#1#2", [&] {
            QTest::mouseClick(child<QPushButton>(dialog, "ok"), Qt::LeftButton);
        });
        EXPECT_EQ(refusal, "Number pattern '#1#2': '1#2' is not a number.");
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(pattern->text(), "##1");
        // A reason longer than a line shows whole in the example line while
        // it is typed, none of it behind the buttons.
        const auto* example = child<QLabel>(dialog, "exampleText");
        const QString longer = typeAndFinish(pattern, "##99999999999", [&] {
            EXPECT_TRUE(example->text().contains("is outside")) << example->text().toStdString();
            EXPECT_GE(example->height(), example->heightForWidth(example->width()));
            EXPECT_LT(example->geometry().bottom(),
                      child<QPushButton>(dialog, "cancel")->geometry().top());
            QTest::mouseClick(child<QPushButton>(dialog, "ok"), Qt::LeftButton);
        });
        EXPECT_TRUE(longer.contains("is outside")) << longer.toStdString();
        EXPECT_EQ(pattern->text(), "##1");
        QTest::mouseClick(child<QPushButton>(dialog, "cancel"), Qt::LeftButton);
    });
    choosePixelMapItem(window, "renameItem");

    // Geometry tools: a faulty distance refuses the move button, a faulty
    // row count the field's Return.
    choosePixelMapItem(window, "geometryToolsItem");
    PmGeometryToolsWindow* tools = ui->bulkTools().geometryWindow();
    ASSERT_TRUE(processUntil([&] { return tools->isVisible(); }));
    auto* move = child<VEditableTextField>(tools, "moveFactor");
    EXPECT_EQ(typeAndFinish(move, "12abc",
                            [&] {
                                QTest::mouseClick(tools->button(PmGeometryTools::Tool::MoveX),
                                                  Qt::LeftButton);
                            }),
              "Move by: '12abc' is not a number.");
    EXPECT_EQ(move->text(), "0");
    auto* rows = child<VEditableTextField>(tools, "rectRows");
    EXPECT_EQ(typeAndFinish(rows, "1e400", [&] { QTest::keyClick(rows, Qt::Key_Return); }),
              "Rows: '1e400' is outside 0 to 2147483647.");
    EXPECT_EQ(rows->text(), "1");
    // The points stay "x,y" text, but each number in them is read like a
    // number field's: the distribution is refused and nothing moves.
    const struct {
        const char* field;
        const char* typed;
        bool linear;  // pressed with the Linear button instead of Return
        const char* refusal;
    } points[] = {
        {"pointA", "12abc,5", true, "Point A: '12abc' is not a number."},
        {"pointA", "abc", true, "Point A: 'abc' is not a number."},
        {"pointB", "40,nan", false, "Point B: 'nan' is not a finite number."},
        {"pointB", "1e400,0", true, "Point B: '1e400' is outside -1000000 to 1000000."},
    };
    for (const auto& c : points) {
        auto* field = child<VEditableTextField>(tools, c.field);
        const QString refusal = typeAndFinish(field, c.typed, [&] {
            if (c.linear)
                QTest::mouseClick(tools->button(PmGeometryTools::Tool::LinearDistribution),
                                  Qt::LeftButton);
            else
                QTest::keyClick(field, Qt::Key_Return);
        });
        EXPECT_EQ(refusal, c.refusal) << c.typed;
        EXPECT_EQ(field->text(), "0,0") << c.typed;
    }
    tools->close();

    // Place multiple: a faulty row count refuses the start.
    choosePixelMapItem(window, "placeMultipleItem");
    PmPlaceMultipleWindow* place = ui->bulkTools().placeMultipleWindow();
    ASSERT_TRUE(processUntil([&] { return place->isVisible(); }));
    auto* placeRows = child<VEditableTextField>(place, "placeRows");
    const QLocale locale;
    const struct {
        const char* locale;
        const char* typed;
        const char* refusal;
    } counts[] = {
        {"en_US", "2x", "rows: '2x' is not a number."},
        {"en_US", "-5", "rows: '-5' is outside 1 to 10000."},
        {"en_US", "1e9", "rows: '1e9' is outside 1 to 10000."},
        {"en_US", "2.5", "rows: '2.5' is not a whole number."},
        {"de_DE", "2,5", "rows: '2,5' is not a whole number."},
    };
    for (const auto& c : counts) {
        QLocale::setDefault(QLocale(QString::fromLatin1(c.locale)));
        EXPECT_EQ(typeAndFinish(placeRows, c.typed,
                                [&] { QTest::mouseClick(place->startButton(), Qt::LeftButton); }),
                  c.refusal);
        EXPECT_EQ(placeRows->text(), "2");
    }
    QLocale::setDefault(locale);
    EXPECT_FALSE(place->startButton()->isChecked());
    EXPECT_EQ(ui->fixtureMode(), 1);
    // A spacing below the least is refused where it is typed, under a short
    // title, and the field shows the spacing it keeps.
    auto* hSpacing = child<VEditableTextField>(place, "placeHspacing");
    QTest::mouseClick(hSpacing, Qt::LeftButton);
    hSpacing->setFocus();
    QTest::keyClick(hSpacing, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(hSpacing, "-5");
    processUntil([] { return false; }, 1100);
    QString title, text;
    whenAnyModal([&](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            title = box->windowTitle();
            text = box->text();
        }
        modal->close();
    });
    QTest::keyClick(hSpacing, Qt::Key_Return);
    EXPECT_EQ(text, "The minimum allowed value for H spacing and V spacing is -1");
    EXPECT_EQ(title, "Invalid Entry");
    EXPECT_EQ(hSpacing->text(), "0");
    QTest::mouseClick(place->startButton(), Qt::LeftButton);
    EXPECT_EQ(ui->fixtureMode(), 3);
    EXPECT_EQ(ui->bulkTools().placeMultipleWindow()->params().hSpacing, 0);
    QTest::mouseClick(place->startButton(), Qt::LeftButton);
    EXPECT_EQ(ui->fixtureMode(), 1);
    place->close();

    // The tab's highest group number: text that is no number is refused on
    // the status line (numbers are held to its limits).
    processUntil([] { return false; }, 1500);
    EXPECT_EQ(model.undoManager().count(), steps);
    EXPECT_EQ(p.server->payloads(239).size(), notices);
    auto* enable = child<QCheckBox>(ui, "enableGroups");
    ASSERT_TRUE(enable->isVisible());
    QTest::mouseClick(enable, Qt::LeftButton, {}, QPoint(8, enable->height() / 2));
    ASSERT_EQ(model.undoManager().undoText(), "Enable/Disable groups");
    ASSERT_TRUE(processUntil([&] { return p.server->payloads(239).size() > notices; }, 3000));
    const int groupSteps = model.undoManager().count();
    const size_t groupNotices = p.server->payloads(239).size();
    auto* maxGroups = child<QLineEdit>(ui, "maxGroups");
    ASSERT_TRUE(processUntil([&] { return maxGroups->isVisible(); }));
    QTest::mouseClick(maxGroups, Qt::LeftButton);
    maxGroups->setFocus();
    QTest::keyClick(maxGroups, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(maxGroups, "5000abc");
    EXPECT_EQ(maxGroups->text(), "5000abc");
    processUntil([] { return false; }, 1100);
    QTest::keyClick(maxGroups, Qt::Key_Return);
    EXPECT_EQ(window->statusLine()->text(), "Max groups: '5000abc' is not a number.");
    EXPECT_EQ(maxGroups->text(), "2000");
    // The tab's log says it whole too.
    QString logged;
    for (const KlLogEntry& entry : ui->klLogUI()->logMessages())
        if (entry.log.startsWith("Warning: ")) logged = entry.log;
    EXPECT_EQ(logged, "Warning: Max groups: '5000abc' is not a number.");
    processUntil([] { return false; }, 1500);
    EXPECT_EQ(model.undoManager().count(), groupSteps);
    EXPECT_EQ(p.server->payloads(239).size(), groupNotices);

    // The group table's cells: a group typed into the empty row is taken;
    // faulty numbers in its cells are refused with an alert, and the cell
    // shows what it had.
    QTableView* groups = ui->tables()->groupView();
    ASSERT_TRUE(
        processUntil([&] { return groups->isVisible() && groups->model()->rowCount() == 2; }));
    // The cell opens while the field still has the keyboard: leaving the
    // field unchanged is no step of its own and leaves the cell open.
    EXPECT_EQ(typeInCell(groups, 1, 0, "12", "12"), "");
    ASSERT_EQ(model.undoManager().undoText(), "Edit Group(s)");
    EXPECT_EQ(model.undoManager().count(), groupSteps + 1);
    ASSERT_TRUE(processUntil([&] { return p.server->payloads(239).size() > groupNotices; }, 3000));
    // On a busy machine an earlier save can still be on its way and send its
    // own notice: count from when the server holds the document's last save.
    ASSERT_TRUE(p.serverHasTheLastSave(10000));
    const int cellSteps = model.undoManager().count();
    const size_t cellNotices = p.server->payloads(239).size();
    const struct {
        int column;
        const char* typed;
        const char* refusal;
    } cells[] = {
        {0, "12abc", "group # must be from 1 to 2000."},
        {0, "1e400", "group # must be from 1 to 2000."},
        {1, "12abc", "'12abc' is not a number."},
        {1, "abc", "'abc' is not a number."},
        {1, "nan", "'nan' is not a finite number."},
        {1, "70000", "'70000' is outside 0 to 65535."},
        {2, "abc", "'abc' is not a number."},
        {2, "-1", "'-1' is outside 0 to 507."},
    };
    for (const auto& c : cells) {
        const QString shown = groups->model()->index(1, c.column).data().toString();
        EXPECT_EQ(typeInCell(groups, 1, c.column, c.typed, {}), c.refusal) << c.typed;
        EXPECT_EQ(groups->model()->index(1, c.column).data().toString(), shown) << c.typed;
    }
    EXPECT_EQ(groups->model()->index(1, 0).data().toString(), "12");
    processUntil([] { return false; }, 1500);
    EXPECT_EQ(model.undoManager().count(), cellSteps);
    EXPECT_EQ(p.server->payloads(239).size(), cellNotices);
    EXPECT_EQ(patch(), before);
}

// Place Multiple's H spacing: a text means one number in either locale,
// which the placement takes, or is refused with an alert naming the field;
// "5*" is no spacing of 0.
TEST(PixelMapToolFieldsInTheProgram, PlaceMultipleSpacingReadsTypedSumsAsOneNumber) {
    using namespace toolfields;
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    Program p;
    p.startLive(uint16_t(58600 + 3 * __LINE__));
    if (HasFatalFailure()) return;
    PixelMapUI* ui = p.pm;
    choosePixelMapItem(p.program->window, "placeMultipleItem");
    PmPlaceMultipleWindow* place = ui->bulkTools().placeMultipleWindow();
    ASSERT_TRUE(processUntil([&] { return place->isVisible(); }));
    auto* hSpacing = child<VEditableTextField>(place, "placeHspacing");
    const QLocale before;
    const auto restore = qScopeGuard([&] { QLocale::setDefault(before); });
    for (const char* locale : kTypedSumLocales) {
        QLocale::setDefault(QLocale(QString::fromLatin1(locale)));
        for (const TypedSum& sum : typedSums("7", 7, "999999+2", 1000001)) {
            SCOPED_TRACE(std::string(locale) + " " + sum.typed);
            const std::optional<double> meant = sum.meaning(locale);
            const bool taken = meant && *meant >= -1 && *meant <= 1000000;
            const double held = place->params().hSpacing;
            if (taken) {
                QTest::mouseClick(hSpacing, Qt::LeftButton);
                hSpacing->setFocus();
                QTest::keyClick(hSpacing, Qt::Key_A, Qt::ControlModifier);
                QTest::keyClicks(hSpacing, sum.typed);
                processUntil([] { return false; }, 1100);
                QTest::keyClick(hSpacing, Qt::Key_Return);
                EXPECT_DOUBLE_EQ(place->params().hSpacing, *meant);
                EXPECT_EQ(hSpacing->text(),
                          NumberReader::typedText(*meant, QLocale::FloatingPointShortest));
            } else {
                const QString refusal = typeAndFinish(
                    hSpacing, sum.typed, [&] { QTest::keyClick(hSpacing, Qt::Key_Return); });
                EXPECT_TRUE(refusal.startsWith(QStringLiteral("H spacing: '%1'").arg(sum.typed)))
                    << refusal.toStdString();
                EXPECT_EQ(place->params().hSpacing, held);
            }
        }
    }
    // The spacing taken is the placement's.
    QTest::mouseClick(place->startButton(), Qt::LeftButton);
    EXPECT_EQ(ui->fixtureMode(), 3);
    EXPECT_EQ(ui->bulkTools().placeMultipleWindow()->params().hSpacing, 7);
    QTest::mouseClick(place->startButton(), Qt::LeftButton);
    place->close();
}

// The Rename dialog's preview of a long name: 720 characters typed to
// append to a name of 60 with "&", quotes and accents. The dialog keeps its
// size; the preview stays one line, elided in the middle of each side so
// that the name's start and the appended text's end show.
TEST(PixelMapToolFieldsInTheProgram, TheRenamePreviewKeepsTheDialogsSizeAndIsElided) {
    using namespace toolfields;
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    Program p;
    p.startLive(uint16_t(58600 + 3 * __LINE__));
    if (HasFatalFailure()) return;
    PixelMapUI* ui = p.pm;
    ui->selectContextNum(1, true);
    const QString name = QString::fromUtf8("B\u00fchnen-Leiste \"S\u00fcd\" & Ost \u00c9clairage tr\u00e8s longue 0123456789AB");
    ASSERT_EQ(name.size(), 60);
    for (const auto& f : ui->model().selectedContext()->fixtures()) f->setMFixName(name);
    ui->selectAll();
    QString appended;
    for (int i = 0; i < 72; ++i) appended += QStringLiteral("abcdefgh%1 ").arg(i % 10);
    bool ran = false;
    whenModal("PmFixtureRename", [&](QDialog* dialog) {
        ran = true;
        auto* rename = static_cast<PmFixtureRename*>(dialog);
        auto* example = child<QLabel>(dialog, "exampleText");
        auto* append = child<VEditableTextField>(dialog, "appendText");
        processUntil([] { return false; }, 300);
        const QSize size = dialog->size();
        QTest::mouseClick(append, Qt::LeftButton);
        append->setFocus();
        QTest::keyClicks(append, appended);
        processUntil([] { return false; }, 1100);
        ASSERT_EQ(append->text(), appended);
        EXPECT_EQ(dialog->size(), size) << dialog->width() << " x " << dialog->height();
        EXPECT_EQ(rename->exampleText(), name + " => " + name + appended);
        const QString shown = example->text();
        const QFontMetrics metrics(example->font());
        EXPECT_LE(metrics.horizontalAdvance(shown), example->contentsRect().width()) << shown.toStdString();
        EXPECT_LT(example->height(), 2 * metrics.lineSpacing()) << "one line";
        EXPECT_TRUE(shown.startsWith(name.left(6))) << shown.toStdString();
        EXPECT_TRUE(shown.endsWith(appended.right(6))) << shown.toStdString();
        EXPECT_TRUE(shown.contains(" => ")) << shown.toStdString();
        EXPECT_LT(example->geometry().bottom(), child<QPushButton>(dialog, "cancel")->geometry().top());
        screenImage(*dialog).save(artefactPath("pixelmap_rename_long_preview.png"));
        QTest::mouseClick(child<QPushButton>(dialog, "cancel"), Qt::LeftButton);
    });
    choosePixelMapItem(p.program->window, "renameItem");
    EXPECT_TRUE(ran);
    for (const auto& f : ui->model().selectedContext()->fixtures()) EXPECT_EQ(f->mFixName(), name);
}

KELO_TEST_MAIN_GUI()
