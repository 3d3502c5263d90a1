#pragma once
#include "OrvanePresentation/Terminals/AppTerminals.h"

#include <QtCore/QByteArray>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QUuid>

namespace orvane {

class AppTerminals;

// The terminal views of the window, one per tab; installs the terminals model's output hooks. This build
// draws no terminal yet, so output that reaches it is dropped.
class TerminalViewRegistry final : public QObject {
    Q_OBJECT
public:
    explicit TerminalViewRegistry(AppTerminals &terminals, QObject *parent = nullptr);
    ~TerminalViewRegistry() override;

    AppTerminals *terminals() const { return m_terminals; }

private:
    void receive(const QUuid &tabID, const QByteArray &bytes);

    QPointer<AppTerminals> m_terminals;
};

} // namespace orvane
