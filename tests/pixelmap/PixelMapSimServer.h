#pragma once

// One simulated server and a real server link on loopback ports of the
// test's own (a block from `portBase`, by the test's line), the server
// known to the link with its address.

#include "serverlink/KeloObject.h"
#include "serverlink/KlE_Control_Status.h"
#include "support/LoopbackLinkPorts.h"
#include "support/ProcessUntil.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace pmtest {

struct SimServer {
    // `ready` is what the server object must show before the test begins.
    void start(uint16_t portBase, uint32_t addressBase, const QByteArray& name,
               const std::function<void(KeloServerSim&)>& prepare = {},
               const std::function<bool(KeloObject&)>& ready = {}) {
        const int line = ::testing::UnitTest::GetInstance()->current_test_info()->line();
        const KlE_Control_Status::Options options = loopbackLinkOptions(uint16_t(portBase + 3 * line));
        link = std::make_unique<KlE_Control_Status>(options);
        sim = std::make_unique<KeloServerSim>(simNetworkFor(options));
        KeloServerSim::Config c;
        c.name = name;
        c.address = addressBase + (uint32_t(line) << 8);
        sim->addServer(c);
        if (prepare) prepare(*sim);
        ASSERT_TRUE(sim->start());
        const QString n = QString::fromUtf8(name);
        ASSERT_TRUE(processUntil([&] { return link->keloObjectForName(n); }, 3000));
        kelo = link->addKeloForName(n);
        ASSERT_TRUE(processUntil([&] { return kelo->address() != 0 && (!ready || ready(*kelo)); }, 5000));
    }

    std::unique_ptr<KlE_Control_Status> link;
    std::unique_ptr<KeloServerSim> sim;
    KeloObject* kelo = nullptr;
};

}  // namespace pmtest
