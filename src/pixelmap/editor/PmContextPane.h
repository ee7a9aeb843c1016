#pragma once

#include "pixelmap/model/PmBackgroundImport.h"

#include <QByteArray>
#include <QSizeF>
#include <QVariantMap>
#include <QWidget>

#include <cstdint>

class NumberField;
class PmEditorHost;
class PmContext;
class QCheckBox;
class QComboBox;
class QLabel;
class QMenu;
class QPushButton;
class QSlider;

// The selected context's settings: where it lies on its source, its
// sub-sampling (each with a lock that keeps its width and height in
// proportion), its output protocol, the background (a stored image placed,
// sized and turned with its own fields, the server's live picture, or a
// camera chosen in its own pop-up) and the ghosting. Every change is one
// undo step ("Edit Context"). Tab runs through the position and sub-sample
// fields and back to X, and through the background fields on their own.
// Main thread only.
class PmContextPane : public QWidget {
public:
    explicit PmContextPane(PmEditorHost& editor, QWidget* parent = nullptr);

    // Shows the context's values (nothing selected hides the pane).
    void showContext(PmContext* context, int number);
    // Shows the model's selected context again, as after an undo or redo
    // replaced the document under the pane.
    void showSelectedContext();
    // The action of every control: the context takes the pane's values.
    void onEditContext(QWidget* sender);
    // The background choices: "None", "Live stream", "AVFoundation", the
    // import and clean-up items, then the document's image names.
    void updateBgImagePopUp();
    // Reads an image file on the program's pool, with a progress window,
    // then stores it in the document and shows it behind the selected
    // context; a file it cannot take is refused on the status line, with
    // why. False when no context is selected.
    bool importBackgroundImage(const QString& path);

    NumberField* xField() const { return x_; }
    NumberField* yField() const { return y_; }
    NumberField* widthField() const { return w_; }
    NumberField* heightField() const { return h_; }
    NumberField* subWidthField() const { return subW_; }
    NumberField* subHeightField() const { return subH_; }
    NumberField* backgroundXField() const { return bgX_; }
    NumberField* backgroundYField() const { return bgY_; }
    NumberField* backgroundWidthField() const { return bgW_; }
    NumberField* backgroundHeightField() const { return bgH_; }
    NumberField* backgroundRotationField() const { return bgRotate_; }
    // "Original Image Size:\n%d x %d" of the stored image shown.
    QLabel* originalImageSizeLabel() const { return origSize_; }
    QCheckBox* positionLock() const { return positionLock_; }
    QCheckBox* subSampleLock() const { return subSampleLock_; }
    QComboBox* protocolPopUp() const { return protocol_; }
    QComboBox* backgroundPopUp() const { return background_; }
    // "None" and the machine's cameras, shown for "AVFoundation" only.
    QComboBox* cameraPopUp() const { return camera_; }
    QSlider* ghostSlider() const { return ghost_; }
    // Where the context samples from: the global surface, a mix or a layer
    // of the session server, and whether its size follows the server's.
    QPushButton* sourceButton() const { return sourceButton_; }
    static constexpr int kAutoDimensionsTag = 12345;

    // What follows the session, at every tick of the editor: X, Y, width and
    // height are disabled (dim, showing the server's size) while the context
    // takes its size from the session server, and the live stream's note.
    void followSession();
    // "Currently Offline.\nMust begin Session for Live Stream" while the
    // live stream is the background and no session runs; else nothing.
    void updateBgImageStatus();
    QLabel* bgImageStatus() const { return bgStatus_; }
    QMenu* buildContextSourceMenu();
    void onContextSourceAction(int tag);

protected:
    bool focusNextPrevChild(bool next) override;

private:
    // The background's placement and the image's own size, as the context
    // holds them.
    void showBackgroundPlacement(PmContext& context);
    // The size, or that the image cannot be decoded (and why, once, on the
    // status line).
    void showOriginalImageSize(PmContext& context);
    // True while the context's size follows the session server's: its
    // source and it take automatic dimensions, "Live Editing" runs and the
    // server told both sides of the source.
    bool followsServerSize(PmContext& context) const;
    void updateFieldsFollowingServer(PmContext& context);
    void storeImportedImage(const PmBackgroundImport::Result& read, int32_t contextId);
    // Width and height kept in proportion when `lock` is on: the aspect
    // under `key` (made from the stored `was` when missing), and the other
    // field of the pair worked out when `sender` is one of them; the key
    // goes when the lock is off.
    void applyLock(QCheckBox* lock, const char* key, QSizeF was, NumberField* width,
                   NumberField* height, QWidget* sender, QVariantMap& sub) const;

    PmEditorHost& editor_;
    QLabel* title_;
    NumberField* x_;
    NumberField* y_;
    NumberField* w_;
    NumberField* h_;
    NumberField* subW_;
    NumberField* subH_;
    QCheckBox* positionLock_;
    QCheckBox* subSampleLock_;
    QComboBox* protocol_;
    QComboBox* background_;
    QLabel* cameraLabel_;
    QComboBox* camera_;
    QWidget* bgControls_;
    NumberField* bgX_;
    NumberField* bgY_;
    NumberField* bgW_;
    NumberField* bgH_;
    NumberField* bgRotate_;
    QLabel* origSize_;
    QSlider* ghost_;
    QPushButton* sourceButton_;
    bool filling_ = false;
    // Made on first use, where the background's placement fields are.
    QLabel* bgStatus_ = nullptr;
    QString failureSaid_;
    QByteArray failedData_;
};
