#pragma once
#include "Platform/Bundle.h"

#include <QtWidgets/QDialog>

namespace orvane {

// "About Orvane": the mark, the name, the version with its build and the distribution channel of the
// program's bundle. A value the bundle lacks reads "unknown", as in the diagnostic log.
class AboutDialog : public QDialog {
    Q_OBJECT
public:
    explicit AboutDialog(const platform::Bundle &bundle, QWidget *parent = nullptr);

    // "Version 1.4 (27)".
    static QString versionLine(const platform::Bundle &bundle);
    // "Channel: direct".
    static QString channelLine(const platform::Bundle &bundle);
};

} // namespace orvane
