/*
 * Keeps one description per class name in a process-wide registry and answers kind queries by
 * following base pointers. fct_RetrieveMetaObject counts the call, applies a requested failure,
 * then finds or creates the entry, all under one lock, so threads racing on a new name get the
 * same object. The diagnostic functions read and set the same maps under that lock.
 */
#include "VYTMetaClass.h"

#include "VYTObjectModelerDiagnostics.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace {

// The class registry. It has a lock of its own, distinct from om_guard, so
// that a registration running under the guard on one thread never waits for
// the guard held by another thread.
struct Registry {
  std::mutex lock;
  // Entries are held by pointer and not erased, so the raw pointers handed out, including those
  // kept as _Base, stay valid while the map grows.
  std::map<std::string, std::unique_ptr<VYTMetaClass>, std::less<>> classes;
  std::map<std::string, int, std::less<>> calls;
  std::map<std::string, int, std::less<>> failures;
};

Registry& registry() {
  static Registry r;
  return r;
}

// FNV-1a over the name, spread into a class identifier: the same name gives
// the same identifier in every process.
GUID makeClassId(const std::string& name) {
  uint64_t h1 = 1469598103934665603ULL, h2 = 1099511628211ULL ^ name.size();
  for (unsigned char c : name) {
    h1 = (h1 ^ c) * 1099511628211ULL;
    h2 = (h2 ^ c) * 0x9E3779B97F4A7C15ULL + 0x632BE59BD9B4E019ULL;
  }
  GUID g;
  // All 64 bits of h1 are used, high part first: 0x1122334455667788 gives 0x11223344, 0x5566 and
  // 0x7788. Data4 takes h2 from its lowest byte up.
  g.Data1 = static_cast<uint32_t>(h1 >> 32);
  g.Data2 = static_cast<uint16_t>(h1 >> 16);
  g.Data3 = static_cast<uint16_t>(h1);
  for (int i = 0; i < 8; ++i) g.Data4[i] = static_cast<uint8_t>(h2 >> (8 * i));
  return g;
}

}  // namespace

// _ClassId is computed from _Name, so _Name must stay declared before it in the class. className
// must not be null here; a null lateType or framework becomes an empty string.
VYTMetaClass::VYTMetaClass(const char* className, ENUMTypeOfClass kind, const VYTMetaClass* base,
                           const char* lateType, const char* framework, size_t instanceSize)
    : _Name(className),
      _Kind(kind),
      _Base(base),
      _LateType(lateType ? lateType : ""),
      _Framework(framework ? framework : ""),
      _InstanceSize(instanceSize),
      _ClassId(makeClassId(_Name)) {}

int VYTMetaClass::IsAKindOf(const char* className) const {
  if (!className) return 0;
  // The walk starts at this class, so a class is a kind of itself, and ends at the one with no
  // base.
  for (const VYTMetaClass* m = this; m; m = m->_Base)
    if (m->_Name == className) return 1;
  return 0;
}

VYTMetaClass* fct_RetrieveMetaObject(const char* className, ENUMTypeOfClass kind, const VYTMetaClass* base,
                                     const char* lateType, const char* framework, size_t instanceSize) {
  if (!className || !*className) throw std::invalid_argument("fct_RetrieveMetaObject: no class name");
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.lock);
  // Counted before the failure check, so calls that throw below are included.
  ++r.calls[className];
  auto failure = r.failures.find(className);
  // Checked before the lookup, so even a registered name throws. With a count of 2, two calls
  // throw and the third goes through.
  if (failure != r.failures.end() && failure->second > 0) {
    --failure->second;
    throw std::runtime_error(std::string("fct_RetrieveMetaObject: registration of ") + className + " failed");
  }
  auto found = r.classes.find(className);
  if (found != r.classes.end()) return found->second.get();
  auto meta = std::make_unique<VYTMetaClass>(className, kind, base, lateType, framework, instanceSize);
  // Taken before the move below, which leaves meta null.
  VYTMetaClass* result = meta.get();
  r.classes.emplace(className, std::move(meta));
  return result;
}

int om_RetrieveMetaObjectCallCount(const char* className) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.lock);
  auto found = r.calls.find(className ? className : "");
  return found == r.calls.end() ? 0 : found->second;
}

void om_FailNextRegistrations(const char* className, int count) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.lock);
  // Replaces what was left of an earlier request; 0 cancels it.
  r.failures[className ? className : ""] = count;
}
