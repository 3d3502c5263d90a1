#pragma once
// The check that a client's size cap ends a download on the network side: against a server that sends
// 512 MiB chunked, and one that announces 100 MiB, the request fails with the client's cap error, the
// server has written less than four caps when the connection closes, and resident memory grows by less
// than two caps. Each bound has a fixed allowance besides: the kernel's socket buffers hold a few MiB
// the client never read, and a busy machine's threads and allocator arenas cost about a MiB, which
// would decide the test at a 1 MiB cap. Run it in a process of its own (runTestAlone), so freed memory
// is given back at once.
#include "helpers/FloodingHttpServer.h"
#include "helpers/ResidentMemory.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace testing_support {

// `request` sends one request to the server at `base` and answers how it ended.
inline void expectCapEndsTheDownload(qint64 cap, const std::string &capFailure, const std::function<std::string(const QUrl &base)> &request)
{
    using namespace std::chrono_literals;
    constexpr qint64 socketBuffers = 8 * 1024 * 1024;
    constexpr qint64 processOverhead = 4 * 1024 * 1024;
    struct Case {
        const char *what;
        FloodingHttpServer::Mode mode;
    };
    for (const Case &c : {Case{"512 MiB chunked", FloodingHttpServer::Mode::chunked}, Case{"100 MiB announced", FloodingHttpServer::Mode::promisedLength}}) {
        SCOPED_TRACE(c.what);
        // Once before measuring: what the first request of a kind costs (threads, caches) is not the body's.
        FloodingHttpServer first({.mode = c.mode});
        request(first.url(QString()));

        FloodingHttpServer server({.mode = c.mode});
        const ResidentGrowth growth;
        ASSERT_TRUE(growth.ready()) << "/proc/self/clear_refs cannot be written";
        EXPECT_EQ(request(server.url(QString())), capFailure);
        const qint64 grown = growth.grown();
        const std::optional<std::vector<qint64>> written = server.writtenOnClosedConnections(1, 30s);
        ASSERT_TRUE(written.has_value()) << "the connection stayed open";
        EXPECT_LT(written->front(), 4 * cap + socketBuffers) << "bytes the server wrote";
        EXPECT_LT(grown, 2 * cap + processOverhead) << "growth of resident memory";
    }
}

} // namespace testing_support
