// The item-creation dialogs of the content editor: a sheet over the window
// with an accessory panel whose controls are read by their tags.

#include "settings/KeloRemoteContentEditorWindow.h"

#include "foundation/NumberReader.h"
#include "hud/cells/HUDButtonCell.h"
#include "hud/controls/HUDButton.h"
#include "hud/controls/HUDLabel.h"
#include "hud/controls/HUDPopUpButton.h"
#include "hud/controls/HUDTextField.h"

#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <cstdint>
#include <utility>

namespace {

// Two panels are built once and lent to a short-lived sheet each time an item is to be created.
// newItemChosen picks the panel and prepares its type list, presentAlert wraps it in the sheet,
// and alertDone reads the controls back and hands the values to editor_. The OK button checks the
// numbers before it lets the sheet close, so alertDone can use the file number as read.
// buildNewItemPanels has to run first, and newItemDialog_ marks that a sheet is open.
constexpr int kIndexField = 1;
constexpr int kFileField = 2;
constexpr int kShapeType = 3;
constexpr int kVignetteType = 4;
constexpr int kMeshColumns = 10;
constexpr int kMeshRows = 11;
constexpr int kMeshLabel = 12;
constexpr int kVertical = 13;

const QStringList kShapeTypes{"Rectangle", "Disc",   "Cylinder",  "Multi-Model",
                              "Mesh",      "Sphere", "Pixel Rect"};

// The search covers nested children and returns the first match. A widget without the property
// reads as tag 0, so 0 must not be used as a tag.
QWidget* withTag(QWidget* panel, int tag) {
    if (!panel) return nullptr;
    for (QWidget* w : panel->findChildren<QWidget*>())
        if (w->property("tag").toInt() == tag) return w;
    return nullptr;
}

// A file number is one byte; mesh sizes are counts.
const NumberReader kFileNumber = NumberReader::integer(0, 255);
// The upper bound is even, so evenCount cannot overflow: the largest odd count, 2147483645, goes
// up to 2147483646, which still fits an int.
const NumberReader kMeshCount = NumberReader::integer(0, INT32_MAX - 1);

// An empty field stands for the number its placeholder shows.
NumberReading readField(QWidget* field, const NumberReader& reader) {
    auto* f = qobject_cast<HUDTextField*>(field);
    QString text = f ? f->text() : QString();
    if (f && text.trimmed().isEmpty()) text = f->placeholderText();
    return reader.arithmetic().readTyped(text);
}

HUDTextField* typedField(QWidget* panel, int tag, const QString& placeholder) {
    auto* f = new HUDTextField(panel);
    f->setEditable(true);
    f->setProperty("tag", tag);
    f->setPlaceholderText(placeholder);
    return f;
}

// Mesh sizes go up to the next even number.
int evenCount(QWidget* field) {
    const NumberReading reading = readField(field, kMeshCount);
    // A reading that fails counts as 0. An odd 15 becomes 16, while 20 stays 20.
    const int n = reading.ok ? int(reading.integer()) : 0;
    return n % 2 ? n + 1 : n;
}

}  // namespace

void KeloRemoteContentEditorWindow::buildNewItemPanels() {
    // Neither panel has a parent yet; presentAlert gives it one for as long as a sheet is up.
    toModelNumberPanel_ = new QWidget;
    auto* number = new QHBoxLayout(toModelNumberPanel_);
    number->addWidget(new HUDLabel(QStringLiteral("Index:"), toModelNumberPanel_));
    number->addWidget(typedField(toModelNumberPanel_, kIndexField, QStringLiteral("1.1")), 1);

    toNewItemPanel_ = new QWidget;
    auto* grid = new QGridLayout(toNewItemPanel_);
    const auto field = [this](int tag, const QString& placeholder) {
        auto* f = typedField(toNewItemPanel_, tag, placeholder);
        f->setFixedWidth(80);
        return f;
    };
    grid->addWidget(new HUDLabel(QStringLiteral("Index:"), toNewItemPanel_), 0, 0);
    grid->addWidget(field(kIndexField, QStringLiteral("1.1")), 0, 1);
    grid->addWidget(new HUDLabel(QStringLiteral("File:"), toNewItemPanel_), 0, 2);
    grid->addWidget(field(kFileField, QStringLiteral("0")), 0, 3);
    auto* type = new HUDPopUpButton(toNewItemPanel_);
    type->setProperty("tag", kShapeType);
    // The tag is read when the user picks, not captured here, because newItemChosen switches it
    // between kShapeType and kVignetteType.
    connect(type, &HUDPopUpButton::activated, this,
            [this, type] { actionProc(type->property("tag").toInt()); });
    grid->addWidget(new HUDLabel(QStringLiteral("Type:"), toNewItemPanel_), 1, 0);
    grid->addWidget(type, 1, 1, 1, 3);
    auto* meshLabel = new HUDLabel(QStringLiteral("Columns x Rows:"), toNewItemPanel_);
    meshLabel->setProperty("tag", kMeshLabel);
    grid->addWidget(meshLabel, 2, 0);
    grid->addWidget(field(kMeshColumns, QString()), 2, 1);
    grid->addWidget(field(kMeshRows, QString()), 2, 3);
    auto* vertical = new HUDButton(QStringLiteral("Vertical"), toNewItemPanel_);
    vertical->setButtonType(kSwitchButton);
    vertical->setProperty("tag", kVertical);
    grid->addWidget(vertical, 3, 1, 1, 3);
}

// Searches the open sheet, so a panel's controls are found only while the panel is lent to it.
QWidget* KeloRemoteContentEditorWindow::newItemControl(int tag) const {
    if (!newItemDialog_) return nullptr;
    return withTag(newItemDialog_, tag);
}

void KeloRemoteContentEditorWindow::showMeshFields(int typeTag) {
    auto* type = qobject_cast<HUDPopUpButton*>(withTag(toNewItemPanel_, typeTag));
    // The mesh fields need both the topography tag and the "Mesh" choice; under the vignette tag
    // they stay hidden.
    const bool mesh = typeTag == kShapeType && type && type->currentText() == QLatin1String("Mesh");
    for (int tag : {kMeshColumns, kMeshRows, kMeshLabel})
        if (QWidget* w = withTag(toNewItemPanel_, tag)) w->setVisible(mesh);
    if (!mesh) return;
    // Only empty fields get the starting sizes, so sizes typed earlier survive a switch to another
    // type and back.
    for (const auto& [tag, fill] : {std::pair{kMeshColumns, "20"}, std::pair{kMeshRows, "15"}})
        if (auto* f = qobject_cast<HUDTextField*>(withTag(toNewItemPanel_, tag));
            f && f->text().isEmpty())
            f->setText(QString::fromLatin1(fill));
}

void KeloRemoteContentEditorWindow::newItemChosen(int dialog) {
    // One sheet at a time: a second one could take the shared panel away from the first.
    if (!editor_.canCreateItems() || newItemDialog_) return;
    if (dialog == 1) {
        if (editor_.currentDomain() != 0) return;
        presentAlert(QStringLiteral("New ModelInfo entry for:"), toModelNumberPanel_, 1);
        return;
    }
    // The popup carries whichever tag the last fill gave it, so both are tried.
    QWidget* typeControl = withTag(toNewItemPanel_, kShapeType);
    if (!typeControl) typeControl = withTag(toNewItemPanel_, kVignetteType);
    auto* type = static_cast<HUDPopUpButton*>(typeControl);
    // The list is refilled only when the kind changes, so reopening the same dialog keeps the type
    // chosen last. Going from 2 to 3 and back to 2 starts at the first entry again.
    if (newItemPanelFilledFor_ != dialog) {
        newItemPanelFilledFor_ = dialog;
        type->cell()->removeAllItems();
        type->addItems(dialog == 2 ? kShapeTypes : QStringList{QStringLiteral("Rectangle")});
        type->setCurrentIndex(0);
        type->setProperty("tag", dialog == 2 ? kShapeType : kVignetteType);
    }
    // Runs after the refill, since it judges by the popup's tag and current title.
    showMeshFields(type->property("tag").toInt());
    presentAlert(dialog == 2 ? QStringLiteral("New Topography File for:")
                             : QStringLiteral("New Vignette File for:"),
                 toNewItemPanel_, dialog);
}

void KeloRemoteContentEditorWindow::presentAlert(const QString& message, QWidget* accessory,
                                                 int dialog) {
    auto* sheet = new QDialog(this);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowTitle(message);
    sheet->setPalette(palette());
    sheet->setAutoFillBackground(true);
    auto* column = new QVBoxLayout(sheet);
    column->addWidget(new HUDLabel(message, sheet));
    // Reparenting hides a widget, hence the show() below.
    accessory->setParent(sheet);
    column->addWidget(accessory);
    accessory->show();
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new HUDButton(QStringLiteral("Cancel"), sheet);
    auto* ok = new HUDButton(QStringLiteral("OK"), sheet);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    column->addLayout(buttons);
    connect(cancel, &HUDButton::clicked, sheet, &QDialog::reject);
    // A typo in a number keeps the sheet open, with its reason said.
    connect(ok, &HUDButton::clicked, sheet, [this, sheet, accessory, dialog] {
        // Dialog 1 has only an index, which is passed on as text, so there is no number to check.
        if (dialog != 1)
            for (const auto& [tag, reader] :
                 {std::pair{kFileField, &kFileNumber}, std::pair{kMeshColumns, &kMeshCount},
                  std::pair{kMeshRows, &kMeshCount}}) {
                QWidget* field = withTag(accessory, tag);
                // Fields hidden with the mesh row are skipped: a typo left in them must not hold
                // up a Disc.
                if (!field || !field->isVisibleTo(accessory)) continue;
                if (const NumberReading reading = readField(field, *reader); !reading.ok)
                    return showAlert(reading.reason, QString());
            }
        sheet->accept();
    });
    connect(sheet, &QDialog::finished, this, [this, accessory, dialog](int result) {
        alertDone(result == QDialog::Accepted, dialog);
        // The panel outlives the sheet: the next dialog shows it again.
        accessory->hide();
        // WA_DeleteOnClose destroys the sheet together with its children, so the panel has to be
        // detached before that happens.
        accessory->setParent(nullptr);
        newItemDialog_ = nullptr;
    });
    newItemDialog_ = sheet;
    sheet->open();
}

void KeloRemoteContentEditorWindow::alertDone(bool ok, int dialog) {
    if (!ok) return;
    QWidget* panel = dialog == 1 ? toModelNumberPanel_ : toNewItemPanel_;
    const auto text = [panel](int tag) {
        auto* f = qobject_cast<HUDTextField*>(withTag(panel, tag));
        return f ? f->text().trimmed() : QString();
    };
    const QString index = text(kIndexField);
    if (dialog == 1) {
        editor_.newModelInfo(index);
        return;
    }
    // The reading is used without a look at ok because the OK button does not accept a file number
    // that fails. An empty field gives 0 from its placeholder.
    const int file = int(readField(withTag(panel, kFileField), kFileNumber).integer());
    auto* type =
        qobject_cast<HUDPopUpButton*>(withTag(panel, dialog == 2 ? kShapeType : kVignetteType));
    const int typeIndex = type ? type->currentIndex() : -1;
    if (dialog == 3) {
        editor_.newVignette(typeIndex, file, index);
        return;
    }
    auto* vertical = qobject_cast<HUDButton*>(withTag(panel, kVertical));
    // Both sizes go along whatever the shape. Hidden mesh fields were not checked by OK, and one
    // that cannot be read arrives as 0.
    editor_.newTopography(typeIndex, file, index, evenCount(withTag(panel, kMeshColumns)),
                          evenCount(withTag(panel, kMeshRows)),
                          vertical && vertical->state() != kCellOffState);
}
