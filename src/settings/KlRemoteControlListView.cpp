// The Preferences list's rows: layout, drawing, the pointer, the live
// controls of the selected row, and the search.

#include "settings/KlRemoteControlListView.h"

#include "foundation/KlStatusLine.h"
#include "foundation/NumberReader.h"
#include "foundation/OmLog.h"
#include "graphics/ImageGeometry.h"
#include "hud/cells/HUDButtonCell.h"
#include "hud/cells/HUDPopUpButtonCell.h"
#include "hud/cells/HUDTextFieldCell.h"
#include "hud/controls/HUDButton.h"
#include "hud/controls/HUDMenuItemText.h"
#include "hud/controls/HUDPopUpButton.h"
#include "hud/controls/VEditableTextField.h"
#include "hud/theme/HUDThemeKelo.h"
#include "hud/theme/KeloPilotColorCategory.h"
#include "hud/theme/VNSColorCategory.h"
#include "hud/views/HUDScrollView.h"
#include "hud/views/OverlayView.h"
#include "hud/views/VNSViewCategory.h"
#include "hud/windows/NSWindow_Additions.h"
#include "settings/KeloCameraSetupView.h"
#include "settings/KlPrefEditorView.h"
#include "settings/KlRemoteControlPanel.h"
#include "settings/KlSettingsNotifications.h"

#include <QApplication>
#include <QCursor>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QTimer>
#include <QToolTip>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

namespace {

// What a number row's field holds as a number, read once in the operator's
// notation, a sum included ("2,5" and "2,5+0" in German are 2.5); none for a
// text that is no number there, or a field of a text row.
std::optional<double> typedNumber(const VEditableTextField* field) {
    // The bounds span the finite doubles, so this reader refuses a text for not being a number and
    // applies no range of the preference's own.
    static const NumberReader anyNumber = NumberReader::real(-DBL_MAX, DBL_MAX);
    // placeSelectedControls() switches arithmetic on for int and float rows, so this flag tells
    // whether the field's text may be read as a number at all.
    if (!field->usesArithmetic()) return std::nullopt;
    const NumberReading number = field->readNumber(anyNumber);
    return number.ok ? std::optional<double>(number.value) : std::nullopt;
}

const QString kValue = QStringLiteral("_value");
const QString kType = QStringLiteral("_type");
// Both ends of the zone are exclusive: a press at x = 2 or x = 21 misses it, one at x = 3 hits.
// The right end coincides with the vertical line that paintEvent() draws at x = 21.
constexpr int kResetZoneRight = 21;
constexpr int kResetZoneLeft = 2;
// The search mark: a dark blue behind the matched text.
const QColor kSearchMarkColor(0, 0, 0x77);

QFont labelFont() {
    QFont font = QApplication::font();
    font.setPointSize(setupLayout().fontSize);
    return font;
}

QFont groupFont() {
    QFont font = QApplication::font();
    font.setPointSize(setupLayout().fontSize + 2);
    return font;
}

// The second number of a "{min, max}" range; 0 when absent.
double rangeMaximum(const QVariantMap& entry) {
    // "{0, 500}" loses its braces and splits into "0" and " 500", which gives 500. A text that
    // doesn't split into exactly two parts gives 0, and so does a second part that isn't a number;
    // prefValueFrame() then takes its narrowest int field.
    QString text = prefValueText(entry.value(QStringLiteral("_rng"))).trimmed();
    text.remove(QLatin1Char('{')).remove(QLatin1Char('}'));
    const QStringList parts = text.split(QLatin1Char(','));
    return parts.size() == 2 ? parts[1].trimmed().toDouble() : 0.0;
}

// An int becomes a choice by carrying a "_list" of titles; a "list" entry is one even without it.
// Such rows are drawn as a popup whatever their cell type says.
bool isChoiceType(const QVariantMap& entry) {
    const QString type = entry.value(kType).toString();
    return (type == QLatin1String("int") && entry.contains(QStringLiteral("_list"))) ||
           type == QLatin1String("list");
}

// The type the value cell treats the entry as.
QString cellType(const QVariantMap& entry) {
    // A dict whose "_local" is 3 passes for a string, so it gets the width, the background and the
    // live text field of a "str" row. Code that asks for the raw "_type" still sees "dict", as
    // prefDisplayText() does.
    const QString type = entry.value(kType).toString();
    if (type == QLatin1String("dict") && prefIntValue(entry.value(QStringLiteral("_local"))) == 3)
        return QStringLiteral("str");
    return type;
}

// Says whether the shared check box or text field can edit the entry. It looks at the type alone,
// so placeSelectedControls() gives an editor view precedence before it asks.
bool hasLiveControl(const QVariantMap& entry) {
    const QString type = cellType(entry);
    return type == QLatin1String("bool") || type == QLatin1String("int") ||
           type == QLatin1String("float") || type == QLatin1String("str");
}

// The triangle points down on the selected row and to the right on the others. It lies within 8
// units to the right of the given point, a width valueTextFrame() counts on when it keeps values
// clear of it.
void drawDisclosure(QPainter& p, const QPointF& at, bool selected) {
    QPainterPath triangle;
    if (selected) {
        triangle.moveTo(at.x(), at.y() + 6 + 2);
        triangle.lineTo(at.x() + 8, at.y() + 6 + 2);
        triangle.lineTo(at.x() + 4, at.y() + 6 + 8);
    } else {
        triangle.moveTo(at.x() + 2, at.y() + 6);
        triangle.lineTo(at.x() + 2, at.y() + 6 + 8);
        triangle.lineTo(at.x() + 8, at.y() + 6 + 4);
    }
    triangle.closeSubpath();
    p.fillPath(triangle, veryDimTextColor());
}

}  // namespace

// --- Layout and value texts ------------------------------------------------------

const KlListLayout& setupLayout() {
    // Worked out at the first call and kept from then on, so the QApplication must exist by then
    // and a later change of its font doesn't move the columns.
    static const KlListLayout layout = [] {
        KlListLayout l;
        const double size = QApplication::font().pointSizeF();
        // pointSizeF() is -1 for a font whose size was set in pixels, hence the fallback of 13.
        // Fractions are dropped: 13.5 becomes 13.
        l.fontSize = size > 0 ? int(size) : 13;
        l.columnWidth = listScaled(250);
        l.listWidth = l.columnWidth + 26;
        l.singleScrollWidth = l.columnWidth + 44;
        l.rightPanelX = l.columnWidth + 154;
        l.comparedWidth = 2 * l.columnWidth + 198;
        return l;
    }();
    return layout;
}

// Drops the group from the front of the alias, since the group already stands in a header: with
// the group "Video", "Video: Gain" shows as "Gain". The 2 covers the colon and the space. An alias
// without that exact prefix is returned unchanged.
QString prefDisplayName(const QVariantMap& entry) {
    QString alias = entry.value(QStringLiteral("_alias")).toString();
    const QString group = entry.value(QStringLiteral("_group")).toString();
    if (!group.isEmpty() && alias.startsWith(group + QStringLiteral(": ")))
        alias.remove(0, group.size() + 2);
    return alias;
}

QString prefDisplayText(const QVariantMap& entry) {
    const QVariant value = entry.value(kValue);
    if (!value.isValid()) return {};
    const QString type = entry.value(kType).toString();
    if (type == QLatin1String("s_array")) {
        // A value that isn't a list counts as "0 items" instead of failing.
        const qsizetype count = value.typeId() == QMetaType::QVariantList ? value.toList().size() : 0;
        return QString::asprintf("%d items", int(count));
    }
    // In the operator's notation, which the row's field reads back: a German
    // field reads "30.000" as thirty thousand.
    if (type == QLatin1String("float"))
        return NumberReader::typedText(double(prefFloatValue(value)), 3);
    // Three sources are tried in order: the fixed text for "_local" 3, a ready "_direct_summary",
    // and last the values of the keys that "_summary" names, joined in that order.
    if (type == QLatin1String("dict")) {
        if (prefIntValue(entry.value(QStringLiteral("_local"))) == 3) return QStringLiteral("C-K-S");
        if (entry.contains(QStringLiteral("_direct_summary")))
            return entry.value(QStringLiteral("_direct_summary")).toString();
        const QVariantMap dict = value.toMap();
        QString text;
        for (const QVariant& k : entry.value(QStringLiteral("_summary")).toList()) {
            const QString key = k.toString();
            const QString part = prefValueText(dict.value(key));
            const QStringList parts = part.split(QLatin1Char(':'));
            // A source description of three parts whose first contains "N/A" is shortened: its
            // third part keeps letters and digits, at most 12 of them. "N/A:7:ab-12" becomes "N/A:
            // 7: ab12". With any other number of parts it is added as it is, after a space.
            if (key == QLatin1String("SourceDescription") && parts.size() == 3 &&
                parts[0].contains(QLatin1String("N/A"))) {
                QString third;
                for (const QChar c : parts[2])
                    if (c.isLetterOrNumber()) third += c;
                text += QStringLiteral("%1: %2: %3").arg(parts[0], parts[1], third.left(12));
            } else {
                text += QLatin1Char(' ') + part;
            }
        }
        return text;
    }
    return prefValueText(value);
}

// The frame is relative to the top of its row, so callers shift it by row.y. The right edge stays
// at that of kEditText and the width grows to the left, which keeps values of different widths
// aligned on the right.
QRectF prefValueFrame(const QVariantMap& entry) {
    const QString type = cellType(entry);
    double width;
    if (type == QLatin1String("int")) {
        const double max = rangeMaximum(entry);
        // The field grows with the digits of the range's maximum: 999 takes the 27 width, 1000 the
        // 33 and 10000 the 39. An entry without a range has the maximum 0 and takes the smallest.
        width = max < 1000 ? listScaled(27) : (max < 10000 ? listScaled(33) : listScaled(39));
    } else if (type == QLatin1String("float")) {
        width = listScaled(40);
    } else {
        const double factor = entry.value(QStringLiteral("_textWidth")).toDouble();
        // "_textWidth" is a factor of kListWidthFactor, cut to a whole number; an absent, zero or
        // negative one falls back to the scaled 100.
        width = factor > 0 ? double(int(float(factor) * kListWidthFactor)) : listScaled(100);
    }
    return QRectF(kEditText.right() - width, kEditText.y(), width, kEditText.height());
}

// Fills the popup and returns the value behind each item, index for index with the items, so that
// a chosen index leads straight to what it stands for. Whatever is added to the titles must be
// added to the values too.
QStringList loadPopupValues(HUDPopUpButtonCell& popup, const QVariantMap& entry) {
    const QVariantList titles = entry.value(QStringLiteral("_list")).toList();
    const QVariantList tags = entry.value(QStringLiteral("_list_tags")).toList();
    const bool hasReps = entry.contains(QStringLiteral("_list_reps"));
    const QVariantList reps = entry.value(QStringLiteral("_list_reps")).toList();
    const bool isInt = entry.value(kType).toString() == QLatin1String("int");
    const QVariant value = entry.value(kValue);
    const QString valueText = prefValueText(value);

    QStringList shown, values;
    QList<bool> enabled;
    int selected = -1;
    for (int i = 0; i < titles.size(); ++i) {
        const QString title = titles[i].toString();
        shown << title;
        enabled << true;
        if (isInt) {
            // The tag of an int choice comes from "_list_tags" if that list reaches this far, else
            // from a title that reads as a nonzero number, else from the position. Without tags,
            // the titles "Off" and "50" give 0 and 50.
            int tag = i;
            if (i < tags.size())
                tag = prefIntValue(tags[i]);
            else if (const int n = title.toInt(); n != 0)
                tag = n;
            values << QString::number(tag);
            // The test for selected < 0 makes the first of several equal choices win.
            if (value.isValid() && tag == prefIntValue(value) && selected < 0) selected = i;
        } else if (hasReps) {
            // value(i) yields an invalid variant past the end of the list, so fewer
            // representations than titles don't run out of bounds.
            const QString rep = prefValueText(reps.value(i));
            values << rep;
            if (rep == valueText && selected < 0) selected = i;
        } else {
            values << title;
            if (title == valueText && selected < 0) selected = i;
        }
    }
    if (selected < 0 && value.isValid()) {
        // A value that no choice stands for shows as itself, not choosable.
        const QString missing =
            hasReps ? entry.value(QStringLiteral("_value_name")).toString() : valueText;
        // With representations and no "_value_name" there is nothing readable to show, so no item
        // is added and the selection stays at -1.
        if (!missing.isEmpty() || !hasReps) {
            shown << missing;
            enabled << false;
            values << valueText;
            // The added item is the last one, so its index is the new size less one.
            selected = int(shown.size()) - 1;
        }
    }
    // Addresses are added after the matching above, which compares the value with the bare title.
    // They change the shown text and leave the returned values alone. Stopping at titles.size()
    // keeps them off an item appended for an unlisted value.
    if (!hasReps) {
        const QVariantList addresses = entry.value(QStringLiteral("_list_addr")).toList();
        for (int i = 0; i < addresses.size() && i < titles.size(); ++i) {
            if (shown[i] == QLatin1String("Local") || shown[i] == QLatin1String("None")) continue;
            shown[i] = QStringLiteral("%1: %2").arg(shown[i], addresses[i].toString());
        }
    }
    popup.removeAllItems();
    popup.addItems(shown);
    // The enabled flags go by item index, so the items have to be in the popup first.
    for (int i = 0; i < enabled.size(); ++i) popup.setItemEnabled(i, enabled[i]);
    popup.selectItemAtIndex(selected);
    // The colour is set on each load, also when there is nothing to mark, because popupCellFor()
    // keeps its cells and an earlier yellow would otherwise outlive its cause.
    popup.setAttributedColor(selected >= 0 && shown[selected].contains(QLatin1String("(missing)"))
                                 ? QColor(Qt::yellow)
                                 : QColor());
    return values;
}

// The anchors make the whole name count: "VideoInput241" to "VideoInput248" match, while
// "VideoInput249" and "VideoInput2410" don't. The pattern is built once, at the first call.
bool isVideoInput(const QString& name) {
    static const QRegularExpression pattern(QStringLiteral("^VideoInput24[1-8]$"));
    if (!pattern.isValid()) {
        OmLogNoFlood(kOmLogError, "Error creating regex: %s\n", qPrintable(pattern.errorString()));
        return false;
    }
    return pattern.match(name).hasMatch();
}

// Writes the entry as lines such as "_type = int;" in the map's key order. search() looks through
// this text, so a search finds the names of the entry's fields as well as their values.
QString prefDescription(const QVariantMap& entry) {
    QString text;
    for (auto it = entry.cbegin(); it != entry.cend(); ++it)
        text += it.key() + QStringLiteral(" = ") + prefValueText(*it) + QStringLiteral(";\n");
    return text;
}

// --- The view --------------------------------------------------------------------

KlRemoteControlListView::KlRemoteControlListView(KlRemoteControlList* list,
                                                 KlRemoteControlPanel* panel, QWidget* parent)
    : QWidget(parent),
      list_(list),
      panel_(panel),
      textCell_(std::make_unique<HUDTextFieldCell>(QStringLiteral("123"))),
      checkBoxCell_(std::make_unique<HUDButtonCell>()),
      resetButtonCell_(newListButtonCell()),
      checkBox_(new HUDButton(this)),
      textField_(new VEditableTextField(this)),
      editorViews_(6, nullptr) {
    // Without tracking, Qt sends move events just while a button is held, and mouseMoveEvent()
    // could not show the help for a bullet the pointer rests on.
    setMouseTracking(true);
    setFixedWidth(setupLayout().listWidth);
    // The cells set up here are stamps: one of each kind draws that part of row after row in
    // paintEvent(). The check box and the text field below are real widgets, one of each, which
    // placeSelectedControls() moves to the selected row.
    textCell_->setFont(labelFont());
    textCell_->setAlignment(Qt::AlignRight);
    textCell_->setTextColor(HUDThemeKelo::instance()->textColor());
    textCell_->setBackgroundColor(Qt::black);
    checkBoxCell_->setButtonType(kSwitchButton);
    checkBoxCell_->setTitle(QString());
    resetButtonCell_->setControlSize(1);
    resetButtonCell_->setTitle(QString(QChar(0x2022)));

    checkBox_->setButtonType(kSwitchButton);
    checkBox_->setTitle(QString());
    checkBox_->hide();
    // The check box sends "1" or "0" under tag 0 through editorAction(), which drops it when
    // editing isn't allowed.
    connect(checkBox_, &HUDButton::clicked, this, [this] {
        editorAction(0, checkBox_->state() != kCellOffState ? QStringLiteral("1")
                                                            : QStringLiteral("0"));
    });
    // A long value must come back whole, not cut to the field's default.
    textField_->setMaxLength(std::numeric_limits<int>::max());
    textField_->setFont(labelFont());
    textField_->setAlignment(Qt::AlignRight);
    textField_->hide();
    connect(textField_, &VEditableTextField::action, this, [this] {
        // A click on another row selects it before this field lets go of the
        // keyboard: what the field shows is still its own row's value.
        // A server that went away while the field was edited is sent nothing.
        const QString key = textField_->property("key").toString();
        // The "key" property names the row the text belongs to, which may no longer be the
        // selected one. It is empty until placeSelectedControls() has first placed the field.
        if (!editingAllowed() || key.isEmpty()) return;
        list_->setTypedPrefValue(textField_->text(), typedNumber(textField_), key);
        update();
    });
    // The filter lets eventFilter() turn Return into Tab in this field, as in the line edits of
    // the editor views.
    textField_->installEventFilter(this);
    list_->setDelegate(this);
}

KlRemoteControlListView::~KlRemoteControlListView() {
    // The list is told to forget this view before it goes, so that it doesn't call a delegate that
    // no longer exists. The list must therefore still be alive when the view is destroyed.
    list_->setDelegate(nullptr);
}

// Each call hands a new cell to the caller, who owns it and may change it; the constructor goes on
// to set another control size and a bullet as the title. The transparent 5 by 5 image is made once
// and shared by the cells.
std::unique_ptr<HUDButtonCell> newListButtonCell() {
    static const QImage clear = [] {
        QImage image(5, 5, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        return image;
    }();
    auto cell = std::make_unique<HUDButtonCell>();
    cell->setControlSize(0);
    cell->setBezelStyle(kTexturedRoundedBezelStyle);
    cell->setBordered(true);
    cell->setButtonType(kMomentaryPushInButton);
    cell->setImage(clear);
    cell->setAlternateImage(clear);
    cell->setImagePosition(kNoImage);
    cell->setAlignment(Qt::AlignHCenter);
    cell->setBGButtonType(kHUDHoverButton);
    cell->setImageScaling(kImageScaleNone);
    return cell;
}

// Gives an empty map in three cases: no dictionary, an unknown key, or a value that isn't a map,
// as for a group header. Callers test the result with isEmpty() or look for the field they need,
// so they don't have to tell these apart.
QVariantMap KlRemoteControlListView::entryFor(const QString& key) const {
    const QVariantMap* d = list_->dictionary();
    if (!d) return {};
    const auto it = d->constFind(key);
    return it != d->constEnd() && it->typeId() == QMetaType::QVariantMap ? it->toMap()
                                                                         : QVariantMap();
}

int KlRemoteControlListView::rowAt(double y) const {
    // A binary search for the first row whose bottom lies below y. It relies on
    // recalculateHeight() stacking the rows from 0 without gaps. A bottom edge belongs to the next
    // row: with two rows of height 20, y = 19.9 gives row 0 and y = 20 gives row 1. Above the
    // first row or past the last it gives -1.
    const auto it = std::upper_bound(rows_.begin(), rows_.end(), y,
                                     [](double v, const Row& r) { return v < r.y + r.height; });
    return it == rows_.end() || y < 0 ? -1 : int(it - rows_.begin());
}

QString KlRemoteControlListView::prefAtLocation(const QPointF& point) const {
    const int i = rowAt(point.y());
    return i < 0 ? QString() : rows_[size_t(i)].key;
}

// Takes the -1 of rowAt() and rowOfKey() too and answers with an empty rectangle.
QRectF KlRemoteControlListView::rowRect(int index) const {
    if (index < 0 || index >= int(rows_.size())) return {};
    const Row& r = rows_[size_t(index)];
    return QRectF(0, r.y, width(), r.height);
}

int KlRemoteControlListView::rowOfKey(const QString& key) const {
    return rowIndex_.value(key, -1);
}

// One editor view serves all rows of its kind. It is made hidden at the first request, with this
// widget as its Qt parent, which deletes it. The kind's number is the index into editorViews_, so
// a kind beyond the vector's size gets null.
KlPrefEditorView* KlRemoteControlListView::editorView(KlRemoteControlList::EditorView kind) {
    const size_t i = size_t(kind);
    if (kind == KlRemoteControlList::EditorView::None || i >= editorViews_.size()) return nullptr;
    if (!editorViews_[i]) {
        editorViews_[i] = new KlPrefEditorView(kind, this, this);
        editorViews_[i]->hide();
        for (QLineEdit* field : editorViews_[i]->findChildren<QLineEdit*>())
            field->installEventFilter(this);
    }
    return editorViews_[i];
}

// Unlike editorView() this creates nothing, so it returns null while no view of the selected kind
// has been made. Callers check for that.
KlPrefEditorView* KlRemoteControlListView::selectedEditorView() const {
    const size_t i = size_t(list_->selectedPrefControlView());
    return i < editorViews_.size() ? editorViews_[i] : nullptr;
}

// Rebuilds the rows from the list's sorted keys, then brings what depends on them up to date. Row
// indices and rectangles obtained earlier may be stale after this call; keys stay good, and
// rowOfKey() finds the new place.
void KlRemoteControlListView::recalculateHeight() {
    rows_.clear();
    rowIndex_.clear();
    int y = 0;
    const QVariantMap* d = list_->dictionary();
    if (d) {
        const QVariantList keys = list_->sortedKeys();
        rows_.reserve(size_t(keys.size()));
        for (const QVariant& k : keys) {
            Row row;
            row.key = k.toString();
            row.y = y;
            const auto it = d->constFind(row.key);
            // A key that has no map behind it in the dictionary is a group header.
            row.header = it == d->constEnd() || it->typeId() != QMetaType::QVariantMap;
            if (!row.header) {
                row.editor = KlRemoteControlList::editorViewForEntry(it->toMap());
                // The row's height depends on its editor's height, so the editor view is created
                // here even for rows that aren't selected. The row is never lower than
                // kListRowHeight plain rows are given, and a taller editor stretches it.
                if (KlPrefEditorView* v = editorView(row.editor))
                    row.height = std::max(kListRowHeight, v->height());
            }
            // The index is stored before the row is appended, when the size still equals the
            // position the row is about to take.
            rowIndex_.insert(row.key, int(rows_.size()));
            rows_.push_back(row);
            y += row.height;
        }
    }
    // The new height is stored before the panel is asked to resize, and scrolling waits until
    // after that, so the row is brought into view at its final place.
    desiredHeight_ = y;
    panel_->resizeIfNeeded();
    const int selected = rowOfKey(list_->selectedPrefName());
    if (selected >= 0 && scrollItemToVisible_ == list_->selectedPrefName()) {
        // The request is dropped as it is carried out, so later rebuilds don't pull the list back
        // to this row after the operator has scrolled away.
        scrollItemToVisible_.clear();
        panel_->ensureVisible(this, rowRect(selected));
    }
    // The live controls stand at fixed places in this widget, so they must be moved whenever rows
    // have shifted. This reads rows_ and rowIndex_ and has to come after they are filled.
    placeSelectedControls();
    followWarning();
    update();
}

// --- Drawing ---------------------------------------------------------------------

void KlRemoteControlListView::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    const QRectF dirty = event->rect();
    // Two areas are kept apart: the visible one decides which preferences count as on screen, the
    // dirty one which rows are drawn. A small repaint thus doesn't make the rows outside it count
    // as hidden.
    const QRectF visible = QRectF(visibleRegion().boundingRect()).united(dirty);
    HUDThemeKelo* theme = HUDThemeKelo::instance();
    const QVariantMap* d = list_->dictionary();

    // While a value is typed, the field's own redraws need only its backdrop.
    const int selected = rowOfKey(list_->selectedPrefName());
    if (d && selected >= 0 && textField_->isVisible()) {
        const QRectF around = QRectF(textField_->geometry()).adjusted(-3, -3, 3, 3);
        const QRectF row = rowRect(selected);
        // The shortcut holds if the dirty area lies within 3 units around the field and inside the
        // selected row. A repaint reaching past either takes the full path below.
        if (around.contains(dirty) && dirty.top() >= row.top() && dirty.bottom() <= row.bottom()) {
            p.fillRect(dirty, theme->cellHighlightColor());
            return;
        }
    }

    paintedRows_ = 0;
    if (d) {
        // The position is asked for afresh because scrolling can move the rows under a pointer
        // that stays still, and no move event would report it.
        currentMousePt_ = mapFromGlobal(QCursor::pos());
        QSet<QString> onScreen;
        // rowAt() gives -1 where there is no row, and the walk then starts at row 0. It ends at
        // the first row that begins below the visible area.
        for (int i = std::max(0, rowAt(visible.top())); i >= 0 && i < int(rows_.size()); ++i) {
            const Row& row = rows_[size_t(i)];
            if (row.y >= visible.bottom()) break;
            if (!row.header) onScreen.insert(row.key);
            if (row.y + row.height > dirty.top() && row.y < dirty.bottom()) {
                drawRow(p, i, visible);
                ++paintedRows_;
            }
        }
        markVisible(onScreen);
    }
    p.fillRect(QRectF(21, visible.top(), 1, visible.height()), theme->darkStrokeColor());

    // With a dictionary that can be compared and edited, the painting is done. Otherwise the rows
    // are dimmed to half, still readable, or covered completely if there is no dictionary, and the
    // status goes on top.
    if (d && !list_->cannotCompareOrEdit()) return;
    if (d) {
        QColor dim = boxFillColor();
        dim.setAlphaF(0.5);
        p.fillRect(dirty, dim);
    } else {
        p.fillRect(dirty, boxFillColor());
    }
    drawStatus(p, visible);
}

// Tells the list the differences alone: first the keys that left the screen, then the ones that
// came onto it. A repaint that shows the same rows sends nothing.
void KlRemoteControlListView::markVisible(const QSet<QString>& now) {
    for (const QString& key : visibleKeys_)
        if (!now.contains(key)) list_->setPrefVisible(key, false);
    for (const QString& key : now)
        if (!visibleKeys_.contains(key)) list_->setPrefVisible(key, true);
    visibleKeys_ = now;
}

void KlRemoteControlListView::drawStatus(QPainter& p, const QRectF& visible) {
    const QString status = list_->serverStatus();
    if (status.isEmpty()) return;
    QFont font = labelFont();
    p.setFont(font);
    // The text is measured in a 10000 by 10000 area, so the size found is that of the text and not
    // of the view.
    const QSizeF size =
        QFontMetricsF(font).boundingRect(QRectF(0, 0, 10000, 10000), Qt::AlignCenter, status).size();
    // The message is centred in the visible part and not in the whole list, whose middle may be
    // scrolled out of sight.
    const QRectF at = getCenteredRectNoScaling(visible, std::ceil(size.width()), std::ceil(size.height()));
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 204));
    p.drawRoundedRect(at.adjusted(-20, -20, 20, 20), 8, 8);
    p.setPen(QColor(Qt::yellow));
    p.drawText(at, Qt::AlignCenter, status);
}

void KlRemoteControlListView::drawRow(QPainter& p, int index, const QRectF&) {
    HUDThemeKelo* theme = HUDThemeKelo::instance();
    const Row& row = rows_[size_t(index)];
    const QRectF rect(0, row.y, width(), row.height);
    if (row.header) {
        // The row's parity picks one of the two alternating colours, so a change of the row order
        // also changes the stripes.
        p.fillRect(rect, theme->alternatingRowColor(index & 1));
        p.setFont(groupFont());
        const QRectF at(26, row.y + 4, width() - 30, 19);
        if (searchMatchRows_.contains(index) && !searchText_.isEmpty()) {
            // A header's text starts at the left, so the mark begins after the width of the text
            // before the match. drawName() has to measure from the right edge instead.
            const qsizetype m = row.key.indexOf(searchText_, 0, Qt::CaseInsensitive);
            if (m >= 0) {
                const QFontMetricsF fm(p.font());
                p.fillRect(QRectF(at.x() + fm.horizontalAdvance(row.key.left(m)), at.y(),
                                  fm.horizontalAdvance(row.key.mid(m, searchText_.size())), 17),
                           kSearchMarkColor);
            }
        }
        p.setPen(dimTextColor());
        p.drawText(at, Qt::AlignLeft | Qt::AlignTop, row.key);
        return;
    }
    const QVariantMap entry = entryFor(row.key);
    const bool selected = row.key == list_->selectedPrefName();
    p.fillRect(rect, selected ? theme->cellHighlightColor() : theme->alternatingRowColor(index & 1));
    const double nameWidth = setupLayout().columnWidth - listPopUpWidth() - 4;
    p.setFont(labelFont());
    const QString name = prefDisplayName(entry);
    const double textWidth = QFontMetricsF(p.font()).horizontalAdvance(name);
    // The rectangle is at least as wide as the name column and grows to the right for a longer
    // name, which is therefore not cut; the disclosure triangle moves along with its right edge.
    const QRectF nameRect(26, row.y + 4, std::max(textWidth, nameWidth), 17);
    drawName(p, row, entry, nameRect);
    if (row.height > kListRowHeight) drawDisclosure(p, QPointF(nameRect.right() + 4, row.y), selected);
    if (!entry.contains(kValue)) return;
    if (!showsResetButton(entry)) {
        drawnResets_.remove(row.key);
    } else {
        // The entry is kept as it was when its bullet was drawn. mousePressEvent() falls back on
        // it when the dictionary lacks the key at that moment. A row whose bullet is no longer
        // shown is taken out again above.
        drawnResets_.insert(row.key, entry);
        const QRectF reset = kResetRect.translated(0, row.y);
        const bool inside = reset.contains(currentMousePt_);
        resetButtonCell_->setMouseInside(inside);
        // The bullet looks pressed while the pointer is over it and the press began on this row,
        // so dragging off it shows that letting go there does nothing.
        const bool pressed = inside && resetPressKey_ == row.key;
        resetButtonCell_->setHighlighted(pressed);
        resetButtonCell_->setState(pressed ? kCellOnState : kCellOffState);
        resetButtonCell_->drawWithFrame(p, reset, this);
    }
    drawValue(p, row, entry);
}

void KlRemoteControlListView::drawName(QPainter& p, const Row& row, const QVariantMap& entry,
                                       const QRectF& rect) {
    QString text = prefDisplayName(entry);
    const QFontMetricsF fm(p.font());
    const int index = rowOfKey(row.key);
    if (searchMatchRows_.contains(index) && !searchText_.isEmpty()) {
        const qsizetype m = text.indexOf(searchText_, 0, Qt::CaseInsensitive);
        qsizetype from = m, length = searchText_.size();
        // For a name of 4 characters such as "Gain", from is 5, which skips the space before the
        // added text. The whole is then 13 long, and length 8 covers exactly "(match!)".
        if (m < 0) {
            // The row matched on something other than its name.
            from = text.size() + 1;
            text += QStringLiteral(" (match!)");
            length = text.size() - from;
        }
        // The name is aligned right, so the start of the text is its right edge less the full
        // width, including any "(match!)" added above.
        const double left = rect.right() - fm.horizontalAdvance(text);
        p.fillRect(QRectF(left + fm.horizontalAdvance(text.left(from)), rect.y(),
                          fm.horizontalAdvance(text.mid(from, length)), rect.height()),
                   kSearchMarkColor);
    }
    p.setPen(HUDThemeKelo::instance()->textColor());
    p.drawText(rect, Qt::AlignRight | Qt::AlignTop, text);
}

// Each key has a popup cell of its own, made at its first use and kept in popupButtonCells_. The
// returned pointer belongs to that map; callers don't delete it.
HUDPopUpButtonCell* KlRemoteControlListView::popupCellFor(const QString& key) {
    auto& cell = popupButtonCells_[key];
    if (!cell) {
        cell = std::make_shared<HUDPopUpButtonCell>();
        cell->setFont(labelFont());
        cell->setControlSize(0);
    }
    return cell.get();
}

// The bullet needs a default, permission to edit, a default that is valid for the entry, and a
// current value that differs from it. The order matters for the default: it is looked for first,
// since the later tests read it.
bool KlRemoteControlListView::showsResetButton(const QVariantMap& entry) const {
    const auto def = entry.constFind(QStringLiteral("_dflt"));
    return def != entry.constEnd() && editingAllowed() &&
           KlRemoteControlList::isValueValid(*def, entry) &&
           !KlRemoteControlList::isValueEqual(*def, entry);
}

void KlRemoteControlListView::drawValue(QPainter& p, const Row& row, const QVariantMap& entry) {
    const bool selected = row.key == list_->selectedPrefName();
    // The selected row's editor view shows the value itself. When editing isn't allowed that view
    // is hidden, so the value is drawn here after all.
    if (selected && row.editor != KlRemoteControlList::EditorView::None && editingAllowed()) return;
    if (isChoiceType(entry)) {
        HUDPopUpButtonCell* cell = popupCellFor(row.key);
        // The popup is loaded at each drawing, so the kept cell follows a value or a list that has
        // changed since.
        loadPopupValues(*cell, entry);
        const int w = listPopUpWidth();
        cell->drawWithFrame(p, QRectF(setupLayout().listWidth - w, row.y + 2, w, kListPopUpHeight), this);
        return;
    }
    // The selected row's live control stands where its cell would be.
    if (selected && hasLiveControl(entry) && (checkBox_->isVisible() || textField_->isVisible()))
        return;
    const QString type = cellType(entry);
    if (type == QLatin1String("bool")) {
        checkBoxCell_->setState(prefBoolValue(entry.value(kValue)) ? kCellOnState : kCellOffState);
        checkBoxCell_->drawWithFrame(p, QRectF(kCheckRect.x(), row.y + 6, kCheckRect.width(), 16), this);
        return;
    }
    const QString text = prefDisplayText(entry);
    const QRectF frame = valueTextFrame(row, entry, text);
    // Numbers and plain strings get a field's background. A string with an "_editor", like the
    // other types, is drawn as bare text.
    const bool fills = type == QLatin1String("int") || type == QLatin1String("float") ||
                       (type == QLatin1String("str") && !entry.contains(QStringLiteral("_editor")));
    textCell_->setFillsBackground(fills);
    textCell_->setDrawsBackground(fills);
    // A value longer than its field (a long display name) ends in "…" and
    // shows whole where the pointer rests on it.
    TextAttributes cut;
    cut.lineBreakMode = LineBreakMode::TruncateTail;
    textCell_->setAttributedStringValue(AttributedString(text, cut));
    drawingCellFr_ = frame;
    textCell_->drawWithFrame(p, frame, this);
}

// Finds where a value is drawn. drawValue() and cutValueAt() both use it, so the tool tip tests
// the same frame the operator sees.
QRectF KlRemoteControlListView::valueTextFrame(const Row& row, const QVariantMap& entry,
                                               const QString& text) const {
    QRectF frame = prefValueFrame(entry).translated(0, row.y);
    if (row.height > kListRowHeight && text.size() > 20) {
        const double textWidth = std::ceil(QFontMetricsF(labelFont()).horizontalAdvance(text));
        const double nameRight = 26 + setupLayout().columnWidth - listPopUpWidth() - 4;
        // In a tall row a text of more than 20 characters moves to the row's second line if it
        // doesn't fit its field with 10 to spare, or if it would reach the name column. The 8 + 4
        // is the triangle's width and its gap, as drawRow() places it. The moved frame is as wide
        // as the text plus 8.
        if (textWidth > frame.width() - 10 || frame.right() - (textWidth + 8) < nameRight + 8 + 4) {
            frame.setLeft(frame.right() - (textWidth + 8));
            frame.translate(0, kListRowHeight);
        }
    }
    return frame;
}

QString KlRemoteControlListView::cutValueAt(const QPointF& point) const {
    const int index = rowAt(point.y());
    if (index < 0) return {};
    const Row& row = rows_[size_t(index)];
    const QVariantMap entry = entryFor(row.key);
    // These exits follow those of drawValue(): where a popup, a check box or a live control
    // stands, no text is drawn and so none can be cut. A new case there needs its counterpart
    // here.
    if (!entry.contains(kValue) || isChoiceType(entry) || cellType(entry) == QLatin1String("bool"))
        return {};
    const bool selected = row.key == list_->selectedPrefName();
    if (selected && row.editor != KlRemoteControlList::EditorView::None && editingAllowed()) return {};
    if (selected && hasLiveControl(entry) && textField_->isVisible()) return {};
    const QString text = prefDisplayText(entry);
    const QRectF frame = valueTextFrame(row, entry, text);
    if (!frame.contains(point)) return {};
    // The room is what the cell leaves inside its frame for text, not the frame's full width. A
    // value that fits gives an empty string, which means no tool tip.
    const double room = textCell_->drawingRectForBounds(frame, this).width();
    return QFontMetricsF(labelFont()).horizontalAdvance(text) > room ? text : QString();
}

bool KlRemoteControlListView::event(QEvent* event) {
    // The tip depends on the row under the pointer, so it is looked up at each request instead of
    // being set on the widget. Hiding it on an empty answer removes the tip of a value the pointer
    // has left.
    if (event->type() != QEvent::ToolTip) return QWidget::event(event);
    const auto* help = static_cast<QHelpEvent*>(event);
    const QString whole = cutValueAt(help->pos());
    if (whole.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(help->globalPos(), plainToolTip(whole), this);
    return true;
}

// --- Live controls -----------------------------------------------------------------

void KlRemoteControlListView::placeSelectedControls() {
    const QString key = list_->selectedPrefName();
    const int index = rowOfKey(key);
    // While the field has the keyboard and still belongs to the selected row, its text is left
    // alone. Otherwise each rebuild of the rows would overwrite what is being typed.
    const bool editing = textField_->hasFocus() && textField_->property("key").toString() == key;
    for (KlPrefEditorView* v : editorViews_)
        if (v && (index < 0 || v->kind() != rows_[size_t(index)].editor)) v->hide();
    checkBox_->hide();
    if (!editing) textField_->hide();
    // Without a selected row, or without permission to edit, the field goes too, even one that is
    // being typed in.
    if (index < 0 || !editingAllowed()) {
        textField_->hide();
        for (KlPrefEditorView* v : editorViews_)
            if (v) v->hide();
        return;
    }
    const Row& row = rows_[size_t(index)];
    const QVariantMap entry = entryFor(key);
    if (KlPrefEditorView* v = editorView(row.editor)) {
        // The view sits up to 3 units below the row's top, less if the row has less to spare: a
        // row 2 taller than its view gives 2, one 10 taller gives 3. The inner limit keeps the
        // offset from going negative.
        const int top = row.y + std::min(3, std::max(0, row.height - v->height()));
        v->move(setupLayout().listWidth - v->width(), top);
        // The view is loaded before it is shown, so the values of the row it served before don't
        // appear.
        v->load(*list_, entry);
        v->show();
        return;
    }
    if (!hasLiveControl(entry) || !entry.contains(kValue)) return;
    const QString type = cellType(entry);
    if (type == QLatin1String("bool")) {
        checkBox_->setGeometry(kCheckRect.translated(0, row.y).toRect());
        checkBox_->setState(prefBoolValue(entry.value(kValue)) ? kCellOnState : kCellOffState);
        checkBox_->show();
        return;
    }
    const QRect frame = prefValueFrame(entry).translated(0, row.y).toRect();
    textField_->setGeometry(frame);
    if (!editing) setFieldText(prefDisplayText(entry));
    // The action handler sends the text under this key, and the next call compares it with the
    // selection to see whether the field is being edited. It has to change together with the text.
    textField_->setProperty("key", key);
    const bool numeric = type == QLatin1String("int") || type == QLatin1String("float");
    textField_->setUsesArithmetic(numeric);
    textField_->setEditingAlignmentRect(QRectF(2, 0, frame.width() - 4, frame.height()));
    textField_->show();
}

void KlRemoteControlListView::setFieldText(const QString& text) {
    // A value too long for the field reads from its start, ends in "…" until
    // it is typed in, and is whole in the field's tool tip.
    TextAttributes cut;
    cut.lineBreakMode = LineBreakMode::TruncateTail;
    textField_->setAttributedStringValue(AttributedString(text, cut));
    textField_->setCursorPosition(0);
    const bool fits = QFontMetricsF(textField_->font()).horizontalAdvance(text) <= textField_->width() - 8;
    // An empty tip takes away the one left by an earlier, longer value.
    textField_->setToolTip(fits ? QString() : plainToolTip(text));
}

// Passes the click that selected a row on to the control now under it, so one click both selects a
// row and works its control. Of the editor views, just the list selector is served this way.
void KlRemoteControlListView::forwardClick(const QPointF& at) {
    const QPoint p = at.toPoint();
    if (checkBox_->isVisible() && checkBox_->geometry().contains(p)) {
        checkBox_->click();
    } else if (textField_->isVisible() && textField_->geometry().contains(p)) {
        textField_->setFocus(Qt::MouseFocusReason);
        textField_->selectAll();
    } else if (KlPrefEditorView* v = selectedEditorView();
               v && v->isVisible() && v->kind() == KlRemoteControlList::EditorView::ListSelector) {
        auto* popup = qobject_cast<HUDPopUpButton*>(v->controlWithTag(1009));
        // The popup is nested inside the editor view, so its origin is mapped into this view's
        // coordinates before the click is compared with it.
        if (popup && QRect(popup->mapTo(this, QPoint(0, 0)), popup->size()).contains(p))
            popup->showMenu();
    }
}

void KlRemoteControlListView::editorAction(int tag, const QVariant& value) {
    // A server that went away while a field was edited is sent nothing.
    if (!editingAllowed()) return;
    list_->actionProc(tag, value);
    if (tag == 998)
        if (KlPrefEditorView* v = selectedEditorView(); v && v->cameraView() &&
                                                        v->cameraView()->needsRefresh()) {
            // The mark is cleared before the refresh, so a call that comes back here because of it
            // finds nothing left to do.
            v->cameraView()->setNeedsRefresh(false);
            list_->refreshPref(list_->selectedPrefName());
        }
    update();
}

// --- Pointer -------------------------------------------------------------------------

void KlRemoteControlListView::selectAt(const QString& key) {
    // Headers and points outside the rows have no entry, so a click there leaves the selection as
    // it is.
    if (entryFor(key).isEmpty()) return;
    list_->selectPref(key, true);
    list_->refreshPref(key);
    // The rebuild also places the live controls on the newly selected row, which forwardClick()
    // needs right afterwards.
    recalculateHeight();
}

void KlRemoteControlListView::mousePressEvent(QMouseEvent* event) {
    // A press cancels a scroll still waiting from a search, so the list doesn't move under the
    // operator's pointer.
    scrollItemToVisible_.clear();
    // The key is cleared on any press, before the tests below, so the key of an earlier reset menu
    // doesn't linger.
    list_->setResetMouseDownKey(QString());
    if (!editingAllowed() || event->button() != Qt::LeftButton) return;
    const QPointF at = event->position();
    mouseDownPt_ = currentMousePt_ = at;
    const QString key = prefAtLocation(at);
    if (at.x() > kResetZoneLeft && at.x() < kResetZoneRight && !key.isEmpty()) {
        // What the row's field held unsent went to the server as the press
        // took the keyboard; a new display name makes the server's whole
        // dictionary be read afresh, and until then the bullet pressed is
        // the one drawn.
        const QVariantMap* d = list_->dictionary();
        // The live entry is used if the dictionary has the key, otherwise the snapshot drawRow()
        // took. If neither exists the entry is empty, the default isn't found, and the press ends
        // there.
        const QVariantMap entry = d && d->contains(key) ? entryFor(key) : drawnResets_.value(key);
        const auto def = entry.constFind(QStringLiteral("_dflt"));
        if (def == entry.constEnd()) return;
        if (!KlRemoteControlList::isValueValid(*def, entry)) {
            OmLogNoFlood(kOmLogError,
                         "[Preferences] invalid property list default value '%s' for '%s'\n",
                         qPrintable(prefValueText(*def)), qPrintable(key));
            return;
        }
        if (KlRemoteControlList::isValueEqual(*def, entry)) return;
        // The key, the entry and the rectangle are kept until the release, because the rows may be
        // rebuilt and the dictionary replaced in between. The press itself neither selects the row
        // nor resets anything.
        resetPressKey_ = key;
        resetPressEntry_ = entry;
        resetPressRow_ = rowRect(rowOfKey(key));
        update();
        return;
    }
    // The order matters: selectAt() puts the control in place, and forwardClick() then looks for
    // it under the pointer.
    selectAt(key);
    forwardClick(at);
}

void KlRemoteControlListView::mouseReleaseEvent(QMouseEvent* event) {
    // The press is taken out of the members at once, so it is over whichever way this method ends
    // and a second release finds nothing.
    const QString pressed = std::exchange(resetPressKey_, QString());
    const QVariantMap entry = std::exchange(resetPressEntry_, QVariantMap());
    if (pressed.isEmpty()) return;
    const QPointF at = event->position();
    // Editing was allowed at the press; the row is where the press found it.
    if (at.y() >= resetPressRow_.top() && at.y() < resetPressRow_.bottom() &&
        at.x() > kResetZoneLeft && at.x() < kResetZoneRight) {
        // The menu's action calls resetToDefault() without a key, so the list is told here which
        // preference was meant.
        list_->setResetMouseDownKey(pressed);
        auto* menu = new QMenu(this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->addAction(HUDMenuItemText::fromName(entry.value(QStringLiteral("_alias")).toString()))
            ->setEnabled(false);
        menu->addSeparator();
        connect(menu->addAction(QStringLiteral("Reset to default")), &QAction::triggered, this,
                [this] { list_->resetToDefault(); });
        resetMenu_ = menu;
        // popup() returns at once, unlike exec(), so the lines below run while the menu is still
        // open. That is why the menu deletes itself when it closes.
        menu->popup(mapToGlobal(at.toPoint()));
    }
    update();
    list_->refreshPref(pressed);
    recalculateHeight();
}

void KlRemoteControlListView::mouseMoveEvent(QMouseEvent* event) {
    currentMousePt_ = event->position();
    // While a bullet is held, each move repaints, so that it changes its look as the pointer
    // leaves it or returns.
    if (!resetPressKey_.isEmpty()) update();
    const double x = currentMousePt_.x();
    const QString hover = x >= kResetRect.left() && x <= kResetRect.right()
                              ? prefAtLocation(currentMousePt_)
                              : QString();
    // Moves within the same bullet, or outside the bullets altogether, end here without touching
    // the help text.
    if (hover == mouseHoverKey_) return;
    mouseHoverKey_ = hover;
    update();
    // The old help is cleared first because showResetHelp() returns without setting anything when
    // the row has no default to offer.
    setHelp(QString(), QColor());
    showResetHelp(hover);
}

void KlRemoteControlListView::showResetHelp(const QString& key) {
    const QVariantMap entry = entryFor(key);
    const auto def = entry.constFind(QStringLiteral("_dflt"));
    if (def == entry.constEnd()) return;
    if (!KlRemoteControlList::isValueValid(*def, entry)) {
        const QString invalid =
            QStringLiteral("[Preferences] invalid property list default value\n'%1' for '%2'")
                .arg(prefValueText(*def), key);
        OmLogNoFlood(kOmLogWarning, "%s\n", qPrintable(invalid));
        // A server's broken default is news for whoever works on that
        // server's software, not for an operator, who gets no reset button.
        if (AmIBeingDebugged()) setHelp(invalid, Qt::red);
        return;
    }
    if (KlRemoteControlList::isValueEqual(*def, entry)) return;
    setHelp(QStringLiteral("reset preference to default value\ndefault:\t'%1'\ncurrent:\t'%2'")
                .arg(prefValueText(*def), prefValueText(entry.value(kValue))),
            toolTipColor());
    // setHelp() clears this key, so it must be set after that call.
    resetHelpKey_ = key;
}

bool KlRemoteControlListView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
        case Qt::Key_Escape:
            // These keys close an overlay and, apart from a plain Return, then go on to the field
            // as usual.
            dismissOverlay(window());
            break;
        default:
            return QWidget::eventFilter(watched, event);
    }
    if (key->key() != Qt::Key_Return || key->modifiers() != Qt::NoModifier)
        return QWidget::eventFilter(watched, event);
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    // sendEvent() delivers before it returns, so an event on the stack will do. The Tab passes
    // through this filter as well and is let through. The Return itself is swallowed, so the field
    // sees one key and not two.
    QCoreApplication::sendEvent(watched, &tab);
    return true;
}

void KlRemoteControlListView::leaveEvent(QEvent*) {
    if (mouseHoverKey_.isEmpty()) return;
    // With the key forgotten, coming back to the same bullet counts as a change and brings its
    // help up again.
    mouseHoverKey_.clear();
    update();
}

void KlRemoteControlListView::setHelp(const QString& text, const QColor& color) {
    resetHelpKey_.clear();
    helpText_ = text;
    emit helpTextChanged(text, color);
}

// --- Search --------------------------------------------------------------------------

void KlRemoteControlListView::search(const QString& text) {
    const qsizetype before = searchMatchRows_.size();
    searchMatchRows_.clear();
    searchText_ = text;
    if (text.isEmpty() || rows_.empty()) {
        update();
        return;
    }
    const QString selected = list_->selectedPrefName();
    const int n = int(rows_.size());
    const int at = rowOfKey(selected);
    // The walk begins after the selected row and wraps round, so that row is tested last: with 5
    // rows and row 3 selected, the order is 4, 0, 1, 2, 3. Without a selection it begins at row 1,
    // and a selection that has no row begins at row 0.
    const int start = selected.isEmpty() ? 1 : (at < 0 ? 0 : at + 1);
    QString first;
    // The loop goes through all rows even after the first hit, since each match gets its mark. n
    // is above zero here because an empty list has already returned.
    for (int k = 0; k < n; ++k) {
        const int i = (start + k) % n;
        const Row& row = rows_[size_t(i)];
        const bool match = row.key.contains(text, Qt::CaseInsensitive) ||
                           (!row.header && prefDescription(entryFor(row.key)).contains(text, Qt::CaseInsensitive));
        if (!match) continue;
        searchMatchRows_.insert(i);
        // Matching headers are marked but not selected; the first matching preference after the
        // starting point is.
        if (!row.header && first.isEmpty()) first = row.key;
    }
    if (!first.isEmpty()) {
        // recalculateHeight() scrolls if this name equals the selected one, so both are set before
        // it is called.
        scrollItemToVisible_ = first;
        list_->selectPref(first, true);
        list_->refreshPref(first);
        recalculateHeight();
    }
    if (searchMatchRows_.size() != before) update();
}

void KlRemoteControlListView::findNext() {
    // The last hit is now the selected row, so the same search run again moves on to the next
    // match and comes round to the first after the last.
    search(searchText_);
}
