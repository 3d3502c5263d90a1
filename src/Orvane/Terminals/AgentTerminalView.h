#pragma once
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

namespace orvane {

class AgentTerminalController;
class TerminalEmulatorView;

// Places a tab controller's terminal view in a pane, coloured from the design palette of the current
// appearance. The view stays its controller's: leaving the pane keeps its screen and scrollback.
class AgentTerminalView final : public QWidget {
    Q_OBJECT
public:
    explicit AgentTerminalView(AgentTerminalController &controller, QWidget *parent = nullptr);
    ~AgentTerminalView() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void applyPalette();

    QPointer<AgentTerminalController> m_controller;
    QPointer<TerminalEmulatorView> m_view;
};

} // namespace orvane
