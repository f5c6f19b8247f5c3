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
#include <random>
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
      // The parser ends a value, and the tag, at a '<' and reads on from it.
      {"a crowded tag begun in a value", "<r><a x=\"" + crowded + "\"/></r>", true},
      {"a crowded tag after an end tag cut short", "<r><a></a " + crowded + "</r>", true},
      {"a crowded tag after \"<?\" without a target", "<r><? " + crowded + "?></r>", true},
      {"a crowded tag after \"<!\" in content", "<r><!DOCTYPE r '" + crowded + "'></r>", true},
      {"a crowded tag after a '<' in the DOCTYPE", "<!DOCTYPE r [" + crowded + "]><r/>", true},
      {"a crowded tag after a DOCTYPE ended in error", "<!DOCTYPE r []" + crowded, true},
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

// The text looked at whole is first looked at quickly for a run of more
// than 1024 '=' without a '<' (a crowded tag needs one), and read byte by
// byte only where one is found. Whether it is read so or not, the answer
// is the one a reading byte by byte gives: runs that are a crowded tag and
// runs that are none, at the limit and one past it.
TEST(XmlPieces, TheQuickLookAtATextAnswersAsAReadingByteByByte) {
  const std::string crowded = "<e" + Attributes(1025) + "/>";
  const std::string equals(1100, '=');
  const std::string half = Attributes(600);
  const std::string cut = "<r><a" + half + " y='<'" + half + "/>";
  const struct {
    const char* name;
    std::string text;
    Verdict expected;
  } cases[] = {
      {"a tag of 1024 attributes", "<r><e" + Attributes(1024) + "/></r>", {true, 0}},
      {"a tag of 1025", "<r>" + crowded + "</r>", {false, 3}},
      {"1025 '=' after a '<'", "<" + std::string(1025, '='), {false, 0}},
      {"1024 '=' after a '<'", "<" + std::string(1024, '='), {true, 0}},
      {"1100 '=' before any '<'", equals + "<r/>", {true, 0}},
      {"1100 '=' in text", "<r>" + equals + "</r>", {true, 0}},
      {"a crowded tag after 1100 '=' in a comment", "<r><!--" + equals + "-->" + crowded + "</r>", {false, 10 + 1100}},
      {"a crowded tag in a comment", "<r><!--" + crowded + "--></r>", {true, 0}},
      {"a crowded tag in a CDATA section", "<r><![CDATA[" + crowded + "]]></r>", {true, 0}},
      {"a crowded tag in an instruction", "<r><?pi " + crowded + "?></r>", {true, 0}},
      {"1100 '=' in values", "<r" + Attributes(1000, "==") + "/>", {true, 0}},
      {"1100 '=' in the DOCTYPE", "<!DOCTYPE r SYSTEM \"" + equals + "\"><r/>", {true, 0}},
      {"a crowded tag in an entity's text", "<!DOCTYPE r [<!ENTITY e \"" + crowded + "\">]><r/>", {true, 0}},
      {"a crowded tag in a system literal", "<!DOCTYPE r PUBLIC '-//x' \"" + crowded + "\"><r/>", {true, 0}},
      {"a crowded tag in an entity's system literal",
       "<!DOCTYPE r [<!ENTITY e PUBLIC '-//x' \"" + crowded + "\">]><r/>", {true, 0}},
      {"a crowded tag in entities named PUBLIC",
       "<!DOCTYPE r [<!ENTITY PUBLIC \"" + crowded + "\"><!ENTITY % PUBLIC \"" + crowded + "\">]><r/>", {true, 0}},
      {"a crowded tag after a system literal cut by no character",
       "<!DOCTYPE r SYSTEM 'a\x01" + crowded, {false, 22}},
      {"a crowded tag begun in a value", "<r><a x=\"" + crowded + "\"/></r>", {false, 9}},
      {"a tag of 1200 '=' cut by a '<' in a value", cut + "</r>", {true, 0}},
      {"a crowded tag after a tag cut by a '<' in a value", cut + crowded + "</r>", {false, cut.size()}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.expected, ScreenIn(c.text, {}));
    vytxml::Screen text;
    const bool ok = text.LookAtText(reinterpret_cast<const unsigned char*>(c.text.data()), c.text.size());
    EXPECT_EQ(c.expected, (Verdict{ok, ok ? 0 : text.Offset()}));
  }
}

// The same for texts made at random of what the quick look and the reading
// byte by byte look for, with runs of '=' about the limit long, so that
// the windows the quick look takes fall everywhere in them; and the reading
// of the text in two pieces, and of its UTF-16 form, a unit at a time,
// answers alike.
TEST(XmlPieces, TheQuickLookAtATextAnswersAsAReadingByteByByteForTextsMadeAtRandom) {
  const std::string pieces[] = {"<",  "<a ", "=",  "'",   "\"", ">",  "/>",   "<!--", "-->", "<![CDATA[",
                                "]]>", "<?p ", "?>", "</a", "x",  " ",  "<!DOCTYPE r [", "]", "]>"};
  const size_t runs[] = {100, 500, 1000, 1023, 1024, 1025, 1100};
  std::mt19937 random(20270101);
  int refused = 0, acceptedWithALongRun = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    const size_t length = 1500 + random() % 4000;
    while (text.size() < length) {
      const unsigned pick = random() % 100;
      if (pick < 4) text += std::string(runs[random() % 7], '=');
      else if (pick < 40) text += Attributes(1 + static_cast<int>(random() % 3));
      else text += pieces[random() % (sizeof pieces / sizeof pieces[0])];
    }
    const Verdict expected = ScreenIn(text, {});
    vytxml::Screen quick;
    const bool ok = quick.LookAtText(reinterpret_cast<const unsigned char*>(text.data()), text.size());
    const Verdict got{ok, ok ? 0 : quick.Offset()};
    const size_t cut = 2 + random() % (text.size() - 2);
    const Verdict inPieces = ScreenIn(text, {cut});
    const Verdict wide = ScreenIn(Utf16le(text), {2 + 2 * cut + 1});
    const Verdict wideAsBytes{wide.ok, wide.ok ? 0 : (wide.offset - 2) / 2};
    if (!(got == expected) || !(inPieces == expected) || !(wideAsBytes == expected)) {
      ADD_FAILURE() << "round " << round << ": " << got << ", byte by byte: " << expected << ", cut at " << cut
                    << ": " << inPieces << ", in UTF-16: " << wideAsBytes;
      break;
    }
    if (!ok) ++refused;
    else if (text.find(std::string(1025, '=')) != std::string::npos) ++acceptedWithALongRun;
  }
  // Both kinds of text were met, many times.
  EXPECT_GT(refused, 100);
  EXPECT_GT(acceptedWithALongRun, 100);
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
