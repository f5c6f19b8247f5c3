#include "XmlParse.h"

#include "XmlFailure.h"
#include "XmlReferenceCheck.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <system_error>

namespace vytxml {
namespace {

// White-space text and comments are kept because callers walk child lists
// that include them; no DOCTYPE node and no declaration node are made. As a
// fragment, text outside the root becomes nodes, which the top-level check
// then refuses (the library would otherwise drop such text silently).
constexpr unsigned kParseOptions = pugi::parse_cdata | pugi::parse_escapes | pugi::parse_wconv_attribute |
                                   pugi::parse_eol | pugi::parse_ws_pcdata | pugi::parse_comments |
                                   pugi::parse_pi | pugi::parse_fragment;

// Gives the document's original text, for turning an offset into a line and
// column once the in-place parse has changed the buffer.
using OriginalText = std::function<std::string_view()>;

bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

ParseOutcome Failure(HRESULT code, std::string_view label, const OriginalText& original, size_t offset,
                     std::string_view what, bool skipBlanks = false) {
  ParseOutcome out;
  out.code = code;
  const std::string_view text = original();
  if (skipBlanks) {
    while (offset < text.size() && IsXmlSpace(text[offset])) ++offset;
  }
  const TextPosition pos = LocateOffset(text, offset);
  out.message = "XML parse error in " + QuotedPath(label) + " at line " + std::to_string(pos.line) +
                ", column " + std::to_string(pos.column) + ": " + std::string(what);
  return out;
}

bool IsXmlSpace(const char* s) {
  for (; *s; ++s) {
    if (!IsXmlSpace(*s)) return false;
  }
  return true;
}

// Enforces one root element and nothing but comments and processing
// instructions beside it; drops the white-space text around it.
bool CheckTopLevel(pugi::xml_document& doc, size_t textSize, MarkupProblem& problem) {
  pugi::xml_node root;
  for (pugi::xml_node n = doc.first_child(); n;) {
    const pugi::xml_node next = n.next_sibling();
    switch (n.type()) {
      case pugi::node_pcdata:
        if (!IsXmlSpace(n.value())) {
          problem.offset = static_cast<size_t>(n.offset_debug());
          problem.what = root ? "text after the root element" : "text before the root element";
          problem.skipBlanks = true;
          return true;
        }
        doc.remove_child(n);
        break;
      case pugi::node_cdata:
        problem.offset = static_cast<size_t>(n.offset_debug()) - 9;  // back to "<![CDATA["
        problem.what = "CDATA section outside the root element";
        return true;
      case pugi::node_element:
        if (root) {
          problem.offset = static_cast<size_t>(n.offset_debug()) - 1;  // back to '<'
          problem.what = "a second root element";
          return true;
        }
        root = n;
        break;
      default:
        break;
    }
    n = next;
  }
  if (!root) {
    problem.offset = textSize;
    problem.what = "no root element";
    return true;
  }
  return false;
}

HRESULT CodeOf(const pugi::xml_parse_result& result) {
  return result.status == pugi::status_out_of_memory ? E_OUTOFMEMORY : E_FAIL;
}

// True when an attribute value anywhere in the tree holds '<'. The tree
// library's own traversal moves from node to node; only elements are looked
// into.
bool AnyAttributeHoldsLt(pugi::xml_document& doc) {
  struct Finder : pugi::xml_tree_walker {
    bool found = false;
    bool for_each(pugi::xml_node& node) override {
      if (node.type() != pugi::node_element) return true;
      for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
        if (std::strchr(a.value(), '<')) {
          found = true;
          return false;
        }
      }
      return true;
    }
  };
  Finder finder;
  doc.traverse(finder);
  return finder.found;
}

// Shared tail of both parses: the pre-check has passed and `load` fills the
// document. A text without any '&' skips the pre-check (it holds no
// reference), and the only fault that check would find, a '<' in an
// attribute value, is looked for in the tree when `checkTree` says so (a
// quick pass over the text could not rule it out): with no reference in the
// text, every '<' in a value stood there as it is. When one is found the
// pre-check runs on the original text to locate it.
template <class Load>
ParseOutcome Build(std::string_view label, size_t textSize, const OriginalText& original, bool checkTree,
                   Load&& load) {
  auto state = std::make_shared<DocumentState>();
  const pugi::xml_parse_result result = load(state->doc);
  if (!result) {
    return Failure(CodeOf(result), label, original, static_cast<size_t>(result.offset), result.description());
  }
  MarkupProblem problem;
  if (checkTree && AnyAttributeHoldsLt(state->doc)) {
    if (FindMarkupProblem(original(), problem)) return Failure(E_FAIL, label, original, problem.offset, problem.what);
    return Failure(E_FAIL, label, original, 0, "'<' is not allowed in an attribute value");
  }
  if (CheckTopLevel(state->doc, textSize, problem)) {
    return Failure(E_FAIL, label, original, problem.offset, problem.what, problem.skipBlanks);
  }
  ParseOutcome out;
  out.state = std::move(state);
  return out;
}

// XML text may hold no NUL character; the tree library would stop at one and
// take what came before it for the whole document.
constexpr const char kNulMessage[] = "NUL character (not allowed in XML)";

size_t NulOffset(std::string_view text) {
  const void* nul = std::memchr(text.data(), '\0', text.size());
  return nul ? static_cast<size_t>(static_cast<const char*>(nul) - text.data()) : std::string_view::npos;
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

struct PugiBufferDeleter {
  void operator()(void* p) const { pugi::get_memory_deallocation_function()(p); }
};

ParseOutcome CannotRead(const std::string& path, std::string_view reason) {
  ParseOutcome out;
  out.code = E_FAIL;
  out.message = "Cannot open XML file " + QuotedPath(path) + ": " + std::string(reason);
  return out;
}

// Whole file into `text`, for locating an error after the in-place parse.
std::string_view ReadBack(const std::string& path, std::string& text) {
  text.clear();
  FilePtr f(std::fopen(path.c_str(), "rb"));
  if (!f) return text;
  char chunk[65536];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, f.get())) > 0) text.append(chunk, got);
  return text;
}

}  // namespace

ParseOutcome ParseText(std::string_view text, std::string_view label) {
  const OriginalText original = [text] { return text; };
  if (const size_t nul = NulOffset(text); nul != std::string_view::npos)
    return Failure(E_FAIL, label, original, nul, kNulMessage);
  MarkupProblem problem;
  const bool anyReference = std::memchr(text.data(), '&', text.size()) != nullptr;
  if (anyReference && FindMarkupProblem(text, problem))
    return Failure(E_FAIL, label, original, problem.offset, problem.what);
  const bool checkTree = !anyReference && !SurelyNoLtInAttributeValue(text);
  return Build(label, text.size(), original, checkTree, [text](pugi::xml_document& doc) {
    return doc.load_buffer(text.data(), text.size(), kParseOptions, pugi::encoding_utf8);
  });
}

ParseOutcome ParseFile(const std::string& path) {
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::exists(status)) {
    return CannotRead(path, ec ? ec.message() : std::string("no such file"));
  }
  if (!std::filesystem::is_regular_file(status)) return CannotRead(path, "not a regular file");

  FilePtr file(std::fopen(path.c_str(), "rb"));
  if (!file) return CannotRead(path, std::strerror(errno));
  if (std::fseek(file.get(), 0, SEEK_END) != 0) return CannotRead(path, std::strerror(errno));
  const long end = std::ftell(file.get());
  if (end < 0 || std::fseek(file.get(), 0, SEEK_SET) != 0) return CannotRead(path, std::strerror(errno));
  const size_t size = static_cast<size_t>(end);

  // The buffer comes from the tree library's allocator so the document can
  // take it over and parse it in place. It has one byte more than the file:
  // the in-place parse writes its terminator over the last byte it is given.
  std::unique_ptr<char, PugiBufferDeleter> buffer(
      static_cast<char*>(pugi::get_memory_allocation_function()(size + 1)));
  if (!buffer) {
    ParseOutcome out;
    out.code = E_OUTOFMEMORY;
    out.message = "Cannot read XML file " + QuotedPath(path) + ": out of memory";
    return out;
  }
  if (std::fread(buffer.get(), 1, size, file.get()) != size) return CannotRead(path, "read error");
  file.reset();
  buffer.get()[size] = '\0';

  const std::string_view pristine(buffer.get(), size);
  if (const size_t nul = NulOffset(pristine); nul != std::string_view::npos)
    return Failure(E_FAIL, path, [pristine] { return pristine; }, nul, kNulMessage);
  MarkupProblem problem;
  const bool anyReference = std::memchr(pristine.data(), '&', pristine.size()) != nullptr;
  if (anyReference && FindMarkupProblem(pristine, problem)) {
    return Failure(E_FAIL, path, [pristine] { return pristine; }, problem.offset, problem.what);
  }
  const bool checkTree = !anyReference && !SurelyNoLtInAttributeValue(pristine);
  // Once parsed in place the buffer no longer holds the original text, so a
  // later failure locates itself in a fresh read of the file.
  std::string reread;
  const OriginalText original = [&path, &reread] { return ReadBack(path, reread); };
  return Build(path, size, original, checkTree, [&buffer, size](pugi::xml_document& doc) {
    return doc.load_buffer_inplace_own(buffer.release(), size + 1, kParseOptions, pugi::encoding_utf8);
  });
}

}  // namespace vytxml
