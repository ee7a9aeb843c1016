/*
 * Builds the form that describes an array of fixtures and hands its values to the editor. Every
 * control reports to onPlaceMultipleFixturesEdit(), which lets readFields() turn changed texts
 * into numbers, collects them with params(), passes them on and then sets the mouse mode. The
 * numbers come from good_, which keeps the last accepted text and value of each field, and not
 * from the texts on screen. The arrangements share the same four fields under different labels, so
 * the limits are checked once more before placing starts. showFixtureMode() only makes the start
 * button match a mode; it does not set one.
 */
#include "pixelmap/tools/PmPlaceMultipleWindow.h"

#include "foundation/NumberReader.h"
#include "hud/controls/VEditableTextField.h"
#include "pixelmap/model/PixelMapConstants.h"
#include "pixelmap/model/PixelMapModel.h"
#include "pixelmap/tools/PmDialogKit.h"
#include "pixelmap/tools/PmToolsHost.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include <cfloat>

using Arrangement = PmFixturePlacement::Arrangement;

namespace {

const QString kInvalidEntry = QStringLiteral("Invalid Entry");
// Used both when a field is read and when placing is about to start, so the two checks give the
// same words.
const QString kSpacingMinimum =
    QStringLiteral("The minimum allowed value for H spacing and V spacing is -1");
const QString kRadiusMinimum = QStringLiteral("The minimum allowed value radius is 1");

}  // namespace

PmPlaceMultipleWindow::PmPlaceMultipleWindow(PmToolsHost& editor, QWidget* parent)
    : HUDThemeKeloWindow(parent), editor_(editor) {
    using namespace PmDialogKit;
    setWindowFlag(Qt::Tool);
    setObjectName("placeMultipleWindow");
    setWindowTitle("Place Multiple Fixtures");
    setAttribute(Qt::WA_ShowWithoutActivating);
    auto* grid = new QGridLayout(this);
    grid->addWidget(profileLabel_ = valueLabel(this, "placeMultipleProfile"), 0, 0, 1, 4);
    // Indexed as PmFixturePlacement::Arrangement.
    const char* titles[] = {"Rectangular", "Diagonal", "Arc", "Circle"};
    const char* names[] = {"rectangularArrangement", "diagonalArrangement", "arcArrangement", "circleArrangement"};
    for (int i = 0; i < 4; ++i) {
        arrangements_[i] = new QPushButton(titles[i], this);
        arrangements_[i]->setObjectName(names[i]);
        arrangements_[i]->setCheckable(true);
        // In a dialog an auto-default button answers Return, so a number confirmed with Return
        // could also press an arrangement.
        arrangements_[i]->setAutoDefault(false);
        grid->addWidget(arrangements_[i], 1, i);
        QPushButton* b = arrangements_[i];
        // clicked comes only from the operator or click(), not from setChecked(), so the handler
        // can set the check marks without calling itself.
        QObject::connect(b, &QPushButton::clicked, this, [this, b] { onPlaceMultipleFixturesEdit(b); });
    }
    // Makes one label and field pair in two neighbouring grid columns. The label is handed back
    // through the reference; apart from the columns label, its text waits for showArrangement().
    auto field = [this, grid](QLabel*& label, const QString& name, int row, int column) {
        label = new QLabel(this);
        VEditableTextField* f = PmDialogKit::numberField(this, name);
        f->setDelegate(&PmDialogKit::editorFieldDelegate());
        grid->addWidget(label, row, column);
        grid->addWidget(f, row, column + 1);
        // The window's buttons read the fields as they are: a field left for
        // one of them must not act first, or a refused text would be put
        // back and the button would act on the old value.
        f->setCommitsOnFocusLoss(false);
        QObject::connect(f, &VEditableTextField::action, this, [this, f] { onPlaceMultipleFixturesEdit(f); });
        return f;
    };
    rows_ = field(rowsLabel_, "placeRows", 2, 0);
    columns_ = field(columnsLabel_, "placeColumns", 2, 2);
    hSpacing_ = field(hSpacingLabel_, "placeHspacing", 3, 0);
    vSpacing_ = field(vSpacingLabel_, "placeVspacing", 3, 2);
    columnsLabel_->setText("columns:");
    rows_->setText("2");
    columns_->setText("2");
    hSpacing_->setText("0");
    vSpacing_->setText("0");
    static const NumberReader anyNumber = NumberReader::real(-DBL_MAX, DBL_MAX);
    // Must follow the setText calls: readFields() skips a field whose text equals the one stored
    // here, so untouched defaults are neither read nor refused.
    for (VEditableTextField* f : {rows_, columns_, hSpacing_, vSpacing_})
        good_[f] = {f->text(), anyNumber.read(f->text()).value};
    originLabel_ = new QLabel("origin:", this);
    origin_ = new QComboBox(this);
    origin_->setObjectName("placeOrigin");
    origin_->addItems({"Top Left", "Top Right", "Bottom Left", "Bottom Right"});
    layoutLabel_ = new QLabel("layout:", this);
    layout_ = new QComboBox(this);
    layout_->setObjectName("placeLayout");
    layout_->addItems({"Rows", "Columns", "Rows, turning back", "Columns, turning back"});
    grid->addWidget(originLabel_, 4, 0);
    grid->addWidget(origin_, 4, 1);
    grid->addWidget(layoutLabel_, 4, 2);
    grid->addWidget(layout_, 4, 3);
    for (QComboBox* c : {origin_, layout_})
        QObject::connect(c, &QComboBox::activated, this, [this, c] { onPlaceMultipleFixturesEdit(c); });
    start_ = new QPushButton("Start Placement", this);
    start_->setObjectName("placeMultipleStart");
    start_->setCheckable(true);
    start_->setAutoDefault(false);
    grid->addWidget(start_, 5, 0, 1, 4);
    QObject::connect(start_, &QPushButton::clicked, this, [this] { onPlaceMultipleFixturesEdit(start_); });
    // setChecked() emits no clicked, so the labels and visible fields for the first arrangement
    // have to be set by the direct call that follows.
    arrangements_[0]->setChecked(true);
    showArrangement(Arrangement::Rectangular);
}

void PmPlaceMultipleWindow::updateProfileLabel() {
    const QString title = editor_.selectedProfileTitle();
    if (profileLabel_->text() != title) profileLabel_->setText(title);
}

void PmPlaceMultipleWindow::showWindow() {
    updateProfileLabel();
    // Floats over the map that each click places an array on; once unpinned
    // it stays so.
    if (!thumbTackButtonView()) setPinnable(true);
    if (!isVisible()) {
        show();
        raise();
    }
}

// Arc and Circle reuse the spacing fields for degrees and radius, and the numbers stay when the
// arrangement changes: an H spacing of 5 becomes 5 degrees. Diagonal keeps the origin but, like
// the round ones, has no columns or layout.
void PmPlaceMultipleWindow::showArrangement(Arrangement a) {
    const bool rectangular = a == Arrangement::Rectangular;
    const bool round = a == Arrangement::Arc || a == Arrangement::Circle;
    originLabel_->setVisible(!round);
    origin_->setVisible(!round);
    for (QWidget* w : std::initializer_list<QWidget*>{layoutLabel_, layout_, columnsLabel_, columns_})
        w->setVisible(rectangular);
    hSpacingLabel_->setText(round ? "degrees:" : "H spacing:");
    vSpacingLabel_->setText(round ? "radius:" : "V spacing:");
    rowsLabel_->setText(rectangular ? "rows:" : "fixtures:");
}

// Accepts or puts back each changed field on its own, so one refused text does not discard a good
// one beside it. The refusals are gathered and shown in a single alert after the loop.
bool PmPlaceMultipleWindow::readFields() {
    // An array has a whole number of rows and columns, at least one, and
    // stops at the largest array.
    const NumberReader count = NumberReader::integer(1, PmFixturePlacement::kMaxArrayFixtures);
    const NumberReader distance = NumberReader::real(-kPmMaxPosition, kPmMaxPosition);
    const bool arc = arrangements_[int(Arrangement::Arc)]->isChecked();
    QStringList refusals;
    for (VEditableTextField* field : {rows_, columns_, hSpacing_, vSpacing_}) {
        // isVisibleTo() asks whether the field would show with its window, so fields hidden by the
        // arrangement are passed over even before the window itself is on screen.
        if (!field->isVisibleTo(this) || field->text() == good_[field].text) continue;
        const NumberReading reading =
            PmDialogKit::readNumber(field, field == rows_ || field == columns_ ? count : distance);
        QString refusal;
        if (!reading.ok) {
            const QLabel* label = field == rows_       ? rowsLabel_
                                  : field == columns_  ? columnsLabel_
                                  : field == hSpacing_ ? hSpacingLabel_
                                                       : vSpacingLabel_;
            refusal = label->text() + QStringLiteral(" ") + reading.reason;
        } else if (arc && field == vSpacing_ && reading.value < 1) {
            refusal = kRadiusMinimum;
        } else if (!arc && field != rows_ && field != columns_ && reading.value < -1) {
            refusal = kSpacingMinimum;
        }
        if (refusal.isEmpty()) {
            // A sum ("10/4") shows as the number it made, as the field
            // writes numbers.
            field->setText(PmDialogKit::shownNumber(reading.value));
            // The text is taken back from the field so that the next comparison matches exactly;
            // the value is kept as read, not parsed again from what is shown.
            good_[field] = {field->text(), reading.value};
            continue;
        }
        // H and V spacing both at -3 give the same sentence, which is listed once.
        if (!refusals.contains(refusal)) refusals << refusal;
        // With the old text back, the field counts as unchanged, and the next call passes over it
        // without a second alert.
        field->setText(good_[field].text);
    }
    if (refusals.isEmpty()) return true;
    PmDialogKit::alert(this, QMessageBox::Warning, kInvalidEntry, refusals.join(u'\n'), {"OK"},
                       QStringLiteral("The fields show their last values again."));
    return false;
}

PmFixturePlacement::ArrayParams PmPlaceMultipleWindow::params() const {
    const auto value = [this](VEditableTextField* field) {
        const auto good = good_.find(field);
        return good == good_.end() ? 0.0 : good->second.value;
    };
    PmFixturePlacement::ArrayParams p;
    p.rows = value(rows_);
    p.columns = value(columns_);
    p.hSpacing = value(hSpacing_);
    p.vSpacing = value(vSpacing_);
    // The indices follow the order in which the constructor added the items, so reordering those
    // lists changes what the editor receives.
    p.origin = origin_->currentIndex();
    p.layout = layout_->currentIndex();
    for (int i = 0; i < 4; ++i)
        if (arrangements_[i]->isChecked()) p.arrangement = Arrangement(i);
    return p;
}

void PmPlaceMultipleWindow::onPlaceMultipleFixturesEdit(QObject* sender) {
    for (int i = 0; i < 4; ++i) {
        if (sender != arrangements_[i]) continue;
        // A click on the arrangement already chosen would uncheck it; setting all four keeps
        // exactly one checked. This and showArrangement() come before readFields(), which depends
        // on the checked button, the visible fields and their labels.
        for (int k = 0; k < 4; ++k) arrangements_[k]->setChecked(k == i);
        showArrangement(Arrangement(i));
    }
    // A refused text keeps the last values; starting is refused with it.
    if (!readFields() && sender == start_) {
        start_->setChecked(false);
        return;
    }
    const PmFixturePlacement::ArrayParams p = params();
    // The editor gets the array before the mode changes, so mode 3 starts with the current values.
    editor_.setArrayParams(p);
    // The start button has already toggled when clicked arrives, so unchecked here means the
    // operator ended the placing. An edit to any other control also returns to mode 1, and placing
    // must be started again.
    if (sender != start_ || !start_->isChecked()) {
        editor_.setFixtureMode(1);
        return;
    }
    // Values taken under another arrangement may not suit this one.
    auto refuse = [this](const QString& text, const QString& informative) {
        PmDialogKit::alert(this, QMessageBox::Warning, kInvalidEntry, text, {"OK"}, informative);
        start_->setChecked(false);
    };
    // Rows always; columns only where the columns field shows.
    const bool rectangular = p.arrangement == Arrangement::Rectangular;
    if (p.rows < 1 || (rectangular && p.columns < 1))
        return refuse("The minimum allowed value for rows and columns is 1", "Please make valid entries in these fields");
    const bool arc = p.arrangement == Arrangement::Arc;
    if (!arc && (p.hSpacing < -1 || p.vSpacing < -1))
        return refuse(kSpacingMinimum, "Please make valid entries in these fields");
    // readFields() skips unchanged text, so the default V spacing of 0 passes it when Arc is
    // chosen; as a radius it is below 1 and is stopped here.
    if (arc && p.vSpacing < 1)
        return refuse(kRadiusMinimum, "Please make a valid entry in this field");
    editor_.setFixtureMode(3);
}

void PmPlaceMultipleWindow::showFixtureMode(int mode) {
    // Setting the check mark emits no clicked, so following a mode change does not run the edit
    // handler and set the mode again.
    start_->setChecked(mode == 3);
    start_->setText(mode == 3 ? "End Placement" : "Start Placement");
    // Outside mode 3 the empty style sheet removes the green text.
    start_->setStyleSheet(mode == 3 ? "color: rgb(0, 220, 0);" : QString());
}
