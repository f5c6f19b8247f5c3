// Allocation failures inside every reader and writer of the library. For
// each operation, the k-th allocation of the call is made to fail, for
// k = 1, 2, ... until the call completes without reaching it. After every
// attempt that met its failure:
//   - the call returned a failure code or let std::bad_alloc through, or,
//     if it still succeeded, left exactly what a call without failure leaves;
//   - a failed call left the object (and its outputs) as it was before the
//     call, or in the state the operation's failure rule gives;
//   - no component was left behind;
//   - a file that was there before the call is still there, byte for byte.
// Allocations are failed through the replaced operator new (AllocationWatch):
// the library's arrays and strings, the platform's strings and lists, the
// components, and the document service's own; and through the document
// service's test hook, in the same count: what its parser library allocates
// (while it reads a document, and the names of a tree built) and its trees'
// memory blocks. What the C library's malloc hands out elsewhere (the binary
// buffer) is not failed.

#include "AllocationWatch.h"
#include "HostileSupport.h"
#include "PlatformText.h"

#include "VYTAdpIndexID.h"
#include "VYTAdpSimilarQuery.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iomanip>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace hostile {
namespace {

// More attempts than any of these calls has allocations: a call that keeps
// reaching its failing allocation beyond this never completes.
constexpr long kMaxAttempts = 20000;

std::string Describe(const SigState& s) {
  std::ostringstream out;
  out << std::hex << "dim " << s.dimension << ":";
  for (uint32_t v : s.values) out << ' ' << v;
  out << "; precond " << s.preCondDim << ":";
  for (uint32_t v : s.preCond) out << ' ' << v;
  out << "; norm " << s.norm << "; axes";
  for (uint32_t v : s.axes) out << ' ' << v;
  return out.str();
}

std::string Describe(const SpecsState& s) {
  std::ostringstream out;
  PrintTo(s, &out);
  return out.str();
}

std::string Hex(const void* bytes, unsigned int length) {
  std::ostringstream out;
  out << std::hex << std::setfill('0');
  for (unsigned int i = 0; i < length; ++i) out << std::setw(2) << int(static_cast<const unsigned char*>(bytes)[i]);
  return out.str();
}

// The names in the folder of `path` (a file).
std::string Beside(const std::string& path) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::u8path(path).parent_path(), ec)) {
    names.push_back(entry.path().filename().u8string());
  }
  std::sort(names.begin(), names.end());
  std::string out;
  for (const std::string& name : names) out += " " + name;
  return out;
}

// One call of an operation on subjects made afresh for it. State() tells
// everything the call may change (object and outputs), File() the content
// of the file it writes or reads ("" for none) and what is beside it.
class Trial {
public:
  virtual ~Trial() = default;
  virtual HRESULT Call() = 0;
  virtual std::string State() = 0;
  virtual std::string File() { return _File.empty() ? std::string() : ReadFile(_File) + " | beside:" + Beside(_File); }
  // What a failed call leaves: by default, the state before it.
  virtual std::string FailedState(const std::string& before) { return before; }
  // Run just before and just after the call, outside the failing window.
  virtual void BeforeCall() {}
  virtual void AfterCall() {}

protected:
  std::string _File;
};

// --- Signatures -------------------------------------------------------------

const char kSignatureDocument[] =
    "<?xml version=\"1.0\"?>\n<!-- a signature -->\n<signature dim=\"5\" extra=\"x\">\n  <other/>\n"
    "  <values>0000803F 00000040 CDCCCC3D 000020C0 00000080</values>\n</signature>\n";

class SignatureTrial : public Trial {
public:
  std::string State() override { return Describe(Capture(_Sig.get())) + _Out; }

protected:
  Signature _Sig = FullSignature();
  std::string _Out;  // what an output holds, when the operation has one
};

class SigFromXMLString : public SignatureTrial {
public:
  HRESULT Call() override { return _Sig->FromXMLString(_Text); }

private:
  VYTUnicodeString _Text{kSignatureDocument};
};

class SigFromXMLFile : public SignatureTrial {
public:
  explicit SigFromXMLFile(const TempDir& dir) { _File = dir.Write("signature.xml", kSignatureDocument); }
  HRESULT Call() override { return _Sig->FromXMLFile(U(_File)); }
};

class SigToXMLString : public SignatureTrial {
public:
  HRESULT Call() override { return _Sig->ToXMLString(_Text); }
  std::string State() override { return SignatureTrial::State() + " | " + plm3dtest::TextOf(_Text); }

private:
  VYTUnicodeString _Text{"text held before"};
};

class SigToXMLFile : public SignatureTrial {
public:
  explicit SigToXMLFile(const TempDir& dir) { _File = dir.Write("written.xml", kSignatureDocument); }
  HRESULT Call() override { return _Sig->ToXMLFile(U(_File)); }
};

// A buffer of five values and four preconditioning values, both counts
// other than the signature's, so that both arrays are replaced.
std::string BinaryBuffer() {
  std::string b;
  auto put = [&b](uint32_t w) {
    for (int i = 0; i < 4; ++i) b += static_cast<char>((w >> (8 * i)) & 0xFF);
  };
  put(2);
  put(5);
  put(4);
  for (int i = 0; i < 4; ++i) put(Bits(0.25f * static_cast<float>(i + 1)));
  for (int i = 0; i < 5; ++i) put(Bits(10.0f + static_cast<float>(i)));
  b.append(12, '\0');
  return b;
}

class SigFromBinBuffer : public SignatureTrial {
public:
  HRESULT Call() override { return _Sig->FromBinBuffer(_Buffer.data(), static_cast<int>(_Buffer.size()), 1); }

private:
  const std::string _Buffer = BinaryBuffer();
};

class SigToBinBuffer : public SignatureTrial {
public:
  ~SigToBinBuffer() override { std::free(_Written); }
  HRESULT Call() override { return _Sig->ToBinBuffer(&_Written, _Length); }
  std::string State() override {
    return SignatureTrial::State() + " | " + (_Written ? Hex(_Written, static_cast<unsigned>(_Length)) : "none");
  }

private:
  char* _Written = nullptr;
  int _Length = -1;
};

// --- Specification sets -------------------------------------------------------

const char kSingleDocument[] =
    "<?xml version=\"1.0\"?>\n<simspecs note=\"x\">\n  <!-- settings -->\n  <spec Alpha=\"1\" Beta=\"a longer value, "
    "past any short-string room\"/>\n  <signature><spec Skipped=\"1\"/></signature>\n  <spec/>\n"
    "  <spec AQuiteLongSettingNameToo=\"2.5\"/>\n</simspecs>\n";
// The internal subset at work: an entity, an attribute default, a typed
// value normalised.
const char kDeclaredDocument[] =
    "<?xml version=\"1.0\"?>\n<!DOCTYPE simspecs [\n  <!ENTITY unit \"millimetres, as measured\">\n"
    "  <!ATTLIST spec Unit CDATA \"&unit;\" Kind NMTOKEN #IMPLIED>\n]>\n<simspecs>\n"
    "  <spec Kind=\"  plain  \"/>\n  <spec Alpha=\"1 &unit;\"/>\n</simspecs>\n";
const char kMultipleDocument[] =
    "<simspecs>\n  <signature>\n    <spec a=\"Alpha\" b=\"1\"/>\n    <!-- c -->\n"
    "    <spec a=\"ASettingNameLongerThanShortStrings\" b=\"x\" c=\"Gamma\" d=\"2.5\" e=\"odd\"/>\n"
    "  </signature>\n  <signature/>\n  <?signature pi?>\n  <signature> text </signature>\n"
    "  <spec top=\"level\" x=\"y\"/>\n  <signature><spec a=\"Delta\" b=\"0\"/></signature>\n</simspecs>\n";

// A set holding settings, numbers of specs from an earlier multiple-form
// read, and a version of its own.
Specs StartingSpecs(const TempDir& dir) {
  Specs s = NewSpecs();
  Printed([&] { EXPECT_EQ(S_OK, s->FromXMLFile(U(dir.Write("Multi-earlier.xml", kMultipleDocument)))); });
  s->SetValue("Held", "a value held before the call, long enough to be allocated");
  s->setVersion(9);
  return s;
}

class SpecsTrial : public Trial {
public:
  explicit SpecsTrial(const TempDir& dir) : _Set(StartingSpecs(dir)) {}
  std::string State() override { return Describe(Capture(_Set.get())); }

protected:
  Specs _Set;
};

class SpecsFromXMLString : public SpecsTrial {
public:
  explicit SpecsFromXMLString(const TempDir& dir, const char* document = kSingleDocument)
      : SpecsTrial(dir), _Text(document) {}
  HRESULT Call() override { return _Set->FromXMLString(_Text); }

private:
  const VYTUnicodeString _Text;
};

class SpecsFromXMLFile : public SpecsTrial {
public:
  SpecsFromXMLFile(const TempDir& dir, const char* name, const char* document) : SpecsTrial(dir) {
    _File = dir.Write(name, document);
  }
  HRESULT Call() override { return _Set->FromXMLFile(U(_File)); }
  // The reader's diagnostics are kept off the test's output.
  void BeforeCall() override {
    std::fflush(stdout);
    ::testing::internal::CaptureStdout();
  }
  void AfterCall() override {
    std::fflush(stdout);
    ::testing::internal::GetCapturedStdout();
  }
};

class SpecsToXMLString : public SpecsTrial {
public:
  using SpecsTrial::SpecsTrial;
  HRESULT Call() override { return _Set->ToXMLString(_Text); }
  std::string State() override { return SpecsTrial::State() + " | " + plm3dtest::TextOf(_Text); }

private:
  VYTUnicodeString _Text{"text held before"};
};

class SpecsToXMLFile : public SpecsTrial {
public:
  explicit SpecsToXMLFile(const TempDir& dir) : SpecsTrial(dir) { _File = dir.Write("specs-written.xml", kSingleDocument); }
  HRESULT Call() override { return _Set->ToXMLFile(U(_File)); }
};

class SpecsSetValue : public SpecsTrial {
public:
  SpecsSetValue(const TempDir& dir, const char* name) : SpecsTrial(dir), _Name(name) {}
  HRESULT Call() override { return _Set->SetValue(_Name, _Value); }

private:
  const VYTUnicodeString _Name;
  const VYTUnicodeString _Value{"a new value, longer than any short-string room"};
};

// --- Identifiers and queries ----------------------------------------------------

typedef VYTComponent_var<VYTAdpIndexID> ID_var;
typedef VYTComponent_var<VYTAdpSimilarQuery> Query_var;

std::string Describe(VYTIIndexID* id) {
  void* bytes = nullptr;
  unsigned int length = 0;
  std::string out = "stream ";
  if (id->Stream(&bytes) == S_OK && id->GetByteSize(&length) == S_OK) out += Hex(bytes, length);
  else out += "absent";
  out += "; client ";
  if (id->GetClientBuffer(&bytes) == S_OK && id->GetClientByteSize(&length) == S_OK) out += Hex(bytes, length);
  else out += "absent";
  return out;
}

ID_var FilledID() {
  ID_var id;
  id.Attach(new VYTAdpIndexID);
  const unsigned char stream[] = {1, 2, 3}, client[] = {9, 8};
  EXPECT_EQ(S_OK, id->Unstream(stream, 3));
  EXPECT_EQ(S_OK, id->SetClientData(client, 2));
  return id;
}

// Setting either string gives up the old bytes before the new array is
// made: a failed allocation leaves that string absent, the other as it was.
class IDTrial : public Trial {
public:
  explicit IDTrial(bool stream) : _StreamString(stream) {}
  HRESULT Call() override {
    return _StreamString ? _ID->Unstream(_Bytes, sizeof _Bytes) : _ID->SetClientData(_Bytes, sizeof _Bytes);
  }
  std::string State() override { return Describe(_ID.get()); }
  std::string FailedState(const std::string& before) override {
    const size_t client = before.find("; client ");
    return _StreamString ? "stream absent" + before.substr(client) : before.substr(0, client) + "; client absent";
  }

private:
  const bool _StreamString;
  ID_var _ID = FilledID();
  const unsigned char _Bytes[40] = {7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5,
                                    3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
};

class QueryTrial : public Trial {
public:
  enum What { Param, SignatureCenter, IDCenter, ReferenceCenter, Type };
  explicit QueryTrial(What what) : _What(what) {
    _Query.Attach(new VYTAdpSimilarQuery);
    VYTUnicodeString param("a parameter held before, long enough to be allocated");
    EXPECT_EQ(S_OK, _Query->SetParam(param));
    EXPECT_EQ(S_OK, _Query->SetID(_ID.get()));
  }
  HRESULT Call() override {
    switch (_What) {
      case Param: return _Query->SetParam(_Param);
      case SignatureCenter: return _Query->SetSignature(_Sig.get());
      case IDCenter: return _Query->SetID(_OtherID.get());
      case ReferenceCenter: return _Query->SetReference(_Sig.get());
      case Type: return _Query->SetType(VYTISimilarQuery::SimilarSignature);
    }
    return E_FAIL;
  }
  std::string State() override {
    std::ostringstream out;
    VYTIIndexSignature* sig = nullptr;
    VYTIIndexID* id = nullptr;
    VYTBaseUnknown* reference = nullptr;
    _Query->GetSignature(&sig);
    _Query->GetID(&id);
    _Query->GetReference(&reference);
    VYTISimilarQuery::VYTISimilarQueryType type = VYTISimilarQuery::SimilarShape;
    _Query->GetType(type);
    VYTUnicodeString param;
    _Query->GetParam(param);
    // The objects by whose they are, so that states of two trials compare.
    auto whose = [this](const void* p) -> const char* {
      if (!p) return "none";
      if (p == _Sig.get() || p == static_cast<VYTBaseUnknown*>(_Sig.get())) return "the signature";
      if (p == _ID.get()) return "the first identifier";
      if (p == _OtherID.get()) return "the second identifier";
      return "another object";
    };
    out << "signature " << whose(sig) << "; id " << whose(id) << "; reference " << whose(reference) << "; type "
        << int(type) << "; param " << plm3dtest::TextOf(param);
    for (VYTBaseUnknown* held : {static_cast<VYTBaseUnknown*>(sig), static_cast<VYTBaseUnknown*>(id), reference})
      if (held) held->Release();
    return out.str();
  }

private:
  const What _What;
  Query_var _Query;
  Signature _Sig = FullSignature();
  ID_var _ID = FilledID();
  ID_var _OtherID = FilledID();
  // Longer than the one held, so that the copy needs room of its own.
  VYTUnicodeString _Param{"a new parameter, longer than the one held before, longer than any short-string room"};
};

// --- The driver -------------------------------------------------------------

struct Operation {
  const char* name;
  std::function<std::unique_ptr<Trial>(const TempDir&)> make;
};

void PrintTo(const Operation& op, std::ostream* os) { *os << op.name; }

template <class T, class... Args>
std::function<std::unique_ptr<Trial>(const TempDir&)> Make(Args... args) {
  return [=](const TempDir&) { return std::unique_ptr<Trial>(new T(args...)); };
}
template <class T, class... Args>
std::function<std::unique_ptr<Trial>(const TempDir&)> MakeIn(Args... args) {
  return [=](const TempDir& dir) { return std::unique_ptr<Trial>(new T(dir, args...)); };
}

class AllocationFailure : public ::testing::TestWithParam<Operation> {};

TEST_P(AllocationFailure, LeavesNothingHalfDone) {
  if (!AllocationWatch::Active()) GTEST_SKIP() << "the allocation functions are replaced by a memory checker";
  ASSERT_TRUE(AllocationWatch::ReachesService()) << "the XML service's allocations cannot be failed";
  const Operation& op = GetParam();
  TempDir dir;

  // What the call leaves when nothing fails.
  HRESULT completedResult = E_FAIL;
  std::string completed;
  {
    const std::unique_ptr<Trial> trial = op.make(dir);
    trial->BeforeCall();
    completedResult = trial->Call();
    trial->AfterCall();
    completed = trial->State();
  }
  ASSERT_TRUE(SUCCEEDED(completedResult)) << op.name;

  long allocations = 0, failed = 0, absorbed = 0;
  std::vector<long> fileLost;
  for (long k = 1;; ++k) {
    ASSERT_LT(k, kMaxAttempts) << "the call never completes";
    SCOPED_TRACE("allocation " + std::to_string(k));
    VYTError::VYTCleanLastError();
    const int64_t liveAtStart = om_LiveComponentCount();
    bool wrong = false;
    {
      const std::unique_ptr<Trial> trial = op.make(dir);
      const std::string before = trial->State();
      const std::string fileBefore = trial->File();
      const int64_t liveBefore = om_LiveComponentCount();

      HRESULT hr = S_OK;
      bool threw = false;
      trial->BeforeCall();
      AllocationWatch::FailAllocation(k);
      try {
        hr = trial->Call();
      } catch (const std::bad_alloc&) {
        threw = true;
      }
      const bool reached = AllocationWatch::StopFailing();
      trial->AfterCall();
      VYTError::VYTCleanLastError();

      if (!reached) {
        // The call completed before its k-th allocation.
        allocations = k - 1;
        EXPECT_EQ(completedResult, hr);
        EXPECT_EQ(completed, trial->State());
        break;
      }
      wrong |= liveBefore != om_LiveComponentCount();
      EXPECT_EQ(liveBefore, om_LiveComponentCount()) << "components left behind";
      const std::string after = trial->State();
      if (threw || FAILED(hr)) {
        ++failed;
        wrong |= trial->FailedState(before) != after;
        EXPECT_EQ(trial->FailedState(before), after) << (threw ? "std::bad_alloc" : "failure code");
        if (fileBefore != trial->File()) fileLost.push_back(k);
      } else {
        // The failure was absorbed: only a whole result will do.
        ++absorbed;
        wrong |= completed != after;
        EXPECT_EQ(completed, after) << "succeeded (" << hr << ") without a whole result";
      }
    }
    wrong |= liveAtStart != om_LiveComponentCount();
    EXPECT_EQ(liveAtStart, om_LiveComponentCount()) << "components left behind";
    if (wrong) break;  // the first attempt that went wrong tells enough
  }
  std::string lost;
  for (long k : fileLost) lost += " " + std::to_string(k);
  EXPECT_TRUE(fileLost.empty()) << "the file that was there is not intact, or something was left beside it, after "
                                   "the failed allocation(s)"
                                << lost;
  std::printf("%s: %ld allocations; %ld failed calls, %ld absorbed failures, %zu lost the file\n", op.name,
              allocations, failed, absorbed, fileLost.size());
}

INSTANTIATE_TEST_SUITE_P(
    Library, AllocationFailure,
    ::testing::Values(
        Operation{"SigFromXMLString", Make<SigFromXMLString>()},
        Operation{"SigFromXMLFile", MakeIn<SigFromXMLFile>()},
        Operation{"SigToXMLString", Make<SigToXMLString>()},
        Operation{"SigToXMLFile", MakeIn<SigToXMLFile>()},
        Operation{"SigFromBinBuffer", Make<SigFromBinBuffer>()},
        Operation{"SigToBinBuffer", Make<SigToBinBuffer>()},
        Operation{"SpecsFromXMLString", MakeIn<SpecsFromXMLString>()},
        Operation{"SpecsFromXMLStringDeclared", MakeIn<SpecsFromXMLString>(kDeclaredDocument)},
        Operation{"SpecsFromXMLFileSingle", MakeIn<SpecsFromXMLFile>("specs.xml", kSingleDocument)},
        Operation{"SpecsFromXMLFileMultiple", MakeIn<SpecsFromXMLFile>("Multi.xml", kMultipleDocument)},
        Operation{"SpecsToXMLString", MakeIn<SpecsToXMLString>()},
        Operation{"SpecsToXMLFile", MakeIn<SpecsToXMLFile>()},
        Operation{"SpecsSetValueNew", MakeIn<SpecsSetValue>("ANewSettingNameLongerThanShortStrings")},
        Operation{"SpecsSetValueHeld", MakeIn<SpecsSetValue>("Held")},
        Operation{"IDUnstream", Make<IDTrial>(true)},
        Operation{"IDSetClientData", Make<IDTrial>(false)},
        Operation{"QuerySetParam", Make<QueryTrial>(QueryTrial::Param)},
        Operation{"QuerySetSignature", Make<QueryTrial>(QueryTrial::SignatureCenter)},
        Operation{"QuerySetID", Make<QueryTrial>(QueryTrial::IDCenter)},
        Operation{"QuerySetReference", Make<QueryTrial>(QueryTrial::ReferenceCenter)},
        Operation{"QuerySetType", Make<QueryTrial>(QueryTrial::Type)}),
    [](const ::testing::TestParamInfo<Operation>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace hostile
