// What the Image Remap tab's fields take, typed in the program against a
// simulated server in English and German notation: a screen's active
// rectangle and texture centre, the universe and vertex tables, and the
// Quick Builder's first address. A value a field cannot hold is refused by
// the field's name with its range, nothing is stored or sent; what is taken
// is what the server receives, and what is stored is what shows.

#include "app/KeloMainWindow.h"
#include "app/KeloStatusLine.h"
#include "support/DecimalCommaLocale.h"
#include "support/ImageRemapProgramFixture.h"
#include "support/OperatorInput.h"

#include <QCheckBox>

#include <optional>
#include <tuple>

namespace {

class ImageRemapFieldRanges : public ImageRemapProgram {
protected:
    void TearDown() override {
        QLocale::setDefault(locale_);
        ImageRemapProgram::TearDown();
    }
    // The field clicked, its text typed over key by key.
    static void typeOver(QLineEdit* field, const QString& text) {
        field->window()->activateWindow();
        QApplication::setActiveWindow(field->window());
        QTest::mouseClick(field, Qt::LeftButton, {}, field->rect().center());
        ASSERT_TRUE(processUntil([&] { return field->hasFocus(); }, 3000))
            << field->objectName().toStdString();
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(field, text);
    }
    void clickPanelButton(const QString& title) {
        program->window->activateWindow();
        QApplication::setActiveWindow(program->window);
        for (QPushButton* b : panel->findChildren<QPushButton*>())
            if (b->text() == title)
                return QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
        FAIL() << title.toStdString();
    }
    static void clickOn(QWidget* w) {
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    }
    // The cell clicked, its editor opened with F2, `typed` typed over its
    // text and, after a second of ticks, Return.
    void typeIntoCell(QTableWidget* table, int row, int column, const QString& typed) {
        program->window->activateWindow();
        QApplication::setActiveWindow(program->window);
        const QRect cell = table->visualItemRect(table->item(row, column));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::keyClick(table, Qt::Key_F2);
        QLineEdit* editor = nullptr;
        ASSERT_TRUE(processUntil(
            [&] {
                editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
                return editor && table->isAncestorOf(editor);
            },
            3000));
        QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(editor, typed);
        runFor(1100);
        QTest::keyClick(editor, Qt::Key_Return);
    }

    struct Case {
        const char* locale;
        const char* field;
        const char* typed;
        const char* key;    // the screen's key afterwards, stored and served
        const char* value;  // null: refused, the key as it was
        const char* said;
    };
    // Each case typed into its field of the screen shown in the outline as
    // `label`, screen `index` of the first configuration, and Return
    // pressed: a refusal is said, sends nothing, and keeps the keys in the
    // field, which shows what is stored; a value taken is stored and served.
    template <size_t N>
    void typeCases(const char* label, int index, const Case (&cases)[N]) {
        selectInOutline(QString::fromLatin1(label));
        const PlistNode::Ptr screen = panel->editItem();
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.locale) + " " + c.field + " " + c.typed);
            QLocale::setDefault(QLocale(QString::fromLatin1(c.locale)));
            ASSERT_TRUE(processUntil([&] { return editsAcknowledged(); }, 8000));
            const QString stored = screen->stringValue(c.key);
            const QVariant wasServed = servedScreen(0, index).value(c.key);
            const size_t edits = editsServed();
            auto* field = child<QLineEdit>(c.field);
            const QString shown = field->text();
            typeOver(field, QString::fromLatin1(c.typed));
            runFor(1100);
            QTest::keyClick(field, Qt::Key_Return);
            if (!c.value) {
                EXPECT_EQ(program->window->statusLine()->text().toStdString(), c.said);
                EXPECT_EQ(field->text(), shown);
                EXPECT_EQ(QApplication::focusWidget(), field);
                EXPECT_EQ(field->selectedText(), shown);
                EXPECT_EQ(screen->stringValue(c.key), stored);
                runFor(700);
                EXPECT_EQ(editsServed(), edits);
                EXPECT_EQ(servedScreen(0, index).value(c.key), wasServed);
                continue;
            }
            EXPECT_EQ(screen->stringValue(c.key).toStdString(), c.value);
            ASSERT_TRUE(processUntil(
                [&] { return servedScreen(0, index).value(c.key).toString() == c.value; }, 8000))
                << servedScreen(0, index).value(c.key).toString().toStdString();
        }
    }

    const QLocale locale_;
};

// Active width 1e9 or -5 and texture centre x 1e9 went to the server
// without a word. Each refusal names the field and its range, sends
// nothing, and keeps the keys in the field, which shows what is stored.
TEST_F(ImageRemapFieldRanges, ActiveRectangleAndTextureCentreHoldToTheTexture) {
    const Case cases[] = {
        {"en_US", "toActWidth", "1e9", "activeRect", nullptr,
         "Active width: '1e9' is outside 1 to 16384."},
        {"en_US", "toActWidth", "-5", "activeRect", nullptr,
         "Active width: '-5' is outside 1 to 16384."},
        {"en_US", "toActHeight", "0", "activeRect", nullptr,
         "Active height: '0' is outside 1 to 16384."},
        {"en_US", "toActHeight", "16385", "activeRect", nullptr,
         "Active height: '16385' is outside 1 to 16384."},
        {"en_US", "toActLeft", "1e9", "activeRect", nullptr,
         "Active left: '1e9' is outside -8192 to 24576."},
        {"en_US", "toActTop", "-9000", "activeRect", nullptr,
         "Active top: '-9000' is outside -8192 to 24576."},
        {"en_US", "toActWidth", "16384", "activeRect", "{{40, 40}, {16384, 150}}", ""},
        {"en_US", "toActLeft", "-100", "activeRect", "{{-100, 40}, {16384, 150}}", ""},
        {"en_US", "toTexCntrX", "1e9", "tcentre", nullptr,
         "Texture centre x: '1e9' is outside -8192 to 24576."},
        {"en_US", "toTexCntrY", "-8193", "tcentre", nullptr,
         "Texture centre y: '-8193' is outside -8192 to 24576."},
        {"en_US", "toTexCntrX", "100.25", "tcentre", "{100.25, 0}", ""},
        {"de_DE", "toActWidth", "1e9", "activeRect", nullptr,
         "Active width: '1e9' is outside 1 to 16384."},
        {"de_DE", "toActWidth", "0,5", "activeRect", nullptr,
         "Active width: '0,5' is outside 1 to 16384."},
        {"de_DE", "toActHeight", "150,5", "activeRect", "{{-100, 40}, {16384, 150.5}}", ""},
        {"de_DE", "toTexCntrX", "24576,5", "tcentre", nullptr,
         "Texture centre x: '24576,5' is outside -8192 to 24576."},
        {"de_DE", "toTexCntrY", "-12,5", "tcentre", "{100.25, -12.5}", ""},
    };
    typeCases("[0] Left", 0, cases);
    if (HasFatalFailure()) return;
    const PlistNode::Ptr screen = panel->editItem();
    // Linked, a texture rectangle is the active one too: a texture width of
    // 0 would make a screen of no area.
    QLocale::setDefault(QLocale(QStringLiteral("en_US")));
    auto* link = child<QPushButton>("toLinkButton");
    QTest::mouseClick(link, Qt::LeftButton, {}, link->rect().center());
    ASSERT_TRUE(link->isChecked());
    ASSERT_TRUE(processUntil([&] { return editsAcknowledged(); }, 8000));
    const size_t edits = editsServed();
    const QVariantMap before = servedScreen(0, 0);
    auto* width = child<QLineEdit>("toTexWidth");
    typeOver(width, "0");
    runFor(1100);
    QTest::keyClick(width, Qt::Key_Return);
    EXPECT_EQ(program->window->statusLine()->text().toStdString(),
              "Texture width: '0' is outside 1 to 16384.");
    EXPECT_EQ(QApplication::focusWidget(), width);
    runFor(700);
    EXPECT_EQ(editsServed(), edits);
    EXPECT_EQ(servedScreen(0, 0), before);
    EXPECT_EQ(screen->stringValue("activeRect"), "{{-100, 40}, {16384, 150.5}}");
    shot("FieldRanges");
}

// The position centre took any 32-bit value (1e9) and sent it live, the
// texture width and height took -5 and 0, and the texture left and top
// -8193 and 24577: they hold to the texture centre's range and to 1-16384,
// as the active rectangle does. Past 16384 a texture size stops at the
// limit with the size-limit sheet.
TEST_F(ImageRemapFieldRanges, PositionCentreAndTextureSizeHoldToTheirRanges) {
    const Case cases[] = {
        {"en_US", "toPosCntrX", "1e9", "pcentre", nullptr,
         "Position centre x: '1e9' is outside -8192 to 24576."},
        {"en_US", "toPosCntrY", "-8193", "pcentre", nullptr,
         "Position centre y: '-8193' is outside -8192 to 24576."},
        {"en_US", "toPosCntrX", "24576", "pcentre", "{24576, 0}", ""},
        {"de_DE", "toPosCntrY", "-12,5", "pcentre", "{24576, -12.5}", ""},
        {"de_DE", "toPosCntrY", "-8192,5", "pcentre", nullptr,
         "Position centre y: '-8192,5' is outside -8192 to 24576."},
        {"en_US", "toTexWidth", "-5", "texRect", nullptr,
         "Texture width: '-5' is outside 1 to 16384."},
        {"en_US", "toTexHeight", "0", "texRect", nullptr,
         "Texture height: '0' is outside 1 to 16384."},
        {"en_US", "toTexHeight", "1-1", "texRect", nullptr,
         "Texture height: '1-1' (0) is outside 1 to 16384."},
        {"de_DE", "toTexWidth", "0,5", "texRect", nullptr,
         "Texture width: '0,5' is outside 1 to 16384."},
        {"en_US", "toTexWidth", "1", "texRect", "{{200, 0}, {1, 150}}", ""},
        {"de_DE", "toTexHeight", "16384", "texRect", "{{200, 0}, {1, 16384}}", ""},
        {"en_US", "toTexLeft", "1e9", "texRect", nullptr,
         "Texture left: '1e9' is outside -8192 to 24576."},
        {"en_US", "toTexLeft", "24577", "texRect", nullptr,
         "Texture left: '24577' is outside -8192 to 24576."},
        {"en_US", "toTexTop", "-8193", "texRect", nullptr,
         "Texture top: '-8193' is outside -8192 to 24576."},
        {"de_DE", "toTexTop", "-8192,5", "texRect", nullptr,
         "Texture top: '-8192,5' is outside -8192 to 24576."},
        {"en_US", "toTexLeft", "24576", "texRect", "{{24576, 0}, {1, 16384}}", ""},
        {"de_DE", "toTexTop", "-8192", "texRect", "{{24576, -8192}, {1, 16384}}", ""},
    };
    typeCases("[1] Centre", 1, cases);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join('|').toStdString();
    // Past the limit: the limit, said by the sheet.
    QLocale::setDefault(QLocale(QStringLiteral("en_US")));
    auto* width = child<QLineEdit>("toTexWidth");
    typeOver(width, "20000");
    runFor(1100);
    QTest::keyClick(width, Qt::Key_Return);
    EXPECT_EQ(alerts, QStringList{"The value you entered is too large!"});
    EXPECT_EQ(width->text(), "16384");
    ASSERT_TRUE(processUntil(
        [&] {
            return servedScreen(0, 1).value("texRect").toString() ==
                   "{{24576, -8192}, {16384, 16384}}";
        },
        8000))
        << servedScreen(0, 1).value("texRect").toString().toStdString();
}

// A refusal stood on the status line for its full time after the next value
// was taken ("Active width: 'abc' is not a number." 3.5 s after 201 was
// stored). It goes once a value is taken, in that field or another.
TEST_F(ImageRemapFieldRanges, ARefusalLeavesTheStatusLineOnceAValueIsTaken) {
    const struct {
        const char* refusedIn;
        const char* typo;
        const char* said;
        const char* takenIn;
        const char* value;
    } cases[] = {
        {"toActWidth", "abc", "Active width: 'abc' is not a number.", "toActWidth", "201"},
        {"toTexCntrX", "1e9", "Texture centre x: '1e9' is outside -8192 to 24576.", "toActHeight",
         "151"},
        {"toAddress", "0", "Address: '0' is outside 1 to 1048577.", "toOffset", "2"},
    };
    const KeloStatusLine* status = program->window->statusLine();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refusedIn);
        selectInOutline(std::string(c.refusedIn) == "toAddress" ? "[0] Control" : "[1] Centre");
        auto* refused = child<QLineEdit>(c.refusedIn);
        typeOver(refused, QString::fromLatin1(c.typo));
        runFor(1100);
        QTest::keyClick(refused, Qt::Key_Return);
        ASSERT_EQ(status->text().toStdString(), c.said);
        auto* taken = child<QLineEdit>(c.takenIn);
        typeOver(taken, QString::fromLatin1(c.value));
        runFor(1100);
        QTest::keyClick(taken, Qt::Key_Return);
        EXPECT_EQ(taken->text().toStdString(), c.value);
        EXPECT_TRUE(processUntil([&] { return status->text().isEmpty(); }, 500))
            << status->text().toStdString();
    }
}

// The universe and vertex tables said a refusal without its field ("'abc'
// is not a number."), where every other field names its own, and the
// vertex table took any place (1e9, -8193, 24577) and sent it live. They
// name their column as its header reads and hold places to where the
// rectangles' fields do; nothing is stored or sent, and the cell shows what
// is stored. The edge of that range is taken and served.
TEST_F(ImageRemapFieldRanges, TableRefusalsNameTheirColumn) {
    const struct {
        const char* select;  // null: the universes, shown with any selection
        const char* table;
        int row, column;
        const char* typed;
        const char* said;
    } cases[] = {
        {nullptr, "toUniverses", 1, 0, "abc", "Universes: 'abc' is not a number."},
        {nullptr, "toUniverses", 2, 0, "64000", "Universes: '64000' is outside 0 to 63999."},
        {"[0] Triangle", "toVertexTable", 0, 0, "abc", "x: 'abc' is not a number."},
        {"[0] Triangle", "toVertexTable", 1, 4, "4*", "v: '4*' is not a number."},
        {"[0] Triangle", "toVertexTable", 0, 1, "1e9", "y: '1e9' is outside -8192 to 24576."},
        {"[0] Triangle", "toVertexTable", 1, 0, "-8193", "x: '-8193' is outside -8192 to 24576."},
        {"[0] Triangle", "toVertexTable", 2, 3, "24577", "u: '24577' is outside -8192 to 24576."},
    };
    const KeloStatusLine* status = program->window->statusLine();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.table) + " " + c.typed);
        if (c.select) selectInOutline(QString::fromLatin1(c.select));
        ASSERT_TRUE(processUntil([&] { return editsAcknowledged(); }, 8000));
        const size_t edits = editsServed();
        auto* table = child<QTableWidget>(c.table);
        const QString shown = table->item(c.row, c.column)->text();
        typeIntoCell(table, c.row, c.column, QString::fromLatin1(c.typed));
        if (HasFatalFailure()) return;
        // The cell's editor hands its text over once the key is done with.
        processUntil([&] { return status->text() == QLatin1String(c.said); }, 2000);
        EXPECT_EQ(status->text().toStdString(), c.said);
        EXPECT_EQ(table->item(c.row, c.column)->text(), shown);
        runFor(700);
        EXPECT_EQ(editsServed(), edits);
    }
    // The range's edges are places like any other.
    auto* vertices = child<QTableWidget>("toVertexTable");
    const auto servedCorner = [&](int row) {
        return servedScreen(1, 0).value("vertices").toList().value(row).toString();
    };
    for (const auto& [row, column, typed, corner] :
         {std::tuple{2, 0, "24576", "{24576,420"}, std::tuple{0, 1, "-8192", "{100,-8192"}}) {
        SCOPED_TRACE(typed);
        ASSERT_TRUE(processUntil([&] { return editsAcknowledged(); }, 8000));
        typeIntoCell(vertices, row, column, QString::fromLatin1(typed));
        if (HasFatalFailure()) return;
        EXPECT_TRUE(processUntil(
            [&, row = row, corner = corner] { return servedCorner(row).startsWith(corner); }, 8000))
            << servedCorner(row).toStdString();
        EXPECT_EQ(vertices->item(row, column)->text().toStdString(), typed);
    }
}

// The universe cell refused "4+5" as not a number, where every other number
// field takes a sum. Typed with the keys, the sum is the universe stored
// and served.
TEST_F(ImageRemapFieldRanges, TheUniverseCellTakesASum) {
    const struct {
        int row;
        const char* typed;
        QStringList universes;
    } cases[] = {
        {2, "4+5", {"0", "3", "9"}},
        {1, "2^3", {"0", "8", "9"}},
    };
    auto* table = child<QTableWidget>("toUniverses");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        ASSERT_TRUE(processUntil([&] { return editsAcknowledged(); }, 8000));
        typeIntoCell(table, c.row, 0, QString::fromLatin1(c.typed));
        if (HasFatalFailure()) return;
        EXPECT_TRUE(processUntil([&] { return universes() == c.universes; }, 2000))
            << universes().join(',').toStdString();
        EXPECT_TRUE(processUntil(
            [&] { return served().value("universes").toStringList() == c.universes; }, 8000))
            << served().value("universes").toStringList().join(',').toStdString();
    }
    EXPECT_TRUE(program->window->statusLine()->text().isEmpty())
        << program->window->statusLine()->text().toStdString();
}

// The vertex and universe tables said a refusal on the status line alone,
// never in the log, and a field's refusal was logged in the operator's
// notation ("(2,5)" in German). Typed with the keys, a sum in a table is
// the number it makes, stored and served; every refusal is said in the
// operator's notation and logged with its result in C notation, the typed
// text as typed.
TEST_F(ImageRemapFieldRanges, SumsInTheTablesAndRefusalsLoggedInCNotation) {
    const struct {
        const char* locale;
        const char* select;  // null: the universes, shown with any selection
        const char* where;   // a table, or a field
        int row, column;
        const char* typed;
        const char* shown;  // the cell afterwards, when taken
        const char* said;   // null: taken
        const char* logged;
    } cases[] = {
        {"de_DE", "[0] Triangle", "toVertexTable", 0, 0, "100+0,5", "100,5", nullptr, nullptr},
        {"en_US", "[0] Triangle", "toVertexTable", 0, 1, "300/2", "150", nullptr, nullptr},
        {"de_DE", "[0] Triangle", "toVertexTable", 1, 3, "24576+0,5", nullptr,
         "u: '24576+0,5' (24576,5) is outside -8192 to 24576.",
         "u: '24576+0,5' (24576.5) is outside -8192 to 24576."},
        {"de_DE", nullptr, "toUniverses", 1, 0, "10/4", nullptr,
         "Universes: '10/4' (2,5) is not a whole number.",
         "Universes: '10/4' (2.5) is not a whole number."},
        {"de_DE", "[0] Left", "toActWidth", 0, 0, "0,25*2", nullptr,
         "Active width: '0,25*2' (0,5) is outside 1 to 16384.",
         "Active width: '0,25*2' (0.5) is outside 1 to 16384."},
    };
    const KeloStatusLine* status = program->window->statusLine();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " " + c.where + " " + c.typed);
        QLocale::setDefault(QLocale(QString::fromLatin1(c.locale)));
        if (c.select) selectInOutline(QString::fromLatin1(c.select));
        ASSERT_TRUE(processUntil([&] { return editsAcknowledged(); }, 8000));
        const size_t edits = editsServed();
        auto* table = panel->findChild<QTableWidget*>(QString::fromLatin1(c.where));
        const QString before = table ? table->item(c.row, c.column)->text() : QString();
        // The log is read once the refusal is said, before any check prints.
        std::optional<LogCapture> log(std::in_place);
        if (table) {
            typeIntoCell(table, c.row, c.column, QString::fromLatin1(c.typed));
        } else {
            auto* field = child<QLineEdit>(c.where);
            typeOver(field, QString::fromLatin1(c.typed));
            runFor(1100);
            QTest::keyClick(field, Qt::Key_Return);
        }
        if (c.said) processUntil([&] { return status->text() == QLatin1String(c.said); }, 2000);
        const QString logged = QString::fromUtf8(log->text());
        log.reset();
        if (HasFatalFailure()) return;
        if (!c.said) {
            // The server holds the number in C notation.
            const auto served = [&] {
                return servedScreen(1, 0).value("vertices").toList().value(c.row).toString();
            };
            const QString wanted = QString::fromLatin1(c.shown).replace(',', '.');
            EXPECT_TRUE(processUntil(
                [&] { return served().remove('{').split(',').value(c.column) == wanted; }, 8000))
                << served().toStdString();
            EXPECT_EQ(table->item(c.row, c.column)->text().toStdString(), c.shown);
            EXPECT_TRUE(status->text().isEmpty()) << status->text().toStdString();
            continue;
        }
        EXPECT_EQ(status->text().toStdString(), c.said);
        if (table) {
            EXPECT_EQ(table->item(c.row, c.column)->text(), before);
        }
        EXPECT_TRUE(logged.contains(QStringLiteral("Image Remap field refused: ") + c.logged))
            << logged.toStdString();
        runFor(700);
        EXPECT_EQ(editsServed(), edits);
    }
}

// The vertex table showed a stored 100.5 as 101, while the outline showed
// 100.5, and the centres showed tenths (12.34 as 12.3). Typed with the keys
// in each notation, the cell and the field show what is stored (at most six
// decimals, in that notation), and so they do when the screen is chosen
// again; the server holds the same.
TEST_F(ImageRemapFieldRanges, StoredFractionsShowAsStored) {
    const struct {
        bool german;
        const char* x;       // typed into the first vertex's x, and shown
        const char* vertex;  // that vertex stored and served
        const char* centre;  // typed into the position centre's x, and shown
        const char* pcentre;
    } cases[] = {
        {false, "100.5", "{100.5,300,0,100,300}", "12.34", "{12.34, 0}"},
        {true, "200,25", "{200.25,300,0,100,300}", "-7,125", "{-7.125, 0}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        std::optional<DecimalCommaLocale> german;
        QLocale::setDefault(QLocale::c());
        if (c.german) {
            german.emplace();
            if (!german->active()) {
                if (DecimalCommaLocale::required()) FAIL() << "de_DE.UTF-8 is not generated here";
                GTEST_SKIP() << "SKIPPED LOUDLY: de_DE.UTF-8 is not generated on this machine";
            }
        }
        selectInOutline("[0] Triangle");
        ASSERT_TRUE(processUntil([&] { return editsAcknowledged(); }, 8000));
        auto* vertices = child<QTableWidget>("toVertexTable");
        typeIntoCell(vertices, 0, 0, QString::fromLatin1(c.x));
        if (HasFatalFailure()) return;
        EXPECT_TRUE(processUntil(
            [&] {
                return servedScreen(1, 0).value("vertices").toList().value(0).toString() ==
                       c.vertex;
            },
            8000))
            << servedScreen(1, 0).value("vertices").toList().value(0).toString().toStdString();
        auto* centre = child<QLineEdit>("toPosCntrX");
        typeOver(centre, QString::fromLatin1(c.centre));
        runFor(1100);
        QTest::keyClick(centre, Qt::Key_Return);
        EXPECT_TRUE(
            processUntil([&] { return servedScreen(1, 0).value("pcentre") == c.pcentre; }, 8000))
            << servedScreen(1, 0).value("pcentre").toString().toStdString();
        const auto shown = [&](const char* when) {
            SCOPED_TRACE(when);
            EXPECT_EQ(vertices->item(0, 0)->text().toStdString(), c.x);
            EXPECT_EQ(centre->text().toStdString(), c.centre);
        };
        shown("typed");
        selectInOutline("[0] Left");
        selectInOutline("[0] Triangle");
        shown("chosen again");
    }
    shot("StoredFractions");
}

// The Quick Builder made a configuration of texture width 20000, or of a
// global surface 20000 wide, and sent the whole document with it, while the
// editor then showed 16384. Its fields take what the editor's own fields
// take: a refusal names the field under the preview and in the alert of
// Make Array, and nothing is made or sent. What is taken is what the editor
// shows and the server holds.
TEST_F(ImageRemapFieldRanges, QuickBuilderSizesHoldToWhatTheEditorTakes) {
    const int configs = served().value("configurations").toList().size();
    const struct {
        const char* field;
        const char* typed;
        const char* said;    // empty: taken
        const char* editor;  // the editor's field that shows it afterwards
        const char* key;
        const char* value;
    } cases[] = {
        {"toTextureWidth", "20000", "Texture width: '20000' is outside 0 to 16384.", nullptr,
         nullptr, nullptr},
        {"toGsWidth", "20000", "Global surface width: '20000' is outside 0 to 16384.", nullptr,
         nullptr, nullptr},
        {"toGsHeight", "16384+1", "Global surface height: '16384+1' (16385) is outside 0 to 16384.",
         nullptr, nullptr, nullptr},
        {"toTextureHeight", "-1", "Texture height: '-1' is outside 0 to 16384.", nullptr, nullptr,
         nullptr},
        {"toOriginX", "-9000", "Origin X: '-9000' is outside -8192 to 24576.", nullptr, nullptr,
         nullptr},
        {"toScreenHeight", "20000", "Screen height: '20000' is outside 1 to 16384.", nullptr,
         nullptr, nullptr},
        {"toTextureWidth", "16384", "", "toConfigSize12", "texSize", "{16384, 480}"},
        {"toGsWidth", "16384", "", "toConfigSize14", "displaySize", "{16384, 480}"},
    };
    int made = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + c.typed);
        const size_t edits = editsServed();
        const bool refused = *c.said != 0;
        bool ran = false;
        whenModal("ImageRemapQuickBuilder", [&](QDialog* dialog) {
            // A step that fails leaves the dialog open: closed, the test can end.
            QTimer::singleShot(20000, dialog, [dialog] { dialog->reject(); });
            auto* field = dialog->findChild<QLineEdit*>(c.field);
            ASSERT_NE(field, nullptr);
            alerts.clear();
            alertTexts.clear();
            typeOver(field, QString::fromLatin1(c.typed));
            runFor(1100);
            QTest::keyClick(field, Qt::Key_Tab);
            EXPECT_EQ(dialog->findChild<QLabel*>("toRefusal")->text().toStdString(), c.said);
            clickOn(dialog->findChild<QPushButton*>("toMakeArrayButton"));
            if (refused) {
                processUntil([&] { return !alerts.isEmpty(); }, 2000);
                EXPECT_EQ(alerts, QStringList{"Cannot Create Configuration"});
                EXPECT_EQ(alertTexts, QStringList{QString::fromLatin1(c.said)});
                EXPECT_TRUE(dialog->isVisible());
                EXPECT_EQ(field->text().toStdString(), c.typed);
                clickOn(dialog->findChild<QPushButton*>("toCancelButton"));
            }
            ran = true;
        });
        clickPanelButton("Quick Builder...");
        ASSERT_TRUE(ran);
        if (refused) {
            runFor(700);
            EXPECT_EQ(panel->editor().document()->value("configurations")->count(), configs + made);
            EXPECT_EQ(served().value("configurations").toList().size(), configs + made);
            EXPECT_EQ(editsServed(), edits);
            continue;
        }
        ++made;
        const PlistNode::Ptr config =
            panel->editor().document()->value("configurations")->at(configs + made - 1);
        ASSERT_TRUE(config);
        EXPECT_EQ(config->stringValue(c.key).toStdString(), c.value);
        ASSERT_TRUE(processUntil(
            [&] {
                return served()
                           .value("configurations")
                           .toList()
                           .value(configs + made - 1)
                           .toMap()
                           .value(c.key) == c.value;
            },
            8000));
        // The editor shows what was made.
        selectInOutline(QStringLiteral("[%1]").arg(configs + made, 3, 10, QChar('0')));
        ASSERT_EQ(panel->editType(), 1);
        EXPECT_EQ(child<QLineEdit>(c.editor)->text(), "16384");
    }
}

// In the Quick Builder a value taken in another field, or a click into
// one, took the red refusal away while the refused field still held its
// text. The refusal stays while a field holds one: the field just left's
// own, else the first still refused; mended, it goes.
TEST_F(ImageRemapFieldRanges, QuickBuilderKeepsARefusalWhileAFieldHoldsIt) {
    bool ran = false;
    std::vector<std::string> said;
    whenModal("ImageRemapQuickBuilder", [&](QDialog* dialog) {
        // A step that fails leaves the dialog open: closed, the test can end.
        QTimer::singleShot(20000, dialog, [dialog] { dialog->reject(); });
        const auto leave = [&](const char* name, const char* typed) {
            auto* field = dialog->findChild<QLineEdit*>(name);
            ASSERT_NE(field, nullptr) << name;
            if (typed) {
                typeOver(field, QString::fromLatin1(typed));
                runFor(1100);
                QTest::keyClick(field, Qt::Key_Tab);
            } else {
                clickOn(field);
                runFor(300);
            }
            said.push_back(dialog->findChild<QLabel*>("toRefusal")->text().toStdString());
        };
        leave("toTextureWidth", "20000");
        leave("toOriginX", "5");
        leave("toScreenWidth", nullptr);
        leave("toArrayRows", nullptr);
        leave("toGsHeight", "abc");
        leave("toGsHeight", "480");
        leave("toTextureWidth", "640");
        clickOn(dialog->findChild<QPushButton*>("toCancelButton"));
        ran = true;
    });
    clickPanelButton("Quick Builder...");
    ASSERT_TRUE(ran);
    const std::string width = "Texture width: '20000' is outside 0 to 16384.";
    const std::vector<std::string> expected = {
        width, width, width, width, "Global surface height: 'abc' is not a number.", width, ""};
    EXPECT_EQ(said, expected);
}

// Address 0 in the Quick Builder made a control at address -1, which the
// document check then refused: the whole document no longer loaded from
// the server. The field counts from 1; what it makes reaches the server
// and loads again.
TEST_F(ImageRemapFieldRanges, QuickBuilderAddressCountsFromOne) {
    const int configs = served().value("configurations").toList().size();
    const struct {
        const char* locale;
        const char* typed;
        int address;  // of the first control; -1: refused
        const char* said;
    } cases[] = {
        {"en_US", "0", -1, "Address: '0' is outside 1 to 99999."},
        {"en_US", "-1", -1, "Address: '-1' is outside 1 to 99999."},
        {"de_DE", "0", -1, "Address: '0' is outside 1 to 99999."},
        {"de_DE", "1,5", -1, "Address: '1,5' is not a whole number."},
        {"en_US", "1", 0, ""},
        {"de_DE", "512", 511, ""},
    };
    int made = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " " + c.typed);
        QLocale::setDefault(QLocale(QString::fromLatin1(c.locale)));
        const size_t edits = editsServed();
        bool ran = false;
        whenModal("ImageRemapQuickBuilder", [&](QDialog* dialog) {
            // A step that fails leaves the dialog open: closed, the test can end.
            QTimer::singleShot(20000, dialog, [dialog] { dialog->reject(); });
            auto* controls = dialog->findChild<QCheckBox*>();
            ASSERT_NE(controls, nullptr);
            QTest::mouseClick(controls, Qt::LeftButton, {}, QPoint(8, controls->height() / 2));
            // The first control row's parameter, chosen with the keys.
            QComboBox* parameter = nullptr;
            for (QComboBox* box : dialog->findChildren<QComboBox*>())
                if (!parameter && box->itemText(0) == "None") parameter = box;
            ASSERT_NE(parameter, nullptr);
            parameter->setFocus();
            QTest::keyClick(parameter, Qt::Key_Down);
            auto* address = dialog->findChild<QLineEdit*>("toAddress");
            ASSERT_NE(address, nullptr);
            ASSERT_TRUE(address->isEnabled());
            alerts.clear();
            alertTexts.clear();
            typeOver(address, QString::fromLatin1(c.typed));
            runFor(1100);
            QTest::keyClick(address, Qt::Key_Tab);
            EXPECT_EQ(dialog->findChild<QLabel*>("toRefusal")->text().toStdString(), c.said);
            clickOn(dialog->findChild<QPushButton*>("toMakeArrayButton"));
            if (c.address < 0) {
                processUntil([&] { return !alerts.isEmpty(); }, 2000);
                EXPECT_EQ(alertTexts, QStringList{QString::fromLatin1(c.said)});
                EXPECT_TRUE(dialog->isVisible());
                clickOn(dialog->findChild<QPushButton*>("toCancelButton"));
            }
            ran = true;
        });
        clickPanelButton("Quick Builder...");
        ASSERT_TRUE(ran);
        if (c.address < 0) {
            runFor(700);
            EXPECT_EQ(panel->editor().document()->value("configurations")->count(), configs + made);
            EXPECT_EQ(editsServed(), edits);
            continue;
        }
        ++made;
        const auto firstControl = [&](const QVariantMap& doc) {
            return doc.value("configurations")
                .toList()
                .value(configs + made - 1)
                .toMap()
                .value("screens")
                .toList()
                .value(0)
                .toMap()
                .value("controls")
                .toList()
                .value(0)
                .toMap();
        };
        EXPECT_EQ(panel->editor()
                      .document()
                      ->value("configurations")
                      ->at(configs + made - 1)
                      ->value("screens")
                      ->at(0)
                      ->value("controls")
                      ->at(0)
                      ->integerValue("address", -9),
                  c.address);
        ASSERT_TRUE(processUntil([&] { return firstControl(served()).contains("address"); }, 8000));
        EXPECT_EQ(firstControl(served()).value("address").toInt(), c.address);
    }
    // The server's document loads again whole, the made configurations in it.
    rereadThroughTheOutputsTab();
    if (HasFatalFailure()) return;
    EXPECT_EQ(panel->editor().document()->value("configurations")->count(), configs + made);
}

}  // namespace

KELO_TEST_MAIN_GUI()
