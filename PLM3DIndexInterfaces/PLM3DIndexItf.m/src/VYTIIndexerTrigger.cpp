/*
 * Defines the trigger interface's constructor, destructor and metaclass accessor through the
 * shared macro.
 */
#include "VYTIIndexerTrigger.h"

#include "PLM3DIndexItfMeta.h"

PLM3D_DEFINE_INTERFACE(VYTIIndexerTrigger)
