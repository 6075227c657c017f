/*
 * Checks StateRegistry, which holds at most one value of each type: the first value managed for a
 * type is kept and later ones are refused, move-only values are owned, values are destroyed newest
 * first when the registry goes, and lookups from several threads stay valid while another type is
 * added.
 */
#include "shell/state_registry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tovira::shell {
namespace {

struct Counter {
    // Shared so every copy of a Counter increments the same atomic.
    std::shared_ptr<std::atomic<int>> hits;
};

TEST(StateRegistry, KeepsTheFirstValueOfEachType) {
    StateRegistry states;
    EXPECT_EQ(states.get<std::string>(), nullptr);

    EXPECT_TRUE(states.manage(std::string("first")));
    // A second string is refused and the first stays.
    EXPECT_FALSE(states.manage(std::string("second")));
    EXPECT_TRUE(states.manage(42));

    ASSERT_NE(states.get<std::string>(), nullptr);
    EXPECT_EQ(*states.get<std::string>(), "first");
    EXPECT_EQ(*states.get<int>(), 42);
    // Lookup is by exact type, so the managed int does not answer for long.
    EXPECT_EQ(states.get<long>(), nullptr);
}

TEST(StateRegistry, HoldsMoveOnlyValuesAndReleasesThemWithTheRegistry) {
    auto alive = std::make_shared<int>(1);
    std::weak_ptr<int> watch = alive;
    {
        StateRegistry states;
        // A unique_ptr can only be moved in; after the move the registry holds the only reference
        // to the int.
        EXPECT_TRUE(states.manage(std::make_unique<std::shared_ptr<int>>(std::move(alive))));
        EXPECT_FALSE(watch.expired());
    }
    EXPECT_TRUE(watch.expired());
}

TEST(StateRegistry, ReleasesTheNewestStateFirst) {
    std::vector<std::string> released;
    struct Noisy {
        std::vector<std::string>* log;
        std::string name;
        Noisy(std::vector<std::string>* to, std::string called)
            : log(to), name(std::move(called)) {}
        // The moved-from object loses its log pointer, so temporaries log nothing when destroyed
        // and only the registry's copies record their release.
        Noisy(Noisy&& other) noexcept : log(std::exchange(other.log, nullptr)), name(other.name) {}
        ~Noisy() {
            if (log) log->push_back(name);
        }
    };
    // Two distinct types, since the registry would refuse a second value of the same type.
    struct First : Noisy {
        using Noisy::Noisy;
    };
    struct Second : Noisy {
        using Noisy::Noisy;
    };
    {
        StateRegistry states;
        states.manage(First(&released, "first"));
        states.manage(Second(&released, "second"));
    }
    EXPECT_EQ(released, (std::vector<std::string>{"second", "first"}));
}

TEST(StateRegistry, LooksUpFromManyThreadsWhileOtherTypesAreManaged) {
    StateRegistry states;
    ASSERT_TRUE(states.manage(Counter{std::make_shared<std::atomic<int>>(0)}));

    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i) {
        readers.emplace_back([&states] {
            // Four readers of 1000 increments each must add up to exactly 4000.
            for (int n = 0; n < 1000; ++n) ++*states.get<Counter>()->hits;
        });
    }
    // Managed while the readers run; the Counter they look up must stay reachable throughout.
    states.manage(std::string("late"));
    for (auto& reader : readers) reader.join();
    EXPECT_EQ(*states.get<Counter>()->hits, 4000);
    EXPECT_EQ(*states.get<std::string>(), "late");
}

}  // namespace
}  // namespace tovira::shell
