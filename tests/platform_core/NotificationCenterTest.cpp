#include "platform/core/NotificationCenter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>
#include <vector>

using platform::Notification;
using platform::NotificationCenter;
using platform::Observation;

namespace {

struct Poster {
    int id;
};

TEST(NotificationCenter, FiltersByNameAndObject)
{
    NotificationCenter center;
    Poster a{1}, b{2};
    std::vector<QString> seen;
    auto any = center.addObserver("dddd", nullptr, [&](const Notification& n) {
        seen.push_back("any:" + n.name() + (n.object() == &a ? "/a" : n.object() == &b ? "/b" : "/-"));
    });
    auto onlyA = center.addObserver("dddd", &a, [&](const Notification& n) {
        seen.push_back("onlyA:" + n.name());
    });
    auto everyName = center.addObserver(QString(), nullptr, [&](const Notification& n) {
        seen.push_back("every:" + n.name());
    });

    center.post("dddd", &a);
    center.post("dddd", &b);
    center.post("dddd");
    center.post("ddcd", &a);

    const std::vector<QString> expected{
        "any:dddd/a", "onlyA:dddd", "every:dddd",  //
        "any:dddd/b", "every:dddd",                //
        "any:dddd/-", "every:dddd",                //
        "every:ddcd"};
    EXPECT_EQ(seen, expected);
}

TEST(NotificationCenter, CarriesUserInfoAndPayload)
{
    NotificationCenter center;
    QVariantMap got;
    QVariant payload;
    auto obs = center.addObserver("qnbpn", nullptr, [&](const Notification& n) {
        got = n.userInfo();
        payload = n.payload();
    });
    center.post("qnbpn", nullptr, {{"p", 42}}, QVariant(QStringLiteral("boxed")));
    EXPECT_EQ(got.value("p").toInt(), 42);
    EXPECT_EQ(payload.toString(), "boxed");
}

TEST(NotificationCenter, RemovedOrDestroyedObservationGetsNothing)
{
    NotificationCenter center;
    int removed = 0, destroyed = 0, moved = 0;
    Observation kept;
    {
        auto r = center.addObserver("x", nullptr, [&](const Notification&) { ++removed; });
        auto d = center.addObserver("x", nullptr, [&](const Notification&) { ++destroyed; });
        auto m = center.addObserver("x", nullptr, [&](const Notification&) { ++moved; });
        center.post("x");
        r.remove();
        EXPECT_FALSE(r.isActive());
        kept = std::move(m);
        EXPECT_FALSE(m.isActive());
        EXPECT_TRUE(kept.isActive());
    }
    center.post("x");
    EXPECT_EQ(removed, 1);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(moved, 2);  // survives the move
}

TEST(NotificationCenter, HandlersMayRemoveAddAndPostDuringDelivery)
{
    NotificationCenter center;
    std::vector<QString> seen;
    Observation second;
    Observation added;
    Observation first = center.addObserver("x", nullptr, [&](const Notification&) {
        seen.push_back("first");
        first.remove();   // itself
        second.remove();  // a later observer of this same post
        added = center.addObserver("x", nullptr, [&](const Notification&) { seen.push_back("added"); });
        center.post("y");
    });
    second = center.addObserver("x", nullptr, [&](const Notification&) { seen.push_back("second"); });
    auto y = center.addObserver("y", nullptr, [&](const Notification&) { seen.push_back("y"); });

    center.post("x");
    EXPECT_EQ(seen, (std::vector<QString>{"first", "y"}));  // "added" joins from the next post
    seen.clear();
    center.post("x");
    EXPECT_EQ(seen, (std::vector<QString>{"added"}));
}

TEST(NotificationCenter, ObservationOutlivingCentreIsHarmless)
{
    Observation obs;
    {
        NotificationCenter center;
        obs = center.addObserver("x", nullptr, [](const Notification&) {});
    }
    EXPECT_FALSE(obs.isActive());
    obs.remove();
}

TEST(NotificationCenter, PostFromWorkerIsDeliveredOnThatThread)
{
    NotificationCenter center;
    std::optional<std::thread::id> deliveredOn;
    auto obs = center.addObserver("ddcd", nullptr, [&](const Notification&) { deliveredOn = std::this_thread::get_id(); });
    std::thread::id workerId;
    std::thread worker([&] {
        workerId = std::this_thread::get_id();
        center.post("ddcd");
    });
    worker.join();
    ASSERT_TRUE(deliveredOn.has_value());
    EXPECT_EQ(*deliveredOn, workerId);
}

// After remove() returns on another thread, a poster may finish a delivery it
// had already begun, but never begins a new one.
TEST(NotificationCenter, RemoveFromAnotherThreadStopsNewDeliveries)
{
    NotificationCenter center;
    std::atomic<int> calls{0};
    std::atomic<bool> inHandler{false};
    std::atomic<bool> release{false};
    std::atomic<bool> removedFlag{false};
    std::atomic<int> callsAfterRemove{0};
    auto obs = center.addObserver("x", nullptr, [&](const Notification&) {
        if (removedFlag.load())
            ++callsAfterRemove;
        ++calls;
        inHandler = true;
        if (calls.load() == 1) {
            while (!release.load())
                std::this_thread::yield();
        }
    });
    std::atomic<bool> stop{false};
    std::thread poster([&] {
        while (!stop.load())
            center.post("x");
    });
    while (!inHandler.load())
        std::this_thread::yield();
    // The poster is parked inside its first delivery while we remove.
    obs.remove();
    removedFlag = true;
    release = true;
    for (int i = 0; i < 1000; ++i)
        std::this_thread::yield();
    stop = true;
    poster.join();
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(callsAfterRemove.load(), 0);
}

TEST(NotificationCenter, ConcurrentAddRemovePostStress)
{
    NotificationCenter center;
    std::atomic<int> delivered{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i) {
                auto obs = center.addObserver("s", nullptr, [&](const Notification&) { ++delivered; });
                center.post("s", &t);
                if (i % 2)
                    obs.remove();
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_GE(delivered.load(), 4 * 500);  // each post reaches at least its own observer
    center.post("s");
    SUCCEED();
}

TEST(NotificationCenter, DefaultCenterIsOneInstance)
{
    EXPECT_EQ(&NotificationCenter::defaultCenter(), &NotificationCenter::defaultCenter());
}

}  // namespace
