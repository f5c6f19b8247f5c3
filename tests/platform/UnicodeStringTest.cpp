#include "VYTStringsExtras.h"
#include "VYTUnicodeString.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <ostream>

namespace {

// One search and its result: start and expected count from 0, and -1 means no match.
struct SearchCase {
  const char* text;
  const char* sub;
  int start;
  int mode;
  int expected;
};

// The test framework finds this overload by the argument's type and uses it to print a case.
void PrintTo(const SearchCase& c, std::ostream* os) {
  *os << '"' << c.text << "\" / \"" << c.sub << "\" from " << c.start << " mode " << c.mode;
}

class SearchSubStringTest : public testing::TestWithParam<SearchCase> {};

TEST_P(SearchSubStringTest, FindsPositionOrMinusOne) {
  const SearchCase& c = GetParam();
  EXPECT_EQ(VYTUnicodeString(c.text).SearchSubString(VYTUnicodeString(c.sub), c.start, c.mode), c.expected)
      << c.text << " / " << c.sub << " from " << c.start << " mode " << c.mode;
}

// In "abcabc" a forward search from 1 passes the match at 0 and finds the one at 3. An empty sub
// matches at start itself. Start 4 lies beyond the three characters of "abc" and gives -1.
INSTANTIATE_TEST_SUITE_P(
    Modes, SearchSubStringTest,
    testing::Values(
        // mode 2: forward from start, exact case
        SearchCase{"dir/CNN/specs.xml", "CNN", 0, 2, 4}, SearchCase{"dir/cnn/specs.xml", "CNN", 0, 2, -1},
        SearchCase{"abcabc", "abc", 1, 2, 3}, SearchCase{"abc", "abcd", 0, 2, -1}, SearchCase{"", "x", 0, 2, -1},
        SearchCase{"abc", "", 1, 2, 1},
        // mode 0: forward, ASCII case ignored
        SearchCase{"dir/cnn/x", "CNN", 0, 0, 4}, SearchCase{"xMuLtIy", "multi", 0, 0, 1},
        // mode 1: backward from start, exact
        SearchCase{"abcabc", "abc", 5, 1, 3}, SearchCase{"abcabc", "abc", 2, 1, 0},
        // start outside the string, unknown mode
        SearchCase{"abc", "a", -1, 2, -1}, SearchCase{"abc", "a", 4, 2, -1}, SearchCase{"abc", "a", 0, 7, -1}));

// value counts only when converts is 1; in the failing cases it is a filler.
struct NumCase {
  const char* text;
  int converts;
  unsigned int value;
};

void PrintTo(const NumCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class ConvertToNumTest : public testing::TestWithParam<NumCase> {};

TEST_P(ConvertToNumTest, AcceptsOnlyUnsignedDecimals) {
  const NumCase& c = GetParam();
  // No case expects 12345, so the value shows whether the output was written.
  unsigned int v = 12345u;
  EXPECT_EQ(VYTUnicodeString(c.text).ConvertToNum(&v, "%u"), c.converts) << '"' << c.text << '"';
  EXPECT_EQ(v, c.converts ? c.value : 12345u) << "a failed conversion must not write its output";
}

// 4294967295 is the largest 32-bit value and converts; one more is refused rather than wrapped.
// Blanks around the digits are accepted, but not between them, and a sign is refused even when it
// is a plus.
INSTANTIATE_TEST_SUITE_P(Texts, ConvertToNumTest,
                         testing::Values(NumCase{"0", 1, 0u}, NumCase{"42", 1, 42u},
                                         NumCase{" 7 ", 1, 7u}, NumCase{"4294967295", 1, 4294967295u},
                                         NumCase{"4294967296", 0, 0}, NumCase{"99999999999999999999", 0, 0},
                                         NumCase{"", 0, 0}, NumCase{" ", 0, 0}, NumCase{"-1", 0, 0},
                                         NumCase{"+1", 0, 0}, NumCase{"12a", 0, 0}, NumCase{"1 2", 0, 0},
                                         NumCase{"0x10", 0, 0}));

TEST(UnicodeString, ConvertToNumRefusesOtherFormatsAndNullOutput) {
  unsigned int v = 3;
  EXPECT_EQ(VYTUnicodeString("5").ConvertToNum(&v, "%d"), 0);
  EXPECT_EQ(VYTUnicodeString("5").ConvertToNum(nullptr, "%u"), 0);
  EXPECT_EQ(v, 3u);
}

TEST(UnicodeString, BuildFromNumFormatsWithoutPaddingOrSign) {
  // The old text shows that a successful build replaces rather than appends, while the refused
  // "%x" further down must leave the string unchanged.
  VYTUnicodeString s("old");
  EXPECT_EQ(s.BuildFromNum(0u), 1);
  EXPECT_EQ(s, "0");
  EXPECT_EQ(s.BuildFromNum(4294967295u), 1);
  EXPECT_EQ(s, "4294967295");
  EXPECT_EQ(s.BuildFromNum(1u, "%x"), 0);
  EXPECT_EQ(s, "4294967295");
}

TEST(UnicodeString, SubStringClampsToTheText) {
  const VYTUnicodeString s("signature");
  EXPECT_EQ(s.SubString(0, 4), "sign");
  // The text has 9 characters, so only 4 remain from position 5 and the count of 100 is cut to
  // that.
  EXPECT_EQ(s.SubString(5, 100), "ture");
  EXPECT_EQ(s.SubString(9, 1).GetLengthInChar(), 0);
  // A negative start gives an empty string; it is not moved up to 0.
  EXPECT_EQ(s.SubString(-1, 3).GetLengthInChar(), 0);
  EXPECT_EQ(s.SubString(2, 0).GetLengthInChar(), 0);
}

TEST(UnicodeString, EqualityAppendResetAndNullText) {
  // The cast gives the null a character pointer type; such a null makes an empty string.
  VYTUnicodeString s(static_cast<const char*>(nullptr));
  EXPECT_EQ(s.GetLengthInChar(), 0);
  // Append returns the string itself, so calls chain: 3 and 5 characters make the 8 checked below.
  s.Append("sim").Append(VYTUnicodeString("specs"));
  EXPECT_EQ(s, "simspecs");
  EXPECT_EQ(s, VYTUnicodeString("simspecs"));
  EXPECT_NE(s, "SimSpecs");
  EXPECT_EQ(s.GetLengthInChar(), 8);
  s.Reset();
  EXPECT_EQ(s, "");
  // Texts may hold a NUL byte; equality compares the whole text.
  EXPECT_NE(VYTUnicodeString("a\0b", 3), VYTUnicodeString("a"));
}

// The stand-ins' own access to the text (VYTStringsExtras.h).
TEST(UnicodeStringExtras, ViewAdoptTakeAppendAndSize) {
  // The length 4 is passed explicitly because a plain C string would end at the NUL, after "ab".
  VYTUnicodeString s = VYTStringAdopt(std::string("ab\0c", 4));
  EXPECT_EQ(VYTStringSize(s), 4u);
  EXPECT_EQ(VYTStringView(s), std::string_view("ab\0c", 4));
  // Makes room only; the size must stay 4, or the append would not land right after "c".
  VYTStringReserve(s, 100);
  VYTStringAppend(s, std::string_view("d\0", 2));
  EXPECT_EQ(s, VYTUnicodeString("ab\0cd\0", 6));
  EXPECT_EQ(s.GetLengthInChar(), 6);
  // Moves the text out with its NUL bytes and leaves the string empty but usable.
  const std::string taken = VYTStringTake(s);
  EXPECT_EQ(taken, std::string("ab\0cd\0", 6));
  EXPECT_EQ(VYTStringSize(s), 0u);
  EXPECT_EQ(s, "");
}

// A string given a text that lies in the string itself, in its shared block
// or elsewhere, holds exactly that text.
TEST(UnicodeStringExtras, AssignTakesTextsFromAnywhereExactly) {
  VYTUnicodeString s("abcdefghijklmnopqrstuvwxyz");
  VYTStringAssign(s, VYTStringView(s).substr(3, 5));  // from inside itself
  EXPECT_EQ(VYTStringView(s), "defgh");
  VYTStringAssign(s, VYTStringView(s));  // the whole of itself
  EXPECT_EQ(VYTStringView(s), "defgh");
  VYTStringAssign(s, VYTStringView(s).substr(5));  // its empty end
  EXPECT_EQ(VYTStringView(s), "");
  const std::string other(40, 'x');
  VYTStringAssign(s, other);  // longer than its room
  EXPECT_EQ(VYTStringView(s), other);
  VYTStringAssign(s, std::string_view("n\0m", 3));
  EXPECT_EQ(VYTStringView(s), std::string_view("n\0m", 3));
  const std::string longText(5000, 'L');
  const VYTUnicodeString shared = VYTStringShare(std::shared_ptr<const char>(longText.c_str(), [](const char*) {}),
                                                 longText.size());
  VYTUnicodeString over = shared;
  ASSERT_TRUE(VYTStringShared(over));
  VYTStringAssign(over, VYTStringView(over).substr(10, 7));  // from the block it shares
  EXPECT_FALSE(VYTStringShared(over));
  EXPECT_EQ(VYTStringView(over), "LLLLLLL");
  EXPECT_EQ(VYTStringView(shared), longText);
}

}  // namespace

// A text of a kilobyte or more (a small signature document is 9 KB) is
// shared by the strings copied from it, never changed while shared: every
// string that is changed gets a text of its own first.
class SharedText : public ::testing::TestWithParam<size_t> {};

TEST_P(SharedText, IsSharedByCopiesAndCopiedWhenChanged) {
  const size_t length = GetParam();
  const std::string text(length, 'x');
  VYTUnicodeString original(text.c_str(), text.size());
  VYTUnicodeString copy = original;
  ASSERT_TRUE(VYTStringShared(original));
  EXPECT_EQ(VYTStringShared(original), VYTStringShared(copy));
  EXPECT_EQ(original.ConvertToChar(), copy.ConvertToChar());  // one text, not two

  // Each way of changing a string leaves its copies as they were.
  const std::vector<std::function<void(VYTUnicodeString&)>> changes = {
      [](VYTUnicodeString& s) { s.Append("tail"); },
      [](VYTUnicodeString& s) { s.Append(s); },
      [](VYTUnicodeString& s) { s.Reset(); },
      [](VYTUnicodeString& s) { s = "short"; },
      [](VYTUnicodeString& s) { s.BuildFromNum(7); },
      [](VYTUnicodeString& s) { VYTStringAppend(s, "more"); },
      [](VYTUnicodeString& s) { (void)VYTStringTake(s); },
  };
  for (size_t i = 0; i < changes.size(); ++i) {
    SCOPED_TRACE(i);
    VYTUnicodeString changed = original;
    changes[i](changed);
    EXPECT_TRUE(original == text.c_str());
    EXPECT_EQ(std::strlen(original.ConvertToChar()), text.size());
  }
  VYTUnicodeString doubled = original;
  doubled.Append(doubled);
  EXPECT_EQ(doubled.GetLengthInChar(), 2 * static_cast<int>(text.size()));
  EXPECT_EQ(doubled.SearchSubString("xx", static_cast<int>(length) - 1), static_cast<int>(length) - 1);

  // Assigned over, a copy lets go of the text and the original keeps it.
  VYTUnicodeString assigned = original;
  assigned = VYTUnicodeString("other");
  EXPECT_TRUE(assigned == "other");
  EXPECT_FALSE(VYTStringShared(assigned));
  EXPECT_TRUE(original == text.c_str());

  // A text held elsewhere is shared as it is; a short one is copied.
  auto block = std::shared_ptr<const char>(original.ConvertToChar(), [keep = original](const char*) {});
  const VYTUnicodeString over = VYTStringShare(block, text.size());
  EXPECT_EQ(over.ConvertToChar(), original.ConvertToChar());
  const VYTUnicodeString shortOne = VYTStringShare(block, 3);
  EXPECT_TRUE(shortOne == "xxx");
  EXPECT_FALSE(VYTStringShared(shortOne));
}

INSTANTIATE_TEST_SUITE_P(UnicodeString, SharedText, ::testing::Values(size_t{1024}, size_t{9000}, size_t{200000}));

// Copies of one shared string made, changed and dropped on several threads
// at once: each thread's changes stay its own.
TEST(UnicodeString, SharedTextsAreCopiedFromSeveralThreadsAtOnce) {
  for (const int length : {9000, 100000}) {
    SCOPED_TRACE(length);
    const VYTUnicodeString shared(std::string(static_cast<size_t>(length), 'y').c_str());
    ASSERT_TRUE(VYTStringShared(shared));
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&, t] {
        const std::string mark = std::to_string(t);
        for (int i = 0; i < 2000; ++i) {
          VYTUnicodeString copy = shared;
          if (copy.GetLengthInChar() != length || copy.ConvertToChar()[length - 1] != 'y') ++wrong;
          if (i % 100 == 0) {
            copy.Append(mark.c_str());
            VYTUnicodeString again = copy;
            if (copy.GetLengthInChar() != length + 1 || copy.ConvertToChar()[length] != mark[0] || again != copy)
              ++wrong;
          }
        }
      });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(0, wrong.load());
    EXPECT_EQ(shared.GetLengthInChar(), length);
    EXPECT_EQ(std::strlen(shared.ConvertToChar()), static_cast<size_t>(length));
  }
}
