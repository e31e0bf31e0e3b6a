/*
 * Checks the COM basics this host layer supplies by hand: BSTR allocation and its length prefix,
 * UTF-16 to UTF-8 conversion both ways with '?' for bad input, GUID parsing and its registry text,
 * VARIANT clearing, and the table slot of each interface function. The slot test matters because
 * containers built elsewhere call by slot number, so a function one place off would be reached as
 * the wrong function.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "hosts/activex/com/com_types.h"
#include "hosts/activex/com/interfaces.h"

namespace qvl::com {
namespace {

TEST(Bstr, LengthPrefixedWithATerminatorAndEmbeddedNuls) {
  const OLECHAR text[] = {u'a', u'\0', u'b'};
  BSTR s = SysAllocStringLen(text, 3);
  ASSERT_NE(s, nullptr);
  uint32_t prefix = 0;
  // The four bytes just before the characters hold the length; memcpy reads them without a
  // type-punned or unaligned access. For three UTF-16 units the prefix is 3 × 2 = 6.
  std::memcpy(&prefix, reinterpret_cast<char*>(s) - 4, 4);
  EXPECT_EQ(prefix, 6u);  // bytes, not characters
  EXPECT_EQ(SysStringLen(s), 3u);
  EXPECT_EQ(SysStringByteLen(s), 6u);
  // One terminator unit follows the counted characters even though the text itself holds a NUL.
  EXPECT_EQ(s[3], u'\0');
  // The embedded NUL survives conversion, so the expected string is built with an explicit length
  // of 3.
  EXPECT_EQ(Utf8FromBstr(s), std::string("a\0b", 3));
  SysFreeString(s);

  EXPECT_EQ(SysStringLen(nullptr), 0u);  // a null BSTR is the empty string
  EXPECT_EQ(Utf8FromBstr(nullptr), "");
  // Allocating from null yields null rather than an empty string, and freeing null must be
  // harmless.
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  SysFreeString(nullptr);
  BSTR copy = SysAllocString(u"copy");
  EXPECT_EQ(SysStringLen(copy), 4u);
  SysFreeString(copy);
}

TEST(Bstr, ConversionsNeverFailOnBadInput) {
  struct Case {
    const char* what;
    std::u16string wide;
    std::string narrow;
  };
  const Case both_ways[] = {
      {"ascii", u"https://bank.example/", "https://bank.example/"},
      {"two bytes", u"\u00e9", "\xC3\xA9"},
      {"three bytes", u"\u9801", "\xE9\xA0\x81"},
      {"surrogate pair", u"\U0001F600", "\xF0\x9F\x98\x80"},
  };
  // Each case round-trips: wide to UTF-8 and back gives the same text, including the four-byte
  // sequence of a surrogate pair.
  for (const Case& c : both_ways) {
    EXPECT_EQ(Utf8FromOle(c.wide.data(), c.wide.size()), c.narrow) << c.what;
    EXPECT_EQ(OleFromUtf8(c.narrow), c.wide) << c.what;
  }
  // The high surrogate 0xD800 and the low surrogate 0xDC00 are each unpaired, so each becomes one
  // '?' while the letters around them pass through.
  const char16_t lone[] = {u'a', 0xD800, u'b', 0xDC00};
  EXPECT_EQ(Utf8FromOle(lone, 4), "a?b?");
  // The literal is split so the hex escape stops at FF; written as one literal, \xFFb would take
  // the b as another hex digit.
  EXPECT_EQ(OleFromUtf8("a\xFF"
                        "b"),
            u"a?b");
  // Bad UTF-8 gives one '?' per byte: the cut two-byte sequence yields two, and the three-byte
  // encoded surrogate below yields three.
  EXPECT_EQ(OleFromUtf8("\xE9\xA0"), u"??");       // cut sequence
  EXPECT_EQ(OleFromUtf8("\xC0\xAF"), u"??");       // overlong
  EXPECT_EQ(OleFromUtf8("\xED\xA0\x80"), u"???");  // encoded surrogate
}

TEST(Guid, ParsesAndWritesTheRegistryForm) {
  // MakeGuid is constexpr, so the field checks below run at compile time; Data4 holds the last two
  // groups as eight bytes, the first 0x8A and the last 0x02.
  constexpr GUID g = MakeGuid("5E0C2B7A-9D41-4F63-8A27-C1B4D6E9F302");
  static_assert(g.Data1 == 0x5E0C2B7A && g.Data2 == 0x9D41 && g.Data3 == 0x4F63);
  static_assert(g.Data4[0] == 0x8A && g.Data4[7] == 0x02);
  EXPECT_EQ(GuidText(g), "{5E0C2B7A-9D41-4F63-8A27-C1B4D6E9F302}");
  // Parsing accepts braces and lowercase hex and yields a value equal to the uppercase constant.
  EXPECT_EQ(ParseGuid("{5e0c2b7a-9d41-4f63-8a27-c1b4d6e9f302}"), g);
  // Rejected in turn: empty text, an unclosed brace, no dashes, a non-hex digit and a wrong
  // separator.
  for (const char* bad :
       {"", "{5E0C2B7A-9D41-4F63-8A27-C1B4D6E9F302", "5E0C2B7A9D414F638A27C1B4D6E9F302",
        "5E0C2B7A-9D41-4F63-8A27-C1B4D6E9F30G", "{5E0C2B7A-9D41-4F63-8A27+C1B4D6E9F302}"})
    EXPECT_EQ(ParseGuid(bad), std::nullopt) << bad;
  EXPECT_EQ(GuidText(IID_IDispatch), "{00020400-0000-0000-C000-000000000046}");
}

TEST(Variant, ClearFreesWhatItOwns) {
  VARIANT v;
  VariantInit(&v);
  EXPECT_EQ(v.vt, VT_EMPTY);
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(u"owned");
  EXPECT_EQ(VariantClear(&v), S_OK);  // the sanitizer build catches a leak here
  // Clearing leaves the variant empty with a null string pointer.
  EXPECT_EQ(v.vt, VT_EMPTY);
  EXPECT_EQ(v.bstrVal, nullptr);
}

// The slot a virtual function occupies, from its pointer to member (the C++
// ABI stores one more than its byte offset in the table).
template <typename F>
size_t SlotOf(F member) {
  // Worked case on a 64-bit build: Release is the third entry at byte offset 16, stored as 17, and
  // (17 − 1) / 8 gives slot 2.
  uintptr_t raw = 0;
  std::memcpy(&raw, &member, sizeof raw);
  return (raw - 1) / sizeof(void*);
}

// Containers and controls built elsewhere call by slot number: each of these
// must sit where COM puts it.
TEST(Interfaces, FunctionsSitInTheirComSlots) {
  struct Case {
    const char* what;
    size_t slot, expected;
  };
  // The expected numbers follow the COM layouts, with the three IUnknown slots first;
  // IDispatch::Invoke at 6, for example, comes after QueryInterface, AddRef, Release,
  // GetTypeInfoCount, GetTypeInfo and GetIDsOfNames.
  const Case cases[] = {
      {"IUnknown::Release", SlotOf(&IUnknown::Release), 2},
      {"IClassFactory::CreateInstance", SlotOf(&IClassFactory::CreateInstance), 3},
      {"IClassFactory::LockServer", SlotOf(&IClassFactory::LockServer), 4},
      {"IDispatch::GetIDsOfNames", SlotOf(&IDispatch::GetIDsOfNames), 5},
      {"IDispatch::Invoke", SlotOf(&IDispatch::Invoke), 6},
      {"IStream::Read", SlotOf(&IStream::Read), 3},
      {"IStream::Write", SlotOf(&IStream::Write), 4},
      {"IStream::Clone", SlotOf(&IStream::Clone), 13},
      {"IPersistStreamInit::Load", SlotOf(&IPersistStreamInit::Load), 5},
      {"IPersistStreamInit::InitNew", SlotOf(&IPersistStreamInit::InitNew), 8},
      {"IMoniker::GetDisplayName", SlotOf(&IMoniker::GetDisplayName), 20},
      {"IMoniker::IsSystemMoniker", SlotOf(&IMoniker::IsSystemMoniker), 22},
      {"IOleClientSite::GetMoniker", SlotOf(&IOleClientSite::GetMoniker), 4},
      {"IOleObject::SetClientSite", SlotOf(&IOleObject::SetClientSite), 3},
      {"IOleObject::SetExtent", SlotOf(&IOleObject::SetExtent), 17},
      {"IOleObject::GetMiscStatus", SlotOf(&IOleObject::GetMiscStatus), 22},
      {"IOleObject::SetColorScheme", SlotOf(&IOleObject::SetColorScheme), 23},
      {"IViewObject::Draw", SlotOf(&IViewObject::Draw), 3},
      {"IViewObject2::GetExtent", SlotOf(&IViewObject2::GetExtent), 9},
      {"IObjectSafety::GetInterfaceSafetyOptions",
       SlotOf(&IObjectSafety::GetInterfaceSafetyOptions), 3},
      {"IObjectSafety::SetInterfaceSafetyOptions",
       SlotOf(&IObjectSafety::SetInterfaceSafetyOptions), 4},
  };
  for (const Case& c : cases) EXPECT_EQ(c.slot, c.expected) << c.what;
}

}  // namespace
}  // namespace qvl::com
