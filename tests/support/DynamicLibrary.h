#ifndef PLM3DTestDynamicLibrary_H
#define PLM3DTestDynamicLibrary_H
// Loading and unloading libraries at run time, as a host does: dlopen and
// dlclose on POSIX systems, LoadLibraryW and FreeLibrary on Windows. The
// system calls live in DynamicLibrary.cpp, so that <windows.h>, whose
// HRESULT and ULONG are not the object modeler's, never meets the
// platform's headers in one file. Paths are UTF-8. Depends on no test
// framework.

#include <string>

namespace plm3dtest {

// A loaded library, with one reference of its own on it; null for none.
using LibraryHandle = void*;
// Any function, to be cast to its real type before it is called.
using AnyFunction = void (*)();

// Loads the library at `path` (or takes one more reference on it when it is
// loaded already), resolving all its symbols now; null on failure.
LibraryHandle OpenLibrary(const std::string& path);
// A new reference on the library at `path` if it is loaded, without ever
// loading it; null when it is not loaded.
LibraryHandle FindLoadedLibrary(const std::string& path);
// Gives back one reference; true when the system took it back. The library
// is unloaded once no reference is left.
bool CloseLibrary(LibraryHandle library);
// Whether the library at `path` is loaded into the process now.
bool LibraryIsLoaded(const std::string& path);
// The function the library exports under exactly `name`; null when none.
AnyFunction LibrarySymbol(LibraryHandle library, const char* name);
// What the last failed call of this file said, for a test's message. Kept
// for the whole process: call these functions from one thread.
std::string LibraryError();

#ifdef _WIN32
// The path of `fileName` in the folder of the running executable, where the
// build puts every DLL (Windows looks for a program's DLLs there first).
std::string BesideExecutable(const std::string& fileName);
#else
// The function that the process's global lookup finds under `name`, as the
// dynamic linker resolves an undefined symbol.
AnyFunction GlobalSymbol(const char* name);
#endif

}  // namespace plm3dtest

#endif
