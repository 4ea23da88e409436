// The Pager's page-number map against std::unordered_map as a model: random
// inserts, lookups and erases over key sets that collide on purpose (runs of
// adjacent pages, multiples of a large power of two, wrap-around at the end
// of the array), where a wrong backward shift on erase loses or hides keys.
#include <gtest/gtest.h>

#include <random>
#include <unordered_map>

#include "platform/jet/PageMap.h"

namespace tavrel::jet::test {
namespace {

TEST(PageMap, FollowsAModelThroughInsertsLookupsAndErases) {
  struct Keys {
    const char* name;
    std::uint32_t (*pick)(std::mt19937_64&);
  };
  const Keys key_sets[] = {
      {"adjacent pages", [](std::mt19937_64& r) { return static_cast<std::uint32_t>(r() % 300); }},
      {"multiples of 2^16", [](std::mt19937_64& r) { return static_cast<std::uint32_t>((r() % 200) << 16); }},
      {"anywhere below 2^24", [](std::mt19937_64& r) { return static_cast<std::uint32_t>(r() % 0xFFFFFFu); }},
  };
  for (const auto& ks : key_sets) {
    SCOPED_TRACE(ks.name);
    std::mt19937_64 rng(7);
    PageMap<std::uint64_t> map;
    std::unordered_map<std::uint32_t, std::uint64_t> model;
    for (int step = 0; step < 200000; ++step) {
      const std::uint32_t k = ks.pick(rng);
      const unsigned what = static_cast<unsigned>(rng() % 10);
      if (what < 4) {
        bool inserted = false;
        map.get(k, &inserted) = step;
        ASSERT_EQ(inserted, model.count(k) == 0) << step;
        model[k] = step;
      } else if (what < 7) {
        ASSERT_EQ(map.erase(k), model.erase(k) == 1) << step;
      } else {
        const std::uint64_t* v = map.find(k);
        auto m = model.find(k);
        ASSERT_EQ(v != nullptr, m != model.end()) << step;
        if (v) ASSERT_EQ(*v, m->second) << step;
      }
      ASSERT_EQ(map.size(), model.size());
      if (step % 50000 == 0) map.clear(), model.clear();
    }
    std::size_t seen = 0;
    for (const auto& [k, v] : map) {
      ++seen;
      auto m = model.find(k);
      ASSERT_NE(m, model.end());
      EXPECT_EQ(v, m->second);
    }
    EXPECT_EQ(seen, model.size());
  }
}

}  // namespace
}  // namespace tavrel::jet::test
