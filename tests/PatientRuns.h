#pragma once
// Runs whose debug adapter may take as long to give its first answer as any process event of a test:
// the real debugger loads slowly on a loaded machine (its libraries and scripting read from a disk that
// others keep busy), and a test that is not about that must not fail there.
#include "OrvaneHarnessCore/Runs/RunSession.h"
#include "OrvaneHarnessCore/Runs/RunSessionDependencies.h"
#include "OrvanePresentation/AppModel/AppServices.h"
#include "TestSupport.h"

namespace testing_support {

inline orvane::RunSessionDependencies patientRunDependencies()
{
    orvane::RunSessionDependencies dependencies = orvane::RunSessionDependencies::live();
    dependencies.timings.adapterStart = double(processEventBound.count());
    return dependencies;
}

// The application's live services, their runs started with patientRunDependencies().
inline orvane::AppServices patientServices(orvane::AppServices services)
{
    services.makeRunSession = [](const orvane::AppRunRequest &request) -> std::shared_ptr<orvane::AppRunSession> {
        return orvane::RunSession::make(request, patientRunDependencies());
    };
    return services;
}

} // namespace testing_support
