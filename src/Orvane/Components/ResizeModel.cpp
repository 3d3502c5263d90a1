/*
 * Holds the state and arithmetic of a resize handle. Drags, arrow keys and assistive steps all go
 * through moveTo, which clamps, stores and returns a value only on a change. Hovering and dragging
 * are combined by reportActive in the same manner, so a caller can forward each filled result
 * without comparing it.
 */
#include "Orvane/Components/ResizeModel.h"

#include <algorithm>

namespace orvane {

double ResizeModel::clamp(double proposed, double minimum, double maximum)
{
    // With a minimum of 500 and a maximum of 400, a proposed 300 becomes 500 and then 400.
    double clamped = proposed < minimum ? minimum : proposed;
    if (clamped > maximum) clamped = maximum;
    return clamped;
}

std::optional<double> ResizeModel::moveTo(double proposed)
{
    const double clamped = clamp(proposed, minimum, maximum);
    if (clamped == value) return std::nullopt;
    value = clamped;
    return clamped;
}

std::optional<bool> ResizeModel::reportActive()
{
    // Leaving the handle during a drag changes nothing, since the origin still keeps it active.
    const bool active = hovering || origin.has_value();
    if (active == reported) return std::nullopt;
    reported = active;
    return active;
}

std::optional<bool> ResizeModel::enter()
{
    hovering = true;
    return reportActive();
}

std::optional<bool> ResizeModel::exit()
{
    hovering = false;
    return reportActive();
}

std::optional<bool> ResizeModel::press(double coordinate)
{
    // The clamped start makes a drag respond at once: from a value of 900 with a maximum of 800,
    // moving back by 10 gives 790. The value itself stays 900 until a move.
    origin = Origin{coordinate, clamp(value, minimum, maximum)};
    return reportActive();
}

ResizeModel::Reports ResizeModel::release(double coordinate)
{
    Reports reports;
    // The last drag step needs the origin, and the activity check needs it gone, so the reset sits
    // between them.
    if (origin) reports.value = drag(coordinate);
    origin.reset();
    reports.active = reportActive();
    return reports;
}

bool ResizeModel::handles(Arrow arrow) const
{
    if (axis == Axis::horizontal) return arrow == Arrow::left || arrow == Arrow::right;
    return arrow == Arrow::down || arrow == Arrow::up;
}

std::optional<double> ResizeModel::key(Arrow arrow)
{
    if (!handles(arrow)) return std::nullopt;
    const bool raise = arrow == Arrow::right || arrow == Arrow::up;
    return moveTo(value + (raise ? step : -step));
}

QRectF ResizeModel::focusRing(const QRectF &bounds) const
{
    if (!keyboardFocus) return {};
    const QSizeF size = axis == Axis::vertical ? QSizeF(44, 8) : QSizeF(8, 44);
    // Bounds of 100 × 8 at the origin have their centre at (50, 4), which puts a vertical axis's
    // ring at (28, 0).
    return QRectF(bounds.center() - QPointF(size.width() / 2, size.height() / 2), size);
}

} // namespace orvane
