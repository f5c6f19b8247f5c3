// The service's first use in a process: many threads make their first call
// at once, some building a document and some parsing one, so that the
// setup the first call runs is raced for. The threads start one after the
// other and nothing orders them: some call while the setup is under way,
// others just after it, without having waited for it. Each start is a process of its
// own (the setup is once per process); under ThreadSanitizer a race in the
// setup ends that process with ThreadSanitizer's exit code and report.

#include "XmlTestSupport.h"

#include <string>
#include <thread>
#include <vector>

using namespace xmltest;

namespace {

constexpr int kThreads = 16;

// One thread's first calls, and what went wrong in them ("" for nothing):
// three threads in four build a document and write it, the others parse a
// text.
std::string FirstCalls(int which) {
  const std::string n = std::to_string(which);
  VYTIXMLDOMDocumentBuilder_var builder;
  if (FAILED(CreateVYTIXMLDOMDocumentBuilder(builder, CLSID_XML4C_DOM)) || !builder) return "no builder";
  VYTIDOMDocument_var doc;
  if (which % 4 != 3) {
    VYTIDOMImplementation_var implementation;
    VYTIDOMElement_var root;
    if (FAILED(builder->GetDOMImplementation(implementation)) || !implementation ||
        FAILED(implementation->CreateDocument("", U("t" + n), VYTIDOMDocumentType_var(), doc)) || !doc ||
        FAILED(doc->GetDocumentElement(root)) || !root || FAILED(root->SetAttribute("n", U(n)))) {
      return "the document was not built";
    }
  } else {
    VYTIXMLSAX2Factory_var factory;
    VYTISAXInputSource_var source;
    ParseOptions o;
    if (FAILED(CreateVYTIXMLSAX2Factory(factory, CLSID_XML4C_SAX)) || !factory ||
        FAILED(factory->CreateInputSource(U("<t" + n + " n='" + n + "'/>"), "first", source)) || !source ||
        FAILED(builder->Parse(source, doc, o.names, o.values, nullptr, nullptr)) || !doc) {
      return "the text was not parsed";
    }
  }
  VYTUnicodeString out;
  WriteOptions w;
  if (FAILED(builder->WriteToString(doc, out, w.names, w.values)) || !Contains(S(out), "<t" + n + " n=\"" + n + "\"/>")) {
    return "wrote " + S(out);
  }
  return std::string();
}

// All threads at once, in this process: what went wrong, "" for nothing.
std::string ThreadsAtOnce() {
  std::vector<std::string> problems(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back([&problems, t] { problems[t] = FirstCalls(t); });
  for (std::thread& t : threads) t.join();
  std::string all;
  for (int t = 0; t < kThreads; ++t) {
    if (!problems[t].empty()) all += " thread " + std::to_string(t) + ": " + problems[t] + ";";
  }
  return all;
}

TEST(XmlFirstUse, ThreadsMakingTheirFirstCallsAtOnceAllGetTheirResults) {
#ifdef _WIN32
  // No fork: this process, which ctest starts for this test alone, is the
  // one first use.
  EXPECT_EQ("", ThreadsAtOnce());
#else
  // The race, when there is one, is not met at every start: several starts,
  // each a forked child of this process, which itself never calls the service.
  constexpr int kStarts = 20;
  for (int start = 0; start < kStarts; ++start) {
    const ChildOutcome out = RunInChild(ChildLimits{}, [](std::string& report) {
      report = ThreadsAtOnce();
      return report.empty() ? 0 : 1;
    });
    ASSERT_TRUE(out.Succeeded()) << "start " << start << ": " << out.Describe()
                                 << " (exit code 66: ThreadSanitizer's report is on standard error)";
  }
#endif
}

}  // namespace
