/*
 * Binding steps that module initialisation runs once each.
 */
#ifndef PLM3DIndexPythonBindings_H
#define PLM3DIndexPythonBindings_H

#include <pybind11/pybind11.h>

namespace plm3dpy {

// Called after RegisterErrors and StartSession.
void BindSignature(pybind11::module_& m);
void BindSpecifications(pybind11::module_& m);

}  // namespace plm3dpy

#endif
