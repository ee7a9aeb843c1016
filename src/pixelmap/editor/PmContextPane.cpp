/*
 * Shows the selected context of a pixel map in a form and writes the operator's edits back to the
 * document. showContext fills the widgets from the context; a committed widget calls
 * onEditContext, which builds a changed copy of the context's dictionary and stores it as one undo
 * step. Because filling a widget can raise the same signals as an edit, filling_ is up while code
 * sets values, and onEditContext returns at once then. Source choices and imported images take
 * their own paths, each with its own undo step. followSession refreshes only what depends on the
 * live session.
 */
#include "pixelmap/editor/PmContextPane.h"

#include "graphics/BoundedImageReader.h"
#include "hud/controls/HUDMenuItemText.h"
#include "hud/controls/NumberField.h"
#include "hud/theme/KeloPilotColorCategory.h"
#include "hud/views/VNSViewCategory.h"
#include "hud/windows/HUDProgressWindow.h"
#include "hud/windows/KeloFilePanel.h"
#include "pixelmap/camera/PmCameraDevices.h"
#include "pixelmap/canvas/OmPixelMapView.h"
#include "pixelmap/canvas/PmContextBackground.h"
#include "pixelmap/canvas/PmContextBackgrounds.h"
#include "pixelmap/editor/PmEditorHost.h"
#include "pixelmap/model/OmPixelMapFile.h"
#include "pixelmap/model/PixMapSource.h"
#include "pixelmap/model/PixelMapConstants.h"
#include "pixelmap/model/PixelMapModel.h"
#include "pixelmap/model/PmContext.h"
#include "pixelmap/model/PmFixture.h"
#include "pixelmap/model/PmLogPanel.h"
#include "pixelmap/model/PmValueCategory.h"
#include "pixelmap/session/PmFileCommands.h"
#include "pixelmap/session/PmLiveSession.h"
#include "pixelmap/session/PmSessionController.h"
#include "pixelmap/session/PmSessionServices.h"
#include "pixelmap/session/PmSourceMatcher.h"
#include "serverlink/KeloObject.h"
#include "serverlink/KlE_Control_Status.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QStandardItemModel>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// The largest side, position or offset the pane takes.
constexpr int kMaxSide = 100000;

NumberField* field(const char* objectName, const QString& name, const NumberReader& reader,
                   QWidget* parent) {
    auto* box = new NumberField(name, reader, parent);
    box->setObjectName(objectName);
    box->setMinimumWidth(70);
    return box;
}

// A width or height worked out from the other side of a locked pair.
int lockedSide(double value) {
    // The result is at least 1, so a locked pair cannot collapse to nothing: 0.3 rounds to 0 and
    // is raised to 1, and 250000 is cut to 100000.
    return int(std::clamp<double>(std::round(value), 1, kMaxSide));
}

// These values are the rows of the background pop-up, in the order in which updateBgImagePopUp
// adds its fixed items. kFirstImage is 5, the row of the first stored image. A new fixed item
// needs a place here and in that list at the same position, or the choices shift.
enum BackgroundItem { kNone, kLiveStream, kCamera, kImport, kDeleteUnused, kFirstImage };

}  // namespace

// Makes the widgets, lays them out and connects them last, so that setting them up raises no
// edits. bgControls_ is the parent of the image fields, so the class must declare it ahead of
// them: members are made in the order of their declaration, not of this list. The pane starts
// hidden until showContext gets a context.
PmContextPane::PmContextPane(PmEditorHost& editor, QWidget* parent)
    : QWidget(parent),
      editor_(editor),
      title_(new QLabel(this)),
      x_(field("contextX", "X", NumberReader::integer(0, kMaxSide), this)),
      y_(field("contextY", "Y", NumberReader::integer(0, kMaxSide), this)),
      w_(field("contextWidth", "Width", NumberReader::integer(1, kMaxSide), this)),
      h_(field("contextHeight", "Height", NumberReader::integer(1, kMaxSide), this)),
      subW_(field("subSampleWidth", "Sub W", NumberReader::integer(1, kMaxSide), this)),
      subH_(field("subSampleHeight", "Sub H", NumberReader::integer(1, kMaxSide), this)),
      positionLock_(new QCheckBox("Lock", this)),
      subSampleLock_(new QCheckBox("Lock", this)),
      protocol_(new QComboBox(this)),
      background_(new QComboBox(this)),
      cameraLabel_(new QLabel("Camera:", this)),
      camera_(new QComboBox(this)),
      bgControls_(new QWidget(this)),
      bgX_(field("backgroundX", "Image X", NumberReader::integer(-kMaxSide, kMaxSide),
                 bgControls_)),
      bgY_(field("backgroundY", "Image Y", NumberReader::integer(-kMaxSide, kMaxSide),
                 bgControls_)),
      bgW_(field("backgroundWidth", "Image W", NumberReader::integer(1, kMaxSide),
                 bgControls_)),
      bgH_(field("backgroundHeight", "Image H", NumberReader::integer(1, kMaxSide),
                 bgControls_)),
      bgRotate_(field("backgroundRotation", "Rotation", NumberReader::real(-360, 360),
                      bgControls_)),
      origSize_(new QLabel(bgControls_)),
      ghost_(new QSlider(Qt::Horizontal, this)),
      sourceButton_(new QPushButton(this)) {
    setObjectName("contextPane");
    positionLock_->setObjectName("positionLock");
    subSampleLock_->setObjectName("subSampleLock");
    positionLock_->setToolTip("Keep the width and height in proportion");
    subSampleLock_->setToolTip("Keep the sub-sample width and height in proportion");
    protocol_->setObjectName("contextProtocol");
    background_->setObjectName("backgroundPopUp");
    camera_->setObjectName("cameraPopUp");
    cameraLabel_->setObjectName("cameraLabel");
    bgControls_->setObjectName("backgroundControls");
    origSize_->setObjectName("originalImageSize");
    ghost_->setObjectName("ghosting");
    ghost_->setRange(0, 100);
    // Items are added in the order of the protocol numbers, so a row is the protocol itself.
    // showContext and onEditContext use the index as the number without any lookup.
    for (int p = 0; p < kPmProtocolCount; ++p) protocol_->addItem(stringForProtocol(p));
    // Long item titles (image and camera names) must not widen the editing
    // pane.
    for (QComboBox* box : {protocol_, background_, camera_}) {
        box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        box->setMinimumContentsLength(8);
    }
    // The protocol names are few and short: each shows whole.
    int longest = 0;
    for (int p = 0; p < kPmProtocolCount; ++p) longest = std::max(longest, int(stringForProtocol(p).size()));
    protocol_->setMinimumContentsLength(longest);
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(4, 2, 4, 2);
    grid->addWidget(title_, 0, 0, 1, 5);
    auto addPairs = [](QGridLayout* into, int row,
                       const std::vector<std::pair<const char*, QWidget*>>& pairs) {
        // Two pairs share a row, each a label and its widget: the fourth pair (i = 3) lands in row
        // + 1, with its label in column 2 and its widget in column 3. The label's parent is the
        // widget the grid belongs to, so the labels of the image placement hide together with
        // bgControls_.
        for (size_t i = 0; i < pairs.size(); ++i) {
            const int r = row + int(i / 2), c = int(i % 2) * 2;
            into->addWidget(new QLabel(pairs[i].first, into->parentWidget()), r, c);
            into->addWidget(pairs[i].second, r, c + 1);
        }
    };
    // Each lock sits at the end of the width and height it holds together.
    addPairs(grid, 1, {{"X:", x_}, {"Y:", y_}, {"Width:", w_}, {"Height:", h_}});
    grid->addWidget(positionLock_, 2, 4);
    addPairs(grid, 3, {{"Sub W:", subW_}, {"Sub H:", subH_}});
    grid->addWidget(subSampleLock_, 3, 4);
    grid->addWidget(new QLabel("Protocol:", this), 4, 0);
    grid->addWidget(protocol_, 4, 1);
    grid->addWidget(new QLabel("Background:", this), 4, 2);
    grid->addWidget(background_, 4, 3, 1, 2);
    grid->addWidget(cameraLabel_, 5, 0);
    grid->addWidget(camera_, 5, 1, 1, 4);
    auto* placement = new QGridLayout(bgControls_);
    placement->setContentsMargins(0, 0, 0, 0);
    addPairs(placement, 0,
             {{"Image X:", bgX_},
              {"Image Y:", bgY_},
              {"Image W:", bgW_},
              {"Image H:", bgH_},
              {"Rotation:", bgRotate_}});
    // Rotation is the fifth pair and takes row 2, columns 0 and 1, which leaves columns 2 and 3 of
    // that row free for the size text.
    placement->addWidget(origSize_, 2, 2, 1, 2);
    grid->addWidget(bgControls_, 6, 0, 1, 5);
    grid->addWidget(new QLabel("Ghosting:", this), 7, 0);
    grid->addWidget(ghost_, 7, 1, 1, 4);
    sourceButton_->setObjectName("contextSourceButton");
    grid->addWidget(new QLabel("Sample:", this), 8, 0);
    grid->addWidget(sourceButton_, 8, 1, 1, 4);
    cameraLabel_->hide();
    camera_->hide();
    bgControls_->hide();
    QObject::connect(sourceButton_, &QPushButton::clicked, this, [this] {
        // The menu is built anew at each click, so its ticks and lists show the present state. The
        // chosen action belongs to the menu and its tag must be read before the pointer deletes
        // both; exec returns null when the menu is dismissed.
        std::unique_ptr<QMenu> menu(buildContextSourceMenu());
        if (QAction* chosen = menu->exec(sourceButton_->mapToGlobal(QPoint(0, sourceButton_->height()))))
            onContextSourceAction(chosen->data().toInt());
    });
    for (NumberField* box : {x_, y_, w_, h_, subW_, subH_, bgX_, bgY_, bgW_, bgH_, bgRotate_}) {
        // The field passes itself along, because onEditContext treats the typed side of a locked
        // pair differently from the other one and stores the image placement only when a placement
        // field was edited.
        QObject::connect(box, &NumberField::committed, this, [this, box] { onEditContext(box); });
        QObject::connect(box, &NumberField::refused, this,
                         [](const QString& why, const QString& logged) {
                             PmSessionServices::shared().showRefusal(why, logged);
                         });
    }
    for (QCheckBox* lock : {positionLock_, subSampleLock_})
        QObject::connect(lock, &QCheckBox::toggled, this, [this, lock] { onEditContext(lock); });
    // activated is raised by the user's choice and not by setCurrentIndex, and also when the same
    // row is chosen again. That lets "Import image from file..." be picked twice in a row.
    QObject::connect(protocol_, &QComboBox::activated, this, [this] { onEditContext(protocol_); });
    QObject::connect(background_, &QComboBox::activated, this, [this] { onEditContext(background_); });
    QObject::connect(camera_, &QComboBox::activated, this, [this] { onEditContext(camera_); });
    // A drag is one change, stored when the knob is let go; a key, a click
    // on the groove or a wheel step is one change each.
    QObject::connect(ghost_, &QSlider::valueChanged, this, [this] {
        // The setValue in showContext raises this signal as well; there filling_ keeps it from
        // becoming an edit.
        if (!ghost_->isSliderDown()) onEditContext(ghost_);
    });
    QObject::connect(ghost_, &QSlider::sliderReleased, this, [this] { onEditContext(ghost_); });
    // A large image decoded off the main thread, or found undecodable
    // there, changes what the size line says.
    if (OmPixelMapView* view = editor_.pixelMapView())
        view->backgrounds().observeLanded([pane = QPointer<PmContextPane>(this)](int32_t id) {
            // The observer can outlast the pane, so it holds a QPointer, which turns null when the
            // pane is deleted. An image that lands for a context other than the selected one
            // changes nothing here.
            PmContext* shown = pane ? pane->editor_.model().selectedContext() : nullptr;
            if (shown && shown->unique_id() == id) pane->showOriginalImageSize(*shown);
        });
    hide();
}

// A null context hides the pane and leaves the widgets with their old values. Otherwise the
// widgets are filled under filling_, then the pop-ups, and last the position and size fields are
// locked or freed for the live session.
void PmContextPane::showContext(PmContext* context, int number) {
    setVisible(context != nullptr);
    if (!context) return;
    filling_ = true;
    title_->setText(QStringLiteral("Context %1 Configuration").arg(number));
    const QRectF r = context->source_rect();
    x_->setValue(int(r.x()));
    y_->setValue(int(r.y()));
    w_->setValue(int(r.width()));
    h_->setValue(int(r.height()));
    subW_->setValue(int(context->context_size().width()));
    subH_->setValue(int(context->context_size().height()));
    const QVariantMap sub = context->dict().value("context").toMap();
    // The lock has no flag of its own in the document: a stored aspect means locked, and applyLock
    // removes the key when the box is cleared.
    positionLock_->setChecked(sub.contains("src_aspect"));
    subSampleLock_->setChecked(sub.contains("ctx_aspect"));
    protocol_->setCurrentIndex(editor_.model().contextProtocol());
    // The document holds a fraction and the slider a percentage, so 0.25 shows as 25. Rounding
    // matters: a product that falls just under 29 must show as 29, where a plain cast would give
    // 28.
    ghost_->setValue(int(std::lround(context->dmx_ghost() * 100)));
    sourceButton_->setText(QStringLiteral("\u2699 ") + PmSourceMatcher::stringForSource(context->source_id()));
    showBackgroundPlacement(*context);
    // The guard comes down before updateBgImagePopUp, which raises it for itself and lowers it at
    // its end. A call from inside a guarded stretch would end the guard early.
    filling_ = false;
    updateBgImagePopUp();
    updateFieldsFollowingServer(*context);
}

void PmContextPane::showBackgroundPlacement(PmContext& context) {
    const QRectF r = context.bgimage_rect();
    bgX_->setValue(int(r.x()));
    bgY_->setValue(int(r.y()));
    bgW_->setValue(int(r.width()));
    bgH_->setValue(int(r.height()));
    // The context keeps the turn as a float; the field shows what the
    // document holds, so that 0.1 is not shown (and written back) as
    // 0.10000000149.
    const QVariant held = context.dict().value("context").toMap().value("bgimage_rotate");
    // Text that does not read as a number from -360 to 360 makes the field fall back to the
    // context's own float.
    const NumberReading turn = NumberReader::real(-360, 360).read(held.toString());
    bgRotate_->setValue(turn.ok ? turn.value : double(context.bgimage_rotate()));
    showOriginalImageSize(context);
}

void PmContextPane::showOriginalImageSize(PmContext& context) {
    // The canvas keeps the size of the image it shows and why it shows
    // none; of an image it has not shown yet the header is read here.
    OmPixelMapView* view = editor_.pixelMapView();
    PmContextBackground* shown =
        view ? view->backgrounds().background(context.unique_id()) : nullptr;
    QString why;
    const QSize size = shown ? shown->bgOrigDimensions(context)
                             : BoundedImageReader::announcedSize(context.bgImgData(), &why);
    if (shown) why = shown->bgImageError(context);
    // An error counts only if the context wants a stored image. For any other context the size
    // line is written whatever the reader said.
    if (why.isEmpty() || !context.wantsStoredBgImage()) {
        origSize_->setText(QStringLiteral("Original Image Size:\n%1 x %2").arg(size.width()).arg(size.height()));
        origSize_->setToolTip(QString());
        return;
    }
    origSize_->setText(QStringLiteral("Original Image Size:\ncannot be decoded"));
    const QString said = QStringLiteral("The background image '%1' cannot be decoded: %2.").arg(context.bgImageName(), why);
    // The address of the image data is compared, not its bytes, which keeps this cheap for a large
    // image. failedData_ holds on to the data of the last failure, so its address cannot be given
    // to another image in the meantime. The text is compared too, so a new name or reason is
    // reported.
    origSize_->setToolTip(plainToolTip(said));
    // Said once for each image that fails, not at every edit of the context.
    if (said == failureSaid_ && context.bgImgData().constData() == failedData_.constData()) return;
    failureSaid_ = said;
    failedData_ = context.bgImgData();
    PmLogPanel::shared().log(kOmLogError, QStringLiteral("ERROR: ") + said);
    PmSessionServices::shared().showStatusText(said, QColor(Qt::red));
}

// Qt calls this for Tab and Backtab, and true means that the key was dealt with. The focused field
// is looked up in both loops; if it is in neither, as with a pop-up or the slider, the usual order
// applies.
bool PmContextPane::focusNextPrevChild(bool next) {
    // Two loops of their own: the context's position and sub-sampling, and
    // the background image's placement.
    static constexpr int kLoop = 6;
    NumberField* const context[kLoop] = {x_, y_, w_, h_, subW_, subH_};
    NumberField* const background[5] = {bgX_, bgY_, bgW_, bgH_, bgRotate_};
    QWidget* focused = focusWidget();
    auto step = [&](NumberField* const* loop, int count) {
        for (int i = 0; i < count; ++i) {
            if (loop[i] != focused) continue;
            // Fields that follow the server's size are passed over.
            for (int k = 1; k < count; ++k) {
                // Adding count - k steps backwards without a negative index: Backtab from X (i =
                // 0) in the loop of six gives (0 + 5) % 6 = 5, which is Sub H. With k ending at
                // count - 1, the focused field itself is not tried.
                NumberField* to = loop[(i + (next ? k : count - k)) % count];
                if (!to->isEnabled() || !to->isVisible()) continue;
                to->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
                to->selectAll();
                return true;
            }
            // No other field of the loop can take the focus. The key still counts as handled, so
            // the focus stays where it is instead of leaving the loop.
            return true;
        }
        return false;
    };
    if (step(context, kLoop) || step(background, 5)) return true;
    return QWidget::focusNextPrevChild(next);
}

void PmContextPane::showSelectedContext() {
    PmContext* context = editor_.model().selectedContext();
    const auto& contexts = editor_.model().contextList();
    int number = 0;
    // Contexts are numbered from 1 by their place in the list. With none selected the number stays
    // 0, which is not shown, since showContext then only hides the pane.
    for (size_t i = 0; i < contexts.size(); ++i)
        if (contexts[i].get() == context) number = int(i) + 1;
    showContext(context, number);
}

// Builds the source menu for the selected context and hands it to the caller, who deletes it;
// without a selected context it is empty. Each source item carries its source id as data, which
// onContextSourceAction receives as the tag.
QMenu* PmContextPane::buildContextSourceMenu() {
    auto* menu = new QMenu("Contextual Menu", this);
    PmContext* context = editor_.model().selectedContext();
    if (!context) return menu;
    const int32_t current = context->source_id();
    bool checked = false;
    auto add = [&](QMenu* into, const QString& title, int tag) {
        QAction* item = into->addAction(HUDMenuItemText::fromName(title));
        item->setData(tag);
        item->setCheckable(true);
        item->setChecked(tag == current);
        checked = checked || tag == current;
        return item;
    };
    add(menu, PmSourceMatcher::stringForSource(0), 0);
    const QString sessionKelo = editor_.sessionController().session().sessionKelo();
    KlE_Control_Status* link = PmSessionServices::shared().link();
    // kelo stays null without a link or outside a session, and then neither mixes nor layers are
    // listed.
    KeloObject* kelo = link && !sessionKelo.isEmpty() ? link->keloObjectForName(sessionKelo) : nullptr;
    QMenu* mixes = menu->addMenu("Mixes");
    std::vector<KeloMixMenuItem> items;
    if (kelo) kelo->populateMixesForMenu(&items);
    // The sign keeps mixes and layers apart in one number: a mix with tag 3 is stored as -3, while
    // layer 3 is stored as 3.
    for (const KeloMixMenuItem& item : items) add(mixes, item.title, -item.tag);
    if (items.empty())
        mixes->setTitle(sessionKelo.isEmpty() ? "Mixes (Offline.  Please start a live session for list)"
                                              : "Mixes (Fetching... Try right-click again... Kelo App must be online!)");
    QMenu* layers = menu->addMenu("Layers");
    if (sessionKelo.isEmpty()) layers->setTitle("Layers (Offline.  Please start a live session for list)");
    for (int i = 1; kelo && i <= kelo->layerCount(); ++i) add(layers, QString::number(i), i);
    menu->addSeparator();
    PixMapSource* source = editor_.model().sourceForId(current);
    QAction* automatic = menu->addAction("Automatic Source Dimensions (When In Live Session)");
    automatic->setData(kAutoDimensionsTag);
    automatic->setCheckable(true);
    // Ticked only when the source and the context both ask for it. Choosing the item flips the
    // context's wish, and onContextSourceAction then sets the source's if the context's went on.
    automatic->setChecked(source && source->source_auto && context->source_auto());
    // "Not Found" needs a list of mixes to judge by. While the list is empty, a mix that is merely
    // not fetched yet looks the same as one that is gone, so nothing is said.
    if (!items.empty() && !checked) {
        QAction* lost = add(menu, QStringLiteral("Not Found: %1 !").arg(PmSourceMatcher::stringForSource(current)), current);
        lost->setChecked(true);
    }
    return menu;
}

// Switches the context to another source, or flips its automatic dimensions when the tag is
// kAutoDimensionsTag. Choosing the present source again does nothing and leaves no undo step.
// markUndo comes before the first change and addUndo after the last, so a refusal by markUndo
// leaves the document as it was.
void PmContextPane::onContextSourceAction(int tag) {
    PixelMapModel& model = editor_.model();
    PmContext* context = model.selectedContext();
    if (!context || (tag != kAutoDimensionsTag && tag == context->source_id()) || !model.markUndo()) return;
    const int32_t current = context->source_id();
    PixMapSource* old = model.sourceForId(current);
    // Read before the update, while the context still names its old source. The source in use
    // afterwards is looked up again instead of reusing this pointer.
    const bool oldAuto = old && old->source_auto;
    QVariantMap sub = context->dict().value("context").toMap();
    QString step = QStringLiteral("Edit Context");
    if (tag == kAutoDimensionsTag) {
        sub.insert("source_auto", !context->source_auto());
        step = QStringLiteral("Edit Source Auto Dimensions");
    } else {
        sub.insert("source_id", qint64(tag));
    }
    // This has to be asked before the update below; after it, a source that has just come into
    // being could not be told from one that was there before.
    const bool existed = model.sourceForId(tag == kAutoDimensionsTag ? current : tag) != nullptr;
    context->updateContextDict(sub, model.profileList());
    model.setSourcesChanged();
    model.updateAllPixelMapData();
    // A source's size follows the server when a context asks for it, and a
    // new source keeps what the context's old one did.
    PixMapSource* now = model.sourceForId(context->source_id());
    // Take a context that moves from source 2, with automatic size on, to source 5. If 5 is new to
    // the model it gets automatic size too; if it was already there, it keeps its own setting.
    if (now && ((tag == kAutoDimensionsTag && context->source_auto()) || (!existed && oldAuto))) {
        now->source_auto = true;
        model.updateAllPixelMapData();
    }
    model.addUndo(step);
    editor_.sessionController().updateSourceUseKeloDimensions();
    editor_.pixelMapView()->contextSizeChanged();
    const auto& contexts = model.contextList();
    for (size_t i = 0; i < contexts.size(); ++i)
        if (contexts[i].get() == context) editor_.selectContextNum(int32_t(i) + 1, false);
}

// Refills the background and camera pop-ups from the document and shows the controls that fit the
// choice: the camera row for a camera, the placement fields for a stored image. It leaves filling_
// false, so a caller that goes on filling widgets must raise it again.
void PmContextPane::updateBgImagePopUp() {
    PmContext* context = editor_.model().selectedContext();
    filling_ = true;
    background_->clear();
    background_->addItems({"None", "Live stream", "AVFoundation", "Import image from file...", "Delete unused images..."});
    const QVariantMap images = editor_.model().pixelMapFile().dict().value("bgImages").toMap();
    // The images follow the fixed items, sorted by name as the map keeps its keys, so their rows
    // start at kFirstImage.
    background_->addItems(images.keys());
    // Without a camera on the machine the camera choice is not offered.
    const bool noCamera = PmCameraDevices::videoCaptureDevices().isEmpty();
    // The camera item is disabled and hidden but not removed, so the rows after it still agree
    // with BackgroundItem.
    if (auto* model = qobject_cast<QStandardItemModel*>(background_->model()))
        if (QStandardItem* item = model->item(kCamera)) item->setEnabled(!noCamera);
    if (auto* list = qobject_cast<QListView*>(background_->view())) list->setRowHidden(kCamera, noCamera);
    int index = kNone;
    // A name that is not among the stored images shows as "None"; the document keeps the name.
    const QString chosen = context ? context->bgImageName() : QString();
    if (chosen == "Live stream")
        index = kLiveStream;
    else if (chosen == "AVFoundation")
        index = kCamera;
    else if (!chosen.isEmpty() && images.contains(chosen))
        index = background_->findText(chosen);
    background_->setCurrentIndex(index);
    camera_->clear();
    camera_->addItem("None");
    for (const PmCameraDevice& device : PmCameraDevices::videoCaptureDevices())
        camera_->addItem(PmCameraDevices::sourceName(device));
    // context is not null here: the row is kCamera only when a context gave that name. A camera
    // that is not connected now is not found, gives -1 and shows as "None".
    const int cameraIndex = index == kCamera ? camera_->findText(context->avfSourceName()) : -1;
    camera_->setCurrentIndex(std::max(cameraIndex, 0));
    cameraLabel_->setVisible(index == kCamera);
    camera_->setVisible(index == kCamera);
    bgControls_->setVisible(index >= kFirstImage);
    filling_ = false;
    updateBgImageStatus();
}

// Starts the import for the selected context; true means that it was started, not that an image
// was stored. The result goes to storeImportedImage once the work has finished.
bool PmContextPane::importBackgroundImage(const QString& path) {
    PmContext* context = editor_.model().selectedContext();
    if (!context) return false;
    // Read, decoded and stored off the main thread: tens of megapixels take
    // seconds, shown in a progress window with Cancel.
    auto read = std::make_shared<PmBackgroundImport::Result>();
    HUDProgressWindow::run(
        editor_.pixelMapView(), QStringLiteral("Import image from file..."),
        [path, read](BackgroundWork& work) {
            *read = PmBackgroundImport::read(path, [&work](double done) {
                // The reader reports how far it is and gets back whether to go on, which turns
                // false once the work is cancelled.
                work.setProgress(done);
                return !work.canceled();
            });
        },
        [pane = QPointer<PmContextPane>(this), read, id = context->unique_id()](BackgroundWork::Outcome outcome,
                                                                                 const QString&) {
            // The pane may have been deleted while the image was read; the result is then dropped,
            // as it is for an outcome other than Finished. The context is passed by id because a
            // pointer could be stale by now.
            if (pane && outcome == BackgroundWork::Outcome::Finished) pane->storeImportedImage(*read, id);
        });
    return true;
}

// Stores the image in the document and makes it the context's background, both in one undo step. A
// stopped import ends silently, while an unreadable image or a removed context is reported.
// Contexts refer to images by name, so an import under a name already stored replaces that image
// for each context using it.
void PmContextPane::storeImportedImage(const PmBackgroundImport::Result& read, int32_t contextId) {
    if (read.stopped) return;
    if (!read.refusal.isEmpty()) {
        PmSessionServices::shared().showRefusal(
            QStringLiteral("Cannot import '%1' as a background image: %2.").arg(read.name, read.refusal));
        return;
    }
    PixelMapModel& model = editor_.model();
    // The operator may have gone to another context while the image was
    // read: it belongs to the one it was imported for.
    PmContext* context = model.contextForUniqueId(contextId);
    if (!context) {
        PmSessionServices::shared().showRefusal(
            QStringLiteral("'%1' was not imported: its context was removed while the image was read.")
                .arg(read.name));
        return;
    }
    if (!model.markUndo()) return;
    QVariantMap& document = model.pixelMapFile().dict();
    QVariantMap images = document.value("bgImages").toMap();
    images.insert(read.name, read.stored);
    document.insert("bgImages", images);
    QVariantMap sub = context->dict().value("context").toMap();
    sub.insert("ctx_bgimage", read.name);
    context->updateContextDict(sub, model.profileList());
    model.updateAllPixelMapData();
    model.addUndo("Edit Context");
    updateBgImagePopUp();
    // The list of images serves all contexts and was refreshed above, but the placement fields
    // belong to the selected one and must not take another context's values.
    if (context != model.selectedContext()) return;
    filling_ = true;
    showBackgroundPlacement(*context);
    filling_ = false;
}

// Collects the form into sub, a copy of the context's dictionary, and stores it only if something
// differs. Position, sizes, locks and ghosting are taken at each edit; camera, placement,
// background and protocol only when their own widget was the sender. Fixtures, images and context
// are changed after markUndo agrees, and addUndo closes the step.
void PmContextPane::onEditContext(QWidget* sender) {
    if (filling_) return;
    PixelMapModel& model = editor_.model();
    PmContext* context = model.selectedContext();
    if (!context) return;
    const QVariantMap stored = context->dict().value("context").toMap();
    QVariantMap sub = stored;
    // applyLock must run before the fields are read into sub, because it may set the other side of
    // the pair. In the reverse order the document would get the new width with the old height.
    applyLock(positionLock_, "src_aspect", context->source_rect().size(), w_, h_, sender, sub);
    sub.insert("source_rect", QStringLiteral("%1,%2,%3,%4").arg(x_->intValue()).arg(y_->intValue()).arg(w_->intValue()).arg(h_->intValue()));
    applyLock(subSampleLock_, "ctx_aspect", context->context_size(), subW_, subH_, sender, sub);
    sub.insert("context_size", QStringLiteral("%1,%2").arg(subW_->intValue()).arg(subH_->intValue()));
    sub.insert("context_tile_size", "0,0");
    if (sender == camera_) sub.insert("ctx_avfsourcename", camera_->currentText());
    // Written only when a placement field was edited. Writing it at each edit would fix the
    // placement of a context whose document holds none, and the image would stop following the
    // context's size.
    if (sender == bgX_ || sender == bgY_ || sender == bgW_ || sender == bgH_ ||
        sender == bgRotate_) {
        sub.insert("bgimage_rect", QStringLiteral("%1,%2,%3,%4")
                                       .arg(bgX_->intValue())
                                       .arg(bgY_->intValue())
                                       .arg(bgW_->intValue())
                                       .arg(bgH_->intValue()));
        sub.insert("bgimage_rotate", bgRotate_->value());
    }
    sub.insert("dmx_ghost", double(ghost_->value()) / 100.0);
    bool imagesChanged = false;
    if (sender == background_) {
        const int index = background_->currentIndex();
        QVariantMap& document = model.pixelMapFile().dict();
        if (index == kNone) {
            sub.remove("ctx_bgimage");
        } else if (index == kLiveStream) {
            sub.insert("ctx_bgimage", "Live stream");
        } else if (index == kCamera) {
            // The context keeps the camera it chose; the camera pop-up
            // chooses another.
            sub.insert("ctx_bgimage", "AVFoundation");
        } else if (index == kImport) {
            // Beside the document, else the user's documents.
            const QString open = editor_.model().pixelMapFile().fileName();
            const QString folder = QDir::isAbsolutePath(open) ? QFileInfo(open).absolutePath() : PmFileCommands::defaultFolder();
            const QString path = KeloFilePanel::choose(
                this, {.title = QStringLiteral("Import image from file..."), .start = folder});
            if (!path.isEmpty()) importBackgroundImage(path);
            // The pop-up still stands on the import item, so it is set back to the real
            // background, also when no file was chosen. Then the edit ends and sub is dropped:
            // storeImportedImage makes the change and its undo step later.
            updateBgImagePopUp();
            return;
        } else if (index == kDeleteUnused) {
            QVariantMap images = document.value("bgImages").toMap();
            QStringList used;
            // The names of all contexts count, not just the selected one's, so an image stays as
            // long as one context uses it.
            for (const auto& c : model.contextList()) used << c->bgImageName();
            for (const QString& name : images.keys())
                if (!used.contains(name)) images.remove(name), imagesChanged = true;
            // markUndo has to come before the document loses the images. The common call further
            // down is skipped when imagesChanged is set, so the step is marked only once.
            if (imagesChanged && !model.markUndo()) return;
            document.insert("bgImages", images);
        } else {
            sub.insert("ctx_bgimage", background_->currentText());
        }
    }
    int32_t protocolChanged = 0;
    if (sender == protocol_) {
        const int32_t protocol = protocol_->currentIndex();
        sub.insert("ctx_protocol", qint64(protocol));
        for (const auto& f : context->fixtures()) {
            const QString name = protocol == kPmProtocolArtNet ? QString() : stringForProtocol(protocol);
            // Art-Net is stored as a null string. Qt treats a null and an empty string as equal,
            // so isNull is compared as well; a fixture holding an empty string counts as changed
            // when Art-Net is chosen.
            if (f->mProtocol() != name || f->mProtocol().isNull() != name.isNull()) ++protocolChanged;
        }
    }
    // Committing a value that is already stored ends here without an undo step. After "Delete
    // unused images..." with nothing to delete, the pop-up is set back from that item to the
    // context's background.
    if (sub == stored && !imagesChanged && !protocolChanged) {
        if (sender == background_) updateBgImagePopUp();
        return;
    }
    // When markUndo refuses, the form is filled again from the document, which takes back what was
    // typed.
    if (!imagesChanged && !model.markUndo()) {
        showSelectedContext();
        return;
    }
    // The fixtures were only counted above. They are changed here, after markUndo, so that the
    // marked state still holds their old protocols and ports.
    if (sender == protocol_) {
        const int32_t protocol = protocol_->currentIndex();
        for (const auto& f : context->fixtures()) {
            f->setMProtocol(protocol == kPmProtocolArtNet ? QString() : stringForProtocol(protocol));
            // KiNET ports run from 1 to 16.
            if (protocol == kPmProtocolKinetPortOut) f->setMPort(std::clamp(f->mPort(), 1, 16));
        }
    }
    context->updateContextDict(sub, model.profileList());
    model.rebuildFixtureLists();
    model.setSourcesChanged();
    model.setNeedSort(true);
    if (sender == protocol_) editor_.updateViewingProtocol(protocol_->currentIndex(), true);
    model.updateAllPixelMapData();
    // The step is named after the fixtures only if the protocol changed some: three of them give
    // "Edit 3 Fixture(s)". A protocol change on a context without fixtures is an "Edit Context".
    model.addUndo(sender == protocol_ && protocolChanged ? QStringLiteral("Edit %1 Fixture(s)").arg(protocolChanged)
                                                          : QStringLiteral("Edit Context"));
    OmPixelMapView* view = editor_.pixelMapView();
    view->contextSizeChanged();
    // A camera chosen starts at once rather than at the canvas's next frame.
    if ((sender == camera_ || sender == background_) && context->usesAvfImage()) {
        // sync is handed the document's whole list of contexts, not just the one that was edited.
        std::vector<PmContext*> all;
        for (const auto& c : model.contextList()) all.push_back(c.get());
        view->backgrounds().sync(all);
    }
    updateBgImagePopUp();
    // A placement the document does not hold follows the context's size.
    filling_ = true;
    showBackgroundPlacement(*context);
    filling_ = false;
}

// Keeps a width and height in proportion while their lock is on. `was` is the size before this
// edit, so the side just typed does not alter the aspect: at 1920 x 1080, typing a width of 1280
// sets the height to 720. When another widget is the sender, the lock itself included, the aspect
// is stored and neither side moves.
void PmContextPane::applyLock(QCheckBox* lock, const char* key, QSizeF was, NumberField* width,
                              NumberField* height, QWidget* sender, QVariantMap& sub) const {
    const QString name = QString::fromLatin1(key);
    if (!lock->isChecked()) {
        sub.remove(name);
        return;
    }
    // An aspect the document holds is read as any number from a file; one
    // that cannot be an aspect is made again from the stored size.
    const NumberReading held = NumberReader::real(0, kMaxSide).read(sub.value(name).toString());
    // The stored aspect wins over the size, so rounding a side does not make the proportion drift
    // from edit to edit. A size of height 0 has no aspect and gives 0.
    if (!sub.contains(name) || !held.ok)
        sub.insert(name, was.height() > 0 ? was.width() / was.height() : 0.0);
    double aspect = sub.value(name).toDouble();
    if (!(aspect > 0)) aspect = 16.0 / 9.0;
    if (sender == width)
        height->setValue(lockedSide(width->value() / aspect));
    else if (sender == height)
        width->setValue(lockedSide(aspect * height->value()));
}

// --- Following the session

bool PmContextPane::followsServerSize(PmContext& context) const {
    PixelMapModel& model = editor_.model();
    const PixMapSource* source = model.sourceForId(context.source_id());
    // The size follows the server only if source and context both ask for it, the file is being
    // edited live and the server's size is known. A width or height of 0 counts as not known, and
    // the fields can then still be typed into.
    return source && source->source_auto && context.source_auto() &&
           model.pmFileMode() == PmLiveSession::LiveEditing && source->keloDimensions.width() != 0 &&
           source->keloDimensions.height() != 0;
}

// Locks the position and size fields while the server decides the size, and frees them when it no
// longer does. It runs again through followSession, so a field is touched only when its state or
// its value has to change.
void PmContextPane::updateFieldsFollowingServer(PmContext& context) {
    const bool follows = followsServerSize(context);
    const QRectF r = context.source_rect();
    const int values[4] = {int(r.x()), int(r.y()), int(r.width()), int(r.height())};
    NumberField* const fields[4] = {x_, y_, w_, h_};
    for (int i = 0; i < 4; ++i) {
        NumberField* box = fields[i];
        // The field is already in the right state. One that is free for typing is left alone here,
        // so a number half typed is not overwritten.
        if (box->isEnabled() == !follows) {
            // The server's size, once the matching set it, is what they show.
            if (follows && box->intValue() != values[i]) box->setValue(values[i]);
            continue;
        }
        // Drawn in the dim colour while they cannot be typed into.
        QPalette palette = box->palette();
        palette.setColor(QPalette::Disabled, QPalette::Text, dimTextColor());
        box->setPalette(palette);
        box->setReadOnly(follows);
        box->setEnabled(!follows);
        // A freed field keeps the number it last showed, as a start for typing.
        if (follows) box->setValue(values[i]);
    }
}

// Shows a yellow notice when the context's background is the live stream but no session is
// running. The label is made the first time there is something to say, then kept and hidden when
// the notice no longer applies.
void PmContextPane::updateBgImageStatus() {
    PmContext* context = editor_.model().selectedContext();
    const bool offline = editor_.sessionController().session().sessionKelo().isEmpty();
    const bool liveStream = context && context->bgImageName() == QLatin1String("Live stream");
    const QString text = offline && liveStream
                             ? QStringLiteral("Currently Offline.\nMust begin Session for Live Stream")
                             : QString();
    if (!bgStatus_) {
        if (text.isEmpty()) return;
        // Like the original-size label, left-aligned in the pop-up's font,
        // in the place of the background controls (hidden for the stream).
        bgStatus_ = new QLabel(this);
        bgStatus_->setObjectName("bgImageStatus");
        bgStatus_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        bgStatus_->setFont(background_->font());
        QPalette palette = bgStatus_->palette();
        palette.setColor(QPalette::WindowText, Qt::yellow);
        bgStatus_->setPalette(palette);
        if (auto* grid = qobject_cast<QGridLayout*>(layout())) {
            int row = 0, column = 0, rows = 0, columns = 0;
            // The label takes the grid cell of the background controls, row 6 across five columns,
            // by asking the layout, so it follows if they are moved. The two are not seen
            // together: the controls show only for a stored image.
            grid->getItemPosition(grid->indexOf(bgControls_), &row, &column, &rows, &columns);
            grid->addWidget(bgStatus_, row, column, rows, columns);
        }
    }
    // The text is set only when it differs, which spares the layout needless work when the session
    // is followed repeatedly.
    if (bgStatus_->text() != text) bgStatus_->setText(text);
    bgStatus_->setVisible(liveStream && !text.isEmpty());
}

// Brings the pane up to date with the session without refilling the whole form, so that other
// fields keep what is being typed. A hidden pane is skipped; showContext does both of these steps
// when it shows a context again.
void PmContextPane::followSession() {
    PmContext* context = editor_.model().selectedContext();
    if (!context || !isVisible()) return;
    updateFieldsFollowingServer(*context);
    updateBgImageStatus();
}
