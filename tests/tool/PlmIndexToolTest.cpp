// Runs plm3dindex as a user would and checks what it prints and returns.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Result {
  int exit = -1;
  std::string out, err;
};

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string Quote(const std::string& arg) {
  std::string q = "'";
  for (char c : arg) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

class Tool : public testing::Test {
protected:
  void SetUp() override {
    // A neutral name: a configuration file's path selects its form, so the
    // folder must not hold a marker such as "Multi".
    static int serial = 0;
    dir = fs::temp_directory_path() / ("plm3dindex-test-" + std::to_string(::getpid()) + "-" + std::to_string(++serial));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  Result Run(const std::vector<std::string>& args, const std::string& input = "") {
    std::string cmd = Quote(PLM3DINDEX_TOOL);
    for (const std::string& a : args) cmd += " " + Quote(a);
    if (!input.empty()) cmd += " < " + Quote(input);
    else cmd += " < /dev/null";
    cmd += " > " + Quote((dir / "out").string()) + " 2> " + Quote((dir / "err").string());
    Result r;
    const int status = std::system(cmd.c_str());
    r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = Slurp(dir / "out");
    r.err = Slurp(dir / "err");
    return r;
  }

  std::string Example(const char* name) { return std::string(PLM3DINDEX_EXAMPLES) + "/" + name; }
  std::string Temp(const char* name) { return (dir / name).string(); }
  void Write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }

  fs::path dir;
};

TEST_F(Tool, ShowsTheXmlExample) {
  Result r = Run({"sig", "show", Example("signature.xml")});
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("form:           xml\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("dimension:      5\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("precond count:  0\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("         2  -2.5             000020C0\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("         3  0.100000001      CDCCCC3D\n"), std::string::npos) << r.out;
}

TEST_F(Tool, ShowsTheBinaryExampleWithItsHeader) {
  Result r = Run({"sig", "show", Example("signature.bin")});
  ASSERT_EQ(r.exit, 0) << r.err;
  for (const char* line : {"form:           bin\n", "version:        2\n", "length:         60 bytes\n",
                           "dimension:      5\n", "precond count:  2\n", "precond_values (2 of 2):\n",
                           "         1  2                00000040\n"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
}

TEST_F(Tool, ShowLimitsToTenValuesUnlessAllAndNamesSpecialValues) {
  const std::string sig = Temp("many.bin");
  std::string values;
  for (int i = 0; i < 12; ++i) values += std::to_string(i) + ",";
  values += "nan,inf,-inf,-0";
  ASSERT_EQ(Run({"sig", "make", sig, "--values", values}).exit, 0);
  Result r = Run({"sig", "show", sig});
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_NE(r.out.find("values (10 of 16):"), std::string::npos) << r.out;
  r = Run({"sig", "show", sig, "--all"});
  EXPECT_NE(r.out.find("values (16 of 16):"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("nan              0000C07F"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("-inf             000080FF"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("-0               00000080"), std::string::npos) << r.out;
}

TEST_F(Tool, JsonShowCarriesTheSameContent) {
  Result r = Run({"sig", "show", "--json", Example("signature.bin")});
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_NE(r.out.find("\"dimension\": 5"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"length\": 60"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"token\": \"000020C0\""), std::string::npos) << r.out;
  r = Run({"specs", "show", "--json", Example("MultiSignatureSpecs.xml")});
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_NE(r.out.find("\"form\": \"multiple\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"signatures\": 2"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"name\": \"Tolerance\""), std::string::npos) << r.out;
}

TEST_F(Tool, XmlToBinaryAndBackGivesTheSameDocument) {
  const std::string bin = Temp("s.bin"), xml1 = Temp("a.xml"), xml2 = Temp("b.xml");
  ASSERT_EQ(Run({"sig", "convert", Example("signature.xml"), xml1}).exit, 0);
  ASSERT_EQ(Run({"sig", "convert", xml1, bin}).exit, 0);
  ASSERT_EQ(Run({"sig", "convert", bin, xml2}).exit, 0);
  EXPECT_EQ(Slurp(xml1), Slurp(xml2));
  EXPECT_EQ(Slurp(bin).size(), 12u + 20u + 12u);
  Result r = Run({"sig", "convert", bin, "-", "--to", "xml"});
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_NE(r.out.find("<values>0000803F 0000003F 000020C0 CDCCCC3D 00005040</values>"), std::string::npos)
      << r.out;
}

TEST_F(Tool, ReadsABufferWithFourLeadingBytes) {
  const std::string shifted = Temp("shifted.bin");
  Write(shifted, "JUNK" + Slurp(Example("signature.bin")));
  Result r = Run({"sig", "show", "--no-header", shifted});
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_NE(r.out.find("dimension:      5\n"), std::string::npos) << r.out;
}

TEST_F(Tool, MakesFromATextFileWithPreconditioning) {
  const std::string text = Temp("values.txt"), out = Temp("made.bin");
  Write(text, "1\n2.5\n-3\n");
  ASSERT_EQ(Run({"sig", "make", out, "--from-text", text, "--precond", "0.5"}).exit, 0);
  Result r = Run({"sig", "show", out});
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_NE(r.out.find("dimension:      3\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("precond count:  1\n"), std::string::npos) << r.out;
}

TEST_F(Tool, ShowsBothConfigurationForms) {
  Result r = Run({"specs", "show", Example("specs.xml")});
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_NE(r.out.find("form:                 single\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("version:              417\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("specs per signature:  4\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  2  SampleCount    1024\n"), std::string::npos) << r.out;
  r = Run({"specs", "show", Example("MultiSignatureSpecs.xml")});
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_NE(r.out.find("version:              418\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("specs per signature:  2 3\n"), std::string::npos) << r.out;
}

TEST_F(Tool, GetPrintsTheFirstValueOrFails) {
  Result r = Run({"specs", "get", Example("specs.xml"), "Normalisation"});
  EXPECT_EQ(r.exit, 0);
  EXPECT_EQ(r.out, "L2\n");
  r = Run({"specs", "get", Example("specs.xml"), "Absent"});
  EXPECT_EQ(r.exit, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("no setting named 'Absent'"), std::string::npos) << r.err;
}

TEST_F(Tool, ConvertsAMultipleFormFileToTheSingleForm) {
  const std::string out = Temp("single.xml");
  ASSERT_EQ(Run({"specs", "convert", Example("MultiSignatureSpecs.xml"), out}).exit, 0);
  Result r = Run({"specs", "show", out});
  ASSERT_EQ(r.exit, 0) << r.err;
  EXPECT_NE(r.out.find("settings:             5\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  3  SignatureType  PrincipalMoments\n"), std::string::npos) << r.out;
}

struct Failure {
  const char* name;
  std::vector<std::string> args;
  int exit;
  const char* err;  // expected on standard error
};

TEST_F(Tool, BadInputFailsWithOneClearLine) {
  const std::string truncated = Temp("truncated.bin"), notSig = Temp("not-signature.xml"),
                    broken = Temp("broken.xml");
  Write(truncated, Slurp(Example("signature.bin")).substr(0, 40));
  Write(notSig, "<simspecs><spec a=\"1\"/></simspecs>");
  Write(broken, "<signature dim=\"1\"><values>0000803F</signature>");
  const Failure cases[] = {
      {"missing file", {"sig", "show", Temp("missing.xml")}, 1, "missing.xml: No such file or directory"},
      {"truncated buffer", {"sig", "show", truncated}, 1, "truncated buffer: the header announces 48 bytes, the file holds 40"},
      {"not a signature", {"sig", "show", notSig}, 1, "not-signature.xml: not a signature document"},
      {"not well-formed", {"sig", "show", broken}, 1, "line 1"},
      {"missing configuration", {"specs", "show", Temp("specs.xml")}, 1, "specs.xml: No such file or directory"},
      {"unknown command", {"sig", "frobnicate"}, 2, ""},
      {"missing argument", {"sig", "show"}, 2, "FILE"},
      {"bad form", {"sig", "show", "--format", "pdf", Example("signature.xml")}, 2, ""},
      {"no output form", {"sig", "convert", Example("signature.xml"), Temp("out.dat")}, 2, "--to bin|xml"},
      {"bad number", {"sig", "make", Temp("x.bin"), "--values", "1,two"}, 2, "'two' is not a number"},
  };
  for (const Failure& c : cases) {
    Result r = Run(c.args);
    EXPECT_EQ(r.exit, c.exit) << c.name << "\n" << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << c.name << ": " << r.err;
    if (c.exit == 1) {
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.name << ": " << r.err;
      EXPECT_EQ(r.err.rfind("plm3dindex: ", 0), 0u) << c.name << ": " << r.err;
    }
  }
}

TEST_F(Tool, HelpAndVersionSucceed) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help"}, {"sig", "--help"}, {"sig", "show", "--help"}, {"specs", "get", "--help"},
        {"specs", "convert", "--help"}}) {
    Result r = Run(args);
    EXPECT_EQ(r.exit, 0) << args.back();
    EXPECT_NE(r.out.find("Usage"), std::string::npos) << r.out;
  }
  Result r = Run({"--version"});
  EXPECT_EQ(r.exit, 0);
  EXPECT_EQ(r.out.rfind("plm3dindex ", 0), 0u) << r.out;
}

}  // namespace
