#pragma once
// The browser sign-in's page: opened in the desktop's browser, and awaited until the service calls
// back. The callback address starts a second copy of the application through the "orvane-auth"
// scheme handler, which hands it to this copy (`deliver`). One sign-in waits at a time per process.
#include "Platform/Cancellation.h"

#include <QCoro/QCoroTask>
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <functional>
#include <optional>

namespace tavrin {

class BrowserSession {
public:
    using Opener = std::function<QCoro::Task<std::optional<QString>>(QUrl address, QString scheme, platform::Cancellation cancellation)>;
    // Shows the address; false when it could not be shown.
    using Presenter = std::function<bool(const QUrl &address)>;

    static constexpr qsizetype maximumCallbackBytes = 2'048;

    // The callback address, or nothing when `cancellation` ended the wait. Fails with
    // TavrinError::invalidResponse when the page cannot be shown or another sign-in waits.
    static QCoro::Task<std::optional<QString>> open(QUrl address, QString scheme, platform::Cancellation cancellation, Presenter present);
    // `open` with the desktop's browser.
    static Opener opener();
    // Over another presenter (the services stand-in's approval).
    static Opener opener(Presenter present);

    // A forwarded launch argument: taken as the callback only while a sign-in waits, with its scheme and
    // within the size limit. True when taken; anything else is logged without its query and ignored.
    static bool deliver(const QString &argument);
    static bool waiting();
};

} // namespace tavrin
