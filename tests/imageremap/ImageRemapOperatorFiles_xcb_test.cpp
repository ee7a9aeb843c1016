// The Image Remap tab's imports, exports and saves as the operator meets
// them, in the program against a simulated server: files chosen in the
// import/export dialog or typed into the save panel, read and written off the
// main thread under a progress window, a share that stops answering held
// back at the read or the write, what the document, the server and the files
// hold afterwards checked.

#include "hud/windows/HUDProgressWindow.h"
#include "hud/windows/KeloFilePanel.h"
#include "imageremap/ImageRemapImportExport.h"
#include "imageremap/ImageRemapOperatorFixture.h"
#include "imageremap/MultiScreenDocument.h"
#include "imageremap/MultiScreenEditor.h"
#include "platform/AtomicFileWriter.h"
#include "platform/BoundedRegularFile.h"
#include "support/CheckedBuild.h"
#include "support/DecimalCommaLocale.h"
#include "support/HeldPath.h"
#include "support/HeldWrite.h"
#include "support/KeyEvents.h"
#include "support/OperatorInput.h"
#include "support/ProgressWindowProbe.h"
#include "support/ReleasedFifo.h"
#include "support/WindowAnswers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTimer>

#include <functional>

#include <utime.h>

namespace {

TEST_F(ImageRemapOperator, FailedCsvImportsTellTheOperatorAndChangeNothing) {
    const QString header = MultiScreenEditor::imageRemapScreenImportKeys().join(',');
    const QString controls = MultiScreenEditor::imageRemapControlImportKeys().join(',');
    QByteArray manyRows = header.toUtf8() + "\n", manyRects = "<svg viewBox=\"0 0 720 480\">\n";
    for (int i = 0; i <= 10000; ++i) {
        manyRows += "S,1,2,3,4,5,6,7,8,nil,nil,nil,nil,nil\n";
        manyRects += "<rect x=\"1\" y=\"1\" width=\"2\" height=\"2\"/>\n";
    }
    // Few rows, but 300 corners each: past the vertices an import takes.
    QByteArray manyVertices = header.toUtf8() + "\n", corners;
    for (int k = 0; k < 300; ++k) {
        const QByteArray x = QByteArray::number(k), y = QByteArray::number(k * k / 4);
        corners += "," + x + "," + y + "," + x + "," + y;
    }
    for (int i = 0; i < 834; ++i) manyVertices += "P,0,0,0,0,0,0,0,0,nil,nil,nil,nil,1" + corners + "\n";
    struct Case {
        const char* select;  // a configuration or a screen
        const char* button;
        QByteArray file;
        const char* says;
        const char* name = "import.csv";
        const char* title = "Image Remap Import .csv Error";
    };
    const Case cases[] = {
        {"[001] Wall", "Import Screens (Append)", manyRows,
         "Cannot import file: it has 10001 rows, an import takes at most 10000."},
        {"[001] Wall", "Import Screens (Append)", manyRects,
         "Cannot import .svg data, the file has more than 10000 shapes!", "import.svg",
         "Image Remap Import .svg Error"},
        {"[001] Wall", "Import Screens (Append)", manyVertices,
         "Cannot import file: its screens have more than 250000 vertices, the most an import takes "
         "(at row 834)."},
        {"[001] Wall", "Import Screens (Append)", "",
         "Cannot import \"import.csv\": the file is empty."},
        {"[001] Wall", "Import Screens (Append)", "name,colour\nA,red\n",
         "Header contains unrecognized image remap key 'colour'. Cannot import file.\nCannot "
         "import file. Required "
         "image remap keys missing"},
        {"[001] Wall", "Import Screens (Append)", (header + "\nShort,1,2,3\n").toUtf8(),
         "Required values missing for screen at row 1!"},
        {"[001] Wall", "Import Screens (Append)",
         QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\xff\xfe", 18),
         "Cannot import file. Required image remap keys missing"},
        {"[1] Centre", "Import Controls (Append)",
         (controls + "\nDim,99999999999,1,Dimmer,8_u,1,0,0,0,255\n").toUtf8(),
         "Bad univ_idx value for control at row 1! '99999999999' is outside -1 to 63999."},
        {"[1] Centre", "Import Controls (Append)",
         (controls + "\nDim,0,-1,Dimmer,8_u,1,0,0,0,255\n").toUtf8(),
         "Bad address value for control at row 1! '-1' is outside 1 to 1048577."},
        {"[1] Centre", "Import Controls (Append)",
         (controls + "\nDim,0,1,Dimmer,8_u,1e400,0,0,0,255\n").toUtf8(),
         "Bad scale value for control at row 1! '1e400' is outside"},
        {"[1] Centre", "Import Controls (Append)",
         (controls + "\nDim,0,1,Dimmer,8_u,1,0,0,NaN,255\n").toUtf8(),
         "Bad min value for control at row 1! 'NaN' is not a finite number."},
    };
    const QVariantMap before = served();
    const size_t edits = editsServed();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        alerts.clear();
        alertTexts.clear();
        const QString path = write(c.name, c.file);
        ImageRemapImportExport::setFileChooser([path](bool, const QString&, const QString&, const QString&) { return path; });
        selectInOutline(c.select);
        const QString button = QString::fromLatin1(c.button);
        whenAnyModal([button](QWidget* dialog) {
            for (QPushButton* b : dialog->findChildren<QPushButton*>())
                if (b->text() == button) return QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
            ADD_FAILURE() << button.toStdString();
        });
        LogCapture log;
        chooseFromMenu("Import/Export...");
        ASSERT_TRUE(processUntil([&] { return !alerts.isEmpty(); }, 5000));
        EXPECT_EQ(alerts, QStringList{c.title});
        EXPECT_TRUE(alertTexts.value(0).contains(QString::fromLatin1(c.says))) << alertTexts.value(0).toStdString();
        EXPECT_TRUE(log.text().contains("Image Remap import/export status: ")) << log.text().toStdString();
    }
    wait(1100);
    EXPECT_EQ(editsServed(), edits) << editsFrom(edits);
    EXPECT_EQ(served(), before);
}

// An SVG import that brought its screens in but left a shape out said so
// under an "Error" title: the notes are titled as the import they belong to.
TEST_F(ImageRemapOperator, SvgImportNotesAreNoError) {
    const QString path = write("wall.svg",
                               "<svg viewBox=\"0 0 720 480\">\n"
                               "<rect x=\"1\" y=\"1\" width=\"20\" height=\"20\"/>\n"
                               "<polygon points=\"0,0 10,0\"/>\n</svg>\n");
    ImageRemapImportExport::setFileChooser([path](bool, const QString&, const QString&, const QString&) { return path; });
    selectInOutline("[001] Wall");
    whenAnyModal([](QWidget* dialog) {
        for (QPushButton* b : dialog->findChildren<QPushButton*>())
            if (b->text() == "Import Screens (Append)") return QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
        ADD_FAILURE() << "no append button";
    });
    chooseFromMenu("Import/Export...");
    ASSERT_TRUE(processUntil([&] { return !alerts.isEmpty(); }, 5000));
    EXPECT_EQ(alerts, QStringList{"Image Remap Import .svg"});
    EXPECT_TRUE(alertTexts.value(0).startsWith(
        "1 screens imported. Left out:\nline 3: polygon: fewer than 3 points"))
        << alertTexts.value(0).toStdString();
}

// Active x 1e9 in a screens file was stored and sent to the server, which a
// field refuses typed, and an SVG's x="1O" (a letter O) came in as 1. Every
// number an import reads is held to the range of the field that takes it,
// in C and in a decimal-comma locale: a refusal names the row or element
// and the column or attribute, and New Configuration, Append and Replace
// alike leave the document and the server as they were. A value just
// inside the range comes in and reaches the server.
TEST_F(ImageRemapOperator, ImportedNumbersHoldToTheirFieldsRanges) {
    const QString header = MultiScreenEditor::imageRemapScreenImportKeys().join(',');
    const auto file = [&](bool svg, const QString& x) {
        return svg ? ("<svg viewBox=\"0 0 720 480\">\n<rect x=\"0\" y=\"0\" width=\"10\" "
                      "height=\"10\"/>\n<rect x=\"" +
                      x + "\" y=\"0\" width=\"10\" height=\"10\"/>\n</svg>\n")
                         .toUtf8()
                   : (header + "\nGood,0,0,10,10,0,0,10,10,nil,nil,nil,nil,nil\nEdge," + x +
                      ",0,10,10,0,0,10,10,nil,nil,nil,nil,nil\n")
                         .toUtf8();
    };
    const char* const buttons[] = {"Import Screens (New Configuration)", "Import Screens (Append)",
                                   "Import Screens (Replace)"};
    const auto importFile = [&](bool svg, const QString& x, const char* button) {
        const QString path = write(svg ? "edge.svg" : "edge.csv", file(svg, x));
        ImageRemapImportExport::setFileChooser(
            [path](bool, const QString&, const QString&, const QString&) { return path; });
        selectInOutline("[001] Wall");
        const QString title = QString::fromLatin1(button);
        whenAnyModal([title](QWidget* dialog) {
            for (QPushButton* b : dialog->findChildren<QPushButton*>())
                if (b->text() == title)
                    return QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
            ADD_FAILURE() << title.toStdString();
        });
        chooseFromMenu("Import/Export...");
    };
    const struct {
        const char* x;
        const char* why;
    } refused[] = {
        {"1e9", "'1e9' is outside -8192 to 24576."},
        {"-1e9", "'-1e9' is outside -8192 to 24576."},
        {"1O", "'1O' is not a number."},
        {"12abc", "'12abc' is not a number."},
        {"nan", "'nan' is not a finite number."},
        {"inf", "'inf' is not a finite number."},
        {"24576.5", "'24576.5' is outside -8192 to 24576."},
    };
    for (const bool german : {false, true}) {
        SCOPED_TRACE(german ? "de_DE" : "C");
        std::optional<DecimalCommaLocale> locale;
        if (!enterDecimalCommaLocaleFor(german, locale)) continue;
        const QVariantMap before = served();
        const size_t edits = editsServed();
        int made = 0;
        for (const auto& c : refused)
            for (const bool svg : {false, true}) {
                const char* button = buttons[made++ % 3];
                SCOPED_TRACE(std::string(c.x) + (svg ? " svg " : " csv ") + button);
                alerts.clear();
                alertTexts.clear();
                const PlistNode::Ptr document = panel->editor().document()->deepCopy();
                importFile(svg, QString::fromLatin1(c.x), button);
                ASSERT_TRUE(processUntil([&] { return !alerts.isEmpty(); }, 5000));
                EXPECT_EQ(alerts, QStringList{svg ? "Image Remap Import .svg Error"
                                                  : "Image Remap Import .csv Error"});
                EXPECT_EQ(alertTexts.value(0).toStdString(),
                          (svg ? "Bad x value for rect at line 3! "
                               : "Bad active_x value for screen at row 2! ") +
                              std::string(c.why));
                EXPECT_TRUE(panel->editor().document()->equals(*document));
            }
        wait(1100);
        EXPECT_EQ(editsServed(), edits) << editsFrom(edits);
        EXPECT_EQ(served(), before);
        // Just inside, in C notation whatever the locale: both screens come in.
        for (const bool svg : {false, true}) {
            alerts.clear();
            const auto screens = [&] {
                return served()
                    .value("configurations")
                    .toList()
                    .value(0)
                    .toMap()
                    .value("screens")
                    .toList();
            };
            const qsizetype had = screens().size();
            importFile(svg, "24575.5", "Import Screens (Append)");
            ASSERT_TRUE(processUntil([&] { return screens().size() == had + 2; }, 8000)) << svg;
            EXPECT_EQ(screens().last().toMap().value("activeRect"), "{{24575.5, 0}, {10, 10}}");
            EXPECT_EQ(alerts, QStringList());
        }
    }
}

// A row whose number cannot be read refuses the whole file: the alert says
// the row, and neither it nor the good rows around it reach the server.
TEST_F(ImageRemapOperator, ABadNumberInARowIsSaidAndNothingReachesTheServer) {
    const QString header = MultiScreenEditor::imageRemapScreenImportKeys().join(',');
    const QString path =
        write("rows.csv", (header + "\nGood A,0,0,10,10,0,0,10,10,nil,nil,nil,nil,nil\n"
                                    "Bad,12abc,0,10,10,0,0,10,10,nil,nil,nil,nil,nil\n"
                                    "Good B,20,0,10,10,0,0,10,10,nil,nil,nil,nil,nil\n")
                              .toUtf8());
    ImageRemapImportExport::setFileChooser(
        [path](bool, const QString&, const QString&, const QString&) { return path; });
    selectInOutline("[001] Wall");
    const QVariantMap before = served();
    const size_t edits = editsServed();
    whenAnyModal([](QWidget* dialog) {
        for (QPushButton* b : dialog->findChildren<QPushButton*>())
            if (b->text() == "Import Screens (Append)")
                return QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
        ADD_FAILURE() << "no append button";
    });
    LogCapture log;
    chooseFromMenu("Import/Export...");
    ASSERT_TRUE(processUntil([&] { return !alerts.isEmpty(); }, 5000));
    EXPECT_EQ(alerts, QStringList{"Image Remap Import .csv Error"});
    EXPECT_EQ(alertTexts.value(0).toStdString(),
              "Bad active_x value for screen at row 2! '12abc' is not a number.");
    EXPECT_TRUE(log.text().contains("Image Remap import/export status: "))
        << log.text().toStdString();
    wait(1100);
    EXPECT_EQ(editsServed(), edits) << editsFrom(edits);
    EXPECT_EQ(served(), before);
}

// Holds the bounded reader's reads of one file, as a share that stops
// answering holds them.
class HeldBoundedRead : public HeldPath {
public:
    explicit HeldBoundedRead(const QString& file)
        : HeldPath(&setBoundedReadStepForTests,
                   [target = QFileInfo(file).absoluteFilePath()](const QString& path) {
                       return QFileInfo(path).absoluteFilePath() == target;
                   }) {}
};

// Large screens files, chosen by typing the path into the file dialog, are
// read off the main thread under a progress window. Esc cancels and leaves
// the document, its undo history and the server as they were; left alone,
// the screens land in the configuration and reach the server.
class ImageRemapLongImport : public ImageRemapOperator {
protected:
    // `rows` screens; the blank lines between them make the file large and
    // slow to read while the rows stay within an import's bounds.
    static QByteArray bigCsv(int rows, int blanksAfterEach, int from = 0) {
        QByteArray csv;
        const QByteArray blanks(blanksAfterEach, '\n');
        for (int i = from; i < from + rows; ++i)
            csv += "Big" + QByteArray::number(i) + ",0,0,10,10,0,0,10,10,5,5,nil,nil,nil\n" + blanks;
        return csv;
    }
    static QByteArray csvHeader() {
        return MultiScreenEditor::imageRemapScreenImportKeys().join(',').toUtf8() + "\n";
    }
    QString bigFile(int rows, int blanksAfterEach) {
        return write("big.csv", csvHeader() + bigCsv(rows, blanksAfterEach));
    }
    // Import/Export..., the button, and in the file dialog the path typed
    // into the focused field; Return after a second of ticks. The dialogs
    // run their own loops until the import ends, so what happens meanwhile
    // is watched from timers: whether the progress window showed (a
    // screenshot of it is kept) and, with `cancel`, Esc pressed once it did.
    // The log of the whole import is kept in `logged`.
    void runImport(const QString& path, bool cancel,
                   const std::function<void()>& whileProgressShows = {}) {
        bool typed = false;
        whenAnyModal([](QWidget* dialog) {
            for (QPushButton* b : dialog->findChildren<QPushButton*>())
                if (b->text() == "Import Screens (Append)")
                    return QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
        });
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (typed) {
                HUDProgressWindow* progress = progressWindow();
                if (!progress || sawProgress) return;
                sawProgress = true;
                // While the window shows, the work has not been delivered:
                // Esc now is sure to cancel it.
                if (cancel) pressKey(Qt::Key_Escape, progress);
                shot("LongImportProgress");
                if (whileProgressShows) whileProgressShows();
                return;
            }
            auto* files = qobject_cast<KeloFilePanel*>(QApplication::activeModalWidget());
            if (!files) return;
            // No window manager here: the dialog is made active as a click would.
            QApplication::setActiveWindow(files);
            if (!QApplication::focusWidget() || QApplication::focusWidget()->window() != files) return;
            typed = true;
            QTest::keyClicks(focusedWidget(), path);
            wait(1100);
            QTest::keyClick(focusedWidget(), Qt::Key_Return);
        });
        poll.start(50);
        LogCapture log;
        chooseFromMenu("Import/Export...");
        processUntil([] { return !QApplication::activeModalWidget(); }, 60000);
        logged = log.text();
    }
    static HUDProgressWindow* progressWindow() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* p = qobject_cast<HUDProgressWindow*>(w); p && p->isVisible()) return p;
        return nullptr;
    }
    static size_t wallScreens(const QVariantMap& doc) {
        for (const QVariant& c : doc.value("configurations").toList())
            if (c.toMap().value("name") == "Wall") return size_t(c.toMap().value("screens").toList().size());
        return 0;
    }
    bool sawProgress = false;
    QString logged;
};

TEST_F(ImageRemapLongImport, EscCancelsAndLeavesTheDocumentItsUndoAndTheServerAsTheyWere) {
    // Screens that would land, had the import gone on; their folder holds
    // the read back until Esc was pressed.
    const QString path = bigFile(5000, 0);
    HeldBoundedRead file(path);
    selectInOutline("[001] Wall");
    const QVariantMap before = served();
    const size_t edits = editsServed();
    QUndoStack* undo = panel->undoManager();
    const int steps = undo->count(), index = undo->index();
    const QString outline = outlineItem(child<QTreeWidget>("toOutlineView"), "[001] Wall")->text(0);
    runImport(path, true, [&] { file.release(); });
    EXPECT_EQ(file.held(), 1);
    EXPECT_EQ(file.onMainThread(), 0) << "read on the main thread";
    EXPECT_TRUE(sawProgress);
    EXPECT_EQ(progressWindow(), nullptr);
    EXPECT_TRUE(logged.contains("Image Remap import/export canceled")) << logged.toStdString();
    wait(1200);
    EXPECT_TRUE(alerts.isEmpty());
    EXPECT_EQ(undo->count(), steps);
    EXPECT_EQ(undo->index(), index);
    EXPECT_EQ(outlineItem(child<QTreeWidget>("toOutlineView"), "[001] Wall")->text(0), outline);
    EXPECT_EQ(editsServed(), edits) << editsFrom(edits);
    EXPECT_EQ(served(), before);
}

TEST_F(ImageRemapLongImport, LeftAloneTheScreensLandAndReachTheServer) {
    const int rows = 5000;
    const QString path = bigFile(rows, 4000);
    selectInOutline("[001] Wall");
    const size_t screens = wallScreens(served());
    QUndoStack* undo = panel->undoManager();
    const int index = undo->index();
    runImport(path, false);
    EXPECT_TRUE(logged.contains("Image Remap import/export successful")) << logged.toStdString();
    EXPECT_EQ(undo->index(), index + 1);
    ASSERT_TRUE(processUntil([&] { return wallScreens(served()) == screens + rows; }, 20000))
        << wallScreens(served());
}

// Import/export and the live SVG import refuse a server that is too old or
// missing before anything is chosen: the file panel never opens.
TEST_F(ImageRemapOperator, ImportsNeedAUsableServerInALiveSession) {
    int panels = 0;
    QTimer closePanels;
    QObject::connect(&closePanels, &QTimer::timeout, [&] {
        if (auto* files = qobject_cast<KeloFilePanel*>(QApplication::activeModalWidget())) {
            ++panels;
            files->reject();
        }
    });
    closePanels.start(50);
    const struct {
        const char* server;
        const char* cover;
    } servers[] = {{"Kelo Old", "Kelo Version 3.2 too old"}, {"", "No Server Selected"}};
    const struct {
        const char* item;
        const char* title;
        const char* text;
    } commands[] = {
        {"Import/Export...", "Image Remap Import/Export Error",
         "Image Remap import/export cannot be launched, no Kelo selected or selected Kelo is not active!"},
        {"Live .svg Import...", "Image Remap Live .svg Import Error",
         "Image Remap live import cannot be launched, no Kelo selected or selected Kelo is not active!"},
    };
    for (const auto& server : servers) {
        selectServer(QString::fromLatin1(server.server));
        ASSERT_TRUE(processUntil([&] { return coverText() == server.cover; }, 10000)) << server.cover;
        for (const auto& command : commands) {
            SCOPED_TRACE(std::string(server.cover) + " / " + command.item);
            alerts.clear();
            alertTexts.clear();
            chooseFromMenu(command.item);
            ASSERT_TRUE(processUntil([&] { return !alerts.isEmpty() || panels > 0; }, 3000));
            EXPECT_EQ(panels, 0);
            EXPECT_EQ(alerts, QStringList{command.title});
            EXPECT_EQ(alertTexts.value(0), command.text);
            EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
            EXPECT_FALSE(panel->liveSvgImportRunning());
            panels = 0;
        }
    }
}

// The document and the exports may lie on a share that stops answering:
// their writes run off the main thread and the window answers meanwhile.
// An export ends its dialog once written; the save-changes question goes on
// only once the save's write has landed, and a save given up with Esc leaves
// the document open, unsaved, under its name.
TEST_F(ImageRemapOperator, WritesHeldByTheirFolderLeaveTheWindowAnswering) {
    QVariantMap doc = MultiScreenSim::demoDocument();
    doc["universes"] = QVariantList{"0", "5"};
    const QString path = write("wall.plist", PropertyList::write(doc, PropertyList::Format::Xml));
    ASSERT_TRUE(panel->loadFile(path));
    const auto universesIn = [](const QString& file) {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? PropertyList::read(f.readAll()).toMap().value("universes").toStringList()
                                           : QStringList();
    };
    WindowAnswers window;
    const auto answering = [&] { return window.answering(); };

    for (const char* button : {"Export Screens (.csv)", "Export Screens (.svg)"}) {
        SCOPED_TRACE(button);
        const QString target = dir.filePath(QString::fromLatin1(button).contains("svg") ? "wall.svg" : "wall.csv");
        HeldWrite held(target);
        ImageRemapImportExport::setFileChooser([target](bool, const QString&, const QString&, const QString&) { return target; });
        selectInOutline("[001] Wall");
        whenAnyModal([button](QWidget* dialog) {
            for (QPushButton* b : dialog->findChildren<QPushButton*>())
                if (b->text() == button) return QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
            ADD_FAILURE() << button;
        });
        // The dialog runs its own loop until the export ends: the write is
        // watched, and let go, from a timer.
        bool progressShowed = false, dialogStayed = false;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (held.held() != 1 || !progressWindow()) return;
            watch.stop();
            progressShowed = progressWindow()->windowTitle() == "Exporting " + QFileInfo(target).fileName();
            dialogStayed = QApplication::activeModalWidget() &&
                           QApplication::activeModalWidget()->objectName() == "ImageRemapImportExport";
            held.release();
        });
        watch.start(20);
        LogCapture log;
        chooseFromMenu("Import/Export...");
        ASSERT_TRUE(processUntil([] { return !QApplication::activeModalWidget(); }, 20000));
        EXPECT_EQ(held.onMainThread(), 0) << "written on the main thread";
        EXPECT_TRUE(progressShowed);
        EXPECT_TRUE(dialogStayed);
        EXPECT_TRUE(log.text().contains("Image Remap import/export successful")) << log.text().toStdString();
        EXPECT_TRUE(QFile::exists(target));
    }

    // New File asks; Save's write is held, and the new document waits for it.
    clickButton("toAddUniverse");
    {
        HeldWrite held(path);
        clickButton("toNewFile");
        ASSERT_TRUE(processUntil([&] { return !question().isEmpty(); }, 3000));
        answer("Save");
        ASSERT_TRUE(processUntil([&] { return held.held() == 1; }, 10000))
            << held.onMainThread() << " written on the main thread";
        EXPECT_TRUE(answering()) << "the window did not answer";
        EXPECT_TRUE(panel->saving());
        EXPECT_EQ(universes(), QStringList({"0", "5", "6"}));
        QPointer<HUDProgressWindow> progress = progressAfterAWhile("Saving wall.plist");
        ASSERT_TRUE(progress);
        shot("SaveHeld");
        held.release();
        EXPECT_TRUE(processUntil([&] { return universes() == QStringList({"0"}); }, 10000))
            << universes().join(',').toStdString();
    }
    EXPECT_EQ(universesIn(path), QStringList({"0", "5", "6"}));
    EXPECT_TRUE(panel->filePath().isEmpty());

    // Given up with Esc: the question's Cancel, the document kept.
    ASSERT_TRUE(panel->loadFile(path));
    clickButton("toAddUniverse");
    {
        HeldWrite held(path);
        clickButton("toNewFile");
        ASSERT_TRUE(processUntil([&] { return !question().isEmpty(); }, 3000));
        answer("Save");
        ASSERT_TRUE(processUntil([&] { return held.held() == 1; }, 10000));
        QPointer<HUDProgressWindow> progress = progressAfterAWhile("Saving wall.plist");
        ASSERT_TRUE(progress);
        EXPECT_TRUE(cancelWithEsc(progress));
        EXPECT_FALSE(panel->saving());
        EXPECT_EQ(universes(), QStringList({"0", "5", "6", "7"}));
        EXPECT_TRUE(panel->unsavedChanges());
        EXPECT_EQ(panel->filePath(), path);
        EXPECT_TRUE(alerts.isEmpty()) << alerts.join(',').toStdString();
    }
    EXPECT_EQ(universesIn(path), QStringList({"0", "5", "6"}));
}

// A Cancel pressed while the file is being replaced comes too late to stop
// it: the export's dialog ends as canceled and the save stays unsaved, and
// once the file has landed a warning says it was written. The save's
// document then counts as saved.
TEST_F(ImageRemapOperator, ACancelTooLateToStopTheReplaceSaysTheFileWasWritten) {
    const QString path = write("wall.plist", PropertyList::write(MultiScreenSim::demoDocument(), PropertyList::Format::Xml));
    ASSERT_TRUE(panel->loadFile(path));
    const auto contents = [](const QString& file) {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const struct {
        const char* button;  // of the Import/Export dialog; null: the Save button
        const char* file;
        const char* title;
        const char* alert;
        const char* starts;  // what the new file starts with
    } writes[] = {
        {"Export Screens (.csv)", "wall.csv", "Exporting wall.csv", "Image Remap Export .csv", "name,active_x,"},
        {"Export Screens (.svg)", "wall.svg", "Exporting wall.svg", "Image Remap Export .svg", "<?xml"},
        {nullptr, "wall.plist", "Saving wall.plist", "Image Remap Save", "<?xml"},
    };
    for (const auto& w : writes) {
        SCOPED_TRACE(w.file);
        const QString target = dir.filePath(QString::fromLatin1(w.file));
        if (w.button) {
            QFile old(target);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("old\n");
        }
        const QByteArray before = contents(target);
        alerts.clear();
        alertTexts.clear();
        HeldWrite held(target, AtomicFileWriter::Step::Replace);
        bool canceled = false;
        const auto watch = escOnceReached([&] { return held.held() == 1; }, w.title, &canceled);
        LogCapture log;
        if (w.button) {
            ImageRemapImportExport::setFileChooser(
                [target](bool, const QString&, const QString&, const QString&) { return target; });
            selectInOutline("[001] Wall");
            whenAnyModal([&w](QWidget* dialog) {
                for (QPushButton* b : dialog->findChildren<QPushButton*>())
                    if (b->text() == w.button) return QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
                ADD_FAILURE() << w.button;
            });
            chooseFromMenu("Import/Export...");
            ASSERT_TRUE(processUntil([] { return !QApplication::activeModalWidget(); }, 20000));
            EXPECT_TRUE(log.text().contains("Image Remap import/export canceled")) << log.text().toStdString();
        } else {
            clickButton("toAddUniverse");
            clickButton("toSaveMenuItem");
            ASSERT_TRUE(processUntil([&] { return canceled && !progressWindow(); }, 20000));
            EXPECT_TRUE(panel->unsavedChanges());
        }
        EXPECT_TRUE(canceled);
        runFor(500);
        EXPECT_TRUE(alerts.isEmpty()) << alerts.join(',').toStdString();
        EXPECT_EQ(contents(target), before);

        held.release();
        ASSERT_TRUE(processUntil([&] { return !alerts.isEmpty(); }, 10000)) << "nothing said once written";
        EXPECT_EQ(alerts, QStringList{w.alert});
        EXPECT_EQ(alertTexts.value(0), QStringLiteral("Cancel came too late: \"%1\" was written.").arg(w.file));
        EXPECT_TRUE(contents(target).startsWith(w.starts)) << contents(target).left(40).toStdString();
        if (!w.button) {
            EXPECT_FALSE(panel->unsavedChanges());
        }
    }
}

// The hidden temporary a save killed half-way left beside the document is
// removed by the next Load File of that document, and by its next Save; a
// temporary of another file stays.
TEST_F(ImageRemapOperator, ATemporaryLeftByAKilledSaveGoesAtTheNextLoadOrSave) {
    const QString path = write("001.big.plist", PropertyList::write(MultiScreenSim::demoDocument(),
                                                                    PropertyList::Format::Xml));
    const auto leaveTemporary = [&](const char* name) {
        const QString left = dir.filePath(QString::fromLatin1(name));
        QFile file(left);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.resize(3 * 1024 * 1024));
        file.close();
        // Its writer ended a while ago.
        struct utimbuf old {};
        old.actime = old.modtime = time(nullptr) - 60;
        EXPECT_EQ(::utime(QFile::encodeName(left).constData(), &old), 0);
        return left;
    };
    const QString other = leaveTemporary(".002.plist.0a1b2c3d");
    QString left = leaveTemporary(".001.big.plist.42885e17");
    ASSERT_TRUE(panel->loadFile(path));
    EXPECT_FALSE(QFileInfo::exists(left)) << "kept by Load File";

    left = leaveTemporary(".001.big.plist.5f00d1e2");
    clickButton("toAddUniverse");
    ASSERT_TRUE(panel->unsavedChanges());
    clickButton("toSaveMenuItem");
    ASSERT_TRUE(processUntil([&] { return !panel->unsavedChanges(); }, 20000));
    EXPECT_FALSE(QFileInfo::exists(left)) << "kept by Save";
    EXPECT_TRUE(QFileInfo::exists(other));
    const QStringList hidden = QDir(dir.path())
                                   .entryList(QDir::Hidden | QDir::Files)
                                   .filter(QRegularExpression("^\\.001"));
    EXPECT_TRUE(hidden.isEmpty()) << hidden.join(' ').toStdString();
}

// A Save As, or the first save of a new document, whose Cancel came too
// late to stop the file being written: the document stays under its old
// name, unsaved, until the file lands; then the warning says it was written
// and the document takes that file as its own, saved.
TEST_F(ImageRemapOperator, ACancelTooLateForANewNameTakesTheFileWritten) {
    const QString path = write("wall.plist", PropertyList::write(MultiScreenSim::demoDocument(), PropertyList::Format::Xml));
    ASSERT_TRUE(panel->loadFile(path));
    const struct {
        const char* button;  // what asks for the name
        bool newDocument;
        const char* file;
    } saves[] = {
        {"toSaveFileAs", false, "copy.plist"},
        {"toSaveMenuItem", true, "new.plist"},
    };
    for (const auto& w : saves) {
        SCOPED_TRACE(w.file);
        if (w.newDocument) clickButton("toNewFile");
        clickButton("toAddUniverse");
        const QString before = panel->filePath();
        // The panel starts beside the document, or for a new one in the
        // folder it offers first.
        const QString target = QDir(before.isEmpty() ? MultiScreenDocument::panelFolder(QString()) : dir.path())
                                   .filePath(QString::fromLatin1(w.file));
        const auto removed = qScopeGuard([&] { QFile::remove(target); });
        alerts.clear();
        alertTexts.clear();
        HeldWrite held(target, AtomicFileWriter::Step::Replace);
        // The save panel: the name typed, Return.
        NameTypedInFilePanel desk(QString::fromLatin1(w.file));
        bool canceled = false;
        const auto watch =
            escOnceReached([&] { return held.held() == 1; }, QStringLiteral("Saving %1").arg(w.file), &canceled);
        clickButton(w.button);
        ASSERT_TRUE(processUntil([&] { return canceled && !progressWindow(); }, 20000));
        EXPECT_TRUE(desk.typed());
        runFor(500);
        EXPECT_TRUE(alerts.isEmpty()) << alerts.join(',').toStdString();
        EXPECT_FALSE(QFile::exists(target));
        EXPECT_EQ(panel->filePath(), before);
        EXPECT_TRUE(panel->unsavedChanges());

        held.release();
        ASSERT_TRUE(processUntil([&] { return !alerts.isEmpty(); }, 10000)) << "nothing said once written";
        EXPECT_EQ(alerts, QStringList{"Image Remap Save"});
        EXPECT_EQ(alertTexts.value(0), QStringLiteral("Cancel came too late: \"%1\" was written.").arg(w.file));
        EXPECT_EQ(panel->filePath(), target);
        EXPECT_EQ(child<QLabel>("toFilePath")->text(), target);
        EXPECT_FALSE(panel->unsavedChanges());
        QFile written(target);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        EXPECT_EQ(PropertyList::read(written.readAll()).toMap().value("universes").toStringList(), universes());
    }
}

// An import reads only a plain file of a size an import can hold: a FIFO
// nothing writes to, a folder or a file past the bound is refused at once,
// before any progress window shows, its reason in the status, the document
// untouched.
TEST_F(ImageRemapOperator, AnImportRefusesWhatIsNoPlainFileOfASaneSize) {
    // Whatever happens, an opening waiting on the FIFO ends within seconds.
    ReleasedFifo fifo(dir.filePath("pipe.csv"), 5000);
    ASSERT_TRUE(fifo.made());
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.csv"));
    {
        // Sparse: its size alone passes the bound.
        QFile huge(dir.filePath("huge.csv"));
        ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
        ASSERT_TRUE(huge.resize((qint64(64) << 20) + 1));
    }
    const struct {
        const char* file;
        const char* reason;
    } cases[] = {
        {"pipe.csv", "a FIFO, not a regular file"},
        {"folder.csv", "a folder, not a regular file"},
        {"huge.csv", "longer than 67108864 bytes"},
    };
    selectInOutline("[001] Wall");
    const QString outline = outlineItem(child<QTreeWidget>("toOutlineView"), "[001] Wall")->text(0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const QString path = dir.filePath(QString::fromLatin1(c.file));
        ImageRemapImportExport::setFileChooser([path](bool, const QString&, const QString&, const QString&) { return path; });
        whenAnyModal([](QWidget* dialog) {
            for (QPushButton* b : dialog->findChildren<QPushButton*>())
                if (b->text() == "Import Screens (Append)")
                    return QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
            ADD_FAILURE() << "no append button";
        });
        bool progressShowed = false;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] { progressShowed = progressShowed || progressWindow(); });
        watch.start(25);
        // What the test says goes to the same output as the log: it is said
        // once the capture has ended.
        QByteArray logged;
        bool closed = false;
        {
            LogCapture log;
            chooseFromMenu("Import/Export...");
            closed = processUntil([] { return !QApplication::activeModalWidget(); }, 30000);
            logged = log.text();
        }
        ASSERT_TRUE(closed);
        // The checked build, some times slower, takes longer to refuse than
        // the progress window waits before it shows.
        if (!kelo::test::kCheckedBuild) {
            EXPECT_FALSE(progressShowed);
        }
        EXPECT_FALSE(fifo.released()) << "the import waited on the FIFO";
        EXPECT_TRUE(QString::fromUtf8(logged).contains(
            QStringLiteral("Image Remap import/export status: Attempting import\n Error:%1").arg(c.reason)))
            << logged.toStdString();
        EXPECT_EQ(outlineItem(child<QTreeWidget>("toOutlineView"), "[001] Wall")->text(0), outline);
        EXPECT_TRUE(alerts.isEmpty()) << alerts.join(',').toStdString();
    }
}

}  // namespace

KELO_TEST_MAIN_GUI()
