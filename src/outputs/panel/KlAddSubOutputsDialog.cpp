/*
 * Lets the operator describe a grid of new outputs or mixes and hands the description back; it
 * creates none itself. run() fills the controls from its setup, blocks in exec() and returns
 * matrix() only if the Add button set build_. The controls report to addSubOutputs(), which tells
 * them apart by the sender pointer. Typed numbers pass through takeNumber(), which keeps the last
 * accepted value of each field in good_, and number() falls back on that while a text cannot be
 * read. The overlap limits come from the sizes in good_, so sizes must be taken before overlaps.
 */
#include "outputs/panel/KlAddSubOutputsDialog.h"

#include "foundation/VNSStringUtilCategory.h"
#include "hud/controls/HUDButton.h"
#include "hud/controls/HUDLabel.h"
#include "hud/controls/HUDPopUpButton.h"
#include "hud/controls/VEditableTextField.h"
#include "hud/controls/VNSControlCategory.h"
#include "hud/theme/KeloPilotColorCategory.h"
#include "hud/windows/WindowUtilities.h"
#include "outputs/model/MixRectangle.h"
#include "outputs/panel/KlMixPanelServices.h"

#include <QGridLayout>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kMaxSide = 16384;

}  // namespace

KlAddSubOutputsDialog::KlAddSubOutputsDialog(KlMixPanelServices& panel, QWidget* parent)
    : QDialog(parent), panel_(panel) {
    setObjectName("toAddSubOutputsWindow");
    // A panel of its own over the list, darker than the window behind it.
    QPalette dark = palette();
    dark.setColor(QPalette::Window, darkStrokeColor());
    setPalette(dark);
    setAutoFillBackground(true);
    auto* grid = new QGridLayout(this);
    auto field = [this](const char* name, const QString& text) {
        auto* f = new VEditableTextField(this);
        f->setObjectName(name);
        // This first text is not in good_ yet; run() takes it before the dialog is shown.
        f->setText(text);
        f->setFixedWidth(70);
        panel_.editableField(f);
        QObject::connect(f, &VEditableTextField::action, this, [this, f] { addSubOutputs(f); });
        return f;
    };
    auto button = [this](const char* name, const QString& title) {
        auto* b = new HUDButton(title, this);
        b->setObjectName(name);
        QObject::connect(b, &QAbstractButton::clicked, this, [this, b] { addSubOutputs(b); });
        return b;
    };
    auto popUp = [this](const char* name) {
        auto* p = new HUDPopUpButton(this);
        p->setObjectName(name);
        p->setFixedWidth(60);
        QObject::connect(p, &HUDPopUpButton::activated, this, [this, p] { addSubOutputs(p); });
        return p;
    };
    auto label = [this](const char* name, const QString& text) {
        auto* l = new HUDLabel(text, this);
        l->setObjectName(name);
        return l;
    };
    toNumOutputsLabel_ = label("toNumOutputsLabel", QString());
    toAddSubGridWidth_ = popUp("toAddSubGridWidth");
    toAddSubGridHeight_ = popUp("toAddSubGridHeight");
    toAddSubParentLabel_ = label("toAddSubParentLabel", QString());
    toAddSubParentWidth_ = label("toAddSubParentWidth", QString());
    toAddSubParentHeight_ = label("toAddSubParentHeight", QString());
    toAddSubWidth_ = field("toAddSubWidth", "1920");
    toAddSubHeight_ = field("toAddSubHeight", "1080");
    toAddSubSizeToFit_ = button("toAddSubSizeToFit", "size to fit");
    toAddSubOverlapH_ = field("toAddSubOverlapH", "0");
    toAddSubOverlapV_ = field("toAddSubOverlapV", "0");
    toAddSubStartIndex_ = field("toAddSubStartIndex", "1");
    toAddSubWindowGroupLabel_ = label("toAddSubWindowGroupLabel", "window group:");
    toAddSubWindowGroup_ = popUp("toAddSubWindowGroup");
    toAddSubCancel_ = button("toAddSubCancel", "Cancel");
    toAddSubOne_ = button("toAddSubOne", "Add One");
    toAddSubOne_->hide();  // what a single add from here should do is not settled
    toAddSubGrid_ = button("toAddSubGrid", "Add");
    // r goes up with the last widget of a row, so a widget added to a row belongs before the line
    // with r++.
    int r = 0;
    grid->addWidget(toNumOutputsLabel_, r, 0);
    grid->addWidget(toAddSubGridWidth_, r, 1);
    grid->addWidget(new HUDLabel("x", this), r, 2);
    grid->addWidget(toAddSubGridHeight_, r++, 3);
    grid->addWidget(toAddSubParentLabel_, r, 0);
    grid->addWidget(toAddSubParentWidth_, r, 1);
    grid->addWidget(new HUDLabel("x", this), r, 2);
    grid->addWidget(toAddSubParentHeight_, r++, 3);
    grid->addWidget(new HUDLabel("size of each:", this), r, 0);
    grid->addWidget(toAddSubWidth_, r, 1);
    grid->addWidget(new HUDLabel("x", this), r, 2);
    grid->addWidget(toAddSubHeight_, r, 3);
    grid->addWidget(toAddSubSizeToFit_, r++, 4);
    grid->addWidget(new HUDLabel("overlap:", this), r, 0);
    grid->addWidget(toAddSubOverlapH_, r, 1);
    grid->addWidget(new HUDLabel("x", this), r, 2);
    grid->addWidget(toAddSubOverlapV_, r++, 3);
    grid->addWidget(new HUDLabel("start at index:", this), r, 0);
    grid->addWidget(toAddSubStartIndex_, r++, 1);
    grid->addWidget(toAddSubWindowGroupLabel_, r, 0);
    grid->addWidget(toAddSubWindowGroup_, r++, 1);
    grid->addWidget(toAddSubCancel_, r, 3);
    grid->addWidget(toAddSubGrid_, r, 4);
}

// Sizes clamp to what an output can be and overlaps to the size; an index
// past the last that can be added is no start. All are whole pixels: a
// fraction typed ("960,5", "10/4") is refused, not cut to its whole part.
NumberReader KlAddSubOutputsDialog::reader(const VEditableTextField* field) const {
    // Clamping turns a typed 20000 into 16384 and 0 into 1 instead of refusing them.
    if (field == toAddSubWidth_ || field == toAddSubHeight_)
        return NumberReader::integer(1, int64_t(kMaxSide)).clamping();
    // The limit is the last accepted width, not the text now in the width field: with 1920
    // accepted, an overlap of 2000 reads as 1920. Before a width is accepted the limit is 0.
    if (field == toAddSubOverlapH_)
        return NumberReader::integer(0, std::max<int64_t>(0, int64_t(good_.value(toAddSubWidth_))))
            .clamping();
    if (field == toAddSubOverlapV_)
        return NumberReader::integer(0, std::max<int64_t>(0, int64_t(good_.value(toAddSubHeight_))))
            .clamping();
    return NumberReader::integer(0, MixRectangle::kMaxNewMixIndex);
}

double KlAddSubOutputsDialog::number(const VEditableTextField* field) const {
    // Stores nothing and shows no alert, so matrix() can call it at any time. A field without an
    // accepted value gives 0 for a typo.
    const NumberReading reading = field->readNumber(reader(field));
    return reading.ok ? reading.value : good_.value(field);
}

bool KlAddSubOutputsDialog::takeNumber(VEditableTextField* field, bool tell) {
    // The grid button takes the fields as Return does.
    const NumberReading reading = field->readNumber(reader(field));
    // Stores the number but leaves the text alone, so a clamped value is not shown from here; the
    // clamp step in addSubOutputs() rewrites the text.
    if (reading.ok) {
        good_.insert(field, reading.value);
        return true;
    }
    if (tell) panel_.alert(reading.reason, QStringLiteral("The field shows its last value again."));
    field->setText(NumberReader::typedText(good_.value(field), 15, QLocale(), 'g'));
    return false;
}

std::optional<KlMixCommands::Matrix> KlAddSubOutputsDialog::run(const Setup& setup, QWidget* over) {
    setup_ = setup;
    // Only tag 103 adds under a parent. For other tags the parent is dropped, so titles and sizes
    // refer to the global surface.
    if (setup_.tag != 103) setup_.parent = nullptr;
    // The counts 1 to 10 are filled in once, so later runs keep the grid chosen last. The call at
    // the end sets the first "size to fit" hint and needs setup_ to be filled already.
    if (toAddSubGridWidth_->cell()->numberOfItems() < 10) {
        QStringList counts;
        for (int i = 1; i <= 10; ++i) counts << QString::number(i);
        for (HUDPopUpButton* p : {toAddSubGridWidth_, toAddSubGridHeight_}) {
            p->cell()->removeAllItems();
            p->addItems(counts);
            p->setCurrentIndex(0);
        }
        addSubOutputs(toAddSubGridWidth_);
    }
    toAddSubWindowGroup_->cell()->removeAllItems();
    toAddSubWindowGroup_->addItems({"Off", "1", "2", "3", "4", "5", "6", "7", "8"});
    // The window group, unlike the grid, goes back to "1" on each run.
    toAddSubWindowGroup_->setCurrentIndex(1);
    toAddSubWindowGroup_->setVisible(setup_.outputsUI);
    toAddSubWindowGroupLabel_->setVisible(setup_.outputsUI);
    const QString kinds = setup_.outputsUI ? QStringLiteral("Outputs") : QStringLiteral("Mixes");
    setWindowTitle(setup_.parent ? cFormat("Add %s to Mix %03d", qPrintable(kinds), setup_.parent->mixIndex())
                                 : cFormat("Add %s", qPrintable(kinds)));
    toNumOutputsLabel_->setText(cFormat("number of %s in matrix:", setup_.outputsUI ? "outputs" : "mixes"));
    const QSizeF parentSize = setup_.parent ? setup_.parent->worldrect().size() : setup_.surface;
    toAddSubParentLabel_->setText(setup_.parent ? cFormat("parent %03d size:", setup_.parent->mixIndex())
                                                : QStringLiteral("global surface size:"));
    toAddSubParentWidth_->setText(QString::number(int(parentSize.width())));
    toAddSubParentHeight_->setText(QString::number(int(parentSize.height())));
    toAddSubStartIndex_->setText(QString::number(MixRectangle::nextAvailableMixIndex(
        setup_.outputsUI, setup_.selected ? setup_.selected->mixIndex() + 1 : 0)));
    // The sizes stand before the overlaps because reader() limits an overlap by the size just
    // stored in good_.
    for (VEditableTextField* f : {toAddSubWidth_, toAddSubHeight_, toAddSubOverlapH_,
                                  toAddSubOverlapV_, toAddSubStartIndex_})
        takeNumber(f, false);  // a typo left at the last Cancel
    if (over) {
        // The dialog takes its final size before it is placed, since its labels may have changed.
        adjustSize();
        move(over->mapToGlobal(QPoint(0, 0)));
        placeWindowOnScreen(this);
    }
    // Cleared on each run; otherwise a Cancel after an earlier Add would still return a matrix.
    build_ = false;
    exec();
    if (!build_) return std::nullopt;
    return matrix();
}

KlMixCommands::Matrix KlAddSubOutputsDialog::matrix() const {
    KlMixCommands::Matrix m;
    // Parent 0 stands for top level, as in MixRectangle's parent chain.
    m.parent = setup_.parent ? unsigned(setup_.parent->mixIndex()) : 0;
    // Item 0 of the list reads "1", so the count is the index plus one.
    m.columns = toAddSubGridWidth_->currentIndex() + 1;
    m.rows = toAddSubGridHeight_->currentIndex() + 1;
    m.width = number(toAddSubWidth_);
    m.height = number(toAddSubHeight_);
    m.overlapH = number(toAddSubOverlapH_);
    m.overlapV = number(toAddSubOverlapV_);
    m.parentSize = setup_.parent ? setup_.parent->worldrect().size() : setup_.surface;
    // "Off" is item 0 and the groups follow, so the list index is the group number; a negative
    // index for no choice becomes 0.
    m.screenGroup = std::max(0, toAddSubWindowGroup_->currentIndex());
    m.startIndex = int(number(toAddSubStartIndex_));
    m.title = setup_.title;
    return m;
}

void KlAddSubOutputsDialog::addSubOutputs(QObject* sender) {
    auto* typed = qobject_cast<VEditableTextField*>(sender);
    // A refused entry ends the action here, with the old number back in the field.
    if (typed && !takeNumber(typed)) return;
    if (sender == toAddSubGrid_) {
        // Text may have been typed without Return, so Add takes all five fields first. The first
        // one refused stops it and the dialog stays open.
        for (VEditableTextField* f : {toAddSubWidth_, toAddSubHeight_, toAddSubOverlapH_,
                                      toAddSubOverlapV_, toAddSubStartIndex_})
            if (!takeNumber(f)) return;
    }
    const KlMixCommands::Matrix m = matrix();
    // rect() has the same size as the worldrect() used in matrix(), since recalculate() only moves
    // the rectangle by its parent's origin.
    const QSizeF parentSize = setup_.parent ? setup_.parent->rect().size() : setup_.surface;
    // The share of the parent for each cell, with overlaps left out: 3840 x 2160 in a 2 x 2 grid
    // gives 1920 x 1080. The floor of 1 keeps the division from meeting a zero count.
    const QSizeF fitting(parentSize.width() / std::max(1, m.columns),
                         parentSize.height() / std::max(1, m.rows));
    // Green says the size typed is not the one that fits; once it is, the
    // hint goes. The cell draws the title: the colour goes on the title.
    auto hint = [&] {
        // The fields hold whole pixels, so the fraction is dropped before comparing: 1920 over 7
        // columns is 274.28, and a typed 274 counts as fitting.
        const bool differs = std::trunc(fitting.width()) != number(toAddSubWidth_) ||
                             std::trunc(fitting.height()) != number(toAddSubHeight_);
        setAttributedColor(toAddSubSizeToFit_, differs ? QColor(Qt::green) : QColor());
    };
    auto clamp = [this](VEditableTextField* f, double lo, double hi) {
        // Writes the limited number back, so the field shows what will be used, and keeps good_
        // equal to it.
        f->setText(QString::number(int(std::clamp(number(f), lo, hi))));
        good_.insert(f, number(f));
    };
    if (sender == toAddSubGridWidth_ || sender == toAddSubGridHeight_) {
        hint();
    } else if (sender == toAddSubWidth_ || sender == toAddSubHeight_) {
        // The overlap texts are not rewritten here, but later reads use the new limit: after the
        // width goes to 100, an overlap text of 200 reads as 100.
        clamp(static_cast<VEditableTextField*>(sender), 1, kMaxSide);
        hint();
    } else if (sender == toAddSubOverlapH_) {
        clamp(toAddSubOverlapH_, 0, std::max(0.0, m.width));
    } else if (sender == toAddSubOverlapV_) {
        clamp(toAddSubOverlapV_, 0, std::max(0.0, m.height));
    } else if (sender == toAddSubSizeToFit_) {
        toAddSubWidth_->setText(QString::number(int(fitting.width())));
        toAddSubHeight_->setText(QString::number(int(fitting.height())));
        // Setting the text does not update good_; taking the fields does, and the overlap limits
        // depend on it.
        takeNumber(toAddSubWidth_);
        takeNumber(toAddSubHeight_);
        setAttributedColor(toAddSubSizeToFit_, QColor());
    } else if (sender == toAddSubStartIndex_) {
        const int entered = int(number(toAddSubStartIndex_));
        // An index that is free comes back unchanged; a different result means it was taken, and
        // both the text and good_ move to the free one.
        const int available = MixRectangle::nextAvailableMixIndex(setup_.outputsUI, entered);
        if (available != entered) {
            panel_.alert(QString::asprintf("Mix index %i is not available", entered),
                         QString::asprintf("The next available index (%i) has been selected", available));
            toAddSubStartIndex_->setText(QString::number(available));
            good_.insert(toAddSubStartIndex_, available);
        }
    } else if (sender == toAddSubCancel_) {
        reject();
    } else if (sender == toAddSubGrid_) {
        // run() looks at this flag and not at the result of exec(), so the Add button is the one
        // way to get a matrix.
        build_ = true;
        accept();
    }
}
