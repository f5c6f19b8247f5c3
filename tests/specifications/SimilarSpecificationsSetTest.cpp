// The specification set: settings by name and by position, the description
// counters, and the classification of configuration file names.

#include "PlatformText.h"
#include "VYTAdpSimilarSpecifications.h"
#include "VYTBaseUnknown_var.h"
#include "VYTObjectModelerDiagnostics.h"

#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <ostream>
#include <string>

namespace {

// Exercises the set directly, without reading any document: settings are written with SetValue and
// read back by name or by position, and the description counters are checked through their getters
// and setVersion. The tests call through the interface pointer of the fixture, while a counted
// reference beside it keeps the object alive. Positions start at 1, a name that is set again keeps
// its place, and the failing calls differ in what they do to their outputs, which several tests
// pin down. The last part checks how a path alone decides between the two document forms.
typedef VYTComponent_var<VYTAdpSimilarSpecifications> Specs_var;

// Attach takes over the reference the new object starts with and adds none. With an extra one the
// set would outlive its last holder, and ReleasingTheLastReferenceDestroysTheSet would fail.
Specs_var NewSpecs() {
  Specs_var specs;
  specs.Attach(new VYTAdpSimilarSpecifications);
  return specs;
}

// The interface the callers hold.
class SimilarSpecificationsSet : public ::testing::Test {
protected:
  // Has to be declared before _Specs, because members are initialised in that order and _Specs is
  // taken from this one.
  Specs_var _Impl = NewSpecs();
  VYTISimilarSpecifications* _Specs = _Impl.get();

  // Asks for positions 1, 2, 3 and so on until one is refused. With two entries, position 3 fails
  // and the result is 2.
  int Count() {
    int n = 0;
    VYTUnicodeString name, value;
    while (_Specs->GetNameAndValue(n + 1, &name, &value) == S_OK) ++n;
    return n;
  }
};

TEST_F(SimilarSpecificationsSet, NewSetHasItsInitialDescription) {
  // The starting values differ from the ones expected, so a getter that returns S_OK without
  // writing its output is caught.
  int version = 0, steps = 0, sigs = -1;
  VYTRawCollint specs;
  specs.Append(7);  // replaced, not appended to
  EXPECT_EQ(S_OK, _Specs->getVersion(&version));
  EXPECT_EQ(S_OK, _Specs->getNbSteps(&steps));
  EXPECT_EQ(S_OK, _Specs->getNbSigs(&sigs));
  EXPECT_EQ(S_OK, _Specs->getNbSpecs(&specs));
  EXPECT_EQ(418, version);
  EXPECT_EQ(1, steps);
  EXPECT_EQ(0, sigs);
  EXPECT_EQ(0, specs.Size());

  VYTUnicodeString name("n"), value("v");
  EXPECT_EQ(E_FAIL, _Specs->GetNameAndValue(1, &name, &value));
  EXPECT_EQ(VYTUnicodeString("n"), name);
  EXPECT_EQ(VYTUnicodeString("v"), value);
}

TEST_F(SimilarSpecificationsSet, TypeQueries) {
  EXPECT_STREQ("VYTAdpSimilarSpecifications", _Specs->IsA());
  EXPECT_STREQ("VYTAdpSimilarSpecifications", VYTAdpSimilarSpecifications::ClassName());
  EXPECT_TRUE(_Specs->IsAKindOf("VYTISimilarSpecifications"));
  EXPECT_EQ(VYTAdpSimilarSpecifications::MetaObject(), _Specs->GetMetaObject());
  // The class does not create itself by this route; the tests make their sets with new.
  EXPECT_EQ(nullptr, VYTAdpSimilarSpecifications::CreateItself());
}

TEST_F(SimilarSpecificationsSet, SetValueOfAHeldNameChangesItsEntry) {
  EXPECT_EQ(S_OK, _Specs->SetValue("Alpha", "1"));
  EXPECT_EQ(S_OK, _Specs->SetValue("Beta", "x"));
  // Setting Alpha again changes the value in place: it stays at position 1, before Beta, and no
  // third entry appears.
  EXPECT_EQ(S_OK, _Specs->SetValue("Alpha", "2"));
  EXPECT_EQ(2, Count());

  VYTUnicodeString name, value;
  ASSERT_EQ(S_OK, _Specs->GetNameAndValue(1, &name, &value));
  EXPECT_EQ(VYTUnicodeString("Alpha"), name);
  EXPECT_EQ(VYTUnicodeString("2"), value);
  ASSERT_EQ(S_OK, _Specs->GetNameAndValue(2, &name, &value));
  EXPECT_EQ(VYTUnicodeString("Beta"), name);
  EXPECT_EQ(VYTUnicodeString("x"), value);
  EXPECT_EQ(E_FAIL, _Specs->GetNameAndValue(3, &name, &value));
}

TEST_F(SimilarSpecificationsSet, OneNameSetTwiceKeepsOneEntry) {
  _Specs->SetValue("Alpha", "1");
  _Specs->SetValue("Alpha", "2");
  VYTUnicodeString name, value;
  EXPECT_EQ(E_FAIL, _Specs->GetNameAndValue(2, &name, &value));
  ASSERT_EQ(S_OK, _Specs->GetValue("Alpha", value));
  EXPECT_EQ(VYTUnicodeString("2"), value);
}

// The empty string is a valid name that can be looked up, and an empty value differs from an
// absent name by the result code only, since both leave the output empty.
TEST_F(SimilarSpecificationsSet, EmptyNameAndValueAreSettingsLikeAnyOther) {
  EXPECT_EQ(S_OK, _Specs->SetValue("", "empty name"));
  EXPECT_EQ(S_OK, _Specs->SetValue("EmptyValue", ""));
  EXPECT_EQ(2, Count());
  VYTUnicodeString value("stale");
  ASSERT_EQ(S_OK, _Specs->GetValue("", value));
  EXPECT_EQ(VYTUnicodeString("empty name"), value);
  ASSERT_EQ(S_OK, _Specs->GetValue("EmptyValue", value));
  EXPECT_EQ(0, value.GetLengthInChar());
}

// Letter case and a trailing blank both make a different name, so the three calls create three
// entries.
TEST_F(SimilarSpecificationsSet, NamesCompareExactly) {
  _Specs->SetValue("Alpha", "1");
  _Specs->SetValue("alpha", "2");
  _Specs->SetValue("Alpha ", "3");
  EXPECT_EQ(3, Count());
  VYTUnicodeString value;
  ASSERT_EQ(S_OK, _Specs->GetValue("alpha", value));
  EXPECT_EQ(VYTUnicodeString("2"), value);
}

TEST_F(SimilarSpecificationsSet, GetValueOfAnAbsentNameFailsAndEmptiesTheOutput) {
  _Specs->SetValue("Alpha", "1");
  // The output is filled first to show that a failed lookup by name clears it. GetNameAndValue
  // behaves the other way and leaves its outputs alone on failure.
  VYTUnicodeString value("text held before");
  EXPECT_EQ(E_FAIL, _Specs->GetValue("Beta", value));
  EXPECT_EQ(0, value.GetLengthInChar());
}

TEST_F(SimilarSpecificationsSet, GetNameAndValueOutsideTheEntriesLeavesTheOutputs) {
  _Specs->SetValue("Alpha", "1");
  _Specs->SetValue("Beta", "x");
  // With two entries only 1 and 2 are valid, and 0 and 3 are their nearest neighbours. INT_MIN is
  // there because turning a position into an index by subtracting 1 before the range check would
  // overflow.
  for (int index : {INT_MIN, -1, 0, 3, INT_MAX}) {
    SCOPED_TRACE(index);
    VYTUnicodeString name("old name"), value("old value");
    EXPECT_EQ(E_FAIL, _Specs->GetNameAndValue(index, &name, &value));
    EXPECT_EQ(VYTUnicodeString("old name"), name);
    EXPECT_EQ(VYTUnicodeString("old value"), value);
  }
  VYTUnicodeString name, value;
  ASSERT_EQ(S_OK, _Specs->GetNameAndValue(1, &name, &value));
  EXPECT_EQ(VYTUnicodeString("Alpha"), name);
  EXPECT_EQ(VYTUnicodeString("1"), value);
}

TEST_F(SimilarSpecificationsSet, NullOutputsAreRefused) {
  _Specs->SetValue("Alpha", "1");
  VYTUnicodeString name("n"), value("v");
  // Position 1 exists, so the null pointer alone causes the refusal. Both pointers must be checked
  // before either output is written, as the other one has to keep its text.
  EXPECT_EQ(E_FAIL, _Specs->GetNameAndValue(1, nullptr, &value));
  EXPECT_EQ(E_FAIL, _Specs->GetNameAndValue(1, &name, nullptr));
  EXPECT_EQ(VYTUnicodeString("n"), name);
  EXPECT_EQ(VYTUnicodeString("v"), value);
  EXPECT_EQ(E_FAIL, _Specs->getNbSigs(nullptr));
  EXPECT_EQ(E_FAIL, _Specs->getNbSpecs(nullptr));
  EXPECT_EQ(E_FAIL, _Specs->getNbSteps(nullptr));
  EXPECT_EQ(E_FAIL, _Specs->getVersion(nullptr));
}

TEST_F(SimilarSpecificationsSet, SetVersionStoresAnyValue) {
  // The setter has no range check: 417 and 418 are what file reads store, but a caller may store
  // any int.
  for (int v : {417, 418, 0, -1, INT_MIN, INT_MAX}) {
    SCOPED_TRACE(v);
    EXPECT_EQ(S_OK, _Specs->setVersion(v));
    int got = 12345;
    EXPECT_EQ(S_OK, _Specs->getVersion(&got));
    EXPECT_EQ(v, got);
  }
}

// Lookups stay right while entries are added between them, over many names.
TEST_F(SimilarSpecificationsSet, LookupsFollowTheEntriesAddedBetweenThem) {
  const int n = 2000;
  for (int i = 0; i < n; ++i) {
    const std::string name = "name" + std::to_string(i);
    ASSERT_EQ(S_OK, _Specs->SetValue(name.c_str(), std::to_string(i).c_str()));
    // Looks up a name at i = 0, 100, 200 and so on, between the additions. A lookup table built at
    // the first call and not kept up to date would miss the names added after it.
    if (i % 100 == 0) {
      VYTUnicodeString value;
      ASSERT_EQ(S_OK, _Specs->GetValue(name.c_str(), value));
      EXPECT_EQ(VYTUnicodeString(std::to_string(i).c_str()), value);
    }
  }
  // Changes every seventh name, 0 to 1995, which is 286 entries. The count must stay 2000, and
  // each name must keep its position.
  for (int i = 0; i < n; i += 7) {
    const std::string name = "name" + std::to_string(i);
    _Specs->SetValue(name.c_str(), "changed");
  }
  EXPECT_EQ(n, Count());
  for (int i = 0; i < n; ++i) {
    VYTUnicodeString name, value;
    ASSERT_EQ(S_OK, _Specs->GetNameAndValue(i + 1, &name, &value));
    EXPECT_EQ(VYTUnicodeString(("name" + std::to_string(i)).c_str()), name);
    EXPECT_EQ(VYTUnicodeString(i % 7 == 0 ? "changed" : std::to_string(i).c_str()), value);
  }
}

TEST_F(SimilarSpecificationsSet, ReleasingTheLastReferenceDestroysTheSet) {
  // The fixture's own set is already alive, so the test compares with this count instead of with
  // zero.
  const int64_t before = om_LiveComponentCount();
  {
    Specs_var other = NewSpecs();
    other->SetValue("Alpha", "1");
    EXPECT_EQ(before + 1, om_LiveComponentCount());
  }
  EXPECT_EQ(before, om_LiveComponentCount());
}

struct FileNameCase {
  const char* path;
  bool singleForm;
};

// Shows the path and the expected answer when a case fails. It must stay in the namespace of
// FileNameCase for GoogleTest to find it.
void PrintTo(const FileNameCase& c, std::ostream* os) { *os << '"' << c.path << "\" -> " << c.singleForm; }

class ConfigFileName : public ::testing::TestWithParam<FileNameCase> {};

// Whatever the name of the method suggests, the answer depends on the text of the path; the files
// named need not exist.
TEST_P(ConfigFileName, ChoosesTheDocumentForm) {
  Specs_var specs = NewSpecs();
  EXPECT_EQ(GetParam().singleForm, specs->isBefore2016configFile(GetParam().path)) << GetParam().path;
}

// The result is false as soon as the path contains Multi, SVLF, CNN or SDD, and true otherwise,
// also for an empty path. So /data/CNN/specs.xml is false through its directory, while
// /data/multi/specs.xml is true.
INSTANTIATE_TEST_SUITE_P(
    Names, ConfigFileName,
    ::testing::Values(FileNameCase{"specs.xml", true}, FileNameCase{"", true},
                      FileNameCase{"/opt/config/shapes/specs.xml", true},
                      FileNameCase{"C:\\config\\specs.xml", true}, FileNameCase{"other.xml", true},
                      FileNameCase{"specs.XML", true},
                      // Markers anywhere in the string, directory names included.
                      FileNameCase{"Multi", false}, FileNameCase{"specsMulti.xml", false},
                      FileNameCase{"SVLF_specs.xml", false}, FileNameCase{"specs_CNN.xml", false},
                      FileNameCase{"specsSDD.xml", false}, FileNameCase{"/data/Multi/specs.xml", false},
                      FileNameCase{"/data/CNN/specs.xml", false}, FileNameCase{"SDD/x/specs.xml", false},
                      FileNameCase{"/SVLF/specs.xml", false},
                      // The markers are compared exactly: other letter cases are no markers.
                      FileNameCase{"/data/multi/specs.xml", true}, FileNameCase{"svlf_cnn_sdd.xml", true},
                      FileNameCase{"MULTI.xml", true}, FileNameCase{"CN N.xml", true}),
    [](const ::testing::TestParamInfo<FileNameCase>& info) {
      // Test names must be unique, and two paths could become equal once their punctuation is
      // replaced. The index in front keeps them apart and gives the empty path a name too, "1_".
      std::string name = std::to_string(info.index) + "_";
      // Only letters, digits and underscores may appear in a test name, so "CN N.xml" ends up as
      // CN_N_xml. The cast is needed because isalnum is undefined for negative char values.
      for (const char* p = info.param.path; *p; ++p)
        name += (std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_');
      return name;
    });

}  // namespace
