#pragma once
#include <QtWidgets/QWidget>

class QLineEdit;

namespace orvane {

// The frame of a single-line text field: the field without its own frame, body font, a canvas plate
// and a hairline border that becomes the 2-point accent ring while the enabled field has focus.
class OvFieldChrome : public QWidget {
    Q_OBJECT
public:
    explicit OvFieldChrome(QLineEdit *field, QWidget *parent = nullptr);

    QLineEdit *field() const { return m_field; }
    // The ring shows: the field has focus and is enabled.
    bool ringShown() const;

    static qreal strokeWidth(bool focused, bool enabled) { return focused && enabled ? 2 : 1; }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void restyle();

    QLineEdit *m_field;
};

} // namespace orvane
