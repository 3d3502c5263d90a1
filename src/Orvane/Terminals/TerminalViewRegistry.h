#pragma once
#include "OrvanePresentation/Terminals/AppTerminals.h"

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QUuid>

#include <memory>

namespace orvane {

class AgentTerminalController;

// The terminal views of one terminals model, one controller per tab; installs the model's four output
// hooks (prepareOutput, endOutput, releaseView, remoteOutput), each holding the registry weakly.
class TerminalViewRegistry final : public QObject {
    Q_OBJECT
public:
    explicit TerminalViewRegistry(AppTerminals &terminals, QObject *parent = nullptr);
    ~TerminalViewRegistry() override;

    AppTerminals *terminals() const { return m_terminals; }
    // The tab's controller, made with its view on first request; the same one until its view is released.
    AgentTerminalController &controller(const QUuid &tabID);
    AgentTerminalController *existing(const QUuid &tabID) const;
    // The registry serving a terminals model, if one was made for it (GUI thread).
    static TerminalViewRegistry *of(const AppTerminals *terminals);

private:
    void receive(const QUuid &tabID, const QByteArray &bytes);

    QPointer<AppTerminals> m_terminals;
    QHash<QUuid, std::shared_ptr<AgentTerminalController>> m_controllers;
};

} // namespace orvane
