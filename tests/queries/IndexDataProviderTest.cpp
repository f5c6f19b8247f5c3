// The index data provider: LaunchIndexation hands every listed node to the
// trigger, in list order, and gives each node's reference back once.
#include "QueryTestFakes.h"
#include "VYTAdpIndexDataProvider.h"
#include "VYTIIndexerTrigger.h"
#include "VYTListPtrVYTBaseUnknown.h"
#include "VYTObjectModelerDiagnostics.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

namespace {

using Node = Counted<VYTBaseUnknown>;

// Records each node it is given; answers `code`, or throws on the node
// named `throwOn`.
class RecordingTrigger : public VYTIIndexerTrigger {
public:
  explicit RecordingTrigger(EventLog* log) : _Log(log) {}
  HRESULT IndexNode(VYTBaseUnknown* node) override {
    ++calls;
    const std::string& name = static_cast<Node*>(node)->Name();
    _Log->Add("IndexNode " + name);
    if (name == throwOn) throw std::runtime_error("indexer failed");
    return code;
  }
  HRESULT code = S_OK;
  std::string throwOn;
  int calls = 0;

private:
  EventLog* _Log;
};

// A provider whose GetNodes lists `nodes` (one reference per non-null entry
// passing to the caller) and answers `code`; on a failure code it lists
// nothing.
class ListingProvider : public VYTAdpIndexDataProvider {
public:
  HRESULT GetNodes(VYTListPtrVYTBaseUnknown& list) override {
    ++getNodesCalls;
    if (FAILED(code)) return code;
    for (VYTBaseUnknown* node : nodes) {
      if (node) node->AddRef();
      list.Append(node);
    }
    return code;
  }
  HRESULT code = S_OK;
  std::vector<VYTBaseUnknown*> nodes;
  int getNodesCalls = 0;
};

class IndexDataProviderTest : public ::testing::Test {
protected:
  void SetUp() override {
    trigger.Attach(new RecordingTrigger(&log));
    provider.Attach(new ListingProvider);
    a.Attach(new Node("a", &log));
    b.Attach(new Node("b", &log));
    c.Attach(new Node("c", &log));
  }

  EventLog log;
  VYTComponent_var<RecordingTrigger> trigger;
  VYTComponent_var<ListingProvider> provider;
  VYTComponent_var<Node> a, b, c;
};

TEST_F(IndexDataProviderTest, NullTriggerIsRefusedWithoutListingNodes) {
  provider->nodes = {a.get()};
  EXPECT_EQ(provider->LaunchIndexation(nullptr), E_INVALIDARG);
  EXPECT_EQ(provider->getNodesCalls, 0);
  EXPECT_EQ(a->Refs(), 1);
}

TEST_F(IndexDataProviderTest, PlainProviderHasNoNodes) {
  VYTComponent_var<VYTIIndexDataProvider> plain;
  plain.Attach(new VYTAdpIndexDataProvider);
  EXPECT_EQ(plain->LaunchIndexation(trigger.get()), E_INVALIDARG);
  EXPECT_EQ(trigger->calls, 0);
}

// Any failure of GetNodes gives E_INVALIDARG; any success, S_OK.
TEST_F(IndexDataProviderTest, ResultFollowsTheSignOfGetNodes) {
  struct Case {
    HRESULT listed;
    HRESULT expected;
    int triggerCalls;
  };
  const Case cases[] = {
      {E_FAIL, E_INVALIDARG, 0},
      {E_NOTIMPL, E_INVALIDARG, 0},
      {static_cast<HRESULT>(0x80041234), E_INVALIDARG, 0},
      {S_OK, S_OK, 1},
      {S_FALSE, S_OK, 1},
      {42, S_OK, 1},
  };
  provider->nodes = {a.get()};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.listed);
    trigger->calls = 0;
    provider->code = k.listed;
    EXPECT_EQ(provider->LaunchIndexation(trigger.get()), k.expected);
    EXPECT_EQ(trigger->calls, k.triggerCalls);
    EXPECT_EQ(a->Refs(), 1);  // whatever happened, no reference is left over
  }
}

TEST_F(IndexDataProviderTest, EmptyListIndexesNothing) {
  EXPECT_EQ(provider->LaunchIndexation(trigger.get()), S_OK);
  EXPECT_EQ(provider->getNodesCalls, 1);
  EXPECT_EQ(trigger->calls, 0);
}

TEST_F(IndexDataProviderTest, NodesAreIndexedInOrderAndEachReleasedOnce) {
  provider->nodes = {a.get(), nullptr, b.get(), nullptr, c.get(), a.get()};
  log.Take();
  EXPECT_EQ(provider->LaunchIndexation(trigger.get()), S_OK);
  EXPECT_EQ(log.Take(), (std::vector<std::string>{"AddRef a", "AddRef b", "AddRef c", "AddRef a",  // GetNodes
                                                  "IndexNode a", "Release a", "IndexNode b", "Release b",
                                                  "IndexNode c", "Release c", "IndexNode a", "Release a"}));
  EXPECT_EQ(a->Refs(), 1);
  EXPECT_EQ(b->Refs(), 1);
  EXPECT_EQ(c->Refs(), 1);
}

TEST_F(IndexDataProviderTest, FailingTriggerStillSeesAndReleasesEveryNode) {
  provider->nodes = {a.get(), b.get(), c.get()};
  trigger->code = E_FAIL;
  EXPECT_EQ(provider->LaunchIndexation(trigger.get()), S_OK);
  EXPECT_EQ(trigger->calls, 3);
  EXPECT_EQ(a->releases, 1);
  EXPECT_EQ(b->releases, 1);
  EXPECT_EQ(c->releases, 1);
}

// A trigger that throws stops the indexation; the exception reaches the
// caller and every listed reference is still given back, once.
TEST_F(IndexDataProviderTest, ThrowingTriggerLeaksNoNode) {
  provider->nodes = {a.get(), nullptr, b.get(), c.get()};
  trigger->throwOn = "b";
  EXPECT_THROW(provider->LaunchIndexation(trigger.get()), std::runtime_error);
  EXPECT_EQ(trigger->calls, 2);
  EXPECT_EQ(a->Refs(), 1);
  EXPECT_EQ(b->Refs(), 1);
  EXPECT_EQ(c->Refs(), 1);
  EXPECT_EQ(c->releases, 1);
}

// The operations that are not provided answer E_NOTIMPL and leave every
// argument as it was.
TEST_F(IndexDataProviderTest, OtherOperationsAreNotImplementedAndTouchNothing) {
  VYTComponent_var<VYTIIndexDataProvider> plain;
  plain.Attach(new VYTAdpIndexDataProvider);

  VYTListPtrVYTBaseUnknown list;
  list.Append(a.get());
  EXPECT_EQ(plain->GetNodes(list), E_NOTIMPL);
  ASSERT_EQ(list.Size(), 1);
  EXPECT_EQ(list[1], a.get());

  // Opaque arguments point into a pattern that must stay as it is.
  alignas(16) unsigned char opaque[64];
  std::memset(opaque, 0xA5, sizeof opaque);
  unsigned char pattern[64];
  std::memcpy(pattern, opaque, sizeof opaque);
  EXPECT_EQ(plain->SetSpecifications(reinterpret_cast<VYTISimilarSpecifications*>(opaque)), E_NOTIMPL);

  auto* const idMark = reinterpret_cast<VYTIIndexID*>(0x20);
  auto* const sigMark = reinterpret_cast<VYTIIndexSignature*>(0x30);
  auto* const stampMark = reinterpret_cast<VYTIIndexTimeStamp*>(0x40);
  auto* const repMark = reinterpret_cast<VYT3DRep*>(0x50);
  VYTIIndexID* outId = idMark;
  VYTIIndexSignature* outSig = sigMark;
  VYTIIndexTimeStamp* outStamp = stampMark;
  VYT3DRep* outRep = repMark;
  EXPECT_EQ(plain->GetIDFromNode(a.get(), &outId), E_NOTIMPL);
  EXPECT_EQ(plain->GetSignatureFromNode(a.get(), &outSig), E_NOTIMPL);
  EXPECT_EQ(plain->GetTimeStampFromNode(a.get(), &outStamp), E_NOTIMPL);
  EXPECT_EQ(plain->Get3DRepFromNode(a.get(), &outRep), E_NOTIMPL);
  EXPECT_EQ(outId, idMark);
  EXPECT_EQ(outSig, sigMark);
  EXPECT_EQ(outStamp, stampMark);
  EXPECT_EQ(outRep, repMark);
  EXPECT_EQ(a->addRefs, 0);
  EXPECT_EQ(a->releases, 0);
  EXPECT_EQ(std::memcmp(opaque, pattern, sizeof opaque), 0);
}

}  // namespace
