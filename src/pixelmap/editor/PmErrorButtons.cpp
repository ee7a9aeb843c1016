/*
 * Builds a row of warning controls whose three buttons all end in the caller's search callback,
 * told apart by a direction alone. The count given to setErrorCount decides both what the row
 * shows and whether the buttons can be clicked; the search itself lies with the caller.
 */
#include "pixelmap/editor/PmErrorButtons.h"

#include "hud/controls/HUDButton.h"

#include <QHBoxLayout>
#include <QLabel>

#include <utility>

// errorTitle_ is read from the button before setErrorCount(0), at the end of the constructor, can
// replace that title.
PmErrorButtons::PmErrorButtons(std::function<void(int)> search, QWidget* parent)
    : QWidget(parent),
      error_(new HUDButton(QStringLiteral("\u26A0"), this)),
      label_(new QLabel(this)),
      previous_(new HUDButton(QStringLiteral("\u25B2"), this)),
      next_(new HUDButton(QStringLiteral("\u25BC"), this)),
      errorTitle_(error_->title()) {
    error_->setObjectName("patchListErrorButton");
    label_->setObjectName("patchListErrors");
    previous_->setObjectName("patchListPreviousError");
    next_->setObjectName("patchListNextError");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    row->addWidget(error_);
    row->addWidget(label_, 1);
    row->addWidget(previous_);
    row->addWidget(next_);
    for (HUDButton* b : {error_, previous_, next_}) {
        b->setFixedWidth(26);
        // Clicking through the warnings leaves the keyboard focus where it was.
        b->setFocusPolicy(Qt::NoFocus);
        b->cell()->setBezelStyle(kTexturedRoundedBezelStyle);
        b->cell()->setBordered(true);
        b->cell()->setShowsBorderOnlyWhileMouseInside(true);
        const int direction = b == previous_ ? -1 : 1;
        // Each connection holds its own copy of the callback, so the constructor's argument need
        // not outlive it.
        QObject::connect(b, &QAbstractButton::clicked, this, [search, direction] { search(direction); });
    }
    setErrorCount(0);
}

void PmErrorButtons::setErrorCount(int32_t errors) {
    for (HUDButton* b : {error_, previous_, next_}) b->setEnabled(errors != 0);
    if (errors == 0) {
        error_->setTitle(QStringLiteral("\u26A0"));
        label_->setText(QStringLiteral("no warnings"));
    } else {
        error_->setTitle(errorTitle_);
        error_->cell()->setAttributedColor(Qt::yellow);
        error_->update();
        label_->setText(QString::number(errors));
    }
}

QString PmErrorButtons::labelText() const { return label_->text(); }
