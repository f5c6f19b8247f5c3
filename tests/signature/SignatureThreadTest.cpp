// Signatures read from their XML text on many threads at once, from the
// first read in the process on: each thread's reads, one after another,
// give exactly its own values, whatever the others read meanwhile, and a
// refused text read between two good ones changes nothing of the next.
// A program of its own, so that its threads make the first reads.

#include "PlatformText.h"
#include "SignatureTestSupport.h"
#include "VYTError.h"
#include "VYTUnicodeString.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

using namespace sigtest;

namespace {

// The text of the signature of `count` values, each a pattern of its own
// thread and place.
std::string Document(int thread, int count, std::vector<uint32_t>& bits) {
  std::string list;
  bits.clear();
  for (int i = 0; i < count; ++i) {
    const uint32_t b = 0x3F000000u + static_cast<uint32_t>(thread) * 0x10000u + static_cast<uint32_t>(i);
    bits.push_back(b);
    char token[9];
    std::snprintf(token, sizeof token, "%02X%02X%02X%02X", b & 0xFF, (b >> 8) & 0xFF, (b >> 16) & 0xFF, b >> 24);
    if (i) list += ' ';
    list += token;
  }
  return "<?xml version=\"1.0\"?><signature dim=\"" + std::to_string(count) + "\"><values>" + list +
         "</values></signature>";
}

TEST(SignatureThreads, ReadsOnManyThreadsAtOnceAreExactAndIndependent) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 60;
  std::atomic<int> ready{0};
  std::vector<std::string> failures(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &ready, &failures] {
      // Two documents of different sizes (one past the size from which
      // strings share their text), and a text that is no document.
      std::vector<uint32_t> smallBits, largeBits;
      VYTUnicodeString small = plm3dtest::StringOf(Document(t, 3 + t, smallBits));
      VYTUnicodeString large = plm3dtest::StringOf(Document(t, 500 + t, largeBits));
      VYTUnicodeString refused =
          plm3dtest::StringOf("<signature dim=\"2\"><values>00000000 00000000</signature>");
      Signature s = NewSignature();
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      std::string& failure = failures[t];
      for (int round = 0; round < kRounds && failure.empty(); ++round) {
        const bool useLarge = (round + t) % 2 == 0;
        const std::vector<uint32_t>& want = useLarge ? largeBits : smallBits;
        if (s->FromXMLString(useLarge ? large : small) != S_OK) {
          failure = "round " + std::to_string(round) + ": a good text was refused";
          break;
        }
        const std::string at = "round " + std::to_string(round) + ": ";
        if (plm3dtest::CaptureSignature(s).values != want) failure = at + "other values";
        if (round % 5 == 0 && s->FromXMLString(refused) != E_FAIL) failure = at + "a refused text was read";
        if (plm3dtest::CaptureSignature(s).values != want) failure = at + "a refused text changed the values";
      }
      VYTError::VYTCleanLastError();
    });
  }
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ("", failures[t]) << "thread " << t;
}

}  // namespace
