// The newest output of each local terminal, kept and queued for a controlling window.
#include "OrvanePresentation/Remote/TerminalOutputRelay.h"

#include <gtest/gtest.h>

using orvane::TerminalOutputRelay;

TEST(TerminalOutputRelay, KeepsTheNewestBytesAndQueuesOnlySubscribedTabs)
{
    TerminalOutputRelay relay;
    const QUuid tab = QUuid::createUuid(), other = QUuid::createUuid();
    int wakes = 0;
    relay.setWaiter([&] { ++wakes; });
    // Wrapping in uneven pieces keeps exactly the newest 512 KiB, in order.
    QByteArray all;
    for (int i = 0; i < 40; ++i) {
        const QByteArray chunk(20000 + i * 7, char('a' + i % 26));
        all += chunk;
        relay.record(chunk, tab);
    }
    EXPECT_EQ(relay.kept(tab), all.right(TerminalOutputRelay::ringCapacity));
    relay.record(QByteArray(TerminalOutputRelay::ringCapacity + 5, 'z'), other);
    EXPECT_EQ(relay.kept(other), QByteArray(TerminalOutputRelay::ringCapacity, 'z'));
    EXPECT_TRUE(relay.takePending().empty());
    EXPECT_EQ(wakes, 0);

    relay.subscribe(tab);
    relay.record("new", tab);
    relay.record("elsewhere", other);
    relay.reset(tab);
    const auto pending = relay.takePending();
    ASSERT_EQ(pending.size(), 3u);
    EXPECT_EQ(pending[0].bytes, all.right(TerminalOutputRelay::ringCapacity)) << "subscribing replays what is kept";
    EXPECT_EQ(pending[1].bytes, QByteArray("new"));
    EXPECT_TRUE(pending[2].bytes.isEmpty()) << "a reset starts the view over";
    EXPECT_EQ(wakes, 3);
    EXPECT_TRUE(relay.kept(tab).isEmpty());

    relay.record("gone", tab);
    relay.forget(tab);
    EXPECT_TRUE(relay.takePending().empty());
    relay.record("after", tab);
    EXPECT_TRUE(relay.takePending().empty()) << "no longer subscribed";
    EXPECT_EQ(relay.kept(tab), QByteArray("after"));
}
