// A refused patch-list entry opens its cell again for correcting only while
// the keyboard is still in the patch list: a cell the operator opened in
// another table meanwhile keeps it.

#include "pixelmap/editor/PmPatchListTable.h"

#include "support/ProcessUntil.h"
#include "support/TestMain.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QStandardItemModel>
#include <QTest>

#include <gtest/gtest.h>

namespace {

QLineEdit* editorIn(QAbstractItemView* view) {
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    return editor && view->isAncestorOf(editor) ? editor : nullptr;
}

TEST(PatchListEditAgain, ReopensOnlyWhileTheKeyboardIsInThePatchList) {
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    auto* patch = new PmPatchListTable(&window);
    auto* groups = new QTableView(&window);
    QStandardItemModel patchRows(3, 2), groupRows(3, 2);
    patch->setModel(&patchRows);
    groups->setModel(&groupRows);
    layout->addWidget(patch);
    layout->addWidget(groups);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    // The keyboard in the patch list: the refused text comes back to its cell.
    patch->setFocus();
    patch->editAgain(patchRows.index(1, 1), "10/4");
    ASSERT_TRUE(processUntil([&] { return editorIn(patch) != nullptr; }, 3000));
    EXPECT_EQ(editorIn(patch)->text(), "10/4");
    QTest::keyClick(editorIn(patch), Qt::Key_Escape);
    ASSERT_TRUE(processUntil([&] { return editorIn(patch) == nullptr; }, 3000));

    // A cell of the groups table opened meanwhile keeps the keyboard.
    groups->setFocus();
    patch->editAgain(patchRows.index(2, 1), "1+x");
    groups->edit(groupRows.index(0, 0));
    ASSERT_TRUE(processUntil([&] { return editorIn(groups) != nullptr; }, 3000));
    QPointer<QLineEdit> typing = editorIn(groups);
    processUntil([] { return false; }, 400);
    EXPECT_EQ(editorIn(groups), typing.data());
    EXPECT_EQ(editorIn(patch), nullptr);
}

}  // namespace

KELO_TEST_MAIN_GUI()
