/*
 * Lays out a dark dialog whose title is a label inside the content, with further widgets packed
 * against its right end. The label comes into being with the first setTitle() or
 * addItemToTitleBar() call, and layoutTitleBar() places everything afresh from the current widths
 * on each resize. Keys pass the Escape handling shared with KeloColouredWindow, then the test for
 * the cancel key, then QDialog.
 */
#include "hud/windows/KeloColouredPanel.h"

#include "hud/windows/HUDThemeKeloWindow.h"
#include "hud/windows/KeloColouredWindow.h"

#include <QKeyEvent>
#include <QLabel>

#include <algorithm>

namespace {

constexpr int kTitleInset = 10;
constexpr int kTitleHeight = 16;
constexpr int kTitleFontSize = 11;

}  // namespace

KeloColouredPanel::KeloColouredPanel(QWidget* parent) : QDialog(parent) {
    HUDThemeKeloWindow::initAppearance(this);
    setAutoFillBackground(true);
}

// Kept even while there is no label: setTitle() applies it, if valid, when it makes one.
void KeloColouredPanel::setTitleBarColour(const QColor& colour) {
    titleBarColour_ = colour;
    if (titleview_) {
        QPalette palette = titleview_->palette();
        palette.setColor(QPalette::WindowText, colour);
        titleview_->setPalette(palette);
    }
}

void KeloColouredPanel::setTitle(const QString& title) {
    if (!titleview_) {
        titleview_ = new QLabel(this);
        titleview_->setTextFormat(Qt::PlainText);
        titleview_->setAlignment(Qt::AlignCenter);
        QFont font = titleview_->font();
        font.setPointSize(kTitleFontSize);
        titleview_->setFont(font);
        if (titleBarColour_.isValid()) setTitleBarColour(titleBarColour_);
        titleview_->show();
        layoutTitleBar();
    }
    titleview_->setText(title);
}

void KeloColouredPanel::addItemToTitleBar(QWidget* view, bool) {
    if (!view) return;
    if (!titleview_) setTitle(QString());
    view->setParent(this);
    titleItems_.append(view);
    view->show();
    layoutTitleBar();
}

void KeloColouredPanel::layoutTitleBar() {
    if (!titleview_) return;
    int itemsWidth = 0;
    for (const QPointer<QWidget>& item : titleItems_) {
        if (item) itemsWidth += item->width();
    }
    // At a width of 400 with items 30 and 20 wide, the title gets 400 - 20 - 50 = 330, and the
    // items start at 340 and 370. Items deleted elsewhere are null by now and take no room.
    const int titleWidth = width() - 2 * kTitleInset - itemsWidth;
    // As tall as the font's lines: a shorter label cuts what hangs below
    // the baseline, the "_" of a file name among it.
    titleview_->setGeometry(kTitleInset, 0, titleWidth, std::max(kTitleHeight, titleview_->fontMetrics().height()));
    int x = kTitleInset + titleWidth;
    for (const QPointer<QWidget>& item : titleItems_) {
        if (!item) continue;
        item->move(x, 0);
        x += item->width();
    }
}

bool KeloColouredPanel::event(QEvent* event) {
    if (event->type() == QEvent::UpdateRequest) restartDrawThrottle();
    return QDialog::event(event);
}

void KeloColouredPanel::keyPressEvent(QKeyEvent* event) {
    // An Escape no overlay takes is sent again as Ctrl-"."; ignored by the focused control, it
    // climbs back to this method and reaches reject() in a nested call.
    if (KeloColouredWindow::handleEscapeKey(this, event)) {
        event->accept();
        return;
    }
    // The cancel key that no control took cancels the dialog.
    if (event->key() == Qt::Key_Period && event->modifiers() == Qt::ControlModifier) {
        reject();
        return;
    }
    QDialog::keyPressEvent(event);
}

void KeloColouredPanel::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    layoutTitleBar();
}
