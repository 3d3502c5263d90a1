#pragma once
#include <QtCore/QObject>
#include <QtCore/QPointer>

class QWidget;

namespace orvane {

// Draws the keyboard focus of a window's lists, tables and scrolling areas, which have no ring of their
// own: a 2-point accent ring over the edge of the focused area, shown while its focus came from the
// keyboard (as the other controls' rings are), above whatever lies beside it and clipped to what of the
// area can be seen. It also remembers whether the application's last press was a key or a mouse button,
// so focus a window hands back after a page or a panel closes shows as a ring only after a key.
class KeyboardFocusFrame final : public QObject {
    Q_OBJECT
public:
    // Set true on a list or area that shows its keyboard focus itself.
    static constexpr auto ownRingProperty = "ovOwnFocusRing";

    explicit KeyboardFocusFrame(QWidget *window);
    ~KeyboardFocusFrame() override;

    // The widget whose focus the ring shows, if any.
    QWidget *framed() const { return m_target; }
    // The ring itself, for the tests.
    QWidget *ring() const;
    // Whether `widget` shows its keyboard focus through this ring rather than a ring of its own.
    static bool drawsFocusFor(const QWidget *widget);
    // Whether the application's last key or mouse button press was a key.
    static bool lastPressWasKey();
    // The reason for focus handed back after a page or panel closed: a keyboard reason after a key.
    static Qt::FocusReason handBackReason();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void show(QWidget *target);
    void place();

    QPointer<QWidget> m_window;
    QPointer<QWidget> m_target;
    QPointer<QWidget> m_ring;
};

} // namespace orvane
