#ifndef VYTError_H
#define VYTError_H

#include "VYTBaseUnknown.h"
#include "VYTErrorExport.h"
#include "VYTUnicodeString.h"

// The platform's last-error facility. A service that fails records an error
// for its failure code; the caller fetches the record for that code, reads
// its message and clears it. The last error is kept per thread.
class VYTError_API VYTError : public VYTBaseUnknown {
public:
  VYTError(HRESULT code, const VYTUnicodeString& message);

  HRESULT GetCode() const { return _Code; }
  // The message text of the record.
  VYTUnicodeString GetNLSMessage() const { return _Message; }

  // Records `message` as this thread's last error, for `code`.
  static void VYTSetLastError(HRESULT code, const VYTUnicodeString& message);
  // The last error of this thread when it was recorded for `code`, with a
  // reference for the caller (who releases it); null otherwise. `object`
  // names the component the error is asked about; null asks about any.
  static VYTError* VYTGetLastError(HRESULT code, VYTBaseUnknown* object = nullptr);
  // Forgets this thread's last error.
  static void VYTCleanLastError();

  VYTMetaClass* GetMetaObject() const override;
  const char* IsA() const override;
  int IsAKindOf(const char* className) const override;
  static VYTMetaClass* MetaObject();

protected:
  ~VYTError() override = default;

private:
  HRESULT _Code;
  VYTUnicodeString _Message;
};

#endif
