#pragma once
#include <QtWidgets/QWidget>

class QLineEdit;
class QPlainTextEdit;

namespace orvane {

// The frame of a text field: the field without its own frame, body font, a canvas plate and a hairline
// border that becomes the 2-point accent ring while the enabled field has focus. A multi-line field gets
// the same frame with 8 points above and below its text.
class OvFieldChrome : public QWidget {
    Q_OBJECT
public:
    explicit OvFieldChrome(QLineEdit *field, QWidget *parent = nullptr);
    explicit OvFieldChrome(QPlainTextEdit *editor, QWidget *parent = nullptr);

    // The single-line field, or nullptr around a multi-line one.
    QLineEdit *field() const { return m_field; }
    // The framed editor, of either kind.
    QWidget *editor() const { return m_editor; }
    // The ring shows: the field has focus and is enabled.
    bool ringShown() const;

    static qreal strokeWidth(bool focused, bool enabled) { return focused && enabled ? 2 : 1; }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void restyle();
    void adopt();

    QLineEdit *m_field = nullptr;
    QWidget *m_editor = nullptr;
};

} // namespace orvane
