#pragma once
#include <QtCore/QRectF>

#include <optional>

namespace orvane {

// The behaviour of a resize handle without the widget: clamping, the drag from its press, the arrow
// keys, the activity reported to the owner and when the keyboard focus ring shows. Coordinates run
// along the axis in the direction that raises the value (right for horizontal, up for vertical).
struct ResizeModel {
    enum class Axis { horizontal, vertical };
    enum class Arrow { left, right, down, up };
    struct Origin {
        double coordinate = 0;
        double value = 0;
    };
    struct Reports {
        std::optional<double> value;
        std::optional<bool> active;
    };

    static constexpr double step = 24;

    Axis axis = Axis::vertical;
    double value = 340;
    double minimum = 260;
    double maximum = 800;
    std::optional<Origin> origin;
    bool hovering = false;
    bool reported = false;
    bool clicking = false;
    bool keyboardFocus = false;

    // Raised to the minimum, then lowered to the maximum: a minimum above the maximum gives the maximum.
    static double clamp(double proposed, double minimum, double maximum);

    // The one road for a new value: clamped, and reported only when it differs from the current one.
    std::optional<double> moveTo(double proposed);
    // Active while hovered or dragging; reported when that differs from what was reported last.
    std::optional<bool> reportActive();

    std::optional<bool> enter();
    std::optional<bool> exit();
    // A press: records where and from which (clamped) value the drag starts.
    std::optional<bool> press(double coordinate);
    // Each drag step is measured from the press, never from the last value.
    std::optional<double> drag(double coordinate) { return origin ? moveTo(origin->value + coordinate - origin->coordinate) : std::nullopt; }
    Reports release(double coordinate);

    // Whether the arrow moves along this axis (the others go to the inherited handler).
    bool handles(Arrow arrow) const;
    std::optional<double> key(Arrow arrow);
    // Assistive increment (+1) and decrement (−1).
    std::optional<double> stepBy(int direction) { return moveTo(value + direction * step); }

    // The focus ring: 44 × 8 across a vertical axis, 8 × 44 across a horizontal one, centred on the
    // bounds; empty without keyboard focus.
    QRectF focusRing(const QRectF &bounds) const;
    static constexpr double ringRadius = 4;
    // The value as assistive technologies read it: truncated toward zero.
    long long accessibleValue() const { return static_cast<long long>(value); }
};

} // namespace orvane
