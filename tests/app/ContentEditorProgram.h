#pragma once

// The program with its window open against a simulated server on loopback
// that holds the standard content items, the editor opened as the operator
// opens it; and the clicks and keys its tests give the editor's controls.

#include "app/KeloRemote.h"
#include "hud/controls/HUDPopUpButton.h"
#include "hud/views/HUDTabView.h"
#include "platform/PropertyList.h"
#include "serverlink/KeloObject.h"
#include "serverlink/KlE_Control_Status.h"
#include "settings/KeloRemoteContentEditor.h"
#include "settings/KeloRemoteContentEditorWindow.h"
#include "support/KeloServerSim.h"
#include "support/LoopbackLinkPorts.h"
#include "support/LoopbackNamespace.h"
#include "support/PixelTestSupport.h"
#include "support/ProcessUntil.h"
#include "support/ProgramWindow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

class ContentEditorInTheProgram : public ::testing::Test {
protected:
    void SetUp() override {
        KELO_NEEDS_LOOPBACK_NAMESPACE();
        ASSERT_TRUE(dir.isValid());
        const KlE_Control_Status::Options options = loopbackLinkOptionsForTest(portBase, 500);
        link = useProgramLink(dir, options);
        // Unless a test says otherwise, the operator ticked "Projection
        // editor fully enabled" earlier.
        UserDefaults::standard().setObject(QStringLiteral("content_editor_fully_enabled"),
                                           fullyEnabledAtStart ? 1 : 0);
        sim = std::make_unique<KeloServerSim>(simNetworkFor(options));
        for (int i = 0; i < 2; ++i) {
            KeloServerSim::Config config;
            config.name = "Kelo Desk " + QByteArray::number(i + 1);
            config.standardContentItems = true;
            config.address = loopbackAddressForTest(simAddress) + uint32_t(i);
            sim->addServer(config);
        }
        QString error;
        ASSERT_TRUE(sim->start(&error)) << error.toStdString();
        program = std::make_unique<ProgramWindow>(dir.filePath("KeloRemote.plist"));
        ASSERT_TRUE(program->open(*link, QSize(1000, 700)));
        for (int i = 0; i < 2; ++i) {
            const QString name = QStringLiteral("Kelo Desk %1").arg(i + 1);
            addSeenServer(*program, *link, name, 20000, [](const KeloObject& k) {
                return k.isRunning() && k.generalStatusArrived() != 0;
            });
            if (HasFatalFailure()) return;
        }
    }

    // Picks the server in the Status tab and opens the editor from the
    // Window menu, as the operator does.
    KeloRemoteContentEditorWindow* openEditor(const QString& server) {
        clickServer(program->remote, server);
        QMenu* window = nullptr;
        for (QMenuBar* bar : program->window->findChildren<QMenuBar*>())
            for (QAction* a : bar->actions())
                if (a->menu() && a->text() == "Window") window = a->menu();
        if (!window) return nullptr;
        emit window->aboutToShow();
        for (QAction* a : window->actions())
            if (a->text() == "Show Projection Editor") a->trigger();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* e = qobject_cast<KeloRemoteContentEditorWindow*>(w)) {
                if (!processUntil([&] { return e->isVisible(); }, 3000)) return nullptr;
                waitForExposure(*e);
                return e;
            }
        return nullptr;
    }

    // A real click on the kind tab titled `title`.
    static void clickTab(HUDTabView* tabs, const QString& title) {
        QTabBar* bar = tabs->tabBar();
        for (int i = 0; i < bar->count(); ++i)
            if (bar->isTabVisible(i) && bar->tabText(i) == title)
                QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(i).center());
    }

    static void clickRow(QListWidget* list, int row) {
        QWidget* port = list->viewport();
        QTest::mouseClick(port, Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
    }

    static bool loaded(KeloRemoteContentEditor& editor, int domain, const QString& ident) {
        return editor.currentDomain() == domain && editor.itemValid() &&
               editor.currentObjectIdentifier() == ident;
    }

    bool fullyEnabledAtStart = true;
    // Each test file's block of ports and addresses (by the tests' lines),
    // so that files run side by side keep apart.
    uint16_t portBase = 47000;
    uint32_t simAddress = 0x7F150002;
    QTemporaryDir dir;
    KlE_Control_Status* link = nullptr;
    std::unique_ptr<KeloServerSim> sim;
    std::unique_ptr<ProgramWindow> program;
};

// What the operator meets in the projection's output set-up and camera,
// every click and key with the program's tick running, checked in what the
// server keeps.
class ProjectionEdits : public ContentEditorInTheProgram {
protected:
    static void click(QWidget* w, QPoint at = {}) {
        QTest::mouseClick(w, Qt::LeftButton, {}, at.isNull() ? w->rect().center() : at);
    }

    // The projection as the first server keeps it.
    QVariantMap stored(const char* ident = "100.001") {
        return PropertyList::read(sim->contentItem(0, "projection", ident)).toMap();
    }
    QVariantMap storedWarp() {
        return stored().value("multihead").toList().value(0).toMap().value("modelinfo").toMap()
            .value("warp").toMap();
    }

    // Clicks into the field, types over its text and, a second later, presses
    // `end` (Return, or nothing when the field is left otherwise).
    static void typeInto(QLineEdit* field, const QString& text, Qt::Key end = Qt::Key_Return) {
        click(field);
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
        processUntil([] { return false; }, 1000);
        if (end != Qt::Key_unknown) QTest::keyClick(field, end);
    }

    // Opens the options pop-up with a click, lets it stand, clicks `title`.
    void chooseOption(KeloRemoteContentEditorWindow* editor, const QString& title) {
        HUDPopUpButton* options = nullptr;
        for (HUDPopUpButton* p : editor->findChildren<HUDPopUpButton*>())
            if (p->cell()->pullsDown() && p->isVisible()) options = p;
        ASSERT_NE(options, nullptr);
        click(options, QPoint(10, options->height() / 2));
        ASSERT_TRUE(processUntil([&] { return options->menu() && options->menu()->isVisible(); }, 2000));
        QMenu* menu = options->menu();
        processUntil([] { return false; }, 600);
        for (QAction* a : menu->actions())
            if (a->text() == title) {
                click(menu, menu->actionGeometry(a).center());
                return;
            }
        FAIL() << "no option " << title.toStdString();
    }

    KeloRemoteContentEditorWindow* openProjection() {
        KeloRemoteContentEditorWindow* editor = openEditor("Kelo Desk 1");
        if (!editor) return nullptr;
        clickTab(editor->tabView(), "Projection");
        if (!processUntil([&] { return loaded(editor->editor(), 3, "100.001"); }, 5000)) return nullptr;
        QApplication::processEvents();
        return editor;
    }
};
