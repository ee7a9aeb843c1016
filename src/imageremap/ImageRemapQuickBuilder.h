#pragma once

#include "foundation/NumberReader.h"
#include "imageremap/ImageRemapMixes.h"
#include "platform/PlistNode.h"

#include <QDialog>

#include <array>
#include <vector>

class QCheckBox;
class QComboBox;
class QGraphicsScene;
class QGraphicsView;
class QLabel;
class QLineEdit;
class QPushButton;

// The quick builder: appends one ready-made configuration to the document,
// either an array of equal rectangular screens on the global surface or one
// screen per mix and output, optionally with the same DMX controls on every
// screen at consecutive addresses. A small scene previews the array.
// Main thread only.
class ImageRemapQuickBuilder : public QDialog {
public:
    static constexpr int kControlRows = 8;

    explicit ImageRemapQuickBuilder(QWidget* parent = nullptr);

    // Runs the dialog; true when a configuration was appended to `configs`.
    static bool modalDialog(const PlistNode::Ptr& configs, const PlistNode::Ptr& universes,
                            const QString& gsSize, const std::vector<ImageRemapMixes::Mix>& mixes,
                            QWidget* parent = nullptr);

    void setUp(const PlistNode::Ptr& configs, const PlistNode::Ptr& universes, const QString& gsSize,
               const std::vector<ImageRemapMixes::Mix>& mixes);

    // The two make buttons; false (with an alert) when nothing was made.
    bool makeArray();
    bool makeScreenObjects();

    // Fields, by the names the dialog shows them under.
    enum Field { GsWidth, GsHeight, TextureWidth, TextureHeight, OriginX, OriginY, Rows, Columns,
                 ScreenWidth, ScreenHeight, HorizGap, VertGap, Address, FieldCount };
    void setField(Field field, int value);
    QLineEdit* fieldEditor(Field f) const { return fields_[f]; }
    void setControlsEnabled(bool on);
    // Row 0-7: a parameter number (-1 "None") and a format number.
    void setControlRow(int row, int parameter, int format);
    // Position in the universe pop-up; the last is "No universe".
    void setUniverseIndex(int index);
    QString gsSize() const { return gsSize_; }
    // The preview's screens: fill colours, in order (red: past the surface).
    std::vector<QColor> previewFills() const;

private:
    struct ControlRow {
        QComboBox* parameter;
        QComboBox* format;
    };
    int field(Field f) const;
    bool controlsValid();
    // What a field takes.
    static NumberReader reader(Field f);
    // The field's text, after its arithmetic, as the number it makes.
    NumberReading reading(Field f) const;
    // Return or leaving the field: a number taken shows as the number it
    // makes; a refusal is said under the preview.
    void takeField(Field f);
    // Why the field's text cannot be taken, by the field's name; empty when
    // it can, or when the field is not used.
    QString refusal(Field f) const;
    // Every field holds a number it can take; the first that does not is
    // said and chosen.
    bool fieldsValid();
    int firstUniverse() const;
    // True when the document takes one more configuration of `screens`
    // screens; else says why under `message` and is false.
    bool roomFor(qint64 screens, const QString& message);
    // Appends "Config n - kind" of `screens`.
    void appendConfiguration(const QString& kind, const PlistNode::Ptr& screens);
    PlistNode::Ptr newScreen(const QString& name, const QRect& rect, int configIndex, int screenIndex,
                             int& address, int& universe) const;
    void updateScreenPreview();
    // The preview fills its view: the view's size is known only once the
    // dialog is laid out, after the first preview was made. Its viewport is
    // watched, not the view, whose own resize comes before the viewport's.
    bool eventFilter(QObject* watched, QEvent* event) override;

    PlistNode::Ptr origConfigs_;
    PlistNode::Ptr universes_;
    QString gsSize_;
    std::vector<ImageRemapMixes::Mix> mixes_;

    std::array<QLineEdit*, FieldCount> fields_{};
    std::array<ControlRow, kControlRows> rows_{};
    QComboBox* toUniverseAssignPopup_;
    // The address, universe and control labels: dim while controls are off.
    std::vector<QLabel*> controlLabels_;
    QCheckBox* toAddControlsCheckbox_;
    QPushButton* toMakeScreenObjectsButton_;
    QPushButton* toMakeArrayButton_;
    QPushButton* toCancelButton_;
    QLabel* toRefusal_;
    QGraphicsScene* scene_;
    QGraphicsView* toScreenPreviewView_;
};
