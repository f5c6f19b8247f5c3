#ifndef VYTErrorThreadSlot_H
#define VYTErrorThreadSlot_H
// One pointer per thread in a slot the system keeps (a fiber-local slot on
// Windows), handed to a release function when its thread ends. Used instead
// of a thread_local object with a destructor: MinGW's emulated thread-local
// storage can be given back before such destructors run at thread exit, and
// the destructor then works on freed memory. Kept apart from the modeler's
// headers, whose HRESULT and ULONG are not those of <windows.h>.

class VYTErrorThreadSlot {
public:
  using Release = void (*)(void* value);

  explicit VYTErrorThreadSlot(Release release);
  // Frees the slot; the values still held are released.
  ~VYTErrorThreadSlot();
  VYTErrorThreadSlot(const VYTErrorThreadSlot&) = delete;
  VYTErrorThreadSlot& operator=(const VYTErrorThreadSlot&) = delete;

  // This thread's value; null when none was set.
  void* Get() const;
  // Replaces this thread's value (the old one is the caller's to release);
  // false when the system has no slot to give, and nothing is kept.
  bool Set(void* value);

private:
  unsigned long _Index;
};

#endif
