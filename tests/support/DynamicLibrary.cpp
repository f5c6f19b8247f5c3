#include "DynamicLibrary.h"

#include "WideText.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <string>

namespace plm3dtest {

namespace {

// The text of the last failure. The tests load libraries from one thread;
// a thread_local string is avoided, as MinGW may free its storage before
// its destructor runs at thread exit.
std::string g_LastError;

#ifdef _WIN32

// A path that is not UTF-8 converts to an empty one rather than to a near
// match with U+FFFD in it.
std::wstring WidePath(const std::string& path) { return Widen(path, InvalidUtf8::Refuse); }

// Records the thread's last Windows error as text ("The specified module
// could not be found." and the like), with its number.
void NoteFailure(const char* call) {
  const DWORD code = ::GetLastError();
  wchar_t* text = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
      reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  g_LastError = std::string(call) + " failed, error " + std::to_string(code);
  if (length && text) g_LastError += ": " + Narrow(text, length);
  if (text) ::LocalFree(text);
}

HMODULE AsModule(LibraryHandle library) { return static_cast<HMODULE>(library); }

#else

void NoteFailure(const char* call) {
  const char* text = ::dlerror();
  g_LastError = std::string(call) + " failed: " + (text ? text : "no reason given");
}

#endif

}  // namespace

#ifdef _WIN32

LibraryHandle OpenLibrary(const std::string& path) {
  const HMODULE module = ::LoadLibraryW(WidePath(path).c_str());
  if (!module) NoteFailure("LoadLibraryW");
  return module;
}

LibraryHandle FindLoadedLibrary(const std::string& path) {
  HMODULE module = nullptr;
  // Without flags the call takes a reference, which CloseLibrary gives back.
  if (!::GetModuleHandleExW(0, WidePath(path).c_str(), &module)) {
    NoteFailure("GetModuleHandleExW");
    return nullptr;
  }
  return module;
}

bool CloseLibrary(LibraryHandle library) {
  if (::FreeLibrary(AsModule(library))) return true;
  NoteFailure("FreeLibrary");
  return false;
}

bool LibraryIsLoaded(const std::string& path) { return ::GetModuleHandleW(WidePath(path).c_str()) != nullptr; }

AnyFunction LibrarySymbol(LibraryHandle library, const char* name) {
  const FARPROC function = ::GetProcAddress(AsModule(library), name);
  if (!function) NoteFailure("GetProcAddress");
  // FARPROC to the generic function type, which matches every function.
  return reinterpret_cast<AnyFunction>(function);
}

std::string BesideExecutable(const std::string& fileName) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
    if (length == 0) {
      NoteFailure("GetModuleFileNameW");
      return fileName;
    }
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);  // cut short: ask again with more room
  }
  const size_t folderEnd = path.find_last_of(L"\\/");
  const std::wstring folder = folderEnd == std::wstring::npos ? std::wstring() : path.substr(0, folderEnd + 1);
  return Narrow(folder.data(), folder.size()) + fileName;
}

#else

LibraryHandle OpenLibrary(const std::string& path) {
  void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) NoteFailure("dlopen");
  return library;
}

LibraryHandle FindLoadedLibrary(const std::string& path) {
  void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!library) NoteFailure("dlopen");
  return library;
}

bool CloseLibrary(LibraryHandle library) {
  if (::dlclose(library) == 0) return true;
  NoteFailure("dlclose");
  return false;
}

bool LibraryIsLoaded(const std::string& path) {
  void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!library) return false;
  ::dlclose(library);
  return true;
}

AnyFunction LibrarySymbol(LibraryHandle library, const char* name) {
  void* symbol = ::dlsym(library, name);
  if (!symbol) NoteFailure("dlsym");
  return reinterpret_cast<AnyFunction>(symbol);
}

AnyFunction GlobalSymbol(const char* name) {
  void* symbol = ::dlsym(RTLD_DEFAULT, name);
  if (!symbol) NoteFailure("dlsym");
  return reinterpret_cast<AnyFunction>(symbol);
}

#endif

std::string LibraryError() { return g_LastError; }

}  // namespace plm3dtest
