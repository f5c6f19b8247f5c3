// The Python module plm3dindex._core: signatures and specification sets of
// the PLM3DIndex library, used as a host uses them (through the
// interfaces, the default similarity factory and its query manager).

#include "Bindings.h"
#include "Support.h"

PYBIND11_MODULE(_core, m) {
  m.doc() = "Signatures and specification sets of the PLM3DIndex library (see the package plm3dindex).";
  plm3dpy::RegisterErrors(m);
  plm3dpy::StartSession();
  plm3dpy::BindSignature(m);
  plm3dpy::BindSpecifications(m);
}
