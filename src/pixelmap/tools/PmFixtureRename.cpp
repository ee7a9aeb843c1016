#include "pixelmap/tools/PmFixtureRename.h"

#include "hud/controls/VEditableTextField.h"
#include "pixelmap/tools/PmDialogKit.h"
#include "pixelmap/model/PmFixture.h"
#include "pixelmap/model/PmFixtureSort.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>

#include <algorithm>

#include <limits>
#include <utility>

namespace {

// The fixture's shown name: its own, else its profile's.
QString displayedName(const PmFixture& f) { return f.mFixName().isEmpty() ? f.mReference() : f.mFixName(); }

QString padded(qint64 number, int width) {
    const int w = width >= 2 && width <= 5 ? width : 1;
    return QStringLiteral("%1").arg(number, w, 10, QLatin1Char('0'));
}

}  // namespace

PmFixtureRename& PmFixtureRename::shared(QWidget* parent) {
    static PmFixtureRename* dialog = nullptr;
    if (!dialog) dialog = new PmFixtureRename(parent);
    return *dialog;
}

bool PmFixtureRename::modalDialog(const std::vector<PmFixture*>& fixtures, const QVariantList& profiles,
                                  QWidget* parent) {
    PmFixtureRename& dialog = shared(parent);
    dialog.update(fixtures, profiles);
    dialog.saveChanges_ = false;
    PmDialogKit::initDimText(&dialog);
    dialog.exec();
    return dialog.saveChanges_;
}

PmFixtureRename::PmFixtureRename(QWidget* parent) : QDialog(parent) {
    using namespace PmDialogKit;
    setObjectName("PmFixtureRename");
    setModal(true);
    // Light text on the dark panel.
    setStyleSheet("QDialog { background: rgb(39, 27, 27); } QLabel, QCheckBox { color: rgb(220, 220, 220); }");
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel("Fixtures:", this), 0, 0);
    grid->addWidget(numberOfFixtures_ = valueLabel(this, "numberOfFixtures"), 0, 1);
    grid->addWidget(new QLabel("Numbering order:", this), 1, 0);
    grid->addWidget(sortOrder_ = sortOrderPopup(this), 1, 1);
    grid->addWidget(new QLabel("Remove text:", this), 2, 0);
    grid->addWidget(removeText_ = textField(this, "removeText"), 2, 1);
    grid->addWidget(new QLabel("Append text:", this), 3, 0);
    grid->addWidget(appendText_ = textField(this, "appendText"), 3, 1);
    grid->addWidget(prefixBox_ = new QCheckBox("Number prefix:", this), 4, 0);
    grid->addWidget(prefixPattern_ = textField(this, "prefixPattern"), 4, 1);
    grid->addWidget(suffixBox_ = new QCheckBox("Number suffix:", this), 5, 0);
    grid->addWidget(suffixPattern_ = textField(this, "suffixPattern"), 5, 1);
    prefixBox_->setObjectName("prefixBox");
    suffixBox_->setObjectName("suffixBox");
    prefixPattern_->setText("##1");
    suffixPattern_->setText("##1");
    goodPrefix_ = goodSuffix_ = prefixPattern_->text();
    grid->addWidget(example_ = valueLabel(this, "exampleText"), 6, 0, 1, 2);
    // The example never widens the dialog: a long name is elided to the
    // room there is (showExample).
    example_->setSizePolicy(QSizePolicy::Ignored, example_->sizePolicy().verticalPolicy());
    auto* buttons = new QHBoxLayout;
    resetName_ = new QPushButton("Reset Names", this);
    resetName_->setObjectName("resetName");
    cancel_ = new QPushButton("Cancel", this);
    cancel_->setObjectName("cancel");
    ok_ = new QPushButton("OK", this);
    ok_->setObjectName("ok");
    buttons->addWidget(resetName_);
    buttons->addStretch();
    buttons->addWidget(cancel_);
    buttons->addWidget(ok_);
    grid->addLayout(buttons, 7, 0, 1, 2);
    setWindowTitle("Rename Multiple Fixtures");
    for (QPushButton* b : {resetName_, cancel_, ok_}) {
        b->setAutoDefault(false);
        QObject::connect(b, &QPushButton::clicked, this, [this, b] { actionProc(b); });
    }
    for (QCheckBox* b : {prefixBox_, suffixBox_})
        QObject::connect(b, &QCheckBox::toggled, this, [this, b] { actionProc(b); });
    for (VEditableTextField* f : {removeText_, appendText_, prefixPattern_, suffixPattern_}) {
        QObject::connect(f, &VEditableTextField::action, this, [this, f] { actionProc(f); });
        QObject::connect(f, &QLineEdit::textChanged, this, [this, f] { actionProc(f); });
    }
}

int PmFixtureRename::countInstanceInString(const QString& pattern) { return int(pattern.count(u'#')); }

NumberReading PmFixtureRename::startNumber(const QString& pattern) {
    const auto digit = [](QChar c) { return c >= u'0' && c <= u'9'; };
    qsizetype b = 0, e = pattern.size();
    while (b < e && !digit(pattern[b])) ++b;
    while (e > b && !digit(pattern[e - 1])) --e;
    // No digits: the numbers start at 0. What lies between the first and the
    // last digit must be the one number, not cut at a '#' or a letter.
    if (b == e) return NumberReading{true, 0, {}};
    NumberReading reading = NumberReader::integer(0, std::numeric_limits<int32_t>::max())
                                .readTyped(QStringView(pattern).mid(b, e - b));
    if (!reading.ok)
        reading.reason = QStringLiteral("Number pattern '%1': %2").arg(pattern, reading.reason);
    return reading;
}

std::optional<PmFixtureRename::Patterns> PmFixtureRename::readPatterns(QString* reason) const {
    Patterns p;
    p.prefixWidth = countInstanceInString(prefixPattern_->text());
    p.suffixWidth = countInstanceInString(suffixPattern_->text());
    // A pattern counts only while its box is on.
    const NumberReading prefix =
        prefixBox_->isChecked() ? startNumber(prefixPattern_->text()) : NumberReading{true, 0, {}};
    const NumberReading suffix =
        suffixBox_->isChecked() ? startNumber(suffixPattern_->text()) : NumberReading{true, 0, {}};
    if (!prefix.ok || !suffix.ok) {
        if (reason) *reason = prefix.ok ? suffix.reason : prefix.reason;
        return std::nullopt;
    }
    p.prefixStart = prefix.integer();
    p.suffixStart = suffix.integer();
    return p;
}

QString PmFixtureRename::renameOneFixture(QString name, qint64 numPrefix, int prefixPadCount,
                                          qint64 numSuffix, int suffixPadCount) const {
    if (!removeText_->text().isEmpty()) name.remove(removeText_->text());
    if (!appendText_->text().isEmpty()) name += appendText_->text();
    if (prefixBox_->isChecked()) name = padded(numPrefix, prefixPadCount) + u' ' + name;
    if (suffixBox_->isChecked()) name = name + u' ' + padded(numSuffix, suffixPadCount);
    return name;
}

void PmFixtureRename::update(const std::vector<PmFixture*>& fixtures, const QVariantList& profiles) {
    (void)profiles;
    origFixtures_ = fixtures;
    editedFixtures_.clear();
    selectedFixtures_.clear();
    for (PmFixture* f : fixtures) {
        editedFixtures_.push_back(std::make_unique<PmFixture>(*f));
        if (f->mSelected()) selectedFixtures_.push_back(editedFixtures_.back().get());
    }
    sortOrder_->setCurrentIndex(0);
    // The patterns a refused one falls back to: those the dialog opens with.
    for (auto [field, good] :
         {std::pair{prefixPattern_, &goodPrefix_}, std::pair{suffixPattern_, &goodSuffix_}})
        if (startNumber(field->text()).ok) *good = field->text();
    numberOfFixtures_->setText(QString::number(selectedFixtures_.size()));
    // Nothing selected: there is nothing to rename, and no example to show.
    ok_->setEnabled(!selectedFixtures_.empty());
    resetName_->setEnabled(!selectedFixtures_.empty());
    updateExampleText();
}

bool PmFixtureRename::renameSelectedFixtures(int sortIndex) {
    QString reason;
    const std::optional<Patterns> p = readPatterns(&reason);
    if (!p) {
        // The names stay; the dialog stays open with the last good patterns.
        PmDialogKit::alert(this, QMessageBox::Warning, QStringLiteral("Invalid Entry"), reason,
                           {"OK"});
        prefixPattern_->setText(goodPrefix_);
        suffixPattern_->setText(goodSuffix_);
        return false;
    }
    std::vector<PmFixture*> sorted = selectedFixtures_;
    pmSortFixtures(sorted, sortIndex == 1   ? SortByX
                           : sortIndex == 2 ? SortByY
                           : sortIndex == 3 ? SortByName
                                            : SortByUniverse);
    for (size_t i = 0; i < sorted.size(); ++i)
        sorted[i]->setMFixName(renameOneFixture(displayedName(*sorted[i]),
                                                p->prefixStart + qint64(i), p->prefixWidth,
                                                p->suffixStart + qint64(i), p->suffixWidth));
    return true;
}

void PmFixtureRename::updateExampleText() {
    exampleFull_ = example();
    showExample();
    // A long refusal takes more lines than the dialog was laid out for: the
    // dialog grows, so that none of it hides behind the buttons. Before the
    // first show the dialog takes its size from the layout anyway.
    if (!isVisible()) return;
    layout()->activate();
    const int needed = heightForWidth(width());
    if (needed > height()) resize(width(), needed);
}

void PmFixtureRename::showExample() {
    // A refusal's reason shows whole, on more lines if need be. The
    // preview stays one line: a name of hundreds of characters wrapped to
    // as many lines as it took, growing the dialog and still cut at its
    // foot. Each side of "=>" keeps its start and its end, where the
    // numbers go.
    example_->setWordWrap(previewName_.isNull());
    if (previewName_.isNull()) {
        example_->setText(exampleFull_);
        return;
    }
    const QFontMetrics metrics(example_->font());
    const QString arrow = QStringLiteral(" => ");
    const int room = std::max(0, example_->contentsRect().width() - metrics.horizontalAdvance(arrow));
    const int nameWidth = metrics.horizontalAdvance(previewName_);
    const int renamedWidth = metrics.horizontalAdvance(previewRenamed_);
    // The shorter side whole where it fits in half the room; the other
    // takes the rest.
    const int nameRoom = nameWidth + renamedWidth <= room ? nameWidth
                         : nameWidth <= room / 2         ? nameWidth
                         : renamedWidth <= room / 2      ? room - renamedWidth
                                                         : room / 2;
    // A side is cut only when it lacks the room: measured to the pixel, a
    // name that fits can still be a fraction wider than its whole width,
    // and the eliding would cut it.
    const auto side = [&metrics](const QString& text, int width, int sideRoom) {
        return width <= sideRoom ? text : metrics.elidedText(text, Qt::ElideMiddle, sideRoom);
    };
    example_->setText(side(previewName_, nameWidth, nameRoom) + arrow +
                      side(previewRenamed_, renamedWidth, room - nameRoom));
}

void PmFixtureRename::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    showExample();
}

QString PmFixtureRename::example() {
    previewName_ = QString();
    previewRenamed_ = QString();
    if (selectedFixtures_.empty()) return QStringLiteral("No fixtures selected");
    QString reason;
    const std::optional<Patterns> p = readPatterns(&reason);
    if (!p) return reason;
    previewName_ = displayedName(*selectedFixtures_.front());
    if (previewName_.isNull()) previewName_ = QStringLiteral("");
    previewRenamed_ =
        renameOneFixture(previewName_, p->prefixStart, p->prefixWidth, p->suffixStart, p->suffixWidth);
    return previewName_ + QStringLiteral(" => ") + previewRenamed_;
}

QString PmFixtureRename::exampleText() const { return exampleFull_; }

void PmFixtureRename::resetName() {
    for (PmFixture* f : selectedFixtures_)
        if (!f->mFixName().isEmpty()) f->setMFixName(f->mReference());
}

void PmFixtureRename::saveChanges(bool save) {
    saveChanges_ = save;
    if (save)
        for (size_t i = 0; i < editedFixtures_.size() && i < origFixtures_.size(); ++i)
            if (origFixtures_[i]->mSelected()) origFixtures_[i]->setMFixName(editedFixtures_[i]->mFixName());
    origFixtures_.clear();
    editedFixtures_.clear();
    selectedFixtures_.clear();
    accept();
}

void PmFixtureRename::actionProc(QObject* sender) {
    if (sender == resetName_) {
        resetName();
        saveChanges(true);
    } else if (sender == ok_) {
        if (renameSelectedFixtures(sortOrder_->currentIndex())) saveChanges(true);
    } else if (sender == cancel_) {
        saveChanges(false);
    } else {
        updateExampleText();
    }
}
