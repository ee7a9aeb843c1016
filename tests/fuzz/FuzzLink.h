#pragma once

// The server link of a fuzz target: one per process, inside an application
// object, with fake sockets whose record of sent datagrams is emptied on
// every call so that it does not grow with the run.
#include "../serverlink/FakeDatagramSocket.h"
#include "serverlink/KlE_Control_Status.h"

#include <QCoreApplication>

inline KlE_Control_Status& fuzzLink() {
    static int argc = 1;
    static char name[] = "kelo_fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static linktest::FakeSockets sockets;
    static KlE_Control_Status link([] {
        KlE_Control_Status::Options options;
        options.timer = false;
        options.socketFactory = sockets.factory();
        return options;
    }());
    sockets.sent.clear();
    return link;
}
