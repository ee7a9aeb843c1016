#pragma once

// The program as main() wires it, on a test's own link: the composition root
// installed, the main window shown and the link's tick running; and a click
// on a server's cell in the Status tab's list, as the operator makes it.

#include "app/KeloCompositionRoot.h"
#include "app/KeloMainWindow.h"
#include "app/KeloRemote.h"
#include "app/KeloRemoteSettings.h"
#include "app/KeloRemoteTick.h"
#include "foundation/OmLog.h"
#include "platform/UserDefaults.h"
#include "serverlink/KeloObject.h"
#include "serverlink/KlE_Control_Status.h"
#include "status/KeloRemoteCell.h"
#include "status/KeloStatusView.h"
#include "status/ServersUI.h"
#include "status/statusContainer.h"
#include "tabbar/TbTabBarCell.h"
#include "tabbar/TbTabBarControl.h"
#include "tabbar/TbTabView.h"
#include "support/PixelTestSupport.h"
#include "support/ProcessUntil.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QSize>
#include <QTest>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// The program's defaults file in `dir` and its shared link on `options`, as
// a program test sets them before it opens the window.
inline KlE_Control_Status* useProgramLink(const QTemporaryDir& dir, const KlE_Control_Status::Options& options) {
    UserDefaults::setStandardFile(dir.filePath("defaults.plist"));
    KlE_Control_Status::setDefaultOptions(options);
    return KlE_Control_Status::defaultObject();
}

class ProgramWindow {
public:
    explicit ProgramWindow(const QString& settingsPath)
        : remote(std::make_unique<KeloRemoteSettings>(settingsPath)), root(remote.frontEnd()) {}

    // False, with nothing started, when the composition root is incomplete.
    bool open(KlE_Control_Status& link, QSize size) {
        if (!root.install()) return false;
        tick = &root.startLink(link, log);
        remote.awakeFromNib(link, *tick, "5.2 r1", "/opt/kelo/Kelo Verozo");
        window = remote.mainWindow();
        window->resize(size);
        window->show();
        waitForExposure(*window);
        tick->start();
        return true;
    }

    KeloRemote remote;
    KeloCompositionRoot root;
    OmLog log;
    KeloRemoteTick* tick = nullptr;
    KeloMainWindow* window = nullptr;
};

inline void clickServer(KeloRemote& remote, const QString& name) {
    KeloStatusView* view = remote.serversUI()->monitorViews()[0]->statusView;
    const auto& cells = view->cellArray();
    for (size_t i = 0; i < cells.size(); ++i)
        if (cells[i]->keloObject() && cells[i]->keloObject()->name() == name)
            view->setSelectedItem(int(i));
    remote.serversUI()->statusViewSelectionChanged(view);
}

// The operator's click on the server's cell in the Status tab's list.
inline void pressServerCell(KeloRemote& remote, const QString& name) {
    KeloStatusView* view = remote.serversUI()->monitorViews()[0]->statusView;
    for (KeloRemoteCell* cell : view->cellArray())
        if (cell->keloObject() && cell->keloObject()->name() == name) {
            QTest::mouseClick(view, Qt::LeftButton, {},
                              cell->frame().topLeft().toPoint() + QPoint(30, 8));
            return;
        }
    ADD_FAILURE() << "no cell for " << name.toStdString();
}

// The operator's click on the main window's tab `id` (KeloMainWindow::TabId).
inline void clickMainTab(KeloMainWindow& window, int id) {
    const auto cells = window.tabBar()->cells();
    ASSERT_LT(size_t(id - 1), cells.size());
    QTest::mouseClick(window.tabBar(), Qt::LeftButton, {},
                      cells[size_t(id - 1)]->frame().center().toPoint());
    ASSERT_TRUE(processUntil(
        [&] { return window.tabView()->selectedTabViewItem() == window.tabItem(id); }, 3000))
        << id;
}

// The item of `menu` whose tag (its data) is `tag`; null when there is none.
inline QAction* itemTagged(QMenu* menu, int tag) {
    for (QAction* a : menu->actions())
        if (a->data().isValid() && a->data().toInt() == tag) return a;
    return nullptr;
}

// Runs the application's event loop with `act` as its first event: 0 when
// the program quit, 7 when it was still running `ms` later.
inline int runQuitLoop(const std::function<void()>& act, int ms = 3000) {
    QTimer::singleShot(0, act);
    QTimer::singleShot(ms, [] { QCoreApplication::exit(7); });
    return QCoreApplication::exec();
}

// The server `name` added to the Status tab once the link has seen it, then
// waited for, `timeoutMs` at each step, until `ready` holds for it (by
// default until it runs).
inline void addSeenServer(
    ProgramWindow& program, KlE_Control_Status& link, const QString& name, int timeoutMs,
    const std::function<bool(const KeloObject&)>& ready = [](const KeloObject& k) {
        return k.isRunning();
    }) {
    ASSERT_TRUE(processUntil([&] { return link.current().contains(name); }, timeoutMs))
        << name.toStdString();
    program.remote.addServer(name);
    ASSERT_TRUE(processUntil(
        [&] {
            const KeloObject* k = link.keloObjectForName(name);
            return k && ready(*k);
        },
        timeoutMs))
        << name.toStdString();
}
