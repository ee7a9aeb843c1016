// The profile editor's pixels: generation, single pixels, the grid's mouse
// editing and the pixel table.
#include "pixelmap/profiles/PmProfileUI.h"

#include "foundation/NumberReader.h"
#include "hud/theme/KeloPilotColorCategory.h"
#include "hud/views/VNSTableViewCategory.h"

#include "pixelmap/model/PmFixture.h"
#include "pixelmap/model/PmFixtureOverrides.h"
#include "pixelmap/model/PmPixelArray.h"
#include "pixelmap/model/PmValueCategory.h"
#include "pixelmap/profiles/PmProfileFieldReaders.h"
#include "pixelmap/profiles/PmProfileGridView.h"
#include "pixelmap/profiles/PmProfilePixelRenumber.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <utility>

// Nothing is changed until every number field has passed and the request has no errors, apart from
// the text of the start address. In fixture mode the new pixels are not stored, because there the
// profile belongs to the selected fixtures and is only shown.
void PmProfileUI::onGeneratePixelArray() {
    QLineEdit* const inputs[] = {editProfFixtureWidth_, editProfFixtureHeight_,
                                 editProfPixelWidth_,   editProfPixelHeight_,
                                 editProfStartAddress_, editProfAddedPixelOffset_,
                                 editProfTotalChannels_};
    // acceptTyped reports a refused text itself, so the first bad field ends the run without a
    // second message. After this loop, typedValue reads texts that have already been accepted.
    for (QLineEdit* f : inputs)
        if (!acceptTyped(f)) return;
    // A null value converts to 0 here, so a field without a value enters the request as 0.
    const auto whole = [this](QLineEdit* f) { return int32_t(typedValue(f).toLongLong()); };
    PmPixelArray::Request r;
    r.width = whole(editProfFixtureWidth_);
    r.height = whole(editProfFixtureHeight_);
    r.pixPerRow = whole(editProfPixelWidth_);
    r.pixPerColumn = whole(editProfPixelHeight_);
    r.type = editProfPixelType_->currentData().toInt();
    r.shapeIndex = editProfShape_->currentIndex();
    r.startAddress = whole(editProfStartAddress_);
    r.offset = whole(editProfAddedPixelOffset_);
    r.scanOrigin = editProfScanOrigin_->currentData().toInt();
    r.scanDir = editProfScanDir_->currentData().toInt();
    r.sequence = editProfSequence_->currentData().toInt();
    const QString errors = PmPixelArray::generateErrors(r);
    // The field takes the request's start address after the check but before the error return, so
    // it shows the number the request holds even when generation is refused.
    editProfStartAddress_->setText(QString::number(r.startAddress));
    if (!errors.isEmpty()) {
        alert("Cannot Generate Pixels Array", errors, {"OK"});
        return;
    }
    // The channel total is only ever raised here. If the array needs 510 channels, a field showing
    // 512 keeps it, while an empty field or one showing 300 becomes 510.
    const int64_t n = PmPixelArray::channelTotal(r);
    if (editProfTotalChannels_->text().isEmpty() || whole(editProfTotalChannels_) < n)
        editProfTotalChannels_->setText(QString::number(n));
    const QVariantList pixels = PmPixelArray::generate(r);
    if (editMode_ != kEditFixtures) {
        // The other fields are taken over first, so that the pixels and sides inserted next are
        // the ones that stay in the profile.
        populateEditProfile();
        editProfile_.insert("pixels", pixels);
        editProfile_.insert("fix_width", qint64(r.width));
        editProfile_.insert("fix_height", qint64(r.height));
    }
    generate_->setStyleSheet(QString());
    table_->setEnabled(true);
    showGrid(true);
    // The selection holds row numbers of the old pixel list, which mean nothing in the new one.
    selectedPixels_.clear();
    showValuesForProfile();
    // Refits and redraws the grid too.
    updateAll();
}

void PmProfileUI::addPixel() {
    if (editMode_ == kEditFixtures) return;
    // The profile is extended in place and the answer is the new pixel's row, which becomes the
    // whole selection.
    const int row = PmPixelArray::addPixel(editProfile_);
    selectedPixels_ = {row};
    updateAll();
}

void PmProfileUI::deletePixel() {
    if (editMode_ == kEditFixtures) return;
    // When nothing was deleted, the selection stays and no redraw happens. After a deletion the
    // later rows move up, so the old row numbers must go.
    if (!PmPixelArray::deletePixels(editProfile_, selectedPixels_)) return;
    selectedPixels_.clear();
    updateAll();
}

void PmProfileUI::deleteKeyPressed() { deletePixel(); }

// Fits the grid's sides to the edited profile's pixels, starting from the typed sides. A side
// whose field holds no value goes in as 0. A hidden grid and fixture mode are left alone.
void PmProfileUI::refitGrid(bool allowShrinkage) {
    if (!grid_->isVisible() || editMode_ == kEditFixtures) return;
    const auto fit =
        PmPixelArray::grokGridDimensions(editProfile_, gridSide(editProfFixtureWidth_),
                                         gridSide(editProfFixtureHeight_), allowShrinkage);
    // The field is reset before the alert opens, so it already reads 1 while the message is on
    // screen. The two sides are checked separately, so both alerts can appear one after the other.
    if (fit.widthTooSmall) {
        editProfFixtureWidth_->setText("1");
        alert("Fixture Width too small",
              "Fixture Width is too small to contain all pixel(s)!\nRegenerate array with fewer pixels per row first.", {"OK"});
    }
    if (fit.heightTooSmall) {
        editProfFixtureHeight_->setText("1");
        alert("Fixture Height too small",
              "Fixture Height is too small to contain all pixel(s)!\nRegenerate array with fewer pixels per column first.", {"OK"});
    }
    if (fit.resized) {
        updatePmControlForKey("fix_width");
        updatePmControlForKey("fix_height");
    }
    grid_->updateContext();
}

// Selects by press and, outside fixture mode, prepares a drag. What was under the press decides
// what the drag does: a pixel moves the selection, empty grid draws a selection box.
void PmProfileUI::editModeMouseDown(QPointF point, bool shift) {
    const QVariantList pixels = profileToDraw().value("pixels").toList();
    int hit = -1;
    // The first pixel in list order whose bounds hold the point wins, so where pixels overlap the
    // one with the lower row is taken. The type lookup can replace the stored shape, and a pixel
    // whose shape comes out as -1 cannot be hit.
    for (int i = 0; i < pixels.size() && hit < 0; ++i) {
        const QVariantMap p = pixels[i].toMap();
        int shape = pmIntValue(p.value("pix_shape"));
        dmxCountForPixType(pmIntValue(p.value("pix_type")), &shape);
        if (shape == -1) continue;
        if (grid_->boundsForPixel(pmDoubleValue(p.value("pix_x")), pmDoubleValue(p.value("pix_y"))).contains(point)) hit = i;
    }
    // A plain press on a pixel that is already selected keeps the whole selection, so a group can
    // be dragged by any of its members. Shift only adds pixels and never removes one.
    if (!shift) {
        if (hit >= 0 && !selectedPixels_.count(hit)) selectedPixels_ = {hit};
        if (hit < 0) selectedPixels_.clear();
    } else if (hit >= 0) {
        selectedPixels_.insert(hit);
    }
    updateTableSelection();
    grid_->update();
    // Fixture mode stops here with just the selection changed. Since dragging_ stays false, the
    // drag and release handlers then do nothing.
    if (editMode_ == kEditFixtures) return;
    dragging_ = true;
    dragHit_ = hit >= 0;
    downPoint_ = point;
    // Positions are noted once, at the press, and are indexed by row like the pixel list. The drag
    // works from them rather than from the last move, so snapping and clamping do not add up over
    // many mouse moves.
    notedPositions_.clear();
    for (const QVariant& entry : pixels) {
        const QVariantMap p = entry.toMap();
        notedPositions_.emplace_back(pmDoubleValue(p.value("pix_x")), pmDoubleValue(p.value("pix_y")));
    }
}

void PmProfileUI::editModeMouseDragged(QPointF point) {
    if (!dragging_) return;
    if (!dragHit_) {
        grid_->setDragSelectionBox(QRectF(downPoint_, point).normalized());
        return;
    }
    // Both points are converted to grid coordinates, so the difference is in pixels of the grid
    // rather than of the screen. While the pointer is outside the grid, the pixels stay where the
    // last valid move put them.
    bool inDown = false, inNow = false;
    const QPointF from = grid_->pixelForMousePt(downPoint_, &inDown);
    const QPointF to = grid_->pixelForMousePt(point, &inNow);
    if (!inNow) return;
    const QPointF delta = to - from;
    // Coordinates run from 0 to the side less one. A side of 0, from a field without a value, is
    // held at a limit of 0 because std::clamp needs its upper bound not to lie below the lower
    // one.
    const int maxX = std::max(0, gridSide(editProfFixtureWidth_) - 1);
    const int maxY = std::max(0, gridSide(editProfFixtureHeight_) - 1);
    QVariantMap copy = editProfile_;
    QVariantList pixels = copy.value("pixels").toList();
    for (int row : selectedPixels_) {
        // A row must exist both in the current list and in the positions noted at the press.
        if (row >= pixels.size() || size_t(row) >= notedPositions_.size()) continue;
        double x = notedPositions_[size_t(row)].x() + delta.x();
        double y = notedPositions_[size_t(row)].y() + delta.y();
        if (toSnapButton_->isChecked()) {
            x = std::round(x);  // halves away from zero
            y = std::round(y);
        }
        QVariantMap p = pixels[row].toMap();
        // Whole coordinates are stored as integers and others as doubles: 3.0 becomes 3, while 2.5
        // stays 2.5.
        const auto store = [](double v) { return v == std::floor(v) ? QVariant(qint64(v)) : QVariant(v); };
        // Each pixel is clamped on its own. In a grid 10 wide, a pixel noted at x = 8 and moved by
        // 3 would reach 11 and is stored at 9.
        p.insert("pix_x", store(std::clamp(x, 0.0, double(maxX))));
        p.insert("pix_y", store(std::clamp(y, 0.0, double(maxY))));
        pixels[row] = p;
    }
    copy.insert("pixels", pixels);
    // With snapping on, many mouse moves end in the same cell, and these cause no redraw. Only the
    // grid follows the drag; the table and the changes flag catch up on release through updateAll.
    if (copy != editProfile_) {
        editProfile_ = copy;
        grid_->update();
    }
}

void PmProfileUI::editModeMouseUp() {
    if (!dragging_) return;
    dragging_ = false;
    const QRectF band = grid_->dragSelectionBox();
    // A box with any extent adds the pixels it touches to the selection, even those it covers only
    // partly. What was selected before remains, which after a press on empty grid without Shift is
    // nothing.
    if (band.width() > 0 || band.height() > 0) {
        const QVariantList pixels = profileToDraw().value("pixels").toList();
        for (int i = 0; i < pixels.size(); ++i) {
            const QVariantMap p = pixels[i].toMap();
            if (grid_->boundsForPixel(pmDoubleValue(p.value("pix_x")), pmDoubleValue(p.value("pix_y"))).intersects(band))
                selectedPixels_.insert(i);
        }
        grid_->setDragSelectionBox({});
    }
    updateAll();
}

// Gives every selected pixel the type, its channel count and a shape. Addresses and list order
// stay as they are, so neighbouring pixels do not move when the count changes. Type 0 is ignored.
void PmProfileUI::changePixelType(int32_t type) {
    if (editMode_ == kEditFixtures || type == 0 || selectedPixels_.empty()) return;
    QVariantList pixels = editProfile_.value("pixels").toList();
    // The set is ordered, so if its smallest row is past the end, all of them are and there is
    // nothing to change.
    if (*selectedPixels_.begin() >= pixels.size()) return;
    int shape = editProfShape_->currentIndex();
    int typeShape = 0;
    const int count = dmxCountForPixType(type, &typeShape);
    // The shape normally comes from the generator's shape pop-up. These two types are stored with
    // -1 instead, whatever the pop-up shows.
    if (type == 21 || type == 22) shape = -1;
    for (int row : selectedPixels_) {
        if (row >= pixels.size()) continue;
        QVariantMap p = pixels[row].toMap();
        p.insert("pix_type", qint64(type));
        p.insert("pix_cnt", qint64(count));
        p.insert("pix_shape", qint64(shape));
        pixels[row] = p;
    }
    editProfile_.insert("pixels", pixels);
    updateChangesMade(true);
    updateAll();
}

void PmProfileUI::setPixelCell(int row, const QString& column, const QString& text) {
    const QVariantList shown = profileToDraw().value("pixels").toList();
    // The row is checked against the list on show. Outside fixture mode that is the edited
    // profile, so the same check covers the index into its pixels below.
    if (!table_->isEnabled() || row < 0 || row >= shown.size()) return;
    const QVariantMap pixel = shown[row].toMap();
    // In fixture mode only the park value can be set. It is kept as an override under the pixel's
    // address, and the profile is not touched.
    if (editMode_ == kEditFixtures) {
        if (column != "park") return;
        fixtures_->setPark(pmIntValue(pixel.value("pix_addr")), PmPixelArray::pixParkString(text));
        updateFixtureMode();
        return;
    }
    QVariantList pixels = editProfile_.value("pixels").toList();
    QVariantMap p = pixels[row].toMap();
    if (column == "addr") {
        // A sum is the address it makes, as in the editor's number fields.
        const NumberReader reader = PmProfileFieldReaders::pixelAddress().arithmetic();
        const NumberReading address = reader.readTyped(text);
        // The table is reloaded so that the cell shows the stored address again instead of the
        // refused text.
        if (!address.ok) {
            refuse(address.reason, nullptr, reader.reasonForLog(text));
            reloadTable();
            return;
        }
        p.insert("pix_addr", qint64(address.integer()));
    } else if (column == "park") {
        const QString park = PmPixelArray::pixParkString(text);
        // An empty park value removes the key rather than storing an empty text, so the pixel
        // compares equal to an original that has no park value.
        if (park.isEmpty()) p.remove("pix_park");
        else p.insert("pix_park", park);
    } else if (column == "label") {
        p.insert("pix_label", text);
    } else {
        return;
    }
    pixels[row] = p;
    // The list is kept in address order, so after this the pixel may sit in another row than the
    // one passed in. Renumbering relies on this order when it takes the last entry as the highest
    // address.
    if (column == "addr") PmPixelArray::sortByAddr(pixels);
    editProfile_.insert("pixels", pixels);
    updateAll();
}

// The original is looked up by the pixel's current address, not by its row, since sorting, adding
// and deleting shift rows. In fixture mode only the override at that address is reverted.
void PmProfileUI::revertPixelRow(int row) {
    const QVariantList shown = profileToDraw().value("pixels").toList();
    if (row < 0 || row >= shown.size()) return;
    const int32_t addr = pmIntValue(shown[row].toMap().value("pix_addr"));
    if (editMode_ == kEditFixtures) {
        fixtures_->revertPixelOverride(addr);
        updateFixtureMode();
        return;
    }
    QVariantList pixels = editProfile_.value("pixels").toList();
    const QVariantMap orig = findPixelWithAddr(addr, origProfile_.value("pixels").toList());
    // An address that the original profile does not have means the row is removed. If the original
    // has addresses 1 and 4, reverting a pixel at 7 deletes it, while reverting the one at 4
    // restores all its values.
    if (orig.isEmpty())
        pixels.removeAt(row);
    else
        pixels[row] = orig;
    editProfile_.insert("pixels", pixels);
    selectedPixels_.clear();
    showValuesForProfile();
    updateAll();
}

// Rebuilds every row from the profile on show, then restores the selection. The columns are the
// changed mark, address, type, label and park value, in that order; setPixelCell and eventFilter
// depend on the same layout.
void PmProfileUI::reloadTable() {
    // Filling cells raises the table's own signals, and the flag is up while that happens. It is a
    // plain bool, not a counter, so it is lowered before updateTableSelection raises it again for
    // itself.
    updating_ = true;
    const QVariantMap profile = profileToDraw();
    const QVariantList pixels = profile.value("pixels").toList();
    const QVariantList origPixels = origProfile_.value("pixels").toList();
    const bool fixtureMode = editMode_ == kEditFixtures;
    const bool overrides = fixtureMode && modeOverrides_->isChecked();
    // A new profile has no original to compare with, so its rows never get the changed mark.
    const bool comparesWithOrig = editMode_ == kCopyBuiltIn || editMode_ == kEditCustom;
    // Each row is compared with the original pixel of its address, the first
    // one of that address (as findPixelWithAddr finds it); indexed once, not
    // searched for every row.
    std::unordered_map<int32_t, const QVariantMap*> origByAddr;
    if (comparesWithOrig) {
        origByAddr.reserve(size_t(origPixels.size()));
        for (const QVariant& entry : origPixels) {
            // The data is cast to a map without conversion just below, so an entry of another type
            // has to be skipped first. The stored pointers lead into origPixels, which must stay
            // unmodified until the rows are built.
            if (entry.typeId() != QMetaType::QVariantMap) continue;
            const auto* pixel = static_cast<const QVariantMap*>(entry.constData());
            const int32_t addr = PmPixelArray::fromDict(entry).addr;
            // Address 0 is not indexed, and emplace ignores an address that is already there,
            // which is what keeps the first pixel of each address.
            if (addr != 0) origByAddr.emplace(addr, pixel);
        }
    }
    // The type cell is a pop-up: it shows the title of its type's item,
    // looked up once per type.
    std::unordered_map<int32_t, QString> typeTitles;
    const auto typeTitle = [&](int32_t type) -> const QString& {
        auto [it, added] = typeTitles.try_emplace(type);
        if (added) {
            const int item = editProfPixelType_->findData(type);
            it->second = item >= 0 ? editProfPixelType_->itemText(item) : QString::number(type);
        }
        return it->second;
    };
    static const QVariantMap kNoPixel;
    table_->setRowCount(int(pixels.size()));
    for (int row = 0; row < pixels.size(); ++row) {
        const QVariantMap p = pixels[row].toMap();
        const PmPixelArray::Pixel numbers = PmPixelArray::fromDict(pixels[row]);
        const int32_t addr = numbers.addr;
        bool changed = false;
        if (comparesWithOrig) {
            const auto orig = addr == 0 ? origByAddr.end() : origByAddr.find(addr);
            // A pixel without an original is compared with an empty map, so an added pixel counts
            // as changed. Both sides of the choice are const maps, so no original is copied for
            // the comparison.
            changed = (orig == origByAddr.end() ? kNoPixel : *orig->second) != p;
        } else if (overrides) {
            changed = fixtures_->pixelOverrideChanged(addr);
        }
        QString park = pmStringValue(p.value(QStringLiteral("pix_park")));
        bool parkOverridden = false, parkItalic = false;
        if (overrides) {
            // The override data gets the profile's park text and answers with the text to show and
            // how to style it.
            const auto shown = fixtures_->parkFor(addr, park);
            park = shown.text;
            parkOverridden = shown.overridden;
            parkItalic = shown.italic;
        }
        const QString cells[] = {changed ? QStringLiteral("\u2713") : QString(), QString::number(addr),
                                 typeTitle(numbers.type), pmStringValue(p.value(QStringLiteral("pix_label"))),
                                 park};
        for (int col = 0; col < 5; ++col) {
            auto* item = new QTableWidgetItem(cells[col]);
            Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
            // Fixture mode opens only the park column for editing. Otherwise address, label and
            // park are editable, while the mark is computed and the type is chosen from the menu.
            const bool editable = fixtureMode ? col == 4 : col != 0 && col != 2;
            if (editable) flags |= Qt::ItemIsEditable;
            if (fixtureMode && (col == 1 || col == 2)) flags &= ~Qt::ItemIsEnabled;
            item->setFlags(flags);
            if (col == 0) item->setForeground(QColor(40, 200, 60));
            if (col == 4 && parkOverridden) {
                item->setForeground(overrideColor());
                QFont f = item->font();
                f.setItalic(parkItalic);
                item->setFont(f);
            }
            // The table takes ownership of the item and deletes the one it replaces.
            table_->setItem(row, col, item);
        }
    }
    // The mark column is hidden where fixture mode shows the plain profile, since no row is
    // compared there.
    table_->setColumnHidden(0, fixtureMode && !overrides);
    updating_ = false;
    updateTableSelection();
}

// Brings the table's selection in line with selectedPixels_, which is the one that counts. Rows
// beyond the table's end are skipped, and the first selected row is scrolled into view.
void PmProfileUI::updateTableSelection() {
    updating_ = true;
    table_->clearSelection();
    for (int row : selectedPixels_)
        if (row < table_->rowCount()) table_->selectRow(row);
    if (!selectedPixels_.empty()) scrollRowToVisibleTwoThirds(table_, quint64(*selectedPixels_.begin()));
    // selectRow replaces the selection: add the others back.
    if (selectedPixels_.size() > 1) {
        QItemSelection all;
        for (int row : selectedPixels_)
            if (row < table_->rowCount())
                all.select(table_->model()->index(row, 0), table_->model()->index(row, 4));
        table_->selectionModel()->select(all, QItemSelectionModel::ClearAndSelect);
    }
    updating_ = false;
}

// Called after each change to the edited pixels. The changes flag is worked out from the content,
// so editing a profile back to its original state clears it again. A new profile counts as changed
// as soon as it has a pixel, and fixture mode leaves the flag alone.
void PmProfileUI::updateAll() {
    reloadTable();
    grid_->updateContext();
    if (editMode_ == kCopyBuiltIn || editMode_ == kEditCustom) updateChangesMade(editProfile_ != origProfile_);
    else if (editMode_ == kNewProfile) updateChangesMade(!editProfile_.value("pixels").toList().isEmpty());
}

// --- The table's pop-up type cells and renumbering

bool PmProfileUI::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == commit_ || watched == saveAsNew_) &&
        (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::KeyPress)) {
        // Only the press whose handling brought a refusal keeps the window
        // open.
        closeHeld_ = std::exchange(refusedThisEvent_, false);
        return false;
    }
    if (watched == table_ && event->type() == QEvent::KeyPress) {
        // A cell being edited has the keys itself: these reach the table
        // only while no cell is open.
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Delete || key == Qt::Key_Backspace) {
            deleteKeyPressed();
            return true;
        }
        return false;
    }
    if (watched != table_->viewport()) return QDialog::eventFilter(watched, event);
    const QEvent::Type t = event->type();
    if (t != QEvent::MouseButtonPress && t != QEvent::MouseButtonDblClick) return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    const QModelIndex index = table_->indexAt(mouse->position().toPoint());
    // Anything but a left press on a cell of an enabled table, outside fixture mode, goes to the
    // table's normal handling.
    if (mouse->button() != Qt::LeftButton || !index.isValid() || !table_->isEnabled() ||
        editMode_ == kEditFixtures)
        return false;
    const int row = index.row();
    if (t == QEvent::MouseButtonPress) {
        // With a modifier key the table extends or toggles the selection itself, and a selection
        // remembered from an earlier press no longer applies.
        if (mouse->modifiers() != Qt::NoModifier) {
            pressSelection_.clear();
            return false;
        }
        if (index.column() == 2) {
            // A press on a selected row keeps the selection: the menu changes
            // every selected pixel.
            if (!selectedPixels_.count(row)) {
                selectedPixels_ = {row};
                updateTableSelection();
                grid_->update();
            }
            // The press is consumed, so the table does not narrow the selection before the menu
            // acts on it.
            showPixelTypeMenu(row);
            return true;
        }
        // The second press of a double click finds the row alone selected.
        if (selectedPixels_.size() > 1 && selectedPixels_.count(row)) {
            pressSelection_ = selectedPixels_;
            pressTime_.start();
        } else if (!pressSelection_.count(row)) {
            pressSelection_.clear();
        }
        return false;
    }
    if (index.column() != 1) return false;
    // The remembered selection is good for twice the double-click interval: with an interval of
    // 400 ms, a press up to 800 ms old still counts. Otherwise the current selection is used.
    const bool recent = pressTime_.isValid() && pressTime_.elapsed() <= 2 * QApplication::doubleClickInterval();
    const std::set<int> rows = recent && pressSelection_.count(row) ? pressSelection_ : selectedPixels_;
    pressSelection_.clear();
    // One row is edited in place.
    if (rows.size() < 2 || !rows.count(row)) return false;
    selectedPixels_ = rows;
    updateTableSelection();
    runPixelRenumberDialog(rows);
    return true;
}

// The row only places the menu and marks the current type. The choice arrives later, through the
// item's signal, and applies to whatever is selected at that moment. popup returns at once, so the
// caller gets the menu while it is open.
QMenu* PmProfileUI::showPixelTypeMenu(int row) {
    if (typeMenu_) typeMenu_->close();
    auto* menu = new QMenu(table_);
    menu->setObjectName("pixelTypeMenu");
    // The menu deletes itself on closing, and typeMenu_, being a QPointer, then becomes null. That
    // is why the check at the top is enough before closing an earlier menu.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const QVariantList pixels = profileToDraw().value("pixels").toList();
    const int current = row < pixels.size() ? pmIntValue(pixels[row].toMap().value("pix_type")) : 0;
    for (int i = 0; i < editProfPixelType_->count(); ++i) {
        const int tag = editProfPixelType_->itemData(i).toInt();
        QAction* item = menu->addAction(editProfPixelType_->itemText(i));
        item->setData(tag);
        if (tag == current) menu->setActiveAction(item);
        QObject::connect(item, &QAction::triggered, this, [this, tag] { changePixelType(tag); });
    }
    typeMenu_ = menu;
    const QRect cell = table_->visualRect(table_->model()->index(row, 2));
    menu->popup(table_->viewport()->mapToGlobal(cell.bottomLeft()));
    return menu;
}

void PmProfileUI::runPixelRenumberDialog(const std::set<int>& rows) {
    if (editMode_ == kEditFixtures) return;
    QVariantList pixels = editProfile_.value("pixels").toList();
    if (pixels.isEmpty()) return;
    const QVariantMap last = pixels.last().toMap();
    // The last channel in use before renumbering: a last pixel at address 10 with 3 channels ends
    // at 12. It must be taken before the dialog changes anything, because updateAllPixelData
    // measures growth against it.
    preRenumberLastAddr_ = pmIntValue(last.value("pix_addr")) + pmIntValue(last.value("pix_cnt")) - 1;
    QVariantList chosen;
    // Runs parallel to the chosen pixels: at[i] is the row that chosen[i] came from, so the new
    // addresses find their way back after the dialog.
    std::vector<int> at;
    for (int row : rows)
        if (row >= 0 && row < pixels.size()) {
            chosen.append(pixels[row]);
            at.push_back(row);
        }
    // The dialog works on the chosen copies, so a cancelled one leaves the profile as it was.
    if (chosen.isEmpty() || !PmProfilePixelRenumber::modalDialog(chosen, this)) return;
    for (size_t i = 0; i < at.size(); ++i) {
        QVariantMap p = pixels[at[i]].toMap();
        // Only the address is taken over; the pixel's other values stay as they were.
        p.insert("pix_addr", chosen[qsizetype(i)].toMap().value("pix_addr"));
        pixels[at[i]] = p;
    }
    // Sorting and storing must come before updateAllPixelData, which reads the last pixel of the
    // stored list. Sorting can also move rows, so the selection is dropped afterwards.
    PmPixelArray::sortByAddr(pixels);
    editProfile_.insert("pixels", pixels);
    updateAllPixelData();
    selectedPixels_.clear();
    updateChangesMade(true);
    updateAll();
}

void PmProfileUI::updateAllPixelData() {
    const QVariantList pixels = editProfile_.value("pixels").toList();
    if (pixels.isEmpty()) return;
    const QVariantMap last = pixels.last().toMap();
    const int32_t lastAddr = pmIntValue(last.value("pix_addr")) + pmIntValue(last.value("pix_cnt")) - 1;
    // The total never shrinks: when the last channel is the same or lower, it stays as it is.
    if (lastAddr <= preRenumberLastAddr_) return;
    // The total grows by the difference, so spare channels behind the last pixel are kept. If the
    // last channel moves from 12 to 20, a total of 16 becomes 24.
    const qint64 total = pmIntValue(editProfile_.value("fix_cnt")) + (lastAddr - preRenumberLastAddr_);
    editProfile_.insert("fix_cnt", total);
    editProfTotalChannels_->setText(QString::number(total));
    updatePmControlForKey("fix_cnt");
}
