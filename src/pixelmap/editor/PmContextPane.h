#pragma once

#include <QWidget>

class NumberField;
class PmEditorHost;
class PmContext;
class QComboBox;
class QLabel;
class QMenu;
class QPushButton;
class QSlider;

// The selected context's settings: where it lies on its source, its
// sub-sampling, its output protocol, the background image and the ghosting.
// Every change is one undo step ("Edit Context"). Main thread only.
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
    // Stores an image file in the document and shows it behind the context;
    // false when the file holds no image (or one of zero size).
    bool importBackgroundImage(const QString& path);

    NumberField* xField() const { return x_; }
    NumberField* yField() const { return y_; }
    NumberField* widthField() const { return w_; }
    NumberField* heightField() const { return h_; }
    NumberField* subWidthField() const { return subW_; }
    NumberField* subHeightField() const { return subH_; }
    QComboBox* protocolPopUp() const { return protocol_; }
    QComboBox* backgroundPopUp() const { return background_; }
    QSlider* ghostSlider() const { return ghost_; }
    // Where the context samples from: the global surface, a mix or a layer
    // of the session server, and whether its size follows the server's.
    QPushButton* sourceButton() const { return sourceButton_; }
    static constexpr int kAutoDimensionsTag = 12345;
    QMenu* buildContextSourceMenu();
    void onContextSourceAction(int tag);

private:
    PmEditorHost& editor_;
    QLabel* title_;
    NumberField* x_;
    NumberField* y_;
    NumberField* w_;
    NumberField* h_;
    NumberField* subW_;
    NumberField* subH_;
    QComboBox* protocol_;
    QComboBox* background_;
    QSlider* ghost_;
    QPushButton* sourceButton_;
    bool filling_ = false;
};
