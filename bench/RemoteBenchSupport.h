#pragma once
// What the remote-control benches share: running a task to its end on the event loop, and a host and
// a controller joined by one connection over the loopback stand-in tailnet engine.
#include "BenchSupport.h"
#include "TailnetStandIn.h"
#include "TavrinRemote/EmbeddedTailnetEngine.h"
#include "TavrinRemote/RemoteConnection.h"

#include <QCoro/QCoroTask>
#include <QtCore/QDir>
#include <QtCore/QString>

#include <memory>
#include <optional>

namespace bench {

template <typename T>
T run(QCoro::Task<T> task)
{
    std::optional<T> result;
    auto body = [&]() -> QCoro::Task<> { result = co_await std::move(task); };
    auto running = body();
    waitUntil([&] { return result.has_value(); });
    return *result;
}

// Two stand-in nodes under `folder`; the host listens on `port` and the controller dials it. Holds the
// engine, the nodes and the listener for as long as the connection is used.
struct StandInLink {
    tavrin::EmbeddedTailnetEngine engine{orvane::tailnet::standInCalls()};
    std::shared_ptr<tavrin::TailnetNodeHandle> controllerNode;
    std::shared_ptr<tavrin::TailnetNodeHandle> hostNode;
    std::shared_ptr<tavrin::TailnetListenerHandle> listener;
    std::shared_ptr<tavrin::RemoteConnection> dialled;
    std::shared_ptr<tavrin::RemoteConnection> accepted;

    StandInLink(const QString &folder, quint16 port)
    {
        controllerNode = start(folder, QStringLiteral("controller"));
        hostNode = start(folder, QStringLiteral("host"));
        listener = run(hostNode->listen(QStringLiteral("tcp"), port));
        const QString address = QStringLiteral("127.77.0.2");
        dialled = run(controllerNode->dial(QStringLiteral("tcp"), address + QLatin1Char(':') + QString::number(port), address));
        accepted = run(listener->accept());
    }

private:
    std::shared_ptr<tavrin::TailnetNodeHandle> start(const QString &folder, const QString &name)
    {
        // Named before the co_await: g++ 12 destroys a braced temporary inside one twice.
        const tavrin::TailnetNodeConfiguration configuration{name, QDir(folder).filePath(name), QStringLiteral("lakey-bench"),
                                                             QStringLiteral("http://127.0.0.1:9/api"), false};
        return run([this, configuration]() -> QCoro::Task<std::shared_ptr<tavrin::TailnetNodeHandle>> {
            auto node = co_await engine.start(configuration);
            co_await node->up();
            co_return node;
        }());
    }
};

} // namespace bench
