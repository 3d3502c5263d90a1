#pragma once
// Handing an address to the desktop's handler and learning whether it took it. On Linux the handler is
// xdg-open, which starts before it knows: it may end a moment later with "no handler for this address".
#include <QtCore/QUrl>

#include <functional>
#include <type_traits>

namespace platform {

// Opens an address and tells, once and on the calling thread, whether the desktop took it: at once, or
// when its handler has ended. One made from a function answering true or false tells at once.
class AddressOpener {
public:
    using Outcome = std::function<void(bool opened)>;

    AddressOpener() = default;
    template <typename F>
        requires std::is_invocable_v<const F &, const QUrl &, Outcome>
    AddressOpener(F open) : m_open(std::move(open))
    {
    }
    template <typename F>
        requires(std::is_invocable_r_v<bool, const F &, const QUrl &> && !std::is_invocable_v<const F &, const QUrl &, Outcome>)
    AddressOpener(F answer)
        : m_open([answer = std::move(answer)](const QUrl &url, const Outcome &outcome) {
              const bool opened = answer(url);
              if (outcome) outcome(opened);
          })
    {
    }

    // An empty `outcome`: no one waits for the answer.
    void operator()(const QUrl &url, Outcome outcome = {}) const;
    explicit operator bool() const { return bool(m_open); }

private:
    std::function<void(const QUrl &, Outcome)> m_open;
};

// xdg-open, found on the search path, run as a process the caller never waits for: the address was
// taken when it ends with status 0; any other end, or no xdg-open to run, is a refusal. GUI thread.
AddressOpener desktopOpener();

} // namespace platform
