// Writing specification sets as documents (always the single form), to text
// and to files, and reading them back.

#include "PlatformText.h"
#include "SimilarSpecificationsTestSupport.h"

#include "VYTIDOMDocument.h"
#include "VYTIDOMNamedNodeMap.h"
#include "VYTIDOMNodeList.h"
#include "VYTIXMLDOMDocumentBuilder.h"
#include "VYTIXMLSAX2Factory.h"

#include <filesystem>
#include <string>
#include <vector>

namespace specs_test {
namespace {

// One child of the root of a written document: its node name and, for an
// element, its attributes in the order listed.
struct RootChild {
  // Equality compares the attributes as an ordered list of pairs, so the same attributes in
  // another order count as a difference.
  std::string name;
  Settings attributes;
  bool operator==(const RootChild& o) const { return name == o.name && attributes == o.attributes; }
};

// GoogleTest finds this by argument-dependent lookup and uses it in failure messages; an element
// "spec" with A set to 1 prints as "spec{ A=1 }".
void PrintTo(const RootChild& c, std::ostream* os) {
  *os << c.name << "{";
  for (const auto& kv : c.attributes) *os << " " << kv.first << "=" << kv.second;
  *os << " }";
}

// Parses `text` with the document service and lists the root's children,
// white-space text (layout) left out. The root's name goes to `rootName`.
std::vector<RootChild> RootChildren(const std::string& text, std::string* rootName) {
  std::vector<RootChild> out;
  VYTIXMLDOMDocumentBuilder_var builder;
  VYTIXMLSAX2Factory_var factory;
  VYTISAXInputSource_var source;
  VYTIDOMDocument_var document;
  VYTIDOMElement_var root;
  VYTIDOMNodeList_var children;
  const VYTListValVYTUnicodeString none;
  // The checks here are EXPECT and not ASSERT because ASSERT returns without a value, which a
  // function returning a vector cannot do. A failed step is therefore noted and the code runs on.
  EXPECT_EQ(S_OK, CreateVYTIXMLDOMDocumentBuilder(builder, CLSID_XML4C_DOM));
  EXPECT_EQ(S_OK, CreateVYTIXMLSAX2Factory(factory, CLSID_XML4C_SAX));
  EXPECT_EQ(S_OK, factory->CreateInputSource(plm3dtest::StringOf(text), "written", source));
  EXPECT_EQ(S_OK, builder->Parse(source, document, none, none, VYTISAXEntityResolver_var(), VYTISAXErrorHandler_var()))
      << text;
  // Since the failed parse above does not stop the function, this keeps a null document from being
  // used. The caller then gets an empty list and a `rootName` left as it was, so its check of the
  // root's name fails too.
  if (!document) return out;
  EXPECT_EQ(S_OK, document->GetDocumentElement(root));
  VYTUnicodeString name;
  root->GetNodeName(name);
  *rootName = plm3dtest::TextOf(name);
  EXPECT_EQ(S_OK, root->GetChildNodes(children));
  unsigned int length = 0;
  children->GetLength(length);
  for (unsigned int i = 0; i < length; ++i) {
    VYTIDOMNode_var child;
    EXPECT_EQ(S_OK, children->Item(i, child));
    RootChild entry;
    child->GetNodeName(name);
    entry.name = plm3dtest::TextOf(name);
    // Text made of nothing but blanks, tabs and line ends is skipped as layout. Other text stays
    // in the list as an entry "#text" without attributes, so stray characters between the elements
    // make a comparison fail instead of passing unseen.
    if (entry.name == "#text") {
      VYTUnicodeString value;
      child->GetNodeValue(value);
      if (plm3dtest::TextOf(value).find_first_not_of(" \t\r\n") == std::string::npos) continue;
    }
    VYTIDOMNamedNodeMap_var attributes;
    child->GetAttributes(attributes);
    unsigned int nbAttributes = 0;
    // In the DOM a node that is not an element has no attribute map; the count then stays 0 and
    // the loop is passed over.
    if (attributes) attributes->GetLength(nbAttributes);
    for (unsigned int k = 0; k < nbAttributes; ++k) {
      VYTIDOMNode_var attribute;
      attributes->Item(k, attribute);
      VYTUnicodeString attributeName, attributeValue;
      attribute->GetNodeName(attributeName);
      attribute->GetNodeValue(attributeValue);
      entry.attributes.emplace_back(plm3dtest::TextOf(attributeName), plm3dtest::TextOf(attributeValue));
    }
    out.push_back(entry);
  }
  return out;
}

// Builds the list RootChildren should give for a written set. Order and repeated names are kept:
// A=1 followed by A=4 gives two "spec" entries with one attribute each, not one entry with two.
std::vector<RootChild> OneSpecPerSetting(const Settings& settings) {
  std::vector<RootChild> out;
  for (const auto& kv : settings) out.push_back(RootChild{"spec", {kv}});
  return out;
}

class SimilarSpecificationsWrite : public SpecsFixture {
protected:
  // A failed ASSERT leaves this helper, not the test that called it: the remaining settings are
  // not made, and the test goes on with the failure recorded.
  void Fill(const Settings& settings) {
    for (const auto& kv : settings) ASSERT_EQ(S_OK, _Specs->SetValue(kv.first.c_str(), kv.second.c_str()));
  }
};

// Names that are XML names, values that need escaping or would be changed by
// attribute-value normalisation if they were not written as references.
const Settings kSettings = {{"Alpha", "1"},
                            {"Beta", "x"},
                            {"Special", "<&>\"' and more"},
                            {"Empty", ""},
                            {"Blanks", "  two  words  "},
                            {"Controls", "tab\there\nline\rreturn"},
                            {"Unicode", "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC"},
                            {"ns:prefixed", "p"},
                            {"_under.score-dash", "u"}};

TEST_F(SimilarSpecificationsWrite, NewSetGivesARootWithoutChildren) {
  // The text is filled beforehand so that the last check can tell replacing from appending:
  // nothing of the old content may be left after the write.
  VYTUnicodeString text("text held before");
  ASSERT_EQ(S_OK, _Specs->ToXMLString(text));
  std::string rootName;
  EXPECT_EQ(std::vector<RootChild>{}, RootChildren(plm3dtest::TextOf(text), &rootName)) << plm3dtest::TextOf(text);
  EXPECT_EQ("simspecs", rootName);
  EXPECT_EQ(std::string::npos, plm3dtest::TextOf(text).find("text held before"));
}

TEST_F(SimilarSpecificationsWrite, OneSpecPerSettingInTheOrderOfTheNames) {
  Fill({{"Alpha", "1"}, {"Beta", "x"}});
  VYTUnicodeString text;
  ASSERT_EQ(S_OK, _Specs->ToXMLString(text));
  std::string rootName;
  EXPECT_EQ(OneSpecPerSetting({{"Alpha", "1"}, {"Beta", "x"}}), RootChildren(plm3dtest::TextOf(text), &rootName))
      << plm3dtest::TextOf(text);
  EXPECT_EQ("simspecs", rootName);
}

// Several attributes of one element, and a name given twice, come back as
// one element per setting.
TEST_F(SimilarSpecificationsWrite, ReadSettingsAreWrittenOneElementEach) {
  // Two elements hold four attributes here, and A occurs in both with different values. The
  // expected list keeps both, so a writer that merged settings by name would give three elements
  // instead of four.
  ASSERT_EQ(S_OK, _Specs->FromXMLFile(
                      WriteFile("specs.xml", "<simspecs><spec A=\"1\" B=\"2\" C=\"3\"/><spec A=\"4\"/></simspecs>")
                          .c_str()));
  VYTUnicodeString text;
  ASSERT_EQ(S_OK, _Specs->ToXMLString(text));
  std::string rootName;
  EXPECT_EQ(OneSpecPerSetting({{"A", "1"}, {"B", "2"}, {"C", "3"}, {"A", "4"}}),
            RootChildren(plm3dtest::TextOf(text), &rootName))
      << plm3dtest::TextOf(text);
}

TEST_F(SimilarSpecificationsWrite, WritingLeavesTheSetUnchanged) {
  // "Multi" in the file's name selects the multiple form, so the set holds two signatures, the
  // second without settings. The writers put out the single form, and the comparison at the end
  // shows that doing so does not flatten the set itself.
  ASSERT_EQ(S_OK, _Specs->FromXMLFile(
                      WriteFile("Multi.xml", "<simspecs><signature><spec a=\"A\" b=\"1\"/></signature><signature/>"
                                             "</simspecs>")
                          .c_str()));
  // 3 differs from 417 and 418, the versions the other tests expect after a read, so a writer that
  // put one of those into the set would be noticed. The snapshot has to come after this call.
  _Specs->setVersion(3);
  const SpecsState before = State();
  VYTUnicodeString text;
  std::string printed = Printed([&] {
    EXPECT_EQ(S_OK, _Specs->ToXMLString(text));
    EXPECT_EQ(S_OK, _Specs->ToXMLFile(PathOf("out.xml").c_str()));
  });
  EXPECT_EQ("", printed);
  EXPECT_EQ(before, State());
}

TEST_F(SimilarSpecificationsWrite, RoundTripThroughText) {
  Fill(kSettings);
  VYTUnicodeString text;
  ASSERT_EQ(S_OK, _Specs->ToXMLString(text));
  // No option: no layout added between the elements.
  EXPECT_EQ(std::string::npos, plm3dtest::TextOf(text).find("\n  <spec")) << plm3dtest::TextOf(text);

  // A second set does the reading, so what the snapshot shows can have come from the text alone
  // and not from what Fill put into the first one.
  Specs_var back = NewSpecs();
  ASSERT_EQ(S_OK, back->FromXMLString(text));
  SpecsState expected;
  expected.settings = kSettings;
  expected.sigs = 1;
  // All settings are expected in the one signature, so `specs` has a single entry, the nine
  // settings of kSettings.
  expected.specs = {static_cast<int>(kSettings.size())};
  expected.steps = 1;
  // Reading from text is expected to leave version 418, whereas the single-form file in the next
  // test leaves 417.
  expected.version = 418;
  EXPECT_EQ(expected, Snapshot(back)) << plm3dtest::TextOf(text);
}

// Paths are UTF-8 on every system: a folder and a file named outside ASCII
// are written and read like any other.
TEST_F(SimilarSpecificationsWrite, RoundTripThroughASingleFormFile) {
  Fill(kSettings);
  // The literals are split because a hex escape takes in every hex digit that follows: without the
  // break, the "c" of "code" and of "cs" would become part of the escape before it.
  for (const char* relative : {"specs.xml", "\xC3\x9Cn\xC3\xAF" "code/sp\xC3\xA9" "cs.xml"}) {
    const std::string path = PathOf(relative);
    SCOPED_TRACE(path);
    // For the first path the folder is already there, which create_directories accepts. The second
    // needs its folder made here, since ToXMLFile fails when the folder is missing.
    std::filesystem::create_directories(FsPath(path).parent_path());
    ASSERT_EQ(S_OK, _Specs->ToXMLFile(path.c_str()));
    // Written with an indentation of two spaces per level.
    EXPECT_NE(std::string::npos, ReadFile(path).find("\n  <spec ")) << ReadFile(path);

    Specs_var back = NewSpecs();
    std::string printed = Printed([&] { EXPECT_EQ(S_OK, back->FromXMLFile(path.c_str())); });
    EXPECT_EQ("", printed);
    SpecsState expected;
    expected.settings = kSettings;
    expected.sigs = 1;
    expected.specs = {static_cast<int>(kSettings.size())};
    expected.steps = 1;
    expected.version = 417;
    EXPECT_EQ(expected, Snapshot(back)) << ReadFile(path);
  }
}

class MarkedPath : public SimilarSpecificationsWrite, public ::testing::WithParamInterface<const char*> {};

// The file is read back in the multiple form, where "spec" elements under the
// root are passed over.
TEST_P(MarkedPath, WrittenFileReadsBackWithoutSettings) {
  Fill({{"Alpha", "1"}, {"Beta", "x"}});
  const std::string marker = GetParam();
  // The second path below lies in a folder named after the marker, and the writer does not create
  // folders.
  std::filesystem::create_directories(_Dir / marker);
  // The marker stands once in the file's name and once in the folder's: for "Multi" the paths end
  // in "specsMulti.xml" and "Multi/specs.xml". Both must lead to the multiple form.
  for (const std::string& path : {PathOf("specs" + marker + ".xml"), PathOf(marker + "/specs.xml")}) {
    SCOPED_TRACE(path);
    ASSERT_EQ(S_OK, _Specs->ToXMLFile(path.c_str()));
    Specs_var back = NewSpecs();
    // Version 1 is set first so that the 418 expected below must come from the read and cannot be
    // a value the new set already had.
    back->setVersion(1);
    std::string printed = Printed([&] { EXPECT_EQ(S_OK, back->FromXMLFile(path.c_str())); });
    EXPECT_EQ("", printed);
    SpecsState expected;
    // The written root holds "spec" elements but no "signature", and the multiple form counts
    // signatures, hence 0 although the read itself succeeds.
    expected.sigs = 0;
    expected.steps = 1;
    expected.version = 418;
    EXPECT_EQ(expected, Snapshot(back));
  }
}

INSTANTIATE_TEST_SUITE_P(Markers, MarkedPath, ::testing::Values("Multi", "SVLF", "CNN", "SDD"));

class RefusedName : public SimilarSpecificationsWrite, public ::testing::WithParamInterface<const char*> {};

// A setting name that is not an XML name fails the whole write: no file, the
// output text untouched, nothing printed.
TEST_P(RefusedName, FailsTheWrite) {
  // The refused name is set between two good ones, so the write must fail as a whole and not just
  // leave one setting out. Fill expects S_OK for each name: the set takes them, and it is the
  // writing that refuses.
  Fill({{"Good", "1"}, {GetParam(), "v"}, {"AlsoGood", "2"}});
  const SpecsState before = State();
  const std::string path = PathOf("specs.xml");
  VYTUnicodeString text("text held before");
  std::string printed = Printed([&] {
    EXPECT_EQ(E_FAIL, _Specs->ToXMLFile(path.c_str()));
    EXPECT_EQ(E_FAIL, _Specs->ToXMLString(text));
  });
  EXPECT_EQ("", printed);
  EXPECT_FALSE(std::filesystem::exists(FsPath(path)));
  EXPECT_EQ(VYTUnicodeString("text held before"), text);
  EXPECT_EQ(before, State());
}

// Each value breaks the rules for XML names in its own way. "1digit" fails through its first
// character alone, as digits are allowed further on in a name.
INSTANTIATE_TEST_SUITE_P(Names, RefusedName,
                         ::testing::Values("", "with blank", " leading", "1digit", "a<b", "tab\tname", "q\"uote"));

// Names read from a multiple-form file need not be XML names.
TEST_F(SimilarSpecificationsWrite, MultipleFormNameWithABlankCannotBeWrittenBack) {
  // In the multiple form the setting's name is the value of attribute "a", where a blank is
  // allowed. The single form would need it as an attribute's name, so a set that was read without
  // error can still fail to be written.
  ASSERT_EQ(S_OK, _Specs->FromXMLFile(
                      WriteFile("SVLF.xml", "<simspecs><signature><spec a=\"Fine\" b=\"1\"/>"
                                            "<spec a=\"Name with blank\" b=\"2\"/></signature></simspecs>")
                          .c_str()));
  const std::string path = PathOf("out.xml");
  std::string printed = Printed([&] { EXPECT_EQ(E_FAIL, _Specs->ToXMLFile(path.c_str())); });
  EXPECT_EQ("", printed);
  EXPECT_FALSE(std::filesystem::exists(FsPath(path)));
}

TEST_F(SimilarSpecificationsWrite, UnwritablePathGivesTheServiceFailure) {
  Fill({{"Alpha", "1"}});
  // Two ways to fail: a file whose folder does not exist, and a path that is itself a folder.
  for (const std::string& path : {PathOf("no/such/dir/specs.xml"), Utf8Path(_Dir)}) {
    SCOPED_TRACE(path);
    HRESULT hr = S_OK;
    std::string printed = Printed([&] { hr = _Specs->ToXMLFile(path.c_str()); });
    EXPECT_EQ(E_FAIL, hr);
    EXPECT_EQ("", printed);
  }
  // The failed writes must leave the disk as it was: no missing folders created on the way, and
  // the existing folder not replaced by a file.
  EXPECT_FALSE(std::filesystem::exists(FsPath(PathOf("no/such/dir/specs.xml"))));
  EXPECT_TRUE(std::filesystem::is_directory(_Dir));
}

}  // namespace
}  // namespace specs_test
