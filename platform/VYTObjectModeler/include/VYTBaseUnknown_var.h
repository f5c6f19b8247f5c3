#ifndef VYTBaseUnknown_var_H
#define VYTBaseUnknown_var_H

#include "VYTBaseUnknown.h"

#include <type_traits>
#include <utility>

// Smart handle that holds one reference to a component.
// Built from a raw pointer it takes a reference of its own (AddRef); use
// Attach to adopt a reference the caller already owns.
template <class T>
class VYTComponent_var {
public:
  VYTComponent_var() = default;
  VYTComponent_var(T* p) : _p(p) { if (_p) _p->AddRef(); }
  VYTComponent_var(const VYTComponent_var& o) : _p(o._p) { if (_p) _p->AddRef(); }
  VYTComponent_var(VYTComponent_var&& o) noexcept : _p(o._p) { o._p = nullptr; }
  // Cast from a handle of another type: null when the component is not a T.
  template <class U, class = std::enable_if_t<!std::is_same<T, U>::value>>
  VYTComponent_var(const VYTComponent_var<U>& o) : _p(dynamic_cast<T*>(o.get())) {
    if (_p) _p->AddRef();
  }
  ~VYTComponent_var() { if (_p) _p->Release(); }

  VYTComponent_var& operator=(VYTComponent_var o) noexcept {
    std::swap(_p, o._p);
    return *this;
  }
  VYTComponent_var& operator=(T* p) { return *this = VYTComponent_var(p); }
  template <class U, class = std::enable_if_t<!std::is_same<T, U>::value>>
  VYTComponent_var& operator=(const VYTComponent_var<U>& o) {
    return *this = VYTComponent_var(o);
  }

  // Adopts a reference the caller owns: no AddRef.
  void Attach(T* p) {
    T* old = _p;
    _p = p;
    if (old) old->Release();
  }
  // Gives up the held reference to the caller without releasing it.
  T* Detach() {
    T* p = _p;
    _p = nullptr;
    return p;
  }

  T* operator->() const { return _p; }
  T& operator*() const { return *_p; }
  T* get() const { return _p; }
  operator T*() const { return _p; }
  explicit operator bool() const { return _p != nullptr; }

private:
  T* _p = nullptr;
};

typedef VYTComponent_var<VYTBaseUnknown> VYTBaseUnknown_var;

#endif
