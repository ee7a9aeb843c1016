// The Image Remap tab's dialogs typed into with real keys, in the program
// against a simulated server: what a field shows is what reaches the server,
// and a value a field cannot hold is refused by name with nothing sent.

#include "support/ImageRemapProgramFixture.h"
#include "support/OperatorInput.h"

namespace {

class ImageRemapDialogEntry : public ImageRemapProgram {
protected:
    QVariantList servedControls() {
        return served().value("configurations").toList().value(0).toMap().value("screens").toList().value(1)
            .toMap().value("controls").toList();
    }
    // The panel's button of that title, clicked; a dialog it opens runs
    // its loop until the steps given to whenModal close it.
    void clickPanelButton(const QString& title) {
        program->window->activateWindow();
        QApplication::setActiveWindow(program->window);
        for (QPushButton* b : panel->findChildren<QPushButton*>())
            if (b->text() == title) return QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
        FAIL() << title.toStdString();
    }
    // The field clicked, its text replaced key by key; no Return.
    static void typeOver(QLineEdit* field, const QString& text) {
        // An alert over the program may have been the active window.
        field->window()->activateWindow();
        QApplication::setActiveWindow(field->window());
        QTest::mouseClick(field, Qt::LeftButton, {}, field->rect().center());
        ASSERT_TRUE(processUntil([&] { return field->hasFocus(); }, 3000)) << field->objectName().toStdString();
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(field, text);
    }
    static void clickOn(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center()); }
};

// The start field swallowed letters and "-" and dropped digits past its
// range, and with "0" in it OK wrote the last accepted start to the server.
TEST_F(ImageRemapDialogEntry, ReAddressSendsWhatTheStartFieldShows) {
    selectInOutline("[1] Centre");
    ASSERT_EQ(panel->editType(), 2);
    const QVariantList before = servedControls();
    ASSERT_EQ(before.size(), 2);
    const size_t edits = editsServed();
    bool ran = false;
    whenModal("ImageRemapControlsRenumber", [&](QDialog* dialog) {
        auto* start = dialog->findChild<QLineEdit*>("toFromAddr");
        ASSERT_NE(start, nullptr);
        QPushButton* ok = nullptr;
        for (QPushButton* b : dialog->findChildren<QPushButton*>())
            if (b->text() == "OK") ok = b;
        ASSERT_NE(ok, nullptr);
        const struct {
            const char* typed;
            const char* said;
        } refused[] = {
            {"-5", "Renumber from: '-5' is outside 1 to 512."},
            {"1048578", "Renumber from: '1048578' is outside 1 to 512."},
            {"x7", "Renumber from: 'x7' is not a number."},
        };
        for (const auto& r : refused) {
            SCOPED_TRACE(r.typed);
            alertTexts.clear();
            typeOver(start, r.typed);
            EXPECT_EQ(start->text(), r.typed);
            runFor(1100);
            QTest::keyClick(start, Qt::Key_Return);
            EXPECT_EQ(alertTexts, QStringList{r.said});
            EXPECT_TRUE(dialog->isVisible());
        }
        // "0" typed and OK clicked at once: refused, and the dialog stays.
        alertTexts.clear();
        typeOver(start, "0");
        runFor(1100);
        clickOn(ok);
        processUntil([&] { return !alertTexts.isEmpty(); }, 2000);
        EXPECT_EQ(alertTexts, QStringList{"Renumber from: '0' is outside 1 to 512."});
        runFor(1100);
        EXPECT_TRUE(dialog->isVisible());
        // What the field shows now is what OK writes, its sum worked out.
        typeOver(start, "38+2");
        EXPECT_EQ(dialog->findChild<QLabel*>("toToAddr")->text(), "41");
        runFor(1100);
        clickOn(ok);
        // A refused start leaves the dialog open: closed, the test can fail.
        QTimer::singleShot(3000, dialog, [dialog] { dialog->reject(); });
        ran = true;
    });
    clickPanelButton("Re-Address Controls...");
    ASSERT_TRUE(ran);
    ASSERT_TRUE(processUntil(
        [&] {
            const QVariantList c = servedControls();
            return c.size() == 2 && c[0].toMap().value("address").toInt() == 39 &&
                   c[1].toMap().value("address").toInt() == 40;
        },
        8000));
    EXPECT_GT(editsServed(), edits);
}

// Rows "0" made an empty configuration and sent it without a word; a width
// of 0 made screens with no area.
TEST_F(ImageRemapDialogEntry, QuickBuilderRefusesAnArrayOfNoRowsOrArea) {
    const int configs = served().value("configurations").toList().size();
    const size_t edits = editsServed();
    bool ran = false;
    whenModal("ImageRemapQuickBuilder", [&](QDialog* dialog) {
        const struct {
            const char* field;
            const char* said;
        } refused[] = {
            {"toArrayRows", "Rows: '0' is outside 1 to 99999."},
            {"toArrayColumns", "Columns: '0' is outside 1 to 99999."},
            {"toScreenWidth", "Screen width: '0' is outside 1 to 16384."},
        };
        for (const auto& r : refused) {
            SCOPED_TRACE(r.field);
            auto* field = dialog->findChild<QLineEdit*>(r.field);
            ASSERT_NE(field, nullptr);
            const QString kept = field->text();
            alerts.clear();
            alertTexts.clear();
            typeOver(field, "0");
            runFor(1100);
            clickOn(dialog->findChild<QPushButton*>("toMakeArrayButton"));
            processUntil([&] { return !alerts.isEmpty(); }, 2000);
            EXPECT_EQ(alerts, QStringList{"Cannot Create Configuration"});
            EXPECT_EQ(alertTexts, QStringList{r.said});
            EXPECT_TRUE(dialog->isVisible());
            typeOver(field, kept);
        }
        runFor(1100);
        clickOn(dialog->findChild<QPushButton*>("toCancelButton"));
        ran = true;
    });
    clickPanelButton("Quick Builder...");
    ASSERT_TRUE(ran);
    runFor(1200);
    EXPECT_EQ(panel->editor().document()->value("configurations")->count(), configs);
    EXPECT_EQ(served().value("configurations").toList().size(), configs);
    EXPECT_EQ(editsServed(), edits);
}

// A sum typed into a Quick Builder field was refused as no number, and Tab
// left it as typed. Return or Tab now shows the number it makes (Return
// makes nothing by itself); a refusal is said under the preview, names the
// number a sum made, and is cleared by the next value taken; a division by
// zero is refused rather than taken as 0. The array is made of the numbers
// shown.
TEST_F(ImageRemapDialogEntry, QuickBuilderFieldsWorkOutSums) {
    const int configs = served().value("configurations").toList().size();
    bool ran = false;
    whenModal("ImageRemapQuickBuilder", [&](QDialog* dialog) {
        auto* refusal = dialog->findChild<QLabel*>("toRefusal");
        ASSERT_NE(refusal, nullptr);
        const struct {
            const char* field;
            const char* typed;
            Qt::Key key;
            const char* shown;
            const char* said;
        } cases[] = {
            {"toScreenHeight", "1+2", Qt::Key_Tab, "3", ""},
            {"toScreenHeight", "abc+1", Qt::Key_Tab, "abc+1",
             "Screen height: 'abc+1' is not a number."},
            {"toScreenHeight", "50+50", Qt::Key_Tab, "100", ""},
            {"toScreenHeight", "1e9+1", Qt::Key_Return, "1e9+1",
             "Screen height: '1e9+1' (1000000001) is outside 1 to 16384."},
            {"toScreenHeight", "2*3", Qt::Key_Return, "6", ""},
            {"toScreenHeight", "1e9+1", Qt::Key_Tab, "1e9+1",
             "Screen height: '1e9+1' (1000000001) is outside 1 to 16384."},
            {"toScreenHeight", "50+50", Qt::Key_Return, "100", ""},
            {"toOriginX", "5/0", Qt::Key_Tab, "5/0", "Origin X: '5/0' divides by zero."},
            {"toOriginX", "10-15", Qt::Key_Tab, "-5", ""},
            {"toOriginX", "5-5", Qt::Key_Return, "0", ""},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.field) + " " + c.typed);
            auto* field = dialog->findChild<QLineEdit*>(c.field);
            ASSERT_NE(field, nullptr);
            typeOver(field, c.typed);
            runFor(1100);
            QTest::keyClick(field, c.key);
            EXPECT_EQ(field->text().toStdString(), c.shown);
            EXPECT_EQ(refusal->text().toStdString(), c.said);
            EXPECT_TRUE(dialog->isVisible());
        }
        EXPECT_TRUE(alerts.isEmpty()) << alerts.join('|').toStdString();
        clickOn(dialog->findChild<QPushButton*>("toMakeArrayButton"));
        ran = true;
    });
    clickPanelButton("Quick Builder...");
    ASSERT_TRUE(ran);
    QVariantMap made;
    ASSERT_TRUE(processUntil(
        [&] {
            made = served().value("configurations").toList().value(configs).toMap();
            return !made.isEmpty();
        },
        8000));
    const QVariantList screens = made.value("screens").toList();
    ASSERT_EQ(screens.size(), 1);
    EXPECT_EQ(screens[0].toMap().value("activeRect").toString(), "{{0, 0}, {100, 100}}");
}

// A configuration the Quick Builder made stayed in the window: nothing
// reached the server, and the next reload from it took the configuration
// away again.
TEST_F(ImageRemapDialogEntry, QuickBuilderConfigurationsReachTheServerAndOutliveAReload) {
    const int configs = served().value("configurations").toList().size();
    const QString made = QStringLiteral("Config %1 - Array").arg(configs + 1);
    const auto servedNames = [&] {
        QStringList names;
        for (const QVariant& c : served().value("configurations").toList()) names << c.toMap().value("name").toString();
        return names;
    };
    bool ran = false;
    whenModal("ImageRemapQuickBuilder", [&](QDialog* dialog) {
        auto* rows = dialog->findChild<QLineEdit*>("toArrayRows");
        ASSERT_NE(rows, nullptr);
        typeOver(rows, "2");
        runFor(1100);
        clickOn(dialog->findChild<QPushButton*>("toMakeArrayButton"));
        ran = true;
    });
    clickPanelButton("Quick Builder...");
    ASSERT_TRUE(ran);
    ASSERT_TRUE(processUntil([&] { return servedNames().contains(made); }, 8000)) << servedNames().join(", ").toStdString();
    const QVariantMap config = served().value("configurations").toList().value(configs).toMap();
    EXPECT_EQ(config.value("screens").toList().size(), 2);
    EXPECT_EQ(config.value("UID").toString(), QStringLiteral("[%1]").arg(configs));

    // Outputs, then Image Remap again: the document is read from the server
    // into a new tree.
    rereadThroughTheOutputsTab();
    if (HasFatalFailure()) return;
    const QStringList outline = panel->outlineLabels();
    EXPECT_TRUE(std::any_of(outline.begin(), outline.end(), [&](const QString& l) { return l.contains(made); }))
        << outline.join("\n").toStdString();
    EXPECT_EQ(panel->editor().document()->value("configurations")->count(), configs + 1);
}

}  // namespace

KELO_TEST_MAIN_GUI()
