// First type queries of all nine classes from many threads at once: each
// class is registered with exactly one call of the modeler, and everyone
// gets the same metaclass. Only test of its executable, so that no class is
// registered before it starts.
#include "ComponentClassTable.h"
#include "VYTBaseUnknown_var.h"
#include "VYTObjectModelerDiagnostics.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

constexpr int kThreadsPerClass = 6;

TEST(ComponentRegistrationRace, ConcurrentFirstQueriesRegisterEachClassOnce) {
  const std::vector<ComponentClass> classes = AllComponentClasses();
  std::vector<VYTBaseUnknown_var> instances;  // making instances registers nothing
  for (const ComponentClass& c : classes) {
    ASSERT_EQ(om_RetrieveMetaObjectCallCount(c.name), 0) << c.name;
    VYTBaseUnknown_var instance;
    instance.Attach(c.make());
    instances.push_back(instance);
  }
  for (const ComponentClass& c : classes) ASSERT_EQ(om_RetrieveMetaObjectCallCount(c.name), 0) << c.name;

  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  const int total = static_cast<int>(classes.size()) * kThreadsPerClass;
  std::vector<VYTMetaClass*> seen(total, nullptr);
  std::vector<const char*> names(total, nullptr);
  std::vector<std::thread> threads;
  for (int t = 0; t < total; ++t)
    threads.emplace_back([&, t] {
      const size_t k = static_cast<size_t>(t) % classes.size();
      const ComponentClass& c = classes[k];
      VYTBaseUnknown* instance = instances[k].get();
      ++ready;
      while (!go) std::this_thread::yield();
      // Each entry point may be the one that registers.
      switch (t / static_cast<int>(classes.size()) % 5) {
        case 0: names[t] = c.className(); break;
        case 1: names[t] = instance->IsA(); break;
        case 2: (void)c.classId(); break;
        case 3: (void)instance->IsAKindOf(c.baseName); break;
        default: seen[t] = instance->GetMetaObject(); break;
      }
      if (!seen[t]) seen[t] = c.metaObject();
    });
  while (ready < total) std::this_thread::yield();
  go = true;
  for (std::thread& t : threads) t.join();

  for (int t = 0; t < total; ++t) {
    const ComponentClass& c = classes[static_cast<size_t>(t) % classes.size()];
    EXPECT_EQ(seen[t], c.metaObject()) << c.name;
    if (names[t]) {
      EXPECT_STREQ(names[t], c.name);
    }
  }
  for (const ComponentClass& c : classes) EXPECT_EQ(om_RetrieveMetaObjectCallCount(c.name), 1) << c.name;
}

}  // namespace
