#pragma once

#include "foundation/NumberReader.h"
#include "pixelmap/tools/PmGeometryTools.h"

#include <QPointF>
#include "hud/windows/HUDThemeKeloWindow.h"

#include <map>
#include <optional>
#include <vector>

class PmToolsHost;
class QLabel;
class QPushButton;
class VEditableTextField;

// The geometry-tools window: one button per move of the selected fixtures
// (PmGeometryTools), the fields they read, and the two points of the
// distributions, typed in or picked with two clicks on the map (mouse
// mode 4). The field values stay for the process's lifetime.
class PmGeometryToolsWindow : public HUDThemeKeloWindow {
public:
    explicit PmGeometryToolsWindow(PmToolsHost& editor, QWidget* parent = nullptr);

    void showWindow();
    // The action of every button and field; the sender picks the tool.
    void onGeometryEdit(QObject* sender);
    // A map click in mouse mode 4: point 1 (A) or 2 (B), at a canvas point.
    void setClickPoint(int number, QPointF docPoint, Qt::KeyboardModifiers modifiers);
    int32_t mainMapClickCount() const { return mainMapClickCount_; }
    void setMainMapClickCount(int32_t count) { mainMapClickCount_ = count; }
    // "For %i selected fixtures", kept by the editor's timer.
    void updateSelectedCount();

    QPushButton* button(PmGeometryTools::Tool tool) const { return buttons_.at(tool); }
    QPushButton* pickButton() const { return pick_; }
    // The pick button is lit while the map picks the two points.
    void showFixtureMode(int mode);
    // The fields' last good values, the points' among them.
    PmGeometryTools::Fields fields() const;
    // The selection's bounding rectangle in context pixels.
    QRectF selectionFrame() const;

private:
    struct Good {
        QString text;
        double value = 0;
        QPointF point;  // the point fields'
    };
    NumberReader reader(const VEditableTextField* field) const;
    // The fields read anew; nothing (and said) when one is refused.
    std::optional<PmGeometryTools::Fields> readFields();
    std::vector<VEditableTextField*> numberFields() const;

    PmToolsHost& editor_;
    std::map<const VEditableTextField*, Good> good_;
    std::map<PmGeometryTools::Tool, QPushButton*> buttons_;
    QPushButton* pick_;
    QLabel* selectedLabel_;
    VEditableTextField *multFactor_, *moveFactor_, *rotFactor_, *radius_, *arcDegrees_;
    VEditableTextField *spacingHorizontal_, *spacingVertical_, *rows_, *columns_;
    VEditableTextField *pointA_, *pointB_;
    int32_t mainMapClickCount_ = 0;
};
