#pragma once

#include <QPointF>
#include <QRectF>
#include <QString>

#include <cstdint>
#include <vector>

class PixelMapModel;
class PmFixture;

// One-step moves of the selected fixtures of the selected context: scale,
// move, nudge, rotate, mirror, circle or arc, align, respace, and distribute
// along a line or over a grid between two points. Each press is one undo step.
// Main thread only.
class PmGeometryTools {
public:
    enum class Tool {
        None,  // a field confirmed by Return: the positions stay
        MultX, MultY, MoveX, MoveY,
        NudgeLeft, NudgeRight, NudgeUp, NudgeDown,
        Rot, FlipX, FlipY, Circle, CircleClosed,
        AlignTopEdge, AlignLeftEdge, RespaceHorizontal, RespaceVertical,
        LinearDistribution, RectangularDistribution,
    };

    // The window's field values.
    struct Fields {
        double multFactor = 1;
        double moveFactor = 0;
        double rotFactor = 0;
        double radius = 0;
        double arcDegrees = 0;
        double spacingHorizontal = 0;
        double spacingVertical = 0;
        QPointF pointA;
        QPointF pointB;
        int32_t rows = 0;
        int32_t columns = 0;
    };

    struct Result {
        bool applied = false;  // an undo step was committed
        int negatives = 0;     // fixtures whose new place had a negative coordinate
        QString alertTitle;    // set when the operator must be told
        QString alertText;
    };

    struct PointReading {
        bool ok = false;
        QPointF point;
        QString reason;  // why the text is no point, for the operator
    };
    // A point field: "x,y"; a text of one part or more than two reads y as 0.
    // Every part must be a number a position can take, or the text is
    // refused.
    static PointReading readPoint(const QString& text);

    // The selected fixtures of the selected context in universe, port and
    // address order.
    static std::vector<PmFixture*> selectedFixtures(const PixelMapModel& model);

    // Applies the tool. `frame` is the selection's bounding rectangle in
    // context pixels (its centre is the pivot of rotation and circles).
    static Result apply(PixelMapModel& model, Tool tool, const Fields& fields, const QRectF& frame);
};
