// The interface declarations compile to the layout a browser passes (the
// header asserts sizes and offsets); here, that the entry points have the
// types the browser calls them through, and the record the module
// announces itself with.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <type_traits>

#include "hosts/npapi/npapi_types.h"
#include "hosts/npapi/version_record.h"

static_assert(std::is_same_v<decltype(&NP_Initialize), NP_InitializeFunc>);
static_assert(std::is_same_v<decltype(&NP_GetEntryPoints), NP_GetEntryPointsFunc>);
static_assert(std::is_same_v<decltype(&NP_Shutdown), NP_ShutdownFunc>);
static_assert(std::is_same_v<decltype(&NP_GetMIMEDescription), NP_GetMIMEDescriptionFunc>);
static_assert(std::is_same_v<decltype(&NP_GetValue), NP_GetValueFunc>);
// The class record: a version and twelve operations.
static_assert(sizeof(NPClass) == 8 + 12 * sizeof(void*));
static_assert(NP_CLASS_STRUCT_VERSION == 3);

namespace qvl::npapi {
namespace {

TEST(VersionRecord, CarriesEveryKeyOnce) {
  std::set<std::string> keys;
  for (const VersionEntry& e : VersionRecord()) EXPECT_TRUE(keys.insert(e.key).second) << e.key;
  EXPECT_EQ(keys, (std::set<std::string>{"MIMEType", "FileExtents", "FileOpenName",
                                         "FileDescription", "ProductName", "OriginalFilename",
                                         "FileVersion", "ProductVersion"}));
  EXPECT_STREQ(VersionValue("OriginalFilename"), "npQVLATM.so");
  EXPECT_STREQ(VersionValue("FileVersion"), "2, 2, 0, 1");
  EXPECT_STREQ(VersionValue("NoSuchKey"), "");
  EXPECT_STREQ(MimeDescription(), "application/QVL-Tellaro-plugin:rts:Tellaro");
}

}  // namespace
}  // namespace qvl::npapi
