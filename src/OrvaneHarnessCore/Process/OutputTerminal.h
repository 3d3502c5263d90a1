#pragma once
#include "OrvaneHarnessCore/Process/AppOutputTerminal.h"

#include "Platform/SerialQueue.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace orvane {

// A raw-mode pseudo-terminal whose secondary side a launched program writes to. Every byte read from
// the primary side goes, in chunks of at most 64 KiB, to `output` on the terminal's own serial queue,
// until finish() or release.
class OutputTerminal final : public AppOutputTerminal {
public:
    using Output = std::function<void(const QByteArray &chunk)>;

    // After a program exits, the pseudo-terminal may still pass on its last bytes a moment later, so
    // finish() reads until the primary has been quiet this long, but never for longer than the limit.
    static constexpr std::chrono::milliseconds defaultQuietWindow{50};
    static constexpr std::chrono::milliseconds defaultFinishLimit{1000};
    static constexpr std::size_t chunkBytes = 65536;
    // A drain the watcher starts reads at most this many chunks before it lets the queue run other
    // work (finish() among it), however fast the program writes.
    static constexpr int drainChunkLimit = 16;

    // Opens, configures and starts reading; throws platform::HarnessError.
    explicit OutputTerminal(Output output, std::chrono::milliseconds quietWindow = defaultQuietWindow,
                            std::chrono::milliseconds finishLimit = defaultFinishLimit);
    // Stops reading and closes both sides if finish() has not. Not to be run on the terminal's queue.
    ~OutputTerminal() override;
    OutputTerminal(const OutputTerminal &) = delete;
    OutputTerminal &operator=(const OutputTerminal &) = delete;

    QString path() const override { return m_path; }
    // Runs on the terminal's queue (in place when called there, else through a synchronous dispatch),
    // so when it returns every byte written before it has been delivered.
    void finish() override;

    // The serial queue that runs every read and every call of `output`.
    platform::SerialQueue &queue() const { return *m_queue; }

private:
    using Clock = std::chrono::steady_clock;

    void finishOnQueue();
    // Reads what is waiting, until the primary would block, `chunkLimit` chunks were read or the
    // deadline has passed.
    void drain(int chunkLimit, Clock::time_point deadline = Clock::time_point::max());
    void watch();
    void requestStop();

    Output m_output;
    std::chrono::milliseconds m_quietWindow;
    std::chrono::milliseconds m_finishLimit;
    std::unique_ptr<platform::SerialQueue> m_queue;
    QString m_path;
    std::vector<char> m_buffer; // used only on the queue
    int m_primary = -1;
    int m_secondary = -1;
    int m_wake = -1; // eventfd that stops the watcher
    bool m_finished = false; // only touched on the queue
    std::atomic<bool> m_stopping{false};
    std::thread m_watcher;
};

} // namespace orvane
