// The similar query: one centre object at a time, with exact reference
// counting, and a type and a parameter held as given.
#include "PlatformText.h"
#include "QueryTestFakes.h"
#include "VYTAdpIndexID.h"
#include "VYTAdpIndexSignature.h"
#include "VYTAdpSimilarQuery.h"
#include "VYTObjectModelerDiagnostics.h"
#include "VYTUnicodeString.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

using Sig = Counted<VYTAdpIndexSignature>;
using ID = Counted<VYTAdpIndexID>;
using Ref = Counted<VYTBaseUnknown>;

enum Kind { KindSignature, KindID, KindReference };
const char* const kKindNames[] = {"signature", "identifier", "reference"};

class SimilarQueryTest : public ::testing::Test {
protected:
  void SetUp() override {
    query.Attach(new VYTAdpSimilarQuery);
    sig.Attach(new Sig("s"));
    id.Attach(new ID("x"));
    ref.Attach(new Ref("r"));
  }

  HRESULT Set(Kind kind) {
    switch (kind) {
      case KindSignature: return query->SetSignature(sig.get());
      case KindID: return query->SetID(id.get());
      default: return query->SetReference(ref.get());
    }
  }
  int Refs(Kind kind) const {
    switch (kind) {
      case KindSignature: return sig->Refs();
      case KindID: return id->Refs();
      default: return ref->Refs();
    }
  }
  int Releases(Kind kind) const {
    switch (kind) {
      case KindSignature: return sig->releases;
      case KindID: return id->releases;
      default: return ref->releases;
    }
  }
  // What the getter of each kind answers, as (code, pointer given back);
  // a handed-out reference is given back at once.
  HRESULT Get(Kind kind, VYTBaseUnknown** got) {
    HRESULT hr;
    switch (kind) {
      case KindSignature: {
        VYTIIndexSignature* p = reinterpret_cast<VYTIIndexSignature*>(0x10);
        hr = query->GetSignature(&p);
        *got = p;
        break;
      }
      case KindID: {
        VYTIIndexID* p = reinterpret_cast<VYTIIndexID*>(0x10);
        hr = query->GetID(&p);
        *got = p;
        break;
      }
      default: {
        VYTBaseUnknown* p = reinterpret_cast<VYTBaseUnknown*>(0x10);
        hr = query->GetReference(&p);
        *got = p;
        break;
      }
    }
    if (hr == S_OK && *got) (*got)->Release();
    return hr;
  }
  VYTBaseUnknown* Object(Kind kind) const {
    switch (kind) {
      case KindSignature: return sig.get();
      case KindID: return id.get();
      default: return ref.get();
    }
  }
  // The query holds exactly the object of `held` (or nothing, for -1).
  void ExpectHolds(int held) {
    for (Kind k : {KindSignature, KindID, KindReference}) {
      SCOPED_TRACE(kKindNames[k]);
      VYTBaseUnknown* got = nullptr;
      if (k == held) {
        EXPECT_EQ(Get(k, &got), S_OK);
        EXPECT_EQ(got, Object(k));
      } else {
        EXPECT_EQ(Get(k, &got), E_FAIL);
        EXPECT_EQ(got, nullptr);
      }
    }
  }

  VYTComponent_var<VYTISimilarQuery> query;
  VYTComponent_var<Sig> sig;
  VYTComponent_var<ID> id;
  VYTComponent_var<Ref> ref;
};

TEST_F(SimilarQueryTest, NewQueryHoldsNothingAndAnEmptyParameter) {
  ExpectHolds(-1);
  VYTUnicodeString param("left over");
  EXPECT_EQ(query->GetParam(param), S_OK);
  EXPECT_EQ(0, param.GetLengthInChar());
}

TEST_F(SimilarQueryTest, NullArgumentsAreRefused) {
  ASSERT_EQ(query->SetID(id.get()), S_OK);
  const int held = id->Refs();
  EXPECT_EQ(query->SetSignature(nullptr), E_INVALIDARG);
  EXPECT_EQ(query->SetID(nullptr), E_INVALIDARG);
  EXPECT_EQ(query->SetReference(nullptr), E_INVALIDARG);
  EXPECT_EQ(query->GetSignature(nullptr), E_INVALIDARG);
  EXPECT_EQ(query->GetID(nullptr), E_INVALIDARG);
  EXPECT_EQ(query->GetReference(nullptr), E_INVALIDARG);
  // The identifier set before is still the centre, with the same count.
  EXPECT_EQ(id->Refs(), held);
  ExpectHolds(KindID);
}

TEST_F(SimilarQueryTest, SetTakesOneReferenceAndGetHandsOneOut) {
  for (Kind k : {KindSignature, KindID, KindReference}) {
    SCOPED_TRACE(kKindNames[k]);
    query.Attach(new VYTAdpSimilarQuery);
    const int before = Refs(k);
    ASSERT_EQ(Set(k), S_OK);
    EXPECT_EQ(Refs(k), before + 1);
    ExpectHolds(k);
    EXPECT_EQ(Refs(k), before + 1);  // each reference handed out was given back

    // A getter's reference is the caller's: the count rises by one until
    // the caller releases it.
    VYTBaseUnknown* got = nullptr;
    if (k == KindSignature) {
      VYTIIndexSignature* p = nullptr;
      ASSERT_EQ(query->GetSignature(&p), S_OK);
      got = p;
    } else if (k == KindID) {
      VYTIIndexID* p = nullptr;
      ASSERT_EQ(query->GetID(&p), S_OK);
      got = p;
    } else {
      ASSERT_EQ(query->GetReference(&got), S_OK);
    }
    EXPECT_EQ(Refs(k), before + 2);
    got->Release();

    query = nullptr;  // destroying the query gives its reference back
    EXPECT_EQ(Refs(k), before);
  }
}

// Every kind replaces every kind: the old centre is released once, the new
// one is held once, and no other kind is left behind.
TEST_F(SimilarQueryTest, ANewCentreReplacesTheOldOneOfAnyKind) {
  for (Kind first : {KindSignature, KindID, KindReference}) {
    for (Kind second : {KindSignature, KindID, KindReference}) {
      if (first == second) continue;
      SCOPED_TRACE(std::string(kKindNames[first]) + " then " + kKindNames[second]);
      query.Attach(new VYTAdpSimilarQuery);
      const int firstBase = Refs(first);
      const int secondBase = Refs(second);
      ASSERT_EQ(Set(first), S_OK);
      const int releases = Releases(first);
      ASSERT_EQ(Set(second), S_OK);
      EXPECT_EQ(Releases(first), releases + 1);
      EXPECT_EQ(Refs(first), firstBase);
      EXPECT_EQ(Refs(second), secondBase + 1);
      ExpectHolds(second);
      query = nullptr;
      EXPECT_EQ(Refs(second), secondBase);
    }
  }
}

// Setting the object already held leaves it held once, also when the query
// holds the only reference to it (the caller passes a borrowed pointer).
TEST_F(SimilarQueryTest, SettingTheHeldObjectAgainKeepsItAlive) {
  std::atomic<int> destroyed{0};
  VYTIIndexSignature* only = new Sig("only", nullptr, &destroyed);
  ASSERT_EQ(query->SetSignature(only), S_OK);
  only->Release();  // now the query's reference is the only one
  ASSERT_EQ(query->SetSignature(only), S_OK);
  EXPECT_EQ(destroyed, 0);
  EXPECT_EQ(static_cast<Sig*>(only)->Refs(), 1);
  VYTIIndexSignature* got = nullptr;
  ASSERT_EQ(query->GetSignature(&got), S_OK);
  EXPECT_EQ(got, only);
  got->Release();

  // With the caller's own reference: count unchanged across the set.
  const int before = sig->Refs();
  ASSERT_EQ(query->SetSignature(sig.get()), S_OK);
  ASSERT_EQ(query->SetSignature(sig.get()), S_OK);
  EXPECT_EQ(sig->Refs(), before + 1);
  EXPECT_EQ(destroyed, 1);  // replacing "only" destroyed it, once
}

// A component that owns an identifier: releasing the owner releases it.
class Owner : public Ref {
public:
  Owner(EventLog* log, std::atomic<int>* destroyed) : Ref("owner", log), owned(new ID("owned", log, destroyed)) {
    owned->Release();  // the handle's reference is the only one
  }
  VYTComponent_var<VYTIIndexID> owned;
};

// The new centre may be kept alive only by the old one; it must survive the
// release of the old centre.
TEST_F(SimilarQueryTest, NewCentreOwnedByTheOldOneSurvivesTheReplacement) {
  EventLog log;
  std::atomic<int> destroyed{0};
  Owner* owner = new Owner(&log, &destroyed);
  ASSERT_EQ(query->SetReference(owner), S_OK);
  VYTIIndexID* borrowed = owner->owned.get();
  owner->Release();  // the query's reference keeps the owner alive
  log.Take();

  ASSERT_EQ(query->SetID(borrowed), S_OK);
  EXPECT_EQ(destroyed, 0);
  EXPECT_EQ(log.Take(), (std::vector<std::string>{"AddRef owned", "Release owner", "Release owned",
                                                  "Destroy owner"}));
  VYTIIndexID* got = nullptr;
  ASSERT_EQ(query->GetID(&got), S_OK);
  EXPECT_EQ(got, borrowed);
  got->Release();
  query = nullptr;
  EXPECT_EQ(destroyed, 1);
}

TEST_F(SimilarQueryTest, DestroyingAQueryReleasesItsCentreOnce) {
  const int64_t live = om_LiveComponentCount();
  {
    VYTComponent_var<VYTISimilarQuery> empty;
    empty.Attach(new VYTAdpSimilarQuery);
  }
  EXPECT_EQ(om_LiveComponentCount(), live);
  ASSERT_EQ(query->SetSignature(sig.get()), S_OK);
  const int releases = sig->releases;
  query = nullptr;
  EXPECT_EQ(sig->releases, releases + 1);
  EXPECT_EQ(sig->Refs(), 1);
  EXPECT_EQ(id->releases, 0);
  EXPECT_EQ(ref->releases, 0);
}

TEST_F(SimilarQueryTest, TypeIsStoredUnchecked) {
  for (int value : {0, 1, 2, 17, -5, INT_MAX}) {
    const auto type = static_cast<VYTISimilarQuery::VYTISimilarQueryType>(value);
    EXPECT_EQ(query->SetType(type), S_OK);
    VYTISimilarQuery::VYTISimilarQueryType back = VYTISimilarQuery::SimilarShape;
    EXPECT_EQ(query->GetType(back), S_OK);
    EXPECT_EQ(static_cast<int>(back), value);
  }
}

TEST_F(SimilarQueryTest, ParameterIsCopiedBothWays) {
  VYTUnicodeString param("k=12;tolerance=0.5");
  ASSERT_EQ(query->SetParam(param), S_OK);
  param = "changed";
  VYTUnicodeString back("old text");
  ASSERT_EQ(query->GetParam(back), S_OK);
  EXPECT_EQ(back, "k=12;tolerance=0.5");
  back = "changed too";
  VYTUnicodeString again;
  ASSERT_EQ(query->GetParam(again), S_OK);
  EXPECT_EQ(again, "k=12;tolerance=0.5");
}

}  // namespace
