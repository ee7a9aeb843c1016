/*
 * Builds the geometry tools window and turns its buttons, fields and map clicks into calls of
 * PmGeometryTools::apply(). Buttons and confirmed fields all end in onGeometryEdit(), which reads
 * the fields, finds the tool by its button, applies it and refreshes the editor's views. The map
 * good_ holds for each field the last accepted text with its value; the tools get their numbers
 * from there, not from the widgets. Point picking runs through the editor's fixture mode 4:
 * setClickPoint() fills the two point fields and may start a distribution at once.
 */
#include "pixelmap/tools/PmGeometryToolsWindow.h"

#include "hud/controls/VEditableTextField.h"
#include "hud/theme/KeloPilotColorCategory.h"
#include "pixelmap/canvas/OmPixelMapView.h"
#include "hud/theme/KeloPilotColorCategory.h"
#include "pixelmap/model/PixelMapConstants.h"
#include "pixelmap/model/PixelMapModel.h"
#include "pixelmap/model/PmLogPanel.h"
#include "pixelmap/tools/PmDialogKit.h"
#include "pixelmap/tools/PmToolsHost.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include <cmath>
#include <limits>

namespace {

using Tool = PmGeometryTools::Tool;

// At most one decimal, whole values without one.
QString oneDecimal(double v) {
    // 12.34 becomes "12.3"; 12.96 rounds to 13.0 and shows as "13".
    const double r = std::round(v * 10) / 10;
    return r == std::trunc(r) ? QString::number(qint64(r)) : NumberReader::typedText(r, 1);
}

}  // namespace

// The order of construction counts: the start values at the end go through numberFields(), so
// every field must exist by then, and showFixtureMode() needs pick_.
PmGeometryToolsWindow::PmGeometryToolsWindow(PmToolsHost& editor, QWidget* parent)
    : HUDThemeKeloWindow(parent), editor_(editor) {
    using namespace PmDialogKit;
    setWindowFlag(Qt::Tool);
    setObjectName("geometryToolsWindow");
    setWindowTitle("Geometry Tools");
    auto* grid = new QGridLayout(this);
    selectedLabel_ = valueLabel(this, "selectedFixturesLabel");
    grid->addWidget(selectedLabel_, 0, 0, 1, 4);
    auto addButton = [this, grid](Tool tool, const QString& title, const QString& name, int row, int column) {
        auto* b = new QPushButton(title, this);
        b->setObjectName(name);
        b->setAutoDefault(false);
        // onGeometryEdit() looks the pressed button up here to learn its tool; a button missing
        // from the map would act as Tool::None.
        buttons_[tool] = b;
        grid->addWidget(b, row, column);
        QObject::connect(b, &QPushButton::clicked, this, [this, b] { onGeometryEdit(b); });
    };
    auto addField = [this, grid](const QString& title, const QString& name, int row, int column, bool text = false) {
        VEditableTextField* f = text ? PmDialogKit::textField(this, name) : PmDialogKit::numberField(this, name);
        f->setAccessibleName(title);
        f->setDelegate(&PmDialogKit::editorFieldDelegate());
        grid->addWidget(new QLabel(title, this), row, column);
        grid->addWidget(f, row, column + 1);
        // The window's buttons read the fields as they are: a field left for
        // one of them must not act first, or a refused text would be put
        // back and the button would act on the old value.
        f->setCommitsOnFocusLoss(false);
        // Confirming a field takes the same way as a button press. The field matches no button, so
        // the values are read and checked but no fixture moves.
        QObject::connect(f, &VEditableTextField::action, this, [this, f] { onGeometryEdit(f); });
        return f;
    };
    multFactor_ = addField("Scale by:", "multFactor", 1, 0);
    addButton(Tool::MultX, "Scale X", "multX", 1, 2);
    addButton(Tool::MultY, "Scale Y", "multY", 1, 3);
    moveFactor_ = addField("Move by:", "moveFactor", 2, 0);
    addButton(Tool::MoveX, "Move X", "moveX", 2, 2);
    addButton(Tool::MoveY, "Move Y", "moveY", 2, 3);
    addButton(Tool::NudgeLeft, "\u25C0", "nudgeLeft", 3, 0);
    addButton(Tool::NudgeRight, "\u25B6", "nudgeRight", 3, 1);
    addButton(Tool::NudgeUp, "\u25B2", "nudgeUp", 3, 2);
    addButton(Tool::NudgeDown, "\u25BC", "nudgeDown", 3, 3);
    rotFactor_ = addField("Rotate degrees:", "rotFactor", 4, 0);
    addButton(Tool::Rot, "Rotate", "rotate", 4, 2);
    addButton(Tool::FlipX, "Flip X", "flipX", 5, 2);
    addButton(Tool::FlipY, "Flip Y", "flipY", 5, 3);
    radius_ = addField("Radius:", "radius", 6, 0);
    arcDegrees_ = addField("Degrees:", "arcDegrees", 6, 2);
    addButton(Tool::Circle, "Arc", "circle", 7, 2);
    addButton(Tool::CircleClosed, "Circle", "circleClosed", 7, 3);
    addButton(Tool::AlignTopEdge, "Align Top", "alignTop", 8, 2);
    addButton(Tool::AlignLeftEdge, "Align Left", "alignLeft", 8, 3);
    spacingHorizontal_ = addField("H spacing:", "spacingHorizontal", 9, 0);
    addButton(Tool::RespaceHorizontal, "Respace H", "respaceHorizontal", 9, 2);
    spacingVertical_ = addField("V spacing:", "spacingVertical", 10, 0);
    addButton(Tool::RespaceVertical, "Respace V", "respaceVertical", 10, 2);
    pointA_ = addField("Point A:", "pointA", 11, 0, true);
    pointB_ = addField("Point B:", "pointB", 11, 2, true);
    pick_ = new QPushButton("Pick Points", this);
    pick_->setObjectName("selectTwoPoints");
    pick_->setAutoDefault(false);
    pick_->setCheckable(true);
    showFixtureMode(editor_.fixtureMode());
    grid->addWidget(pick_, 12, 0);
    QObject::connect(pick_, &QPushButton::clicked, this, [this] { onGeometryEdit(pick_); });
    addButton(Tool::LinearDistribution, "Linear", "linearDistribution", 12, 2);
    rows_ = addField("Rows:", "rectRows", 13, 0);
    columns_ = addField("Columns:", "rectColumns", 13, 2);
    addButton(Tool::RectangularDistribution, "Rectangular", "rectangularDistribution", 14, 2);
    // Each number field starts from a value, shown and remembered as its last good one.
    const auto start = [this](VEditableTextField* f, double value) {
        // The text is read back from the field, since readFields() takes a field as unchanged when
        // its text equals the remembered one.
        f->setText(QString::number(value));
        good_[f] = {f->text(), value, {}};
    };
    for (VEditableTextField* f : numberFields()) start(f, 0);
    // Overrides the 0 just set: a factor of 1 scales nothing, and the grid starts as 1 x 1.
    for (VEditableTextField* f : {multFactor_, rows_, columns_}) start(f, 1);
    pointA_->setText("0,0");
    pointB_->setText("0,0");
    for (VEditableTextField* f : {pointA_, pointB_}) good_[f] = {f->text(), 0, QPointF()};
}

void PmGeometryToolsWindow::showWindow() {
    // The tools' titles recede behind the numbers they work with.
    const QString dim = QStringLiteral("color: %1;").arg(dimTextColor().name());
    for (const auto& [tool, b] : buttons_) b->setStyleSheet(dim);
    pick_->setStyleSheet(dim);
    // A pair of points begun before the window was shown again doesn't carry over.
    mainMapClickCount_ = 0;
    updateSelectedCount();
    // Kept on top while the operator works the map; once unpinned it stays so.
    if (!thumbTackButtonView()) setPinnable(true);
    show();
    raise();
    activateWindow();
}

void PmGeometryToolsWindow::updateSelectedCount() {
    const size_t n = PmGeometryTools::selectedFixtures(editor_.model()).size();
    const QString text = n == 1 ? QStringLiteral("For 1 selected fixture") : QStringLiteral("For %1 selected fixtures").arg(n);
    // Set only on a real change, so repeated calls with the same count leave the label alone.
    if (selectedLabel_->text() != text) selectedLabel_->setText(text);
}

NumberReader PmGeometryToolsWindow::reader(const VEditableTextField* field) const {
    // A grid of 0 rows or columns is one the tool itself says is too small.
    if (field == rows_ || field == columns_)
        return NumberReader::integer(0, std::numeric_limits<int32_t>::max());
    // One full turn either way; a typed 400 is refused, not wrapped to 40.
    if (field == rotFactor_ || field == arcDegrees_) return NumberReader::real(-360, 360);
    // Factors, distances, radius and spacings: nothing may take a fixture
    // farther than any position the map keeps.
    return NumberReader::real(-kPmMaxPosition, kPmMaxPosition);
}

// Accepted fields are remembered even when another one is refused, so after the alert only the
// refused texts have gone back. All refusals are gathered first and shown in one alert, number
// fields before points.
std::optional<PmGeometryTools::Fields> PmGeometryToolsWindow::readFields() {
    // Every field is read before any tool runs: one refused text moves
    // nothing, and the field shows its last value again.
    QStringList refusals;
    for (VEditableTextField* field : numberFields()) {
        // An untouched field keeps its stored value without being read again.
        if (field->text() == good_[field].text) continue;
        const NumberReading reading = PmDialogKit::readNumber(field, reader(field));
        if (reading.ok) {
            // A sum shows as the number it made.
            field->setText(PmDialogKit::shownNumber(reading.value));
            // After "1+2" the field shows 3 and both the text and the value are stored, so the
            // next press finds it unchanged.
            good_[field] = {field->text(), reading.value, {}};
            continue;
        }
        refusals << PmDialogKit::refusal(field, reading);
        field->setText(good_[field].text);
    }
    // The points stay free text, "x,y", but each of their numbers is read
    // as strictly as a number field's.
    for (VEditableTextField* field : {pointA_, pointB_}) {
        if (field->text() == good_[field].text) continue;
        const PmGeometryTools::PointReading reading = PmGeometryTools::readPoint(field->text());
        if (reading.ok) {
            // A point's text stays as typed: "5" goes on showing "5" while (5, 0) is remembered.
            good_[field] = {field->text(), 0, reading.point};
            continue;
        }
        refusals << field->accessibleName() + QStringLiteral(" ") + reading.reason;
        field->setText(good_[field].text);
    }
    if (!refusals.isEmpty()) {
        PmDialogKit::alert(this, QMessageBox::Warning, QStringLiteral("Invalid Entry"),
                           refusals.join(u'\n'), {"OK"});
        return std::nullopt;
    }
    return fields();
}

// Works from good_ alone, so it is current only after readFields() has taken in what was typed. A
// field without an entry counts as 0 or as the point (0,0).
PmGeometryTools::Fields PmGeometryToolsWindow::fields() const {
    const auto value = [this](VEditableTextField* field) {
        const auto good = good_.find(field);
        return good == good_.end() ? 0.0 : good->second.value;
    };
    PmGeometryTools::Fields f;
    f.multFactor = value(multFactor_);
    f.moveFactor = value(moveFactor_);
    f.rotFactor = value(rotFactor_);
    f.radius = value(radius_);
    f.arcDegrees = value(arcDegrees_);
    f.spacingHorizontal = value(spacingHorizontal_);
    f.spacingVertical = value(spacingVertical_);
    const auto point = [this](VEditableTextField* field) {
        const auto good = good_.find(field);
        return good == good_.end() ? QPointF() : good->second.point;
    };
    f.pointA = point(pointA_);
    f.pointB = point(pointB_);
    // The reader holds rows and columns to whole numbers from 0 to the int32_t maximum, which a
    // double carries exactly, so the cast loses nothing.
    f.rows = int32_t(value(rows_));
    f.columns = int32_t(value(columns_));
    return f;
}

// The constructor and readFields() both walk this list. A new number field left out of it would
// never have its typed text read. The point fields are kept apart because they are read by
// readPoint().
std::vector<VEditableTextField*> PmGeometryToolsWindow::numberFields() const {
    return {multFactor_,        moveFactor_,      rotFactor_, radius_, arcDegrees_,
            spacingHorizontal_, spacingVertical_, rows_,      columns_};
}

// Turns the selection's box from the view's coordinates into context pixels, as apply() expects.
// Take a drawable area at (100,50) of 400 x 200, a context of 200 x 100 and zoomed pixels of 2 x
// 2. A box at (140,70) of 60 x 40 moves to (40,20), which is pixel (20,10), and its size becomes
// 30 x 20, then 29 x 19. The pivot is then (34.5, 19.5). Without a context the frame is empty.
QRectF PmGeometryToolsWindow::selectionFrame() const {
    PmContext* context = editor_.model().selectedContext();
    if (!context) return {};
    QRectF box = editor_.selectionBoundingBox();
    const QRectF drawable = context->drawableContextRect();
    const QSizeF zoomed = context->zoomedPixelSize();
    const QSizeF size = context->context_size();
    box.translate(-drawable.topLeft());
    // A zero zoom or drawable size leaves the value undivided, so no infinite or NaN pivot comes
    // of it.
    double x = zoomed.width() != 0 ? box.x() / zoomed.width() : box.x();
    double y = zoomed.height() != 0 ? box.y() / zoomed.height() : box.y();
    double w = drawable.width() != 0 ? box.width() * size.width() / drawable.width() : box.width();
    double h = drawable.height() != 0 ? box.height() * size.height() / drawable.height() : box.height();
    // Sides of 2 or less are kept whole, so the frame never shrinks to nothing here; apply()
    // doesn't rotate in a frame without width or height.
    if (w > 2) w -= 1;
    if (h > 2) h -= 1;
    return QRectF(x, y, w, h);
}

void PmGeometryToolsWindow::showFixtureMode(int mode) {
    // Modes other than 1, 2 and 4 leave the button as it was. Only 4, the picking of points,
    // lights it.
    if (mode != 4 && mode != 1 && mode != 2) return;
    pick_->setChecked(mode == 4);
    pick_->setStyleSheet(mode == 4 ? QStringLiteral("color: rgb(0, 220, 0);")
                                   : QStringLiteral("color: %1;").arg(dimTextColor().name()));
}

void PmGeometryToolsWindow::onGeometryEdit(QObject* sender) {
    // A checkable button has already flipped when clicked() arrives. This comes before the editing
    // check, so that a press with editing barred doesn't leave the button lit wrongly.
    PixelMapModel& model = editor_.model();
    // The button's own toggle is undone: it is lit by the mode alone.
    if (sender == pick_) pick_->setChecked(editor_.fixtureMode() == 4);
    if (!model.isEditingAllowed()) return;
    if (sender == pick_) {
        if (PmGeometryTools::selectedFixtures(model).size() < 2) {
            PmLogPanel::shared().log(kOmLogWarning, "Warning: Select at least two fixtures");
            return;
        }
        // A second press while picking gives it up and goes back to mode 1; the point fields keep
        // what they hold.
        if (editor_.fixtureMode() == 4) {
            editor_.setFixtureMode(1);
        } else {
            mainMapClickCount_ = 0;
            editor_.setFixtureMode(4);
        }
        return;
    }
    // Read before the tool is looked up, for a confirmed field as well as a button; a refusal has
    // already been shown by the time this returns empty.
    const std::optional<PmGeometryTools::Fields> values = readFields();
    if (!values) return;
    Tool tool = Tool::None;
    for (const auto& [t, b] : buttons_)
        if (b == sender) tool = t;
    // The frame is worked out before apply() moves anything, so the pivot is the centre of the
    // selection as it stood at the press.
    const PmGeometryTools::Result result =
        PmGeometryTools::apply(model, tool, *values, selectionFrame());
    // Shown for a refused grid and for negative positions alike. Only the first ends the work:
    // after the second the fixtures have moved and the views below must still follow.
    if (!result.alertTitle.isEmpty())
        PmDialogKit::alert(this, QMessageBox::Warning, result.alertTitle, result.alertText, {"OK"});
    if (!result.applied) return;
    const bool distribution = tool == Tool::LinearDistribution || tool == Tool::RectangularDistribution;
    // The distributions and a confirmed field leave the zoom as it is.
    if (tool != Tool::None && !distribution) editor_.zoomToSelection(0);
    editor_.pixelMapView()->selectionChanged();
    editor_.refreshTableSelection();
}

// Takes a click on the map as point A (number 1) or point B (any other number). Only the field's
// text is set; the value reaches good_ when readFields() next runs.
void PmGeometryToolsWindow::setClickPoint(int number, QPointF docPoint, Qt::KeyboardModifiers modifiers) {
    PmContext* context = editor_.model().selectedContext();
    bool inside = false;
    QPointF pixel = context ? context->pixelForMousePt(docPoint, &inside) : QPointF();
    if (!inside) {
        // A click outside changes neither the fields, the count nor the mode, so the same point
        // can be clicked again.
        PmLogPanel::shared().log(kOmLogWarning, "Warning: Click must be inside selected context");
        return;
    }
    // Cuts instead of rounding: 12.7 becomes 12, the pixel the click fell in.
    if (editor_.snapToWholePixels()) pixel = QPointF(std::trunc(pixel.x()), std::trunc(pixel.y()));
    const QString text = oneDecimal(pixel.x()) + u',' + oneDecimal(pixel.y());
    if (number == 1) {
        mainMapClickCount_ = 1;
        pointA_->setText(text);
        return;
    }
    // The second point ends the picking. Count and mode are put back before a distribution runs,
    // so that an alert from it finds the picking already over.
    mainMapClickCount_ = 0;
    pointB_->setText(text);
    editor_.setFixtureMode(1);
    // Ctrl at the second click runs the linear distribution at once and Alt the rectangular one,
    // just as their buttons would; with both held Ctrl wins. The point texts must be set by now,
    // because onGeometryEdit() reads them.
    if (modifiers & Qt::ControlModifier)
        onGeometryEdit(buttons_.at(Tool::LinearDistribution));
    else if (modifiers & Qt::AltModifier)
        onGeometryEdit(buttons_.at(Tool::RectangularDistribution));
    else
        activateWindow();
}
