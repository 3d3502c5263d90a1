#pragma once
#include "Platform/AsyncModel.h"

namespace orvane {

// The project details model of the window. This build shows no project details pane yet.
class AppProjectDetails final : public platform::AsyncModel {
    Q_OBJECT
public:
    explicit AppProjectDetails(QObject *parent = nullptr);
    ~AppProjectDetails() override;

    bool quitting() const { return m_quitting; }
    // Marks the model quitting, cancels its tasks and awaits them.
    QCoro::Task<> shutdown();

Q_SIGNALS:
    void quittingChanged();

private:
    bool m_quitting = false;
};

} // namespace orvane
