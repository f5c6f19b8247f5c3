/*
 * Turns the tool's argument words into a request to run, print or refuse, and writes the help and
 * manual from the same option descriptions. The Tree constructor registers the commands with
 * CLI11, binding their options to fields of the Tree and a callback to each leaf command. Read
 * parses the words; a callback stores the chosen work in run, and nothing is carried out until the
 * caller invokes the request. Problems go through DashedArgument, LeftOver, Repeated and Reworded,
 * which put them in one wording. HelpText and Manual walk the registered commands, so a new option
 * appears in both without further text.
 */
#include "CommandLine.h"

#include "PLM3DIndexVersion.h"
#include "TextFormat.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

namespace {

// Serves both as the name given to CLI11 and as the first word of usage lines, examples and
// messages, so all of them change together here.
const char kProgram[] = "plm3dindex";

// Changes ASCII letters alone and ignores the locale, so the bytes of a UTF-8 character pass
// through untouched. Choice uses it to compare words, Manual to recase titles.
std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// The separator goes before each item but the first, so an empty list gives an empty string and a
// single item stands alone.
std::string Join(const std::vector<std::string>& items, const std::string& separator) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) out += (i ? separator : "") + items[i];
  return out;
}

// "'a'", "'a' or 'b'", "'a', 'b' or 'c'".
std::string QuotedChoice(const std::vector<std::string>& items) {
  std::string out;
  // The test for the first item comes before the test for the last, so a single item is not
  // preceded by " or ".
  for (size_t i = 0; i < items.size(); ++i)
    out += (i == 0 ? "" : i + 1 == items.size() ? " or " : ", ") + ("'" + items[i] + "'");
  return out;
}

// Takes one of `names`, letter case aside, and hands on the name as listed.
// Help shows the names (through the option's type name), nothing else.
CLI::Validator Choice(const std::vector<std::string>& names) {
  // CLI11 takes an empty result as acceptance and other text as the error message. The word is
  // passed by reference, so what is written to it here is what a transform stores.
  return CLI::Validator(
      [names](std::string& input) -> std::string {
        // Lowers the typed word but not the listed names, so the names must be given in lower case
        // or they can never match.
        const std::string wanted = Lower(input);
        for (const std::string& name : names) {
          if (wanted == name) {
            // Stores the listed spelling: "XML" becomes "xml", which lets ToSignatureForm and
            // ToSpecsForm compare exactly.
            input = name;
            return std::string();
          }
        }
        return Excerpt(input) + " is not one of " + Join(names, ", ");
      },
      std::string());
}

// What the help and the manual page say of a command beyond its one-line
// description and its options.
struct CommandHelp {
  // Options of which exactly one is given, shown as "(A | B)" in the usage
  // line.
  std::vector<std::string> alternatives;
  // Examples: the words after "plm3dindex", and what they do.
  std::vector<std::pair<std::string, std::string>> examples;
  // The exit codes, where the help tells them: code and meaning.
  std::vector<std::pair<std::string, std::string>> exitCodes;
};

// Goes to the help of the top command and to the manual's EXIT STATUS section. Like the other
// tables of this kind it is filled at program start, so a CommandLine must not be built by the
// initializer of a global in another source file, which may run earlier.
const std::vector<std::pair<std::string, std::string>> kExitCodes = {
    {"0", "success; sig diff: the signatures are the same"},
    {"1", "the operation failed (one line on standard error says why); sig diff: they differ"},
    {"2", "a usage error (the word at fault is named); sig diff: trouble of any kind"},
};

// Replaces the general table in the help of sig diff, where 1 is an answer and not a failure; the
// constructor sets failureExit to 2 there to agree with it.
const std::vector<std::pair<std::string, std::string>> kDiffExitCodes = {
    {"0", "the signatures are the same"},
    {"1", "they differ"},
    {"2", "trouble: a usage error, or a signature that cannot be read"},
};

// Every command below `app` (not only those given).
std::vector<const CLI::App*> Subcommands(const CLI::App* app) {
  // With a filter, CLI11 goes through the registered commands; without one it returns those found
  // on the command line, which is what CommandChain relies on.
  return app->get_subcommands([](const CLI::App*) { return true; });
}

// A command counts as a group as soon as one command is registered below it. Usage lines, help and
// the missing-command message all depend on this test, so giving a leaf a subcommand changes how
// all three treat it.
bool IsGroup(const CLI::App* app) { return !Subcommands(app).empty(); }

// The commands that do something, below `app`, in the order they were
// added.
void Leaves(const CLI::App* app, std::vector<const CLI::App*>& into) {
  // Goes depth first and leaves the groups themselves out: from the top, sig and specs are entered
  // but not listed, and "sig show" comes before "specs show".
  for (const CLI::App* sub : Subcommands(app)) {
    if (IsGroup(sub)) Leaves(sub, into);
    else into.push_back(sub);
  }
}

// "sig show" for the command sig show below the top.
std::string PathOf(const CLI::App* app) {
  // Builds the path from the leaf upwards, putting each name in front, and stops at the app
  // without a parent. The program's name is therefore left out and the top command gives an empty
  // path, which CommandName and HelpText test for.
  std::string path;
  for (const CLI::App* at = app; at && at->get_parent(); at = at->get_parent())
    path = at->get_name() + (path.empty() ? "" : " " + path);
  return path;
}

// An option that expects no items takes no value. Labels, the check for repeats and the wording of
// mismatches all tell flags from value options this way.
bool IsFlag(const CLI::Option* o) { return o->get_items_expected_max() == 0; }

std::vector<const CLI::Option*> Positionals(const CLI::App* app) {
  // The order is that of registration, which is also the order in which the words are filled in on
  // the command line.
  return app->get_options([](const CLI::Option* o) { return o->get_positional(); });
}

// The options, help last.
std::vector<const CLI::Option*> NamedOptions(const CLI::App* app) {
  // Takes the options with a short or long name, which is what lets UsageLabel take the front of
  // one list when the other is empty.
  std::vector<const CLI::Option*> options =
      app->get_options([](const CLI::Option* o) { return o->nonpositional(); });
  const CLI::Option* help = app->get_help_ptr();
  // A stable partition keeps the other options in the order they were added; a plain partition
  // could shuffle them in the help and the manual.
  std::stable_partition(options.begin(), options.end(), [help](const CLI::Option* o) { return o != help; });
  return options;
}

// "-q, --quiet", "--format xml|bin".
std::string OptionLabel(const CLI::Option* o) {
  std::vector<std::string> names;
  for (const std::string& s : o->get_snames()) names.push_back("-" + s);
  for (const std::string& l : o->get_lnames()) names.push_back("--" + l);
  std::string label = Join(names, ", ");
  // CLI11 adds the description of a validator to the type name. Choice has an empty one, so the
  // label stays "--format xml|bin".
  if (!IsFlag(o)) label += " " + o->get_type_name();
  return label;
}

// The shortest name, with the value: "-q", "--format xml|bin".
std::string UsageLabel(const CLI::Option* o) {
  // Needs an option with at least one name, as NamedOptions returns: with neither a short nor a
  // long name, front() would be called on an empty list.
  std::string label = o->get_snames().empty() ? "--" + o->get_lnames().front() : "-" + o->get_snames().front();
  if (!IsFlag(o)) label += " " + o->get_type_name();
  return label;
}

// Has no full stop, like the other descriptions: the manual adds one to each item, and the help
// prints its table rows without.
const char kEndOfOptions[] = "End of the options: every later word is an argument";

// " FILE NAME": the arguments of a command, each after a space.
std::string ArgumentWords(const CLI::App* app) {
  // The leading space lets the result be appended straight to a command's path; a command without
  // arguments adds nothing.
  std::string words;
  for (const CLI::Option* p : Positionals(app)) words += " " + p->get_name();
  return words;
}

// The words after the command's path in its usage line.
std::string UsageWords(const CLI::App* app, const CommandHelp& help) {
  // For sig make the result is "OUT (--values V1,V2,... | --from-text FILE) [--precond P1,P2,...]
  // [--to xml|bin] [--drop-precond]". Arguments come first, then the options in registration
  // order, with help left out.
  if (IsGroup(app)) return "COMMAND ...";
  std::vector<std::string> words;
  for (const CLI::Option* p : Positionals(app)) words.push_back(p->get_name());
  std::vector<std::string> alternatives;
  for (const CLI::Option* o : NamedOptions(app)) {
    if (o == app->get_help_ptr()) continue;
    const bool alternative =
        std::find(help.alternatives.begin(), help.alternatives.end(), o->get_name()) != help.alternatives.end();
    if (alternative) {
      alternatives.push_back(UsageLabel(o));
      // The group is written once, at the place of its last member. A name in alternatives that
      // matches no option keeps the counts apart, and then the whole group is missing from the
      // usage line, so the names must be spelled as get_name gives them, with their dashes.
      if (alternatives.size() == help.alternatives.size()) words.push_back("(" + Join(alternatives, " | ") + ")");
    } else {
      words.push_back("[" + UsageLabel(o) + "]");
    }
  }
  return Join(words, " ");
}

// Two columns: `rows` of label and text, the text starting where the
// longest label (up to 24 columns) ends; a longer label puts its text on
// the next line.
std::string Columns(const std::vector<std::pair<std::string, std::string>>& rows) {
  // Widths are counted in bytes, so labels are expected to be ASCII. With labels of 10, 16 and 30
  // bytes the width is 16: the long one is passed over here and wraps below.
  size_t width = 0;
  for (const auto& row : rows)
    if (row.first.size() <= 24) width = std::max(width, row.first.size());
  std::string out;
  for (const auto& row : rows) {
    // Both branches start the text at the same column, two spaces of indent plus the width plus
    // two. With a width of 16 that is 20 spaces on a line of its own, or a label padded to 20.
    if (row.first.size() > width) out += "  " + row.first + "\n" + std::string(width + 4, ' ') + row.second + "\n";
    else out += "  " + row.first + std::string(width - row.first.size() + 2, ' ') + row.second + "\n";
  }
  return out;
}

// Roff text: backslashes and hyphens as roff wants them, and nothing a line
// could begin with that roff would take for a request.
std::string Roff(const std::string& text) {
  // Guards the first character alone against being read as a request, so the text has to be a
  // single line. A hyphen becomes "\-", which roff prints as a plain minus that can be copied as
  // an option.
  std::string out;
  for (char c : text) {
    if (c == '\\') out += "\\e";
    else if (c == '-') out += "\\-";
    else out += c;
  }
  // "\&" prints nothing and has no width, but moves the dot or quote away from the start of the
  // line, where roff would take it for a request.
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out = "\\&" + out;
  return out;
}

// The closest of `candidates` to `word` (git's "did you mean"): those at
// the smallest edit distance, when that is small for the word's length
// (half of it without the leading dashes, at most 3), or that the word
// begins (two letters at least).
std::vector<std::string> Closest(const std::string& word, const std::vector<std::string>& candidates) {
  // For a word that is empty or all dashes the search returns npos; the minimum turns that into
  // the word's size, so letters becomes 0 and there is no suggestion.
  const size_t dashes = std::min(word.find_first_not_of('-'), word.size());
  const size_t letters = word.size() - dashes;
  if (letters == 0) return {};
  // Six letters allow three changes, three letters one, and a single letter none, so "-x" is not
  // answered with some other one-letter option.
  const size_t allowed = std::min<size_t>(3, letters / 2);
  std::vector<std::string> best;
  size_t bestDistance = SIZE_MAX;
  for (const std::string& candidate : candidates) {
    // The dashes take part in the distance although they don't count towards the limit: "-json" is
    // one insertion away from "--json" and is offered it.
    size_t distance = EditDistance(word, candidate);
    const bool prefix =
        letters >= 2 && word.size() < candidate.size() && candidate.compare(0, word.size(), word) == 0;
    if (distance > allowed && !prefix) continue;
    // A beginning that is far from the full name counts as just within the limit. "--js" is 2 away
    // from "--json" but 1 is allowed, so it enters at 1: a nearer misspelling still wins, and an
    // equal one is listed beside it.
    if (prefix) distance = std::min(distance, allowed);
    // A smaller distance drops everything collected so far; the next line then adds this
    // candidate. Ties stay in the order of the candidates.
    if (distance < bestDistance) best.clear(), bestDistance = distance;
    if (distance == bestDistance) best.push_back(candidate);
  }
  return best;
}

// Starts with a space, or is empty when nothing is near, so callers can append it to a message
// without a test.
std::string Suggestion(const std::string& word, const std::vector<std::string>& candidates) {
  const std::vector<std::string> closest = Closest(word, candidates);
  return closest.empty() ? std::string() : " (did you mean " + QuotedChoice(closest) + "?)";
}

// The names keep their dashes because Closest compares them with the word as it was typed.
std::vector<std::string> OptionNames(const CLI::App* app) {
  std::vector<std::string> names;
  for (const CLI::Option* o : NamedOptions(app)) {
    for (const std::string& s : o->get_snames()) names.push_back("-" + s);
    for (const std::string& l : o->get_lnames()) names.push_back("--" + l);
  }
  return names;
}

// Gives the commands directly below, not deeper ones: the top offers sig and specs, not show.
std::vector<std::string> SubcommandNames(const CLI::App* app) {
  std::vector<std::string> names;
  for (const CLI::App* sub : Subcommands(app)) names.push_back(sub->get_name());
  return names;
}

// The commands given, from the top to the deepest.
std::vector<CLI::App*> CommandChain(CLI::App& app) {
  // Starts with the top app, so the chain is never empty and back() may be called on it. After a
  // parse error it holds the commands reached by then, which lets messages name the right one.
  std::vector<CLI::App*> chain{&app};
  for (;;) {
    // Called without a filter, this gives the commands found on the command line and not all
    // registered ones, unlike Subcommands.
    const std::vector<CLI::App*> chosen = chain.back()->get_subcommands();
    if (chosen.empty()) return chain;
    chain.push_back(chosen.front());
  }
}

// "plm3dindex sig show" for a leaf, and the bare program name at the top, without a trailing
// space.
std::string CommandName(const CLI::App* app) {
  const std::string path = PathOf(app);
  return path.empty() ? std::string(kProgram) : std::string(kProgram) + " " + path;
}

// Begins with "; " because it is attached to the end of a message, as in "; see 'plm3dindex sig
// --help'".
std::string SeeHelp(const CLI::App* app) { return "; see '" + CommandName(app) + " --help'"; }

// What CLI11 left over or missed, in the tool's words: an unknown option or
// command, an argument too many, a command group without its command.
// Empty when nothing is wrong.
std::string LeftOver(const std::vector<CLI::App*>& chain) {
  // Goes from the top command down and returns the first problem found, so one line is told even
  // when several words are wrong. It needs allow_extras: otherwise CLI11 would raise its own error
  // for these words.
  for (size_t i = 0; i < chain.size(); ++i) {
    const CLI::App* app = chain[i];
    const bool last = i + 1 == chain.size();
    const std::string command = "'" + CommandName(app) + "'";
    const std::string commands = " (commands: " + Join(SubcommandNames(app), ", ") + ")";
    // "--" ends the options; CLI11 keeps it among the words it left, before
    // those that came after it.
    std::vector<std::string> rest = app->remaining(false);
    // After "--" a word that starts with '-' is one argument too many and not an unknown option.
    // The mark is removed so that the message names the word behind it.
    const bool afterMark = !rest.empty() && rest.front() == "--";
    if (afterMark) rest.erase(rest.begin());
    if (!rest.empty()) {
      const std::string& first = rest.front();
      // A lone "-" stands for standard input or output and has size 1, so it is treated as an
      // argument here.
      if (!afterMark && first.size() > 1 && first[0] == '-') {
        // "--name=value" names "--name"; "-=x" names itself.
        std::string name = first.substr(0, first.find('='));
        if (name.find_first_not_of('-') == std::string::npos) name = first;
        return "unknown option " + Excerpt(name) + " for " + command + Suggestion(name, OptionNames(app)) +
               SeeHelp(app);
      }
      // At the last group reached, a leftover word stands where a command was expected. "sgi" is
      // one swap away from "sig" and one change is allowed, so it gets that suggestion; a word
      // with nothing near gets the list of commands instead.
      if (IsGroup(app) && last) {
        const std::string suggestion = Suggestion(first, SubcommandNames(app));
        return "unknown command " + Excerpt(first) + " for " + command + (suggestion.empty() ? commands : suggestion) +
               SeeHelp(app);
      }
      // A word past the last argument a command takes is left to the
      // command above it; it belongs to the one given last.
      return "unexpected argument " + Excerpt(first) + " for '" + CommandName(chain.back()) + "'" +
             SeeHelp(chain.back());
    }
    // Covers "plm3dindex" and "plm3dindex sig" with nothing after them. It follows the check of
    // leftover words, so a misspelt command is reported as unknown and not as missing.
    if (IsGroup(app) && last) return "missing command for " + command + commands + SeeHelp(app);
  }
  return std::string();
}

// A word that starts with '-', is no option and came before "--", but that
// CLI11 took for an argument ("-5", "---json"): an unknown option too.
std::string DashedArgument(const std::vector<CLI::App*>& chain, int argc, char** argv) {
  // mark ends at the first "--", or at argc when there is none. Words from there on are exempt,
  // which keeps "sig show -- -5.bin" usable.
  int mark = 1;
  while (mark < argc && std::string(argv[mark]) != "--") ++mark;
  const CLI::App* leaf = chain.back();
  for (const CLI::Option* p : Positionals(leaf)) {
    for (const std::string& value : p->results()) {
      // Lets "-" through as the name of a standard stream, and words that don't begin with a dash.
      if (value.size() < 2 || value[0] != '-') continue;
      for (int i = 1; i < mark; ++i)
        if (value == argv[i])
          return "unknown option " + Excerpt(value) + " for '" + CommandName(leaf) + "'" + SeeHelp(leaf);
    }
  }
  return std::string();
}

// A value option given more than once (a flag may be repeated).
std::string Repeated(const std::vector<CLI::App*>& chain) {
  // Works because AddValue lets CLI11 accept repeats: count() then tells how many were given,
  // although the bound string holds the last one alone.
  for (const CLI::App* app : chain)
    for (const CLI::Option* o : NamedOptions(app))
      if (!IsFlag(o) && o->count() > 1) return "'" + o->get_name() + "' is given more than once" + SeeHelp(app);
  return std::string();
}

// A CLI11 parse error in the tool's words.
std::string Reworded(const CLI::ParseError& e, const std::vector<CLI::App*>& chain) {
  // Expects DashedArgument and LeftOver to have found nothing; Read calls them first. The type of
  // the error picks the sentence, and the last line catches the types that have none of their own.
  const CLI::App* leaf = chain.back();
  if (dynamic_cast<const CLI::RequiredError*>(&e)) {
    std::vector<std::string> missing;
    // Collects all the missing arguments, so "sig convert" without words gives "missing IN and
    // OUT" and with one word "missing OUT".
    for (const CLI::Option* p : Positionals(leaf))
      if (p->get_required() && p->count() == 0) missing.push_back(p->get_name());
    if (missing.empty()) return "missing an argument for '" + CommandName(leaf) + "'" + SeeHelp(leaf);
    return "missing " + Join(missing, " and ") + " for '" + CommandName(leaf) + "'" + SeeHelp(leaf);
  }
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&e)) {
    // A repeat is looked for first, since it explains the mismatch better than a message about a
    // missing value.
    const std::string repeated = Repeated(chain);
    if (!repeated.empty()) return repeated;
    // CLI11 names the option first: "--format: 1 required ... missing" for
    // a value option, "json was given a disallowed flag override" for a
    // flag given a value.
    const std::string what = e.what();
    for (const CLI::App* app : chain) {
      for (const CLI::Option* o : NamedOptions(app)) {
        // rfind from position 0 tests whether the text begins with the name. The colon makes the
        // name match whole, so an option whose name merely begins another's is not reported in its
        // place.
        if (!IsFlag(o) && what.rfind(o->get_name() + ":", 0) == 0)
          return "'" + o->get_name() + "' needs a value (" + o->get_type_name() + ")" + SeeHelp(app);
        if (!IsFlag(o)) continue;
        std::vector<std::string> names;
        // The text may carry a flag's name with or without its dashes, so both spellings are
        // tried, and the space after the name keeps it from matching the start of a longer word.
        for (const std::string& l : o->get_lnames()) names.insert(names.end(), {l, "--" + l});
        for (const std::string& n : o->get_snames()) names.insert(names.end(), {n, "-" + n});
        for (const std::string& n : names)
          if (what.rfind(n + " ", 0) == 0) return "'" + o->get_name() + "' takes no value" + SeeHelp(app);
      }
    }
    // Reached when the text begins with no known name, for instance if CLI11 words it in another
    // way; the message then stays general instead of naming the wrong option.
    return "an option is missing its value, or a flag was given one" + SeeHelp(leaf);
  }
  if (dynamic_cast<const CLI::ValidationError*>(&e)) {
    // "--format: 'x' is not one of xml, bin": the option's name and the
    // tool's own text (Choice).
    return std::string(e.what()) + SeeHelp(leaf);
  }
  return "cannot read the command line" + SeeHelp(leaf);
}

}  // namespace

// Counts the insertions, deletions, replacements and swaps of neighbouring letters that turn a
// into b, byte by byte. Entry j of a row is the cost for the first j bytes of b. Time grows with
// the product of the lengths, memory with the length of b.
size_t EditDistance(const std::string& a, const std::string& b) {
  // Optimal string alignment over three rows.
  std::vector<size_t> before(b.size() + 1), previous(b.size() + 1), current(b.size() + 1);
  // Row 0: building j bytes out of nothing takes j insertions.
  for (size_t j = 0; j <= b.size(); ++j) previous[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    // Turning i bytes into nothing takes i deletions.
    current[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t change = previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
      // In order: drop a byte of a, insert a byte of b, or replace one, which costs nothing when
      // they are equal.
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, change});
      // A swap of neighbours costs 1 on top of the state two rows and two columns back. For "sgi"
      // and "sig" the last cell takes before[1], the cost 0 of "s" against "s", and gives 1, where
      // replacing alone would give 2.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        current[j] = std::min(current[j], before[j - 2] + 1);
    }
    // Rotates the rows without copying: before takes the last row, previous the one just filled,
    // and current the oldest, whose content is overwritten next time. The order of the two swaps
    // matters.
    std::swap(before, previous);
    std::swap(previous, current);
  }
  // The finished row has been moved to previous. If a is empty the loop never ran, and row 0 gives
  // the length of b.
  return previous[b.size()];
}

// The parser together with all it writes into. The options hold references to the fields below,
// and the formatter and callbacks hold this, so a Tree must stay at one address from construction
// to the end of the run; CommandLine keeps it behind a pointer.
struct CommandLine::Tree {
  CLI::App app{"Shows, compares and converts stored shape signatures and similarity configuration files", kProgram};
  // Keyed by the address of the command. HelpText and Manual look entries up with at(), which
  // throws when there is none, so every command needs an entry here even if parts of it stay
  // empty.
  std::map<const CLI::App*, CommandHelp> help;
  CLI::Option* version = nullptr;

  // Empty until the callback of a leaf command fills it, and it stays empty if the caller supplied
  // no handler for that command; Read reports that as "nothing to do".
  std::function<int()> run;
  // Handed to the caller with the request. The callback of sig diff raises it to 2, because 1
  // there means that the signatures differ.
  int failureExit = 1;
  bool verbose = false;

  // Each command fills its own structure. The handlers receive these very objects when run is
  // called, not copies made at parse time.
  SigShowOptions show;
  SigConvertOptions convert;
  SigMakeOptions make;
  SigDiffOptions diff;
  SpecsShowOptions specsShow;
  SpecsGetOptions specsGet;
  SpecsConvertOptions specsConvert;
  // The form options as words, empty when not given. The callbacks turn them into the enum fields
  // of the structures above, once parsing has checked them.
  std::string showForm, convertFrom, convertTo, makeTo, diffForm, specsShowForm, specsGetForm, specsConvertForm;

  explicit Tree(const CommandHandlers& handlers);
  std::string HelpText(const CLI::App* app) const;
  // The manual page in roff, or the same in Markdown.
  std::string Manual(bool markdown) const;
};

namespace {

CLI::Option* AddValue(CLI::App* app, const char* name, std::string& into, const char* help, const char* type) {
  // Taken as often as given, so that a repeated option is refused in the
  // tool's words (Repeated) instead of CLI11's.
  return app->add_option(name, into, help)->type_name(type)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

// A --format or --to option: xml or bin.
CLI::Option* AddFormOption(CLI::App* app, const char* name, std::string& into, const char* help) {
  // transform runs Choice before the word is stored, so into receives "bin" even when "BIN" was
  // typed.
  return AddValue(app, name, into, help, "xml|bin")->transform(Choice({"xml", "bin"}));
}

CLI::Option* AddSpecsFormOption(CLI::App* app, std::string& into) {
  return AddValue(app, "--form", into, "Read in this form instead of the one the file's name selects",
                  "single|multiple")
      ->transform(Choice({"single", "multiple"}));
}

void AddVerbose(CLI::App* app, bool& into) {
  app->add_flag("-v,--verbose", into, "On a failed read, copy the library's own diagnostic lines to standard error too");
}

// A name without dashes makes CLI11 treat the option as positional. The order of the calls is the
// order on the command line: IN must be added before OUT.
void AddPositional(CLI::App* app, const char* name, std::string& into, const char* help) {
  app->add_option(name, into, help)->required();
}

// An empty word, meaning that the option was not given, falls through to Detect. For an output
// form that tells the handler that no --to was given.
SignatureForm ToSignatureForm(const std::string& name) {
  return name == "xml" ? SignatureForm::Xml : name == "bin" ? SignatureForm::Binary : SignatureForm::Detect;
}

// As above, an absent --form becomes ByName, which leaves the choice to the handler.
SpecsForm ToSpecsForm(const std::string& name) {
  return name == "single" ? SpecsForm::Single : name == "multiple" ? SpecsForm::Multiple : SpecsForm::ByName;
}

}  // namespace

// The handlers are copied into the callbacks, so the caller's object may go away afterwards. A
// callback runs during parsing and just finishes its options and stores run; the handler is called
// later, when the caller invokes the request.
CommandLine::Tree::Tree(const CommandHandlers& handlers) {
  // The general settings come before the first add_subcommand because CLI11 copies them into a
  // subcommand when it is created: formatter, option defaults, help flag, extras and option style.
  // Set later, they would hold for the top command alone.
  app.formatter_fn([this](const CLI::App* at, std::string, CLI::AppFormatMode) { return HelpText(at); });
  // A flag takes no value ("--json=no" is refused, not read as false).
  app.option_defaults()->disable_flag_override();
  app.set_help_flag("-h,--help", "Print this help and end");
  // Registered on the top app after the inherited settings and kept as a pointer, since Read has
  // to ask whether it was given.
  version = app.add_flag("--version", "Print the version and end (nothing else may be given)");
  // Unknown words and options are collected and told in one style, naming
  // them (LeftOver).
  app.allow_extras();
  // Options begin with '-' on every system: on Windows too a word such as
  // "/data/a.bin" is a path (CLI11 would take it for an option there).
  app.allow_windows_style_options(false);
  // The key is the address of app, a member of this Tree, which is one more reason why the Tree
  // cannot be moved.
  help[&app].exitCodes = kExitCodes;
  help[&app].examples = {
      {"sig show signature.bin", "What a stored signature holds"},
      {"sig convert signature.xml signature.bin", "The same signature as a binary buffer"},
      {"sig diff -q a.bin b.xml && echo same", "Whether two signatures hold the same values, bit for bit"},
      {"specs get specs.xml SampleCount", "One setting of a configuration file"},
  };

  CLI::App* sig = app.add_subcommand("sig", "Signatures: XML documents and binary buffers");
  CLI::App* specs = app.add_subcommand("specs", "Similarity configuration files");
  help[sig].examples = {{"sig show signature.xml", "What an XML signature holds"}};
  help[specs].examples = {{"specs show MultiSignatureSpecs.xml", "The settings of a configuration file"}};

  CLI::App* sigShow = sig->add_subcommand("show", "Print what a stored signature holds");
  AddPositional(sigShow, "FILE", show.file, "Signature file, XML or binary buffer (- for standard input)");
  AddFormOption(sigShow, "--format", showForm, "Read as this form instead of recognising it");
  sigShow->add_flag("--no-header", show.noHeader, "The binary buffer has four leading bytes before its header");
  sigShow->add_flag("--all", show.all, "List every value, not only the first ten (JSON always holds all)");
  sigShow->add_flag("--json", show.json, "Print as JSON");
  help[sigShow].examples = {{"sig show signature.bin", "Its header, the first ten values and preconditioning values"},
                            {"sig show --json --no-header wrapped.bin", "A buffer after four bytes of its own, as JSON"}};
  // The word becomes an enum here because the options are complete by the time a callback runs.
  // Without a handler, run is left empty instead of wrapping an empty function that would throw
  // when called.
  sigShow->callback([this, handlers] {
    show.form = ToSignatureForm(showForm);
    if (handlers.sigShow) run = [this, handlers] { return handlers.sigShow(show); };
  });

  CLI::App* sigConvert = sig->add_subcommand("convert", "Convert a signature between the binary and the XML form");
  AddPositional(sigConvert, "IN", convert.in, "Signature to read (- for standard input)");
  AddPositional(sigConvert, "OUT", convert.out, "File to write: .bin or .xml (- for standard output)");
  AddFormOption(sigConvert, "--to", convertTo, "Write this form whatever OUT's extension");
  AddFormOption(sigConvert, "--format", convertFrom, "Read IN as this form instead of recognising it");
  sigConvert->add_flag("--no-header", convert.noHeader, "IN is a binary buffer with four leading bytes");
  sigConvert->add_flag("--drop-precond", convert.dropPrecond,
                       "Write XML even though it has no place for IN's preconditioning values");
  help[sigConvert].examples = {
      {"sig convert signature.xml signature.bin", "The XML document as a binary buffer"},
      {"sig convert signature.bin - --to xml --drop-precond", "The values as XML on standard output"}};
  // The input and output forms have separate strings, so --format and --to may differ. Without
  // --to the output form is Detect, and the extension of OUT is for the handler to judge.
  sigConvert->callback([this, handlers] {
    convert.inForm = ToSignatureForm(convertFrom);
    convert.outForm = ToSignatureForm(convertTo);
    if (handlers.sigConvert) run = [this, handlers] { return handlers.sigConvert(convert); };
  });

  CLI::App* sigMake = sig->add_subcommand("make", "Build a signature from numbers");
  AddPositional(sigMake, "OUT", make.out, "File to write: .bin or .xml (- for standard output)");
  CLI::Option* values = AddValue(sigMake, "--values", make.values, "Comma-separated values", "V1,V2,...");
  CLI::Option* fromText =
      AddValue(sigMake, "--from-text", make.fromText,
               "File of values (- for standard input): one number a line, blank lines and # comments", "FILE");
  CLI::Option* precond =
      AddValue(sigMake, "--precond", make.precond, "Comma-separated preconditioning values", "P1,P2,...");
  AddFormOption(sigMake, "--to", makeTo, "Write this form whatever OUT's extension");
  sigMake->add_flag("--drop-precond", make.dropPrecond, "Write XML without the --precond values");
  // Affects the usage line alone. The parser accepts neither or both of the two, and the callback
  // below tells the handler which were given.
  help[sigMake].alternatives = {"--values", "--from-text"};
  help[sigMake].examples = {{"sig make out.bin --values 1,0.5,-2.5 --precond 0.75", "A binary buffer of three values"},
                            {"sig make out.xml --from-text values.txt", "An XML signature of the numbers in a file"}};
  sigMake->callback([this, handlers, values, fromText, precond] {
    make.outForm = ToSignatureForm(makeTo);
    // Asks the option and not the string, because "--values ''" was given and yet leaves the
    // string empty.
    make.valuesGiven = values->count() > 0;
    make.fromTextGiven = fromText->count() > 0;
    make.precondGiven = precond->count() > 0;
    if (handlers.sigMake) run = [this, handlers] { return handlers.sigMake(make); };
  });

  CLI::App* sigDiff = sig->add_subcommand("diff", "Compare two signatures: exit 0 the same, 1 different, 2 trouble");
  AddPositional(sigDiff, "A", diff.a, "First signature, XML or binary buffer (- for standard input)");
  AddPositional(sigDiff, "B", diff.b, "Second signature");
  CLI::Option* tolerance = AddValue(sigDiff, "--tolerance", diff.tolerance,
                                    "Values at most T apart count as equal (default: bit for bit)", "T");
  AddFormOption(sigDiff, "--format", diffForm, "Read both as this form instead of recognising it");
  sigDiff->add_flag("--all", diff.all, "List every differing position, not only the first ten");
  sigDiff->add_flag("--json", diff.json, "Print as JSON (every differing position)");
  sigDiff->add_flag("-q,--quiet", diff.quiet, "Print nothing: the exit code tells");
  help[sigDiff].exitCodes = kDiffExitCodes;
  help[sigDiff].examples = {{"sig diff a.bin b.xml", "The differing positions, and how far apart they are"},
                            {"sig diff a.bin b.bin --tolerance 1e-6", "Values at most 1e-6 apart count as equal"},
                            {"sig diff -q a.bin b.bin || echo different", "The answer in the exit code alone"}};
  sigDiff->callback([this, handlers, tolerance] {
    diff.form = ToSignatureForm(diffForm);
    // The tolerance stays a word as typed; this tells an absent option from one with an empty
    // value, and reading the number is left to the handler.
    diff.toleranceGiven = tolerance->count() > 0;
    // Makes trouble distinguishable from the answer "different" in scripts that look at the exit
    // code.
    failureExit = 2;
    if (handlers.sigDiff) run = [this, handlers] { return handlers.sigDiff(diff); };
  });

  // The local names end in Cmd because specsShow, specsGet and specsConvert are the members that
  // the options write into; the same name here would hide the member.
  CLI::App* specsShowCmd = specs->add_subcommand("show", "Print the settings of a configuration file");
  AddPositional(specsShowCmd, "FILE", specsShow.file, "Configuration file (- for standard input)");
  AddSpecsFormOption(specsShowCmd, specsShowForm);
  specsShowCmd->add_flag("--json", specsShow.json, "Print as JSON");
  AddVerbose(specsShowCmd, verbose);
  help[specsShowCmd].examples = {{"specs show MultiSignatureSpecs.xml", "The form, the counters and every setting"},
                                 {"specs show --json - < specs.xml", "The same as JSON, from standard input"}};
  specsShowCmd->callback([this, handlers] {
    specsShow.form = ToSpecsForm(specsShowForm);
    if (handlers.specsShow) run = [this, handlers] { return handlers.specsShow(specsShow); };
  });

  CLI::App* specsGetCmd = specs->add_subcommand("get", "Print the value of the first setting of a name");
  AddPositional(specsGetCmd, "FILE", specsGet.file, "Configuration file (- for standard input)");
  AddPositional(specsGetCmd, "NAME", specsGet.name, "Setting name");
  AddSpecsFormOption(specsGetCmd, specsGetForm);
  specsGetCmd->add_flag("-q,--quiet", specsGet.quiet, "No note on the form the file's name chose");
  AddVerbose(specsGetCmd, verbose);
  help[specsGetCmd].examples = {
      {"specs get specs.xml SampleCount", "The value alone, on standard output"},
      {"specs get - Tolerance --form multiple < MultiSignatureSpecs.xml", "From standard input, in the multiple form"}};
  specsGetCmd->callback([this, handlers] {
    specsGet.form = ToSpecsForm(specsGetForm);
    if (handlers.specsGet) run = [this, handlers] { return handlers.specsGet(specsGet); };
  });

  CLI::App* specsConvertCmd =
      specs->add_subcommand("convert", "Read a configuration file, write it in the single form");
  AddPositional(specsConvertCmd, "IN", specsConvert.in, "Configuration file to read (- for standard input)");
  AddPositional(specsConvertCmd, "OUT", specsConvert.out, "File to write (- for standard output)");
  AddSpecsFormOption(specsConvertCmd, specsConvertForm);
  specsConvertCmd->add_flag("-q,--quiet", specsConvert.quiet, "No note on the form the file's name chose");
  AddVerbose(specsConvertCmd, verbose);
  help[specsConvertCmd].examples = {
      {"specs convert MultiSignatureSpecs.xml single.xml", "Every setting of the file, in the single form"}};
  specsConvertCmd->callback([this, handlers] {
    specsConvert.form = ToSpecsForm(specsConvertForm);
    if (handlers.specsConvert) run = [this, handlers] { return handlers.specsConvert(specsConvert); };
  });
}

// CLI11 calls this through the formatter for whichever command asked for help. Sections without
// content are left out, except the options, which hold at least the help flag.
std::string CommandLine::Tree::HelpText(const CLI::App* at) const {
  const CommandHelp& about = help.at(at);
  const std::string name = CommandName(at);
  std::string out = "Usage: " + name + " " + UsageWords(at, about) + "\n";
  // --version is registered at the top alone, so this second usage line must not appear for a
  // subcommand.
  if (!at->get_parent()) out += "       " + name + " --help | --version\n";
  out += "\n" + at->get_description() + ".\n";

  if (IsGroup(at)) {
    std::vector<const CLI::App*> leaves;
    Leaves(at, leaves);
    std::vector<std::pair<std::string, std::string>> rows;
    // Cuts the group's own path and the space after it from the listed commands. Under "sig" it is
    // 4, so "sig show" is listed as "show FILE"; at the top it is 0 and the full path stays.
    const size_t skip = PathOf(at).empty() ? 0 : PathOf(at).size() + 1;
    for (const CLI::App* leaf : leaves)
      rows.push_back({PathOf(leaf).substr(skip) + ArgumentWords(leaf), leaf->get_description()});
    out += "\nCommands:\n" + Columns(rows);
  }
  const std::vector<const CLI::Option*> positionals = Positionals(at);
  if (!positionals.empty()) {
    std::vector<std::pair<std::string, std::string>> rows;
    for (const CLI::Option* p : positionals) rows.push_back({p->get_name(), p->get_description()});
    out += "\nArguments:\n" + Columns(rows);
  }
  std::vector<std::pair<std::string, std::string>> rows;
  for (const CLI::Option* o : NamedOptions(at)) rows.push_back({OptionLabel(o), o->get_description()});
  // "--" is no CLI11 option and needs a row by hand. It is listed where a command takes arguments,
  // since it has no use elsewhere.
  if (!positionals.empty()) rows.push_back({"--", kEndOfOptions});
  out += "\nOptions:\n" + Columns(rows);
  if (!about.exitCodes.empty()) out += "\nExit codes:\n" + Columns(about.exitCodes);
  if (!about.examples.empty()) {
    out += "\nExamples:\n";
    for (const auto& example : about.examples)
      out += "  " + std::string(kProgram) + " " + example.first + "\n      " + example.second + "\n";
  }
  if (IsGroup(at)) out += "\n'" + name + " COMMAND --help' tells more of a command.\n";
  return out;
}

namespace {

// What the manual says beyond the help, in sections of paragraphs. `text`
// marks what is typed or printed; each renderer shows it in its own way.
const std::vector<std::pair<std::string, std::vector<std::string>>> kManualSections = {
    {"INPUTS",
     {"`-` is standard input for every input (FILE, IN, A or B, `--from-text`) and standard output for OUT.",
      "The form of a signature is recognised from its content: an XML document starts with `<`, after an optional "
      "byte-order mark and white space; anything else is read as a binary buffer. `--format` forces the form. The "
      "form written is the one `--to` names, or else the one OUT's extension names (`.bin` or `.xml`).",
      "The form of a configuration file is chosen from its name, as the library does: a name that holds `Multi`, "
      "`SVLF`, `CNN` or `SDD` (anywhere in the path) is read in the multiple form, any other in the single form. "
      "`--form` overrides that; standard input is read in the single form unless `--form` says otherwise.",
      "Every input is bounded before it is read: 2147483647 bytes for a binary buffer, 1 GiB for an XML document "
      "or a value file. Standard input, FIFOs and devices are read once, up to the same limit; directories and "
      "sockets are refused.",
      "Numbers (`--values`, `--precond`, `--from-text`) must fit a float: a number that would read as an infinity "
      "or as 0 is a usage error naming it; subnormal numbers are taken, and `nan`, `-nan`, `inf` and `-inf` as the "
      "tool prints them. A value file holds one number a line; blank lines and everything after `#` are passed "
      "over, and a bad number is named with its line.",
      "Nothing is dropped unasked: the XML form has no place for preconditioning values, so writing XML from a "
      "signature that has them fails, saying how many would be lost, unless `--drop-precond` is given."}},
    {"OUTPUT",
     {"Values are printed in the shortest form that reads back to the same float, beside their 8-digit token. The "
      "text views list the first ten values of each list and say how many more there are; `--all` lists them all, "
      "and `--json` always holds every value. Control characters and bytes that are not UTF-8 are shown escaped.",
      "`sig diff` finds two signatures the same when they hold the same number of values with identical bits, and "
      "the same preconditioning values where both carry some. `--tolerance` T counts values at most T apart as "
      "equal (a NaN equals only a NaN of the same bits). `-q` prints nothing: the exit code tells.",
      "A file output is replaced durably: the new content goes to a new file in the same directory and is renamed "
      "over the target, so a failure leaves the old file as it was. Every write is checked, standard output "
      "included."}},
    {"DIAGNOSTICS",
     {"A failure is told in one line on standard error, beginning with `plm3dindex:` and naming the file "
      "concerned: `plm3dindex: FILE:LINE:COL: reason` for a document that cannot be parsed. The library prints its "
      "own diagnostic lines on standard output, by its contract: the tool holds them aside, so that standard output "
      "keeps only the document or view. Those of a read that fails only repeat the tool's line: `--verbose` copies "
      "them to standard error in full, before it. Those of a read that succeeds go to standard error as they are.",
      "`specs get` and `specs convert` print a note (`plm3dindex: note: ...`) on standard error where the user did "
      "not choose the form: when the file's name chose the multiple form, or standard input was read in the single "
      "form. `-q` leaves it out.",
      "A usage error names the unknown command or option, with the closest names when it looks misspelt (`did you "
      "mean ...?`), and points to `--help`. A word starting with `-` before `--` that is no option is an unknown "
      "option. Where a message echoes a word of the command line or a line of input, it shows a short excerpt: up "
      "to 32 bytes, escaped, and the length of the whole when it is longer."}},
};

// Roff for a manual paragraph: `text` in bold.
std::string RoffMarked(const std::string& text) {
  // Cuts the text at the backticks and switches between bold and roman at each one: "`-` is"
  // becomes bold, "\-", roman, " is". The marks must come in pairs, or the rest of the paragraph
  // stays bold.
  std::string out;
  bool inside = false;
  size_t start = 0;
  for (size_t at = text.find('`'); at != std::string::npos; at = text.find('`', start)) {
    // Each piece is escaped by itself, before the font codes are added, because Roff would turn
    // their backslashes into printed ones.
    out += Roff(text.substr(start, at - start));
    if (!out.empty() && out.compare(0, 2, "\\&") != 0 && (out[0] == '.' || out[0] == '\'')) out = "\\&" + out;
    out += inside ? "\\fR" : "\\fB";
    inside = !inside;
    start = at + 1;
  }
  out += Roff(text.substr(start));
  return out;
}

std::string MarkdownCode(const std::string& text) { return "`" + text + "`"; }

}  // namespace

// Both formats pass through the same sequence of sections, and the lambdas below hide the
// difference. They append to out in the order they are called, so moving a call moves the text.
std::string CommandLine::Tree::Manual(bool markdown) const {
  std::vector<const CLI::App*> leaves;
  Leaves(&app, leaves);
  const std::string program = kProgram;
  // The description begins with a capital for use as a sentence; after the program's name and a
  // dash it continues one, so its first letter is lowered.
  const std::string summary = Lower(app.get_description().substr(0, 1)) + app.get_description().substr(1);
  std::string out;
  // One renderer for each: a section title, a paragraph, a labelled item, a
  // block of lines as typed.
  const auto section = [&](const std::string& title) {
    if (markdown) {
      std::string heading = Lower(title);
      // "EXIT STATUS" is lowered to "exit status" and then gets its capital back. The arithmetic
      // needs a title that begins with an ASCII letter.
      heading[0] = static_cast<char>(heading[0] - 'a' + 'A');
      while (out.size() < 2 || out.compare(out.size() - 2, 2, "\n\n") != 0) out += "\n";
      out += "## " + heading + "\n\n";
    } else {
      out += ".SH " + title + "\n";
    }
  };
  const auto paragraph = [&](const std::string& text) {
    out += markdown ? text + "\n\n" : ".PP\n" + RoffMarked(text) + "\n";
  };
  // Adds the final full stop, so the texts passed in have none. Arguments are set in italics and
  // options in bold in roff; Markdown shows both as code.
  const auto item = [&](const std::string& label, const std::string& text, bool argument) {
    if (markdown) out += "- " + MarkdownCode(label) + ": " + text + ".\n";
    else out += std::string(".TP\n") + (argument ? ".I " : ".B ") + Roff(label) + "\n" + Roff(text) + ".\n";
  };
  const auto lines = [&](const std::vector<std::string>& typed) {
    if (markdown) {
      for (const std::string& line : typed) out += "    " + line + "\n";
      out += "\n";
    } else {
      // .nf and .fi turn line filling off and on again; without them roff would run the lines of
      // the synopsis together into a paragraph. .RS and .RE indent the block.
      out += ".PP\n.RS\n.nf\n";
      for (const std::string& line : typed) out += Roff(line) + "\n";
      out += ".fi\n.RE\n";
    }
  };
  const auto example = [&](const std::pair<std::string, std::string>& e) {
    if (markdown) {
      out += e.second + ":\n\n";
      lines({program + " " + e.first});
    } else {
      out += ".PP\n" + Roff(e.second) + ":\n";
      lines({program + " " + e.first});
    }
  };
  // Markdown needs a blank line to end the list before what follows; in roff the next request ends
  // it.
  const auto endItems = [&] {
    if (markdown) out += "\n";
  };

  if (markdown) {
    out += "# " + program + "(1)\n\n";
    out += "<!-- Written by plm3dindex_manual --markdown from tools/plm3dindex/CommandLine.cpp, the text of the "
           "tool's help and manual page; edit that and write this file again. -->\n\n";
    out += program + " \xE2\x80\x94 " + summary + ".\n";
  } else {
    // The third argument of .TH, the date, is left empty, so the page does not change from one day
    // to the next; the version stands in the fourth.
    out += ".TH PLM3DINDEX 1 \"\" \"" + program + " " + PLM3DINDEX_VERSION_STRING + "\" \"User Commands\"\n";
    out += ".SH NAME\n" + program + " \\- " + Roff(summary) + "\n";
  }

  section("SYNOPSIS");
  std::vector<std::string> synopsis;
  // Uses the same UsageWords as the help, so the synopsis and each command's usage line cannot
  // drift apart.
  for (const CLI::App* leaf : leaves) synopsis.push_back(CommandName(leaf) + " " + UsageWords(leaf, help.at(leaf)));
  synopsis.push_back(program + " --help | --version");
  lines(synopsis);

  section("DESCRIPTION");
  paragraph(app.get_description() + ".");
  paragraph("Every command takes `--help`, which prints its usage line, its options and examples. A word after `--` "
            "is an argument, never an option.");

  section("COMMANDS");
  for (const CLI::App* leaf : leaves) {
    const std::string title = PathOf(leaf) + ArgumentWords(leaf);
    // A command's items or examples may end with one newline or two; this fills up to exactly one
    // blank line before the heading. The header is already in out, so there are at least two
    // characters to compare.
    if (markdown)
      while (out.compare(out.size() - 2, 2, "\n\n") != 0) out += "\n";
    out += markdown ? "### " + title + "\n\n" + leaf->get_description() + ".\n\n"
                    : ".SS \"" + Roff(title) + "\"\n" + Roff(leaf->get_description()) + ".\n";
    for (const CLI::Option* p : Positionals(leaf)) item(p->get_name(), p->get_description(), true);
    // The help flag is skipped because the DESCRIPTION section says that every command takes it;
    // the OPTIONS section lists it once.
    for (const CLI::Option* o : NamedOptions(leaf))
      if (o != leaf->get_help_ptr()) item(OptionLabel(o), o->get_description(), false);
    endItems();
    for (const auto& e : help.at(leaf).examples) example(e);
  }

  section("OPTIONS");
  for (const CLI::Option* o : NamedOptions(&app)) item(OptionLabel(o), o->get_description(), false);
  item("--", kEndOfOptions, false);
  endItems();

  for (const auto& part : kManualSections) {
    section(part.first);
    for (const std::string& text : part.second) paragraph(text);
  }

  section("EXIT STATUS");
  for (const auto& code : kExitCodes) item(code.first, code.second, false);
  endItems();

  section("EXAMPLES");
  for (const auto& e : help.at(&app).examples) example(e);
  // Leaves one newline at the end of the document, where the last block of lines ends with two.
  if (markdown) {
    while (out.size() > 1 && out[out.size() - 1] == '\n' && out[out.size() - 2] == '\n') out.pop_back();
  }
  return out;
}

CommandLine::CommandLine(const CommandHandlers& handlers) : _Tree(std::make_unique<Tree>(handlers)) {}

// Defined here, where Tree is a complete type: unique_ptr cannot delete it where it is merely
// declared.
CommandLine::~CommandLine() = default;

// Meant for one call on each CommandLine: run, failureExit and the bound option fields are not
// reset here, so a second call could carry over values from the first.
CommandRequest CommandLine::Read(int argc, char** argv) {
  CommandRequest request;
  CLI::App& app = _Tree->app;
  // Fills the shared request and returns a copy, so each failing check can leave Read in one
  // statement.
  const auto usage = [&request](std::string message) {
    request.kind = CommandRequest::Kind::Usage;
    request.text = std::move(message);
    return request;
  };
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    request.kind = CommandRequest::Kind::Print;
    // CLI11 passes this on to the deepest command given, so "sig show --help" prints the help of
    // show although it is asked of the top app. CallForHelp is itself a ParseError and has to be
    // caught before it.
    request.text = app.help();
    return request;
  } catch (const CLI::ParseError& e) {
    // An unknown word is the first thing to tell: it may be why a required
    // argument seems missing ("-x.xml" given for FILE).
    const std::vector<CLI::App*> chain = CommandChain(app);
    // DashedArgument goes first because it sees words that CLI11 accepted as arguments, which
    // LeftOver cannot find among the leftovers.
    std::string problem = DashedArgument(chain, argc, argv);
    if (problem.empty()) problem = LeftOver(chain);
    return usage(problem.empty() ? Reworded(e, chain) : problem);
  }
  const std::vector<CLI::App*> chain = CommandChain(app);
  // Tested before LeftOver, which would report a missing command when --version stands alone.
  if (_Tree->version->count() > 0) {
    // argc counts the program's name, so 2 means that --version is the single word given.
    if (argc != 2) return usage("'--version' takes no operand and no other option" + SeeHelp(&app));
    request.kind = CommandRequest::Kind::Print;
    request.text = std::string(kProgram) + " " + PLM3DINDEX_VERSION_STRING + "\n";
    return request;
  }
  // A parse without an exception is not yet a correct command line: extra words and repeated
  // options are let through on purpose, so the checks run here as well.
  std::string problem = DashedArgument(chain, argc, argv);
  if (problem.empty()) problem = LeftOver(chain);
  if (problem.empty()) problem = Repeated(chain);
  if (!problem.empty()) return usage(problem);
  if (!_Tree->run) return usage("nothing to do" + SeeHelp(chain.back()));
  request.kind = CommandRequest::Kind::Run;
  // The copied function still points into the Tree, so this CommandLine must outlive the request
  // until run has returned.
  request.run = _Tree->run;
  request.failureExit = _Tree->failureExit;
  request.verbose = _Tree->verbose;
  return request;
}

std::string CommandLine::ManualPage() const { return _Tree->Manual(false); }

std::string CommandLine::ManualMarkdown() const { return _Tree->Manual(true); }
