#pragma once
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

class QLabel;

namespace orvane {

class OvButton;
class OvSymbolView;
struct OvTheme;

// The inline banner for faults, successes and warnings: symbol, message (plain, selectable), an
// optional action and an optional dismiss button. Spans the full width it is offered.
class OvNotice : public QWidget {
    Q_OBJECT
public:
    struct Action {
        QString title;
        std::function<void()> perform;
    };

    OvNotice(const QString &text, bool fault, bool success, std::optional<Action> action = std::nullopt,
             std::function<void()> dismiss = {}, QWidget *parent = nullptr);

    QString text() const;
    bool fault() const { return m_fault; }
    bool success() const { return m_success; }

    // A fault wins over a success; neither is a warning.
    static QColor tint(const OvTheme &theme, bool fault, bool success);
    static QString symbolName(bool fault, bool success);

    QLabel *textLabel() const { return m_text; }
    OvButton *actionButton() const { return m_action; }
    OvButton *dismissButton() const { return m_dismiss; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void restyle();

    bool m_fault;
    bool m_success;
    OvSymbolView *m_symbol;
    QLabel *m_text;
    OvButton *m_action = nullptr;
    OvButton *m_dismiss = nullptr;
};

} // namespace orvane
