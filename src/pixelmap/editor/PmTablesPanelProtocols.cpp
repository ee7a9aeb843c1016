// PmTablesPanel's protocols: the patch-list and destination accordions
// that choose the viewed protocol, and the warnings row's search through
// every protocol's list for the next fixture in trouble.
#include "pixelmap/editor/PmTablesPanel.h"

#include "hud/views/KlAccordionView.h"
#include "hud/views/VNSTableViewCategory.h"
#include "pixelmap/editor/PmEditorHost.h"
#include "pixelmap/editor/PmErrorButtons.h"
#include "pixelmap/editor/PmPatchListTable.h"
#include "pixelmap/model/PixelMapConstants.h"
#include "pixelmap/model/PixelMapModel.h"
#include "pixelmap/model/PmFixture.h"

#include <QItemSelectionModel>

#include <memory>
#include <vector>

// Looks for the next or previous fixture in trouble, starting beside the selection and moving on
// through the other protocols' lists. The direction is also the loop's step, so it must be 1 or
// -1: with 0 the inner loop would stay on one row forever.
void PmTablesPanel::patchListNextErrorClicked(int direction) {
    PixelMapModel& model = editor_.model();
    auto bad = [](const PmFixture* f) { return f->mAddrOutOfRange() || f->mAddrConflict() || f->mAnyOutOfBounds(); };
    int protocol = model.viewingProtocol();
    int first = -1;
    // Selection ranges come in no set order, so the topmost row is searched for. It stays -1 when
    // nothing is selected.
    if (patchView_->selectionModel())
        for (const QItemSelectionRange& range : patchView_->selectionModel()->selection())
            if (first < 0 || range.top() < first) first = range.top();
    // With row 4 topmost, forward starts at 5 and backward at 3. A start outside the list only
    // makes the inner loop end at once, and the search goes on to the next protocol.
    int start = first < 0 ? (direction > 0 ? 0 : int(model.fixList().size()) - 1) : first + direction;
    for (int searched = 0; searched < 5; ++searched) {
        const auto& list = model.fixList(protocol);
        for (int i = start; i >= 0 && i < int(list.size()); i += direction) {
            if (!bad(list[size_t(i)])) continue;
            // The switch comes before the selection because row i counts in the list just
            // searched, not in the one viewed until now.
            if (protocol != model.viewingProtocol()) editor_.updateViewingProtocol(protocol, false);
            patchView_->selectRow(i);
            scrollRowToVisibleTwoThirds(patchView_, quint64(i));
            return;
        }
        // Adding the count keeps the remainder from going negative: a step back from protocol 0
        // gives the last one.
        protocol = (protocol + direction + kPmProtocolCount) % kPmProtocolCount;
        start = direction > 0 ? 0 : int(model.fixList(protocol).size()) - 1;
    }
}

void PmTablesPanel::updateErrorButtons() { errorButtons_->setErrorCount(editor_.model().patchListErrorCount()); }

QString PmTablesPanel::errorLabel() const { return errorButtons_->labelText(); }

void PmTablesPanel::accordionClicked(KlAccordionView* accordion) {
    const int tag = accordion->tagOfClickedItem();
    // A tag doubles as the protocol number, so one outside the range must not reach the model.
    if (tag < 0 || tag >= kPmProtocolCount) return;
    if (tag != editor_.model().viewingProtocol()) editor_.updateViewingProtocol(tag, false);
    // A click on the header already open leaves it open.
    showProtocolItems();
}

// Items are reached by position here but selected by tag, so the patch accordion's items must
// stand in protocol order.
void PmTablesPanel::showProtocolItems() {
    const PixelMapModel& model = editor_.model();
    const int viewing = model.viewingProtocol();
    // Once offered, a protocol's list stays offered: it is where its
    // contexts' fixtures are found again.
    bool revealed = false;
    for (int p = 0; p < kPmProtocolCount; ++p) {
        const std::shared_ptr<KlAccordionItem>& item = patchAccordion_->items()[p];
        if (item->hidden() && (p == viewing || !model.fixList(p).empty())) {
            item->setHidden(false);
            revealed = true;
        }
    }
    if (revealed) patchAccordion_->layout();
    patchAccordion_->selectItemWithTag(viewing);
    destAccordion_->selectItemWithTag(viewing);
}
