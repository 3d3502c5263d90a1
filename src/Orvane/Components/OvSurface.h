#pragma once
#include <QtWidgets/QWidget>

class QVBoxLayout;

namespace orvane {

// A card: padded content on a rounded surface plate with a hairline border. Its children stay
// separately accessible.
class OvSurface : public QWidget {
    Q_OBJECT
public:
    explicit OvSurface(int padding = 16, QWidget *parent = nullptr);

    int padding() const { return m_padding; }
    // Where the card's content goes.
    QVBoxLayout *contentLayout() const { return m_layout; }
    void addContent(QWidget *content);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_padding;
    QVBoxLayout *m_layout;
};

} // namespace orvane
