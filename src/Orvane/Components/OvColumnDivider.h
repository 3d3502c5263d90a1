#pragma once
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>

namespace orvane {

class OvMotion;
class ResizeDivider;

// The draggable boundary between two columns: a 1-point line in the layout, with a 12-point handle
// raised over its neighbours (a grip and a horizontal ResizeDivider). It owns no width: the owner
// stores what `changed` reports and passes it back with setWidth().
class OvColumnDivider : public QWidget {
    Q_OBJECT
public:
    OvColumnDivider(const QString &label, const QString &identifier, double width, double minimum, double maximum,
                    std::function<void(double)> changed, QWidget *parent = nullptr);
    ~OvColumnDivider() override;

    void setWidth(double width);
    void setRange(double minimum, double maximum);
    ResizeDivider *handle() const { return m_handle; }
    // The handle is hovered or being dragged.
    bool active() const { return m_active; }
    QWidget *overlay() const { return m_overlay; }

    static constexpr int handleWidth = 12;

    QSize sizeHint() const override { return QSize(1, 32); }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    void placeOverlay();

    // Owned by the same parent as the line; whichever goes first takes it along.
    QPointer<QWidget> m_overlay;
    ResizeDivider *m_handle;
    OvMotion *m_highlight;
    bool m_active = false;
};

} // namespace orvane
