// The Window menu's projection editor items in the program: "Show Projection
// Editor" opens the editor window and retitles itself; "Projection Editor
// Window", enabled only while the editor is open, brings the editor window
// back in front of the main window. Screenshots are kept.

#include "settings/KeloRemoteContentEditor.h"
#include "settings/KeloRemoteContentEditorWindow.h"
#include "support/LoopbackLinkPorts.h"
#include "support/LoopbackNamespace.h"
#include "support/PixelTestSupport.h"
#include "support/ProcessUntil.h"
#include "support/ProgramWindow.h"
#include "support/TestMain.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>

namespace {

QMenu* windowMenu(QWidget* window) {
    for (QMenuBar* bar : window->findChildren<QMenuBar*>())
        for (QAction* a : bar->actions())
            if (a->menu() && a->text() == "Window") return a->menu();
    return nullptr;
}

// The menu as it opens: validated first.
QAction* item(QMenu* menu, const QString& title) {
    emit menu->aboutToShow();
    for (QAction* a : menu->actions())
        if (a->text() == title) return a;
    return nullptr;
}

TEST(EditorWindowMenuInTheProgram, ShowAndBringTheEditorToTheFront) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    KlE_Control_Status* link = useProgramLink(dir, loopbackLinkOptions(uint16_t(62000 + 3 * __LINE__)));
    ProgramWindow program(dir.filePath("KeloRemote.plist"));
    ASSERT_TRUE(program.open(*link, QSize(1000, 700)));
    QMenu* menu = windowMenu(program.window);
    ASSERT_NE(menu, nullptr);
    EXPECT_FALSE(item(menu, "Projection Editor Window")->isEnabled());

    item(menu, "Show Projection Editor")->trigger();
    KeloRemoteContentEditorWindow* editor = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* e = qobject_cast<KeloRemoteContentEditorWindow*>(w)) editor = e;
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(processUntil([&] { return editor->isVisible() && editor->isActiveWindow(); }, 3000));
    EXPECT_NE(item(menu, "Hide Projection Editor"), nullptr);

    // The operator goes back to the main window; the menu item brings the
    // editor in front again.
    program.window->activateWindow();
    program.window->raise();
    ASSERT_TRUE(processUntil([&] { return program.window->isActiveWindow(); }, 3000));
    QAction* front = item(menu, "Projection Editor Window");
    ASSERT_TRUE(front->isEnabled());
    front->trigger();
    EXPECT_TRUE(processUntil([&] { return editor->isActiveWindow(); }, 3000));
    EXPECT_TRUE(editor->isVisible());
    EXPECT_TRUE(editor->grab().save(artefactPath("editor_window_menu.png")));
}

}  // namespace

KELO_TEST_MAIN_GUI()
