// Threads and the service: one parsed document read from several threads at
// once (lists and maps are made by whichever thread asks first) while other
// threads take, pass on and release handles into it, the last of them
// freeing it; and separate documents parsed, changed and written at once.

#include "XmlTestSupport.h"

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace xmltest;

namespace {

// A document of `count` elements, each with a few attributes, text, a
// comment and a child of its own.
std::string SharedText(int count) {
  std::string text = "<r version='1'>\n";
  for (int e = 0; e < count; ++e) {
    const std::string n = std::to_string(e);
    text += "<e" + std::to_string(e % 7) + " id='" + n + "'";
    for (int a = 0; a < e % 5; ++a) text += " a" + std::to_string(a) + "='" + n + "." + std::to_string(a) + "'";
    text += ">text " + n + "<!--c" + n + "--><k v='" + n + "'/></e" + std::to_string(e % 7) + ">\n";
  }
  return text + "</r>";
}

// Everything a reader can see of the tree under `node`, through the calls
// the library uses: lists, maps, names, values, casts and GetAttribute.
// Empty when a call failed.
std::string ReadAll(const VYTIDOMNode_var& node) {
  std::string out;
  VYTUnicodeString name, value;
  if (FAILED(node->GetNodeName(name)) || FAILED(node->GetNodeValue(value))) return std::string();
  out += S(name) + "=" + S(value) + "[";
  VYTIDOMNamedNodeMap_var map;
  if (FAILED(node->GetAttributes(map))) return std::string();
  const VYTIDOMElement_var element = node;
  if (map) {
    unsigned int n = 0;
    if (FAILED(map->GetLength(n))) return std::string();
    for (unsigned int i = 0; i < n; ++i) {
      VYTIDOMNode_var a;
      VYTUnicodeString an, av, byName;
      if (FAILED(map->Item(i, a)) || FAILED(a->GetNodeName(an)) || FAILED(a->GetNodeValue(av))) return std::string();
      if (!element || element->GetAttribute(an, byName) != S_OK || byName != av) return std::string();
      out += S(an) + ":" + S(av) + " ";
    }
  }
  out += "]{";
  VYTIDOMNodeList_var list;
  unsigned int n = 0;
  if (FAILED(node->GetChildNodes(list)) || !list || FAILED(list->GetLength(n))) return std::string();
  for (unsigned int i = 0; i < n; ++i) {
    VYTIDOMNode_var child;
    if (FAILED(list->Item(i, child))) return std::string();
    if (const VYTIDOMText_var text = child) {
      VYTUnicodeString data;
      if (FAILED(text->GetData(data))) return std::string();
    }
    const std::string inner = ReadAll(child);
    if (inner.empty()) return std::string();
    out += inner;
  }
  return out + "}";
}

TEST(XmlThreads, ReadersShareOneDocumentWhileOthersTakeAndReleaseHandles) {
  constexpr int kElements = 300;
  constexpr int kReaders = 4;
  constexpr int kHolders = 4;
  const std::string text = SharedText(kElements);
  VYTError::VYTCleanLastError();
  const int64_t start = om_LiveComponentCount();
  {
    XmlService xml;
    // What every reader must see, read from a document of its own so that the
    // shared one has no list or map made yet.
    const std::string expected = ReadAll(VYTIDOMNode_var(xml.Doc(text).get()));
    ASSERT_FALSE(expected.empty());
    VYTIDOMDocument_var shared = xml.Doc(text);
    ASSERT_TRUE(shared);

    std::atomic<int> ready{0};
    std::atomic<int> wrong{0};
    // Handles passed from the thread that took them to one that drops them.
    std::mutex mailboxLock;
    std::vector<VYTIDOMNode_var> mailbox;

    auto waitForAll = [&] {
      ready.fetch_add(1);
      while (ready.load() < kReaders + kHolders + 1) std::this_thread::yield();
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kReaders; ++t) {
      VYTIDOMNode_var mine(shared.get());  // each reader holds the document itself
      threads.emplace_back([&, mine] {
        waitForAll();
        for (int round = 0; round < 3; ++round) {
          if (ReadAll(mine) != expected) wrong.fetch_add(1);
        }
      });
    }
    for (int t = 0; t < kHolders; ++t) {
      VYTIDOMElement_var root = Root(shared);
      threads.emplace_back([&, root, t] {
        waitForAll();
        std::vector<VYTIDOMNode_var> kept;
        for (int round = 0; round < 20; ++round) {
          VYTIDOMNodeList_var list;
          unsigned int n = 0;
          if (FAILED(root->GetChildNodes(list)) || FAILED(list->GetLength(n)) || n != 2 * kElements + 1) {
            wrong.fetch_add(1);
            continue;
          }
          for (unsigned int i = static_cast<unsigned int>(t); i < n; i += 3) {
            VYTIDOMNode_var node;
            if (FAILED(list->Item(i, node))) wrong.fetch_add(1);
            kept.push_back(node);
            VYTIDOMNamedNodeMap_var map;
            if (FAILED(node->GetAttributes(map))) wrong.fetch_add(1);
            if (map) {
              VYTIDOMNode_var attr;
              if (FAILED(map->Item(0, attr))) wrong.fetch_add(1);
              kept.push_back(attr);
            }
          }
          // Some go to another thread to be dropped there, the rest now.
          {
            std::lock_guard<std::mutex> guard(mailboxLock);
            for (size_t k = 0; k < kept.size(); k += 2) mailbox.push_back(kept[k]);
            if (mailbox.size() > 1000) mailbox.erase(mailbox.begin(), mailbox.begin() + 500);
          }
          kept.clear();
        }
      });
    }
    // The test's own handles go while the threads run: the last thread to
    // let go frees the document.
    waitForAll();
    shared = nullptr;
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(0, wrong.load());
    // The handles left in the mailbox still read the document whole.
    for (const VYTIDOMNode_var& node : mailbox) {
      if (node && ReadAll(node).empty()) wrong.fetch_add(1);
    }
    EXPECT_EQ(0, wrong.load());
    mailbox.clear();
  }
  VYTError::VYTCleanLastError();
  EXPECT_EQ(start, om_LiveComponentCount());
}

TEST(XmlThreads, ThreadsAskingTheSameElementsForTheirMapsAndListsFirstAllReadThemWhole) {
  constexpr int kElements = 200;
  constexpr int kThreads = 8;
  std::string text = "<r>";
  for (int e = 0; e < kElements; ++e) {
    text += "<e";
    for (int a = 0; a <= e % 6; ++a) text += " a" + std::to_string(a) + "='" + std::to_string(e * 10 + a) + "'";
    text += "><c/>" + std::to_string(e) + "</e>";
  }
  text += "</r>";
  for (int round = 0; round < 5; ++round) {
    XmlService xml;
    const VYTIDOMDocument_var doc = xml.Doc(text);
    VYTIDOMNodeList_var list;
    ASSERT_EQ(S_OK, Root(doc)->GetChildNodes(list));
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
      threads.emplace_back([&, t] {
        ready.fetch_add(1);
        while (ready.load() < kThreads) std::this_thread::yield();
        for (int k = 0; k < kElements; ++k) {
          const int e = (k + t * 37) % kElements;  // threads meet at different elements
          VYTIDOMNamedNodeMap_var map;
          VYTIDOMNodeList_var children;
          unsigned int n = 0, c = 0;
          if (FAILED(elements[e]->GetAttributes(map)) || !map || FAILED(map->GetLength(n)) ||
              n != static_cast<unsigned int>(e % 6 + 1) || FAILED(elements[e]->GetChildNodes(children)) ||
              FAILED(children->GetLength(c)) || c != 2) {
            wrong.fetch_add(1);
            continue;
          }
          for (unsigned int a = 0; a < n; ++a) {
            VYTIDOMNode_var attr;
            VYTUnicodeString name, value;
            if (FAILED(map->Item(a, attr)) || FAILED(attr->GetNodeName(name)) ||
                FAILED(attr->GetNodeValue(value)) || S(name) != "a" + std::to_string(a) ||
                S(value) != std::to_string(e * 10 + static_cast<int>(a))) {
              wrong.fetch_add(1);
            }
          }
          VYTIDOMNode_var last;
          if (FAILED(children->Item(1, last)) || Value(last) != std::to_string(e)) wrong.fetch_add(1);
        }
      });
    }
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(0, wrong.load());
  }
}

TEST(XmlThreads, ThreadsAskingOneElementForItsMapAndListAtOnceAllGetTheSameOnes) {
  constexpr int kThreads = 8;
  for (int round = 0; round < 50; ++round) {
    XmlService xml;
    const VYTIDOMDocument_var doc = xml.Doc("<r><e a='1' b='2'><c/>t</e></r>");
    const VYTIDOMNode_var element = Children(Root(doc)).at(0);
    std::atomic<int> ready{0};
    std::vector<VYTIDOMNamedNodeMap_var> maps(kThreads);
    std::vector<VYTIDOMNodeList_var> lists(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        ready.fetch_add(1);
        while (ready.load() < kThreads) std::this_thread::yield();
        if (t % 2) {
          element->GetAttributes(maps[t]);
          element->GetChildNodes(lists[t]);
        } else {
          element->GetChildNodes(lists[t]);
          element->GetAttributes(maps[t]);
        }
      });
    }
    for (std::thread& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) {
      ASSERT_TRUE(maps[t] && lists[t]) << "round " << round << ", thread " << t;
      EXPECT_EQ(maps[0].get(), maps[t].get()) << "round " << round << ", thread " << t;
      EXPECT_EQ(lists[0].get(), lists[t].get()) << "round " << round << ", thread " << t;
    }
    // Asked again later, the same ones.
    VYTIDOMNamedNodeMap_var again;
    VYTIDOMNodeList_var listAgain;
    ASSERT_EQ(S_OK, element->GetAttributes(again));
    ASSERT_EQ(S_OK, element->GetChildNodes(listAgain));
    EXPECT_EQ(maps[0].get(), again.get());
    EXPECT_EQ(lists[0].get(), listAgain.get());
  }
}

TEST(XmlThreads, ThreadsParseChangeAndWriteTheirOwnDocumentsAtOnce) {
  XmlService xml;  // one builder and factory shared by every thread
  const VYTIDOMDocument_var shared = xml.Doc("<r a='1'><c>shared text</c><c>more</c></r>");
  const std::string sharedText = xml.Write(shared);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  TempDir dir;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 25; ++round) {
        // A document of its own, parsed, changed and written.
        const std::string mine = "<!DOCTYPE t [<!ENTITY n '" + std::to_string(t) + "'>]><t n=\"&n;\"><x>" +
                                 std::to_string(round) + "</x></t>";
        VYTISAXInputSource_var source;
        VYTIDOMDocument_var doc;
        ParseOptions o;
        if (FAILED(xml.factory->CreateInputSource(U(mine), "thread", source)) ||
            FAILED(xml.builder->Parse(source, doc, o.names, o.values, nullptr, nullptr))) {
          ++failures;
          continue;
        }
        VYTIDOMElement_var root;
        VYTIDOMElement_var added;
        if (FAILED(doc->GetDocumentElement(root)) || FAILED(doc->CreateElement("y", added)) ||
            FAILED(root->AppendChild(VYTIDOMNode_var(added))) || FAILED(added->SetAttribute("t", U(std::to_string(t))))) {
          ++failures;
        }
        VYTUnicodeString out;
        WriteOptions w;
        xml.builder->WriteToString(doc, out, w.names, w.values);
        if (!Contains(S(out), "<t n=\"" + std::to_string(t) + "\"><x>" + std::to_string(round) + "</x><y t=\"" +
                                  std::to_string(t) + "\"/></t>")) {
          ++failures;
        }
        const std::string path = dir.File("thread-" + std::to_string(t) + ".xml");
        if (FAILED(xml.builder->WriteToFile(doc, U(path), w.names, w.values)) || ReadFile(path) != S(out)) ++failures;
        // Refusals on every thread at once, each with its own message,
        // encoding trouble included.
        VYTIDOMDocument_var bad;
        const std::string broken = "<?xml version='1.0' encoding='windows-1252'?><t" + std::to_string(t) + ">\x81</t>";
        const HRESULT hr = xml.ParseText(broken, bad, ("bad-" + std::to_string(t) + ".xml").c_str());
        if (SUCCEEDED(hr) || !Contains(LastErrorMessage(hr), "\"bad-" + std::to_string(t) + ".xml\"") ||
            !Contains(LastErrorMessage(hr), "0x81")) {
          ++failures;
        }
        // And the shared document, only read.
        VYTIDOMElement_var sharedRoot;
        VYTIDOMNodeList_var kids;
        VYTUnicodeString a, whole;
        shared->GetDocumentElement(sharedRoot);
        sharedRoot->GetChildNodes(kids);
        unsigned int n = 0;
        kids->GetLength(n);
        sharedRoot->GetAttribute("a", a);
        xml.builder->WriteToString(shared, whole, w.names, w.values);
        if (n != 2 || S(a) != "1" || S(whole) != sharedText) ++failures;
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(0, failures.load());
}

// Parsers are shared by the threads one parse at a time: documents parsed
// on one thread, held while the others parse on (DTDs and refusals among
// them), keep their trees, and every thread's documents read as their own.
TEST(XmlThreads, DocumentsHeldByEachThreadKeepTheirTreesWhileAllThreadsParseOn) {
  XmlService xml;
  constexpr int kThreads = 6;
  constexpr int kRounds = 30;
  std::vector<std::vector<VYTIDOMDocument_var>> held(kThreads);
  std::vector<std::vector<std::string>> dumps(kThreads);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        const std::string n = std::to_string(t) + "_" + std::to_string(round);
        const std::string text = round % 3 == 0
                                     ? "<!DOCTYPE r" + n + " [<!ENTITY e '" + n + "'><!ATTLIST r" + n + " d CDATA 'x" + n +
                                           "'>]><r" + n + ">&e;<c" + n + "/></r" + n + ">"
                                     : "<r" + n + " a" + n + "='" + n + "'><c" + n + ">" + n + "</c" + n + "></r" + n + ">";
        VYTIDOMDocument_var doc;
        if (FAILED(xml.ParseText(text, doc))) {
          ++failures;
          continue;
        }
        held[t].push_back(doc);
        dumps[t].push_back(Dump(VYTIDOMNode_var(doc)));
        if (!Contains(dumps[t].back(), "r" + n) || !Contains(dumps[t].back(), "c" + n)) ++failures;
        VYTIDOMDocument_var bad;
        if (SUCCEEDED(xml.ParseText("<r" + n + "></x>", bad))) ++failures;
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(0, failures.load());
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(static_cast<size_t>(kRounds), held[t].size());
    for (int round = 0; round < kRounds; ++round) EXPECT_EQ(dumps[t][round], Dump(VYTIDOMNode_var(held[t][round])));
  }
}

}  // namespace
