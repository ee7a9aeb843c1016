#include "app/KeloCompositionRoot.h"
#include "app/KeloHeadlessFrontEnd.h"
#include "support/HudGalleryTour.h"
#include "support/HudGalleryWindow.h"

#include <QApplication>

#include <cstdio>
#include <cstring>

namespace {

const char kUsage[] =
    "usage: kelo-hud-gallery\n"
    "  Shows the HUD kit: one window of its window pieces and a tour window\n"
    "  with one page per family of controls. It takes Qt's own options only.\n";

}  // namespace

int main(int argc, char** argv) {
    // Qt takes its own options (-platform, -display, ...) out of argv first.
    QApplication app(argc, argv);
    for (int i = 1; i < argc; ++i) {
        if (!strcmp(argv[i], "--help") || !strcmp(argv[i], "-h")) {
            fputs(kUsage, stdout);
            return 0;
        }
        fprintf(stderr, "kelo-hud-gallery: unknown option %s\n%s", argv[i], kUsage);
        return 2;
    }
    KeloHeadlessFrontEnd frontEnd;
    KeloCompositionRoot root(frontEnd.frontEnd());
    if (!root.install()) return 1;
    HudGalleryWindow window;
    window.show();
    // Every family of the kit, one page at a time.
    HudGalleryTour tour;
    tour.move(window.x() + 40, window.y() + 40);
    tour.show();
    return app.exec();
}
