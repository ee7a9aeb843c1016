#include "pixelmap/editor/PixelMapUI.h"

#include "foundation/OmLog.h"
#include "hud/views/VNSTableViewCategory.h"
#include "pixelmap/canvas/OmPixelMapView.h"
#include "pixelmap/editor/PmContextPane.h"
#include "pixelmap/editor/PmFixtureBox.h"
#include "pixelmap/editor/PmMapMouseEditing.h"
#include "pixelmap/editor/PmPatchList.h"
#include "pixelmap/editor/PmTablesPanel.h"
#include "pixelmap/model/PmContext.h"
#include "pixelmap/model/PmFixture.h"
#include "pixelmap/model/PmLogPanel.h"
#include "pixelmap/session/PmSessionController.h"
#include "pixelmap/session/PmSourceMatcher.h"
#include "tabbar/TbTabBarControl.h"
#include "tabbar/TbTabView.h"
#include "tabbar/TbTabViewItem.h"

#include <QPushButton>

#include <algorithm>
#include <memory>
#include <vector>

// PixelMapUI's contexts: their tabs after the sources' tabs, choosing one,
// adding and deleting them.

void PixelMapUI::updateContextTabs() {
    isUpdatingTabs_ = true;
    const auto& sources = model_->pixMapSources();
    const auto& contexts = model_->contextList();
    const size_t nSources = std::max<size_t>(1, sources.size());
    std::vector<std::shared_ptr<TbTabViewItem>> tabs;
    tabs.reserve(nSources + contexts.size());
    for (size_t i = 0; i < nSources; ++i) {
        const int32_t id = i < sources.size() ? sources[i]->source_id : 0;
        const QString label = id == 0 ? QString("Source") : QString("Source %1").arg(PmSourceMatcher::stringForSource(id));
        tabs.push_back(std::make_shared<TbTabViewItem>(-int(i), label));
    }
    const bool shortLabels = nSources + contexts.size() >= 6;
    for (size_t i = 0; i < contexts.size(); ++i) {
        const QString label = (i == 0 || !shortLabels) ? QString("Context %1").arg(i + 1)
                                                        : QString::number(i + 1);
        tabs.push_back(std::make_shared<TbTabViewItem>(int(i) + 1, label));
    }
    // Replaced at once: the bar is laid out once, not once per tab.
    tabView_->setTabViewItems(tabs);
    isUpdatingTabs_ = false;
    selectTabOfSelection();
    // A context added, deleted or moved has its "Select Context %d" key at
    // once, not only once the menu was opened.
    rebuildMainMenu();
}

void PixelMapUI::selectTabOfSelection() {
    const auto& contexts = model_->contextList();
    const size_t nSources = std::max<size_t>(1, model_->pixMapSources().size());
    int index = -1;
    if (PmContext* sel = model_->selectedContext()) {
        for (size_t i = 0; i < contexts.size() && index < 0; ++i)
            if (contexts[i].get() == sel) index = int(nSources + i);
    } else {
        const int32_t s = model_->selectedSource();
        index = s >= 0 && size_t(s) < nSources ? s : 0;
    }
    isUpdatingTabs_ = true;
    if (index >= 0) tabView_->selectTabViewItemAtIndex(index);
    isUpdatingTabs_ = false;
    tabBar_->update();
}

int PixelMapUI::shownContextTab() const {
    const auto shown = tabView_->selectedTabViewItem();
    return shown ? tabView_->indexOfTabViewItem(shown.get()) : -1;
}

void PixelMapUI::selectContextNum(int32_t number, bool updateTab) {
    const size_t nSources = std::max<size_t>(1, model_->pixMapSources().size());
    if (number == 0) {
        auto selected = tabView_->selectedTabViewItem();
        const int index = selected ? tabView_->indexOfTabViewItem(selected.get()) : -1;
        const int32_t source = (index >= 0 && size_t(index) < nSources) ? index : -1;
        if (!model_->pixMapSources().empty()) model_->setSelectedSource(source);
    } else {
        model_->setSelectedSource(-1);
    }
    view_->setNeedsFullRedraw();
    const bool hadContext = model_->selectedContext() != nullptr;
    const bool zoomFlag = firstSelection_ || hadContext;
    firstSelection_ = false;
    if (number < 1) {
        model_->selectContextNum(0);
        if (updateTab) {
            const int32_t s = model_->selectedSource();
            const int32_t tab = s >= 0 && size_t(s) < nSources ? s : 0;
            isUpdatingTabs_ = true;
            tabView_->selectTabViewItemAtIndex(tab);
            isUpdatingTabs_ = false;
            // Left from a context's tab (a deleted context), the source tab
            // now shown is the selected source: its pane shows, and a click
            // on that tab, which selects nothing new, need not bring it.
            if (!model_->pixMapSources().empty()) model_->setSelectedSource(tab);
        }
    } else if (size_t(number) <= model_->contextList().size()) {
        model_->selectContextNum(number);
        updateViewingProtocol(model_->contextProtocol(), true);
        fixtureBox_->keepProposalCurrent();
        view_->contextSizeChanged();
        mouseEditing_->zoomToContext(zoomFlag);
        // A context chosen on its tab or from the menu brings its fixtures'
        // rows into the patch list's view; one chosen from the list itself
        // keeps the list where the operator has it.
        if (zoomFlag && !tables_->selectionIsChanging()) showContextRows(*model_->selectedContext());
        if (updateTab) {
            isUpdatingTabs_ = true;
            tabView_->selectTabViewItemAtIndex(int(nSources) + number - 1);
            isUpdatingTabs_ = false;
        }
    }
    PmContext* selected = model_->selectedContext();
    showZoomTarget();
    contextPane_->showContext(selected, number);
    session_->setupSourceConfigPane();
    if (number == 0) session_->updateSourceUseKeloDimensions();
    // The source may have changed with the context.
    view_->contextSizeChanged();
    // Rows of other contexts than the one shown recede.
    tables_->patchList().refreshCells();
    tabBar_->update();
}

void PixelMapUI::showSelectedContext() {
    contextPane_->showSelectedContext();
    showZoomTarget();
}

void PixelMapUI::showZoomTarget() {
    // Follows every way a context comes to be selected: an undo brings one
    // back without the tab's choice.
    if (auto* zoom = findChild<QPushButton*>(QStringLiteral("zoomToContext")))
        zoom->setText(model_->selectedContext() ? QStringLiteral("zoom to\ncontext")
                                                : QStringLiteral("zoom to\nsource"));
}

void PixelMapUI::showContextRows(PmContext& context) {
    // Another context than the one chosen last starts with nothing selected.
    if (context.unique_id() != prevUniqueId_) {
        for (PmFixture* f : model_->mergedFixList()) f->setMSelected(false);
        tables_->updateTableSelection();
        view_->selectionChanged();
    }
    prevUniqueId_ = context.unique_id();
    const auto& list = model_->fixList();
    const auto first = std::find_if(list.begin(), list.end(), [id = context.unique_id()](const PmFixture* f) {
        return f->mContext_unique_id() == id;
    });
    if (first != list.end()) scrollRowToVisibleTwoThirds(tables_->patchListView(), quint64(first - list.begin()));
}

void PixelMapUI::onAddNewContext() {
    if (!model_->markUndo()) return;
    const auto& contexts = model_->contextList();
    PmContext* modelContext = model_->selectedContext();
    std::unique_ptr<PmContext> fallback;
    if (!modelContext && !contexts.empty()) modelContext = contexts.back().get();
    if (!modelContext) {
        // An empty document copies the built-in map's last context.
        const QVariantList list = PixelMapModel::defaultPixelMap().value("contexts").toList();
        if (list.isEmpty()) return;
        fallback = std::make_unique<PmContext>(list.last().toMap(), model_->profileList());
        modelContext = fallback.get();
    }
    std::unique_ptr<PmContext> added = PmContext::context(*modelContext, model_->profileList(), false);
    const QRectF r = modelContext->source_rect();
    PixMapSource* src = model_->currentPixMapSource();
    const double sw = src ? src->source_width : 0;
    const double sh = src ? src->source_height : 0;
    auto freeOf = [&](const QRectF& c) {
        for (const auto& other : contexts)
            if (other->source_rect().intersects(c)) return false;
        return true;
    };
    QRectF chosen = r;
    const QRectF right(r.x() + r.width(), r.y(), r.width(), r.height());
    const QRectF below(r.x(), r.y() + r.height(), r.width(), r.height());
    if (r.x() + 2 * r.width() < sw && freeOf(right))
        chosen = right;
    else if (r.y() + 2 * r.height() < sh && freeOf(below))
        chosen = below;
    else
        PmLogPanel::shared().log(kOmLogWarning, "Warning! new context overlaps previous context");
    QVariantMap sub = added->dict().value("context").toMap();
    sub["source_rect"] = QString("%1,%2,%3,%4")
                             .arg(int(chosen.x())).arg(int(chosen.y()))
                             .arg(int(chosen.width())).arg(int(chosen.height()));
    sub["source_auto"] = false;
    added->updateContextDict(sub, model_->profileList());
    model_->appendContext(std::move(added));
    if (model_->contextList().size() == 10)
        showAlert("Previs Hint",
                  "There are now more than 9 contexts.  When cycling through the Kelo previs "
                  "(using the F5 key), Kelo will previs contexts 1 & 10 together.  The same goes "
                  "for contexts 2&11, 3&12, 4&13, and so on.",
                  false, true);
    model_->setSourcesChanged();
    model_->updateAllPixelMapData();
    // The new context is the last one: with several sources too, select it
    // and not whichever context happens to sit at contexts + sources - 1.
    selectContextNum(int32_t(model_->contextList().size()), true);
    // The fixtures selected in the context left behind are no longer drawn
    // as selected in the patch list.
    refreshTableSelection();
    model_->addUndo("Add New Context");
}

bool PixelMapUI::deleteContext(int32_t number) {
    const auto& contexts = model_->contextList();
    if (number < 1 || size_t(number) > contexts.size() || contexts.size() < 2) return false;
    if (!model_->markUndo()) return false;
    selectContextNum(0, true);
    model_->removeContextAt(size_t(number - 1));
    model_->setSourcesChanged();
    model_->updateAllPixelMapData();
    model_->addUndo("Delete Context");
    return true;
}

void PixelMapUI::tabViewDidSelectTabViewItem(TbTabView* view, const std::shared_ptr<TbTabViewItem>& item) {
    if (view != tabView_ || isUpdatingTabs_ || !item) return;
    const int index = tabView_->indexOfTabViewItem(item.get());
    const size_t nSources = std::max<size_t>(1, model_->pixMapSources().size());
    const int number = (index >= 0 && size_t(index) < nSources) ? 0 : item->identifier().toInt();
    selectContextNum(number, false);
}

QColor PixelMapUI::tabViewColorForItem(TbTabView* view, const TbItem& item) {
    if (view != tabView_ || !item) return {};
    const int id = item->identifier().toInt();
    if (id <= 0) {
        const auto& sources = model_->pixMapSources();
        const size_t index = size_t(-id);
        if (index < sources.size() && sources[index]->diff) return QColor(Qt::red);
        return {};
    }
    const auto& contexts = model_->contextList();
    if (size_t(id) > contexts.size()) return {};
    return colorForContext(contexts[size_t(id - 1)]->unique_id());
}
