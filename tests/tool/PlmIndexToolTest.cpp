// Runs plm3dindex as a user would and checks what it prints and returns:
// the views, the conversions, the numbers it takes, its command line.
#include "ToolRunner.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <sstream>

namespace {

using namespace tooltest;

using tool = ToolTest;

TEST_F(tool, ShowsTheXmlExample) {
  Result r = Run({"sig", "show", Example("signature.xml")});
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(Contains(r.out, "form:           xml\n")) << r.out;
  EXPECT_TRUE(Contains(r.out, "dimension:      5\n")) << r.out;
  EXPECT_TRUE(Contains(r.out, "precond count:  0\n")) << r.out;
  // The view counts values from 0, so this is the third one. As a 32-bit float -2.5 is 0xC0200000,
  // and the token lists its bytes lowest first: 00 00 20 C0.
  EXPECT_TRUE(Contains(r.out, "         2  -2.5             000020C0\n")) << r.out;
  // The shortest text that reads back to the same float.
  EXPECT_TRUE(Contains(r.out, "         3  0.1              CDCCCC3D\n")) << r.out;
}

// The 60 bytes add up as 12 of header, 16 for the two preconditioning values (8 used) and 32 for
// the five values (20 used). The sizes checked in the other tests fit the same rule: a block of
// floats is rounded up to a multiple of 16.
TEST_F(tool, ShowsTheBinaryExampleWithItsHeader) {
  Result r = Run({"sig", "show", Example("signature.bin")});
  ASSERT_EQ(r.exit, 0) << r.err;
  for (const char* line : {"form:           bin\n", "version:        2\n", "length:         60 bytes\n",
                           "dimension:      5\n", "precond count:  2\n", "precond_values (2 of 2):\n",
                           "         1  2                00000040\n"})
    EXPECT_TRUE(Contains(r.out, line)) << line << "\n" << r.out;
}

TEST_F(tool, TextViewSaysHowManyValuesItLeavesOut) {
  const std::string sig = Temp("many.bin");
  std::string values;
  for (int i = 0; i < 12; ++i) values += std::to_string(i) + ",";
  // The four special values take indices 12 to 15, beyond the ten that the short view prints, so
  // their tokens are looked for in the --all view.
  values += "nan,inf,-inf,-0";
  ASSERT_EQ(Run({"sig", "make", sig, "--values", values}).exit, 0);
  Result r = Run({"sig", "show", sig});
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_TRUE(Contains(r.out, "values (10 of 16):")) << r.out;
  EXPECT_EQ(LastLine(r.out), "  ... 6 more; --all shows them") << r.out;
  r = Run({"sig", "show", sig, "--all"});
  EXPECT_TRUE(Contains(r.out, "values (16 of 16):")) << r.out;
  EXPECT_FALSE(Contains(r.out, "more; --all")) << r.out;
  // The tokens are bit patterns, lowest byte first: nan is 0x7FC00000, -inf 0xFF800000 and -0
  // 0x80000000. The sign of zero is thus kept on the way through the file.
  EXPECT_TRUE(Contains(r.out, "nan              0000C07F")) << r.out;
  EXPECT_TRUE(Contains(r.out, "-inf             000080FF")) << r.out;
  EXPECT_TRUE(Contains(r.out, "-0               00000080")) << r.out;
}

TEST_F(tool, JsonHoldsTheWholeSignatureWithoutAll) {
  const std::string sig = Temp("twenty.bin");
  std::string values;
  // Halves of this size are exact in a float, so the JSON number read back as a double equals the
  // literal 19.5 without a tolerance.
  for (int i = 0; i < 20; ++i) values += (i ? "," : "") + std::to_string(i) + ".5";
  ASSERT_EQ(Run({"sig", "make", sig, "--values", values, "--precond", "1,nan"}).exit, 0);
  Result r = Run({"sig", "show", "--json", sig});
  ASSERT_EQ(r.exit, 0) << r.err;
  const nlohmann::json j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["dimension"], 20);
  ASSERT_EQ(j["values"].size(), 20u);
  EXPECT_EQ(j["values"][19]["value"], 19.5);
  EXPECT_EQ(j["values"][19]["token"], "00009C41");
  ASSERT_EQ(j["precond_values"].size(), 2u);
  // JSON has no number for NaN, so the value comes as a string.
  EXPECT_EQ(j["precond_values"][1]["value"], "nan");
  // The header takes 12 bytes, the two preconditioning values are rounded up from 8 to 16, and 20
  // floats of 4 bytes make 80, a multiple of 16 that needs no padding.
  EXPECT_EQ(j["length"], 12 + 16 + 80);
  EXPECT_FALSE(j.contains("replaced_invalid_utf8"));

  r = Run({"specs", "show", "--json", Example("MultiSignatureSpecs.xml")});
  ASSERT_EQ(r.exit, 0) << r.err;
  const nlohmann::json s = nlohmann::json::parse(r.out);
  EXPECT_EQ(s["form"], "multiple");
  // The file name holds "Multi", which selects the multiple form. With --form on the command line
  // this member reads "option" instead.
  EXPECT_EQ(s["form_chosen_by"], "name");
  EXPECT_EQ(s["signatures"], 2);
  EXPECT_EQ(s["specs_per_signature"], nlohmann::json({2, 3}));
  EXPECT_EQ(s["settings"][4]["name"], "Tolerance");
}

TEST_F(tool, JsonReplacesBytesThatAreNotUtf8AndSaysWhere) {
#ifdef _WIN32
  GTEST_SKIP() << "a Windows file name is UTF-16: it cannot hold a byte that is not UTF-8";
#endif
  // E9 opens a three-byte UTF-8 sequence, but the dot after it cannot continue one, so the byte
  // stands alone and becomes a single U+FFFD, the bytes EF BF BD.
  const std::string name = Temp("caf\xE9.bin");
  Write(name, Slurp(Example("signature.bin")));
  Result r = Run({"sig", "show", "--json", name});
  ASSERT_EQ(r.exit, 0) << r.err;
  const nlohmann::json j = nlohmann::json::parse(r.out);
  EXPECT_TRUE(Contains(j["file"].get<std::string>(), "caf\xEF\xBF\xBD.bin")) << j["file"];
  // The entry is the path of the altered member within the JSON document, which tells a reader
  // that this text is not the name's own bytes.
  EXPECT_EQ(j["replaced_invalid_utf8"], nlohmann::json({"/file"}));
  // The text view shows the byte escaped.
  r = Run({"sig", "show", name});
  EXPECT_TRUE(Contains(r.out, "caf\\xE9.bin\n")) << r.out;
}

TEST_F(tool, XmlToBinaryAndBackGivesTheSameDocument) {
  const std::string bin = Temp("s.bin"), xml1 = Temp("a.xml"), xml2 = Temp("b.xml");
  // The example goes through the tool once first, so that the comparison is between two documents
  // in the tool's own layout and does not depend on how the example is spaced.
  ASSERT_EQ(Run({"sig", "convert", Example("signature.xml"), xml1}).exit, 0);
  ASSERT_EQ(Run({"sig", "convert", xml1, bin}).exit, 0);
  ASSERT_EQ(Run({"sig", "convert", bin, xml2}).exit, 0);
  EXPECT_EQ(Slurp(xml1), Slurp(xml2));
  // Without preconditioning values their block is absent: 12 bytes of header, five floats in 20,
  // and 12 of padding to bring the value block to 32.
  EXPECT_EQ(Slurp(bin).size(), 12u + 20u + 12u);
  Result r = Run({"sig", "convert", bin, "-", "--to", "xml"});
  ASSERT_EQ(r.exit, 0) << r.err;
  // A file holds the same bytes as standard output.
  EXPECT_EQ(r.out, Slurp(xml1));
  EXPECT_TRUE(Contains(r.out, "<values>0000803F 0000003F 000020C0 CDCCCC3D 00005040</values>")) << r.out;
}

TEST_F(tool, ReadsABufferWithFourLeadingBytes) {
  const std::string shifted = Temp("shifted.bin");
  Write(shifted, "JUNK" + Slurp(Example("signature.bin")));
  // With --no-header the four bytes before the buffer are passed over, yet the length still counts
  // them: 4 + 60 = 64.
  Result r = Run({"sig", "show", "--no-header", shifted});
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_TRUE(Contains(r.out, "dimension:      5\n")) << r.out;
  EXPECT_TRUE(Contains(r.out, "length:         64 bytes\n")) << r.out;
  // Bytes past the layout are said, not hidden; a buffer without the value
  // block's trailing padding is whole.
  const std::string longer = Temp("longer.bin"), shorter = Temp("shorter.bin");
  Write(longer, Slurp(Example("signature.bin")) + "tail");
  // 48 is 12 + 16 + 20, the end of the fifth value. The 12 bytes cut off are padding.
  Write(shorter, Slurp(Example("signature.bin")).substr(0, 48));
  r = Run({"sig", "show", longer});
  EXPECT_TRUE(Contains(r.out, "length:         64 bytes (4 past the layout, not read)\n")) << r.out;
  r = Run({"sig", "show", shorter});
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_TRUE(Contains(r.out, "length:         48 bytes\n")) << r.out;
}

TEST_F(tool, PreconditioningValuesAreDroppedOnlyWhenAsked) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int exit;
    const char* err;
  };
  const std::string out = Temp("out.xml");
  // In the rows that succeed the expected text is empty, which any message contains, so there the
  // exit code alone decides.
  const Case cases[] = {
      {"convert to xml", {"sig", "convert", Example("signature.bin"), out}, 1,
       "out.xml: the XML form has no place for the 2 preconditioning values of"},
      {"convert to stdout", {"sig", "convert", Example("signature.bin"), "-", "--to", "xml"}, 1,
       "standard output: the XML form has no place for the 2 preconditioning values"},
      {"make with precond", {"sig", "make", out, "--values", "1", "--precond", "2"}, 1,
       "the XML form has no place for the 1 preconditioning value of --precond; --drop-precond"},
      {"convert, dropped", {"sig", "convert", Example("signature.bin"), out, "--drop-precond"}, 0, ""},
      {"make, dropped", {"sig", "make", out, "--values", "1", "--precond", "2", "--drop-precond"}, 0, ""},
      {"make binary keeps them", {"sig", "make", Temp("p.bin"), "--values", "1", "--precond", "2"}, 0, ""},
  };
  for (const Case& c : cases) {
    std::error_code ec;
    // Several rows write to this one path. Removing it first ties its absence after a refusal to
    // this run. The overload with an error code is used because the file may not be there.
    fs::remove(out, ec);
    Result r = Run(c.args);
    EXPECT_EQ(r.exit, c.exit) << c.name << ": " << r.err;
    EXPECT_TRUE(Contains(r.err, c.err)) << c.name << ": " << r.err;
    if (c.exit != 0) {
      EXPECT_FALSE(fs::exists(out)) << c.name;
      EXPECT_EQ(r.out, "") << c.name;
    }
  }
  Result r = Run({"sig", "show", Temp("p.bin")});
  EXPECT_TRUE(Contains(r.out, "precond count:  1\n")) << r.out;
}

TEST_F(tool, NumbersAreTakenOnlyWhenTheyFitAFloat) {
  struct Case {
    const char* text;
    int exit;
    const char* expect;  // on standard error when refused, else the token stored
  };
  // The largest float is about 3.4028235e38, so 1e39 is refused. 1e-50 is below half the smallest
  // subnormal (about 1.4e-45) and would round to 0, whereas 1e-40 is 71362 such steps, 0x000116C2,
  // and is stored. The special values have one spelling each: nan and inf pass, NaN and infinity
  // do not.
  const Case cases[] = {
      {"1e50", 2, "--values: '1e50' is out of the float range"},
      {"-1e39", 2, "'-1e39' is out of the float range"},
      {"1e-50", 2, "'1e-50' is too small for a float (it would read as 0"},
      {"NaN", 2, "'NaN' is not a number"},
      {"nan(123)", 2, "'nan(123)' is not a number"},
      {"infinity", 2, "'infinity' is not a number"},
      {"two", 2, "'two' is not a number"},
      {"1,,2", 2, "--values: empty item"},
      {"nan", 0, "0000C07F"},
      {"-nan", 0, "0000C0FF"},
      {"inf", 0, "0000807F"},
      {"-inf", 0, "000080FF"},
      {"3.4028235e38", 0, "FFFF7F7F"},
      {"1e-40", 0, "C2160100"},  // subnormal: within the range
      {"0x1p-3", 0, "0000003E"},
      {"-0", 0, "00000080"},
  };
  const std::string out = Temp("n.xml");
  for (const Case& c : cases) {
    std::error_code ec;
    fs::remove(out, ec);
    Result r = Run({"sig", "make", out, "--values", c.text});
    EXPECT_EQ(r.exit, c.exit) << c.text << ": " << r.err;
    if (c.exit == 0) {
      EXPECT_TRUE(Contains(Slurp(out), std::string("<values>") + c.expect + "</values>")) << c.text;
    } else {
      EXPECT_TRUE(Contains(r.err, c.expect)) << c.text << ": " << r.err;
      EXPECT_FALSE(fs::exists(out)) << c.text;
    }
  }
  // --precond is read the same way.
  Result r = Run({"sig", "make", Temp("p.bin"), "--values", "1", "--precond", "1e40"});
  EXPECT_EQ(r.exit, 2);
  EXPECT_TRUE(Contains(r.err, "--precond: '1e40' is out of the float range")) << r.err;
}

TEST_F(tool, PrintedValuesAreShortestAndReadBackToTheSameBits) {
  struct Case {
    const char* in;
    const char* shown;
  };
  // 16777217 is 2^24 + 1, which a float cannot hold: it lies halfway between 16777216 and 16777218
  // and goes to the one with the even significand. 1e-45 becomes the smallest subnormal, about
  // 1.4013e-45, for which one digit is text enough. 1.17549435e-38, the smallest normal float, is
  // shown with one digit fewer than typed.
  const Case cases[] = {{"0.1", "0.1"},        {"1e20", "1e+20"},        {"3.4028235e38", "3.4028235e+38"},
                        {"1024", "1024"},      {"-2.5", "-2.5"},          {"1.17549435e-38", "1.1754944e-38"},
                        {"0.3", "0.3"},        {"16777217", "16777216"},  {"1e-45", "1e-45"}};
  std::string values;
  for (const Case& c : cases) values += std::string(values.empty() ? "" : ",") + c.in;
  const std::string first = Temp("first.bin"), second = Temp("second.bin");
  ASSERT_EQ(Run({"sig", "make", first, "--values", values}).exit, 0);
  Result r = Run({"sig", "show", first});
  ASSERT_EQ(r.exit, 0) << r.err;
  std::string printed;
  for (size_t i = 0; i < std::size(cases); ++i) {
    // The index is right-aligned in eight columns after two spaces. The blank after the value
    // keeps a short text from matching the start of a longer one, as "0.1" would in
    // "0.10000000149".
    const std::string line = "  " + std::string(8 - std::to_string(i).size(), ' ') + std::to_string(i) + "  " +
                             cases[i].shown + " ";
    EXPECT_TRUE(Contains(r.out, line)) << cases[i].in << "\n" << r.out;
    printed += std::string(printed.empty() ? "" : ",") + cases[i].shown;
  }
  // What the view prints, typed back in, gives the same buffer.
  ASSERT_EQ(Run({"sig", "make", second, "--values", printed}).exit, 0);
  EXPECT_EQ(Slurp(first), Slurp(second));
}

TEST_F(tool, ValueFilesTakeBlankLinesAndCommentsAndNameTheBadLine) {
  const std::string text = Temp("values.txt"), out = Temp("made.bin");
  // The text mixes a comment line, an empty line, leading blanks, a comment after a value and a CR
  // LF line end. Three values are left: 1, 2.5 and -3.
  Write(text, "# three values\n1\n\n  2.5   # the second\r\n-3\n");
  ASSERT_EQ(Run({"sig", "make", out, "--from-text", text, "--precond", "0.5"}).exit, 0);
  Result r = Run({"sig", "show", out});
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_TRUE(Contains(r.out, "dimension:      3\n")) << r.out;
  EXPECT_TRUE(Contains(r.out, "precond count:  1\n")) << r.out;
  EXPECT_TRUE(Contains(r.out, "         1  2.5 ")) << r.out;

  struct Case {
    const char* content;
    const char* err;
  };
  const Case cases[] = {
      {"1\n2\n\n# x\nabc\n", "values.txt, line 5: 'abc' is not a number"},
      {"1 2\n", "line 1: '1 2' is not a number"},
      {"1\n1e39\n", "line 2: '1e39' is out of the float range"},
  };
  for (const Case& c : cases) {
    Write(text, c.content);
    r = Run({"sig", "make", out, "--from-text", text});
    EXPECT_EQ(r.exit, 2) << c.content;
    EXPECT_TRUE(Contains(r.err, c.err)) << c.content << ": " << r.err;
  }
  // Standard input too.
  Write(text, "4\n5\n");
  // The second argument of Run is the file fed to standard input. The first dash is the output,
  // the one after --from-text the input.
  r = Run({"sig", "make", "-", "--to", "xml", "--from-text", "-"}, text);
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_TRUE(Contains(r.out, "<signature dim=\"2\">")) << r.out;
}

TEST_F(tool, ShowsBothConfigurationFormsAndSaysWhichItUsed) {
  Result r = Run({"specs", "show", Example("specs.xml")});
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_TRUE(Contains(r.out, "form:                 single (no marker in the name)\n")) << r.out;
  EXPECT_TRUE(Contains(r.out, "version:              417\n")) << r.out;
  EXPECT_TRUE(Contains(r.out, "specs per signature:  4\n")) << r.out;
  // Settings are numbered from 1 here, unlike the values of a signature, which are numbered from
  // 0.
  EXPECT_TRUE(Contains(r.out, "  2  SampleCount    1024\n")) << r.out;
  r = Run({"specs", "show", Example("MultiSignatureSpecs.xml")});
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_TRUE(Contains(r.out, "form:                 multiple (the name holds \"Multi\")\n")) << r.out;
  EXPECT_TRUE(Contains(r.out, "version:              418\n")) << r.out;
  EXPECT_TRUE(Contains(r.out, "specs per signature:  2 3\n")) << r.out;
}

TEST_F(tool, FormOptionOverridesTheFileNameRule) {
  // A single-form file in a folder whose name selects the multiple form.
  fs::create_directories(dir / "Multi.d");
  const std::string file = Utf8(dir / "Multi.d" / "specs.xml");
  Write(file, Slurp(Example("specs.xml")));
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string in;
    const char* out;
  };
  // Reading a file in the wrong form is not an error: the run ends with 0 and finds no settings,
  // and the line about the form is what explains it. Standard input has no name to judge by, so it
  // is single unless --form says otherwise. The choice is reported in lower case even when typed
  // as SINGLE.
  const Case cases[] = {
      {"by name", {"specs", "show", file}, kNullDevice, "form:                 multiple (the name holds \"Multi\")\n"},
      {"by name, nothing read", {"specs", "show", file}, kNullDevice, "settings:             0\n"},
      {"forced single", {"specs", "show", file, "--form", "single"}, kNullDevice, "settings:             4\n"},
      {"forced, said", {"specs", "show", file, "--form", "SINGLE"}, kNullDevice, "form:                 single (--form)\n"},
      {"forced single version", {"specs", "show", file, "--form", "single"}, kNullDevice, "version:              417\n"},
      {"forced multiple", {"specs", "show", Example("specs.xml"), "--form", "multiple"}, kNullDevice,
       "settings:             0\n"},
      {"stdin multiple", {"specs", "show", "-", "--form", "multiple"}, Example("MultiSignatureSpecs.xml"),
       "specs per signature:  2 3\n"},
      {"stdin default", {"specs", "show", "-"}, Example("specs.xml"), "form:                 single (standard input"},
      {"get forced", {"specs", "get", file, "Normalisation", "--form", "single"}, kNullDevice, "L2\n"},
  };
  for (const Case& c : cases) {
    Result r = Run(c.args, c.in);
    EXPECT_EQ(r.exit, 0) << c.name << ": " << r.err;
    EXPECT_TRUE(Contains(r.out, c.out)) << c.name << ": " << r.out;
  }
  // get and convert say the form on standard error, leaving their output
  // alone.
  Result r = Run({"specs", "get", file, "Normalisation", "--form", "single"});
  EXPECT_EQ(r.out, "L2\n");
  EXPECT_TRUE(Contains(r.err, "note: " + file + ": read in the single form (--form)")) << r.err;
  r = Run({"specs", "convert", file, "-"});
  EXPECT_EQ(r.exit, 0) << r.err;
  EXPECT_TRUE(Contains(r.err, "read in the multiple form (the name holds \"Multi\")")) << r.err;
  r = Run({"specs", "show", "--json", file, "--form", "single"});
  const nlohmann::json j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["form"], "single");
  EXPECT_EQ(j["form_chosen_by"], "option");
}

TEST_F(tool, GetPrintsTheFirstValueOrFails) {
  Result r = Run({"specs", "get", Example("specs.xml"), "Normalisation"});
  EXPECT_EQ(r.exit, 0);
  EXPECT_EQ(r.out, "L2\n");
  r = Run({"specs", "get", Example("specs.xml"), "Absent"});
  EXPECT_EQ(r.exit, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(LastLine(r.err), "plm3dindex: " + Example("specs.xml") + ": no setting named 'Absent'") << r.err;
}

TEST_F(tool, ConvertsAMultipleFormFileToTheSingleForm) {
  const std::string out = Temp("single.xml");
  ASSERT_EQ(Run({"specs", "convert", Example("MultiSignatureSpecs.xml"), out}).exit, 0);
  // The name single.xml holds no marker, so the file is read in the single form here. Finding all
  // five settings shows that the conversion changed the form of the content.
  Result r = Run({"specs", "show", out});
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_TRUE(Contains(r.out, "settings:             5\n")) << r.out;
  EXPECT_TRUE(Contains(r.out, "  3  SignatureType  PrincipalMoments\n")) << r.out;
}

// Paths are UTF-8 inside the tool on every system; on Windows they come from
// the UTF-16 command line and go to the wide-character API. A path with
// letters beyond ASCII (and a space) works for every command, the file on
// disk has that name, and messages give the name as it was typed.
TEST_F(tool, APathHoldingUnicodeWorksForEveryCommand) {
  // The literal is split before "code" because c is a hexadecimal digit: in one piece, the escape
  // \xAF would run on and take it in.
  const std::string word = "\xC3\x9C" "n" "\xC3\xAF" "code";  // "Ünïcode" in UTF-8
  const std::string folder = Temp(word + " Ordner");
  ASSERT_TRUE(fs::create_directories(Utf8Path(folder)));
  const std::string bin = folder + "/" + word + ".bin", xml = folder + "/" + word + ".xml",
                    specs = folder + "/" + word + "-specs.xml";

  Result r = Run({"sig", "make", bin, "--values", "1,2,3", "--precond", "4"});
  ASSERT_EQ(r.exit, 0) << r.err;
  std::vector<std::string> names;
  // The folder is listed through the file system and not through the tool, so the name is checked
  // as it stands on disk. A single entry also shows that no helper file was left.
  for (const auto& e : fs::directory_iterator(Utf8Path(folder))) names.push_back(Utf8(e.path().filename()));
  EXPECT_EQ(names, std::vector<std::string>{word + ".bin"});

  r = Run({"sig", "show", bin});
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_TRUE(Contains(r.out, "file:           " + bin + "\n")) << r.out;
  EXPECT_TRUE(Contains(r.out, "dimension:      3\n")) << r.out;
  r = Run({"sig", "show", "--json", bin});
  const nlohmann::json j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["file"], bin);
  EXPECT_FALSE(j.contains("replaced_invalid_utf8"));

  // The buffer holds the preconditioning value 4, for which the XML form has no place, so without
  // the option this conversion would be refused with exit code 1.
  r = Run({"sig", "convert", bin, xml, "--drop-precond"});
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_TRUE(Contains(Slurp(xml), "<signature dim=\"3\">")) << Slurp(xml);
  r = Run({"sig", "diff", xml, bin});
  // Both files hold the values 1, 2 and 3, and the binary one has a preconditioning value besides.
  // The comparison is still expected to end with 0.
  EXPECT_EQ(r.exit, 0) << r.out << r.err;
  EXPECT_TRUE(Contains(r.out, "A: " + xml + " (xml, 3 values")) << r.out;

  // An existing file is replaced whole, nothing left beside it.
  const std::string before = Slurp(bin);
  r = Run({"sig", "make", bin, "--values", "5,6"});
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_NE(Slurp(bin), before);
  r = Run({"sig", "show", bin});
  EXPECT_TRUE(Contains(r.out, "dimension:      2\n")) << r.out;
  EXPECT_TRUE(Leftovers(Utf8Path(folder)).empty());

  // The library reads and writes configuration files by such paths too.
  r = Run({"specs", "convert", Example("specs.xml"), specs});
  ASSERT_EQ(r.exit, 0) << r.err;
  r = Run({"specs", "show", specs});
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_TRUE(Contains(r.out, "file:                 " + specs + "\n")) << r.out;
  EXPECT_TRUE(Contains(r.out, "settings:             4\n")) << r.out;
  r = Run({"specs", "get", specs, "SampleCount"});
  EXPECT_EQ(r.out, "1024\n") << r.err;

  const std::string missing = folder + "/" + word + "-missing.bin";
  r = Run({"sig", "show", missing});
  EXPECT_EQ(r.exit, 1);
  EXPECT_EQ(LastLine(r.err), "plm3dindex: " + missing + ": No such file or directory") << r.err;
}

TEST_F(tool, ViewsEscapeControlsAndAlignByDisplayWidth) {
  // Controls that XML lets through: tab and DEL by reference, and U+009B,
  // the one-byte form of a terminal's control sequence introducer.
  const std::string file = Temp("specs.xml");
  Write(file,
        "<simspecs><spec Colour=\"&#x9B;31mred\" N\xC3\xA4me=\"a\" \xE5\xBC\xA0\xE4\xB8\x89=\"b\" "
        "Tab=\"x&#9;y&#x7F;\"/></simspecs>");
  Result r = Run({"specs", "show", file});
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_FALSE(Contains(r.out, "\xC2\x9B")) << r.out;
  EXPECT_TRUE(Contains(r.out, "  1  Colour  \\u009B31mred\n")) << r.out;
  EXPECT_TRUE(Contains(r.out, "  2  N\xC3\xA4me    a\n")) << r.out;             // 4 columns + 2
  EXPECT_TRUE(Contains(r.out, "  3  \xE5\xBC\xA0\xE4\xB8\x89    b\n")) << r.out;  // two wide: 4 columns
  EXPECT_TRUE(Contains(r.out, "  4  Tab     x\\x09y\\x7F\n")) << r.out;
  // JSON escapes in its own way; get hands the value on as it is to a file
  // or a pipe.
  r = Run({"specs", "show", "--json", file});
  // The literal is cut after \x9B because the 3 that follows is a hexadecimal digit and would be
  // read as part of the escape.
  EXPECT_EQ(nlohmann::json::parse(r.out)["settings"][0]["value"], "\xC2\x9B" "31mred");
  r = Run({"specs", "get", file, "Colour"});
  EXPECT_EQ(r.out, "\xC2\x9B" "31mred\n");
  // ESC itself is no XML character; a service that lets a reference to it
  // through still gives the view no raw ESC.
  Write(file, "<simspecs><spec Colour=\"&#x1B;[31mred\"/></simspecs>");
  r = Run({"specs", "show", file});
  // Both outcomes are allowed. The reference may be refused, and then there is no row to check, or
  // let through, and then the row must be escaped. The check after this one holds for both, on
  // both streams.
  if (r.exit == 0) {
    EXPECT_TRUE(Contains(r.out, "  1  Colour  \\x1B[31mred\n")) << r.out;
  }
  EXPECT_FALSE(Contains(r.out + r.err, "\x1B")) << r.out << r.err;
#ifndef _WIN32
  // A file name is shown escaped too.
  const std::string odd = Temp("a\x1B[31m.bin");
  Write(odd, Slurp(Example("signature.bin")));
  r = Run({"sig", "show", odd});
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_TRUE(Contains(r.out, "a\\x1B[31m.bin\n")) << r.out;
  EXPECT_FALSE(Contains(r.out, "\x1B")) << r.out;
  // And in the tool's own line on standard error.
  r = Run({"sig", "show", Temp("gone\x1B[2J.bin")});
  EXPECT_EQ(r.exit, 1);
  EXPECT_TRUE(Contains(r.err, "gone\\x1B[2J.bin: No such file or directory\n")) << r.err;
  EXPECT_FALSE(Contains(r.err, "\x1B")) << r.err;
#else
  // No Windows file name holds a control character; the name given is
  // still escaped in the tool's line, whatever reason the system gives.
  r = Run({"sig", "show", Temp("gone\x1B[2J.bin")});
  EXPECT_EQ(r.exit, 1);
  EXPECT_TRUE(Contains(r.err, "gone\\x1B[2J.bin: ")) << r.err;
  EXPECT_FALSE(Contains(r.err, "\x1B")) << r.err;
#endif
}

TEST_F(tool, DashIsStandardInputForEveryInput) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string in;
    const char* out;
  };
  // The form of standard input is told from its content: the same command shows the binary and the
  // XML example. The diff row compares a buffer that has two preconditioning values with a
  // document that has none, and still expects exit code 0.
  const Case cases[] = {
      {"sig show bin", {"sig", "show", "-"}, Example("signature.bin"), "file:           standard input\n"},
      {"sig show xml", {"sig", "show", "-"}, Example("signature.xml"), "form:           xml\n"},
      {"sig convert", {"sig", "convert", "-", "-", "--to", "xml", "--drop-precond"}, Example("signature.bin"),
       "<signature dim=\"5\">"},
      {"sig diff", {"sig", "diff", "-", Example("signature.xml")}, Example("signature.bin"),
       "A: standard input (bin"},
      {"specs show", {"specs", "show", "-"}, Example("specs.xml"), "settings:             4\n"},
      {"specs get", {"specs", "get", "-", "SampleCount"}, Example("specs.xml"), "1024\n"},
      {"specs convert", {"specs", "convert", "-", "-"}, Example("specs.xml"), "<spec SampleCount=\"1024\"/>"},
  };
  for (const Case& c : cases) {
    Result r = Run(c.args, c.in);
    EXPECT_EQ(r.exit, 0) << c.name << ": " << r.err;
    EXPECT_TRUE(Contains(r.out, c.out)) << c.name << ": " << r.out;
  }
}

// Bytes on standard input are a file's bytes, decoded by their byte order
// mark and declaration as the same file's are. Before, they reached the
// library as a text, which it reads as characters: an ISO-8859-1 document
// was refused for its byte E9, a UTF-16 one for its NUL bytes.
TEST_F(tool, StandardInputIsDecodedAsAFileIs) {
  const std::string body = "<signature dim=\"1\"><values>0000803F</values></signature>";
  const std::string latin1 = Temp("latin1.xml"), utf16 = Temp("utf16.xml"), contradicting = Temp("contradicting.xml");
  // E9 is a letter in ISO-8859-1 but an incomplete sequence in UTF-8, so the document can be read
  // only by following its declaration.
  Write(latin1, "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><!-- caf\xE9 -->" + body);
  // FF FE is the byte order mark of little-endian UTF-16. The text is ASCII, so each character
  // becomes its own byte followed by a zero one. The braces in the loop make a string of two
  // characters; with parentheses the same arguments would mean c copies of NUL.
  std::string units = "\xFF\xFE";
  for (const char c : "<?xml version='1.0' encoding='UTF-16'?>" + body) units += std::string{c, '\0'};
  Write(utf16, units);
  Write(contradicting, "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + body);
  for (const std::string& in : {latin1, utf16}) {
    SCOPED_TRACE(in);
    for (const std::string& input : {in, std::string("-")}) {
      Result r = Run({"sig", "show", input}, in);
      EXPECT_EQ(r.exit, 0) << r.err;
      EXPECT_TRUE(Contains(r.out, "dimension:      1\n")) << r.out;
    }
  }
  Result r = Run({"sig", "show", "-"}, contradicting);
  EXPECT_EQ(r.exit, 1);
  const std::string line = LastLine(r.err);
  for (const char* word : {"standard input:1:31: ", "UTF-8", "ISO-8859-1"}) {
    EXPECT_TRUE(Contains(line, word)) << r.err;
  }
  EXPECT_FALSE(Contains(r.err, "plm3dindex-")) << r.err;  // the staged file is not named
}

TEST_F(tool, BadInputFailsWithOneClearLine) {
  const std::string truncated = Temp("truncated.bin"), notSig = Temp("not-signature.xml"),
                    broken = Temp("broken.xml"), empty = Temp("empty.bin"), header = Temp("header.bin");
  // Forty bytes end inside the values. The header, the preconditioning block and the five values
  // take 12 + 16 + 20 = 48, and the padding up to 60 is not asked for.
  Write(truncated, Slurp(Example("signature.bin")).substr(0, 40));
  Write(notSig, "<simspecs><spec a=\"1\"/></simspecs>");
  // The end tag takes columns 36 to 47, and the error is expected at 48, just behind it.
  Write(broken, "<signature dim=\"1\"><values>0000803F</signature>");
  Write(empty, "");
  Write(header, Slurp(Example("signature.bin")).substr(0, 8));
  fs::create_directories(dir / "folder");
  struct Failure {
    const char* name;
    std::vector<std::string> args;
    const char* err;  // on the tool's line
    std::string in = kNullDevice;
  };
  const Failure cases[] = {
      {"missing file", {"sig", "show", Temp("missing.xml")}, "missing.xml: No such file or directory"},
      {"truncated buffer", {"sig", "show", truncated}, "truncated buffer: the header announces 48 bytes, the file holds 40"},
      {"truncated on stdin", {"sig", "show", "-"}, "standard input: truncated buffer: the header announces 48 bytes",
       truncated},
      {"empty buffer", {"sig", "show", empty}, "empty.bin: truncated buffer: 0 bytes, the header needs 12"},
      {"short header", {"sig", "show", header}, "truncated buffer: 8 bytes, the header needs 12"},
      {"not a signature", {"sig", "show", notSig}, "not-signature.xml: not a signature document"},
      {"not well-formed", {"sig", "show", broken},
       "broken.xml:1:48: the end tag </signature> does not match the start tag <values>"},
      {"not well-formed on stdin", {"sig", "show", "-"},
       "plm3dindex: standard input:1:48: the end tag </signature> does not match the start tag <values>", broken},
      {"missing configuration", {"specs", "show", Temp("specs.xml")}, "specs.xml: No such file or directory"},
      {"folder", {"sig", "show", Temp("folder")}, "folder: is a directory"},
      {"folder configuration", {"specs", "show", Temp("folder")}, "folder: is a directory"},
  };
  for (const Failure& c : cases) {
    Result r = Run(c.args, c.in);
    EXPECT_EQ(r.exit, 1) << c.name << "\n" << r.err;
    EXPECT_EQ(r.out, "") << c.name;
    // The reason is looked for in the last line, whatever may stand before it. That line must also
    // begin with the tool's name: rfind with position 0 looks at the start alone.
    EXPECT_TRUE(Contains(LastLine(r.err), c.err)) << c.name << ": " << r.err;
    EXPECT_EQ(LastLine(r.err).rfind("plm3dindex: ", 0), 0u) << c.name << ": " << r.err;
  }
}

TEST_F(tool, CommandLineErrorsNameTheWordAndPointToHelp) {
  struct Case {
    std::vector<std::string> args;
    const char* err;
  };
  // The value 2 is refused for --format because choices are taken by name and not by number. The
  // extension of out.dat tells neither form, so the message asks for --to.
  const Case cases[] = {
      {{"sig", "shwo", "x"}, "plm3dindex: unknown command 'shwo' for 'plm3dindex sig' (commands: show, convert, make, "
                             "diff); see 'plm3dindex sig --help'\n"},
      {{"frobnicate"}, "unknown command 'frobnicate' for 'plm3dindex' (commands: sig, specs); see 'plm3dindex --help'"},
      {{"sig"}, "missing command for 'plm3dindex sig'"},
      {{}, "missing command for 'plm3dindex' (commands: sig, specs)"},
      {{"sig", "show", "--bogus", "x"}, "unknown option '--bogus' for 'plm3dindex sig show'; see 'plm3dindex sig show --help'"},
      {{"specs", "--bogus", "show", "x"}, "unknown option '--bogus' for 'plm3dindex specs'; see 'plm3dindex specs --help'"},
      {{"sig", "show", "a", "b"}, "unexpected argument 'b' for 'plm3dindex sig show'"},
      {{"sig", "show"}, "FILE is required; see 'plm3dindex sig show --help'"},
      {{"sig", "show", "--format", "2", "x"}, "--format: '2' is not one of xml, bin; see 'plm3dindex sig show --help'"},
      {{"sig", "show", "--format", "pdf", "x"}, "'pdf' is not one of xml, bin"},
      {{"specs", "show", "--form", "double", "x"}, "--form: 'double' is not one of single, multiple"},
      {{"sig", "convert", "in.xml", "out.dat"}, "--to bin|xml"},
      {{"sig", "make", "x.bin"}, "give exactly one of --values and --from-text"},
      {{"sig", "make", "x.bin", "--values", "1", "--from-text", "f"}, "--values excludes --from-text"},
  };
  for (const Case& c : cases) {
    Result r = Run(c.args);
    std::string words;
    for (const std::string& a : c.args) words += a + " ";
    // Exit code 2 marks a command line that cannot be carried out as typed, against 1 for input
    // that fails when it is read.
    EXPECT_EQ(r.exit, 2) << words << "\n" << r.err;
    EXPECT_TRUE(Contains(r.err, c.err)) << words << ": " << r.err;
    EXPECT_EQ(r.err.rfind("plm3dindex: ", 0), 0u) << words << ": " << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << words << ": " << r.err;
    EXPECT_EQ(r.out, "") << words;
  }
}

TEST_F(tool, ChoicesAreTakenByNameInAnyCase) {
  for (const char* form : {"xml", "XML", "Xml"}) {
    Result r = Run({"sig", "show", "--format", form, Example("signature.xml")});
    EXPECT_EQ(r.exit, 0) << form << ": " << r.err;
  }
  Result r = Run({"sig", "convert", Example("signature.xml"), "-", "--to", "BIN"});
  EXPECT_EQ(r.exit, 0) << r.err;
  // 12 bytes of header and 32 for the five padded values; the XML example has no preconditioning
  // values.
  EXPECT_EQ(r.out.size(), 44u);
  r = Run({"specs", "show", Example("specs.xml"), "--form", "Multiple"});
  EXPECT_EQ(r.exit, 0) << r.err;
}

TEST_F(tool, HelpShowsChoicesByNameOnly) {
  // The first list spells out its type because a range-for over braced lists alone has nothing to
  // deduce the element type from. The others are then converted to it.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help"}, {"sig", "--help"}, {"sig", "show", "--help"}, {"sig", "diff", "--help"},
        {"sig", "convert", "--help"}, {"sig", "make", "--help"}, {"specs", "get", "--help"},
        {"specs", "convert", "--help"}, {"specs", "show", "--help"}}) {
    Result r = Run(args);
    EXPECT_EQ(r.exit, 0) << args.front();
    EXPECT_TRUE(Contains(r.out, "Usage")) << r.out;
    EXPECT_FALSE(Contains(r.out, "->")) << r.out;
    EXPECT_FALSE(Contains(r.out, "ENUM")) << r.out;
  }
  Result r = Run({"sig", "convert", "--help"});
  EXPECT_TRUE(Contains(r.out, "--to xml|bin")) << r.out;
  EXPECT_TRUE(Contains(r.out, "--drop-precond")) << r.out;
  r = Run({"specs", "show", "--help"});
  EXPECT_TRUE(Contains(r.out, "--form single|multiple")) << r.out;
  r = Run({"--version"});
  EXPECT_EQ(r.exit, 0);
  EXPECT_EQ(r.out.rfind("plm3dindex ", 0), 0u) << r.out;
}

// The tool's documentation shows what `bash examples/run` prints: every
// command there, run again, prints the same bytes and ends the same way.
TEST_F(tool, DocsShowWhatTheExamplesPrint) {
  // The test reads one fenced block of the document. A command begins with "$ plm3dindex ", a line
  // starting with "[exit " gives its exit code, 0 when absent, and the other lines up to the next
  // command are the expected output.
  const std::string doc = Slurp(PLM3DINDEX_TOOL_DOC);
  const size_t section = doc.find("## Examples");
  ASSERT_NE(section, std::string::npos);
  const size_t begin = doc.find("```text\n", section);
  ASSERT_NE(begin, std::string::npos);
  // The 8 is the length of the opening fence line with its newline, so the search and the cut
  // start at the first line of the block.
  const size_t end = doc.find("```\n", begin + 8);
  ASSERT_NE(end, std::string::npos);
  std::istringstream lines(doc.substr(begin + 8, end - begin - 8));

  // The commands run where the examples folder is examples/ and build/examples
  // takes what they write, as in the source tree.
#ifdef _WIN32
  // Making a symbolic link needs a privilege on Windows: a copy does.
  fs::copy(Utf8Path(PLM3DINDEX_EXAMPLES), dir / "examples", fs::copy_options::recursive);
#else
  fs::create_directory_symlink(fs::path(PLM3DINDEX_EXAMPLES), dir / "examples");
#endif
  fs::create_directories(dir / "build" / "examples");
  struct Example {
    std::string command, expected;
    int exit = 0;
  };
  std::vector<Example> examples;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("$ plm3dindex ", 0) == 0) {
      // 13 is the length of "$ plm3dindex ". The program's name is dropped because Run takes the
      // arguments alone.
      examples.push_back({line.substr(13), "", 0});
    } else if (!examples.empty() && line.rfind("[exit ", 0) == 0) {
      examples.back().exit = std::stoi(line.substr(6));
    } else if (!examples.empty()) {
      examples.back().expected += line + "\n";
    }
  }
  // If the document's layout changed, few or no commands might be found and the loop below would
  // pass with nothing run. The lower bound turns that into a failure.
  ASSERT_GE(examples.size(), 10u);
  for (Example& e : examples) {
    // Calling pop_back on an empty string is undefined, hence this check first. The blank line has
    // added one newline of its own, which is taken off again, so the last command of the block
    // needs its blank line too.
    ASSERT_GE(e.expected.size(), 1u) << e.command;
    e.expected.pop_back();  // the blank line after each command
    // Words are split at white space alone, with no shell. A quoted argument in the document would
    // be torn apart, and the redirection sign has to stand by itself with blanks around it.
    std::istringstream words(e.command);
    Launch launch;
    for (std::string w; words >> w;) {
      if (w == "<") {
        words >> w;
        launch.in = Utf8(dir / w);
      } else {
        launch.args.push_back(w);
      }
    }
    launch.cwd = Utf8(dir);
    // The document shows a single stream of text, so standard error is joined to standard output
    // and both are compared together.
    launch.mergeErr = true;
    Result r = Run(launch);
    EXPECT_EQ(r.exit, e.exit) << e.command;
    EXPECT_EQ(r.out, e.expected) << e.command;
  }
}

}  // namespace

namespace {

using namespace tooltest;

// Every argument reaches the tool as it was given, whatever it holds: on
// Windows the runner quotes it into one command line and the tool splits it
// back (backslashes count only before a quote there). The tool names the
// file it could not open, so its message shows the word it received.
TEST_F(tool, ArgumentsArriveAsTheyWereGiven) {
  // By the rule of QuoteArgument, the word "trailing\" goes as it is, while the backslash that
  // ends "trailing space\" is doubled, as it would otherwise escape the closing quote. In the word
  // that starts with "many", the three backslashes before the quote become seven.
  for (const std::string word : {"two words", "a\"quote", "trailing\\", "trailing space\\", "back\\\"slash quote",
                                 "\\\\server\\share", "end with quote\"", "many\\\\\\\"", "\xC3\x9Cn\xC3\xAF" "code"}) {
    SCOPED_TRACE(word);
    const Result r = Run({"sig", "show", word});
    EXPECT_EQ(r.exit, 1);
    EXPECT_EQ(0u, r.err.rfind("plm3dindex: " + word + ": ", 0)) << r.err;
  }
}

}  // namespace
