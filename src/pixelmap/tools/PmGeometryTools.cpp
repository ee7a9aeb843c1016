/*
 * Computes new positions for the selected fixtures and writes them straight into the model,
 * keeping no state between calls. A call to apply() takes the sorted selection, refuses what it
 * can't do before touching anything, then opens an undo step, moves each fixture and commits the
 * step. The sort order matters as much as the numbers: it decides which fixture is the reference
 * for aligning and which place each one gets in a row, arc or grid.
 */
#include "pixelmap/tools/PmGeometryTools.h"

#include "foundation/NumberReader.h"
#include "pixelmap/model/PixelMapConstants.h"
#include "pixelmap/model/PixelMapModel.h"
#include "pixelmap/model/PmContext.h"
#include "pixelmap/model/PmFixture.h"
#include "pixelmap/model/PmFixtureSort.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// k steps of (to - from) / (count - 1); a single step's worth of nothing when
// there is only one place, so that no position becomes NaN.
double step(double from, double to, int k, int count) {
    if (count <= 1) return from;
    // With k from 0 to count - 1 both ends are reached: from 10 to 50 in 5 places, k = 1 gives 10
    // + 1 * 40 / 4 = 20.
    return from + k * (to - from) / (count - 1);
}

}  // namespace

PmGeometryTools::PointReading PmGeometryTools::readPoint(const QString& text) {
    static const NumberReader coordinate = NumberReader::real(-kPmMaxPosition, kPmMaxPosition);
    PointReading result;
    const QStringList parts = text.split(u',');
    std::vector<double> values;
    for (const QString& part : parts) {
        const NumberReading reading = coordinate.readTyped(part);
        if (!reading.ok) {
            // The first refused part ends the reading with ok still false, so no half-read point
            // gets out.
            result.reason = reading.reason;
            return result;
        }
        values.push_back(reading.value);
    }
    result.ok = true;
    // split() gives at least one part, so values[0] exists. "7" reads as (7, 0), and so does
    // "7,2,3", though its other parts must still be numbers.
    result.point = QPointF(values[0], values.size() == 2 ? values[1] : 0.0);
    return result;
}

std::vector<PmFixture*> PmGeometryTools::selectedFixtures(const PixelMapModel& model) {
    std::vector<PmFixture*> list;
    if (const PmContext* context = model.selectedContext())
        for (const auto& f : context->fixtures())
            if (f->mSelected()) list.push_back(f.get());
    // Fixtures that compare equal keep their order in the context, so repeated presses hand out
    // the same places. The pointers are borrowed from the context.
    std::stable_sort(list.begin(), list.end(),
                     [](const PmFixture* a, const PmFixture* b) { return SortByUniverse(a, b) < 0; });
    return list;
}

PmGeometryTools::Result PmGeometryTools::apply(PixelMapModel& model, Tool tool, const Fields& fields,
                                               const QRectF& frame) {
    Result result;
    const std::vector<PmFixture*> s = selectedFixtures(model);
    // Nothing selected: nothing to move and no empty undo step.
    if (s.empty() || !model.isEditingAllowed()) return result;
    const int n = int(s.size());
    const PmContext& context = *model.selectedContext();
    // Multiplied in 64 bits: 50000 x 50000 is 2500000000, more than an int32_t holds. Zero rows or
    // columns end here too.
    if (tool == Tool::RectangularDistribution && qint64(fields.rows) * fields.columns < n) {
        const qint64 product = qint64(fields.rows) * fields.columns;
        result.alertTitle = QStringLiteral("Not enough rows and columns for the number of selected fixtures");
        result.alertText = QStringLiteral("Rows x Columns (%1 x %2 = %3) must be greater than the number of "
                                          "selected fixtures (%4).\nNo action taken.")
                               .arg(fields.rows).arg(fields.columns).arg(product).arg(n);
        return result;
    }
    // Marked after the refusals above and before the first move; addUndo() below closes the step
    // once the positions are in.
    if (!model.markUndo()) return result;

    const bool distribution = tool == Tool::LinearDistribution || tool == Tool::RectangularDistribution;
    const QPointF a = distribution ? fields.pointA : QPointF();
    const QPointF b = distribution ? fields.pointB : QPointF();
    const QPointF c = frame.center();
    // A copy taken before the loop, so that moving the front fixture doesn't shift the reference
    // for the others.
    const QPointF first = s.front()->mPosition();
    int column = 0, row = 0;
    for (int i = 0; i < n; ++i) {
        PmFixture& f = *s[size_t(i)];
        const QPointF p = f.mPosition();
        QPointF q = p;
        switch (tool) {
        case Tool::None: break;
        case Tool::MultX: if (fields.multFactor != 0) q.rx() *= fields.multFactor; break;
        case Tool::MultY: if (fields.multFactor != 0) q.ry() *= fields.multFactor; break;
        case Tool::MoveX: q.rx() += fields.moveFactor; break;
        case Tool::MoveY: q.ry() += fields.moveFactor; break;
        case Tool::NudgeLeft: q.rx() -= 1; break;
        case Tool::NudgeRight: q.rx() += 1; break;
        case Tool::NudgeUp: q.ry() -= 1; break;
        case Tool::NudgeDown: q.ry() += 1; break;
        case Tool::Rot:
            // With y growing downwards a positive angle turns clockwise: at 90 degrees an offset
            // of (10, 0) from the centre becomes (0, 10).
            if (frame.width() != 0 && frame.height() != 0 && fields.rotFactor != 0) {
                const float angle = float(fields.rotFactor) * -3.14159f / 180.0f;
                const float dx = float(p.x() - c.x()), dy = float(p.y() - c.y());
                q = QPointF(c.x() + dx * std::cos(angle) + dy * std::sin(angle),
                            c.y() - dx * std::sin(angle) + dy * std::cos(angle));
            }
            break;
        case Tool::FlipX: q.rx() = context.context_size().width() - p.x(); break;
        case Tool::FlipY: q.ry() = context.context_size().height() - p.y(); break;
        case Tool::Circle:
        case Tool::CircleClosed: {
            // An arc puts a fixture on both ends: 5 over 180 degrees stand at 0, 45, 90, 135 and
            // 180. A closed circle leaves the last gap open: 4 over 360 stand at 0, 90, 180 and
            // 270, none on top of another.
            const int divisor = tool == Tool::Circle ? n - 1 : n;
            // One fixture on an open arc sits at its start.
            const float phi = divisor > 0 ? float(fields.arcDegrees) * float(i) / float(divisor) : 0.0f;
            const float angle = phi * -3.14159f / 180.0f;
            q = QPointF(c.x() + fields.radius * std::sin(angle), c.y() + fields.radius * std::cos(angle));
            break;
        }
        case Tool::AlignTopEdge: q.ry() = first.y(); break;
        case Tool::AlignLeftEdge: q.rx() = first.x(); break;
        case Tool::RespaceHorizontal: q.rx() = first.x() + fields.spacingHorizontal * i; break;
        case Tool::RespaceVertical: q.ry() = first.y() + fields.spacingVertical * i; break;
        case Tool::LinearDistribution:
            // The last fixture takes point B itself, free of rounding; a lone one gets point A
            // from step().
            q = i == n - 1 && n > 1 ? b : QPointF(step(a.x(), b.x(), i, n), step(a.y(), b.y(), i, n));
            break;
        case Tool::RectangularDistribution:
            q = QPointF(step(a.x(), b.x(), column, fields.columns), step(a.y(), b.y(), row, fields.rows));
            // Fills row by row: with 3 columns from (0,0) to (100,50) and 2 rows, the fourth
            // fixture starts the second row at (0,50).
            if (++column >= fields.columns) {
                column = 0;
                if (row < fields.rows - 1) ++row;
            }
            break;
        }
        if (!std::isfinite(q.x()) || !std::isfinite(q.y())) q = p;
        // Counts fixtures, not coordinates: (-3,-4) adds one. The alert this leads to doesn't stop
        // the move, so a result can carry both an alert and applied.
        if (q.x() < 0 || q.y() < 0) ++result.negatives;
        f.setMPosition(q);
    }
    if (result.negatives != 0) {
        result.alertTitle = QStringLiteral("Negative X/Y positions");
        result.alertText = QStringLiteral("Cannot have negative x or y positions.\n%1 fixtures with negative x or y "
                                          "positions were forced to 0.\n(Can undo with Ctrl+Z)")
                               .arg(result.negatives);
    }
    model.setNeedSort(true);
    model.updateAllPixelMapData();
    model.addUndo(QStringLiteral("Geometry Tools"));
    result.applied = true;
    return result;
}
