#pragma once
#include "Orvane/Components/OvAccessible.h"
#include "Orvane/Components/OvTheme.h"
#include "OrvanePresentation/AppModel/ProjectIconImage.h"

#include <QtWidgets/QWidget>

#include <optional>

namespace orvane {

// A project's icon in a small rounded tile: the icon image when there is one, else the name's first
// letter in upper case, coloured by whether the project is selected. Hidden from accessibility.
class ProjectIconTile final : public QWidget, public OvAccessibleSource {
    Q_OBJECT
public:
    static constexpr int side = 30;

    ProjectIconTile(std::optional<ProjectIconImage> icon, QString name, bool selected, OvTheme theme, QWidget *parent = nullptr);

    QString letter() const;
    QSize sizeHint() const override { return QSize(side, side); }
    QAccessible::Role ovAccessibleRole() const override { return QAccessible::Graphic; }
    bool ovAccessibleHidden() const override { return true; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<ProjectIconImage> m_icon;
    QString m_name;
    bool m_selected;
    OvTheme m_theme;
};

} // namespace orvane
