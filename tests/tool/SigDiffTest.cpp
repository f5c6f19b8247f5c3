// plm3dindex sig diff: bit-for-bit comparison of two signatures, answered
// like cmp: 0 the same, 1 different, 2 trouble.
#include "ToolRunner.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace {

using namespace tooltest;

using toolSigDiff = ToolTest;

// Inputs are given as IEEE 754 single-precision bit patterns, because float comparison would hide
// what is tested here: 0 and -0 compare equal although their sign bits differ, and a NaN is
// unequal even to itself.
constexpr uint32_t kZero = 0x00000000, kMinusZero = 0x80000000, kOne = 0x3F800000, kOnePointFive = 0x3FC00000;
// The two NaNs differ only in the lowest payload bit and both print as nan. Only the byte tokens
// tell them apart: 0x7FC00000 stored low byte first reads 0000C07F, and 0x7FC00001 reads 0100C07F.
constexpr uint32_t kNan = 0x7FC00000, kOtherNan = 0x7FC00001, kInf = 0x7F800000;

TEST_F(toolSigDiff, ExitCodesFollowTheValuesBitForBit) {
  struct Case {
    const char* name;
    std::vector<uint32_t> a, b;
    std::vector<std::string> options;
    int exit;
    // Matched as a substring, so several cases can run the same comparison and each check a
    // different line of its report.
    const char* out;  // a line the text view holds
  };
  // The numbers follow from 1 against 1.5. The absolute difference is 0.5, so tolerance 0.5 passes
  // because the limit is inclusive, and 0.25 fails. The relative difference divides by the larger
  // magnitude: 0.5 / 1.5 = 0.3333333333333333. Equal infinities must count as the same even with a
  // tolerance, although inf - inf is NaN. A dimension mismatch gives exit 1 even when the shared
  // leading values agree, as in "0 of 1 differ".
  const Case cases[] = {
      {"same", {kOne, kZero, kNan}, {kOne, kZero, kNan}, {}, 0, "values: the same (3, bit for bit)\n"},
      {"minus zero", {kOne, kZero}, {kOne, kMinusZero}, {}, 1, "values: 1 of 2 differ\n"},
      {"minus zero, tolerance 0", {kOne, kZero}, {kOne, kMinusZero}, {"--tolerance", "0"}, 0,
       "values: the same (2, within 0)\n"},
      {"two NaN payloads", {kNan}, {kOtherNan}, {}, 1, "0  nan              nan              0000C07F  0100C07F\n"},
      {"NaN is never within a tolerance", {kNan}, {kOtherNan}, {"--tolerance", "1e30"}, 1,
       "largest absolute difference: none (every difference has a NaN on one side)\n"},
      {"within tolerance", {kOne, kInf}, {kOnePointFive, kInf}, {"--tolerance", "0.5"}, 0,
       "values: the same (2, within 0.5)\n"},
      {"beyond tolerance", {kOne, kZero}, {kOnePointFive, kZero}, {"--tolerance", "0.25"}, 1,
       "values: 1 of 2 differ by more than 0.25\n"},
      {"differences", {kOne, kZero}, {kOnePointFive, kZero}, {}, 1,
       "         0  1                1.5              0000803F  0000C03F\n"},
      {"largest", {kOne, kZero}, {kOnePointFive, kZero}, {}, 1, "largest absolute difference: 0.5 (index 0)\n"},
      {"largest relative", {kOne, kZero}, {kOnePointFive, kZero}, {}, 1,
       "largest relative difference: 0.3333333333333333 (index 0)\n"},
      {"dimensions", {kOne, kZero}, {kOne}, {}, 1, "values: 0 of 1 differ; A has 2, B has 1\n"},
      // -0 is the tolerance 0, and said so.
      {"tolerance -0", {kOne, kZero}, {kOne, kMinusZero}, {"--tolerance=-0"}, 0, "values: the same (2, within 0)\n"},
  };
  for (const Case& c : cases) {
    Write(Temp("a.bin"), BufferOfBits(c.a));
    Write(Temp("b.bin"), BufferOfBits(c.b));
    std::vector<std::string> args{"sig", "diff", Temp("a.bin"), Temp("b.bin")};
    args.insert(args.end(), c.options.begin(), c.options.end());
    Result r = Run(args);
    EXPECT_EQ(r.exit, c.exit) << c.name << ": " << r.err;
    EXPECT_TRUE(Contains(r.out, c.out)) << c.name << ":\n" << r.out;
    // Finding a difference is a result, not an error, so stderr stays empty for exit 1 as well as
    // for exit 0.
    EXPECT_EQ(r.err, "") << c.name;
    // Quiet: the same answer, in the exit code alone.
    for (const char* quiet : {"-q", "--quiet"}) {
      std::vector<std::string> quietArgs = args;
      // Position 2 is just after "sig" and "diff", so the flag comes before the file names, while
      // the case's own options follow them. Working on a copy keeps the first quiet flag out of
      // the second run.
      quietArgs.insert(quietArgs.begin() + 2, quiet);
      r = Run(quietArgs);
      EXPECT_EQ(r.exit, c.exit) << c.name << ", " << quiet << ": " << r.err;
      EXPECT_EQ(r.out, "") << c.name << ", " << quiet;
      EXPECT_EQ(r.err, "") << c.name << ", " << quiet;
    }
  }
  Write(Temp("a.bin"), BufferOfBits({kOne}));
  const Result r = Run({"sig", "diff", "--json", Temp("a.bin"), Temp("a.bin"), "--tolerance", "-0"});
  EXPECT_EQ(r.exit, 0) << r.err;
  const nlohmann::json j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["tolerance"], 0);
  // The comparison with 0 above would also accept -0.0, so the sign bit is checked separately.
  EXPECT_FALSE(std::signbit(j["tolerance"].get<double>()));
}

TEST_F(toolSigDiff, ComparesEitherFormAndPreconditioningWhereBothCarryThem) {
  // The XML example has no preconditioning values: not compared.
  Result r = Run({"sig", "diff", Example("signature.xml"), Example("signature.bin")});
  EXPECT_EQ(r.exit, 0) << r.out << r.err;
  EXPECT_TRUE(Contains(r.out, "preconditioning values: not compared (only B carries them)\n")) << r.out;
  const std::string changed = Temp("changed.bin");
  // ASSERT rather than EXPECT, since the comparisons below need this file. Its values must convert
  // to the same bits as the binary example's, including 0.1, which has no exact binary form; only
  // the second preconditioning value is meant to differ, and that alone must make the exit code 1.
  ASSERT_EQ(Run({"sig", "make", changed, "--values", "1,0.5,-2.5,0.1,3.25", "--precond", "0.75,2.5"}).exit, 0);
  r = Run({"sig", "diff", Example("signature.bin"), changed});
  EXPECT_EQ(r.exit, 1) << r.out;
  EXPECT_TRUE(Contains(r.out, "values: the same (5, bit for bit)\n")) << r.out;
  EXPECT_TRUE(Contains(r.out, "preconditioning values: 1 of 2 differ\n")) << r.out;
  EXPECT_TRUE(Contains(r.out, "         1  2                2.5              00000040  00002040\n")) << r.out;
}

TEST_F(toolSigDiff, ListsTheFirstTenDifferencesUnlessAll) {
  std::vector<uint32_t> a(25, kZero), b(25, kOne);
  Write(Temp("a.bin"), BufferOfBits(a));
  Write(Temp("b.bin"), BufferOfBits(b));
  Result r = Run({"sig", "diff", Temp("a.bin"), Temp("b.bin")});
  EXPECT_EQ(r.exit, 1);
  EXPECT_TRUE(Contains(r.out, "values: 25 of 25 differ\n")) << r.out;
  EXPECT_TRUE(Contains(r.out, "  ... 15 more; --all shows them\n")) << r.out;
  // Indices are right-aligned in ten columns. Index 10 would be the eleventh row, the first one
  // past the limit, and 25 - 10 leaves the 15 announced above.
  EXPECT_FALSE(Contains(r.out, "        10  0")) << r.out;
  r = Run({"sig", "diff", Temp("a.bin"), Temp("b.bin"), "--all"});
  EXPECT_TRUE(Contains(r.out, "        24  0                1")) << r.out;
  EXPECT_FALSE(Contains(r.out, "more; --all")) << r.out;
}

TEST_F(toolSigDiff, JsonHoldsEveryDifference) {
  std::vector<uint32_t> a(25, kZero), b(25, kZero);
  // The even indices 0 to 24 give 13 minus zeros, and the NaN at index 3 makes 14 differences. In
  // index order they start 0, 2, 3, so entry 1 is a minus zero and entry 2 is the NaN.
  for (size_t i = 0; i < 25; i += 2) b[i] = kMinusZero;
  b[3] = kNan;
  Write(Temp("a.bin"), BufferOfBits(a));
  Write(Temp("b.bin"), BufferOfBits(b));
  Result r = Run({"sig", "diff", "--json", Temp("a.bin"), Temp("b.bin")});
  EXPECT_EQ(r.exit, 1) << r.err;
  const nlohmann::json j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["same"], false);
  // Null marks a bit-for-bit comparison, which is distinct from a tolerance of 0: that one accepts
  // 0 against -0.
  EXPECT_EQ(j["tolerance"], nullptr);
  EXPECT_EQ(j["values"]["differing"], 14);
  // All 14 are listed without --all, unlike the text view. The size is asserted first because
  // indexing a const json array past its end is undefined.
  ASSERT_EQ(j["values"]["differences"].size(), 14u);
  EXPECT_EQ(j["values"]["differences"][2]["index"], 3);
  // JSON has no NaN number, so the value is a string and the token carries the exact bits.
  EXPECT_EQ(j["values"]["differences"][2]["b"], "nan");
  EXPECT_EQ(j["values"]["differences"][2]["b_token"], "0000C07F");
  EXPECT_EQ(j["values"]["differences"][1]["b_token"], "00000080");
  EXPECT_EQ(j["precond_values"]["compared"], false);
  EXPECT_EQ(j["a"]["dimension"], 25);

  r = Run({"sig", "diff", "--json", "--tolerance", "0", Temp("a.bin"), Temp("b.bin")});
  EXPECT_EQ(r.exit, 1);
  const nlohmann::json t = nlohmann::json::parse(r.out);
  EXPECT_EQ(t["tolerance"], 0);
  EXPECT_EQ(t["values"]["differing"], 1);  // only the NaN
  r = Run({"sig", "diff", "--json", Temp("a.bin"), Temp("a.bin")});
  EXPECT_EQ(r.exit, 0);
  EXPECT_EQ(nlohmann::json::parse(r.out)["same"], true);
}

TEST_F(toolSigDiff, TroubleIsTwo) {
  Write(Temp("a.bin"), BufferOfBits({kOne}));
  Write(Temp("short.bin"), "\x02\0\0");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* err;
  };
  const Case cases[] = {
      {"missing", {"sig", "diff", Temp("a.bin"), Temp("missing.bin")}, "missing.bin: No such file or directory"},
      {"unreadable", {"sig", "diff", Temp("short.bin"), Temp("a.bin")}, "short.bin: truncated buffer"},
      {"bad tolerance", {"sig", "diff", Temp("a.bin"), Temp("a.bin"), "--tolerance", "-1"},
       "--tolerance: '-1' is not a finite number of 0 or more"},
      {"NaN tolerance", {"sig", "diff", Temp("a.bin"), Temp("a.bin"), "--tolerance", "nan"}, "--tolerance"},
      {"both standard input", {"sig", "diff", "-", "-"}, "only one of A and B can be standard input"},
      {"one argument", {"sig", "diff", Temp("a.bin")}, "missing B for 'plm3dindex sig diff'"},
      {"quiet, and trouble", {"sig", "diff", "-q", Temp("a.bin"), Temp("missing.bin")}, "missing.bin: No such file"},
  };
  for (const Case& c : cases) {
    Result r = Run(c.args);
    EXPECT_EQ(r.exit, 2) << c.name << ": " << r.err;
    // Quiet mode drops the report but not the error message, so the -q case expects its reason on
    // stderr like the others.
    EXPECT_TRUE(Contains(LastLine(r.err), c.err)) << c.name << ": " << r.err;
    EXPECT_EQ(r.out, "") << c.name;
  }
}

}  // namespace
