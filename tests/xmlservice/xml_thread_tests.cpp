// A parsed document read from several threads at once: the attribute map an
// element hands out of itself is made once, by whichever thread asks first,
// and every thread reads the same attributes through it; a list shared by
// the threads hands each its own elements, though it keeps one aside to
// hand out again.

#include "xml_test_support.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace xmltest;

// The main thread collects the elements but does not ask for their attributes, so the first
// GetAttributes call on each one falls to the racing threads.
TEST(XmlThreads, ThreadsAskingTheSameElementsForTheirAttributesAllReadThemWhole) {
  constexpr int kElements = 200;
  constexpr int kThreads = 8;
  std::string text = "<r>";
  for (int e = 0; e < kElements; ++e) {
    text += "<e";
    // Element e has e % 6 + 1 attributes valued e * 10 + a. Element 8 gets a0='80', a1='81' and
    // a2='82'; as a stays below 10, no value occurs twice, and an attribute read from another
    // element shows up.
    for (int a = 0; a <= e % 6; ++a) text += " a" + std::to_string(a) + "='" + std::to_string(e * 10 + a) + "'";
    text += "/>";
  }
  text += "</r>";

  XmlService xml;
  const VYTIDOMDocument_var doc = xml.Doc(text);
  VYTIDOMNodeList_var list;
  ASSERT_EQ(S_OK, Root(doc)->GetChildElements(list));
  // Filled before the threads start and not changed afterwards, so they can index it without a
  // lock.
  std::vector<VYTIDOMNode_var> elements;
  for (int e = 0; e < kElements; ++e) {
    VYTIDOMNode_var node;
    ASSERT_EQ(S_OK, list->Item(static_cast<unsigned int>(e), node));
    elements.push_back(node);
  }

  std::atomic<int> ready{0};
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      // Each thread counts itself in and waits for the rest, so that all eight reach element 0 at
      // about the same time.
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      for (int e = 0; e < kElements; ++e) {
        VYTIDOMNamedNodeMap_var map;
        unsigned int n = 0;
        if (FAILED(elements[e]->GetAttributes(map)) || !map || FAILED(map->GetLength(n)) ||
            n != static_cast<unsigned int>(e % 6 + 1)) {
          // A missing map or a wrong count is one error, and its attributes are not read.
          wrong.fetch_add(1);
          continue;
        }
        for (unsigned int a = 0; a < n; ++a) {
          VYTUnicodeString name, value;
          if (FAILED(map->GetItemNameAndValue(a, name, value)) || S(name) != "a" + std::to_string(a) ||
              S(value) != std::to_string(e * 10 + static_cast<int>(a))) {
            wrong.fetch_add(1);
          }
        }
      }
    });
  }
  // The threads use this function's locals by reference, so they must end before it returns and
  // before `wrong` is judged.
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(0, wrong.load());
}

TEST(XmlThreads, ThreadsWalkingOneListEachGetTheElementsTheyAskFor) {
  constexpr int kElements = 500;
  constexpr int kThreads = 8;
  std::string text = "<r>";
  // The line break puts a text node after each element, so item e of the element list is not child
  // e of the root.
  for (int e = 0; e < kElements; ++e) text += "<e" + std::to_string(e) + " v='" + std::to_string(e) + "'/>\n";
  text += "</r>";

  XmlService xml;
  const VYTIDOMDocument_var doc = xml.Doc(text);
  VYTIDOMNodeList_var list;
  ASSERT_EQ(S_OK, Root(doc)->GetChildElements(list));

  std::atomic<int> ready{0};
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // `t` is captured by value because the loop changes it while the threads run.
    threads.emplace_back([&, t] {
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      VYTIDOMNode_var kept;  // some threads hold every other element a while
      std::string keptName;
      for (int round = 0; round < 4; ++round) {
        for (int e = 0; e < kElements; ++e) {
          // Let go at the end of each pass, which gives the list the chance to hand the same
          // component out again, perhaps to another thread.
          VYTIDOMNode_var node;
          VYTUnicodeString name, value;
          VYTIDOMNamedNodeMap_var map;
          if (FAILED(list->Item(static_cast<unsigned int>(e), node)) || FAILED(node->GetNodeName(name)) ||
              FAILED(node->GetAttributes(map)) || !map || FAILED(map->GetItemNameAndValue(0, name, value)) ||
              S(value) != std::to_string(e)) {
            wrong.fetch_add(1);
          }
          // Threads 1, 3, 5 and 7 hold the odd elements. Thread 1 keeps e3 at e = 3 and, at e = 4,
          // checks that it is still named e3 although the list has moved on; e499 is held into the
          // next round.
          if (t % 2 && e % 2) {
            kept = node;
            keptName = "e" + std::to_string(e);
          }
          if (kept) {
            VYTUnicodeString now;
            if (FAILED(kept->GetNodeName(now)) || S(now) != keptName) wrong.fetch_add(1);
          }
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(0, wrong.load());
}
