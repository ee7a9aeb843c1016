#pragma once

// A stage for camera auto-place: a simulated server, a document whose
// context 7 holds bars of eight pixels, the real fixture-testing commands to
// the server, and a synthetic camera whose scene hangs each bar where the
// test says. The context's source rectangle is where the camera sees it.

#include "pixelmap/model/PixelMapModel.h"
#include "pixelmap/PixelMapSimServer.h"
#include "pixelmap/PixelMapTestDocs.h"
#include "pixelmap/model/PmContext.h"
#include "pixelmap/model/PmFixtureTesting.h"
#include "pixelmap/SyntheticCamera.h"
#include "pixelmap/model/OmPixelMapFile.h"
#include "platform/UserDefaults.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QTimer>
#include <QTemporaryDir>
#include <QUuid>

namespace pmtest {

struct Placement {
    QPointF position;
    double rotation = 0;
    bool visible = true;
};

struct AutoPlaceStage : PmFixtureTestingDelegate {
    static constexpr uint32_t kContextId = 7;
    // The stage rectangle the context covers, and its grid.
    const QRectF stageRect{0, 0, 1920, 1080};
    const QSizeF contextSize{192, 108};

    QString sessionKelo() override { return "Kelo Camera"; }

    // Fails the running test (ASSERT inside) when something cannot start.
    void start(uint16_t portBase, uint32_t addressBase, const std::vector<Placement>& truth,
               const CameraModel& cameraModel) {
        UserDefaults::setStandardFile(dir.filePath("defaults.plist"));
        server.start(portBase, addressBase, "Kelo Camera");
        if (::testing::Test::HasFatalFailure()) return;
        camera = std::make_unique<SyntheticCamera>(cameraModel, SyntheticCamera::litBy(*server.sim, 0));
        camera->setContext(kContextId, stageRect, contextSize);
        const QRectF cam = camera->cameraRectOf(stageRect);
        QVariantList fixtures;
        for (size_t i = 0; i < truth.size(); ++i)
            fixtures << fixture("Bar8", qint64(0), int(1 + 24 * i), "Art-Net", 1, 1);
        QVariantMap ctx = context(qint64(kContextId), fixtures);
        QVariantMap settings = ctx["context"].toMap();
        settings["source_rect"] = QStringLiteral("{{%1, %2}, {%3, %4}}")
                                      .arg(cam.x()).arg(cam.y()).arg(cam.width()).arg(cam.height());
        settings["ctx_bgimage"] = "AVFoundation";
        settings["ctx_avfsourcename"] = "Synthetic:synthetic-0";
        ctx["context"] = settings;
        QVariantMap doc = document({ctx}, {profile("Bar8", 8)});
        doc["uuid"] = QUuid::createUuid().toString(QUuid::WithoutBraces);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(*pmapDataWithDictionary(doc, false));
        file.close();
        ASSERT_EQ(model.openPixelMap(path), "");
        model.selectContextNum(1);
        ASSERT_TRUE(model.selectedContext());
        testing = std::make_unique<PmFixtureTesting>(model, server.link.get(), this);
        // The scene: each fixture where the truth says, keyed by its place
        // in the context's list, which is what the commands carry.
        const auto& list = model.selectedContext()->fixtures();
        ASSERT_EQ(list.size(), truth.size());
        for (size_t i = 0; i < list.size(); ++i) {
            const int n = list[i]->mAddress() / 24;
            camera->setFixture(kContextId, uint32_t(i),
                               {truth[size_t(n)].position, truth[size_t(n)].rotation, {0, 0}, {7, 0},
                                truth[size_t(n)].visible});
        }
    }
    // The truth of the fixture with that address.
    static size_t truthIndex(const PmFixture& f) { return size_t(f.mAddress() / 24); }

    // How many commands the server has taken so far.
    size_t serverCommands() {
        size_t n = 0;
        server.sim->withPixelMapping(0, [&](SimPixelMapping& p) { n = p.commands().size(); });
        return n;
    }

    QTemporaryDir dir;
    QString path = dir.filePath("001.Camera.pmap");
    SimServer server;
    PixelMapModel model;
    std::unique_ptr<PmFixtureTesting> testing;
    std::unique_ptr<SyntheticCamera> camera;
};

// Watches for the scan's result alert: notes its texts and buttons, calls
// `shown` (for screenshots), then clicks `answer`.
struct ResultAlertWatch {
    explicit ResultAlertWatch(QString answerTitle, std::function<void(QMessageBox*)> onShown = {})
        : answer(std::move(answerTitle)), shown(std::move(onShown)) {
        QObject::connect(&timer, &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(w);
                if (!box || !box->isVisible() || !message.isEmpty()) continue;
                message = box->text();
                informative = box->informativeText();
                for (QAbstractButton* b : box->buttons()) buttons << b->text();
                if (shown) shown(box);
                for (QAbstractButton* b : box->buttons())
                    if (b->text() == answer) b->click();
            }
        });
        timer.start(20);
    }
    QString answer;
    std::function<void(QMessageBox*)> shown;
    QString message;
    QString informative;
    QStringList buttons;
    QTimer timer;
};

// Ten bars spread over the context at several rotations.
inline std::vector<Placement> tenBars() {
    return {{{10, 10}, 0},   {{40.3, 12.6}, 20},  {{80, 20}, -10},  {{120.2, 8.4}, 90}, {{150, 60}, 45},
            {{20, 70}, -45}, {{60.7, 90.1}, 180}, {{100, 50}, 30}, {{140, 95}, -90},  {{170.5, 30.5}, 15}};
}

}  // namespace pmtest
