/*
 * Puts a device's request for control to the host user and hands the answer to the coroutine that
 * asked. ask() stores a shared waiter, starts the time limit and posts the presentation of the
 * alert; a button, the timer and dismiss() all lead to finish(), which clears the question's state
 * before it resumes anyone. The waiter in m_continuation marks a question as open, and m_timingOut
 * tells a timeout from a cancellation. A running event loop is needed, since presenting and
 * dismissing are posted to it.
 */
#include "Orvane/Remote/RemoteApprovalPrompt.h"

#include "OrvanePresentation/Remote/RemoteControl.h"
#include "Platform/TaskContext.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

#include <coroutine>

namespace orvane {

// Shared by the waiting coroutine and the prompt, so either may let go of it first. The result
// stays cancelled until resume() stores an answer.
struct RemoteApprovalPrompt::Waiter {
    std::optional<platform::Resumption> resumption;
    Result result = Result::cancelled;
    bool done = false;

    void resume(Result answer)
    {
        result = answer;
        done = true;
        // Posted, not resumed here: the awaiting code runs after the alert's own handler has returned.
        if (resumption) resumption->post();
    }
};

struct RemoteApprovalPrompt::Awaiting {
    std::shared_ptr<Waiter> waiter;
    // An answer that came before the await leaves nothing to wait for, and the coroutine goes on
    // without suspending.
    bool await_ready() const { return waiter->done; }
    void await_suspend(std::coroutine_handle<> handle) { waiter->resumption.emplace(handle); }
    Result await_resume() const { return waiter->result; }
};

namespace {

QWidget *defaultWindow()
{
    if (QWidget *active = QApplication::activeWindow()) return active;
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && widget->windowType() == Qt::Window) return widget;
    return nullptr;
}

} // namespace

RemoteApprovalPrompt::RemoteApprovalPrompt(Timing timing, std::function<QWidget *()> window, QObject *parent)
    : QObject(parent), m_timing(timing), m_window(window ? std::move(window) : std::function<QWidget *()>(defaultWindow))
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &RemoteApprovalPrompt::timerFired);
}

RemoteApprovalPrompt::~RemoteApprovalPrompt()
{
    // Nothing is resumed: the owner outlives every question it asks.
    if (m_alert) {
        // Cut first, so that no signal sent during the deletion reaches a half-destroyed prompt.
        m_alert->disconnect(this);
        delete m_alert.data();
    }
}

QString RemoteApprovalPrompt::messageText(const QString &computerName)
{
    return RemoteComputerName::received(computerName) + QStringLiteral(" wants to control this computer");
}

QString RemoteApprovalPrompt::informativeText(const std::optional<QString> &model, const std::optional<QString> &osVersion, const QString &deviceID)
{
    QStringList parts;
    if (model && !model->isEmpty()) parts << RemoteComputerName::clean(*model);
    if (osVersion && !osVersion->isEmpty()) parts << RemoteComputerName::clean(*osVersion);
    // Eight characters at most: with no model or version, the id "a1b2c3d4e5f6" gives "device
    // a1b2c3d4". Absent parts leave no stray separator.
    if (!deviceID.isEmpty()) parts << QStringLiteral("device ") + RemoteComputerName::clean(deviceID.left(8));
    return parts.join(QStringLiteral(" · "));
}

RemoteApprovalPrompt::Result RemoteApprovalPrompt::resultFor(bool approved, bool denied, bool timingOut)
{
    // A click outranks the timer: an approval counts even while timingOut is set. Without a click
    // the flag alone decides between timedOut and cancelled.
    if (approved) return Result::approve;
    if (denied) return Result::deny;
    return timingOut ? Result::timedOut : Result::cancelled;
}

QCoro::Task<RemoteApprovalPrompt::Result> RemoteApprovalPrompt::ask(QString computerName, std::optional<QString> model,
                                                                    std::optional<QString> osVersion, QString deviceID)
{
    if (m_continuation) co_await dismiss();
    auto waiter = std::make_shared<Waiter>();
    m_continuation = waiter;
    m_message = messageText(computerName);
    m_informative = informativeText(model, osVersion, deviceID);
    m_timer.start(m_timing.limit);
    // By the time the event loop gets here the question may have been dismissed or replaced; the
    // comparison keeps a stale call from showing an alert.
    QTimer::singleShot(0, this, [this, waiter] {
        if (m_continuation == waiter) present();
    });
    // Named before the co_await: g++ 12 destroys a braced temporary inside one twice, and the waiter with it.
    Awaiting awaiting{waiter};
    const Result answer = co_await awaiting;
    co_return answer;
}

void RemoteApprovalPrompt::present()
{
    QWidget *window = m_window();
    auto *alert = new QMessageBox(window);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setObjectName(QStringLiteral("remote-approval"));
    alert->setIcon(QMessageBox::Question);
    alert->setTextFormat(Qt::PlainText);
    alert->setText(m_message);
    if (!m_informative.isEmpty()) alert->setInformativeText(m_informative);
    m_approve = alert->addButton(QStringLiteral("Approve"), QMessageBox::AcceptRole);
    m_approve->setObjectName(QStringLiteral("remote-approval-approve"));
    m_deny = alert->addButton(QStringLiteral("Deny"), QMessageBox::RejectRole);
    m_deny->setObjectName(QStringLiteral("remote-approval-deny"));
    // A name the connecting device chose is on screen: Return must not let it in.
    alert->setDefaultButton(m_deny);
    // Escape counts as a click on Deny, so it gives deny and not cancelled.
    alert->setEscapeButton(m_deny);
    connect(alert, &QDialog::finished, this, [this, alert] {
        if (m_alert != alert) return;
        const QAbstractButton *clicked = alert->clickedButton();
        finish(resultFor(clicked && clicked == m_approve, clicked && clicked == m_deny, m_timingOut));
    });
    m_alert = alert;
    if (window) {
        alert->open(); // window-modal
    } else {
        alert->setWindowModality(Qt::ApplicationModal);
        alert->show();
    }
}

void RemoteApprovalPrompt::timerFired()
{
    if (!m_continuation) return;
    // Set before the close, because the finished handler reads it while done(0) runs.
    m_timingOut = true;
    close();
}

void RemoteApprovalPrompt::close()
{
    if (m_alert) {
        m_alert->done(0); // its finished handler finishes
        return;
    }
    // A question that ends before its posted presentation has no alert, so finish() is called
    // directly.
    if (m_continuation) finish(m_timingOut ? Result::timedOut : Result::cancelled);
}

void RemoteApprovalPrompt::finish(Result result)
{
    m_timer.stop();
    m_timingOut = false;
    if (m_alert) {
        // Without this, closing the alert would emit finished and enter finish() again.
        m_alert->disconnect(this);
        if (m_alert->isVisible()) m_alert->close();
        m_alert.clear();
    }
    m_approve = m_deny = nullptr;
    // Both are moved out before any resumption, so the code that runs next finds no open question
    // and may ask again.
    const std::shared_ptr<Waiter> continuation = std::exchange(m_continuation, nullptr);
    const std::vector<std::shared_ptr<Waiter>> dismissed = std::exchange(m_dismissWaiters, {});
    if (continuation) continuation->resume(result);
    for (const std::shared_ptr<Waiter> &waiter : dismissed) waiter->resume(result);
}

QCoro::Task<> RemoteApprovalPrompt::dismiss()
{
    if (!m_continuation) co_return;
    const auto waiter = std::make_shared<Waiter>();
    // Registered before the close is posted, so that finish() finds it and resumes it.
    m_dismissWaiters.push_back(waiter);
    QTimer::singleShot(0, this, [this] { close(); });
    Awaiting awaiting{waiter};
    co_await awaiting;
}

} // namespace orvane
