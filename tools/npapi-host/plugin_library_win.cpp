// The plug-in module as Windows browsers load it: LoadLibraryW, the MIME
// type and names from the module's version resource (under its first
// translation), the plug-in's table from NP_GetEntryPoints, then the
// browser's to NP_Initialize.
#include <windows.h>

#include <vector>

#include "plugin_library.h"

namespace qvl::npapi_host {
namespace {

// Converts UTF-8 to UTF-16 in two passes: the first call only measures, the second fills a string
// of exactly that length; with an explicit input length no terminator is written.
std::wstring Wide(const std::string& text) {
  const int length =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

std::string Utf8(const wchar_t* text) {
  // Passing -1 makes the measured length include the terminator, so 1 or less means an empty or
  // unconvertible string, and pop_back drops the terminator the second call writes.
  const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (length <= 1) return {};
  std::string narrow(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, narrow.data(), length, nullptr, nullptr);
  narrow.pop_back();  // the terminator
  return narrow;
}

// The string entries of a module's version resource.
class VersionStrings {
 public:
  // The first call sizes the buffer; a zero size, a failed read or a translation table shorter
  // than one entry leaves info_ empty, and then every Value answers an empty string.
  explicit VersionStrings(const std::wstring& path) {
    DWORD ignored = 0;
    info_.resize(GetFileVersionInfoSizeW(path.c_str(), &ignored));
    struct Translation {
      WORD language;
      WORD code_page;
    }* translation = nullptr;
    UINT size = 0;
    if (info_.empty() ||
        !GetFileVersionInfoW(path.c_str(), 0, static_cast<DWORD>(info_.size()), info_.data()) ||
        !VerQueryValueW(info_.data(), L"\\VarFileInfo\\Translation",
                        reinterpret_cast<void**>(&translation), &size) ||
        size < sizeof(Translation)) {
      info_.clear();
      return;
    }
    wchar_t block[64];
    swprintf(block, 64, L"\\StringFileInfo\\%04x%04x\\", translation->language,
             translation->code_page);
    block_ = block;
  }

  bool readable() const { return !info_.empty(); }

  std::string Value(const wchar_t* key) {
    wchar_t* value = nullptr;
    UINT size = 0;
    if (!readable() || !VerQueryValueW(info_.data(), (block_ + key).c_str(),
                                       reinterpret_cast<void**>(&value), &size)) {
      return {};
    }
    return Utf8(value);
  }

 private:
  std::vector<BYTE> info_;
  std::wstring block_;
};

}  // namespace

PluginLibrary::PluginLibrary(const std::string& path) {
  const std::wstring wide_path = Wide(path);
  handle_ = LoadLibraryW(wide_path.c_str());
  if (handle_ == nullptr) {
    error_ = "cannot load " + path + " (error " + std::to_string(GetLastError()) + ")";
    return;
  }
  // Unlike the Linux load, the names come from the version resource, so only NP_GetEntryPoints,
  // NP_Initialize and NP_Shutdown must be exported.
  if (Symbol("NP_GetEntryPoints") == nullptr || Symbol("NP_Initialize") == nullptr ||
      Symbol("NP_Shutdown") == nullptr) {
    error_ = "the module lacks a plug-in entry point";
    Unload();
    return;
  }
  VersionStrings version(wide_path);
  const std::string mime_type = version.Value(L"MIMEType");
  // The MIME type is the one entry required: without it the load fails and the module is unloaded,
  // because Browser::Open creates instances with the module's MIME type.
  if (mime_type.empty()) {
    error_ = "the module's version resource names no MIME type";
    Unload();
    return;
  }
  // Built into the same "type:extensions:name" shape as the Linux module reports, e.g. MIMEType
  // application/x-a, FileExtents a and FileOpenName A files give "application/x-a:a:A files";
  // missing entries leave empty fields.
  facts_.mime_description =
      mime_type + ":" + version.Value(L"FileExtents") + ":" + version.Value(L"FileOpenName");
  facts_.name = version.Value(L"ProductName");
  facts_.description = version.Value(L"FileDescription");
}

PluginLibrary::~PluginLibrary() {
  Unload();
}

void PluginLibrary::Unload() {
  if (handle_ != nullptr) FreeLibrary(static_cast<HMODULE>(handle_));
  handle_ = nullptr;
}

void* PluginLibrary::Symbol(const char* name) const {
  return handle_ ? reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name))
                 : nullptr;
}

NPError PluginLibrary::Initialize(NPNetscapeFuncs* browser, NPPluginFuncs* plugin) {
  auto entry_points = reinterpret_cast<NP_GetEntryPointsFunc>(Symbol("NP_GetEntryPoints"));
  // The plug-in's table is filled before the browser's is handed over, and an error from
  // NP_GetEntryPoints is returned without calling NP_Initialize.
  if (const NPError result = entry_points(plugin); result != NPERR_NO_ERROR) return result;
  return reinterpret_cast<NP_InitializeFunc>(Symbol("NP_Initialize"))(browser);
}

NPError PluginLibrary::Shutdown() {
  return reinterpret_cast<NP_ShutdownFunc>(Symbol("NP_Shutdown"))();
}

}  // namespace qvl::npapi_host
