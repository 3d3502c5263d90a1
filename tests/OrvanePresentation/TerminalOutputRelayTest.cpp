// The newest output of each local terminal, kept and queued for a controlling window.
#include "OrvanePresentation/Remote/TerminalOutputRelay.h"

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

#include <optional>

using orvane::TerminalOutputRelay;
using Batch = TerminalOutputRelay::Batch;
using Chunk = TerminalOutputRelay::Chunk;

namespace {

// One `next` call; `batch` is set once it returned.
struct RelayCall {
    std::optional<Batch> batch;
    QCoro::Task<> task;
    RelayCall(TerminalOutputRelay &relay, QUuid consumer) : task(run(relay, consumer, batch)) {}
    static QCoro::Task<> run(TerminalOutputRelay &relay, QUuid consumer, std::optional<Batch> &into) { into = co_await relay.next(consumer); }
};

QByteArray relayBytes(qsizetype size, char fill) { return QByteArray(size, fill); }

} // namespace

TEST(TerminalOutputRelay, RingKeepsTheNewestBytes)
{
    const qsizetype capacity = TerminalOutputRelay::ringCapacity;
    struct Case {
        const char *name;
        std::vector<QByteArray> chunks;
        QByteArray kept;
    };
    QByteArray wrapped;
    std::vector<QByteArray> uneven;
    for (int i = 0; i < 40; ++i) {
        uneven.push_back(relayBytes(20000 + i * 7, char('a' + i % 26)));
        wrapped += uneven.back();
    }
    const QByteArray big = relayBytes(100'000, 'x') + relayBytes(500'000, 'y');
    const std::vector<Case> cases = {
        {"empty creates nothing", {QByteArray()}, QByteArray()},
        {"one short of the capacity", {relayBytes(capacity - 1, 'a')}, relayBytes(capacity - 1, 'a')},
        {"two more trim one", {relayBytes(capacity - 1, 'a'), "bc"}, relayBytes(capacity - 2, 'a') + "bc"},
        {"exactly the capacity", {relayBytes(capacity, 'q')}, relayBytes(capacity, 'q')},
        {"600,000 bytes keep the last 524,288", {big}, big.right(capacity)},
        {"uneven pieces wrap in order", uneven, wrapped.right(capacity)},
    };
    for (const Case &c : cases) {
        TerminalOutputRelay relay;
        const QUuid tab = QUuid::createUuid();
        for (const QByteArray &chunk : c.chunks) relay.record(chunk, tab);
        EXPECT_EQ(relay.output(tab), c.kept) << c.name;
    }
}

TEST(TerminalOutputRelay, QueuesOnlySubscribedTabsInOrder)
{
    TerminalOutputRelay relay;
    const QUuid tab = QUuid::createUuid(), other = QUuid::createUuid(), silent = QUuid::createUuid();
    const QUuid consumer = relay.beginConsumer();
    const QByteArray big = relayBytes(600'000, 'b');
    relay.record("before", tab);
    relay.record("unwatched", other);
    relay.record(QByteArray(), tab);
    relay.subscribe(tab);
    relay.subscribe(silent);
    relay.record(big, tab);
    relay.record("elsewhere", other);
    relay.reset(tab);
    relay.reset(other);
    relay.subscribe(tab); // again: its ring after the entries already queued
    relay.record("x", tab);
    RelayCall call(relay, consumer);
    ASSERT_TRUE(call.batch) << "a queue is returned at once";
    const Batch expected = {{tab, "before"}, {silent, QByteArray()}, {tab, big}, {tab, QByteArray()}, {tab, QByteArray()}, {tab, "x"}};
    EXPECT_EQ(*call.batch, expected) << "the subscribed tab's whole 600,000 bytes are queued";
    EXPECT_TRUE(relay.output(other).isEmpty()) << "a reset empties the ring";

    // Unsubscribing and forgetting remove only that tab's entries.
    relay.record("1", tab);
    relay.record("2", silent);
    relay.record("3", tab);
    relay.unsubscribe(tab);
    EXPECT_FALSE(relay.isSubscribed(tab));
    EXPECT_EQ(relay.output(tab), QByteArray("x13")) << "the ring stays";
    relay.forget(silent);
    relay.subscribe(silent);
    relay.record("4", tab);
    RelayCall after(relay, consumer);
    ASSERT_TRUE(after.batch);
    EXPECT_EQ(*after.batch, (Batch{{silent, QByteArray()}})) << "a forgotten tab starts over empty";
    relay.unsubscribeAll();
    EXPECT_FALSE(relay.isSubscribed(silent));
}

TEST(TerminalOutputRelay, ParksOneConsumerAndWakesItOnce)
{
    TerminalOutputRelay relay;
    const QUuid tab = QUuid::createUuid();
    struct Case {
        const char *name;
        std::function<std::optional<QUuid>(TerminalOutputRelay &)> consumer; // the call's identity
        bool parks;
    };
    const std::vector<Case> cases = {
        {"before any consumer", [](TerminalOutputRelay &) { return QUuid::createUuid(); }, false},
        {"after stop", [](TerminalOutputRelay &r) { r.beginConsumer(); r.stop(); return std::optional<QUuid>(); }, false},
        {"an earlier consumer", [](TerminalOutputRelay &r) { const QUuid old = r.beginConsumer(); r.beginConsumer(); return std::optional(old); }, false},
        {"the current one with nothing queued", [](TerminalOutputRelay &r) { return std::optional(r.beginConsumer()); }, true},
    };
    for (const Case &c : cases) {
        TerminalOutputRelay fresh;
        const std::optional<QUuid> consumer = c.consumer(fresh);
        RelayCall call(fresh, consumer.value_or(QUuid::createUuid()));
        EXPECT_EQ(!call.batch.has_value(), c.parks) << c.name;
        if (call.batch) EXPECT_TRUE(call.batch->empty()) << c.name;
        fresh.stop(); // ends a parked call
    }

    const QUuid consumer = relay.beginConsumer();
    relay.subscribe(tab);
    RelayCall drained(relay, consumer);
    RelayCall first(relay, consumer);
    ASSERT_FALSE(first.batch);
    RelayCall second(relay, consumer);
    ASSERT_TRUE(first.batch) << "a second call resumes the first";
    EXPECT_TRUE(first.batch->empty());
    EXPECT_FALSE(second.batch);
    relay.record("live", tab);
    ASSERT_TRUE(second.batch);
    EXPECT_EQ(*second.batch, (Batch{{tab, "live"}}));

    RelayCall parked(relay, consumer);
    ASSERT_FALSE(parked.batch);
    relay.stop();
    ASSERT_TRUE(parked.batch) << "stop wakes a parked consumer";
    EXPECT_TRUE(parked.batch->empty());
    EXPECT_FALSE(relay.isSubscribed(tab));
    EXPECT_EQ(relay.output(tab), QByteArray("live")) << "rings survive stop";
}

TEST(TerminalOutputRelay, AStalledConsumerKeepsTheQueueUnderItsBound)
{
    TerminalOutputRelay relay;
    const QUuid consumer = relay.beginConsumer();
    std::vector<QUuid> tabs;
    for (int i = 0; i < 64; ++i) {
        tabs.push_back(QUuid::createUuid());
        relay.subscribe(tabs.back());
    }
    // 64 tabs printing 16 KiB at a time that nobody takes, until the queue overflows.
    const QByteArray chunk = relayBytes(16 * 1024, 'p');
    qsizetype highest = 0;
    bool overflowed = false;
    for (int round = 0; round < 64 && !overflowed; ++round)
        for (const QUuid &tab : tabs) {
            const qsizetype before = relay.pendingBytes();
            relay.record(chunk, tab);
            highest = std::max(highest, relay.pendingBytes());
            if (relay.pendingBytes() < before) {
                overflowed = true;
                break;
            }
        }
    ASSERT_TRUE(overflowed);
    EXPECT_LE(highest, TerminalOutputRelay::pendingLimit);
    EXPECT_GT(highest, TerminalOutputRelay::pendingLimit - chunk.size()) << "the queue fills up to the bound first";
    // Every watched tab starts over with its newest output, as a new subscription does.
    RelayCall call(relay, consumer);
    ASSERT_TRUE(call.batch);
    ASSERT_EQ(call.batch->size(), tabs.size());
    const qsizetype share = TerminalOutputRelay::pendingLimit / 2 / 64;
    for (const Chunk &entry : *call.batch) {
        EXPECT_TRUE(relay.isSubscribed(entry.tab));
        EXPECT_EQ(entry.bytes, relay.output(entry.tab).right(share));
    }
}
