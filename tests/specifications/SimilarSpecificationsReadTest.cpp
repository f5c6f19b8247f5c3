// Reading specification documents: the single and the multiple form, from
// files (form chosen by the path) and from text, with the file reader's
// diagnostics.

#include "SimilarSpecificationsTestSupport.h"

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace specs_test {
namespace {

// Two spec elements, but three attributes. The single form makes one setting of each attribute,
// from its name and value, so a read gives Alpha=1, Beta=x and Gamma=2.5, and the number of specs
// is 3, not 2.
const char* const kSingleDoc = "<simspecs> <spec Alpha=\"1\" Beta=\"x\"/> <spec Gamma=\"2.5\"/> </simspecs>";
// The multiple form takes attribute values in pairs, a name and then its value. The first
// signature gives Alpha=1 and Beta=x, the second nothing, the third Gamma=2.5 and Delta=0; the
// fifth attribute has no partner and is dropped. That makes three signatures with 2, 0 and 2
// specs.
const char* const kMultiDoc =
    "<simspecs><signature><spec a=\"Alpha\" b=\"1\"/><spec a=\"Beta\" b=\"x\"/></signature><signature/>"
    "<signature><spec a=\"Gamma\" b=\"2.5\" c=\"Delta\" d=\"0\" e=\"Eps\"/></signature></simspecs>";

// A parse failure prints this text, then the service's message, a line break and kFailedParse. The
// tests cut the message out by the lengths of these strings, so they must match the reader's
// wording to the letter.
const std::string kParseFail = "[VYTAdpSimilarSpecifications::FromXMLFile] parsing fail:\nXMLParserItf call has failed:\n";
const std::string kFailedParse = "[VYTAdpSimilarSpecifications::FromXMLFile] failed Parse\n";
// Printed together with kFailedMulti, this one first, when a file in the multiple form parses but
// has the wrong root. The single form prints nothing in that case.
const std::string kSpRootNull = "[VYTAdpSimilarSpecifications::FromXMLMultiNode] failed spRoot null\n";
const std::string kFailedMulti = "[VYTAdpSimilarSpecifications::FromXMLFile] failed FromXMLMultiNode\n";

// Both helpers read into the fixture's _Specs, so successive calls within a test see what the
// earlier ones left there.
class SimilarSpecificationsRead : public SpecsFixture {
protected:
  // Reads `path` into the set; the result code, and what was printed.
  HRESULT ReadFile(const std::string& path, std::string* printed) {
    // Printed hands back the captured output, so the result code leaves the lambda through this
    // variable, captured by reference.
    HRESULT hr = S_OK;
    *printed = Printed([&] { hr = _Specs->FromXMLFile(path.c_str()); });
    return hr;
  }
  HRESULT ReadText(const std::string& text, std::string* printed) {
    HRESULT hr = S_OK;
    *printed = Printed([&] { hr = _Specs->FromXMLString(text.c_str()); });
    return hr;
  }
};

// --- The worked examples ----------------------------------------------------

TEST_F(SimilarSpecificationsRead, SingleFormFileThroughTheBareName) {
  WriteFile("specs.xml", kSingleDoc);
  // The working directory belongs to the whole process. It is changed so that the reader gets
  // nothing but the bare file name, and put back before the checks so that later code does not run
  // in the test's directory.
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(_Dir);
  std::string printed;
  const HRESULT hr = ReadFile("specs.xml", &printed);
  std::filesystem::current_path(previous);

  EXPECT_EQ(S_OK, hr);
  EXPECT_EQ("", printed);
  SpecsState expected;
  expected.settings = {{"Alpha", "1"}, {"Beta", "x"}, {"Gamma", "2.5"}};
  expected.sigs = 1;
  expected.specs = {3};
  expected.steps = 1;
  // A file read in the single form leaves version 417, one in the multiple form 418, so the
  // version also shows which form the path selected.
  expected.version = 417;
  EXPECT_EQ(expected, State());
}

// The mark is in the file name here; other tests put it in a directory name, such as SDD or CNN,
// and keep the name specs.xml.
TEST_F(SimilarSpecificationsRead, MultipleFormFileThroughAMarkedPath) {
  std::string printed;
  EXPECT_EQ(S_OK, ReadFile(WriteFile("specsMulti.xml", kMultiDoc), &printed));
  EXPECT_EQ("", printed);
  SpecsState expected;
  expected.settings = {{"Alpha", "1"}, {"Beta", "x"}, {"Gamma", "2.5"}, {"Delta", "0"}};
  expected.sigs = 3;
  expected.specs = {2, 0, 2};
  expected.steps = 1;
  expected.version = 418;
  EXPECT_EQ(expected, State());
}

TEST_F(SimilarSpecificationsRead, SingleFormDocumentReadInTheMultipleFormGivesNothing) {
  // The setting and the version are put in first to show that the read replaces both even though
  // the document yields nothing: Held is gone afterwards and 5 has become 418.
  _Specs->SetValue("Held", "before");
  _Specs->setVersion(5);
  std::string printed;
  EXPECT_EQ(S_OK, ReadFile(WriteFile("SDD/specs.xml", kSingleDoc), &printed));
  EXPECT_EQ("", printed);
  SpecsState expected;
  // The spec elements sit directly under the root, where the multiple form looks for signature
  // elements. It finds none, which counts as zero signatures and not as a failure.
  expected.sigs = 0;
  expected.steps = 1;
  expected.version = 418;
  EXPECT_EQ(expected, State());
}

TEST_F(SimilarSpecificationsRead, MultipleFormTextReadInTheSingleFormGivesNothing) {
  std::string printed;
  EXPECT_EQ(S_OK, ReadText(kMultiDoc, &printed));
  EXPECT_EQ("", printed);
  SpecsState expected;
  // The single form counts the whole document as one signature whatever it holds. The root's
  // children are signature elements, not spec, so that one signature gets a number of specs of 0.
  expected.sigs = 1;
  expected.specs = {0};
  expected.steps = 1;
  // A text read leaves the version alone, so this is the version a new set starts with, not a sign
  // of the multiple form.
  expected.version = 418;
  EXPECT_EQ(expected, State());
}

// --- Single form ---------------------------------------------------------------

struct SingleCase {
  // Becomes the last part of the test's name, so it must be unique in the suite and made of
  // letters, digits or underscores.
  const char* label;
  const char* text;
  // In document order, duplicates included, since the comparison is of the whole list.
  Settings settings;
};

// GoogleTest finds this overload by the argument's type and uses it to describe the parameter;
// without it a failure would show the struct as raw bytes.
void PrintTo(const SingleCase& c, std::ostream* os) { *os << c.label << ": " << c.text; }

class SingleForm : public SimilarSpecificationsRead, public ::testing::WithParamInterface<SingleCase> {};

// The same document gives the same settings read from text and from a file
// of the single form.
TEST_P(SingleForm, GivesTheSettingsOfItsSpecElements) {
  std::string printed;
  ASSERT_EQ(S_OK, ReadText(GetParam().text, &printed));
  EXPECT_EQ("", printed);
  SpecsState fromText = State();
  EXPECT_EQ(GetParam().settings, fromText.settings);
  EXPECT_EQ(1, fromText.sigs);
  // The braces make a list of one element holding the count, where parentheses would make that
  // many zeros. A document without settings therefore expects {0}, not an empty list.
  EXPECT_EQ(std::vector<int>{static_cast<int>(GetParam().settings.size())}, fromText.specs);

  // A second set is needed because a file read replaces the settings held; reading into _Specs
  // would leave nothing of the text read to compare with.
  Specs_var other = NewSpecs();
  ASSERT_EQ(S_OK, other->FromXMLFile(WriteFile("dir/specs.xml", GetParam().text).c_str()));
  SpecsState fromFile = Snapshot(other);
  EXPECT_EQ(fromText.settings, fromFile.settings);
  EXPECT_EQ(fromText.specs, fromFile.specs);
  EXPECT_EQ(417, fromFile.version);
}

// The rows fix what counts as a setting: attributes of spec elements directly under the root, with
// the element name matched by case. In OtherNodesPassedOver, Spec, the spec inside other and the
// one inside signature give nothing, and Kept=yes alone remains.
INSTANTIATE_TEST_SUITE_P(
    Documents, SingleForm,
    ::testing::Values(
        SingleCase{"EmptyRoot", "<simspecs/>", {}},
        SingleCase{"SpecWithoutAttributes", "<simspecs><spec/><spec></spec></simspecs>", {}},
        SingleCase{"SpecWithOnlyChildrenAndText",
                   "<simspecs><spec>text<spec Inner=\"1\"/><!-- c --></spec></simspecs>",
                   {}},
        SingleCase{"ThreeAttributesInTheirOrder",
                   "<simspecs><spec Z=\"1\" A=\"2\" M=\"3\"/></simspecs>",
                   {{"Z", "1"}, {"A", "2"}, {"M", "3"}}},
        SingleCase{"OtherNodesPassedOver",
                   "<?xml version=\"1.0\"?><simspecs rootAttr=\"ignored\"><!-- note -->text"
                   "<signature><spec InSig=\"1\"/></signature><Spec Case=\"1\"/><other><spec Deep=\"1\"/></other>"
                   "<spec Kept=\"yes\"/></simspecs>",
                   {{"Kept", "yes"}}},
        SingleCase{"SameNameTwice", "<simspecs><spec A=\"1\"/><spec A=\"2\"/></simspecs>", {{"A", "1"}, {"A", "2"}}},
        SingleCase{"EscapedAndEmptyValues",
                   "<simspecs><spec A=\"&lt;&amp;&gt;&quot;\" B=\"\" C='it&apos;s'/></simspecs>",
                   {{"A", "<&>\""}, {"B", ""}, {"C", "it's"}}},
        SingleCase{"NamespaceLikeNamesAreJustNames",
                   "<simspecs><spec xmlns:p=\"u\" p:Q=\"1\"/></simspecs>",
                   {{"xmlns:p", "u"}, {"p:Q", "1"}}}),
    [](const ::testing::TestParamInfo<SingleCase>& info) { return std::string(info.param.label); });

TEST_F(SimilarSpecificationsRead, TwoSpecsOfOneNameBothAddAnEntryAndLookupFindsTheFirst) {
  // B stands before A in the second element, so the list compared below also shows that attributes
  // keep their written order and that the second A is added at the end instead of being merged.
  ASSERT_EQ(S_OK, _Specs->FromXMLString("<simspecs><spec A=\"1\"/><spec B=\"b\" A=\"2\"/></simspecs>"));
  VYTUnicodeString value;
  ASSERT_EQ(S_OK, _Specs->GetValue("A", value));
  EXPECT_EQ(VYTUnicodeString("1"), value);
  // SetValue changes the first entry only.
  ASSERT_EQ(S_OK, _Specs->SetValue("A", "3"));
  EXPECT_EQ((Settings{{"A", "3"}, {"B", "b"}, {"A", "2"}}), State().settings);
}

TEST_F(SimilarSpecificationsRead, TextIsAppendedAfterTheSettingsHeld) {
  // Set through SetValue so that the text's A becomes a second entry behind it. Lookup stops at
  // the first match, which is why GetValue still answers old after the read.
  _Specs->SetValue("A", "old");
  _Specs->setVersion(7);
  ASSERT_EQ(S_OK, _Specs->FromXMLString("<simspecs><spec B=\"b\" A=\"new\"/></simspecs>"));
  const SpecsState s = State();
  EXPECT_EQ((Settings{{"A", "old"}, {"B", "b"}, {"A", "new"}}), s.settings);
  EXPECT_EQ(7, s.version);
  VYTUnicodeString value;
  ASSERT_EQ(S_OK, _Specs->GetValue("A", value));
  EXPECT_EQ(VYTUnicodeString("old"), value);
}

TEST_F(SimilarSpecificationsRead, AFileReplacesTheSettingsHeld) {
  _Specs->SetValue("Old", "1");
  // Alpha is also in the file. Had the read appended, lookup would find this earlier entry and
  // answer old; the answer 1 proves that the settings were cleared first.
  _Specs->SetValue("Alpha", "old");
  ASSERT_EQ(S_OK, _Specs->FromXMLFile(WriteFile("a/specs.xml", kSingleDoc).c_str()));
  EXPECT_EQ((Settings{{"Alpha", "1"}, {"Beta", "x"}, {"Gamma", "2.5"}}), State().settings);
  VYTUnicodeString value;
  EXPECT_EQ(E_FAIL, _Specs->GetValue("Old", value));
  ASSERT_EQ(S_OK, _Specs->GetValue("Alpha", value));
  EXPECT_EQ(VYTUnicodeString("1"), value);
}

// A file read keeps the numbers of specs in step with the settings it
// leaves: a second file read gives exactly the second file's counts, in
// either order of the forms. Text reads append an entry each.
TEST_F(SimilarSpecificationsRead, AFileReadGivesOnlyItsOwnNumbersOfSpecs) {
  const std::string single = WriteFile("specs.xml", kSingleDoc);
  const std::string multi = WriteFile("Multi.xml", kMultiDoc);
  struct Step {
    const std::string* path;
    // The state expected after this step, not a sum over the steps. If file reads appended, single
    // followed by multiple would give {3, 2, 0, 2} in place of {2, 0, 2}.
    std::vector<int> specs;
    int sigs;
  };
  const std::vector<std::vector<Step>> orders = {
      {{&single, {3}, 1}, {&multi, {2, 0, 2}, 3}},
      {{&multi, {2, 0, 2}, 3}, {&single, {3}, 1}},
      {{&single, {3}, 1}, {&single, {3}, 1}},
      {{&multi, {2, 0, 2}, 3}, {&multi, {2, 0, 2}, 3}},
  };
  for (const std::vector<Step>& order : orders) {
    // A new set for each order, but one set for both of its steps, because the second read over
    // the first one's leftovers is what is tested.
    Specs_var set = NewSpecs();
    for (const Step& step : order) {
      SCOPED_TRACE(*step.path);
      ASSERT_EQ(S_OK, set->FromXMLFile(step.path->c_str()));
      const SpecsState s = Snapshot(set);
      EXPECT_EQ(step.specs, s.specs);
      EXPECT_EQ(step.sigs, s.sigs);
    }
  }
}

TEST_F(SimilarSpecificationsRead, TextReadsAppendTheirNumbersOfSpecs) {
  ASSERT_EQ(S_OK, _Specs->FromXMLFile(WriteFile("Multi.xml", kMultiDoc).c_str()));
  ASSERT_EQ(S_OK, _Specs->FromXMLString(kSingleDoc));
  ASSERT_EQ(S_OK, _Specs->FromXMLString("<simspecs><spec Z=\"1\"/></simspecs>"));
  const SpecsState s = State();
  // The file's three entries come first, then 3 for the first text and 1 for the second.
  EXPECT_EQ((std::vector<int>{2, 0, 2, 3, 1}), s.specs);
  // A text read sets the number of signatures to 1 instead of adding to it. After text reads it
  // can therefore differ from the length of the list of specs, here 1 against 5.
  EXPECT_EQ(1, s.sigs);
  EXPECT_EQ(8u, s.settings.size());  // 4 from the file, 3 and 1 from the texts
}

// A single-form file that fails, or does not parse, leaves the numbers of
// specs as they were.
TEST_F(SimilarSpecificationsRead, AFailedFileReadKeepsTheNumbersOfSpecs) {
  ASSERT_EQ(S_OK, _Specs->FromXMLFile(WriteFile("Multi.xml", kMultiDoc).c_str()));
  // The first text parses but its root differs in case; the second is not closed and does not
  // parse. Both go into the same set, so the second pass also relies on the first having left the
  // counts alone.
  for (const char* text : {"<Simspecs/>", "<simspecs>"}) {
    SCOPED_TRACE(text);
    std::string printed;
    EXPECT_EQ(E_FAIL, ReadFile(WriteFile("specs.xml", text), &printed));
    EXPECT_EQ((std::vector<int>{2, 0, 2}), State().specs);
    EXPECT_EQ(3, State().sigs);
  }
}

// --- Multiple form --------------------------------------------------------------

struct MultiCase {
  const char* label;
  const char* text;
  Settings settings;
  int sigs;
  // One entry for each signature in document order, zeros included. In the rows below its length
  // equals sigs and its sum equals the number of settings.
  std::vector<int> specs;
};

void PrintTo(const MultiCase& c, std::ostream* os) { *os << c.label << ": " << c.text; }

class MultipleForm : public SimilarSpecificationsRead, public ::testing::WithParamInterface<MultiCase> {};

TEST_P(MultipleForm, GivesTheSettingsOfItsAttributePairs) {
  std::string printed;
  // The directory CNN selects the multiple form, although the file name is the one that otherwise
  // gives the single form.
  ASSERT_EQ(S_OK, ReadFile(WriteFile("CNN/specs.xml", GetParam().text), &printed));
  EXPECT_EQ("", printed);
  const SpecsState s = State();
  EXPECT_EQ(GetParam().settings, s.settings);
  EXPECT_EQ(GetParam().sigs, s.sigs);
  EXPECT_EQ(GetParam().specs, s.specs);
  EXPECT_EQ(418, s.version);
  EXPECT_EQ(1, s.steps);
}

// In AttributeNamesAreNotUsed the values pair up as Name=Value and then as an empty name with an
// empty value; the empty pair is still a setting, hence 2 specs. In ThreeAttributesGiveOneSetting
// the third value, B, has no partner and is dropped.
INSTANTIATE_TEST_SUITE_P(
    Documents, MultipleForm,
    ::testing::Values(
        MultiCase{"EmptyRoot", "<simspecs/>", {}, 0, {}},
        MultiCase{"ThreeAttributesGiveOneSetting",
                  "<simspecs><signature><spec n=\"A\" v=\"1\" w=\"B\"/></signature></simspecs>",
                  {{"A", "1"}},
                  1,
                  {1}},
        MultiCase{"OneAttributeGivesNothing",
                  "<simspecs><signature><spec n=\"A\"/><spec/></signature></simspecs>", {}, 1, {0}},
        MultiCase{"SignatureWithOnlyTextAndComments",
                  "<simspecs><signature> text <!-- c --> </signature><signature><spec x=\"K\" y=\"V\"/>"
                  "</signature></simspecs>",
                  {{"K", "V"}},
                  2,
                  {0, 1}},
        MultiCase{"AttributeNamesAreNotUsed",
                  "<simspecs><signature><spec value=\"Name\" name=\"Value\" p=\"\" q=\"\"/></signature>"
                  "</simspecs>",
                  {{"Name", "Value"}, {"", ""}},
                  1,
                  {2}},
        MultiCase{"OtherNodesPassedOver",
                  "<simspecs><spec A=\"top\" B=\"level\"/><!-- c --><other><signature><spec a=\"N\" b=\"1\"/>"
                  "</signature></other><signature><Spec a=\"X\" b=\"1\"/><other a=\"Y\" b=\"2\"/>"
                  "<spec a=\"Z\" b=\"3\"><spec a=\"Deep\" b=\"4\"/></spec></signature>text</simspecs>",
                  {{"Z", "3"}},
                  1,
                  {1}},
        // A processing instruction's name is its target: one aimed at
        // "signature" counts as a signature holding no settings.
        MultiCase{"ProcessingInstructionNamedSignature",
                  "<simspecs><?signature a=\"A\" b=\"1\"?><signature><?spec a=\"B\" b=\"2\"?>"
                  "<spec a=\"C\" b=\"3\"/></signature></simspecs>",
                  {{"C", "3"}},
                  2,
                  {0, 1}},
        MultiCase{"NamesWithBlanks",
                  "<simspecs><signature><spec a=\"Name with blank\" b=\"v\"/></signature></simspecs>",
                  {{"Name with blank", "v"}},
                  1,
                  {1}}),
    [](const ::testing::TestParamInfo<MultiCase>& info) { return std::string(info.param.label); });

// --- Failures ---------------------------------------------------------------------

struct UnparsableCase {
  const char* label;
  // Below the test's directory; its names also decide the form, so Multi/specs.xml is a file of
  // the multiple form.
  const char* relativePath;
  const char* content;  // null: the file is not created
};

void PrintTo(const UnparsableCase& c, std::ostream* os) { *os << c.label << ": " << c.relativePath; }

class UnparsableFile : public SimilarSpecificationsRead, public ::testing::WithParamInterface<UnparsableCase> {};

TEST_P(UnparsableFile, PrintsTheParseFailureAndKeepsNoSetting) {
  const std::string path = GetParam().content ? WriteFile(GetParam().relativePath, GetParam().content)
                                              : PathOf(GetParam().relativePath);
  // Gives the set something to lose: one setting, one signature and a number of specs of 1.
  ASSERT_EQ(S_OK, _Specs->FromXMLString("<simspecs><spec A=\"1\"/></simspecs>"));
  _Specs->setVersion(5);
  SpecsState expected = State();
  // The settings are dropped even though the file does not parse, while the counts and version 5
  // stay. The version changes only once a file has parsed, as the wrong-root tests show.
  expected.settings.clear();
  // A stale record of this thread must not be what is printed, and is cleared.
  VYTError::VYTSetLastError(E_FAIL, "stale record");

  std::string printed;
  EXPECT_EQ(E_FAIL, ReadFile(path, &printed));
  // Must stop the test, because the substr below starts at a difference of unsigned sizes, which
  // would wrap round if the output were too short.
  ASSERT_GE(printed.size(), kParseFail.size() + kFailedParse.size() + 1) << printed;
  EXPECT_EQ(kParseFail, printed.substr(0, kParseFail.size())) << printed;
  EXPECT_EQ("\n" + kFailedParse, printed.substr(printed.size() - kFailedParse.size() - 1)) << printed;
  EXPECT_EQ(std::string::npos, printed.find("stale record")) << printed;
  EXPECT_EQ(expected, State());

  // Asks under several codes, so that a record left under another code than the one returned is
  // noticed too.
  for (HRESULT code : {E_FAIL, E_INVALIDARG, E_NOTIMPL}) EXPECT_EQ(nullptr, VYTError::VYTGetLastError(code, nullptr));
}

INSTANTIATE_TEST_SUITE_P(
    Files, UnparsableFile,
    ::testing::Values(UnparsableCase{"MissingSingle", "missing/specs.xml", nullptr},
                      UnparsableCase{"MissingMultiple", "Multi/specs.xml", nullptr},
                      UnparsableCase{"NotWellFormed", "specs.xml", "<simspecs><spec A=\"1\"></simspecs>"},
                      UnparsableCase{"EmptyFile", "SVLF.xml", ""},
                      UnparsableCase{"NotXML", "specs.xml", "this is no XML"}),
    [](const ::testing::TestParamInfo<UnparsableCase>& info) { return std::string(info.param.label); });

// The message text of the parse failure comes from the service's record.
TEST_F(SimilarSpecificationsRead, ParseFailureTextComesFromTheErrorRecord) {
  std::string printed;
  EXPECT_EQ(E_FAIL, ReadFile(WriteFile("specs.xml", "<simspecs>"), &printed));
  // Cuts off the fixed text at both ends and the line break before kFailedParse (the 1), which
  // leaves the service's message alone.
  const std::string message = printed.substr(kParseFail.size(), printed.size() - kParseFail.size() -
                                                                     kFailedParse.size() - 1);
  EXPECT_FALSE(message.empty()) << printed;
  EXPECT_EQ(std::string::npos, message.find("[VYTAdpSimilarSpecifications")) << printed;
}

// The service's message names the file; a path holding conversion
// specifications is printed as it stands.
TEST_F(SimilarSpecificationsRead, ParseFailureTextIsNeverAFormat) {
  // The file is not created, so the parse fails. Used as a printf format, %s and %n would read and
  // write through arguments that were not passed.
  const std::string path = PathOf("missing %s%n%d %x.xml");
  std::string printed;
  EXPECT_EQ(E_FAIL, ReadFile(path, &printed));
  EXPECT_EQ(kParseFail, printed.substr(0, kParseFail.size())) << printed;
  EXPECT_NE(std::string::npos, printed.find("missing %s%n%d %x.xml")) << printed;
}

TEST_F(SimilarSpecificationsRead, WrongRootThroughAMarkedPath) {
  ASSERT_EQ(S_OK, _Specs->FromXMLString(kSingleDoc));  // number of signatures 1
  _Specs->setVersion(5);
  std::string printed;
  EXPECT_EQ(E_FAIL, ReadFile(WriteFile("CNN/specs.xml", "<other><signature><spec a=\"A\" b=\"1\"/></signature></other>"),
                             &printed));
  EXPECT_EQ(kSpRootNull + kFailedMulti, printed);
  // The multiple form counts afresh from its start: no signature, no entry.
  SpecsState expected;
  expected.sigs = 0;
  expected.specs = {};
  expected.steps = 1;
  // The file parsed, so the version moved from 5 to 418 before the root was refused. The three
  // settings from the text are gone as well.
  expected.version = 418;
  EXPECT_EQ(expected, State());
}

TEST_F(SimilarSpecificationsRead, WrongRootThroughTheSingleFormName) {
  ASSERT_EQ(S_OK, _Specs->FromXMLString(kSingleDoc));  // number of signatures 1, numbers of specs (3)
  std::string printed;
  EXPECT_EQ(E_FAIL, ReadFile(WriteFile("specs.xml", "<Simspecs><spec A=\"1\"/></Simspecs>"), &printed));
  EXPECT_EQ("", printed);
  SpecsState expected;
  expected.sigs = 1;
  // Unlike the multiple form, the single form touches the counts only on success, so those of the
  // earlier text remain; the settings are cleared and the version is set all the same.
  expected.specs = {3};
  expected.steps = 1;
  expected.version = 417;
  EXPECT_EQ(expected, State());
}

TEST_F(SimilarSpecificationsRead, FailedTextLeavesTheSetExactlyAsItWas) {
  ASSERT_EQ(S_OK, _Specs->FromXMLFile(WriteFile("Multi.xml", kMultiDoc).c_str()));
  _Specs->setVersion(9);
  // Taken once, outside the loop, so a change made by one failing text would show in the later
  // passes too. Unlike a failed file read, a failed text read must keep the settings.
  const SpecsState before = State();
  for (const char* text : {"this is not xml", "", "<simspecs>", "<simspecs><spec A=\"1\"/>", "<a></b>",
                           "<other><spec A=\"1\"/></other>",
                           // bytes that are not UTF-8 are no text of characters
                           "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><simspecs><spec Name=\"caf\xE9\"/></simspecs>"}) {
    SCOPED_TRACE(text);
    std::string printed;
    EXPECT_EQ(E_FAIL, ReadText(text, &printed));
    EXPECT_EQ("", printed);
    EXPECT_EQ(before, State());
  }
}

// --- Encodings ---------------------------------------------------------------------------

// A text is characters: the encoding its declaration names is not applied
// to them. Before, the first two read Name = "caf\xC3\x83\xC2\xA9" with S_OK
// and the other two were refused.
TEST_F(SimilarSpecificationsRead, TextIsReadAsItsCharactersWhateverItsDeclarationNames) {
  // Grows by one entry in each pass because text reads append: after the fifth encoding the set
  // holds Name five times. C3 A9 is one character in UTF-8; decoded as ISO-8859-1 it would become
  // two.
  Settings expected;
  for (const char* encoding : {"ISO-8859-1", "windows-1252", "UTF-16", "US-ASCII", "UTF-8"}) {
    SCOPED_TRACE(encoding);
    std::string printed;
    EXPECT_EQ(S_OK, ReadText(std::string("<?xml version=\"1.0\" encoding=\"") + encoding +
                                 "\"?><simspecs><spec Name=\"caf\xC3\xA9\"/></simspecs>",
                             &printed));
    EXPECT_EQ("", printed);
    expected.push_back({"Name", "caf\xC3\xA9"});
    EXPECT_EQ(expected, State().settings);
  }
}

// A file is bytes, decoded by its byte order mark and its declaration.
TEST_F(SimilarSpecificationsRead, FileIsDecodedByItsMarkAndDeclaration) {
  // The byte order mark of little-endian UTF-16, so in the loop below the low byte comes first and
  // a zero byte follows it.
  std::string utf16 = "\xFF\xFE";
  for (const char c :
       std::string("<?xml version='1.0' encoding='UTF-16'?><simspecs><spec Name='caf\xE9'/></simspecs>")) {
    utf16 += std::string{c, '\0'};  // the Latin-1 byte E9 is the code unit E9 00
  }
  for (const std::string& bytes :
       {std::string("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><simspecs><spec Name=\"caf\xE9\"/></simspecs>"),
        std::string(
            "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?><simspecs><spec Name=\"caf\xC3\xA9\"/></simspecs>"),
        utf16}) {
    SCOPED_TRACE(bytes.substr(0, 12));
    std::string printed;
    EXPECT_EQ(S_OK, ReadFile(WriteFile("specs.xml", bytes), &printed));
    EXPECT_EQ("", printed);
    // The three files are read into the same set, and a file read replaces the settings, so a
    // single entry is expected in each pass.
    EXPECT_EQ(Settings({{"Name", "caf\xC3\xA9"}}), State().settings);
  }
}

// A file whose byte order mark contradicts its declaration is refused, and
// the message names both and says where. Before, it read Name =
// "caf\xC3\x83\xC2\xA9" with S_OK.
TEST_F(SimilarSpecificationsRead, FileWhoseByteOrderMarkContradictsItsDeclarationIsRefused) {
  const std::string path = WriteFile(
      "specs.xml",
      "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><simspecs><spec Name=\"caf\xC3\xA9\"/></simspecs>");
  std::string printed;
  EXPECT_EQ(E_FAIL, ReadFile(path, &printed));
  EXPECT_EQ(kParseFail, printed.substr(0, kParseFail.size())) << printed;
  // Column 31 is the first letter of the encoding name: the declaration has 20 characters up to
  // and including the blank before encoding, and encoding=" takes 10 more. The byte order mark is
  // not counted.
  for (const char* word : {"line 1, column 31", "UTF-8", "\"ISO-8859-1\""}) {
    EXPECT_NE(std::string::npos, printed.find(word)) << printed;
  }
  EXPECT_NE(std::string::npos, printed.find(path)) << printed;
  EXPECT_TRUE(State().settings.empty());
}

// --- Scale ---------------------------------------------------------------------------

TEST_F(SimilarSpecificationsRead, ManySettingsInBothForms) {
  // Large enough that work growing with the square of the number of settings would show as a very
  // slow test.
  const int n = 100000;
  std::string single = "<simspecs>";
  std::string multi = "<simspecs><signature>";
  for (int i = 0; i < n; ++i) {
    const std::string k = std::to_string(i);
    single += "<spec N" + k + "=\"" + k + "\"/>";
    multi += "<spec a=\"N" + k + "\" b=\"" + k + "\"/>";
  }
  single += "</simspecs>";
  // The empty second signature adds a 0 to the list of specs, so the expected list is {n, 0},
  // against {n} for the single form.
  multi += "</signature><signature/></simspecs>";

  ASSERT_EQ(S_OK, _Specs->FromXMLString(single.c_str()));
  Specs_var other = NewSpecs();
  ASSERT_EQ(S_OK, other->FromXMLFile(WriteFile("Multi.xml", multi).c_str()));

  // Plain pointers that own nothing; _Specs and other keep the sets alive through the loop.
  VYTISimilarSpecifications* const sets[] = {_Specs, other.get()};
  for (VYTISimilarSpecifications* set : sets) {
    VYTUnicodeString name, value;
    // Positions start at 1 while the names start at N0, so position 1 gives N0, 50000 gives N49999
    // and 100000 gives N99999. Position n + 1 is the first past the end and must fail.
    for (int i : {1, n / 2, n}) {
      ASSERT_EQ(S_OK, set->GetNameAndValue(i, &name, &value));
      EXPECT_EQ(VYTUnicodeString(("N" + std::to_string(i - 1)).c_str()), name);
      EXPECT_EQ(VYTUnicodeString(std::to_string(i - 1).c_str()), value);
    }
    EXPECT_EQ(E_FAIL, set->GetNameAndValue(n + 1, &name, &value));
    ASSERT_EQ(S_OK, set->GetValue("N77777", value));
    EXPECT_EQ(VYTUnicodeString("77777"), value);
  }
  EXPECT_EQ(std::vector<int>{n}, State().specs);
  EXPECT_EQ((std::vector<int>{n, 0}), Snapshot(other).specs);
}

}  // namespace
}  // namespace specs_test
