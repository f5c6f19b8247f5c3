#ifndef QueryTestFakes_H
#define QueryTestFakes_H
// Counting stand-ins for what the query classes talk to: components whose
// references are counted, a similarity factory and a fetch function for
// GetSimilarFactory. Only the interface library is used here, so the
// unload test (which does not link the implementation) can use them too.

#include "VYTBaseUnknown_var.h"
#include "VYTIIndexID.h"
#include "VYTIIndexSignature.h"
#include "VYTISimilarFactory.h"
#include "VYTISimilarQuery.h"

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

// A shared record of what happened, in order ("AddRef a", "Release a", ...).
class EventLog {
public:
  void Add(std::string event) {
    std::lock_guard<std::mutex> lock(_Lock);
    _Events.push_back(std::move(event));
  }
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> lock(_Lock);
    std::vector<std::string> events;
    events.swap(_Events);
    return events;
  }

private:
  std::mutex _Lock;
  std::vector<std::string> _Events;
};

// Base with its AddRef and Release counted. Refs() is the live count as
// long as the object exists; `destroyed` (if given) outlives it and counts
// destructions, and `log` (if given) records each call under `name`.
template <class Base>
class Counted : public Base {
public:
  explicit Counted(std::string name = "", EventLog* log = nullptr, std::atomic<int>* destroyed = nullptr)
      : _Name(std::move(name)), _Log(log), _Destroyed(destroyed) {}
  ~Counted() override {
    if (_Log) _Log->Add("Destroy " + _Name);
    if (_Destroyed) ++*_Destroyed;
  }

  ULONG AddRef() override {
    ++addRefs;
    if (_Log) _Log->Add("AddRef " + _Name);
    return Base::AddRef();
  }
  ULONG Release() override {
    ++releases;
    if (_Log) _Log->Add("Release " + _Name);
    return Base::Release();
  }
  int Refs() const { return 1 + addRefs.load() - releases.load(); }
  const std::string& Name() const { return _Name; }

  std::atomic<int> addRefs{0};
  std::atomic<int> releases{0};

private:
  std::string _Name;
  EventLog* _Log;
  std::atomic<int>* _Destroyed;
};

// The smallest identifier there is: it refuses everything. Enough for a
// factory to hand out where the implementation is not linked.
class MinimalID : public VYTIIndexID {
public:
  HRESULT Unstream(const void*, unsigned int) override { return E_FAIL; }
  HRESULT Stream(void**) override { return E_FAIL; }
  HRESULT GetByteSize(unsigned int*) override { return E_FAIL; }
  HRESULT SetClientData(const void*, unsigned int) override { return E_FAIL; }
  HRESULT GetClientBuffer(void**) override { return E_FAIL; }
  HRESULT GetClientByteSize(unsigned int*) override { return E_FAIL; }
};

// A similarity factory that answers every create with `code` and, when
// `write` is set, hands out the object the test gave it (with a reference
// for the caller) whatever the code. It notes which operation ran and its
// own count while it ran. Thread-safe for concurrent creates.
class CountingFactory : public Counted<VYTISimilarFactory> {
public:
  CountingFactory() : Counted<VYTISimilarFactory>("factory") {}

  HRESULT CreateID(VYTIIndexID** out) override { return Hand(out, id.get(), idCalls); }
  HRESULT CreateSignature(VYTIIndexSignature** out) override { return Hand(out, signature.get(), signatureCalls); }
  HRESULT CreateQuery(VYTISimilarQuery** out) override { return Hand(out, query.get(), queryCalls); }
  // Never called by the query manager.
  HRESULT CreateSpecifications(VYTISimilarSpecifications**) override {
    ++otherCalls;
    return E_NOTIMPL;
  }
  HRESULT CreateQueryManager(VYTISimilarQueryManager**) override {
    ++otherCalls;
    return E_NOTIMPL;
  }

  // Drops the objects it would hand out.
  void Clear() {
    id = nullptr;
    signature = nullptr;
    query = nullptr;
  }

  std::atomic<HRESULT> code{S_OK};
  std::atomic<bool> write{true};
  std::atomic<bool> throwInCreate{false};
  VYTComponent_var<VYTIIndexID> id;
  VYTComponent_var<VYTIIndexSignature> signature;
  VYTComponent_var<VYTISimilarQuery> query;

  std::atomic<int> idCalls{0};
  std::atomic<int> signatureCalls{0};
  std::atomic<int> queryCalls{0};
  std::atomic<int> otherCalls{0};
  std::atomic<int> refsSeenInCreate{0};

private:
  template <class T>
  HRESULT Hand(T** out, T* object, std::atomic<int>& calls) {
    ++calls;
    refsSeenInCreate = Refs();
    if (throwInCreate) throw std::runtime_error("factory failed");
    if (write && object) {
      object->AddRef();
      *out = object;
    }
    return code;
  }
};

// A fetch function for SetSimilarFactoryFetcher: counts its calls, writes
// `factory` (with a reference, when not null) and answers `code`. `onFetch`
// runs first on every call.
struct FetchControl {
  std::atomic<int> calls{0};
  std::atomic<VYTISimilarFactory*> factory{nullptr};
  std::atomic<HRESULT> code{S_OK};
  void (*onFetch)() = nullptr;
};

inline FetchControl g_Fetch;

inline HRESULT CountingFetch(VYTISimilarFactory** out) {
  ++g_Fetch.calls;
  if (g_Fetch.onFetch) g_Fetch.onFetch();
  VYTISimilarFactory* f = g_Fetch.factory.load();
  if (f) f->AddRef();
  *out = f;
  return g_Fetch.code.load();
}

#endif
