#pragma once
#include <QtCore/QEasingCurve>
#include <QtCore/QObject>

#include <functional>

class QAbstractAnimation;
class QVariantAnimation;

namespace orvane {

// A state change drawn as a fraction from 0 (off) to 1 (on): eased out over 0.12 s, or at once when
// motion is reduced. Each change of the fraction calls `changed` (normally the owner's update()).
class OvMotion : public QObject {
    Q_OBJECT
public:
    static constexpr int durationMilliseconds = 120;

    OvMotion(std::function<void()> changed, QObject *parent);
    // A change with its own length and curve (an appearance fading in, say).
    OvMotion(std::function<void()> changed, int milliseconds, const QEasingCurve &easing, QObject *parent);

    bool target() const { return m_target; }
    double fraction() const { return m_fraction; }
    // Moves toward on or off; `animate` false (reduce motion) jumps there.
    void set(bool on, bool animate);
    // The running change; tests step it by time.
    QAbstractAnimation *animation() const;

private:
    std::function<void()> m_changed;
    QVariantAnimation *m_animation;
    bool m_target = false;
    double m_fraction = 0;
};

} // namespace orvane
