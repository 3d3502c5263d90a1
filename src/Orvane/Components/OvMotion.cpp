/*
 * Keeps a fraction that an animation moves between 0 and 1, calling the owner back at each step.
 * The callback runs after the fraction is stored, so it can read the new value.
 */
#include "Orvane/Components/OvMotion.h"

#include <QtCore/QEasingCurve>
#include <QtCore/QVariantAnimation>

namespace orvane {

OvMotion::OvMotion(std::function<void()> changed, QObject *parent) : OvMotion(std::move(changed), durationMilliseconds, QEasingCurve::OutCubic, parent) {}

OvMotion::OvMotion(std::function<void()> changed, int milliseconds, const QEasingCurve &easing, QObject *parent)
    : QObject(parent), m_changed(std::move(changed)), m_animation(new QVariantAnimation(this))
{
    m_animation->setDuration(milliseconds);
    m_animation->setEasingCurve(easing);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_fraction = value.toDouble();
        if (m_changed) m_changed();
    });
}

QAbstractAnimation *OvMotion::animation() const { return m_animation; }

void OvMotion::set(bool on, bool animate)
{
    const double end = on ? 1.0 : 0.0;
    // Nothing to do if the target is unchanged and already reached or under way; restarting would
    // stretch the change.
    if (on == m_target && (m_fraction == end || m_animation->state() == QAbstractAnimation::Running)) return;
    m_target = on;
    m_animation->stop();
    if (!animate) {
        m_fraction = end;
        if (m_changed) m_changed();
        return;
    }
    // Starts from the present fraction, so a change reversed at 0.6 runs from 0.6 down to 0
    // without a jump.
    m_animation->setStartValue(m_fraction);
    m_animation->setEndValue(end);
    m_animation->start();
}

} // namespace orvane
