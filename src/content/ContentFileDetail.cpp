/*
 * Builds a read-only panel for the details of one file and turns raw values into the texts it
 * shows. The constructor lays out the thumbnail, the title and value pairs and the issues box,
 * then calls clear(), so a new panel starts in the same blank state as a reused one. Values are
 * put in from outside through the widget getters. The text helpers are static and use no panel
 * state, so a table can call them without a panel.
 */
#include "content/ContentFileDetail.h"

#include "foundation/VNSDateCategory.h"
#include "hud/controls/HUDLabel.h"
#include "hud/controls/HUDTextField.h"
#include "hud/theme/HUDThemeKelo.h"
#include "hud/theme/KeloPilotColorCategory.h"
#include "hud/theme/VNSColorCategory.h"

#include <QFontInfo>
#include <QGridLayout>
#include <QLocale>
#include <QTextEdit>

#include <cmath>

std::unique_ptr<ContentFileDetail> ContentFileDetail::create() {
    // The constructor is private, which std::make_unique could not call.
    return std::unique_ptr<ContentFileDetail>(new ContentFileDetail);
}

ContentFileDetail::ContentFileDetail() {
    setObjectName("ContentFileDetail");
    // Passing the panel as parent also installs the grid as its layout, which addPair relies on.
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(4, 4, 4, 4);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(1);
    toFileThumb_ = new QLabel(this);
    toFileThumb_->setFixedSize(128, 72);
    toFileThumb_->setAlignment(Qt::AlignCenter);
    // The thumbnail takes column 0 beside the first six rows; titles go in column 1 and values in
    // column 2.
    grid->addWidget(toFileThumb_, 0, 0, 6, 1, Qt::AlignTop);
    toFileName_ = addPair("Name", 0);
    toFileIndex_ = addPair("Index", 1);
    toFileCodec_ = addPair("Codec", 2);
    toFileSize_ = addPair("Size", 3);
    toFileResolution_ = addPair("Resolution", 4);
    toFileDuration_ = addPair("Duration", 5);
    toFileFps_ = addPair("FPS", 6);
    toFileSync_ = addPair("Sync", 7);
    toFileSound_ = addPair("Sound", 8);
    toFileMod_ = addPair("Modified", 9);
    // The only pair whose title is kept, as toFileChannelsLabel() hands it out.
    toFileChannels_ = addPair("Channels", 10, &toFileChannelsLabel_);
    toFileIssuesLabel_ = new HUDLabel("Issues", this);
    toFileIssues_ = new QTextEdit(this);
    toFileIssues_->setReadOnly(true);
    toFileIssues_->setFixedHeight(54);
    QPalette palette = toFileIssues_->palette();
    palette.setColor(QPalette::Text, defaultTextColor());
    palette.setColor(QPalette::Base, boxFillColor());
    palette.setColor(QPalette::Highlight,
                     HUDThemeKelo::instance()->selectionHighlightActiveColor());
    palette.setColor(QPalette::HighlightedText,
                     HUDThemeKelo::instance()->selectionTextActiveColor());
    toFileIssues_->setPalette(palette);
    QFont small = toFileIssues_->font();
    small.setPointSize(10);
    toFileIssues_->setFont(small);
    grid->addWidget(toFileIssuesLabel_, 11, 1, Qt::AlignTop | Qt::AlignRight);
    grid->addWidget(toFileIssues_, 11, 2);
    // The value column takes all the spare width, so the thumbnail and titles stay put when the
    // panel is widened.
    grid->setColumnStretch(2, 1);
    // Must come last: clear() uses the thumbnail, the issues box and its label, which have to
    // exist by then.
    clear();
}

// Adds a title and a read-only value field to one grid row and returns the field. The cast
// requires that the constructor has already installed the grid. Both widgets belong to the panel.
HUDTextField* ContentFileDetail::addPair(const QString& title, int row, HUDLabel** labelOut) {
    auto* grid = static_cast<QGridLayout*>(layout());
    auto* label = new HUDLabel(title, this);
    QPalette lp = label->palette();
    lp.setColor(QPalette::WindowText, veryDimTextColor());
    label->setPalette(lp);
    auto* field = new HUDTextField(this);
    field->setEditable(false);
    field->setDrawsBackground(false);
    grid->addWidget(label, row, 1, Qt::AlignRight);
    grid->addWidget(field, row, 2);
    if (labelOut) *labelOut = label;
    return field;
}

void ContentFileDetail::clear() {
    // Reaches the fields through the widget tree, so one added with addPair is cleared without
    // being listed here.
    for (HUDTextField* field : findChildren<HUDTextField*>()) {
        field->setAttributedStringValue(std::nullopt);
        field->setStringValue(QString(""));
        field->setToolTip(QString());
        field->allowCopyToClipboardOnly();
    }
    toFileThumb_->clear();
    toFileIssues_->clear();
    // Setting new issue text does not bring the box back; whoever fills it must show both the box
    // and its label.
    toFileIssues_->hide();
    toFileIssuesLabel_->hide();
}

void ContentFileDetail::resize() {
    QWidget* parent = parentWidget();
    // This method hides the QWidget overloads of the same name, hence the qualified call. A
    // difference in height alone also gets here, but then the call changes nothing.
    if (parent && size() != parent->size()) QWidget::resize(parent->width(), height());
}

// Units are decimal and the limits exclusive: 1000 gives "1000 bytes", 1500 gives "1.500 KB" and
// exactly one million gives "1000.000 KB".
QString ContentFileDetail::sizeText(double length) {
    if (length > 1e9) return QString::asprintf("%0.3lf GB", length / 1e9);
    if (length > 1e6) return QString::asprintf("%0.3lf MB", length / 1e6);
    if (length > 1000) return QString::asprintf("%0.3lf KB", length / 1000);
    return QString::asprintf("%d bytes", int(length));
}

QString ContentFileDetail::tableSizeText(double length) {
    if (length > 1e9) return QString::asprintf("%0.2lf GB", length / 1e9);
    if (length > 1e6) return QString::asprintf("%0.2lf MB", length / 1e6);
    if (length > 1000) return QString::asprintf("%0.2lf KB", length / 1000);
    return QString::asprintf("%d bytes", int(length));
}

// Works in 256ths of a second. 3661.5 seconds at 24 FPS are 937344 units: 1 hour, 1 minute, 1
// second and 128 units left, which make 12 frames, so "01:01:01:12".
QString ContentFileDetail::duration(const QVariantMap& detail) {
    bool okDuration = false, okFps = false;
    const double seconds = detail.value("Duration").toDouble(&okDuration);
    const double fps = detail.value("FPS").toDouble(&okFps);
    // A day of media is far beyond any clip; past that the frame arithmetic
    // would overflow rather than show a time.
    if (!okDuration || !okFps || !std::isfinite(seconds) || !std::isfinite(fps) || seconds <= 0 ||
        fps <= 0 || seconds > 1e7 || fps > 1e6)
        return QStringLiteral("--");
    // Rounding before the split lets a carry run through all fields: 59.999 seconds become
    // 00:01:00:00. The remainder is at most 255 of 256, so the frame number stays below the rate.
    const long long t = std::llround(seconds * 256.0);
    const long long hours = t / (3600 * 256);
    const long long minutes = t / (60 * 256) - 60 * hours;
    const long long secs = t / 256 - 60 * (t / (60 * 256));
    const int frames = int(fps * double(t % 256) / 256.0);
    return QString::asprintf("%02lld:%02lld:%02lld:%02d", hours, minutes, secs, frames);
}

QString ContentFileDetail::resolution(const QVariantMap& detail) {
    bool okWidth = false, okHeight = false;
    const int width = detail.value("Width").toInt(&okWidth);
    if (!detail.contains("Width") || !okWidth) return QString();
    const int height = detail.value("Height").toInt(&okHeight);
    // The width is still worth showing alone: 1920 without a usable height gives "1920x?".
    if (!detail.contains("Height") || !okHeight) return QString::asprintf("%dx?", width);
    return QString::asprintf("%dx%d", width, height);
}

QString ContentFileDetail::modifiedText(const QVariant& modified) {
    if (modified.typeId() == QMetaType::QDateTime) {
        const QDateTime date = modified.toDateTime();
        // The C locale keeps the month names in English whatever the system language; the time
        // itself is converted to the local zone.
        return relativeDateString(date) + ", " +
               QLocale::c().toString(date.toLocalTime(), "MMM dd, yyyy HH:mm:ss t");
    }
    if (modified.typeId() == QMetaType::QString) return modified.toString();
    return {};
}

// Cuts at the first blank only, so a name with blanks stays whole: "3 Server A" gives "Server A".
// An entry with no blank, or nothing after it, gives an empty string.
QString ContentFileDetail::errStrKeloName(const QString& entry) {
    const qsizetype blank = entry.indexOf(' ');
    if (blank < 0 || blank + 1 >= entry.size()) return QString();
    return entry.mid(blank + 1);
}

QFont ContentFileDetail::italicFont(const QFont& font) {
    QFont italic = font;
    italic.setItalic(true);
    // Without an italic face Qt slants the regular one itself, which is the
    // shear this panel wants anyway.
    return italic;
}
