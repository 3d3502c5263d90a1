#pragma once
#include "Platform/AsyncModel.h"

namespace orvane {

// The project details model of the window. This build shows no project details pane yet.
class AppProjectDetails final : public platform::AsyncModel {
    Q_OBJECT
public:
    explicit AppProjectDetails(QObject *parent = nullptr);
    ~AppProjectDetails() override;
};

} // namespace orvane
