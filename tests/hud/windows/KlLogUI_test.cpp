/*
 * Drives a log panel that opens and closes as one pane of a splitter, and reads the outcome from
 * its entries, its table, the splitter's sizes and the stored defaults. A line given to log() is
 * split into entries, given a colour from its text, sent to the installed status line and reported
 * to the owner, whose answer can pick the row that flashes. The fixture wires those parts up
 * afresh for each test. The last test builds a second panel over a table and model that belong to
 * the owner instead. Setting the delegate comes after the defaults are prepared, because that call
 * decides from them whether the history starts open.
 */
#include "hud/windows/KlLogUI.h"

#include "foundation/KlStatusLine.h"
#include "hud/theme/HUDThemeKelo.h"
#include "hud/views/DTableView.h"
#include "platform/UserDefaults.h"
#include "support/PixelTestSupport.h"
#include "support/ProcessUntil.h"
#include "support/TestMain.h"

#include <QPushButton>
#include <QSplitter>
#include <QStandardItemModel>

#include <mutex>
#include <thread>

namespace {

KELO_TEMP_DEFAULTS();

// Called from any thread, as the program's status line is.
class Status : public KlStatusLine {
public:
    void showStatusText(const QString& text, const QColor& color) override {
        std::lock_guard lock(mutex);
        last = text;
        colour = color;
    }
    // Guards the two fields below while a line is written; the tests read them without it, on the
    // main thread after their own log() call has returned.
    std::mutex mutex;
    QString last;
    QColor colour;
};

class Owner : public KlLogUIDelegate {
public:
    // With -1 the panel flashes the last row; a row number of 0 or more makes that row flash
    // instead.
    int logEntryAdded(const KlLogEntry&) override {
        ++added;
        return placeAt;
    }
    void clearLog() override { ++cleared; }
    int placeAt = -1;  // the row the owner's history gives the next line
    int added = 0;
    int cleared = 0;
};

// The panel is declared last and so destroyed first, while the splitter, button, logger and owner
// it was given pointers to still exist.
class LogPanel : public ::testing::Test {
protected:
    void SetUp() override {
        registerKeloThemes();
        // A stored "showLog" would open the history at once, and a stored "logHeight" would
        // replace the default of 100, so both keys go before the delegate is set.
        UserDefaults::standard().remove("showLog");
        UserDefaults::standard().remove("logHeight");
        KlStatusLine::install(&status);
        split.setOrientation(Qt::Vertical);
        split.addWidget(new QWidget);
        split.resize(300, 400);
        // The splitter is sized and shown first, so that the pane heights read from sizes() come
        // from a real layout.
        split.show();
        panel = std::make_unique<KlLogUI>(&split, &button);
        logger.setLoggingTag("Test");
        panel->setDelegate(&owner, &logger, "showLog", "logHeight");
    }
    // The status object dies with the fixture, so the global pointer to it is cleared before that.
    void TearDown() override { KlStatusLine::install(nullptr); }

    Status status;
    Owner owner;
    OmLog logger;
    QSplitter split;
    QPushButton button;
    std::unique_ptr<KlLogUI> panel;
};

TEST_F(LogPanel, LevelFromTheTextColoursAndFlash) {
    panel->log(QStringLiteral("ERR disk gone"));
    EXPECT_EQ(status.colour, QColor(Qt::red));
    ASSERT_EQ(panel->logMessages().size(), 1);
    EXPECT_TRUE(panel->logMessages().last().flash);
    EXPECT_TRUE(panel->historyShown()) << "an error opens the history";
    EXPECT_EQ(panel->historyTable()->flashRow(), 0u);

    panel->log(QStringLiteral("Warning: slow network"));
    EXPECT_EQ(panel->logMessages().last().color, QColor(Qt::yellow));
    EXPECT_EQ(panel->historyTable()->flashRow(), 1u);
    // Only the capitals "ERR" count here: "Error" gets neither flash nor colour, and the status
    // line receives an invalid QColor, which stands for no colour of its own.
    panel->log(QStringLiteral("Error in mixed case is plain"));
    EXPECT_FALSE(panel->logMessages().last().flash);
    EXPECT_FALSE(status.colour.isValid());
    EXPECT_EQ(status.last, QStringLiteral("Error in mixed case is plain"));
    EXPECT_EQ(owner.added, 3);

    // One entry a line of text; a blank line is none.
    panel->log(QStringLiteral("two\n\n  \nlines\n"));
    // Three entries stood before; of the pieces "two", "", "  ", "lines" and the empty end, only
    // two become entries, which makes 5.
    ASSERT_EQ(panel->logMessages().size(), 5);
    EXPECT_EQ(panel->logMessages()[4].log, QStringLiteral("lines"));
    EXPECT_EQ(panel->logMessages()[3].log, QStringLiteral("two"));
    EXPECT_EQ(panel->logMessages()[4].ended, panel->logMessages()[3].ended);

    panel->clearLogButtonClicked();
    EXPECT_TRUE(panel->logMessages().isEmpty());
    EXPECT_EQ(owner.cleared, 1);
    // Clearing also drops the flash row, which would otherwise name a row that is gone.
    EXPECT_EQ(panel->historyTable()->flashRow(), kNSNotFound);
}

// Errors are drawn red in the history and warnings yellow; other lines in
// the table's own text colour.
TEST_F(LogPanel, HistoryRowsShowTheirLevelsColour) {
    panel->log(QStringLiteral("ERR disk gone"));
    panel->log(QStringLiteral("Warning: slow network"));
    panel->log(QStringLiteral("Copied 3 files"));
    // The flash and the selection are ended before the grab, so that the pixels counted are those
    // of rows at rest.
    panel->endFlash();
    DTableView* table = panel->historyTable();
    ASSERT_FALSE(table->isHidden());
    table->clearSelection();
    const QImage shown = table->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    shown.save(artefactPath("log-history-levels.png"));
    // Counts matching pixels of a row's cell in column 1. The cell is cut to the image so that
    // pixel() is never asked outside it; a row out of view leaves an empty rectangle and counts 0.
    // QRect's bottom and right are inclusive, hence the <= in the loops.
    const auto count = [&](int row, auto&& is) {
        const QRect r = table->visualRect(table->model()->index(row, 1)).intersected(shown.rect());
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if (is(QColor(shown.pixel(x, y)))) ++n;
        return n;
    };
    // Loose bounds let blended text edges count, yet keep the colours apart: pure yellow has green
    // 255 and fails here, pure red has green 0 and fails the yellow test, and white fails both on
    // blue.
    const auto red = [](const QColor& c) {
        return c.red() > 150 && c.green() < 90 && c.blue() < 90;
    };
    const auto yellow = [](const QColor& c) {
        return c.red() > 150 && c.green() > 150 && c.blue() < 90;
    };
    const struct {
        int row;
        int red, yellow;  // whether the row has pixels of the colour
    } rows[] = {{0, 1, 0}, {1, 0, 1}, {2, 0, 0}};
    for (const auto& r : rows) {
        EXPECT_EQ(count(r.row, red) > 0, bool(r.red)) << "row " << r.row;
        EXPECT_EQ(count(r.row, yellow) > 0, bool(r.yellow)) << "row " << r.row;
    }
}

TEST_F(LogPanel, RowsAreAppendedNeverReloadedAndCapped) {
    QAbstractItemModel* model = panel->historyTable()->model();
    int resets = 0;
    int inserts = 0;
    QObject::connect(model, &QAbstractItemModel::modelReset, [&] { ++resets; });
    QObject::connect(model, &QAbstractItemModel::rowsInserted, [&] { ++inserts; });
    // One entry more than the cap: "0" is dropped and "1" becomes the first. Each entry still
    // makes one insertion, and the trimming must not reset the model.
    for (int i = 0; i < KlLogUI::kMaxEntries + 1; ++i) {
        panel->addLogEntry({QString::number(i), QStringLiteral("12:00:00"), false, {}});
    }
    EXPECT_EQ(panel->logMessages().size(), KlLogUI::kMaxEntries);
    EXPECT_EQ(panel->logMessages().first().log, QStringLiteral("1"));
    EXPECT_EQ(model->rowCount(), KlLogUI::kMaxEntries);
    EXPECT_EQ(resets, 0);
    EXPECT_EQ(inserts, KlLogUI::kMaxEntries + 1);
}

TEST_F(LogPanel, LinesFromOtherThreadsArriveOnTheMainThread) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([this, t] {
            for (int i = 0; i < 50; ++i)
                panel->log(QStringLiteral("%1:%2 from a thread").arg(i).arg(t));
        });
    }
    // The main thread runs no events while it joins, so log() must not wait for it, or this would
    // hang. The 4 x 50 = 200 entries are then awaited with events running; their order is not
    // checked.
    for (auto& thread : threads) thread.join();
    EXPECT_TRUE(processUntil([&] { return panel->logMessages().size() == 200; }, 5000));
}

TEST_F(LogPanel, BadLinesNeitherCrashNorStall) {
    const QString megabyte(1 << 20, u'x');
    panel->log(megabyte);
    ASSERT_EQ(panel->logMessages().size(), 1);
    EXPECT_EQ(panel->logMessages().last().log.size(), 1 << 20);
    // Painting is forced here, so that the row with the huge line is really laid out and drawn.
    panel->historyTable()->viewport()->grab();
    // 0xC3 opens a two-byte sequence that 0x28 cannot continue, and 0xFF never occurs in UTF-8.
    // fromUtf8 puts replacement characters there, so the line is valid text and gets its entry.
    panel->log(QString::fromUtf8("bad \xC3\x28 bytes \xFF"));
    EXPECT_EQ(panel->logMessages().size(), 2);
    // A high surrogate without its partner cannot be encoded, so the count stays at 2.
    panel->log(QString(QChar(0xD800)));
    EXPECT_EQ(panel->logMessages().size(), 2) << "no UTF-8 form: no entry";
}

TEST_F(LogPanel, RemembersItsHeight) {
    UserDefaults& defaults = UserDefaults::standard();
    panel->logButtonClicked();
    EXPECT_TRUE(panel->historyShown());
    EXPECT_EQ(defaults.string("showLog"), QStringLiteral("YES"));
    EXPECT_EQ(split.sizes().value(0), 100) << "no stored height";
    split.setSizes({180, 220});
    // Read back rather than taken as 180, since the splitter fits the sizes asked for to the room
    // its handle leaves.
    const int dragged = split.sizes().value(0);
    panel->logButtonClicked();
    EXPECT_FALSE(panel->historyShown());
    // Closing removes the key instead of storing a "NO".
    EXPECT_FALSE(defaults.object("showLog").isValid());
    EXPECT_EQ(defaults.integer("logHeight"), dragged);
    panel->logButtonClicked();
    EXPECT_EQ(split.sizes().value(0), dragged);
    split.setSizes({40, 360});
    panel->logButtonClicked();
    EXPECT_EQ(defaults.integer("logHeight"), dragged) << "a low pane keeps the stored height";
    // The history was opened and closed by direct calls; the periodic update brings the button's
    // checked state in line with it.
    panel->periodicUpdate();
    EXPECT_FALSE(button.isChecked());

    // A new panel over the same keys opens where the last one was.
    panel->logButtonClicked();
    // The first panel goes while its history is open, so "showLog" stays stored, and before a
    // second one takes over the same splitter and button.
    panel.reset();
    KlLogUI again(&split, &button);
    again.setDelegate(&owner, &logger, "showLog", "logHeight");
    EXPECT_TRUE(again.historyShown());
    again.periodicUpdate();
    EXPECT_TRUE(button.isChecked());
}

// An owner's own history pane below its content: the owner's model holds
// the rows (more than the log), the pane opens and closes where it stands,
// and the newest of the owner's rows flashes.
TEST_F(LogPanel, AnOwnersPaneBelowItsContent) {
    UserDefaults& defaults = UserDefaults::standard();
    defaults.setObject("ownHeight", 120);
    QSplitter own(Qt::Vertical);
    own.addWidget(new QWidget);
    auto* table = new DTableView;
    // Four rows against an empty log, so a row number taken from the log's size would differ from
    // the owner's.
    QStandardItemModel rows(4, 1);
    table->setModel(&rows);
    own.addWidget(table);
    own.resize(300, 400);
    own.show();
    QPushButton ownButton;
    KlLogUI ownPanel(&own, &ownButton, table);
    int changes = 0;
    // The owner adds its row inside this signal, so the panel must emit it before it picks the row
    // to flash: the fifth row, index 4.
    QObject::connect(&ownPanel, &KlLogUI::historyRowsChanged, [&] {
        ++changes;
        rows.appendRow(new QStandardItem);
    });
    ownPanel.setDelegate(&owner, &logger, "ownShow", "ownHeight");
    EXPECT_TRUE(table->isHidden());
    EXPECT_FALSE(ownPanel.historyShown());

    ownButton.click();
    EXPECT_EQ(own.indexOf(table), 1);
    EXPECT_EQ(own.sizes().value(1), 120);
    EXPECT_TRUE(ownButton.isChecked());
    ownPanel.log(QStringLiteral("Warning: the owner's fifth row"));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(table->flashRow(), 4u);
    EXPECT_EQ(ownPanel.logMessages().size(), 1);
    const QVariantMap entry = ownPanel.logMessages().last().dictionary();
    EXPECT_EQ(entry.value("log").toString(), QStringLiteral("Warning: the owner's fifth row"));
    EXPECT_EQ(entry.value("color").value<QColor>(), QColor(Qt::yellow));
    EXPECT_TRUE(entry.value("flash").toBool());
    // An invalid colour is left out of the dictionary altogether.
    EXPECT_FALSE(KlLogEntry({"plain", "12:00:00", false, {}}).dictionary().contains("color"));
    // An owner that files the line above its last rows: that row flashes.
    owner.placeAt = 2;
    // The model now has six rows; without the owner's answer of 2, row 5 would flash.
    ownPanel.log(QStringLiteral("Warning: filed above"));
    EXPECT_EQ(table->flashRow(), 2u);
    owner.placeAt = -1;

    own.setSizes({230, 170});
    const int dragged = own.sizes().value(1);
    ownButton.click();
    EXPECT_TRUE(table->isHidden());
    EXPECT_FALSE(defaults.object("ownShow").isValid());
    EXPECT_EQ(defaults.integer("ownHeight"), dragged);
    // A pane dragged shut counts as closed: the button opens it again.
    ownButton.click();
    // The table has no height but is not hidden. The next click must open it at the last dragged
    // height, so the 0 must not have been stored.
    own.setSizes({400, 0});
    ownButton.click();
    EXPECT_TRUE(ownPanel.historyShown());
    EXPECT_EQ(own.sizes().value(1), dragged);

    ownPanel.clearLogButtonClicked();
    // Two logged lines and the clearing each emitted the signal once.
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(owner.cleared, 1);
}

}  // namespace

KELO_TEST_MAIN_GUI()
