#include "OrvanePresentation/Git/GitServices.h"

#include "OrvaneHarnessCore/Git/GitService.h"
#include "Platform/CoreWork.h"
#include "Platform/HarnessError.h"

namespace orvane {

namespace git_services {

QCoro::Task<GitResponse> executeOnCore(GitServices::Environment environment, GitRequest request, platform::Cancellation caller)
{
    const QMap<QString, QString> variables = co_await environment();
    const platform::Cancellation cancellation;
    const GitService service(variables);
    auto body = [service, request, cancellation] { return service.execute(request, cancellation); };
    GitResponse response = co_await platform::coreWork(cancellation, body, caller);
    // A change stopped by its caller is answered with the state read afterwards and the failure beside
    // it; the caller asked to stop, so it learns of the failure as one.
    if (cancellation.isCancelled() && response.error) throw platform::HarnessError(*response.error);
    co_return response;
}

QCoro::Task<GitResponse> refuse(GitRequest, platform::Cancellation)
{
    throw platform::HarnessError(QStringLiteral("Remote control does not run Git on this computer."));
    co_return GitResponse();
}

} // namespace git_services

GitServices GitServices::production(Environment environment)
{
    if (!environment) environment = loginEnvironment;
    return GitServices{[environment](GitRequest request, platform::Cancellation cancellation) {
        return git_services::executeOnCore(environment, std::move(request), std::move(cancellation));
    }};
}

GitServices GitServices::refusing()
{
    return GitServices{&git_services::refuse};
}

} // namespace orvane
