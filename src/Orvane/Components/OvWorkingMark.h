#pragma once
#include "Orvane/Components/OvAccessible.h"
#include "Orvane/Components/OvTheme.h"

#include <QtWidgets/QWidget>

class QTimer;

namespace orvane {

// The busy mark: a spinner in the accent colour, or the static dotted circle when motion is reduced.
// Also every small progress indicator of the window (`Size::small`). Hidden from accessibility: its
// container says what is going on.
class OvWorkingMark : public QWidget, public OvAccessibleSource {
    Q_OBJECT
public:
    enum class Size { mini, small };
    static constexpr int spokes = 8;
    static constexpr int stepMilliseconds = 90;

    explicit OvWorkingMark(OvTheme theme, QWidget *parent = nullptr, Size size = Size::mini);

    OvTheme theme() const { return m_theme; }
    void setTheme(OvTheme theme);
    // The spinner turns (shown, motion on).
    bool spinning() const;

    QSize sizeHint() const override;
    QAccessible::Role ovAccessibleRole() const override { return QAccessible::Animation; }
    bool ovAccessibleHidden() const override { return true; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void followMotion();

    OvTheme m_theme;
    Size m_size;
    QTimer *m_timer;
    int m_phase = 0;
};

} // namespace orvane
