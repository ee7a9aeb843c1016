#pragma once

// The program with its Outputs tab on one simulated server on loopback:
// the server holds the "mixes" given, echoes the controller's preference
// sets and serves the graphics environment and DeckLink list of its
// outputs. Helpers read what reached the server and find menu items.

#include "hud/controls/HUDPopUpButton.h"
#include "outputs/map/KlOutputsMapView.h"
#include "outputs/map/KlOutputsMapViewItem.h"
#include "outputs/panel/KlOutputsIFDEFs.h"
#include "outputs/panel/KlOutputsUI.h"
#include "outputs/panel/MixItemView.h"
#include "platform/UserDefaults.h"
#include "serverlink/KlE_Control_Status.h"
#include "support/KeloServerSim.h"
#include "support/LoopbackLinkPorts.h"
#include "support/ProcessUntil.h"
#include "support/ProgramWindow.h"
#include "support/SimPreferences.h"
#include "support/SimRequests.h"
#include "support/WireBuilders.h"

#include <QMenu>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

struct OutputsProgram {
    // `mixes` without "000" gets a 3840 x 1080 global surface.
    OutputsProgram(uint16_t citpPort, const QByteArray& name, uint32_t address, QVariantMap mixes)
        : options(loopbackLinkOptions(citpPort)), sim(simNetworkFor(options)), name(name) {
        link = useProgramLink(dir, options);
        KeloServerSim::Config config;
        config.name = name;
        config.address = address;
        config.outputs = 2;
        config.echoPreferenceSets = true;
        config.standardContentItems = true;
        if (!mixes.contains("000"))
            mixes.insert("000", QVariantMap{{"rect", "0,0,3840,1080"}, {"name", "global surface"},
                                            {"kKlMixVersion", "4100"}});
        config.preferences.insert("mixes", SimPreferences::entry("dict", mixes, "Output", 4, "Outputs & Mixes", 3, {}));
        sim.addServer(config);
    }

    // Starts the server and the program, its window of that size, selects
    // the server and shows the Outputs tab once its mixes were read; false
    // when any step failed.
    bool open(QSize windowSize = QSize(1300, 900)) {
        if (!dir.isValid() || !sim.start()) return false;
        program = std::make_unique<ProgramWindow>(dir.filePath("KeloRemote.plist"));
        if (!program->open(*link, windowSize)) return false;
        if (!processUntil([&] {
                const KeloObject* k = link->keloObjectForName(name);
                return k && k->address() != 0;
            }, 20000))
            return false;
        program->remote.addServer(name);
        clickServer(program->remote, name);
        program->remote.selectTab(KeloMainWindow::kOutputsTab);
        outputs = KlOutputsUI::instance();
        return processUntil([&] { return KlOutputsIFDEFs::undoManager() != nullptr; }, 20000);
    }

    // A top-level output on display 1, as the server's "mixes" holds it.
    static QVariantMap mainOutput(const char* rect = "0,0,1920,1080") {
        return {{"name", "Main"}, {"rect", rect}, {"is_output", "1"}, {"screen_index", "1"}, {"unique_ui_color_id", "1"}};
    }

    // The sets of the preference `key` the server received since the last
    // look (a look forgets what the server received so far).
    int setsReceived(const QByteArray& key) {
        int sets = 0;
        for (const KeloServerSim::Received& r : sim.takeReceived(0)) {
            const char* data = r.bytes.constData();
            const size_t size = size_t(r.bytes.size());
            QByteArray set;
            if (SimRequests::serverMessageOp(data, size) == WireBuilders::kSetPref &&
                SimRequests::readText(data, size, 16, &set, nullptr) && set == key)
                ++sets;
        }
        return sets;
    }

    QVariantMap serverMixes() const { return sim.preference(0, "mixes").value("_value").toMap(); }
    QVariantMap serverMix(const char* key) const { return serverMixes().value(key).toMap(); }

    KlE_Control_Status::Options options;
    KeloServerSim sim;
    QByteArray name;
    QTemporaryDir dir;
    KlE_Control_Status* link = nullptr;
    std::unique_ptr<ProgramWindow> program;
    KlMixBaseUI* outputs = nullptr;
};

// The program opened with its rows read, its window the active one, as an
// operator's is (there is no window manager to make it so).
inline bool openWithRows(OutputsProgram& p, size_t rows, QSize windowSize = QSize(1300, 900)) {
    if (!p.open(windowSize)) return false;
    QWidget* window = p.outputs->getBaseView()->window();
    window->activateWindow();
    window->raise();
    return QTest::qWaitForWindowActive(window, 5000) &&
           processUntil([&] { return p.outputs->rows().size() == rows; }, 20000);
}

inline QAction* actionTitled(QMenu* menu, const QString& title) {
    if (!menu) return nullptr;
    for (QAction* a : menu->actions()) {
        if (QString(a->text()).replace("&&", "&") == title) return a;
        if (QAction* sub = a->menu() ? actionTitled(a->menu(), title) : nullptr) return sub;
    }
    return nullptr;
}

// Clicks the entry of that title in an open menu, as the pointer does.
inline void clickMenuItem(QMenu* menu, const QString& title) {
    QAction* action = actionTitled(menu, title);
    ASSERT_NE(action, nullptr) << title.toStdString();
    runFor(300);
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
}

// Opens the pop-up with a click and gives back its open menu.
inline QMenu* openedByClick(HUDPopUpButton* popUp) {
    QTest::mouseClick(popUp, Qt::LeftButton, {}, QPoint(10, popUp->height() / 2));
    return processUntil([&] { return popUp->menu() && popUp->menu()->isVisible(); }, 2000)
               ? popUp->menu()
               : nullptr;
}

// A left click in the middle of a widget.
inline void clickAt(QWidget* w) {
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

// The row the list shows for that mix, or null.
inline MixItemView* rowOf(KlMixBaseUI* panel, int mixIndex) {
    for (MixItemView* row : panel->rows())
        if (row->mixIndex() == mixIndex) return row;
    return nullptr;
}

// Where the map last drew an item, in its viewport.
inline QPoint viewportPoint(KlOutputsMapView* map, KlOutputsMapViewItem* item) {
    return (item->drawableBounds(map->mapType()).center() - map->visibleRect().topLeft()).toPoint();
}
