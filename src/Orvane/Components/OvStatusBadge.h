#pragma once
#include "Orvane/Components/OvTheme.h"

#include <QtWidgets/QWidget>

namespace orvane {

// A compact status label: a dot (or the fault symbol) and a short text, in one of five tones.
class OvStatusBadge : public QWidget {
    Q_OBJECT
public:
    enum class Kind { neutral, active, success, warning, fault };

    OvStatusBadge(const QString &text, Kind kind, QWidget *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    Kind kind() const { return m_kind; }
    void setKind(Kind kind);

    static QColor tone(Kind kind, const OvTheme &theme);
    // Clear for neutral, the tone at 0.28 otherwise.
    static QColor outline(Kind kind, const OvTheme &theme);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    Kind m_kind;
};

} // namespace orvane
