#ifndef PLM3DIndexPlatformTypes_H
#define PLM3DIndexPlatformTypes_H
// Platform types that appear only in the argument lists of operations this
// framework declares but does not provide. They stay opaque here.

class VYT3DRep;
class VYTRepWeakRef;
class VYTPixelImage;
class VYTListValVYTPLMID;
class VYTRawCollfloat;

#endif
