#pragma once
#include <QtWidgets/QWidget>

class QLabel;

namespace orvane {

class ElidedLabel;
class OvSymbolView;
class OvWorkingMark;

// The face of a launch-bar selector: a symbol, a caption over the current choice, a progress mark while
// the choices are being read, and a chevron, on a rounded surface card.
class LaunchSelectorLabel final : public QWidget {
    Q_OBJECT
public:
    LaunchSelectorLabel(const QString &title, const QString &value, const QString &symbol, bool refreshing,
                        QWidget *parent = nullptr);

    QString title() const;
    QString value() const;
    QString symbol() const;
    bool refreshing() const { return m_refreshing; }
    void setValue(const QString &value);
    void setSymbol(const QString &symbol);
    void setRefreshing(bool refreshing);

    QLabel *titleLabel() const { return m_title; }
    ElidedLabel *valueLabel() const { return m_value; }
    OvSymbolView *symbolView() const { return m_symbol; }
    OvWorkingMark *progress() const { return m_progress; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void restyle();

    OvSymbolView *m_symbol;
    QLabel *m_title;
    ElidedLabel *m_value;
    OvWorkingMark *m_progress;
    bool m_refreshing;
};

} // namespace orvane
