#pragma once
// The engine adapter: drives an in-process tailnet engine through its C call table, which a shared
// library of the engine's gives (`load`). No production engine ships in this build (none that joins a
// control server with an auth key and listens and dials in-process exists for Linux without a TUN
// device), so without a table `available()` is false and `start` fails; the loopback stand-in engine's
// library gives the same table in tests and local runs.
#include "TavrinRemote/TailnetCalls.h"
#include "TavrinRemote/TailnetEngine.h"

#include <chrono>

namespace tavrin {

class EmbeddedTailnetEngine : public TailnetEngine {
public:
    // The engine's word in its log category ("remote.<word>").
    static constexpr const char *engineWord = "loopnet";
    static constexpr qsizetype statusLimit = 4 * 1024 * 1024;

    explicit EmbeddedTailnetEngine(const orvane_tailnet_calls *calls = nullptr, std::chrono::milliseconds rewatchDelay = std::chrono::seconds(1));

    bool available() const { return m_calls != nullptr; }
    QCoro::Task<std::shared_ptr<TailnetNodeHandle>> start(TailnetNodeConfiguration configuration) override;

    // An engine library loaded into the process (and kept there): its call table, or null and why not.
    struct Library {
        const orvane_tailnet_calls *calls = nullptr;
        QString error;
    };
    // Loads the engine library at `path` and takes its entry point's table; a failure is logged too.
    static Library load(const QString &path);
    // The engine library a run loads: `standIn` when ORVANE_SERVICES_STANDIN names a loopback address (the
    // services stand-in), else `configured` (empty: none).
    static QString selectedLibrary(const QString &standIn, const QString &configured);
    // The table of the selected library, loaded now; null when none is selected or it cannot be loaded.
    static const orvane_tailnet_calls *selectedCalls(const QString &standIn, const QString &configured);

    // The engine's log lines: crash lines and notable lines as the adapter sees them.
    static bool isPanicLine(const QString &line);
    static bool isNotableLine(const QString &line);

private:
    const orvane_tailnet_calls *m_calls;
    std::chrono::milliseconds m_rewatchDelay;
};

} // namespace tavrin
