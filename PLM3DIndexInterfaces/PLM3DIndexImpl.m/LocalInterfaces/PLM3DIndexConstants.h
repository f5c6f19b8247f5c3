#ifndef PLM3DIndexConstants_H
#define PLM3DIndexConstants_H
// Names of the stored documents, built when the library is loaded.

#include "VYTUnicodeString.h"

// Specification document.
extern const VYTUnicodeString PLM3DSpecs_Root;       // "simspecs"
extern const VYTUnicodeString PLM3DSpecs_Spec;       // "spec"
extern const VYTUnicodeString PLM3DSpecs_Signature;  // "signature"

// Signature document.
extern const VYTUnicodeString PLM3DSig_Root;       // "signature"
extern const VYTUnicodeString PLM3DSig_Separator;  // " "
extern const VYTUnicodeString PLM3DSig_Values;     // "values"
extern const VYTUnicodeString PLM3DSig_Dim;        // "dim"

#endif
