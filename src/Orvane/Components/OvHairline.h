#pragma once
#include <QtWidgets/QWidget>

namespace orvane {

// A 1-high line across its column in the border colour at `opacity`, following the appearance.
class OvHairline final : public QWidget {
public:
    explicit OvHairline(double opacity, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_opacity;
};

} // namespace orvane
