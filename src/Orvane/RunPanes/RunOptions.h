#pragma once
#include "OrvaneHarnessCore/Projects/AppScheme.h"
#include "OrvaneHarnessCore/Projects/AppTarget.h"

#include <QtWidgets/QWidget>

#include <optional>

class QComboBox;
class QLabel;

namespace orvane {

class OrvaneAppModel;
class OvButton;

// The scheme and configuration of the next Build and Run, and a fresh reading of the project. Both
// pickers show the model's values and write back only through its select operations.
class RunOptions final : public QWidget {
    Q_OBJECT
public:
    explicit RunOptions(OrvaneAppModel &model, QWidget *parent = nullptr);

    static constexpr int panelWidth = 350;

    // One row of a picker: its title and the value it stands for.
    struct SchemeRow {
        QString title;
        std::optional<QString> schemeID;
        bool operator==(const SchemeRow &) const = default;
    };
    struct ConfigurationRow {
        QString title;
        QString configuration;
        bool operator==(const ConfigurationRow &) const = default;
    };
    // "Select scheme" (none) first, then the schemes in order.
    static QList<SchemeRow> schemeRows(const QList<AppScheme> &schemes);
    // "Select configuration" only while none is chosen, then the target's configurations in order.
    static QList<ConfigurationRow> configurationRows(const std::optional<AppTarget> &target, const QString &configuration);

    QComboBox *schemePicker() const { return m_schemes; }
    QComboBox *configurationPicker() const { return m_configurations; }
    OvButton *refreshProjectButton() const { return m_refresh; }

private:
    void refillSchemes();
    void refillConfigurations();
    void restyle();

    OrvaneAppModel &m_model;
    QList<QLabel *> m_secondaryLabels;
    QComboBox *m_schemes;
    QComboBox *m_configurations;
    QWidget *m_rule;
    OvButton *m_refresh;
    // Set while a picker is refilled from the model, so that the refill never calls the model.
    bool m_refilling = false;
};

} // namespace orvane
