/*
 * Gives each test its own link, simulated server and editor window, and helpers to drive the
 * window and look at the result. SetUp fills the server before starting it, waits until the link
 * sees it running with a status, and only then makes the window. Edits are checked at the far end:
 * stored() and sets() ask the simulator, not the editor.
 */
#pragma once

// The content editor window against a simulated server on loopback that
// holds one item of each kind, shared by the window's tests.

#include "platform/PropertyList.h"
#include "serverlink/KeloObject.h"
#include "serverlink/KlE_Control_Status.h"
#include "settings/KeloRemoteContentEditorWindow.h"
#include "support/KeloServerSim.h"
#include "support/LoopbackLinkPorts.h"
#include "support/LoopbackNamespace.h"
#include "support/PixelTestSupport.h"
#include "support/ProcessUntil.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QByteArray>
#include <QVariantMap>

#include <cstddef>
#include <cstdint>
#include <memory>

class ContentEditorWindow : public ::testing::Test {
protected:
    void SetUp() override {
        KELO_NEEDS_LOOPBACK_NAMESPACE();
        const int line = ::testing::UnitTest::GetInstance()->current_test_info()->line();
        KlE_Control_Status::Options options = loopbackLinkOptions(uint16_t(56000 + 3 * line));
        link = std::make_unique<KlE_Control_Status>(options);
        const KeloServerSim::Network network = simNetworkFor(options);
        sim = std::make_unique<KeloServerSim>(network);
        KeloServerSim::Config c;
        c.name = "Kelo Editor";
        c.address = 0x7F090001 + (uint32_t(line) << 8);  // 127.9.x.1
        sim->addServer(c);
        sim->setContentItem(0, "modelinfo", "002.001", "{ emissive = 1; camera = { camera = \"1,0,1\"; fov = 30; }; }");
        sim->setContentItem(
            0, "modelinfo", "004.001",
            "{ name = Movers; controls = ( { parameter = rotation; source = CONST; scale = 1.0; "
            "vector = \"0,0,1\"; }, { source = DMX; type = u16; address = 12; universe = 1; } ); "
            "}");
        sim->setContentItem(0, "topography", "001.001", "{ type = disc; size = \"1,2,0\"; angle = \"360,0\"; }");
        // This model and the alias below name 001.001 and 002.001 from above, so those idents must
        // change together.
        sim->setContentItem(0, "topography", "005.001",
                            "{ type = multimodel; models = ( \"001.001\" ); }");
        sim->setContentItem(0, "topography", "006.001", "{ type = alias; model = \"002.001\"; }");
        sim->setContentItem(0, "vignette", "003.001", "{ type = rect; }");
        sim->setContentItem(0, "projection", "100.001",
                            "{ name = Stage; camera = { camera = \"0,0,10\"; fov = 25; }; multihead = ( { topo = { type = rect; }; } ); }");
        ASSERT_TRUE(sim->start());
        ASSERT_TRUE(processUntil([&] { return link->keloObjectForName("Kelo Editor"); }, 3000));
        KeloObject* k = link->addKeloForName("Kelo Editor");
        ASSERT_TRUE(processUntil([&] { return k->isRunning() && k->generalStatusArrived() != 0; }, 4000));
        window = std::make_unique<KeloRemoteContentEditorWindow>();
        window->editor().setKeloes(link.get());
    }

    // The window goes first because its editor was given the bare link pointer. This also runs
    // after a failed SetUp, when resetting an empty pointer does nothing.
    void TearDown() override {
        window.reset();
        sim.reset();
        link.reset();
    }

    // The ident is compared too, since an item opened earlier may still be valid. A failed
    // assertion leaves only this helper, and the calling test goes on.
    void open(int kind, const QString& ident) {
        KeloRemoteContentEditor& editor = window->editor();
        editor.setSelectedIdent(kind, ident);
        window->selectTabWithIdentifier(kind);
        ASSERT_TRUE(processUntil(
            [&] { return editor.itemValid() && editor.currentObjectIdentifier() == ident; }, 3000))
            << kind;
        QApplication::processEvents();
    }

    void show() {
        window->editor().setKeloName("Kelo Editor");
        window->editor().setVisible(true);
        waitForExposure(*window);
    }

    QVariantMap stored(const char* kind, const char* ident) const {
        return parse(sim->contentItem(0, kind, ident));
    }

    size_t sets() const {
        size_t n = 0;
        for (const auto& m : sim->contentEditorMessages(0)) n += m.op == 24;
        return n;
    }

    // Text that does not parse to a dictionary gives an empty map, not an error.
    static QVariantMap parse(const QByteArray& text) { return PropertyList::read(text).toMap(); }

    std::unique_ptr<KlE_Control_Status> link;
    std::unique_ptr<KeloServerSim> sim;
    std::unique_ptr<KeloRemoteContentEditorWindow> window;
};
