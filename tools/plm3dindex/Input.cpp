/*
 * Every read goes through Fill, which grows _Data towards a wanted size and notes in _Ended that
 * the input has run out. Head and Read share that buffer: a caller may look at the start
 * repeatedly, then call Read, which adds the rest and gives the buffer away. From then on _Taken
 * makes both of them throw.
 */
#include "Input.h"

#include "ToolFailures.h"

#include <algorithm>
#include <stdexcept>

Input::Input(std::string path) : _Path(std::move(path)) {
  _Name = IsStandardInput() ? "standard input" : _Path;
  std::string reason;
  if (!(IsStandardInput() ? _File.LookAtStandardInput(reason) : _File.Look(_Path, reason))) Fail(reason);
  if (_File.Kind() == filesvc::FileKind::Directory) Fail("is a directory");
  if (_File.Kind() == filesvc::FileKind::Socket) Fail("is a socket");
}

void Input::Open() {
  if (_Opened) return;
  std::string reason;
  if (!_File.Open(reason)) Fail(reason);
  _Opened = true;
  // The file named may have changed since it was looked at: what is open
  // counts.
  if (_File.Kind() == filesvc::FileKind::Directory) Fail("is a directory");
}

void Input::Fill(uint64_t want) {
  Open();
  while (!_Ended && _Data.size() < want) {
    const size_t have = _Data.size();
    // At most one chunk is added a pass, so a large `want` on a short stream takes no memory for
    // bytes that never come.
    const size_t chunk = static_cast<size_t>(std::min<uint64_t>(want - have, kReadChunk));
    _Data.resize(have + chunk);
    size_t got = 0;
    std::string reason;
    if (!_File.Read(&_Data[have], chunk, got, reason)) {
      _Data.resize(have);
      Fail(reason);
    }
    _Data.resize(have + got);
    if (got == 0) _Ended = true;
  }
}

void Input::Fail(const std::string& reason) const { throw ToolFailure(_Name + ": " + reason); }

void Input::CheckSize(uint64_t limit, const std::string& what) const {
  if (_File.SizeKnown() && _File.SizeLeft() > limit)
    Fail("too large for " + what + ": " + std::to_string(_File.SizeLeft()) + " bytes, the limit is " +
         std::to_string(limit));
}

std::string_view Input::Head(size_t count) {
  if (_Taken) throw std::logic_error("input read twice");
  Fill(count);
  return std::string_view(_Data).substr(0, count);
}

std::string Input::Read(uint64_t limit, const std::string& what) {
  if (_Taken) throw std::logic_error("input read twice");
  CheckSize(limit, what);
  Open();
  CheckSize(limit, what);
  // A regular file's buffer is had at once; anything else grows with what
  // comes, by doubling, up to one byte past the limit.
  if (_File.SizeKnown()) _Data.reserve(static_cast<size_t>(std::min(_File.SizeLeft(), limit) + 1));
  // The extra byte tells a full input from one too long: with a limit of 10, holding 10 bytes is
  // accepted and holding 11 is refused.
  Fill(limit + 1);
  if (_Data.size() > limit)
    Fail("too large for " + what + ": more than " + std::to_string(limit) + " bytes");
  _Taken = true;
  return std::move(_Data);
}
