// The Image Remap tab's writes into a folder that is full or read-only, for
// real (a small tmpfs in a mount namespace of the test's own), as the
// operator meets them: the Save button and the Import/Export dialog's
// exports. The old file stays byte for byte, the alert says the system's
// reason, and nothing passes for saved.

#include "imageremap/ImageRemapImportExport.h"
#include "platform/AtomicFileWriter.h"
#include "support/ImageRemapProgramFixture.h"
#include "support/OperatorInput.h"
#include "support/OwnMountNamespace.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <cerrno>

namespace {

// The program is started only in the namespace the case runs in: outside,
// it would hold the simulated servers' ports the case needs.
class ImageRemapWrites : public ImageRemapProgram {
protected:
    void SetUp() override {
        if (ownmount::inside()) ImageRemapProgram::SetUp();
    }
    void TearDown() override {
        ImageRemapImportExport::setFileChooser({});
        if (ownmount::inside()) ImageRemapProgram::TearDown();
    }
    static QByteArray contents(const QString& path) { return ownmount::contents(path); }
    static void put(const QString& path, const QByteArray& bytes) { ownmount::put(path, bytes); }
    // One of the Import/Export dialog's export buttons, the file chooser
    // answering `path`.
    void exportTo(const QString& button, const QString& path) {
        ImageRemapImportExport::setFileChooser(
            [path](bool, const QString&, const QString&, const QString&) { return path; });
        selectInOutline("[001] Wall");
        whenAnyModal([button](QWidget* dialog) {
            for (QPushButton* b : dialog->findChildren<QPushButton*>())
                if (b->text() == button)
                    return QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
            ADD_FAILURE() << button.toStdString();
        });
        chooseFromMenu("Import/Export...");
    }
};

TEST_F(ImageRemapWrites, AFullOrReadOnlyFolderKeepsTheOldFileAndSaysWhy) {
    KELO_IN_OWN_MOUNT_NAMESPACE();
    const QString folder = dir.filePath("show");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(ownmount::mountTmpfs(folder, 64 * 1024));
    const QString document = folder + "/wall.plist";
    const QString csv = folder + "/screens.csv";
    const QString svg = folder + "/screens.svg";
    QVariantMap doc = MultiScreenSim::demoDocument();
    doc["universes"] = QVariantList{"0", "5"};
    const QByteArray oldDocument = PropertyList::write(doc, PropertyList::Format::Xml);
    put(document, oldDocument);
    put(csv, "old csv\n");
    put(svg, "<svg/>\n");
    ASSERT_TRUE(panel->loadFile(document));
    clickButton("toAddUniverse");
    ASSERT_TRUE(panel->unsavedChanges());

    for (const auto& state : ownmount::kBadDisks) {
        SCOPED_TRACE(state.state);
        ASSERT_TRUE(ownmount::makeBad(folder, state));
        const QString reason = AtomicFileWriter::reasonFor(state.error);

        const struct {
            const char* what;
            std::function<void()> act;
            QString title;
            QString says;
            QString status;  // the import/export's logged status
        } writes[] = {
            {"save",
             [&] { clickButton("toSaveMenuItem"); },
             "Image Remap Save Error",
             "Cannot save \"wall.plist\": " + reason,
             {}},
            {"csv", [&] { exportTo("Export Screens (.csv)", csv); },
             "Image Remap Export .csv Error", "Cannot write \"screens.csv\": " + reason,
             "Attempting csv Export\n\nerror writing to csv file!\n" + reason},
            {"svg", [&] { exportTo("Export Screens (.svg)", svg); },
             "Image Remap Export .svg Error", "Cannot write \"screens.svg\": " + reason,
             "Status:\nExport to file.\n\nerror writing to svg file!\n" + reason},
        };
        for (const auto& w : writes) {
            SCOPED_TRACE(w.what);
            alerts.clear();
            alertTexts.clear();
            LogCapture log;
            w.act();
            ASSERT_TRUE(processUntil([&] { return !alerts.isEmpty(); }, 5000));
            EXPECT_EQ(alerts, QStringList{w.title});
            EXPECT_EQ(alertTexts.value(0), w.says);
            const QString logged = QString::fromUtf8(log.text());
            if (!w.status.isEmpty()) {
                EXPECT_TRUE(logged.contains("Image Remap import/export status: " + w.status))
                    << logged.toStdString();
            }
            EXPECT_FALSE(logged.contains("successful")) << logged.toStdString();
        }
        EXPECT_EQ(contents(document), oldDocument);
        EXPECT_EQ(contents(csv), "old csv\n");
        EXPECT_EQ(contents(svg), "<svg/>\n");
        EXPECT_TRUE(panel->unsavedChanges());
        const QStringList hidden =
            QDir(folder).entryList(QDir::Hidden | QDir::Files).filter(QRegularExpression("^\\."));
        EXPECT_TRUE(hidden.isEmpty()) << hidden.join(' ').toStdString();
    }
    shot("SaveIntoAReadOnlyFolder");
}

}  // namespace

KELO_TEST_MAIN_GUI()
