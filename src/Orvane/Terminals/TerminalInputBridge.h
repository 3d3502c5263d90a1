#pragma once
#include <QtCore/QByteArray>
#include <QtCore/QObject>

#include <functional>

namespace orvane {

// Carries the bytes a terminal view sends (keys, pastes, the emulator's replies) to the terminals model:
// send() may be called on any thread and always delivers on the GUI thread in a later turn, in order,
// so the model's input handling never runs inside the view's own processing.
class TerminalInputBridge final : public QObject {
    Q_OBJECT
public:
    using Deliver = std::function<void(const QByteArray &bytes)>;

    explicit TerminalInputBridge(Deliver deliver, QObject *parent = nullptr);

    void send(const QByteArray &bytes);

private:
    const Deliver m_deliver;
};

} // namespace orvane
