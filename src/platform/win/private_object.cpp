/*
 * Reads the current user's SID from the process token, builds a security descriptor that grants
 * that SID alone full access, and checks that an existing object's owner and DACL admit nobody
 * else. UserSid keeps its own copy of the SID bytes, which PrivateSecurity and IsPrivateTo both
 * read. When that copy is empty, both refuse.
 */
#include "platform/win/private_object.h"

#include <aclapi.h>
#include <sddl.h>

namespace qvl {

UserSid::UserSid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return;
  DWORD size = 0;
  // This first call passes no buffer and only reports the size needed, so its failure is expected
  // and not checked.
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<BYTE> info(size);
  if (size != 0 && GetTokenInformation(token, TokenUser, info.data(), size, &size)) {
    const PSID sid = reinterpret_cast<TOKEN_USER*>(info.data())->User.Sid;
    if (IsValidSid(sid)) {
      const auto* begin = static_cast<const BYTE*>(sid);
      // The SID is copied out because it points into info, which is freed when the constructor
      // returns.
      bytes_.assign(begin, begin + GetLengthSid(sid));
    }
  }
  CloseHandle(token);
}

std::string UserSid::Text() const {
  if (!valid()) return {};
  char* text = nullptr;
  if (!ConvertSidToStringSidA(get(), &text)) return {};
  std::string result = text;
  LocalFree(text);
  return result;
}

PrivateSecurity::PrivateSecurity(const UserSid& user) {
  if (!user.valid()) return;
  // The buffer has room for the ACL header and exactly one allowed entry that carries the user's
  // SID.
  const DWORD acl_size = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(user.get());
  acl_.resize(acl_size);
  auto* acl = reinterpret_cast<ACL*>(acl_.data());
  ok_ = InitializeAcl(acl, acl_size, ACL_REVISION) &&
        AddAccessAllowedAce(acl, ACL_REVISION,
                            GENERIC_ALL | STANDARD_RIGHTS_ALL | SPECIFIC_RIGHTS_ALL, user.get()) &&
        InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) &&
        SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) &&
        // Owned by the user, not the token's default owner (the
        // administrators group, for an administrator's processes).
        SetSecurityDescriptorOwner(&descriptor_, user.get(), FALSE) &&
        SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
  // attributes_ points at the member descriptor_, which is why copying the class is deleted.
  attributes_.nLength = sizeof attributes_;
  attributes_.lpSecurityDescriptor = &descriptor_;
  attributes_.bInheritHandle = FALSE;
}

bool IsPrivateTo(HANDLE object, SE_OBJECT_TYPE type, const UserSid& user) {
  if (!user.valid()) return false;
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(object, type, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                      nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  // A null DACL, which grants everybody, fails here; an empty DACL skips the loop and passes,
  // since it grants nobody.
  bool private_to_user = owner != nullptr && EqualSid(owner, user.get()) && dacl != nullptr;
  for (DWORD i = 0; private_to_user && i < dacl->AceCount; ++i) {
    void* entry = nullptr;
    if (!GetAce(dacl, i, &entry)) {
      private_to_user = false;
      break;
    }
    const auto* header = static_cast<ACE_HEADER*>(entry);
    if (header->AceType == ACCESS_DENIED_ACE_TYPE) continue;  // a refusal grants nothing
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) {
      private_to_user = false;  // an entry we do not read: not ours to trust
      break;
    }
    const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
    // Every allowed entry must name the user. One entry for any other SID makes the result false
    // and ends the loop.
    private_to_user = EqualSid(const_cast<DWORD*>(&allowed->SidStart), user.get());
  }
  LocalFree(descriptor);
  return private_to_user;
}

}  // namespace qvl
