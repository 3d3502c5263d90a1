#pragma once
#include <QtWidgets/QLabel>

namespace orvane {

// A label that cuts its text to the width it is given, in the middle by default: one line, or up to a
// line limit with the text broken at any character.
class ElidedLabel final : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(const QString &text = {}, Qt::TextElideMode mode = Qt::ElideMiddle, QWidget *parent = nullptr);

    void setFullText(const QString &text);
    const QString &fullText() const { return m_fullText; }
    int lineLimit() const { return m_lineLimit; }
    void setLineLimit(int lines);
    // While the text is cut, its tooltip is the whole text (and none otherwise).
    void setFullTextTip(bool on);
    bool isElided() const;

    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void elide();
    void cut();

    QString m_fullText;
    Qt::TextElideMode m_mode;
    int m_lineLimit = 1;
    bool m_fullTextTip = false;
};

} // namespace orvane
