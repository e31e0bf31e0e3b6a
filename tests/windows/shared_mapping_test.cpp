// The shared record's file mapping under Wine: private to the user when
// made, refused when planted open to others, and gone with its last handle.
#include "platform/win/shared_mapping.h"

#include <aclapi.h>
#include <gtest/gtest.h>
#include <sddl.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

namespace qvl {
namespace {

// A name of the test's own, so that runs and cases never meet.
std::wstring TestName(const char* test) {
  return L"Local\\FileMapTest." + std::wstring(test, test + std::strlen(test)) + L"." +
         std::to_wstring(GetCurrentProcessId());
}

std::array<uint8_t, 364> Record(uint8_t fill) {
  std::array<uint8_t, 364> record{};
  record.fill(fill);
  return record;
}

bool Exists(const std::wstring& name) {
  HANDLE mapping = OpenFileMappingW(FILE_MAP_READ, FALSE, name.c_str());
  if (mapping == nullptr) return false;
  CloseHandle(mapping);
  return true;
}

// A mapping somebody else planted under the name, with the given SDDL
// security, where "{user}" stands for the user's SID (empty: the default
// security of the creating process).
HANDLE Plant(const std::wstring& name, std::wstring sddl) {
  const std::string user = UserSid().Text();
  for (size_t at = sddl.find(L"{user}"); at != std::wstring::npos; at = sddl.find(L"{user}")) {
    sddl.replace(at, 6, std::wstring(user.begin(), user.end()));
  }
  SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, FALSE};
  if (!sddl.empty()) {
    EXPECT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(
        sddl.c_str(), SDDL_REVISION_1, &attributes.lpSecurityDescriptor, nullptr));
  }
  HANDLE mapping =
      CreateFileMappingW(INVALID_HANDLE_VALUE, &attributes, PAGE_READWRITE, 0, 1024, name.c_str());
  if (attributes.lpSecurityDescriptor != nullptr) LocalFree(attributes.lpSecurityDescriptor);
  EXPECT_NE(mapping, nullptr);
  return mapping;
}

TEST(SharedMapping, TheDefaultNameIsPerUserInTheSessionNamespace) {
  const std::wstring name = WinSharedStore::DefaultName();
  const std::wstring prefix = L"Local\\FileMap.S-1-";
  EXPECT_EQ(name.compare(0, prefix.size(), prefix), 0);
}

TEST(SharedMapping, AnotherStoreReadsWhatOneWrote) {
  const std::wstring name = TestName("RoundTrip");
  WinSharedStore writer(name);
  std::array<uint8_t, 364> record = Record(0x5A);
  EXPECT_TRUE(writer.Write(record));
  WinSharedStore reader(name);
  std::array<uint8_t, 364> read = Record(0);
  EXPECT_TRUE(reader.Read(read));
  EXPECT_EQ(read, record);
}

TEST(SharedMapping, NothingToReadBeforeAnyWrite) {
  WinSharedStore reader(TestName("Missing"));
  std::array<uint8_t, 364> read = Record(7);
  EXPECT_FALSE(reader.Read(read));
  EXPECT_EQ(read, Record(7));
}

TEST(SharedMapping, TheMadeMappingGrantsTheUserAlone) {
  const std::wstring name = TestName("Dacl");
  WinSharedStore store(name);
  ASSERT_TRUE(store.Write(Record(1)));
  HANDLE mapping = OpenFileMappingW(READ_CONTROL, FALSE, name.c_str());
  ASSERT_NE(mapping, nullptr);
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(GetSecurityInfo(mapping, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                            &dacl, nullptr, &descriptor),
            static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_NE(dacl, nullptr);
  ASSERT_EQ(dacl->AceCount, 1);
  void* entry = nullptr;
  ASSERT_TRUE(GetAce(dacl, 0, &entry));
  const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
  EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
  EXPECT_TRUE(EqualSid(const_cast<DWORD*>(&allowed->SidStart), UserSid().get()));
  LocalFree(descriptor);
  CloseHandle(mapping);
  EXPECT_TRUE(IsPrivateTo(mapping = OpenFileMappingW(READ_CONTROL, FALSE, name.c_str()),
                          SE_KERNEL_OBJECT, UserSid()));
  CloseHandle(mapping);
}

// Planted mappings the user may open but the store must neither read nor
// write: open to everybody, readable by the other users, with the default
// security (which lets the system and the administrators in too).
struct Planted {
  const char* name;
  const wchar_t* sddl;
};

class SharedMappingPlanted : public testing::TestWithParam<Planted> {};

TEST_P(SharedMappingPlanted, IsRefused) {
  const std::wstring name = TestName(GetParam().name);
  HANDLE planted = Plant(name, GetParam().sddl);
  ASSERT_NE(planted, nullptr);
  void* view = MapViewOfFile(planted, FILE_MAP_WRITE, 0, 0, 0);
  std::memset(view, 0x33, 364);
  UnmapViewOfFile(view);

  WinSharedStore store(name);
  std::array<uint8_t, 364> read = Record(0);
  EXPECT_FALSE(store.Read(read));
  EXPECT_EQ(read, Record(0));
  EXPECT_FALSE(store.Write(Record(0x44)));
  view = MapViewOfFile(planted, FILE_MAP_READ, 0, 0, 0);
  EXPECT_EQ(static_cast<uint8_t*>(view)[0], 0x33) << "the planted mapping was written";
  UnmapViewOfFile(view);
  CloseHandle(planted);
}

INSTANTIATE_TEST_SUITE_P(Mappings, SharedMappingPlanted,
                         testing::Values(Planted{"Everyone", L"O:{user}D:P(A;;GA;;;WD)"},
                                         Planted{"OtherUsersRead",
                                                 L"O:{user}D:P(A;;GA;;;{user})(A;;GR;;;BU)"},
                                         Planted{"DefaultSecurity", L""}));

TEST(SharedMapping, AMappingOwnedByAnotherAccountIsRefused) {
  const std::wstring name = TestName("OtherOwner");
  // Granting the user alone, but owned by the guests: only the owner is
  // wrong.
  HANDLE planted = Plant(name, L"O:BGD:P(A;;GA;;;{user})");
  ASSERT_NE(planted, nullptr);
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(GetSecurityInfo(planted, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                            nullptr, nullptr, &descriptor),
            static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_FALSE(EqualSid(owner, UserSid().get()));
  LocalFree(descriptor);

  WinSharedStore store(name);
  EXPECT_FALSE(store.Write(Record(0x44)));
  CloseHandle(planted);
}

TEST(SharedMapping, TheRecordLivesWhileAStoreHoldsItAndGoesWithTheLast) {
  const std::wstring name = TestName("Lifetime");
  {
    WinSharedStore first(name);
    ASSERT_TRUE(first.Write(Record(9)));
    {
      WinSharedStore second(name);
      std::array<uint8_t, 364> read = Record(0);
      ASSERT_TRUE(second.Read(read));
    }
    // The second store's handle is gone; the first still holds it.
    EXPECT_TRUE(Exists(name));
    WinSharedStore third(name);
    std::array<uint8_t, 364> read = Record(0);
    EXPECT_TRUE(third.Read(read));
    EXPECT_EQ(read, Record(9));
  }
  EXPECT_FALSE(Exists(name));
}

}  // namespace
}  // namespace qvl
