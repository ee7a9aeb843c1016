#include "pixelmap/editor/PmContextPane.h"

#include "hud/controls/NumberField.h"
#include "pixelmap/canvas/OmPixelMapView.h"
#include "pixelmap/model/OmPixelMapFile.h"
#include "pixelmap/model/PixelMapConstants.h"
#include "pixelmap/model/PixelMapModel.h"
#include "pixelmap/editor/PmEditorHost.h"
#include "pixelmap/model/PixelMapModel.h"
#include "pixelmap/camera/PmCameraDevices.h"
#include "pixelmap/model/PmContext.h"
#include "pixelmap/model/PmFixture.h"
#include "pixelmap/session/PmFileCommands.h"
#include "pixelmap/session/PmLiveSession.h"
#include "pixelmap/session/PmSessionController.h"
#include "pixelmap/session/PmSessionServices.h"
#include "pixelmap/session/PmSourceMatcher.h"
#include "pixelmap/model/PixMapSource.h"
#include "serverlink/KeloObject.h"
#include "serverlink/KlE_Control_Status.h"
#include "pixelmap/model/PmValueCategory.h"

#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QImage>
#include <QImageWriter>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QStandardItemModel>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

NumberField* field(const char* objectName, const QString& name, int minimum, QWidget* parent) {
    auto* box = new NumberField(name, NumberReader::integer(minimum, 100000), parent);
    box->setObjectName(objectName);
    box->setMinimumWidth(70);
    return box;
}

// A baseline TIFF (8-bit RGB, uncompressed, one strip), for when the
// platform's image writers offer no TIFF: every TIFF reader takes it.
QByteArray baselineTiff(const QImage& source) {
    const QImage image = source.convertToFormat(QImage::Format_RGB888);
    const quint32 w = quint32(image.width()), h = quint32(image.height());
    QByteArray pixels;
    pixels.reserve(int(w * h * 3));
    for (quint32 y = 0; y < h; ++y)
        pixels.append(reinterpret_cast<const char*>(image.constScanLine(int(y))), int(w * 3));
    QByteArray out;
    auto u16 = [&](quint16 v) { out.append(char(v & 0xff)).append(char(v >> 8)); };
    auto u32 = [&](quint32 v) { for (int i = 0; i < 4; ++i) out.append(char((v >> (8 * i)) & 0xff)); };
    const quint16 entries = 10;
    const quint32 ifd = 8, bitsAt = ifd + 2 + entries * 12 + 4, dataAt = bitsAt + 6;
    out.append("II");
    u16(42);
    u32(ifd);
    u16(entries);
    auto entry = [&](quint16 tag, quint16 type, quint32 count, quint32 value) {
        u16(tag), u16(type), u32(count), u32(value);
    };
    entry(256, 4, 1, w);                    // width
    entry(257, 4, 1, h);                    // height
    entry(258, 3, 3, bitsAt);               // 8 bits per sample
    entry(259, 3, 1, 1);                    // no compression
    entry(262, 3, 1, 2);                    // RGB
    entry(273, 4, 1, dataAt);               // the one strip
    entry(277, 3, 1, 3);                    // samples per pixel
    entry(278, 4, 1, h);                    // rows per strip
    entry(279, 4, 1, quint32(pixels.size()));
    entry(284, 3, 1, 1);                    // chunky
    u32(0);
    u16(8), u16(8), u16(8);
    out.append(pixels);
    return out;
}

enum BackgroundItem { kNone, kLiveStream, kCamera, kImport, kDeleteUnused, kFirstImage };

}  // namespace

PmContextPane::PmContextPane(PmEditorHost& editor, QWidget* parent)
    : QWidget(parent),
      editor_(editor),
      title_(new QLabel(this)),
      x_(field("contextX", "X", 0, this)),
      y_(field("contextY", "Y", 0, this)),
      w_(field("contextWidth", "Width", 1, this)),
      h_(field("contextHeight", "Height", 1, this)),
      subW_(field("subSampleWidth", "Sub W", 1, this)),
      subH_(field("subSampleHeight", "Sub H", 1, this)),
      protocol_(new QComboBox(this)),
      background_(new QComboBox(this)),
      ghost_(new QSlider(Qt::Horizontal, this)),
      sourceButton_(new QPushButton(this)) {
    setObjectName("contextPane");
    protocol_->setObjectName("contextProtocol");
    background_->setObjectName("backgroundPopUp");
    ghost_->setObjectName("ghosting");
    ghost_->setRange(0, 100);
    for (int p = 0; p < kPmProtocolCount; ++p) protocol_->addItem(stringForProtocol(p));
    // Long item titles (image names) must not widen the editing pane.
    for (QComboBox* box : {protocol_, background_}) {
        box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        box->setMinimumContentsLength(8);
    }
    // The protocol names are few and short: each shows whole.
    int longest = 0;
    for (int p = 0; p < kPmProtocolCount; ++p) longest = std::max(longest, int(stringForProtocol(p).size()));
    protocol_->setMinimumContentsLength(longest);
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(4, 2, 4, 2);
    grid->addWidget(title_, 0, 0, 1, 4);
    const std::pair<const char*, QWidget*> rows[] = {{"X:", x_},       {"Y:", y_},
                                                     {"Width:", w_},   {"Height:", h_},
                                                     {"Sub W:", subW_}, {"Sub H:", subH_}};
    for (int i = 0; i < 6; ++i) {
        grid->addWidget(new QLabel(rows[i].first, this), 1 + i / 2, (i % 2) * 2);
        grid->addWidget(rows[i].second, 1 + i / 2, (i % 2) * 2 + 1);
    }
    grid->addWidget(new QLabel("Protocol:", this), 4, 0);
    grid->addWidget(protocol_, 4, 1);
    grid->addWidget(new QLabel("Background:", this), 4, 2);
    grid->addWidget(background_, 4, 3);
    grid->addWidget(new QLabel("Ghosting:", this), 5, 0);
    grid->addWidget(ghost_, 5, 1, 1, 3);
    sourceButton_->setObjectName("contextSourceButton");
    grid->addWidget(new QLabel("Sample:", this), 6, 0);
    grid->addWidget(sourceButton_, 6, 1, 1, 3);
    QObject::connect(sourceButton_, &QPushButton::clicked, this, [this] {
        std::unique_ptr<QMenu> menu(buildContextSourceMenu());
        if (QAction* chosen = menu->exec(sourceButton_->mapToGlobal(QPoint(0, sourceButton_->height()))))
            onContextSourceAction(chosen->data().toInt());
    });
    for (NumberField* box : {x_, y_, w_, h_, subW_, subH_}) {
        QObject::connect(box, &NumberField::committed, this, [this, box] { onEditContext(box); });
        QObject::connect(box, &NumberField::refused, this,
                         [](const QString& why) { PmSessionServices::shared().showRefusal(why); });
    }
    QObject::connect(protocol_, &QComboBox::activated, this, [this] { onEditContext(protocol_); });
    QObject::connect(background_, &QComboBox::activated, this, [this] { onEditContext(background_); });
    QObject::connect(ghost_, &QSlider::sliderReleased, this, [this] { onEditContext(ghost_); });
    hide();
}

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
    protocol_->setCurrentIndex(editor_.model().contextProtocol());
    ghost_->setValue(int(std::lround(context->dmx_ghost() * 100)));
    sourceButton_->setText(QStringLiteral("\u2699 ") + PmSourceMatcher::stringForSource(context->source_id()));
    filling_ = false;
    updateBgImagePopUp();
}

void PmContextPane::showSelectedContext() {
    PmContext* context = editor_.model().selectedContext();
    const auto& contexts = editor_.model().contextList();
    int number = 0;
    for (size_t i = 0; i < contexts.size(); ++i)
        if (contexts[i].get() == context) number = int(i) + 1;
    showContext(context, number);
}

QMenu* PmContextPane::buildContextSourceMenu() {
    auto* menu = new QMenu("Contextual Menu", this);
    PmContext* context = editor_.model().selectedContext();
    if (!context) return menu;
    const int32_t current = context->source_id();
    bool checked = false;
    auto add = [&](QMenu* into, const QString& title, int tag) {
        QAction* item = into->addAction(title);
        item->setData(tag);
        item->setCheckable(true);
        item->setChecked(tag == current);
        checked = checked || tag == current;
        return item;
    };
    add(menu, PmSourceMatcher::stringForSource(0), 0);
    const QString sessionKelo = editor_.sessionController().session().sessionKelo();
    KlE_Control_Status* link = PmSessionServices::shared().link();
    KeloObject* kelo = link && !sessionKelo.isEmpty() ? link->keloObjectForName(sessionKelo) : nullptr;
    QMenu* mixes = menu->addMenu("Mixes");
    std::vector<KeloMixMenuItem> items;
    if (kelo) kelo->populateMixesForMenu(&items);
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
    automatic->setChecked(source && source->source_auto && context->source_auto());
    if (!items.empty() && !checked) {
        QAction* lost = add(menu, QStringLiteral("Not Found: %1 !").arg(PmSourceMatcher::stringForSource(current)), current);
        lost->setChecked(true);
    }
    return menu;
}

void PmContextPane::onContextSourceAction(int tag) {
    PixelMapModel& model = editor_.model();
    PmContext* context = model.selectedContext();
    if (!context || (tag != kAutoDimensionsTag && tag == context->source_id()) || !model.markUndo()) return;
    const int32_t current = context->source_id();
    PixMapSource* old = model.sourceForId(current);
    const bool oldAuto = old && old->source_auto;
    QVariantMap sub = context->dict().value("context").toMap();
    QString step = QStringLiteral("Edit Context");
    if (tag == kAutoDimensionsTag) {
        sub.insert("source_auto", !context->source_auto());
        step = QStringLiteral("Edit Source Auto Dimensions");
    } else {
        sub.insert("source_id", qint64(tag));
    }
    const bool existed = model.sourceForId(tag == kAutoDimensionsTag ? current : tag) != nullptr;
    context->updateContextDict(sub, model.profileList());
    model.setSourcesChanged();
    model.updateAllPixelMapData();
    // A source's size follows the server when a context asks for it, and a
    // new source keeps what the context's old one did.
    PixMapSource* now = model.sourceForId(context->source_id());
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

void PmContextPane::updateBgImagePopUp() {
    PmContext* context = editor_.model().selectedContext();
    filling_ = true;
    background_->clear();
    background_->addItems({"None", "Live stream", "AVFoundation", "Import image from file...", "Delete unused images..."});
    const QVariantMap images = editor_.model().pixelMapFile().dict().value("bgImages").toMap();
    background_->addItems(images.keys());
    // Without a camera on the machine the camera choice is not offered.
    const bool noCamera = PmCameraDevices::shared().devices().isEmpty();
    if (auto* model = qobject_cast<QStandardItemModel*>(background_->model()))
        if (QStandardItem* item = model->item(kCamera)) item->setEnabled(!noCamera);
    if (auto* list = qobject_cast<QListView*>(background_->view())) list->setRowHidden(kCamera, noCamera);
    int index = kNone;
    const QString chosen = context ? context->bgImageName() : QString();
    if (chosen == "Live stream")
        index = kLiveStream;
    else if (chosen == "AVFoundation")
        index = kCamera;
    else if (!chosen.isEmpty() && images.contains(chosen))
        index = background_->findText(chosen);
    background_->setCurrentIndex(index);
    filling_ = false;
}

bool PmContextPane::importBackgroundImage(const QString& path) {
    const QImage image(path);
    if (image.isNull() || image.width() == 0 || image.height() == 0) return false;
    QByteArray tiff;
    if (QImageWriter::supportedImageFormats().contains("tiff")) {
        QBuffer buffer(&tiff);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "tiff");
        writer.setCompression(1);  // LZW
        if (!writer.write(image)) tiff.clear();
    }
    if (tiff.isEmpty()) tiff = baselineTiff(image);
    PixelMapModel& model = editor_.model();
    PmContext* context = model.selectedContext();
    if (!context || !model.markUndo()) return false;
    QVariantMap& document = model.pixelMapFile().dict();
    QVariantMap images = document.value("bgImages").toMap();
    const QString name = QFileInfo(path).fileName();
    images.insert(name, tiff);
    document.insert("bgImages", images);
    QVariantMap sub = context->dict().value("context").toMap();
    sub.insert("ctx_bgimage", name);
    context->updateContextDict(sub, model.profileList());
    model.updateAllPixelMapData();
    model.addUndo("Edit Context");
    updateBgImagePopUp();
    return true;
}

void PmContextPane::onEditContext(QWidget* sender) {
    if (filling_) return;
    PixelMapModel& model = editor_.model();
    PmContext* context = model.selectedContext();
    if (!context) return;
    const QVariantMap stored = context->dict().value("context").toMap();
    QVariantMap sub = stored;
    sub.insert("source_rect", QStringLiteral("%1,%2,%3,%4").arg(x_->intValue()).arg(y_->intValue()).arg(w_->intValue()).arg(h_->intValue()));
    sub.insert("context_size", QStringLiteral("%1,%2").arg(subW_->intValue()).arg(subH_->intValue()));
    sub.insert("context_tile_size", "0,0");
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
            sub.insert("ctx_bgimage", "AVFoundation");
            // A context keeps the camera it chose; a new choice takes the
            // first camera.
            const QList<PmCameraDevice> cameras = PmCameraDevices::shared().devices();
            const QString chosen = PmCameraDevices::uniqueIdOfSourceName(context->avfSourceName());
            const bool known = std::any_of(cameras.begin(), cameras.end(),
                                           [&](const PmCameraDevice& d) { return d.uniqueId == chosen; });
            if (!known && !cameras.isEmpty())
                sub.insert("ctx_avfsourcename", PmCameraDevices::sourceName(cameras.first()));
        } else if (index == kImport) {
            // Beside the document, else the user's documents.
            const QString open = editor_.model().pixelMapFile().fileName();
            const QString folder = QDir::isAbsolutePath(open) ? QFileInfo(open).absolutePath() : PmFileCommands::defaultFolder();
            const QString path = QFileDialog::getOpenFileName(this, "Import image from file...", folder);
            if (!path.isEmpty()) importBackgroundImage(path);
            updateBgImagePopUp();
            return;
        } else if (index == kDeleteUnused) {
            QVariantMap images = document.value("bgImages").toMap();
            QStringList used;
            for (const auto& c : model.contextList()) used << c->bgImageName();
            for (const QString& name : images.keys())
                if (!used.contains(name)) images.remove(name), imagesChanged = true;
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
            if (f->mProtocol() != name || f->mProtocol().isNull() != name.isNull()) ++protocolChanged;
        }
    }
    if (sub == stored && !imagesChanged && !protocolChanged) {
        if (sender == background_) updateBgImagePopUp();
        return;
    }
    if (!imagesChanged && !model.markUndo()) {
        showContext(context, 0);
        return;
    }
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
    model.addUndo(sender == protocol_ && protocolChanged ? QStringLiteral("Edit %1 Fixture(s)").arg(protocolChanged)
                                                          : QStringLiteral("Edit Context"));
    editor_.pixelMapView()->contextSizeChanged();
    updateBgImagePopUp();
}
