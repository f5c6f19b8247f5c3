// Documents read in pieces. The screen that looks at a document's bytes
// before the parser sees them gives the same answer for a text cut
// anywhere, in bytes and in 16-bit units; a file, read a piece at a time,
// reads as the same text in memory does, with what matters lying across the
// border of two pieces; and a file that changes while it is read gives its
// document as it was, exactly, or fails.

#include "XmlFiles.h"
#include "XmlScreen.h"
#include "XmlTestSupport.h"

#include <atomic>
#include <thread>

using namespace xmltest;

namespace {

// " x0='' x1='' ...": `count` attributes whose values are `value`.
std::string Attributes(int count, const std::string& value = "") {
  std::string out;
  for (int i = 0; i < count; ++i) out += " x" + std::to_string(i) + "='" + value + "'";
  return out;
}

// Documents with something for the screen to get wrong, and whether it
// refuses them.
struct Case {
  const char* name;
  std::string text;
  bool refused;
};

std::vector<Case> Cases() {
  const std::string crowded = "<e" + Attributes(1025) + "/>";
  const std::string equals(1100, '=');
  return {
      {"a crowded tag", "<r>" + crowded + "</r>", true},
      {"a crowded tag after a quoted >", "<r q='a>b'>" + crowded + "</r>", true},
      {"a tag of the limit, values holding > and =", "<r>" + std::string("<e") + Attributes(1024, "=>") + "/></r>",
       false},
      {"= in a quoted value", "<r a=\"" + equals + "\"/>", false},
      {"= in a comment", "<r><!--" + equals + "--></r>", false},
      {"a crowded tag after a comment holding >", "<r><!-- > -->" + crowded + "</r>", true},
      {"a tag in a CDATA section", "<r><![CDATA[<e" + Attributes(1100) + "/>]]></r>", false},
      {"a crowded tag after a CDATA section", "<r><![CDATA[ ] ]] >]]>" + crowded + "</r>", true},
      {"= in a processing instruction", "<r><?pi " + equals + " > ?></r>", false},
      {"= in an end tag", "<r></r" + std::string(" ") + "><!--" + equals + "-->", false},
      {"a DOCTYPE with comments, quotes and instructions",
       "<!DOCTYPE r [<!-- > ] ' \" --><!ATTLIST x a CDATA \"x>y]\"><?p > ] ?><!ENTITY e '>['>]><r" +
           Attributes(1024) + "/>",
       false},
      {"a crowded tag after a DOCTYPE", "<!DOCTYPE r [<!-- > --><?p >?>]><r>" + crowded + "</r>", true},
      {"a NUL", "<r>" + std::string(300, 'a') + std::string(1, '\0') + "</r>", true},
  };
}

struct Verdict {
  bool ok;
  size_t offset;
  bool operator==(const Verdict& o) const { return ok == o.ok && (ok || offset == o.offset); }
};

std::ostream& operator<<(std::ostream& os, const Verdict& v) {
  return os << (v.ok ? "accepted" : "refused at " + std::to_string(v.offset));
}

// The screen's verdict on `bytes` given in pieces that end at `cuts`.
Verdict ScreenIn(const std::string& bytes, const std::vector<size_t>& cuts) {
  vytxml::Screen screen;
  const auto* u = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t from = 0;
  for (size_t cut : cuts) {
    if (!screen.Look(u + from, cut - from)) return {false, screen.Offset()};
    from = cut;
  }
  if (!screen.Look(u + from, bytes.size() - from)) return {false, screen.Offset()};
  return {true, 0};
}

// The UTF-16 form of ASCII text, low byte first, after a byte order mark.
std::string Utf16le(const std::string& ascii) {
  std::string out = "\xFF\xFE";
  for (char c : ascii) {
    out += c;
    out += '\0';
  }
  return out;
}

TEST(XmlPieces, TheScreenAnswersTheSameForATextCutAnywhere) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    for (const bool wide : {false, true}) {
      SCOPED_TRACE(wide ? "UTF-16" : "bytes");
      const std::string bytes = wide ? Utf16le(c.text) : c.text;
      const Verdict whole = ScreenIn(bytes, {});
      EXPECT_EQ(!c.refused, whole.ok);
      // Two pieces, cut at every place of the first and last kilobyte and
      // at every seventh between (the first piece keeps the first two bytes,
      // which tell bytes from units).
      for (size_t cut = 2; cut < bytes.size(); ++cut) {
        if (cut > 1024 && bytes.size() - cut > 1024 && cut % 7 != 0) continue;
        const Verdict cutOnce = ScreenIn(bytes, {cut});
        if (!(cutOnce == whole)) {
          ADD_FAILURE() << "cut at " << cut << ": " << cutOnce << ", whole: " << whole;
          break;
        }
      }
      // A byte at a time.
      std::vector<size_t> everyByte;
      for (size_t cut = 2; cut < bytes.size(); ++cut) everyByte.push_back(cut);
      EXPECT_EQ(whole, ScreenIn(bytes, everyByte));
      // Text known to hold no NUL is looked at for tags alone, alike.
      if (!wide && bytes.find('\0') == std::string::npos) {
        vytxml::Screen text;
        const bool ok = text.LookAtText(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
        EXPECT_EQ(whole, (Verdict{ok, ok ? 0 : text.Offset()}));
      }
    }
  }
}

// Where the screen places what it refuses, in the text given whole: the
// '<' of the crowded tag, or the NUL.
TEST(XmlPieces, TheScreenPlacesWhatItRefuses) {
  const std::string crowded = "<e" + Attributes(1025) + "/>";
  EXPECT_EQ((Verdict{false, 3}), ScreenIn("<r>" + crowded, {}));
  EXPECT_EQ((Verdict{false, 2 + 2 * 3}), ScreenIn(Utf16le("<r>" + crowded), {}));
  EXPECT_EQ((Verdict{false, 5}), ScreenIn(std::string("<r>ab\0", 6), {}));
  EXPECT_EQ((Verdict{false, 2 + 2 * 5}), ScreenIn(Utf16le(std::string("<r>ab\0", 6)), {7}));
}

// What parsing `text` gives: the code and the message or the tree written
// back.
std::string Outcome(XmlService& xml, HRESULT hr, const VYTIDOMDocument_var& doc) {
  if (FAILED(hr)) return "failed " + std::to_string(hr) + ": " + LastErrorMessage(hr);
  return "read: " + xml.Write(VYTIDOMNode_var(doc));
}

// A file read in pieces reads as the same text in memory, for every case
// put so that the border of the first two pieces falls at each of many
// places in it: its first and last bytes and some between.
TEST(XmlPieces, AFileReadsAsItsTextWithAnythingAcrossTheBorderOfTwoPieces) {
  XmlService xml;
  TempDir dir;
  const std::string path = dir.File("pieces.xml");
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    const size_t n = c.text.size();
    std::vector<size_t> places;
    for (size_t k = 0; k < n; ++k) {
      if (k < 24 || n - k <= 24 || k % 257 == 0) places.push_back(k);
    }
    for (size_t place : places) {
      // A comment before the case puts its byte `place` first in the second piece.
      const size_t padding = vytxml::kFilePiece - place - 7;
      const std::string document = "<!--" + std::string(padding, ' ') + "-->" + c.text;
      {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << document;
      }
      VYTIDOMDocument_var fromText, fromFile;
      const HRESULT textHr = xml.ParseText(document, fromText, path.c_str());
      const std::string expected = Outcome(xml, textHr, fromText);
      const std::string got = Outcome(xml, xml.ParseFile(path, fromFile), fromFile);
      EXPECT_EQ(c.refused, FAILED(textHr));
      if (expected != got) {
        ADD_FAILURE() << "byte " << place << " first in the second piece:\n  text: " << expected.substr(0, 300)
                      << "\n  file: " << got.substr(0, 300);
        break;
      }
    }
  }
}

// A file that grows, or is cut short, while it is read gives the document
// it held, exactly, or fails: never a part of it, or another text. Each
// round writes the document whole, then starts the parse and, at once, the
// change on another thread; where the change falls in the parse is left to
// chance, and every outcome is checked.
TEST(XmlPieces, AFileChangedWhileItIsReadGivesItsDocumentExactlyOrFails) {
  XmlService xml;
  TempDir dir;
  std::string tokens;
  for (int i = 0; i < 400000; ++i) tokens += (i ? " " : "") + std::string("0000803F");
  const std::string document = "<r>" + tokens + "</r>";
  const std::string path = dir.File("changing.xml");
  int read = 0, refused = 0;
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out << document;
    }
    std::atomic<bool> go{false};
    std::thread writer([&] {
      while (!go.load()) std::this_thread::yield();
      if (round % 2 == 0) {  // grows: a second root, were it read
        std::ofstream out(path, std::ios::binary | std::ios::app);
        out << "<late/>";
      } else {  // cut short
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << document.substr(0, document.size() / 2);
      }
    });
    go = true;
    VYTIDOMDocument_var doc;
    const HRESULT hr = xml.ParseFile(path, doc);
    writer.join();
    if (FAILED(hr)) {
      ++refused;
      EXPECT_EQ(E_FAIL, hr) << LastErrorMessage(hr);
      continue;
    }
    ++read;
    const std::vector<VYTIDOMNode_var> kids = Children(VYTIDOMNode_var(Root(doc)));
    ASSERT_EQ(1u, kids.size());
    VYTIDOMText_var text = kids[0];
    ASSERT_TRUE(text);
    VYTUnicodeString data;
    ASSERT_EQ(S_OK, text->GetData(data));
    EXPECT_TRUE(S(data) == tokens);
  }
  EXPECT_EQ(12, read + refused);
}

}  // namespace
