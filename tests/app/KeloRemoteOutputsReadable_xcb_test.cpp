// The Outputs and Mixes tabs read with real data, in the program against a
// simulated server on loopback: a 60-character name with "&", quotes and
// accents ends in "…" in its row and shows whole as the tool tip; the
// two-line mastering warning shows both lines; the list ends at its last
// row; the display pop-up of a server with 32 displays fits the screen and
// its DeckLink entry is chosen with the mouse; on the Mixes map the zoom
// buttons' pills hold their titles, the snap legend clears the floating
// controls, and a dimmed label, a label over the red overhang and the
// surface's outline stand out from what is around them; scales with two
// decimals and a long mix name on the map show whole or within their place.
// The screen is read back from the X server.

#include "app/KeloMainWindow.h"
#include "graphics/GLStringUnscaled.h"
#include "graphics/VertGeometry.h"
#include "hud/controls/HUDButton.h"
#include "hud/controls/HUDComboBox.h"
#include "hud/controls/HUDLabel.h"
#include "hud/controls/HUDPopUpButton.h"
#include "hud/controls/HUDSegmentedControl.h"
#include "hud/theme/KeloPilotColorCategory.h"
#include "hud/views/GLOverlayView.h"
#include "outputs/map/KlOutputsMapView.h"
#include "outputs/map/KlOutputsMapViewItem.h"
#include "outputs/model/MixRectangle.h"
#include "outputs/panel/KlAddSubOutputsDialog.h"
#include "outputs/panel/KlMixPanelAdapter.h"
#include "outputs/panel/KlMixUI.h"
#include "outputs/panel/MixItemField.h"
#include "outputs/panel/MixItemView.h"
#include "support/DecimalCommaLocale.h"
#include "support/LoopbackNamespace.h"
#include "support/MouseEvents.h"
#include "support/OperatorInput.h"
#include "support/OutputsProgram.h"
#include "support/PixelTestSupport.h"
#include "support/SimContentItems.h"
#include "support/TestMain.h"

#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QTest>
#include <QToolTip>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

const QString kLongName =
    QString::fromUtf8("Main Stage Projector Left & \"Quoted\" Überblendung Façade 001");

QVariantMap listedOutput(int index, const QString& rect, const QString& name) {
    return {{"name", name},
            {"rect", rect},
            {"is_output", "1"},
            {"screen_index", QString::number(index)},
            {"unique_ui_color_id", QString::number(index)}};
}

// Relative luminance of a pixel, as contrast ratios take it.
double luminance(QRgb c) {
    auto lin = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(qRed(c)) + 0.7152 * lin(qGreen(c)) + 0.0722 * lin(qBlue(c));
}

double contrast(double a, double b) {
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

// The brightest pixel of `area` against its median one: a text or a line
// against the ground it lies on.
double standOut(const QImage& image, QRect area) {
    area &= image.rect();
    std::vector<double> l;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) l.push_back(luminance(image.pixel(x, y)));
    if (l.empty()) return 0;
    std::sort(l.begin(), l.end());
    return contrast(l.back(), l[l.size() / 2]);
}

// A world point of the map in its viewport.
QPoint inViewport(KlOutputsMapView* map, QPointF world) {
    const QRectF meta = map->drawableMetaRect();
    const double s = map->scaleFactorX();
    return (meta.topLeft() + world * s - map->visibleRect().topLeft()).toPoint();
}

KlOutputsMapViewItem* itemOf(KlMixBaseUI* panel, int mixIndex) {
    for (const auto& item : panel->mapViewItems())
        if (item->mixIndex() == mixIndex) return item;
    return nullptr;
}

TEST(OutputsReadable, LongNamesWarningsAndTheListEnd) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    QVariantMap mixes;
    QVariantMap first = listedOutput(1, "0,0,1920,1080", kLongName);
    first.insert("master_num", "3");  // the server has 2
    mixes.insert("001", first);
    for (int i = 2; i <= 6; ++i)
        mixes.insert(QString::asprintf("%03d", i),
                     listedOutput(i, QString("%1,0,640,360").arg((i - 2) * 640),
                                  QString("Output %1").arg(i)));
    OutputsProgram p(uint16_t(54000 + 3 * __LINE__), "Kelo Readable", 0x7F1A0021, mixes);
    ASSERT_TRUE(openWithRows(p, 6));
    KlMixBaseUI* outputs = p.outputs;
    MixItemView* row = rowOf(outputs, 1);
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(processUntil([&] { return !row->toMasteringStatus()->text().isEmpty(); }, 10000));
    runFor(400);

    // The name is kept whole; it is shown cut with "…", as a field holding
    // the cut text shows it, and whole as the tool tip.
    MixItemField* name = row->toName();
    EXPECT_EQ(name->text(), kLongName);
    EXPECT_EQ(p.serverMix("001").value("name").toString(), kLongName);
    EXPECT_EQ(name->toolTip(), kLongName);
    const QRectF shown = name->cell()->titleRectForBounds(name->editingAlignmentRect());
    const QString cut =
        QFontMetricsF(name->cell()->font()).elidedText(kLongName, Qt::ElideRight, shown.width());
    ASSERT_TRUE(cut.endsWith(QChar(0x2026))) << cut.toStdString();
    MixItemField twin(row);
    twin.setGeometry(name->geometry());
    twin.setText(cut);
    twin.show();
    MixItemField whole(row);
    whole.setGeometry(name->geometry());
    whole.setText(kLongName);
    whole.show();
    const QImage drawn = name->grab().toImage();
    EXPECT_EQ(drawn, twin.grab().toImage());
    EXPECT_NE(drawn, whole.grab().toImage());
    QHelpEvent help(QEvent::ToolTip, name->rect().center(),
                    name->mapToGlobal(name->rect().center()));
    QApplication::sendEvent(name, &help);
    EXPECT_TRUE(processUntil([] { return QToolTip::isVisible(); }, 3000));
    EXPECT_EQ(QToolTip::text(), kLongName);
    QToolTip::hideText();
    // A short name fits: no tool tip.
    EXPECT_TRUE(rowOf(outputs, 2)->toName()->toolTip().isEmpty());

    // Both lines of the mastering warning, within the row.
    HUDLabel* status = row->toMasteringStatus();
    EXPECT_EQ(status->text(), "DMX Output Master 3\nnot patched! ( only 2 master(s) )");
    EXPECT_GE(status->height(), status->sizeHint().height());
    EXPECT_LE(status->geometry().bottom(), row->height() - 1);

    // The list ends with its last row (and the margin below it).
    QWidget* list = outputs->outputList();
    const MixItemView* last = outputs->rows().back();
    EXPECT_LE(list->height(), last->geometry().bottom() + 1 + 25);
    EXPECT_GE(list->height(), last->geometry().bottom() + 1);
}

TEST(OutputsReadable, DisplayPopUpOf32DisplaysFitsTheScreen) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    OutputsProgram p(uint16_t(54000 + 3 * __LINE__), "Kelo Displays", 0x7F1A0022,
                     {{"001", OutputsProgram::mainOutput()}});
    for (const SimContentItems::Item& item : SimContentItems::outputsItems(32))
        p.sim.setContentItem(0, item.kind, item.ident, item.text);
    ASSERT_TRUE(openWithRows(p, 1));
    KlMixBaseUI* outputs = p.outputs;
    // The environment is asked for when a pop-up opens.
    auto entries = [&] {
        MixItemView* row = rowOf(outputs, 1);
        return row ? row->toOutputPopup()->cell()->numberOfItems() : 0;
    };
    ASSERT_TRUE(processUntil(
        [&] {
            HUDPopUpButton* popUp = rowOf(outputs, 1)->toOutputPopup();
            popUp->showMenu();
            if (popUp->menu()) popUp->menu()->close();
            runFor(200);
            return entries() >= 36;
        },
        20000))
        << entries();

    HUDPopUpButton* popUp = rowOf(outputs, 1)->toOutputPopup();
    QTest::mouseClick(popUp, Qt::LeftButton, {}, popUp->rect().center());
    QMenu* menu = popUp->menu();
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(processUntil([&] { return menu->isVisible(); }, 3000));
    const QRect room = popUp->screen()->availableGeometry();
    EXPECT_TRUE(room.contains(menu->geometry())) << menu->geometry().height();
    QAction* deckLink = nullptr;
    for (QAction* a : menu->actions()) {
        if (!a->isEnabled()) continue;
        const QRect at(menu->mapToGlobal(menu->actionGeometry(a).topLeft()),
                       menu->actionGeometry(a).size());
        EXPECT_TRUE(room.contains(at)) << a->text().toStdString();
        if (a->text() == "1: Sim DeckLink 1") deckLink = a;
    }
    ASSERT_NE(deckLink, nullptr);
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(deckLink).center());
    EXPECT_TRUE(processUntil(
        [&] { return p.serverMix("001").value("screen_type").toString() == "1"; }, 5000));
    EXPECT_EQ(p.serverMix("001").value("screen_index").toString(), "100");
}

TEST(OutputsReadable, MixesMapControlsAndLabelsStandOut) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    const QVariantMap mixes{
        {"001", listedOutput(1, "0,0,1920,800", "Dimmed Output Label")},
        {"034", QVariantMap{{"name", "Hangs Past The Edge"},
                            {"rect", "3300,300,1000,400"},
                            {"unique_ui_color_id", "5"}}},
        {"035",
         QVariantMap{{"name", "Beside"}, {"rect", "1920,0,400,300"}, {"unique_ui_color_id", "6"}}},
    };
    OutputsProgram p(uint16_t(54000 + 3 * __LINE__), "Kelo Mixes Map", 0x7F1A0023, mixes);
    ASSERT_TRUE(openWithRows(p, 1));
    p.program->remote.selectTab(KeloMainWindow::kMixesTab);
    KlMixBaseUI* panel = KlMixUI::instance();
    ASSERT_TRUE(processUntil([&] { return panel->rows().size() == 3; }, 10000));
    KlOutputsMapView* map = panel->mapView();
    QWidget* port = map->viewport();
    ASSERT_TRUE(processUntil(
        [&] {
            KlOutputsMapViewItem* i = itemOf(panel, 34);
            return i && i->didDraw(2) != 0 && port->isVisible();
        },
        10000));
    runFor(600);

    // The map's bottom, with its title, is not cut off below the panel.
    const QRect title = map->titleRect().translated(-map->visibleRect().topLeft()).toAlignedRect();
    EXPECT_TRUE(port->visibleRegion().boundingRect().contains(title))
        << port->visibleRegion().boundingRect().bottom() << " " << title.bottom();

    // The zoom buttons' titles lie within their pills.
    for (HUDButton* b : {panel->zoomToSurfaceButton(), panel->zoomToSelectionButton()}) {
        const QImage image = screenImage(*b);
        int pillTop = image.height(), pillBottom = -1, textTop = image.height(), textBottom = -1;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c(image.pixel(x, y));
                if (nearColour(c, boxFillColor(), 6))
                    pillTop = std::min(pillTop, y), pillBottom = std::max(pillBottom, y);
                if (qGray(c.rgb()) >= 170)
                    textTop = std::min(textTop, y), textBottom = std::max(textBottom, y);
            }
        ASSERT_GE(textBottom, 0) << b->title().toStdString();
        EXPECT_GE(textTop, pillTop) << b->title().toStdString();
        EXPECT_LE(textBottom, pillBottom) << b->title().toStdString();
    }

    const QImage screen = screenImage(*port);
    screen.save(artefactPath("KeloVerozoMixesMapReadable.png"));
    const double s = map->scaleFactorX();
    ASSERT_GT(s, 0);
    // Contrast ratios of the brightest pixel to the ground around it (a
    // label drawn at a tenth of its strength gave 1.1, red on red 3.1, the
    // outline in pure blue 1.8).
    // The output's label on the Mixes map: dimmed, and readable.
    const QPoint dimmed = inViewport(map, QPointF(960, 400));
    EXPECT_GE(standOut(screen, QRect(dimmed.x() - int(700 * s), dimmed.y() - 5, int(1400 * s), 11)),
              2.5);
    // The part of a label past the surface's right edge, over the red.
    const QPoint past = inViewport(map, QPointF(3840, 500));
    EXPECT_GE(standOut(screen, QRect(past.x() + 3, past.y() - 5, int(400 * s) - 6, 11)), 4.5);
    // The surface's outline along its bottom edge, where no mix lies.
    const QPoint edge = inViewport(map, QPointF(2400, 1080));
    EXPECT_GE(standOut(screen, QRect(edge.x(), edge.y() - 2, int(600 * s), 5)), 3.0);

    // A drag that snaps shows the legend below the floating controls.
    KlOutputsMapViewItem* beside = itemOf(panel, 35);
    const QPoint press = viewportPoint(map, beside);
    sendMouse(port, QEvent::MouseButtonPress, press, Qt::LeftButton, Qt::LeftButton);
    sendMouse(port, QEvent::MouseButtonRelease, press, Qt::LeftButton, {});
    sendMouse(port, QEvent::MouseButtonPress, press, Qt::LeftButton, Qt::LeftButton);
    drag(port, press + QPoint(2, 0));
    drag(port, press + QPoint(3, 1));
    ASSERT_TRUE(processUntil(
        [&] { return !map->snapLines().isEmpty() && map->snapHelpRect().height() > 0; }, 5000));
    GLOverlayView* controls = panel->glOverlayView();
    const int controlsBottom = controls->mapToGlobal(QPoint(0, controls->height())).y();
    const int legendTop =
        port->mapToGlobal(QPoint(0, int(map->snapHelpRect().top() - map->visibleRect().top()))).y();
    EXPECT_GT(legendTop, controlsBottom);
    screenImage(*port).save(artefactPath("KeloVerozoMixesMapSnapLegend.png"));
    sendMouse(port, QEvent::MouseButtonRelease, press + QPoint(3, 1), Qt::LeftButton, {});
}

// In German, with the surface's window at 33.4 % and the default at 50 %:
// the surface's box shows "33,40" whole and the product "=16,70%" is not
// cut. On the Mixes map a 60-character name in a 4 x 2 matrix of mixes
// stays over its own mix.
TEST(OutputsReadable, TwoDecimalScalesAndALongMixNameStayWhole) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    DecimalCommaLocale german;
    ASSERT_TRUE(german.active());
    QVariantMap mixes{
        {"000", QVariantMap{{"rect", "0,0,3840,1080"},
                            {"name", "global surface"},
                            {"screen_wscale", "0.334"},
                            {"kKlMixVersion", "4100"}}},
        {"001", listedOutput(1, "0,0,1920,1080", "Main")},
    };
    for (int i = 0; i < 8; ++i)
        mixes.insert(
            QString::asprintf("%03d", 33 + i),
            QVariantMap{{"name", i == 1 ? kLongName : QString::asprintf("Mix %03d", 33 + i)},
                        {"rect", QString::asprintf("%d,%d,960,540", i % 4 * 960, i / 4 * 540)},
                        {"unique_ui_color_id", QString::number(2 + i)}});
    OutputsProgram p(uint16_t(54000 + 3 * __LINE__), "Kelo Scales Whole", 0x7F1A0024, mixes);
    ASSERT_TRUE(openWithRows(p, 1));
    ASSERT_TRUE(p.sim.setPreference(0, "win_scale", "50"));
    HUDComboBox* surface = p.outputs->windowScaleSurface();
    QLabel* product = p.outputs->getBaseView()->findChild<QLabel*>("toWindowScaleLabel2");
    ASSERT_NE(product, nullptr);
    ASSERT_TRUE(processUntil([&] { return product->text() == "=16,70%"; }, 10000))
        << product->text().toStdString();
    runFor(400);
    const auto whole = [](const QWidget* w, const QString& text, int margin) {
        return w->fontMetrics().horizontalAdvance(text) + margin <= w->width();
    };
    EXPECT_EQ(surface->currentText(), "33,40");
    EXPECT_TRUE(whole(surface->lineEdit(), "33,40", 4)) << surface->lineEdit()->width();
    EXPECT_TRUE(whole(product, product->text(), 0)) << product->width();
    for (const QLabel* label : p.outputs->getBaseView()->findChildren<HUDLabel*>()) {
        if (label->text() == "window scale %") {
            EXPECT_TRUE(whole(label, label->text(), 0)) << label->width();
        }
    }

    p.program->remote.selectTab(KeloMainWindow::kMixesTab);
    KlMixBaseUI* panel = KlMixUI::instance();
    KlOutputsMapView* map = panel->mapView();
    ASSERT_TRUE(processUntil(
        [&] {
            KlOutputsMapViewItem* i = itemOf(panel, 34);
            return i && i->didDraw(2) != 0 && map->viewport()->isVisible();
        },
        10000));
    runFor(600);
    KlOutputsMapViewItem* item = itemOf(panel, 34);
    const GLStringUnscaled* label = item->nameGLString(2);
    ASSERT_NE(label, nullptr);
    const QRectF mix = item->mix_world_bounds();
    const double sx = map->scaleFactorX();
    const QRectF drawn = nsGetBounds(label->drawnAttrStrVerts());
    EXPECT_GE(drawn.left(), mix.left() * sx - 1);
    EXPECT_LE(drawn.right(), mix.right() * sx + 1);
}

// At 1280 x 800, a 4 x 2 matrix of outputs added with the dialog: cut to
// their outputs on the map, the labels keep the number that tells them
// apart (cut in the middle, all eight read "Output … Master"), in the texts
// the map draws and on the screen.
TEST(OutputsReadable, MatrixLabelsCutToTheirOutputsStayApart) {
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    OutputsProgram p(uint16_t(54000 + 3 * __LINE__), "Kelo Matrix Labels", 0x7F1A0025, {});
    ASSERT_TRUE(openWithRows(p, 0, QSize(1280, 800)));
    KlMixBaseUI* outputs = p.outputs;
    ASSERT_TRUE(processUntil([&] { return MixRectangle::worldRect().width() == 3840; }, 10000));
    runFor(600);

    bool added = false;
    whenAnyModal([&](QWidget* dialog) {
        auto* d = qobject_cast<KlAddSubOutputsDialog*>(dialog);
        ASSERT_NE(d, nullptr);
        QApplication::setActiveWindow(d);
        for (auto [popUp, count] :
             {std::pair{d->gridWidth(), "4"}, std::pair{d->gridHeight(), "2"}}) {
            QMenu* menu = openedByClick(popUp);
            ASSERT_NE(menu, nullptr);
            clickMenuItem(menu, count);
            ASSERT_TRUE(processUntil(
                [&, popUp = popUp, count = count] { return popUp->currentText() == count; }, 2000));
        }
        runFor(1100);
        clickAt(d->gridButton());
        added = true;
    });
    HUDSegmentedControl* buttons = outputs->editOutputsButtons();
    QTest::mouseClick(
        buttons, Qt::LeftButton, {},
        buttons->cell()->rectForSegment(0, QRectF(buttons->rect())).center().toPoint());
    QMenu* menu = outputs->services().lastMenu();
    ASSERT_TRUE(menu && menu->isVisible());
    clickMenuItem(menu, "Add Matrix of Outputs...");
    ASSERT_TRUE(processUntil([&] { return added; }, 10000));
    ASSERT_TRUE(processUntil(
        [&] { return outputs->rows().size() == 8 && p.serverMixes().size() == 9; }, 10000));
    // The surface shown whole, the outputs' labels drawn.
    clickAt(outputs->zoomToSurfaceButton());
    KlOutputsMapView* map = outputs->mapView();
    const auto labelsDrawn = [&] {
        for (KlOutputsMapViewItem* item : outputs->mapViewItems())
            if (item->didDraw(0) == 0 || !item->nameGLString(0) ||
                !item->nameGLString(0)->usingMiniSize())
                return false;
        return true;
    };
    ASSERT_TRUE(processUntil(labelsDrawn, 10000));
    runFor(600);

    QStringList texts;
    for (KlOutputsMapViewItem* item : outputs->mapViewItems()) {
        const QString text = item->nameGLString(0)->miniShownText();
        EXPECT_TRUE(text.contains(QChar(0x2026))) << "cut: " << text.toStdString();
        EXPECT_TRUE(text.contains(QString::asprintf("%03d", item->mixIndex())))
            << text.toStdString();
        texts << text;
    }
    QStringList apart = texts;
    apart.removeDuplicates();
    EXPECT_EQ(apart.size(), texts.size()) << texts.join(" | ").toStdString();
    // The selected output alone on its own map, cut there too, keeps its
    // number as well.
    MixRectangle* selected = nullptr;
    outputs->selectedItem(&selected);
    ASSERT_NE(selected, nullptr);
    KlOutputsMapViewItem* alone = itemOf(outputs, selected->mixIndex());
    ASSERT_TRUE(processUntil(
        [&] {
            return alone->didDraw(1) != 0 && alone->nameGLString(1) &&
                   alone->nameGLString(1)->usingMiniSize();
        },
        10000));
    const QString aloneText = alone->nameGLString(1)->miniShownText();
    EXPECT_TRUE(aloneText.contains(QString::asprintf("%03d", selected->mixIndex())))
        << aloneText.toStdString();

    // On the screen, where the map drew a label (centred on its output, at
    // its own size): the text it was given, more alike than its neighbour's.
    const QImage screen = screenImage(*map->viewport());
    screen.save(artefactPath("KeloVerozoOutputsMatrixLabels.png"));
    const auto drawnAt = [&](int mixIndex) {
        KlOutputsMapViewItem* item = itemOf(outputs, mixIndex);
        const QSize size = item->nameGLString(0)->miniGlString()->size.toSize();
        return QRect(viewportPoint(map, item) - QPoint(size.width() / 2, size.height() / 2), size);
    };
    const auto given = [&](int mixIndex) {
        return itemOf(outputs, mixIndex)->nameGLString(0)->miniGlString()->cgImageRef;
    };
    // How alike the screen at `at` is to `image` (luminance correlation, the
    // best within a pixel's shift either way).
    const auto likeness = [&](QRect at, const QImage& image) {
        double best = -1;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const QRect r = at.translated(dx, dy);
                if (!screen.rect().contains(r) || r.size() != image.size()) continue;
                std::vector<double> a, b;
                for (int y = 0; y < r.height(); ++y)
                    for (int x = 0; x < r.width(); ++x) {
                        a.push_back(luminance(screen.pixel(r.x() + x, r.y() + y)));
                        b.push_back(luminance(image.pixel(x, y)));
                    }
                const auto centred = [](std::vector<double>& v) {
                    double mean = 0, spread = 0;
                    for (double e : v) mean += e / double(v.size());
                    for (double& e : v) {
                        e -= mean;
                        spread += e * e;
                    }
                    return std::sqrt(spread);
                };
                const double na = centred(a), nb = centred(b);
                double dot = 0;
                for (size_t i = 0; i < a.size(); ++i) dot += a[i] * b[i];
                if (na > 0 && nb > 0) best = std::max(best, dot / (na * nb));
            }
        return best;
    };
    const QRect third = drawnAt(3);
    ASSERT_TRUE(screen.rect().contains(third));
    const double own = likeness(third, given(3)), neighbours = likeness(third, given(4));
    EXPECT_GT(own, 0.8);
    EXPECT_GT(own, neighbours);
}

}  // namespace

KELO_TEST_MAIN_GUI()
