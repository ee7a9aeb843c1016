// The alerts a document brings at launch, answered with Return and with
// Escape: "Pixel Map Repairs" after a load that repaired the document and
// "Invalid Pixel Map" for one that could not be read are critical, "OK"
// then "Cancel", Return on "OK" and Escape on "Cancel"; either answer only
// closes them, the repaired document staying open and the unreadable one
// replaced by the built-in map.

#include "pixelmap/PixelMapShownEditor.h"
#include "pixelmap/PixelMapTestDocs.h"
#include "pixelmap/editor/PixelMapUI.h"
#include "pixelmap/model/OmPixelMapFile.h"
#include "pixelmap/model/PixelMapConstants.h"
#include "pixelmap/model/PmFixture.h"
#include "pixelmap/session/PmSessionServices.h"
#include "platform/UserDefaults.h"
#include "support/AlertProbe.h"
#include "support/ProcessUntil.h"
#include "support/TestMain.h"

#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

namespace {

KELO_TEMP_DEFAULTS();

TEST(PixelMapDocumentAlerts, CriticalWithOkAndCancelAndEitherAnswerOnlyClosesThem) {
    QTemporaryDir dir;
    // Context 1 is Art-Net; its second fixture says sACN and is forced over.
    const QString repaired = dir.filePath("001.Mixed.pmap");
    {
        QFile file(repaired);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(*pmapDataWithDictionary(
            pmtest::document({pmtest::context(qint64(1), {pmtest::fixture("Bar3", qint64(1), 1),
                                                          pmtest::fixture("Bar3", qint64(1), 10, "sACN")})}),
            false));
    }
    const QString unreadable = dir.filePath("002.Broken.pmap");
    {
        QFile file(unreadable);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist><dict><key>contexts");
    }
    const struct {
        const QString* path;
        const char* title;
        const char* text;  // how the text begins
        Qt::Key key;
        const char* pressed;
    } cases[] = {
        {&repaired, "Pixel Map Repairs", "Errors were found.\nThe following repairs were made:\n", Qt::Key_Return, "OK"},
        {&repaired, "Pixel Map Repairs", "Errors were found.\nThe following repairs were made:\n", Qt::Key_Escape,
         "Cancel"},
        {&unreadable, "Invalid Pixel Map", "ERROR: The pixel map file ", Qt::Key_Return, "OK"},
        {&unreadable, "Invalid Pixel Map", "ERROR: The pixel map file ", Qt::Key_Escape, "Cancel"},
    };
    PmSessionServices services;
    PmSessionServices::install(&services);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.title) + (c.key == Qt::Key_Return ? " Return" : " Escape"));
        // The document the last run left.
        UserDefaults::standard().setObject(kPixMapPatchFileKey, *c.path);
        UserDefaults::standard().setObject(kFailsafePixMapPatchFileKey, QStringLiteral("success"));
        std::unique_ptr<PixelMapUI> ui = pmtest::launchedEditor(900, 620);
        ASSERT_TRUE(ui->finishedLaunching());
        QMessageBox* box = nullptr;
        ASSERT_TRUE(processUntil(
            [&] {
                for (QMessageBox* b : ui->findChildren<QMessageBox*>())
                    if (b->isVisible() && b->text() == c.title) box = b;
                return box != nullptr;
            },
            5000));
        EXPECT_EQ(box->icon(), QMessageBox::Critical);
        EXPECT_TRUE(box->informativeText().startsWith(c.text)) << box->informativeText().toStdString();
        QStringList buttons;
        for (QPushButton* b : AlertProbe::buttonsInOrder(box)) buttons << AlertProbe::shownText(b);
        EXPECT_EQ(buttons, QStringList({"OK", "Cancel"}));
        PixelMapModel& model = ui->model();
        const QString openFile = model.pixelMapFile().fileName();
        const size_t fixtures = model.mergedFixList().size();
        const bool needsSave = model.pixelMapFile().needsSave();

        QWidget* target = box->focusWidget() ? box->focusWidget() : box;
        QTest::keyClick(target, c.key);
        ASSERT_TRUE(processUntil([&] { return !box->isVisible(); }, 3000));
        ASSERT_NE(box->clickedButton(), nullptr);
        EXPECT_EQ(AlertProbe::shownText(box->clickedButton()), c.pressed);
        runFor(300);
        // Nothing more came of the answer.
        EXPECT_EQ(model.pixelMapFile().fileName(), openFile);
        EXPECT_EQ(model.mergedFixList().size(), fixtures);
        EXPECT_EQ(model.pixelMapFile().needsSave(), needsSave);
        if (c.path == &repaired) {
            EXPECT_EQ(openFile, repaired);
            ASSERT_EQ(fixtures, 2u);
            for (const PmFixture* f : model.mergedFixList()) EXPECT_EQ(f->mProtocol(), "Art-Net");
        } else {
            // The built-in map, no document.
            EXPECT_EQ(openFile, "");
        }
    }
    PmSessionServices::install(nullptr);
}

}  // namespace

KELO_TEST_MAIN_GUI()
