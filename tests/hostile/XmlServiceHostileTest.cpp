// The XML document service itself under hostile input: documents nested
// 100 000 deep (parsed, walked, written and released without recursion),
// NUL bytes, and paths that are no readable file.

#include "PlatformText.h"
#include "HostileSupport.h"

#include "VYTIDOMDocument.h"
#include "VYTIDOMElement.h"
#include "VYTIDOMText.h"
#include "VYTIXMLDOMDocumentBuilder.h"
#include "VYTIXMLSAX2Factory.h"
#include "VYTListValVYTUnicodeString.h"

#include <algorithm>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace hostile {
namespace {

class XmlServiceHostile : public ::testing::Test {
protected:
  XmlServiceHostile() {
    EXPECT_EQ(S_OK, CreateVYTIXMLDOMDocumentBuilder(_Builder, CLSID_XML4C_DOM));
    EXPECT_EQ(S_OK, CreateVYTIXMLSAX2Factory(_Factory, CLSID_XML4C_SAX));
    _Names.Append("VYTDoValidation");
    _Values.Append("false");
    _Names.Append("VYTEnableNameSpaces");
    _Values.Append("false");
  }

  HRESULT ParseText(const std::string& text, VYTIDOMDocument_var& doc) {
    VYTISAXInputSource_var source;
    EXPECT_EQ(S_OK, _Factory->CreateInputSource(U(text), "hostile", source));
    return _Builder->Parse(source, doc, _Names, _Values, nullptr, nullptr);
  }

  HRESULT ParsePath(const std::string& path, VYTIDOMDocument_var& doc) {
    return _Builder->Parse(U(path), doc, _Names, _Values, nullptr, nullptr);
  }

  std::string Write(const VYTIDOMDocument_var& doc) {
    VYTUnicodeString out;
    const VYTListValVYTUnicodeString none;
    EXPECT_EQ(S_OK, _Builder->WriteToString(VYTIDOMNode_var(doc.get()), out, none, none));
    return plm3dtest::TextOf(out);
  }

  static std::string LastMessage(HRESULT code) {
    VYTComponent_var<VYTError> record;
    record.Attach(VYTError::VYTGetLastError(code));
    return record ? plm3dtest::TextOf(record->GetNLSMessage()) : std::string();
  }

  NoComponentLeak _NoLeak;
  TempDir _Dir;
  VYTIXMLDOMDocumentBuilder_var _Builder;
  VYTIXMLSAX2Factory_var _Factory;
  VYTListValVYTUnicodeString _Names, _Values;
};

TEST_F(XmlServiceHostile, DeepDocumentIsParsedWalkedWrittenAndReleased) {
  const std::string text = Nested(kDeepestRead, "e", "bottom");
  const std::string path = _Dir.Write("deep.xml", text);
  for (int fromFile = 0; fromFile < 2; ++fromFile) {
    SCOPED_TRACE(fromFile ? "file" : "text");
    VYTIDOMDocument_var doc;
    ASSERT_EQ(S_OK, fromFile ? ParsePath(path, doc) : ParseText(text, doc));
    VYTIDOMElement_var root;
    ASSERT_EQ(S_OK, doc->GetDocumentElement(root));

    // Down to the text at the bottom, one level at a time.
    VYTIDOMNode_var node(root.get());
    size_t depth = 0;
    for (;;) {
      VYTIDOMNodeList_var children;
      ASSERT_EQ(S_OK, node->GetChildNodes(children));
      unsigned int n = 0;
      ASSERT_EQ(S_OK, children->GetLength(n));
      ASSERT_EQ(1u, n) << "at depth " << depth;
      VYTIDOMNode_var child;
      ASSERT_EQ(S_OK, children->Item(0, child));
      node = child;
      const VYTIDOMText_var leaf = node;
      if (leaf) {
        VYTUnicodeString data;
        ASSERT_EQ(S_OK, leaf->GetData(data));
        EXPECT_EQ("bottom", plm3dtest::TextOf(data));
        break;
      }
      ++depth;
    }
    EXPECT_EQ(kDeepestRead - 1, depth);

    const std::string written = Write(doc);
    const size_t declaration = written.find("?>\n");
    ASSERT_NE(std::string::npos, declaration);
    EXPECT_TRUE(written.compare(declaration + 3, std::string::npos, text) == 0);
    // The bottom node stays usable once the document and root handles are
    // gone, and the whole tree goes with its last handle.
    doc = nullptr;
    root = nullptr;
    VYTUnicodeString value;
    EXPECT_EQ(S_OK, node->GetNodeValue(value));
    EXPECT_EQ("bottom", plm3dtest::TextOf(value));
  }
}

// Past the nesting limit a document is refused at once, with a message
// that says so, whether it would close or not.
TEST_F(XmlServiceHostile, NestingPastTheLimitIsRefused) {
  std::string unclosed;
  for (size_t i = 0; i < kDeep; ++i) unclosed += "<e>";
  for (const std::string& text : {Nested(kDeep, "e", "bottom"), unclosed}) {
    for (int fromFile = 0; fromFile < 2; ++fromFile) {
      VYTIDOMDocument_var doc;
      const HRESULT hr = fromFile ? ParsePath(_Dir.Write("deep.xml", text), doc) : ParseText(text, doc);
      EXPECT_TRUE(FAILED(hr));
      EXPECT_FALSE(doc);
      EXPECT_NE(std::string::npos, LastMessage(hr).find("nest deeper than 256 levels")) << LastMessage(hr);
    }
  }
}

TEST_F(XmlServiceHostile, NulByteInsideTheDocumentIsRefused) {
  const std::string cases[] = {
      WithNul("<r>a", "b</r>"),
      WithNul("<r a=\"x", "y\"/>"),
      WithNul("<r", "/>"),
      WithNul("", "<r/>"),
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(::testing::PrintToString(text));
    VYTIDOMDocument_var doc;
    EXPECT_TRUE(FAILED(ParseText(text, doc)));
    EXPECT_FALSE(doc);
    VYTIDOMDocument_var fromFile;
    EXPECT_TRUE(FAILED(ParsePath(_Dir.Write("nul.xml", text), fromFile)));
    EXPECT_FALSE(fromFile);
  }
}

// A NUL byte is not allowed anywhere in XML: the text is refused, so a
// second root element behind the NUL cannot go unseen.
TEST_F(XmlServiceHostile, NulByteAfterTheRootIsRefused) {
  for (const std::string& text : {WithNul("<r/>", "<second/>"), WithNul("<r/>", "")}) {
    SCOPED_TRACE(::testing::PrintToString(text));
    VYTIDOMDocument_var doc;
    EXPECT_TRUE(FAILED(ParseText(text, doc)));
    VYTIDOMDocument_var fromFile;
    EXPECT_TRUE(FAILED(ParsePath(_Dir.Write("nul.xml", text), fromFile)));
  }
}

// A file whose root element is followed by one more character is refused,
// as the same text from memory is: the file's last byte is parsed too.
TEST_F(XmlServiceHostile, OneCharacterAfterTheRootIsRefusedFromAFile) {
  for (const char* text : {"<r/>x", "<r>t</r>x", "<r/>>", "<r/>]", "<r/>\x01"}) {
    SCOPED_TRACE(text);
    VYTIDOMDocument_var doc;
    EXPECT_TRUE(FAILED(ParseText(text, doc)));
    VYTIDOMDocument_var fromFile;
    const HRESULT hr = ParsePath(_Dir.Write("tail.xml", text), fromFile);
    EXPECT_TRUE(FAILED(hr));
    EXPECT_NE(std::string::npos, LastMessage(hr).find("after the root element")) << LastMessage(hr);
    EXPECT_NE(std::string::npos, LastMessage(hr).find("line 1, column")) << LastMessage(hr);
  }
}

TEST_F(XmlServiceHostile, PathsThatAreNoReadableFileFailWithAMessage) {
  struct Case {
    std::string path;
    std::vector<std::string> says;  // what the message says, in one of these words
  };
#ifdef _WIN32
  // A missing file is worded as on every other system.
  const std::vector<Case> cases = {
      {_Dir.File(""), {"not a regular file"}},
      {"NUL", {"not a regular file"}},
      {_Dir.File("missing.xml"), {"No such file"}},
  };
#else
  ASSERT_EQ(0, ::mkfifo(_Dir.File("pipe.xml").c_str(), 0600));
  const std::vector<Case> cases = {
      {_Dir.File(""), {"not a regular file"}},
      {_Dir.File("pipe.xml"), {"not a regular file"}},
      {"/dev/zero", {"not a regular file"}},
      {_Dir.File("missing.xml"), {"No such file"}},
  };
#endif
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    VYTIDOMDocument_var doc;
    const HRESULT hr = ParsePath(c.path, doc);
    EXPECT_TRUE(FAILED(hr));
    EXPECT_FALSE(doc);
    const std::string message = LastMessage(hr);
    EXPECT_TRUE(std::any_of(c.says.begin(), c.says.end(),
                            [&](const std::string& words) { return message.find(words) != std::string::npos; }))
        << message;
    EXPECT_NE(std::string::npos, message.find(c.path)) << message;
  }
}

}  // namespace
}  // namespace hostile
