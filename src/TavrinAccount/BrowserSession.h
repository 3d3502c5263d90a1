#pragma once
// The browser sign-in's page: opened in the desktop's browser, and awaited until the service calls
// back. The callback address starts a second copy of the application through the "orvane-auth"
// scheme handler, which hands it to this copy (`deliver`). One sign-in waits at a time per process.
#include "Platform/Cancellation.h"
#include "Platform/UserError.h"

#include <QCoro/QCoroTask>
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <functional>
#include <optional>

namespace tavrin {

// A browser sign-in whose callback cannot reach this copy; its text says why.
class CallbackUnreachable : public platform::UserError {
public:
    using UserError::UserError;
};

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
    // Over another presenter.
    static Opener opener(Presenter present);
    // What a browser does with the callback address: the desktop starts the scheme handler with it.
    using HandOver = std::function<void(const QString &callback)>;
    // The services stand-in plays the browser: instead of showing the page, asks `approval` (on this
    // machine only) for the sign-in's state and hands the callback it answers to `handOver`. A refused
    // or failed approval ends the wait like a closed page.
    static Opener standInOpener(QUrl approval, HandOver handOver);

    // Why a callback the desktop hands to this copy's scheme handler cannot reach it, if it cannot:
    // a sign-in through the desktop's browser then fails at once with that text (CallbackUnreachable)
    // instead of waiting for a callback that never comes. Process-wide; none by default.
    static void setCallbackProblem(std::optional<QString> problem);
    static std::optional<QString> callbackProblem();

    // A forwarded launch argument: taken as the callback only while a sign-in waits, with its scheme and
    // within the size limit. True when taken; anything else is logged without its query and ignored.
    static bool deliver(const QString &argument);
    static bool waiting();
};

} // namespace tavrin
