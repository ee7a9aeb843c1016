#pragma once

// The program with its Preferences tab open on a simulated server on
// loopback ("Kelo Sim 1", shown as "Stage 1"; a second one on request),
// and the operator's ways into it: rows clicked, fields typed over with the
// program's tick running, the server's cell clicked, what the server holds.

#include "app/KeloMainWindow.h"
#include "app/KeloRemote.h"
#include "hud/controls/VEditableTextField.h"
#include "hud/views/OverlayView.h"
#include "serverlink/KeloObject.h"
#include "serverlink/KlE_Control_Status.h"
#include "settings/KlRemoteControlList.h"
#include "settings/KlRemoteControlListView.h"
#include "settings/KlRemoteControlPanel.h"
#include "status/KeloRemoteCell.h"
#include "status/KeloStatusView.h"
#include "status/ServersUI.h"
#include "support/KeloServerSim.h"
#include "support/LoopbackLinkPorts.h"
#include "support/LoopbackNamespace.h"
#include "support/ProcessUntil.h"
#include "support/ProgramWindow.h"
#include "tabbar/TbTabBarCell.h"
#include "tabbar/TbTabBarControl.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <memory>

class PreferencesProgram : public ::testing::Test {
protected:
    void SetUp() override {
        KELO_NEEDS_LOOPBACK_NAMESPACE();
        ASSERT_TRUE(dir.isValid());
        const KlE_Control_Status::Options options = loopbackLinkOptionsForTest(portBase, 300);
        link = useProgramLink(dir, options);
        sim = std::make_unique<KeloServerSim>(simNetworkFor(options));
        KeloServerSim::Config config;
        // The demo's first stage: the server's own name and the alias shown.
        config.name = "Kelo Sim 1";
        config.alias = "Stage 1";
        config.address = loopbackAddressForTest(0x7F0E0002);
        config.echoPreferenceSets = true;
        config.preferences = preferences;
        sim->addServer(config);
        if (secondServer) {
            config.name = "Kelo Sim 2";
            config.alias = "Stage 2";
            config.address += 1;
            sim->addServer(config);
        }
        QString error;
        ASSERT_TRUE(sim->start(&error)) << error.toStdString();
        program = std::make_unique<ProgramWindow>(dir.filePath("KeloRemote.plist"));
        ASSERT_TRUE(program->open(*link, QSize(1200, 800)));
        for (const char* name : {"Kelo Sim 1", "Kelo Sim 2"}) {
            if (!secondServer && name[9] == '2') break;
            addSeenServer(*program, *link, name, 10000);
            if (HasFatalFailure()) return;
        }
        clickServer(program->remote, "Kelo Sim 1");
        clickTab("Preferences");
        panel = program->window->findChild<KlRemoteControlPanel*>();
        ASSERT_NE(panel, nullptr);
        ASSERT_TRUE(processUntil(
            [&] {
                // Editable only once the tab's first tick has looked at the
                // server: a click before it is ignored.
                return panel->list()->dictionary() &&
                       panel->leftView()->rowOfKey("layerCount") >= 0 &&
                       panel->list()->serverStatus().isEmpty() &&
                       !panel->list()->cannotCompareOrEdit();
            },
            10000));
    }

    void clickTab(const QString& title) {
        TbTabBarControl* bar = program->window->tabBar();
        for (const auto& cell : bar->cells())
            if (cell->title() == title) {
                QTest::mouseClick(bar, Qt::LeftButton, {}, cell->frame().center().toPoint());
                return;
            }
        ADD_FAILURE() << "no tab " << title.toStdString();
    }

    // The row of `key` clicked, its field clicked, its text typed over and,
    // after more than a second of ticks, Return (unless `pressReturn` is off).
    void typeInto(const char* key, const char* text, bool pressReturn = true) {
        KlRemoteControlListView* view = panel->leftView();
        const QRectF row = view->rowRect(view->rowOfKey(key));
        QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(340, int(row.center().y())));
        VEditableTextField* field = view->textField();
        ASSERT_TRUE(processUntil(
            [&] { return field->isVisible() && field->property("key").toString() == key; }, 3000));
        program->window->activateWindow();
        ASSERT_TRUE(
            processUntil([&] { return QApplication::activeWindow() == program->window; }, 3000));
        QTest::mouseClick(field, Qt::LeftButton);
        ASSERT_TRUE(processUntil([&] { return field->hasFocus(); }, 3000));
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        if (*text)
            QTest::keyClicks(field, text);
        else
            QTest::keyClick(field, Qt::Key_Delete);
        EXPECT_EQ(field->text(), text);
        runFor(1100);
        if (pressReturn) QTest::keyClick(field, Qt::Key_Return);
    }

    void clickRow(const char* key) {
        KlRemoteControlListView* view = panel->leftView();
        const QRectF row = view->rowRect(view->rowOfKey(key));
        QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(60, int(row.center().y())));
    }

    QString held(const char* key) const {
        return sim->preference(0, key).value("_value").toString();
    }
    QString shown(const char* key) const {
        return panel->list()->dictionary()->value(key).toMap().value("_value").toString();
    }
    // The number field with the tag (2001 to 2005) of the structured editor
    // on show (edge blend, alignment), null while none is.
    VEditableTextField* editorField(int tag) const {
        for (VEditableTextField* f : panel->leftView()->findChildren<VEditableTextField*>())
            if (f->isVisible() && f->property("tag").toInt() == tag) return f;
        return nullptr;
    }
    // The control with the tag of the structured editor on show, null while
    // none is.
    QWidget* editorControl(int tag) const {
        for (QWidget* w : panel->leftView()->findChildren<QWidget*>())
            if (w->isVisible() && w->property("tag").toInt() == tag) return w;
        return nullptr;
    }
    // A click into the field, its text typed over, and more than a second of
    // ticks before whatever comes next.
    void typeOver(QLineEdit* field, const char* text) {
        QTest::mouseClick(field, Qt::LeftButton, {}, field->rect().center());
        ASSERT_TRUE(processUntil([&] { return field->hasFocus(); }, 3000));
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(field, text);
        ASSERT_EQ(field->text(), text);
        runFor(1100);
    }
    QStringList outputNames(int server = 0) const {
        return sim->preference(server, "outputNames").value("_value").toStringList();
    }
    // The edge-blend row clicked, its editor shown, the window active.
    void openEdgeBlend() {
        clickRow("edgeBlend");
        ASSERT_TRUE(processUntil([&] { return editorField(2001) != nullptr; }, 3000));
        program->window->activateWindow();
        ASSERT_TRUE(
            processUntil([&] { return QApplication::activeWindow() == program->window; }, 3000));
    }
    QStringList popOvers() const {
        QStringList texts;
        for (OverlayView* overlay : program->window->findChildren<OverlayView*>())
            if (overlay->isVisible())
                for (const QLabel* text : overlay->findChildren<QLabel*>()) texts << text->text();
        return texts;
    }

    // A real click on the server's cell in the list beside the tabs.
    void clickServerCell(const QString& name) {
        KeloStatusView* view = program->remote.serversUI()->monitorViews()[0]->statusView;
        for (KeloRemoteCell* cell : view->cellArray())
            if (cell->keloObject() && cell->keloObject()->name() == name) {
                QTest::mouseClick(view, Qt::LeftButton, {}, cell->frame().center().toPoint());
                return;
            }
        ADD_FAILURE() << "no cell for " << name.toStdString();
    }

    // A live video input the servers hold, disabled, whose settings open in
    // the camera settings editor.
    void addVideoInput() {
        preferences.insert(
            "VideoInput241",
            QVariantMap{{"_type", "dict"},
                        {"_value", QVariantMap{{"SourceType", "Disabled"},
                                               {"SourceDescription", "N/A:input:x#y!z"}}},
                        {"_group", "Core"},
                        {"_idx", 3},
                        {"_alias", "Live Input 1"},
                        {"_editor", "camera_settings"}});
    }

    // Each test file's block of ports (by the tests' lines), so that files
    // run side by side keep apart.
    uint16_t portBase = 49000;
    bool secondServer = false;
    // Entries the servers hold besides their standard ones.
    QVariantMap preferences;
    QTemporaryDir dir;
    KlE_Control_Status* link = nullptr;
    std::unique_ptr<KeloServerSim> sim;
    std::unique_ptr<ProgramWindow> program;
    KlRemoteControlPanel* panel = nullptr;
};

class PreferencesProgramOfTwoServers : public PreferencesProgram {
protected:
    PreferencesProgramOfTwoServers() { secondServer = true; }
};
