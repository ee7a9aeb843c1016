// The Image Remap tab's faults as the operator met them, in the program
// against a simulated server: keys typed into the focused field and the
// tab's menu and buttons clicked while the link's tick runs, what the server
// received checked, and the preview read back from the X server.

#include "app/KeloMainWindow.h"
#include "app/KeloStatusLine.h"
#include "hud/windows/HUDProgressWindow.h"
#include "imageremap/ImageRemapImportExport.h"
#include "imageremap/MultiScreenEditor.h"
#include "imageremap/openGLview.h"
#include "support/HeldWrite.h"
#include "support/ImageRemapProgramFixture.h"
#include "support/KeyEvents.h"
#include "support/OperatorInput.h"
#include "support/PixelTestSupport.h"
#include "support/ProgressWindowProbe.h"

#include <QFile>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGraphicsView>
#include <QStandardPaths>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMessageBox>
#include <QPointer>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <functional>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class ImageRemapOperator : public ImageRemapProgram {
protected:
    void TearDown() override {
        ImageRemapImportExport::setFileChooser({});
        ImageRemapProgram::TearDown();
    }
    // The edits the server received from the `from`th on, for failure messages.
    std::string editsFrom(size_t from) {
        std::string text;
        sim->withMultiScreen(0, [&](MultiScreenSim& m) {
            for (size_t i = from; i < m.edits().size(); ++i) {
                const MultiScreenSim::Edit& e = m.edits()[i];
                text +=
                    QStringLiteral("%1 %2 %3 #%4\n")
                        .arg(QString::fromLatin1(e.msgkey), e.operation, e.itemkey, e.editNumber)
                        .toStdString();
            }
        });
        return text;
    }
    // Clicks into the field, replaces its text key by key and, after the
    // tick and the link ran for more than a second, presses Return.
    void typeSlowly(const char* name, const QString& text) {
        auto* edit = child<QLineEdit>(name);
        ASSERT_TRUE(edit->isVisible()) << name;
        program->window->activateWindow();
        QApplication::setActiveWindow(program->window);
        QTest::mouseClick(edit, Qt::LeftButton, {}, edit->rect().center());
        ASSERT_EQ(QApplication::focusWidget(), edit) << name;
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(QApplication::focusWidget(), text);
        wait(1100);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QApplication::processEvents();
    }
    // The question on show: an answered one may linger until deleted.
    KeloAlert* shownQuestion() {
        for (auto* q : panel->findChildren<KeloAlert*>("ImageRemapQuestion"))
            if (q->isVisible()) return q;
        return nullptr;
    }
    QString question() {
        KeloAlert* q = shownQuestion();
        return q ? q->text() : QString();
    }
    void answer(const QString& button) {
        KeloAlert* q = shownQuestion();
        ASSERT_NE(q, nullptr);
        wait(400);
        for (int i = 0; i < q->buttonCount(); ++i)
            if (q->buttonAt(i)->text() == button) {
                QTest::mouseClick(q->buttonAt(i), Qt::LeftButton, {}, q->buttonAt(i)->rect().center());
                QApplication::processEvents();
                return;
            }
        FAIL() << button.toStdString();
    }
    QString write(const char* name, const QByteArray& bytes) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    }
};

TEST_F(ImageRemapOperator, LettersInNumberFieldsAreRefusedAndNothingIsSent) {
    struct Case {
        const char* select;
        int child;  // -1: the item itself
        const char* field;
        const char* typed;
        const char* shown;
        const char* said;
    };
    const Case cases[] = {
        {"[0] Left", -1, "toActLeft", "abc", "40", "Active left: 'abc' is not a number."},
        {"[0] Left", -1, "toActLeft", "1920a", "40", "Active left: '1920a' is not a number."},
        {"[0] Left", -1, "toActWidth", "12px", "200", "Active width: '12px' is not a number."},
        // The depth is a 32-bit real: its refusal names that range.
        {"[0] Left", -1, "toZ_Position", "1e40", "0",
         "Z position: '1e40' is outside -3.4e+38 to 3.4e+38."},
        {"[0] Left", -1, "toZ_Position", "-4e38", "0",
         "Z position: '-4e38' is outside -3.4e+38 to 3.4e+38."},
        {"[001] Wall", -1, "toConfigSize12", "wide", "720",
         "Texture width: 'wide' is not a number."},
        {"[1] Centre", 0, "toAddress", "x", "1", "Address: 'x' is not a number."},
        {"[1] Centre", 0, "toAddress", "2.5", "1", "Address: '2.5' is not a whole number."},
        {"[1] Centre", 0, "toScale", "one", "1", "Scale: 'one' is not a number."},
    };
    const QVariantMap before = served();
    const size_t edits = editsServed();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        selectInOutline(c.select);
        if (c.child >= 0) {
            auto* outline = child<QTreeWidget>("toOutlineView");
            outline->setCurrentItem(outline->currentItem()->child(c.child));
        }
        typeSlowly(c.field, c.typed);
        EXPECT_EQ(child<QLineEdit>(c.field)->text(), c.shown);
        EXPECT_EQ(program->window->statusLine()->text(), c.said);
    }
    wait(1200);
    EXPECT_EQ(editsServed(), edits);
    EXPECT_EQ(served(), before);
    // A number still goes through.
    selectInOutline("[0] Left");
    typeSlowly("toActLeft", "44");
    ASSERT_TRUE(processUntil([&] { return servedScreen(0, 0).value("activeRect") == "{{44, 40}, {200, 150}}"; }, 8000))
        << servedScreen(0, 0).value("activeRect").toString().toStdString();
    // A depth past the 32-bit integers is a depth all the same.
    typeSlowly("toZ_Position", "4294967296");
    ASSERT_TRUE(processUntil(
        [&] {
            return std::abs(servedScreen(0, 0).value("z-position").toDouble() - 4294967296.0) < 1e3;
        },
        8000))
        << servedScreen(0, 0).value("z-position").toString().toStdString();
    shot("LettersRefused");
}

TEST_F(ImageRemapOperator, NewFileAsksBeforeDroppingUnsavedChanges) {
    // A file on disk, loaded through the dialog as the operator does.
    QVariantMap doc = MultiScreenSim::demoDocument();
    doc["universes"] = QVariantList{"0", "5"};
    const QString path = write("wall.plist", PropertyList::write(doc, PropertyList::Format::Xml));
    ASSERT_TRUE(panel->loadFile(path));
    EXPECT_EQ(universes(), QStringList({"0", "5"}));
    const QVariantMap servedBefore = served();

    // Nothing changed: New File asks nothing.
    clickButton("toAddUniverse");
    EXPECT_EQ(universes(), QStringList({"0", "5", "6"}));
    clickButton("toNewFile");
    ASSERT_TRUE(processUntil([&] { return !question().isEmpty(); }, 3000));
    EXPECT_EQ(question(), "Do you want to save the changes made to the image remap \"wall.plist\"?");
    shot("NewFileQuestion");
    answer("Cancel");
    EXPECT_EQ(universes(), QStringList({"0", "5", "6"}));
    EXPECT_EQ(panel->filePath(), path);

    // Save writes the file first, then the new document replaces it.
    clickButton("toNewFile");
    ASSERT_TRUE(processUntil([&] { return !question().isEmpty(); }, 3000));
    answer("Save");
    EXPECT_TRUE(processUntil([&] { return universes() == QStringList({"0"}); }, 5000))
        << universes().join(',').toStdString();
    EXPECT_TRUE(panel->filePath().isEmpty());
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(PropertyList::read(saved.readAll()).toMap().value("universes").toStringList(),
              QStringList({"0", "5", "6"}));
    // A fresh document has nothing to lose.
    clickButton("toNewFile");
    wait(300);
    EXPECT_TRUE(question().isEmpty());

    // "Don't Save" drops the edit on the operator's word; a file mode edit
    // never reaches the server.
    clickButton("toAddUniverse");
    clickButton("toNewFile");
    ASSERT_TRUE(processUntil([&] { return !question().isEmpty(); }, 3000));
    answer("Don't Save");
    EXPECT_EQ(universes(), QStringList({"0"}));
    wait(1000);
    EXPECT_EQ(served(), servedBefore);
}

TEST_F(ImageRemapOperator, DamagedFilesAreRefusedWithTheReason) {
    QByteArray deep;
    for (int i = 0; i < 5000; ++i) deep += "<array>";
    // A dictionary whose only value is itself.
    const QByteArray cyclic = QByteArray("bplist00") + QByteArray("\xD1\x01\x00\x51\x61\x08\x0B", 7) +
                              QByteArray(6, 0) + QByteArray("\x01\x01", 2) + QByteArray(7, 0) + '\x02' +
                              QByteArray(8, 0) + QByteArray(7, 0) + '\x0D';
    QByteArray random(4096, 0);
    for (int i = 0; i < random.size(); ++i) random[i] = char((i * 7919 + 13) % 251);
    const QByteArray valid = PropertyList::write(MultiScreenSim::demoDocument(), PropertyList::Format::Xml);
    const std::pair<const char*, QByteArray> files[] = {
        {"random.plist", random},
        {"truncated.plist", valid.left(valid.size() / 2)},
        {"deep.plist", "<?xml version=\"1.0\"?><plist version=\"1.0\">" + deep},
        {"cyclic.plist", cyclic},
        {"types.plist", PropertyList::write(QVariantMap{{"configurations", "Wall"}}, PropertyList::Format::Xml)},
        // Valid, but some other program's property list.
        {"other.plist", PropertyList::write(QVariantMap{{"name", "Stage"}}, PropertyList::Format::Xml)},
    };
    const QStringList shown = universes();
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        alerts.clear();
        alertTexts.clear();
        EXPECT_FALSE(panel->loadFile(write(name, bytes)));
        wait(300);
        EXPECT_EQ(alerts, QStringList{"Image Remap Load Error"});
        const QString prefix = QStringLiteral("Cannot load \"%1\": ").arg(name);
        EXPECT_TRUE(alertTexts.value(0).startsWith(prefix)) << alertTexts.value(0).toStdString();
        EXPECT_GT(alertTexts.value(0).size(), prefix.size() + 3) << alertTexts.value(0).toStdString();
        EXPECT_EQ(universes(), shown);
        EXPECT_TRUE(panel->filePath().isEmpty());
    }
}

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
        const QByteArray x = QByteArray::number(k), y = QByteArray::number(k * k);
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
    const QString path = write("wall.svg", "<svg viewBox=\"0 0 720 480\">\n"
                                           "<rect x=\"1\" y=\"1\" width=\"20\" height=\"20\"/>\n"
                                           "<rect x=\"abc\" y=\"1\" width=\"20\" height=\"20\"/>\n</svg>\n");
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
    EXPECT_TRUE(alertTexts.value(0).startsWith("1 screens imported. Left out:\nline 3: rect x: 'abc' is not a number."))
        << alertTexts.value(0).toStdString();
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

// A screens file that arrives slowly, through a named pipe: its writer holds
// all but the first row back until release(), so the import is still
// reading while its progress window shows, however fast the machine.
class HeldBackFile {
public:
    HeldBackFile(const QString& path, QByteArray head, QByteArray tail)
        : path_(QFile::encodeName(path)) {
        if (mkfifo(path_.constData(), 0600) != 0) {
            ADD_FAILURE() << "mkfifo " << path_.constData();
            return;
        }
        writer_ = std::thread([this, head = std::move(head), tail = std::move(tail)] {
            // A reader gone early must not end the test program.
            sigset_t pipe;
            sigemptyset(&pipe);
            sigaddset(&pipe, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
            const int fd = open(path_.constData(), O_WRONLY);  // waits for the reader
            opened_ = true;
            if (fd < 0) return;
            writeAll(fd, head);
            std::unique_lock<std::mutex> lock(mutex_);
            released_.wait(lock, [this] { return release_; });
            if (!abandon_) writeAll(fd, tail);
            close(fd);
        });
    }
    ~HeldBackFile() {
        if (!writer_.joinable()) return;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            abandon_ = !opened_;
        }
        // Nobody opened it: a reader of our own lets the writer's open end.
        const int unblock = opened_ ? -1 : open(path_.constData(), O_RDONLY | O_NONBLOCK);
        release();
        writer_.join();
        if (unblock >= 0) close(unblock);
    }
    void release() {
        std::lock_guard<std::mutex> lock(mutex_);
        release_ = true;
        released_.notify_all();
    }

private:
    static void writeAll(int fd, const QByteArray& bytes) {
        for (qsizetype done = 0; done < bytes.size();) {
            const ssize_t n = write(fd, bytes.constData() + done, size_t(bytes.size() - done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            done += n;
        }
    }

    QByteArray path_;
    std::thread writer_;
    std::mutex mutex_;
    std::condition_variable released_;
    bool release_ = false;
    bool abandon_ = false;
    std::atomic<bool> opened_{false};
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
            auto* files = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!files) return;
            // No window manager here: the dialog is made active as a click would.
            QApplication::setActiveWindow(files);
            if (!QApplication::focusWidget() || QApplication::focusWidget()->window() != files) return;
            typed = true;
            QTest::keyClicks(QApplication::focusWidget(), path);
            wait(1100);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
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
    // Two million rows (about 100 MB): refused in the end, had the import
    // gone on; the file holds them back until Esc was pressed.
    const QString path = dir.filePath("big.csv");
    HeldBackFile file(path, csvHeader() + bigCsv(1, 0), bigCsv(1999999, 0, 1));
    selectInOutline("[001] Wall");
    const QVariantMap before = served();
    const size_t edits = editsServed();
    QUndoStack* undo = panel->undoManager();
    const int steps = undo->count(), index = undo->index();
    const QString outline = outlineItem(child<QTreeWidget>("toOutlineView"), "[001] Wall")->text(0);
    runImport(path, true, [&] { file.release(); });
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
        if (auto* files = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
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

// The preview shows screens in the shape the document gives them: the
// output surface is not stretched to the mixes' global surface.
TEST_F(ImageRemapOperator, ThePreviewDrawsScreensInTheirOwnShape) {
    auto* outline = child<QTreeWidget>("toOutlineView");
    // A document read opens collapsed.
    clickInOutline("[001] Wall");
    QTest::keyClick(outline, Qt::Key_Right);
    QTest::mouseClick(outline->viewport(), Qt::LeftButton, {},
                      outline->visualItemRect(outlineItem(outline, "[0] Left")).center());
    ASSERT_EQ(panel->editType(), 2);
    openGLview* preview = panel->preview();
    wait(1200);
    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    const QRect area(preview->mapToGlobal(QPoint(0, 0)), preview->size());
    screen.copy(area).save(artefactPath("KeloVerozoImageRemapPreviewShape.png"));
    // The green test grid fills the screens; the rest is grey.
    QRect green;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = screen.pixelColor(x, y);
            if (c.green() > 150 && c.green() > c.red() + 8 && c.green() > c.blue() + 8) green |= QRect(x, y, 1, 1);
        }
    ASSERT_FALSE(green.isEmpty());
    // "Left", 200 x 150, shows bright; the others are dimmed by their
    // controls. Width and height take the preview's one scale.
    const double zoom = preview->zoomFactor();
    EXPECT_NEAR(green.height(), 150 * zoom, 3) << green.width() << " x " << green.height();
    EXPECT_NEAR(green.width(), 200 * zoom, 3) << green.width() << " x " << green.height();
}
// Return in the width field used to move the keys into the height field with
// its text selected; then it dropped them until the field was clicked again.
// Return moves on as Tab does: the next field takes the keys at once.
TEST_F(ImageRemapOperator, TheNextFieldTakesTheKeysAfterReturn) {
    selectInOutline("[0] Left");
    typeSlowly("toActWidth", "300");
    ASSERT_TRUE(processUntil(
        [&] { return servedScreen(0, 0).value("activeRect") == "{{40, 40}, {300, 150}}"; }, 8000))
        << servedScreen(0, 0).value("activeRect").toString().toStdString();
    wait(300);
    QWidget* focus = QApplication::focusWidget();
    ASSERT_EQ(focus, child<QLineEdit>("toActHeight"))
        << (focus ? focus->objectName().toStdString() : "none");
    // No click: the keys go where the operator left off.
    QTest::keyClicks(focus, "120");
    EXPECT_EQ(child<QLineEdit>("toActHeight")->text(), "120");
    wait(1100);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(processUntil(
        [&] { return servedScreen(0, 0).value("activeRect") == "{{40, 40}, {300, 120}}"; }, 8000))
        << servedScreen(0, 0).value("activeRect").toString().toStdString();
    EXPECT_EQ(QApplication::focusWidget(), child<QLineEdit>("toTexLeft"));
    EXPECT_EQ(child<QLineEdit>("toActWidth")->text(), "300");
}

// The centre fields showed tenths: Return in a field left as shown sent the
// tenths, so "12.34" became "12.3" on the server without a key typed. What
// goes out is what is stored, unless a number was typed: Return in a field
// left as shown sends nothing, and the other field of the pair, typed into,
// sends the stored value beside it.
TEST_F(ImageRemapOperator, ReturnInAnUntypedCentreFieldKeepsTheStoredCentre) {
    selectInOutline("[0] Left");
    typeSlowly("toTexCntrX", "12.34");
    ASSERT_TRUE(
        processUntil([&] { return servedScreen(0, 0).value("tcentre") == "{12.34, 0}"; }, 8000))
        << servedScreen(0, 0).value("tcentre").toString().toStdString();
    EXPECT_EQ(child<QLineEdit>("toTexCntrX")->text(), "12.34");
    ASSERT_TRUE(processUntil([&] { return editsAcknowledged(); }, 8000));
    const size_t edits = editsServed();
    typeSlowly("toTexCntrX", QString());
    wait(700);
    EXPECT_EQ(editsServed(), edits) << editsFrom(edits);
    EXPECT_EQ(servedScreen(0, 0).value("tcentre"), "{12.34, 0}");
    typeSlowly("toTexCntrY", "5");
    ASSERT_TRUE(
        processUntil([&] { return servedScreen(0, 0).value("tcentre") == "{12.34, 5}"; }, 8000))
        << servedScreen(0, 0).value("tcentre").toString().toStdString() << editsFrom(edits);
    // Typed, the tenths are what the operator means.
    typeSlowly("toTexCntrX", "12.3");
    ASSERT_TRUE(
        processUntil([&] { return servedScreen(0, 0).value("tcentre") == "{12.3, 5}"; }, 8000))
        << servedScreen(0, 0).value("tcentre").toString().toStdString();
}

// A field edited and left (Tab, then a click elsewhere) kept the dark box
// of its edit: on screen it must look as the fields never edited do.
TEST_F(ImageRemapOperator, FieldsLoseTheEditingBoxWithTheKeyboard) {
    selectInOutline("[0] Left");
    typeSlowly("toActTop", "44");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    wait(300);
    auto* outline = child<QTreeWidget>("toOutlineView");
    QTest::mouseClick(outline->viewport(), Qt::LeftButton, {}, QPoint(outline->viewport()->width() / 2,
                                                                     outline->viewport()->height() - 10));
    wait(600);
    ASSERT_NE(QApplication::focusWidget(), child<QLineEdit>("toActTop"));
    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    // The right end of a field, past its text, beside an untouched one.
    const auto fill = [&](const char* name) {
        QLineEdit* field = child<QLineEdit>(name);
        return screen.pixelColor(field->mapToGlobal(QPoint(field->width() - 4, field->height() / 2)));
    };
    const QColor untouched = fill("toTexTop");
    for (const char* name : {"toActTop", "toActWidth", "toActHeight"}) {
        const QColor seen = fill(name);
        EXPECT_LE(std::abs(seen.lightness() - untouched.lightness()), 6)
            << name << " " << seen.name().toStdString() << " beside " << untouched.name().toStdString();
    }
    shot("FieldsLeft");
}

// At 1280 x 800 a screen's fields left the preview an 80 px grey strip: it
// keeps a size to work with, and the editor's column scrolls instead.
TEST_F(ImageRemapOperator, ThePreviewKeepsItsSizeOnALowScreen) {
    program->window->resize(1280, 760);
    ASSERT_TRUE(processUntil([&] { return program->window->height() <= 800; }, 3000))
        << program->window->height();
    selectInOutline("[1] Centre");
    ASSERT_EQ(panel->editType(), 2);
    wait(600);
    openGLview* preview = panel->preview();
    EXPECT_GE(preview->height(), 300);
    EXPECT_GE(preview->width(), 320);
    auto* column = child<QScrollArea>("imageRemapEditorScroll");
    column->ensureWidgetVisible(preview);
    wait(300);
    const QRect shown(column->viewport()->mapToGlobal(QPoint()), column->viewport()->size());
    const QRect at(preview->mapToGlobal(QPoint()), preview->size());
    EXPECT_GE(shown.intersected(at).height(), 300) << at.y() << " in " << shown.y() << "+" << shown.height();
    shot("LowScreenPreview");
}

// Behind the size-limit alert the texture field showed "2e+04": it must
// show the width that was kept.
TEST_F(ImageRemapOperator, TextureWidthBeyondTheLimitShowsTheKeptWidth) {
    selectInOutline("[0] Left");
    // What the field shows is read while the alert stands, not after: a poll
    // for the modal sheet could miss it between two of its own timer shots.
    QString behind;
    QStringList alerts;
    ImageRemapAlert::setPresenter([&](ImageRemapAlert::Style, const QString&, const QString& text) {
        behind = child<QLineEdit>("toTexWidth")->text();
        alerts << text;
    });
    typeSlowly("toTexWidth", "20000");
    ASSERT_TRUE(processUntil([&] { return !behind.isEmpty(); }, 5000));
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alerts[0].contains("limit of 16384px")) << alerts[0].toStdString();
    EXPECT_EQ(behind, "16384");
    EXPECT_EQ(child<QLineEdit>("toTexWidth")->text(), "16384");
}

// A long screen name was cut at the outline's edge with no way to read it:
// the rows keep their whole text and the outline scrolls sideways.
TEST_F(ImageRemapOperator, LongOutlineRowsStayWhole) {
    selectInOutline("[0] Left");
    typeSlowly("toObjectName", "Left projector over the stage apron, house left, lower bay");
    auto* outline = child<QTreeWidget>("toOutlineView");
    ASSERT_TRUE(processUntil([&] {
        const QTreeWidgetItem* item = outline->currentItem();
        return item && item->text(0).contains("lower bay");
    }, 5000));
    wait(400);
    const QTreeWidgetItem* item = outline->currentItem();
    const int needed = outline->fontMetrics().horizontalAdvance(item->text(0));
    EXPECT_GE(outline->visualItemRect(item).width(), needed) << item->text(0).toStdString();
    EXPECT_TRUE(outline->horizontalScrollBar()->maximum() > 0 || outline->viewport()->width() >= needed);
}

// The name field showed "Config 3 - Array" as "Config 3 -": it takes the
// column's width, and the names the Quick Builder and the outline show fit
// it whole. Checked where the window is drawn, not only in its geometry.
TEST_F(ImageRemapOperator, TheNameFieldShowsAWholeName) {
    const struct {
        const char* row;
        const char* name;
    } cases[] = {
        {"[001] Wall", "Config 3 - Array"},
        {"[0] Left", "Left projector over the stage apron, house left"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        selectInOutline(QString::fromLatin1(c.row));
        typeSlowly("toObjectName", QString::fromLatin1(c.name));
        ASSERT_TRUE(
            processUntil([&] { return panel->editItem()->stringValue("name") == c.name; }, 5000));
        // Shown as when the operator comes back to it.
        selectInOutline(QStringLiteral("[002] Floor"));
        selectInOutline(QString::fromLatin1(c.row).section(' ', 0, 0) + ' ' + c.name);
        auto* field = child<QLineEdit>("toObjectName");
        ASSERT_EQ(field->text(), c.name);
        // Not being edited: the frame of an edited field is drawn light too.
        child<QTreeWidget>("toOutlineView")->setFocus();
        wait(300);
        // The light pixels of its text as the screen shows them, from the
        // first letter to the last, clear of the field's right edge.
        const QImage drawn = screenImage(*field);
        int left = drawn.width(), right = -1;
        for (int y = 3; y < drawn.height() - 3; ++y)
            for (int x = 3; x < drawn.width() - 3; ++x)
                if (qGray(drawn.pixel(x, y)) > 150)
                    left = std::min(left, x), right = std::max(right, x);
        EXPECT_GE(right - left + 1, field->fontMetrics().horizontalAdvance(field->text()) - 4)
            << left << " to " << right << " of " << drawn.width();
        EXPECT_LT(right, drawn.width() - 6);
    }
    shot("NameField");
}

// With unsaved file edits, "Live" then "No (Reread from Kelo)" asks the save
// question before the server's copy replaces them: Cancel stays in the file,
// Save writes it first. The file's undo steps go with it.
TEST_F(ImageRemapOperator, ReadingTheServersCopyAsksToSaveFileEditsFirst) {
    const QString path = write("wall.plist", PropertyList::write(MultiScreenSim::demoDocument(), PropertyList::Format::Xml));
    ASSERT_TRUE(panel->loadFile(path));
    clickButton("toAddUniverse");
    const QStringList edited = universes();
    ASSERT_TRUE(panel->undoManager()->canUndo());
    clickMode(1);
    answerLiveQuestion(1);
    ASSERT_TRUE(processUntil([&] { return !question().isEmpty(); }, 3000));
    EXPECT_EQ(question(), "Do you want to save the changes made to the image remap \"wall.plist\"?");
    shot("RereadSaveQuestion");
    answer("Cancel");
    wait(600);
    EXPECT_EQ(universes(), edited);
    EXPECT_EQ(panel->filePath(), path);
    EXPECT_EQ(child<HUDSegmentedControl>("toFileMode")->cell()->selectedSegment(), 0);

    clickMode(1);
    answerLiveQuestion(1);
    ASSERT_TRUE(processUntil([&] { return !question().isEmpty(); }, 3000));
    answer("Save");
    // The server's copy is read once the file holds the edits.
    ASSERT_TRUE(processUntil([&] { return universes() == QStringList({"0", "3", "7"}); }, 20000));
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(PropertyList::read(saved.readAll()).toMap().value("universes").toStringList(), edited);
    EXPECT_FALSE(panel->undoManager()->canUndo());
    QAction* undo = nullptr;
    for (QAction* a : program->remote.menuBar()->actions())
        if (a->text() == "Edit") undo = a->menu()->actions().value(0);
    ASSERT_NE(undo, nullptr);
    // The Edit menu keeps its keys while the tab shows.
    EXPECT_EQ(undo->shortcut(), QKeySequence(QKeySequence::Undo));
}

// New File leaves no screen described on the status line, and the file
// panels start beside the open document, else in Documents or the home folder.
TEST_F(ImageRemapOperator, NewFileClearsTheStatusAndPanelsStartBesideTheDocument) {
    const QString path = write("wall.plist", PropertyList::write(MultiScreenSim::demoDocument(), PropertyList::Format::Xml));
    ASSERT_TRUE(panel->loadFile(path));
    selectInOutline("[0] Left");
    ASSERT_TRUE(processUntil([&] { return panel->descriptionText().contains("Screen at"); }, 3000));
    const auto panelFolder = [&](const char* button) {
        QString folder;
        whenAnyModal([&](QWidget* modal) {
            if (auto* files = qobject_cast<QFileDialog*>(modal)) folder = files->directory().absolutePath();
            QTest::keyClick(modal, Qt::Key_Escape);
        });
        clickButton(button);
        processUntil([&] { return !folder.isEmpty(); }, 5000);
        return folder;
    };
    EXPECT_EQ(panelFolder("toLoadFile"), QDir(dir.path()).absolutePath());
    EXPECT_EQ(panelFolder("toSaveFileAs"), QDir(dir.path()).absolutePath());
    clickButton("toNewFile");
    wait(600);
    shot("NewFileStatus");
    EXPECT_FALSE(panel->descriptionText().contains("Screen")) << panel->descriptionText().toStdString();
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString expected = QFileInfo(documents).isDir() ? documents : QDir::homePath();
    EXPECT_EQ(panelFolder("toLoadFile"), QDir(expected).absolutePath());
}

// The Quick Builder's preview fills its view when the dialog opens.
TEST_F(ImageRemapOperator, QuickBuilderPreviewIsDrawnAtItsSize) {
    QSize drawn, view;
    whenAnyModal([&](QWidget* dialog) {
        wait(300);
        auto* preview = dialog->findChild<QGraphicsView*>();
        if (preview) {
            view = preview->viewport()->size();
            drawn = preview->mapFromScene(preview->sceneRect()).boundingRect().size();
            dialog->grab().save(artefactPath("KeloVerozoImageRemapQuickBuilder.png"));
        }
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    chooseFromMenu("Quick Builder...");
    ASSERT_TRUE(processUntil([&] { return view.isValid(); }, 5000));
    // Fitted by its aspect: one side spans the view.
    EXPECT_TRUE(drawn.width() >= view.width() - 4 || drawn.height() >= view.height() - 4)
        << drawn.width() << "x" << drawn.height() << " in " << view.width() << "x" << view.height();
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
    int answers = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++answers; });
    tick.start(10);
    const auto answering = [&] {
        answers = 0;
        return processUntil([&] { return answers >= 20; }, 10000);
    };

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
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (held.held() != 1 || !progressWindow()) return;
            watch.stop();
            // Once the window has run a while, as an operator sees it first.
            QTimer::singleShot(300, [&] {
                if (HUDProgressWindow* progress = progressWindow()) {
                    EXPECT_EQ(progress->windowTitle(), w.title);
                    pressKey(Qt::Key_Escape, progress);
                    canceled = true;
                }
            });
        });
        watch.start(20);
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

// An import's file may be a FIFO nothing writes to: its opening waits on a
// thread of its own, and Esc ends the wait, the dialog and the progress
// window, the document untouched.
TEST_F(ImageRemapOperator, EscEndsAnImportWaitingForAFifo) {
    const QString path = dir.filePath("screens.csv");
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    // Whatever happens, the opening waiting on the FIFO ends with the test.
    const auto unblock = qScopeGuard([&] {
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
    });
    ImageRemapImportExport::setFileChooser([path](bool, const QString&, const QString&, const QString&) { return path; });
    selectInOutline("[001] Wall");
    const QString outline = outlineItem(child<QTreeWidget>("toOutlineView"), "[001] Wall")->text(0);
    whenAnyModal([](QWidget* dialog) {
        for (QPushButton* b : dialog->findChildren<QPushButton*>())
            if (b->text() == "Import Screens (Append)") return QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
        ADD_FAILURE() << "no append button";
    });
    bool pressed = false;
    int turnsAfter = 0;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        HUDProgressWindow* progress = progressWindow();
        if (!pressed && progress) {
            pressed = true;
            pressKey(Qt::Key_Escape, progress);
        } else if (pressed && progress && ++turnsAfter == 400) {
            // Still waiting on the FIFO after Esc: let the opening end, so
            // that the test ends in a failure rather than never.
            ADD_FAILURE() << "Esc did not end the wait";
            const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) ::close(fd);
        }
    });
    watch.start(25);
    LogCapture log;
    chooseFromMenu("Import/Export...");
    ASSERT_TRUE(processUntil([] { return !QApplication::activeModalWidget(); }, 30000));
    EXPECT_TRUE(pressed);
    EXPECT_EQ(progressWindow(), nullptr);
    EXPECT_TRUE(log.text().contains("Image Remap import/export canceled")) << log.text().toStdString();
    EXPECT_EQ(outlineItem(child<QTreeWidget>("toOutlineView"), "[001] Wall")->text(0), outline);
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join(',').toStdString();
}

}  // namespace

KELO_TEST_MAIN_GUI()
