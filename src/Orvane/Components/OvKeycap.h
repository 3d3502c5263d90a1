#pragma once
#include <QtWidgets/QWidget>

namespace orvane {

// A short text drawn as a keyboard key, in the current foreground colour (no theme of its own).
class OvKeycap : public QWidget {
    Q_OBJECT
public:
    explicit OvKeycap(const QString &text, QWidget *parent = nullptr);

    QString text() const { return m_text; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
};

} // namespace orvane
