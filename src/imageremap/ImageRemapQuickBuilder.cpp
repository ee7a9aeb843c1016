/*
 * Builds one new configuration of screens, either a regular grid or one screen per mix, and
 * appends it to the configurations array given to setUp(), which has to run first. Typed text is
 * read through reading(), which serves the refusal line, the live preview and the final checks
 * alike. Both make methods check everything before they change the document, then call newScreen()
 * for each screen while a running address and universe pass from one to the next.
 * appendConfiguration() finishes the work, and the dialog closes as accepted only when a make
 * method returned true.
 */
#include "imageremap/ImageRemapQuickBuilder.h"

#include "imageremap/ImageRemapAlert.h"
#include "imageremap/ImageRemapControlsRenumber.h"
#include "imageremap/ImageRemapDialogKit.h"
#include "imageremap/MultiScreenDocument.h"
#include "imageremap/MultiScreenEditor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QEvent>
#include <QGraphicsView>
#include <QGridLayout>
#include <QHBoxLayout>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <set>

namespace {

// Highest zero-based address at which newScreen() starts a control after a step; beyond it,
// numbering goes on at 0 in another universe.
constexpr int kLastAddress = 511;

// Indexed by Field, as is kFieldNames below, so both tables must keep the order of that enum. The
// titles also open the refusal messages.
const char* const kFieldTitles[] = {"Global surface width", "Global surface height", "Texture width",
                                    "Texture height", "Origin X", "Origin Y", "Rows", "Columns",
                                    "Screen width", "Screen height", "Horizontal gap", "Vertical gap",
                                    "Address"};
const char* const kFieldNames[] = {"toGsWidth",      "toGsHeight",     "toTextureWidth", "toTextureHeight",
                                   "toOriginX",      "toOriginY",      "toArrayRows",    "toArrayColumns",
                                   "toScreenWidth",  "toScreenHeight", "toHorizGap",     "toVertGap",
                                   "toAddress"};

// Parameters whose integer values newScreen() scales so that the largest raw value comes out as 1;
// the others keep a scale of 1.
bool normalised(int parameter) {
    static const std::set<int> params{4, 5, 18, 19, 20, 21, 31, 32, 33, 34, 35, 40};
    return params.count(parameter) > 0;
}

int bytesPerValue(int format) {
    return format == 0 ? 4 : (format == 1 || format == 5) ? 2 : 1;
}

// The text form the document uses for rectangles: x 10, y 20, width 100 and height 50 give "{{10,
// 20}, {100, 50}}".
QString rectText(const QRect& r) {
    return QStringLiteral("{{%1, %2}, {%3, %4}}").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

}  // namespace

ImageRemapQuickBuilder::ImageRemapQuickBuilder(QWidget* parent)
    : QDialog(parent),
      toUniverseAssignPopup_(new QComboBox(this)),
      toAddControlsCheckbox_(new QCheckBox(QStringLiteral("Add controls"), this)),
      toMakeScreenObjectsButton_(new QPushButton(QStringLiteral("Make Screens from Mixes"), this)),
      toMakeArrayButton_(new QPushButton(QStringLiteral("Make Array"), this)),
      toCancelButton_(new QPushButton(QStringLiteral("Cancel"), this)),
      toRefusal_(new QLabel(this)),
      scene_(new QGraphicsScene(this)),
      toScreenPreviewView_(new QGraphicsView(scene_, this)) {
    setObjectName(QStringLiteral("ImageRemapQuickBuilder"));
    ImageRemapDialogKit::setUpBlackPanel(this);
    toMakeArrayButton_->setObjectName(QStringLiteral("toMakeArrayButton"));
    toCancelButton_->setObjectName(QStringLiteral("toCancelButton"));
    setWindowTitle(QStringLiteral("Image Remap Quick Builder"));
    // The resize events of a graphics view's drawing area go to its viewport, so the filter that
    // refits the preview is installed there and not on the view.
    toScreenPreviewView_->viewport()->installEventFilter(this);
    auto* grid = new QGridLayout;
    for (int f = 0; f < FieldCount; ++f) {
        fields_[f] = new QLineEdit(this);
        fields_[f]->setObjectName(QString::fromLatin1(kFieldNames[f]));
        fields_[f]->setText(QStringLiteral("0"));
        auto* label = new QLabel(QString::fromLatin1(kFieldTitles[f]) + ':', this);
        // The address matters only to controls, so its label is greyed together with theirs in
        // setControlsEnabled().
        if (f == Address) controlLabels_.push_back(label);
        // Two fields share a grid row, each taking a label column and an edit column: field 5 goes
        // to row 2, with its label in column 2 and its edit in column 3.
        grid->addWidget(label, f / 2, (f % 2) * 2);
        grid->addWidget(fields_[f], f / 2, (f % 2) * 2 + 1);
        // editingFinished comes from the operator's Return or from leaving the field, not from
        // setText(), so setUp() and setField() do not pass through takeField().
        connect(fields_[f], &QLineEdit::editingFinished, this, [this, f] { takeField(Field(f)); });
    }
    // These five fields have a least value of 1 in reader(); the 0 set in the loop would be
    // refused.
    fields_[Rows]->setText("1");
    fields_[Columns]->setText("1");
    fields_[ScreenWidth]->setText("100");
    fields_[ScreenHeight]->setText("100");
    fields_[Address]->setText("1");
    auto* controlGrid = new QGridLayout;
    const QStringList& params = MultiScreenEditor::imageRemapParameterOptions();
    for (int r = 0; r < kControlRows; ++r) {
        rows_[r] = {new QComboBox(this), new QComboBox(this)};
        // The item data holds the parameter number, with -1 for none. Parameters with an empty
        // name are skipped below, so a row's position in the list is not its parameter number.
        rows_[r].parameter->addItem(QStringLiteral("None"), -1);
        for (int p = 0; p < params.size(); ++p)
            if (!params[p].isEmpty()) rows_[r].parameter->addItem(params[p], p);
        const QStringList& formats = MultiScreenEditor::imageRemapFormatOptions();
        for (int f = 0; f < formats.size(); ++f) rows_[r].format->addItem(formats[f], f);
        controlLabels_.push_back(new QLabel(QStringLiteral("Control %1").arg(r + 1), this));
        controlGrid->addWidget(controlLabels_.back(), r, 0);
        controlGrid->addWidget(rows_[r].parameter, r, 1);
        controlGrid->addWidget(rows_[r].format, r, 2);
    }
    controlLabels_.push_back(new QLabel(QStringLiteral("Universe:"), this));
    controlGrid->addWidget(controlLabels_.back(), kControlRows, 0);
    controlGrid->addWidget(toUniverseAssignPopup_, kControlRows, 1);
    connect(toAddControlsCheckbox_, &QCheckBox::toggled, this, [this](bool on) { setControlsEnabled(on); });
    // The checkbox starts unchecked and has sent no signal yet, so the control widgets are
    // disabled by a direct call.
    setControlsEnabled(false);
    toScreenPreviewView_->setMinimumSize(320, 180);
    toScreenPreviewView_->setBackgroundBrush(QColor::fromRgbF(0.4f, 0.4f, 0.4f));
    toRefusal_->setObjectName(QStringLiteral("toRefusal"));
    // A refusal quotes what was typed: never markup.
    toRefusal_->setTextFormat(Qt::PlainText);
    toRefusal_->setWordWrap(true);
    QPalette refusalColours = toRefusal_->palette();
    refusalColours.setColor(QPalette::WindowText, Qt::red);
    toRefusal_->setPalette(refusalColours);
    // Return in a field takes what was typed; only a click makes or cancels.
    for (QPushButton* b : {toCancelButton_, toMakeScreenObjectsButton_, toMakeArrayButton_})
        b->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(toCancelButton_);
    buttons->addWidget(toMakeScreenObjectsButton_);
    buttons->addWidget(toMakeArrayButton_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(toAddControlsCheckbox_);
    layout->addLayout(controlGrid);
    layout->addWidget(toScreenPreviewView_, 1);
    layout->addWidget(toRefusal_);
    layout->addLayout(buttons);
    connect(toCancelButton_, &QPushButton::clicked, this, [this] { done(Rejected); });
    // When a check fails the make method has already shown an alert; the dialog stays open with
    // the typed values for correction.
    connect(toMakeArrayButton_, &QPushButton::clicked, this, [this] {
        if (makeArray()) done(Accepted);
    });
    connect(toMakeScreenObjectsButton_, &QPushButton::clicked, this, [this] {
        if (makeScreenObjects()) done(Accepted);
    });
}

// Returns true once a configuration has been appended to `configs`; on cancel the array is left as
// it was.
bool ImageRemapQuickBuilder::modalDialog(const PlistNode::Ptr& configs, const PlistNode::Ptr& universes,
                                         const QString& gsSize,
                                         const std::vector<ImageRemapMixes::Mix>& mixes, QWidget* parent) {
    ImageRemapQuickBuilder dialog(parent);
    dialog.setUp(configs, universes, gsSize, mixes);
    return dialog.exec() == Accepted;
}

void ImageRemapQuickBuilder::setUp(const PlistNode::Ptr& configs, const PlistNode::Ptr& universes,
                                   const QString& gsSize, const std::vector<ImageRemapMixes::Mix>& mixes) {
    origConfigs_ = configs;
    universes_ = universes;
    gsSize_ = gsSize;
    mixes_ = mixes;
    const QSizeF size = MultiScreenDocument::sizeFromNode(PlistNode::scalar(gsSize));
    fields_[GsWidth]->setText(QString::number(int(size.width())));
    fields_[GsHeight]->setText(QString::number(int(size.height())));
    // A 0 x 0 texture would make screens that show nothing; the surface's
    // size is the likely one.
    if (field(TextureWidth) <= 0 || field(TextureHeight) <= 0) {
        fields_[TextureWidth]->setText(QString::number(int(size.width())));
        fields_[TextureHeight]->setText(QString::number(int(size.height())));
    }
    toUniverseAssignPopup_->clear();
    // A universe that is not a scalar still gets an entry, with empty text, so that the popup
    // index stays equal to the index in the universes array.
    if (universes && universes->isArray())
        for (const PlistNode::Ptr& u : universes->items())
            toUniverseAssignPopup_->addItem(u->isScalar() ? u->toString() : QString());
    // This must stay the last entry: firstUniverse() recognises it by its position.
    toUniverseAssignPopup_->addItem(QStringLiteral("No universe"));
    updateScreenPreview();
}

// Sets a field from code. The value is not checked here; one out of range is reported later by
// fieldsValid() or by the next takeField().
void ImageRemapQuickBuilder::setField(Field f, int value) {
    fields_[f]->setText(QString::number(value));
    if (f == GsWidth || f == GsHeight)
        gsSize_ = QStringLiteral("{%1, %2}").arg(field(GsWidth)).arg(field(GsHeight));
    updateScreenPreview();
}

// Each field takes what the editor's own field for the same value takes,
// so that what is made shows in the editor as it was typed: the surface and
// texture sizes as a configuration's, the screens' sizes and corners as a
// screen's active rectangle. Counts, gaps and the address may not be
// negative; an array of no rows or columns would be an empty configuration.
// The address counts from 1: the first control gets one less.
NumberReader ImageRemapQuickBuilder::reader(Field f) {
    constexpr int64_t kMaxSize = MultiScreenDocument::kMaxTextureSize;
    switch (f) {
        case GsWidth:
        case GsHeight:
        case TextureWidth:
        case TextureHeight:
        case HorizGap:
        case VertGap:
            return NumberReader::integer(0, kMaxSize);
        case ScreenWidth:
        case ScreenHeight:
            return NumberReader::integer(1, kMaxSize);
        case OriginX:
        case OriginY:
            return NumberReader::integer(MultiScreenDocument::kLeastPlace,
                                         MultiScreenDocument::kMostPlace);
        // Rows, Columns and Address come here.
        default:
            return NumberReader::integer(1, 99999);
    }
}

NumberReading ImageRemapQuickBuilder::reading(Field f) const {
    // A sum is held to the field's range; a refusal quotes it as typed with
    // the number it made, and a division by zero is refused, never taken as 0.
    return reader(f).arithmetic().readTyped(fields_[f]->text());
}

void ImageRemapQuickBuilder::takeField(Field f) {
    const NumberReading r = reading(f);
    if (r.ok) {
        // What the field shows is the number it will make, not the sum typed.
        const QString taken = QString::number(r.integer());
        if (fields_[f]->text() != taken) fields_[f]->setText(taken);
        // The surface text is rebuilt only when both halves are readable; otherwise field() would
        // put a 0 in place of the refused half.
        if ((f == GsWidth || f == GsHeight) && reading(GsWidth).ok && reading(GsHeight).ok)
            gsSize_ = QStringLiteral("{%1, %2}").arg(field(GsWidth)).arg(field(GsHeight));
    }
    // A refused text is kept as typed for the operator to mend, and its
    // refusal stays in sight until it is: a value taken in another field
    // does not mend it.
    QString said = refusal(f);
    // The field just edited speaks first; if it is fine, the first refusal in field order is
    // shown. With no refusal left, the empty text clears the line.
    for (int other = 0; other < FieldCount && said.isEmpty(); ++other) said = refusal(Field(other));
    toRefusal_->setText(said);
    updateScreenPreview();
}

// Returns an empty string when the field can be used, otherwise its title and the reason.
QString ImageRemapQuickBuilder::refusal(Field f) const {
    // Without controls the address is not used, nor can it be mended.
    if (f == Address && !toAddControlsCheckbox_->isChecked()) return {};
    const NumberReading r = reading(f);
    return r.ok ? QString()
                : QStringLiteral("%1: %2").arg(QString::fromLatin1(kFieldTitles[f]), r.reason);
}

// A refused text counts as 0. The preview relies on this to go on drawing while something is
// mistyped; the make methods call fieldsValid() first, so there a 0 is a real value.
int ImageRemapQuickBuilder::field(Field f) const {
    const NumberReading r = reading(f);
    return r.ok ? int(r.integer()) : 0;
}

// Stops at the first refused field, shows why, and selects its text so that typing replaces it.
bool ImageRemapQuickBuilder::fieldsValid() {
    for (int f = 0; f < FieldCount; ++f) {
        const QString said = refusal(Field(f));
        if (said.isEmpty()) continue;
        ImageRemapAlert::show(this, ImageRemapAlert::Warning,
                              QStringLiteral("Cannot Create Configuration"), said);
        fields_[f]->setFocus();
        fields_[f]->selectAll();
        return false;
    }
    return true;
}

void ImageRemapQuickBuilder::setControlsEnabled(bool on) {
    // setChecked() emits toggled, which calls this method again; by then the checkbox agrees with
    // `on`, so the nesting ends after one level.
    if (toAddControlsCheckbox_->isChecked() != on) toAddControlsCheckbox_->setChecked(on);
    for (const ControlRow& r : rows_) {
        r.parameter->setEnabled(on);
        r.format->setEnabled(on);
    }
    toUniverseAssignPopup_->setEnabled(on);
    fields_[Address]->setEnabled(on);
    for (QLabel* label : controlLabels_) label->setEnabled(on);
}

// Looks both values up by item data. findData() gives -1 for a value that is not listed, and max()
// turns that into the first entry, which is "None" for the parameter.
void ImageRemapQuickBuilder::setControlRow(int row, int parameter, int format) {
    rows_[row].parameter->setCurrentIndex(std::max(0, rows_[row].parameter->findData(parameter)));
    rows_[row].format->setCurrentIndex(std::max(0, rows_[row].format->findData(format)));
}

void ImageRemapQuickBuilder::setUniverseIndex(int index) {
    toUniverseAssignPopup_->setCurrentIndex(index);
}

// With controls switched on, at least one row must have a parameter and no parameter may occur
// twice; rows set to "None" are passed over. Each failure shows its own alert.
bool ImageRemapQuickBuilder::controlsValid() {
    if (!toAddControlsCheckbox_->isChecked()) return true;
    std::set<int> seen;
    bool any = false;
    for (const ControlRow& r : rows_) {
        const int p = r.parameter->currentData().toInt();
        if (p < 0) continue;
        any = true;
        if (!seen.insert(p).second) {
            ImageRemapAlert::show(this, ImageRemapAlert::Warning, QStringLiteral("Cannot Create Configuration"),
                                  QStringLiteral("Two or more controls have the same parameter selected."));
            return false;
        }
    }
    if (!any)
        ImageRemapAlert::show(this, ImageRemapAlert::Warning, QStringLiteral("Cannot Create Configuration"),
                              QStringLiteral("Controls are enabled, but no control has a valid parameter selected."));
    return any;
}

// Builds one screen, with its controls if they are switched on. `address` and `universe` are read
// and then moved on, so the caller must pass the same two variables for each screen of a
// configuration to get consecutive numbering.
PlistNode::Ptr ImageRemapQuickBuilder::newScreen(const QString& name, const QRect& rect, int configIndex,
                                                 int screenIndex, int& address, int& universe) const {
    const PlistNode::Ptr s = PlistNode::dictionary();
    s->setValue("name", name);
    s->setValue("ortho", QStringLiteral("1"));
    s->setValue("UID", QStringLiteral("[%1.%2]").arg(configIndex).arg(screenIndex));
    // The screen starts out with the same rectangle on the surface and in the texture.
    s->setValue("activeRect", rectText(rect));
    s->setValue("texRect", rectText(rect));
    if (!toAddControlsCheckbox_->isChecked()) return s;
    const PlistNode::Ptr controls = PlistNode::array();
    const int universes = universes_ && universes_->isArray() ? universes_->count() : 0;
    for (const ControlRow& r : rows_) {
        const int parameter = r.parameter->currentData().toInt();
        if (parameter < 0) continue;
        const int format = r.format->currentData().toInt();
        const PlistNode::Ptr c = PlistNode::dictionary();
        c->setValue("name", r.parameter->currentText());
        // The last number counts the controls appended so far, so a row left at "None" makes no
        // gap in the UIDs.
        c->setValue("UID", QStringLiteral("[%1.%2.%3]").arg(configIndex).arg(screenIndex).arg(controls->count()));
        c->setValue("address", qint64(address));
        c->setValue("parameter", qint64(parameter));
        c->setValue("format", qint64(format));
        // The scale is one over the largest unsigned value of the format: two bytes give 1/65535,
        // written 0.000015259022, and one byte gives 1/255, written 0.003921568627. Format 0 keeps
        // 1 even for these parameters.
        c->setValue("scale", format != 0 && normalised(parameter)
                                 ? QString::asprintf("%0.12f", 1.0 / (std::pow(2.0, 8 * bytesPerValue(format)) - 1))
                                 : QStringLiteral("1"));
        c->setValue("scalemode", QStringLiteral("0"));
        c->setValue("min_max", QStringLiteral("{0, 0}"));
        c->setValue("layerstride", QStringLiteral("0"));
        c->setValue("universe", qint64(universe));
        controls->append(c);
        // Each control starts where the one before it ended. At address 510, a control needing two
        // addresses moves the count to 512, which is past the last, so the next control starts at
        // 0 in the following universe. After the last universe in the list the value becomes -1,
        // the same as for "No universe".
        address += ImageRemapControlsRenumber::requiredAddresses(format, parameter);
        if (address > kLastAddress) {
            address = 0;
            universe = universe + 1 < universes ? universe + 1 : -1;
        }
    }
    s->setValue("controls", controls);
    return s;
}

// Gives the index in the universes array, or -1 for the last entry, "No universe". Before setUp()
// has filled the popup, both sides of the comparison are -1 and the result is -1 as well.
int ImageRemapQuickBuilder::firstUniverse() const {
    const int chosen = toUniverseAssignPopup_->currentIndex();
    return chosen == toUniverseAssignPopup_->count() - 1 ? -1 : chosen;
}

// The name counts from 1 and the UID from 0: with two configurations present, an array becomes
// "Config 3 - Array" with UID "[2]". The screens' UIDs were made from the same count, so nothing
// may be appended between building them and calling this.
void ImageRemapQuickBuilder::appendConfiguration(const QString& kind, const PlistNode::Ptr& screens) {
    const int n = origConfigs_->count();
    const PlistNode::Ptr config = PlistNode::dictionary();
    config->setValue("name", QStringLiteral("Config %1 - %2").arg(n + 1).arg(kind));
    config->setValue("UID", QStringLiteral("[%1]").arg(n));
    config->setValue("screens", screens);
    // The surface as its fields show it, not as the dialog was given it.
    gsSize_ = QStringLiteral("{%1, %2}").arg(field(GsWidth)).arg(field(GsHeight));
    config->setValue("displaySize", gsSize_);
    config->setValue("texSize", QStringLiteral("{%1, %2}").arg(field(TextureWidth)).arg(field(TextureHeight)));
    origConfigs_->append(config);
}

// Checks both limits before any screen is built. The screen count is 64-bit because rows times
// columns may be as much as 99999 x 99999, which does not fit an int.
bool ImageRemapQuickBuilder::roomFor(qint64 screens, const QString& message) {
    // What the document check refuses would take the whole document with
    // it: the next load from the server would fail.
    constexpr int kMaxItems = MultiScreenDocument::kMaxItems;
    QString text;
    if (origConfigs_->count() >= kMaxItems)
        text = QStringLiteral("The document already holds %1 configurations, the most it may hold.")
                   .arg(kMaxItems);
    else if (screens > kMaxItems)
        text = QStringLiteral("This would make %1 screens; a configuration holds at most %2.")
                   .arg(screens)
                   .arg(kMaxItems);
    if (text.isEmpty()) return true;
    ImageRemapAlert::show(this, ImageRemapAlert::Warning, message, text);
    return false;
}

bool ImageRemapQuickBuilder::makeScreenObjects() {
    // The null test comes first because the later steps use the array without testing it; the two
    // checks after it may each raise an alert, and the first failure ends the attempt.
    if (!origConfigs_ || !fieldsValid() || !controlsValid()) return false;
    // The list includes the global surface as mix 0, which gets no screen, so a single entry means
    // there is nothing to build from.
    if (mixes_.size() < 2) {
        ImageRemapAlert::show(this, ImageRemapAlert::Warning, QStringLiteral("Cannot Create Configuration"),
                              QStringLiteral("Kelo currently has no outputs or mixes. Please add at least one "
                                             "output or mix."));
        return false;
    }
    const auto made =
        std::count_if(mixes_.begin(), mixes_.end(), [](const auto& m) { return m.mixIndex != 0; });
    if (!roomFor(made, QStringLiteral("Cannot Create Configuration"))) return false;
    const int n = origConfigs_->count();
    const PlistNode::Ptr screens = PlistNode::array();
    // The operator counts addresses from 1, the document from 0.
    int address = field(Address) - 1;
    int universe = firstUniverse();
    for (const ImageRemapMixes::Mix& m : mixes_) {
        if (m.mixIndex == 0) continue;
        // Fractions are cut off, not rounded: a width of 99.9 becomes 99.
        const QRect r(int(m.rect.x()), int(m.rect.y()), int(m.rect.width()), int(m.rect.height()));
        // The name is cut to the longest one the document may hold. The index passed is the count
        // before this append, so skipping mix 0 leaves no gap in the UIDs.
        screens->append(newScreen(m.name.left(MultiScreenDocument::kMaxNameLength), r, n,
                                  screens->count(), address, universe));
    }
    appendConfiguration(QStringLiteral("Mixes"), screens);
    return true;
}

bool ImageRemapQuickBuilder::makeArray() {
    if (!origConfigs_ || !fieldsValid() || !controlsValid()) return false;
    const int R = field(Rows), C = field(Columns), W = field(ScreenWidth), H = field(ScreenHeight);
    const int gx = field(HorizGap), gy = field(VertGap), ox = field(OriginX), oy = field(OriginY);
    const QSizeF gs(field(GsWidth), field(GsHeight));
    // Far edge of the last column: three columns 100 wide with gaps of 10 and an origin of 20
    // reach 2 * 10 + 3 * 100 + 20 = 340. The products are taken in 64 bits, since large counts and
    // sizes would overflow an int.
    const qint64 width = qint64(C - 1) * gx + qint64(C) * W + ox;
    const qint64 height = qint64(R - 1) * gy + qint64(R) * H + oy;
    // An array that ends exactly on the surface's edge still fits.
    const bool wide = width > gs.width(), high = height > gs.height();
    if (wide || high) {
        ImageRemapAlert::show(
            this, ImageRemapAlert::Warning, QStringLiteral("Cannot Create Array"),
            QStringLiteral("The array is too %1 to fit onto the Global Surface. Reduce the number of "
                           "rectangles, their size, or offset.")
                .arg(wide && high ? QStringLiteral("wide and too high") : wide ? QStringLiteral("wide")
                                                                               : QStringLiteral("high")));
        return false;
    }
    if (!roomFor(qint64(R) * C, QStringLiteral("Cannot Create Array"))) return false;
    const int n = origConfigs_->count();
    const PlistNode::Ptr screens = PlistNode::array();
    int address = field(Address) - 1;
    int universe = firstUniverse();
    // Screens are made row by row from left to right, and that order also sets their names, UIDs
    // and control addresses. With an origin of 20, width 100 and gap 10, column 1 starts at 20 + 1
    // * 110 = 130.
    for (int r = 0; r < R; ++r)
        for (int c = 0; c < C; ++c) {
            const int k = screens->count();
            screens->append(newScreen(QStringLiteral("Screen %1").arg(k + 1),
                                      QRect(ox + c * (W + gx), oy + r * (H + gy), W, H), n, k, address, universe));
        }
    appendConfiguration(QStringLiteral("Array"), screens);
    return true;
}

// Redraws the whole scene from the fields as they stand, refused ones counting as 0. Called after
// each change, it draws the array the fields describe, whether or not it could be made.
void ImageRemapQuickBuilder::updateScreenPreview() {
    scene_->clear();
    double w = field(GsWidth), h = field(GsHeight);
    // With no surface size at all, a 720 x 405 surface is drawn so that the view has something to
    // fit.
    if (w == 0 && h == 0) w = 720, h = 405;
    // Finds the smallest 16:9 area that holds the surface. The scene is that area plus a margin of
    // 5% on each side, with the surface centred: 1920 x 1080 gives a scene from (-96, -54) sized
    // 2112 x 1188.
    double sw = 16.0 / 9.0 * h, sh = h;
    if (w / std::max(h, 1.0) > 16.0 / 9.0) sw = w, sh = w / (16.0 / 9.0);
    scene_->setSceneRect(-sw * 0.05 - (sw - w) / 2, -sh * 0.05 - (sh - h) / 2, sw * 1.1, sh * 1.1);
    scene_->addRect(0, 0, w, h, Qt::NoPen, QColor::fromRgbF(0.2f, 0.2f, 0.2f));
    const int R = field(Rows), C = field(Columns), W = field(ScreenWidth), H = field(ScreenHeight);
    const int gx = field(HorizGap), gy = field(VertGap), ox = field(OriginX), oy = field(OriginY);
    // Bounded so that a mistyped count cannot freeze the dialog.
    if (R >= 1 && C >= 1 && qint64(R) * C <= 10000) {
        // Estimated pixels per scene unit, taken from the view's minimum size of 320 x 180; a 1920
        // x 1080 surface gives 1/6. It decides below whether a number would fit and how large its
        // font must be.
        const double scale = std::min(320.0 / std::max(sw, 1.0), 180.0 / std::max(sh, 1.0));
        QPen pen(QColor::fromRgbF(1, 1, 1, 0.75f));
        pen.setWidthF(7.5);
        for (int r = 0; r < R; ++r)
            for (int c = 0; c < C; ++c) {
                const double cx = ox + W / 2.0 + c * (W + gx), cy = oy + H / 2.0 + r * (H + gy);
                // The same limits as in makeArray(), tested per screen: a red one crosses the
                // right or bottom edge of the surface.
                const bool past = cx + W / 2.0 > w || cy + H / 2.0 > h;
                // The rectangle is drawn 5 units in on each side, so the 7.5 wide outline, half of
                // which lies outside it, stays within the screen's true bounds.
                auto* item = scene_->addRect(cx - (W - 10) / 2.0, cy - (H - 10) / 2.0, W - 10, H - 10, pen,
                                             past ? QColor(Qt::red) : QColor::fromRgbF(0.69f, 0, 0.69f));
                // The tag by which previewFills() tells screens from the surface's background and
                // the number labels.
                item->setData(0, QStringLiteral("screen"));
                // At a scale of 1/6 a screen must be at least 180 x 132 units to get a number.
                // That number counts from 0 like the UID: in three columns, row 1 and column 2
                // show 5, while the screen made is named "Screen 6".
                if (W * scale >= 30 && H * scale >= 22) {
                    auto* label = scene_->addSimpleText(QString::number(r * C + c));
                    QFont font = label->font();
                    font.setPointSizeF(10 / scale + 8);
                    label->setFont(font);
                    label->setBrush(Qt::white);
                    label->setPos(cx - label->boundingRect().width() / 2, cy - label->boundingRect().height() / 2);
                }
            }
    }
    toScreenPreviewView_->fitInView(scene_->sceneRect(), Qt::KeepAspectRatio);
}

bool ImageRemapQuickBuilder::eventFilter(QObject* watched, QEvent* event) {
    // Refits the scene when the view changes size. The event is still passed on, so the view
    // handles its own resize.
    if (watched == toScreenPreviewView_->viewport() && event->type() == QEvent::Resize)
        toScreenPreviewView_->fitInView(scene_->sceneRect(), Qt::KeepAspectRatio);
    return QDialog::eventFilter(watched, event);
}

// Gives the fill colours of the drawn screens in the order they were added, row by row. The cast
// to a rectangle item holds because updateScreenPreview() puts the "screen" tag on rectangles
// only.
std::vector<QColor> ImageRemapQuickBuilder::previewFills() const {
    std::vector<QColor> out;
    const QList<QGraphicsItem*> items = scene_->items(Qt::AscendingOrder);
    for (QGraphicsItem* i : items)
        if (i->data(0).toString() == u"screen") out.push_back(static_cast<QGraphicsRectItem*>(i)->brush().color());
    return out;
}
