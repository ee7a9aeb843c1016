#include "hud/windows/KeloAlert.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScreen>

#include <algorithm>

namespace {

// A title bar holds the window's icon and up to three buttons beside the
// title, with some padding between them.
constexpr int kTitleBarControlsWidth = 140;

// Widens a message box to its title before each show.
class TitleRoom : public QObject {
public:
    explicit TitleRoom(QMessageBox* box) : QObject(box), box_(box) {
        setObjectName(QStringLiteral("keloAlertTitleRoom"));
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == box_ && event->type() == QEvent::Show) widen();
        return false;
    }

private:
    void widen() {
        // The button row spans the box: its minimum width becomes the box's,
        // which the box keeps when it sizes itself for the show.
        auto* buttons = box_->findChild<QDialogButtonBox*>();
        if (!buttons || !box_->layout()) return;
        const QScreen* screen = box_->screen() ? box_->screen() : QGuiApplication::primaryScreen();
        const int available = screen ? screen->availableGeometry().width() : 1024;
        // A message box never grows past this; a wider minimum would cut its contents.
        const int limit = available <= 1024 ? available : std::min(available - 480, 1000);
        const QMargins margins = box_->layout()->contentsMargins();
        const int wanted = std::min(KeloAlert::titleBarWidth(box_->windowTitle()), limit);
        // A minimum set by hand replaces the row's own: never below what its
        // buttons need to show their titles whole.
        buttons->setMinimumWidth(
            std::max(buttons->sizeHint().width(), wanted - margins.left() - margins.right()));
    }

    QMessageBox* box_;
};

QMessageBox::Icon iconFor(KeloAlert::Style style) {
    switch (style) {
        case KeloAlert::kInformational:
            return QMessageBox::Information;
        case KeloAlert::kWarning:
            return QMessageBox::Warning;
        case KeloAlert::kCritical:
            break;
    }
    return QMessageBox::Critical;
}

}  // namespace

KeloAlert::KeloAlert(Style style, const QString& message, const QString& informative,
                     const QStringList& buttons, QWidget* parent)
    : QMessageBox(iconFor(style), message, message, QMessageBox::NoButton, parent) {
    if (!informative.isEmpty()) setInformativeText(informative);
    showTextsPlainly(this);
    int cancel = -1;
    for (const QString& title : buttons) {
        QString shown = title;
        shown.replace(QLatin1Char('&'), QLatin1String("&&"));
        // One role for all: the button box keeps the order they were added in.
        buttons_.push_back(addButton(shown, QMessageBox::ActionRole));
        if (cancel < 0 && title.startsWith(QLatin1String("Cancel")))
            cancel = int(buttons_.size()) - 1;
    }
    setDefaultIndex(buttons_.empty() ? -1 : 0);
    setEscapeIndex(cancel >= 0 ? cancel : buttons_.size() == 1 ? 0 : -1);
    keepTitleWhole(this);
}

void KeloAlert::keepTitleWhole(QMessageBox* box) {
    if (!box ||
        box->findChild<QObject*>(QStringLiteral("keloAlertTitleRoom"), Qt::FindDirectChildrenOnly))
        return;
    box->installEventFilter(new TitleRoom(box));
}

void KeloAlert::showTextsPlainly(QMessageBox* box) {
    if (!box) return;
    box->setTextFormat(Qt::PlainText);
    // The message box gives its informative text no format of its own.
    if (auto* informative = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        informative->setTextFormat(Qt::PlainText);
}

int KeloAlert::titleBarWidth(const QString& title) {
    // Title bars draw in bold, often larger than the application's text.
    QFont font = QApplication::font("QMdiSubWindowTitleBar");
    font.setBold(true);
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * 1.1);
    else if (font.pixelSize() > 0)
        font.setPixelSize(font.pixelSize() * 11 / 10);
    return QFontMetrics(font).horizontalAdvance(title) + kTitleBarControlsWidth;
}

void KeloAlert::setDefaultIndex(int index) {
    defaultIndex_ = index >= 0 && index < buttonCount() ? index : -1;
    for (QPushButton* button : buttons_) {
        button->setDefault(false);
        // An auto-default button takes Return whenever it has the focus.
        button->setAutoDefault(false);
    }
    if (defaultIndex_ >= 0) setDefaultButton(buttons_[size_t(defaultIndex_)]);
}

void KeloAlert::setEscapeIndex(int index) {
    escapeIndex_ = index >= 0 && index < buttonCount() ? index : -1;
    setEscapeButton(escapeIndex_ >= 0 ? buttons_[size_t(escapeIndex_)] : nullptr);
}

int KeloAlert::runModal() {
    exec();
    return chosenIndex();
}

void KeloAlert::openWith(std::function<void(int)> done) {
    connect(this, &QMessageBox::finished, this, [this, done = std::move(done)] {
        if (done) done(chosenIndex());
    });
    open();
}

int KeloAlert::chosenIndex() const {
    for (size_t i = 0; i < buttons_.size(); ++i) {
        if (clickedButton() == buttons_[i]) return int(i);
    }
    return -1;
}

QPushButton* KeloAlert::buttonAt(int index) const {
    return index >= 0 && index < buttonCount() ? buttons_[size_t(index)] : nullptr;
}
