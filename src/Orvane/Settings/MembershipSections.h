#pragma once
// The account, diagnostics and about sections of the settings, over the services hub.
#include <QtWidgets/QWidget>

namespace orvane {

class ZembraServices;

class MembershipAccountView final : public QWidget {
    Q_OBJECT
public:
    explicit MembershipAccountView(ZembraServices &services, QWidget *parent = nullptr);

private:
    ZembraServices &m_services;
};

class MembershipDiagnosticsView final : public QWidget {
    Q_OBJECT
public:
    explicit MembershipDiagnosticsView(ZembraServices &services, QWidget *parent = nullptr);

private:
    ZembraServices &m_services;
};

class MembershipAboutView final : public QWidget {
    Q_OBJECT
public:
    explicit MembershipAboutView(ZembraServices &services, QWidget *parent = nullptr);

private:
    ZembraServices &m_services;
};

} // namespace orvane
