#pragma once
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

class QLabel;

namespace orvane {

class OvButton;

// The centred placeholder of a pane with nothing to show: a symbol tile, a title, a detail and, when
// both a title and a callback are given, an action button.
class OvEmptyState : public QWidget {
    Q_OBJECT
public:
    OvEmptyState(const QString &symbol, const QString &title, const QString &detail,
                 std::optional<QString> actionTitle = std::nullopt, std::function<void()> action = {},
                 QWidget *parent = nullptr);

    QLabel *titleLabel() const { return m_title; }
    QLabel *detailLabel() const { return m_detail; }
    OvButton *actionButton() const { return m_action; }

private:
    void restyle();

    QLabel *m_title;
    QLabel *m_detail;
    OvButton *m_action = nullptr;
};

} // namespace orvane
