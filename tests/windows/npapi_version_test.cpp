// The version resource of the NPAPI module, read back as a browser on
// Windows reads it (GetFileVersionInfo, VerQueryValue): every entry of the
// version record under the resource's own translation, and the fixed
// file and product versions equal to the record's.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "hosts/npapi/version_record.h"

namespace qvl::npapi {
namespace {

// This program's version resource: the module's, linked in.
std::vector<BYTE> OwnVersionInfo() {
  wchar_t path[MAX_PATH];
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  DWORD ignored = 0;
  std::vector<BYTE> info(GetFileVersionInfoSizeW(path, &ignored));
  if (info.empty() || !GetFileVersionInfoW(path, 0, static_cast<DWORD>(info.size()), info.data()))
    info.clear();
  return info;
}

std::string Narrow(const wchar_t* text) {
  std::string out;
  for (; *text != L'\0'; ++text) out += static_cast<char>(*text);
  return out;
}

TEST(NpapiVersionResource, CarriesEveryEntryOfTheRecord) {
  std::vector<BYTE> info = OwnVersionInfo();
  ASSERT_FALSE(info.empty());
  struct Translation {
    WORD language;
    WORD code_page;
  }* translation = nullptr;
  UINT size = 0;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation",
                             reinterpret_cast<void**>(&translation), &size));
  ASSERT_GE(size, sizeof(Translation));
  wchar_t block[64];
  std::swprintf(block, 64, L"\\StringFileInfo\\%04x%04x\\", translation->language,
                translation->code_page);
  for (const VersionEntry& entry : VersionRecord()) {
    const std::wstring key = block + std::wstring(entry.key, entry.key + std::strlen(entry.key));
    wchar_t* value = nullptr;
    ASSERT_TRUE(VerQueryValueW(info.data(), key.c_str(), reinterpret_cast<void**>(&value), &size))
        << entry.key;
    EXPECT_EQ(Narrow(value), entry.value) << entry.key;
  }
}

TEST(NpapiVersionResource, FixedVersionsFollowTheRecord) {
  std::vector<BYTE> info = OwnVersionInfo();
  ASSERT_FALSE(info.empty());
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT size = 0;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &size));
  for (const auto& [key, ms, ls] :
       {std::tuple{"FileVersion", fixed->dwFileVersionMS, fixed->dwFileVersionLS},
        std::tuple{"ProductVersion", fixed->dwProductVersionMS, fixed->dwProductVersionLS}}) {
    char text[32];
    std::snprintf(text, sizeof text, "%u, %u, %u, %u", unsigned{HIWORD(ms)}, unsigned{LOWORD(ms)},
                  unsigned{HIWORD(ls)}, unsigned{LOWORD(ls)});
    EXPECT_STREQ(text, VersionValue(key)) << key;
  }
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));
}

}  // namespace
}  // namespace qvl::npapi
