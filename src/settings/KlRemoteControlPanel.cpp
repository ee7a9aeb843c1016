#include "settings/KlRemoteControlPanel.h"

#include "graphics/ImageUtilCategory.h"
#include "hud/cells/HUDButtonCell.h"
#include "hud/cells/HUDPopUpButtonCell.h"
#include "hud/controls/HUDButton.h"
#include "hud/controls/HUDLabel.h"
#include "hud/controls/HUDMenuItemText.h"
#include "hud/controls/HUDPopUpButton.h"
#include "hud/controls/HUDSearchField.h"
#include "hud/theme/HUDTheme.h"
#include "hud/theme/HUDThemeKelo.h"
#include "hud/theme/KeloPilotColorCategory.h"
#include "hud/views/HUDScrollView.h"
#include "hud/views/HUDTableHeaderView.h"
#include "hud/views/HUDTableView.h"
#include "hud/views/VNSViewCategory.h"
#include "settings/KlCopyingControls.h"
#include "settings/KlRemoteControlList.h"
#include "settings/KlRemoteControlListView.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {

// The tags of the search menu's template items.
constexpr int kSearchRecentsTitle = 1000;
constexpr int kSearchRecents = 1001;
constexpr int kSearchClearRecents = 1002;

// The action menu's title, which also names the gear that opens it.
const QString kActionMenuTitle = QStringLiteral("Prefs Menu");

// A table that shows only its header: one column, the name-and-value
// column, under a HUD header cell of the "gradientTheme" theme.
HUDTableView* makeHeaderOnly(QWidget* parent) {
    auto* table = new HUDTableView(parent);
    auto* model = new QStandardItemModel(0, 1, table);
    model->setHorizontalHeaderLabels({QStringLiteral("Preference")});
    table->setModel(model);
    table->setThemeKey(QStringLiteral("gradientTheme"));
    table->awakeFromNib();
    table->setFocusPolicy(Qt::NoFocus);
    table->setFrameShape(QFrame::NoFrame);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->horizontalHeader()->setSectionsClickable(false);
    if (auto* header = qobject_cast<HUDTableHeaderView*>(table->horizontalHeader()))
        header->setFillsPastColumns(true);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->horizontalHeader()->resizeSection(0, setupLayout().columnWidth);
    table->setFixedHeight(table->horizontalHeader()->sizeHint().height());
    return table;
}

}  // namespace

KlRemoteControlPanel::KlRemoteControlPanel(KlE_Control_Status* link, QWidget* parent)
    : QWidget(parent),
      list_(std::make_unique<KlRemoteControlList>(link)),
      fixNameText_(new HUDLabel(this)),
      rightNameText_(new HUDLabel(this)),
      searchField_(new HUDSearchField(this)),
      gearButton_(new HUDButton(QString(), this)),
      compareButton_(new HUDButton(QStringLiteral("Compare"), this)),
      comparePopUp_(new HUDPopUpButton(this)),
      scroll_(new HUDScrollView(this)),
      content_(new QWidget),
      left_(new KlRemoteControlListView(list_.get(), this, content_)),
      right_(new KlRemoteControlListView(list_->rightServerComparison(), this, content_)),
      strip_(new KlCopyingControls(left_, right_, content_)),
      headerRow_(new QWidget(this)),
      leftHeader_(makeHeaderOnly(headerRow_)),
      rightHeader_(makeHeaderOnly(headerRow_)),
      leftHelp_(new HUDLabel(this)),
      rightHelp_(new HUDLabel(this)) {
    const KlListLayout& layout = setupLayout();
    compareButton_->setButtonType(kPushOnPushOffButton);
    comparePopUp_->setFixedWidth(listScaled(160));
    searchField_->setFixedWidth(180);

    // A long server name is cut in the middle where its room ends, not
    // allowed to widen the window for good; the whole name is then its tool
    // tip.
    for (HUDLabel* name : {fixNameText_, rightNameText_}) {
        name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        name->installEventFilter(this);
    }
    // Pressed, the button is drawn as a pill around its title, which needs
    // room beside the letters.
    compareButton_->setMinimumWidth(compareButton_->sizeHint().width() + 24);
    // The gear shows where the action menu is; it stands 6 points right of
    // the search field.
    gearButton_->setObjectName(QStringLiteral("toGearButton"));
    gearButton_->setFixedSize(32, 20);
    gearButton_->cell()->setImage(gearWithDownArrow());
    gearButton_->cell()->setImagePosition(kImageOnly);
    // An image alone says nothing to a pointer that rests on it or to a
    // screen reader: both are told the name of the menu it opens.
    gearButton_->setToolTip(kActionMenuTitle);
    gearButton_->setAccessibleName(kActionMenuTitle);
    connect(gearButton_, &QAbstractButton::clicked, this, &KlRemoteControlPanel::showActionMenu);
    gearButton_->hide();
    auto* search = new QHBoxLayout;
    search->setSpacing(6);
    search->addWidget(searchField_);
    search->addWidget(gearButton_);
    auto* top = new QHBoxLayout;
    top->addWidget(fixNameText_, 1);
    top->addLayout(search);
    top->addWidget(compareButton_);
    top->addWidget(comparePopUp_);
    top->addWidget(rightNameText_, 1);
    auto* help = new QHBoxLayout;
    help->addWidget(leftHelp_, 1);
    help->addWidget(rightHelp_, 1);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    column->addLayout(top);
    headerRow_->setFixedHeight(leftHeader_->height());
    leftHeader_->setObjectName(QStringLiteral("toHeaderOnly"));
    column->addWidget(headerRow_);
    column->addSpacing(-column->spacing());
    column->addWidget(scroll_, 1);
    column->addLayout(help);

    scroll_->setWidget(content_);
    scroll_->setWidgetResizable(false);
    scroll_->setBackgroundColor(HUDThemeKelo::instance()->emptyTableColor());
    scroll_->setDrawsBackground(true);
    scroll_->verticalScrollBar()->setSingleStep(kListRowHeight);
    left_->move(0, 0);
    strip_->move(layout.listWidth, 0);
    right_->move(layout.rightPanelX, 0);
    for (HUDLabel* l : {leftHelp_, rightHelp_}) {
        l->setWordWrap(true);
        l->setMinimumHeight(48);
        l->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    }

    // The headers stay over their lists when the lists scroll sideways.
    connect(scroll_->horizontalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { placeHeaders(); });
    // A refusal beside a row goes along with it, or goes once it is out of sight.
    for (QScrollBar* bar : {scroll_->verticalScrollBar(), scroll_->horizontalScrollBar()})
        connect(bar, &QScrollBar::valueChanged, this, [this] {
            left_->followWarning();
            right_->followWarning();
        });

    const auto showHelp = [](HUDLabel* label) {
        return [label](const QString& text, const QColor& colour) {
            label->setText(text);
            QPalette p = label->palette();
            p.setColor(QPalette::WindowText, colour.isValid() ? colour : HUDThemeKelo::instance()->textColor());
            label->setPalette(p);
        };
    };
    connect(left_, &KlRemoteControlListView::helpTextChanged, this, showHelp(leftHelp_));
    connect(right_, &KlRemoteControlListView::helpTextChanged, this, showHelp(rightHelp_));
    connect(searchField_, &HUDSearchField::textChanged, this,
            [this](const QString& text) { left_->search(text); });
    // A second Return finds the next match.
    if (auto* editor = searchField_->findChild<QLineEdit*>())
        connect(editor, &QLineEdit::returnPressed, this, [this] {
            noteRecentSearch(searchField_->text());
            left_->findNext();
        });
    searchField_->installEventFilter(this);
    setupSearchFieldMenu();
    // The servers in contact may have changed since the menu was filled.
    connect(comparePopUp_, &HUDPopUpButton::aboutToPopUp, this,
            [this] { list_->startupKlE_Control_Status(); });
    connect(compareButton_, &HUDButton::clicked, this, [this] {
        list_->compareButtonClicked(compareButton_->state() != kCellOffState);
    });
    connect(comparePopUp_, &HUDPopUpButton::activated, this, [this](int index) {
        if (!fillingCompareMenu_) list_->comparePopUpChosen(list_->compareMenuItems().value(index));
    });

    list_->setupCompareMenu();
    list_->setFixtureName(QString());
    list_->rightServerComparison()->setFixtureName(QString());
    comparingChanged(false);
}

KlRemoteControlPanel::~KlRemoteControlPanel() {
    // The views go first: they are the lists' delegates.
    delete content_;
    content_ = nullptr;
}

QSize KlRemoteControlPanel::minimumSize(bool comparing) {
    return QSize(comparing ? setupLayout().comparedWidth : 701, 400);
}

void KlRemoteControlPanel::setCommandsMenu(QMenu* menu) {
    commandsMenu_ = menu;
    gearButton_->setVisible(menu != nullptr);
}

QMenu* KlRemoteControlPanel::menuForEvent(QWidget* parent) {
    auto* menu = new QMenu(kActionMenuTitle, parent);
    if (commandsMenu_) {
        menu->addSeparator();
        QAction* send = menu->addAction(QStringLiteral("Send Command"));
        send->setMenu(commandsMenu_);
        for (QAction* a : commandsMenu_->actions()) a->setEnabled(true);
    }
    return menu;
}

void KlRemoteControlPanel::showActionMenu() {
    if (actionMenu_) actionMenu_->close();
    actionMenu_ = menuForEvent(this);
    actionMenu_->setAttribute(Qt::WA_DeleteOnClose);
    actionMenu_->popup(gearButton_->mapToGlobal(QPoint(0, gearButton_->height())));
}

void KlRemoteControlPanel::setupSearchFieldMenu() {
    searchMenuTemplate_ = {{kSearchClearRecents, QStringLiteral("Clear")},
                           {kSearchRecentsTitle, QString()},
                           {kSearchRecentsTitle, QStringLiteral("Recent Searches")},
                           {kSearchRecents, QStringLiteral("Recents")}};
}

void KlRemoteControlPanel::noteRecentSearch(const QString& text) {
    if (text.isEmpty()) return;
    recentSearches_.removeAll(text);
    recentSearches_.prepend(text);
    while (recentSearches_.size() > kMaximumRecents) recentSearches_.removeLast();
}

QMenu* KlRemoteControlPanel::searchMenu(QWidget* parent) {
    auto* menu = new QMenu(QStringLiteral("Search Menu"), parent);
    // The recents' items show only while there are recent searches.
    if (recentSearches_.isEmpty()) return menu;
    for (const SearchMenuItem& item : searchMenuTemplate_) {
        switch (item.tag) {
            case kSearchClearRecents:
                connect(menu->addAction(item.title), &QAction::triggered, this,
                        [this] { recentSearches_.clear(); });
                break;
            case kSearchRecentsTitle:
                if (item.title.isEmpty())
                    menu->addSeparator();
                else
                    menu->addAction(item.title)->setEnabled(false);
                break;
            case kSearchRecents:
                for (const QString& recent : recentSearches_)
                    connect(menu->addAction(HUDMenuItemText::fromName(recent)), &QAction::triggered, this, [this, recent] {
                        searchField_->setText(recent);
                        noteRecentSearch(recent);
                    });
                break;
        }
    }
    return menu;
}

bool KlRemoteControlPanel::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == fixNameText_ || watched == rightNameText_) && event->type() == QEvent::Resize)
        showName(static_cast<HUDLabel*>(watched));
    if (watched == searchField_ && event->type() == QEvent::MouseButtonPress) {
        const auto* press = static_cast<QMouseEvent*>(event);
        const QRectF glyph = searchField_->cell()->searchButtonRectForBounds(
            QRectF(searchField_->rect()).adjusted(5, 0, 0, 0));
        if (press->button() == Qt::LeftButton && glyph.contains(press->position())) {
            QMenu* menu = searchMenu(searchField_);
            // Without recents the glyph is part of the field: it starts editing.
            if (menu->isEmpty()) {
                delete menu;
                return false;
            }
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(searchField_->mapToGlobal(QPoint(0, searchField_->height())));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void KlRemoteControlPanel::find() {
    searchField_->beginEditing();
    if (QLineEdit* editor = searchField_->fieldEditor()) {
        editor->setFocus(Qt::ShortcutFocusReason);
        editor->selectAll();
    }
}

void KlRemoteControlPanel::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = menuForEvent(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void KlRemoteControlPanel::layoutContent() {
    if (!content_) return;
    const KlListLayout& layout = setupLayout();
    int height = std::max(left_->desiredHeight(), scroll_->viewport()->height());
    if (comparing_) height = std::max(height, right_->desiredHeight());
    height = std::max(height, 1);
    const int width = comparing_ ? layout.rightPanelX + layout.listWidth : layout.listWidth;
    content_->resize(width, height);
    for (QWidget* w : {static_cast<QWidget*>(left_), static_cast<QWidget*>(right_),
                       static_cast<QWidget*>(strip_)})
        w->setFixedHeight(height);
    placeHeaders();
}

void KlRemoteControlPanel::placeHeaders() {
    const KlListLayout& layout = setupLayout();
    // The left header is as wide as the scroll view alone, and stops short
    // of the copy strip while comparing; the right one stands over the
    // right list.
    const int shift = scroll_->horizontalScrollBar()->value() - scroll_->viewport()->x();
    headerRow_->setMinimumWidth(0);
    leftHeader_->setGeometry(-shift, 0, comparing_ ? layout.listWidth + 1 : layout.singleScrollWidth,
                             headerRow_->height());
    rightHeader_->setGeometry(layout.rightPanelX - shift, 0, layout.singleScrollWidth,
                              headerRow_->height());
    rightHeader_->setVisible(comparing_);
}

void KlRemoteControlPanel::resizeIfNeeded() {
    layoutContent();
    setNeedsDisplayAll();
}

void KlRemoteControlPanel::ensureVisible(KlRemoteControlListView* view, const QRectF& rect) {
    if (!content_) return;
    const QPoint at = view->mapTo(content_, rect.center().toPoint());
    scroll_->ensureVisible(at.x(), at.y(), 0, int(rect.height() / 2) + 4);
}

void KlRemoteControlPanel::setNeedsDisplayAll() {
    if (!content_) return;
    left_->update();
    if (comparing_) {
        right_->update();
        strip_->update();
    }
}

void KlRemoteControlPanel::windowTitleChanged(KlRemoteControlListView* view, const QString& title) {
    HUDLabel* label = view == left_ ? fixNameText_ : rightNameText_;
    (view == left_ ? names_.first : names_.second) = title;
    showName(label);
}

void KlRemoteControlPanel::showName(HUDLabel* label) {
    const QString& name = label == fixNameText_ ? names_.first : names_.second;
    // Before its first layout a label has no width to cut to.
    const QString shown = label->width() > 0 ? label->fontMetrics().elidedText(
                                                   name, Qt::ElideMiddle, label->width())
                                             : name;
    label->setText(shown);
    label->setToolTip(shown == name ? QString() : plainToolTip(name));
}

void KlRemoteControlPanel::compareMenuChanged() {
    // Comparing is started and ended ("None") in the pop-up, which stands
    // in for the button.
    comparePopUp_->show();
    compareButton_->hide();
    fillingCompareMenu_ = true;
    comparePopUp_->cell()->removeAllItems();
    comparePopUp_->cell()->addItems(list_->compareMenuItems());
    comparePopUp_->cell()->selectItemAtIndex(list_->compareMenuSelectedIndex());
    comparePopUp_->update();
    fillingCompareMenu_ = false;
}

void KlRemoteControlPanel::comparingChanged(bool comparing) {
    comparing_ = comparing;
    if (!content_) return;
    right_->setVisible(comparing);
    strip_->setVisible(comparing);
    rightHelp_->setVisible(comparing);
    rightNameText_->setVisible(comparing);
    compareButton_->setState(comparing ? kCellOnState : kCellOffState);
    // The comparison's width is asked of the window, not forced on the tab:
    // forced, it stood past the window's right edge whenever the window was
    // narrower, the compared list out of reach.
    setMinimumSize(minimumSize(false));
    if (comparing) {
        right_->recalculateHeight();
        growWindowForComparison();
    } else {
        shrinkWindowAfterComparison();
    }
    layoutContent();
    compareMenuChanged();
}

void KlRemoteControlPanel::growWindowForComparison() {
    QWidget* window = this->window();
    // The comparison's width is that of the lists' scroll view.
    const int lacking = minimumSize(true).width() - scroll_->width();
    if (window == this || !isVisible() || lacking <= 0) return;
    const QScreen* screen = window->screen();
    if (!screen) return;
    // As far as the screen allows; what still does not fit scrolls sideways.
    const QRect room = screen->availableGeometry();
    const int frame = window->frameGeometry().width() - window->width();
    const int width = std::min(window->width() + lacking, room.width() - frame);
    if (width <= window->width()) return;
    grownWindow_ = {window->width(), width};
    window->resize(width, window->height());
    const QRect outer = window->frameGeometry();
    if (outer.right() > room.right())
        window->move(std::max(room.left(), room.right() + 1 - outer.width()), outer.y());
}

void KlRemoteControlPanel::shrinkWindowAfterComparison() {
    const auto [before, grown] = std::exchange(grownWindow_, {0, 0});
    QWidget* window = this->window();
    // A window the operator sized since keeps the size it was given.
    if (window == this || before <= 0 || window->width() != grown) return;
    window->resize(before, window->height());
}

void KlRemoteControlPanel::showEvent(QShowEvent* event) {
    list_->setWindowVisible(true);
    QWidget::showEvent(event);
}

void KlRemoteControlPanel::hideEvent(QHideEvent* event) {
    list_->setWindowVisible(false);
    QWidget::hideEvent(event);
}

void KlRemoteControlPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutContent();
    if (!content_) return;
    left_->followWarning();
    right_->followWarning();
}

void KlRemoteControlPanel::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    const QRect inner = rect().adjusted(4, 4, -4, -4);
    if (inner.contains(event->rect())) {
        p.fillRect(event->rect(), normalSolidFill());
        return;
    }
    // The inset box is drawn once per size.
    if (background_.size() != size()) {
        background_ = QPixmap(size());
        background_.fill(Qt::transparent);
        QPainter b(&background_);
        b.fillRect(rect(), normalSolidFill());
        HUDTheme::drawInsetBoxInRect(b, QRectF(rect()).adjusted(0, 2, 0, 0), true);
    }
    p.drawPixmap(event->rect(), background_, event->rect());
}
