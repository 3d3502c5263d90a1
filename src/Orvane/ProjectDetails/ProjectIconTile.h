#pragma once
#include "Orvane/Components/OvAccessible.h"
#include "Orvane/Components/OvTheme.h"
#include "OrvanePresentation/AppModel/ProjectIconImage.h"

#include <QtWidgets/QWidget>

#include <optional>

namespace orvane {

// A project's icon in the rail: the icon image, 27 points across its body (so an icon whose artwork
// fills less of its canvas is drawn larger and overhangs the 30 × 32 frame), cut to 6-point corners
// unless it is shaped; without one, the name's first character upper-cased on a raised plate, in the
// accent colour when the project is selected. Hidden from accessibility.
class ProjectIconTile final : public QWidget, public OvAccessibleSource {
    Q_OBJECT
public:
    static constexpr int frameWidth = 30;
    static constexpr int frameHeight = 32;

    ProjectIconTile(std::optional<ProjectIconImage> icon, QString name, bool selected, OvTheme theme, QWidget *parent = nullptr);

    // The first grapheme cluster of the name, upper-cased; empty for an empty name.
    QString letter() const;
    // The side of the icon image: 27 / max(0.5, bodyWidth).
    static double iconSide(double bodyWidth);
    // The whole tile, overhang included: the frame centred on a canvas large enough for the icon.
    QImage picture(qreal devicePixelRatio = 1) const;

    QSize sizeHint() const override { return QSize(frameWidth, frameHeight); }
    QAccessible::Role ovAccessibleRole() const override { return QAccessible::Graphic; }
    bool ovAccessibleHidden() const override { return true; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // Draws the tile with its frame's centre at `centre`.
    void draw(QPainter &painter, QPointF centre) const;

    std::optional<ProjectIconImage> m_icon;
    QString m_name;
    bool m_selected;
    OvTheme m_theme;
};

} // namespace orvane
