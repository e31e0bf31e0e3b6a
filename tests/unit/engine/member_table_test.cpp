/*
 * Tests the scripting member table and its dispatcher. The table tests check dispid range and
 * uniqueness, member counts, and that indexed names carry their digit. They also check that read
 * and write entries for one name sit together and that every entry has an operation. FindByName is
 * checked per host: ActiveX or NPAPI. SurfaceDispatch then calls members by name against one
 * CardSession and checks the values returned and the session fields changed.
 */
#include "hosts/surface/member_table.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "engine/card_session.h"

namespace qvl::surface {

// Makes gtest print Values by type and content when an expectation fails.
void PrintTo(const Value& v, std::ostream* os) {
  if (v.type == ValueType::kInt32)
    *os << "Int(" << v.number << ")";
  else if (v.type == ValueType::kText)
    *os << "Text(\"" << v.text << "\")";
  else
    *os << "Void";
}

namespace {

using enum MemberKind;

// Each (dispid, kind) pair appears once, and each method name once. A property name met a second
// time counts into `both`: 28 methods + 87 property names + 4 repeats = 119 entries.
TEST(MemberTable, ShapeOfTheInterface) {
  std::set<std::string> methods, properties;
  std::set<std::pair<int32_t, MemberKind>> ids;
  int both = 0;
  for (const Member& m : AllMembers()) {
    EXPECT_GE(m.dispid, 0x01);
    EXPECT_LE(m.dispid, 0x73);
    EXPECT_TRUE(ids.insert({m.dispid, m.kind}).second) << m.name;
    if (m.kind == kMethod) {
      EXPECT_TRUE(methods.insert(m.name).second) << m.name;
    } else if (!properties.insert(m.name).second) {
      ++both;
    }
  }
  EXPECT_EQ(AllMembers().size(), 119u);
  EXPECT_EQ(methods.size(), 28u);
  EXPECT_EQ(properties.size(), 87u);
  EXPECT_EQ(both, 4);  // ReaderName, ReaderType, ReaderInsert, TACLog5
}

TEST(MemberTable, IndexedMembersCarryTheirIndex) {
  for (const Member& m : AllMembers()) {
    // regex_match needs the whole name to match, so only a single trailing digit is taken. For
    // example "AccountNo3" must carry index 3.
    static const std::regex kIndexed(
        "(Reader|AccountNo|AuthInBankNo|AuthInAccountNo|TACLog)([0-9])");
    std::cmatch match;
    if (!std::regex_match(m.name, match, kIndexed)) continue;
    EXPECT_EQ(m.index, match[2].str()[0] - '0') << m.name;
  }
}

TEST(MemberTable, ReadMemberComesBeforeWriteMember) {
  const auto members = AllMembers();
  for (size_t i = 0; i + 1 < members.size(); ++i) {
    // When a write entry follows a same-named entry, that entry must be its read, sharing the same
    // dispid.
    if (members[i + 1].kind == kWrite && std::string(members[i].name) == members[i + 1].name) {
      EXPECT_EQ(members[i].kind, kRead);
      EXPECT_EQ(members[i].dispid, members[i + 1].dispid);
    }
  }
}

// Every member reaches an operation: nothing is left unbound.
TEST(MemberTable, EveryMemberIsBound) {
  for (const Member& m : AllMembers()) EXPECT_NE(m.op, nullptr) << m.name;
}

struct Availability {
  const char* name;
  MemberKind kind;
  bool activex;
  bool npapi;
};

class MemberAvailability : public testing::TestWithParam<Availability> {};

TEST_P(MemberAvailability, OfferedByTheRightHosts) {
  const Availability& a = GetParam();
  // Availability is checked per host bit; a null result means the member is not offered to that
  // host.
  EXPECT_EQ(FindByName(a.name, a.kind, kHostActiveX) != nullptr, a.activex);
  EXPECT_EQ(FindByName(a.name, a.kind, kHostNpapi) != nullptr, a.npapi);
}

INSTANTIATE_TEST_SUITE_P(Cases, MemberAvailability,
                         testing::Values(Availability{"test", kMethod, true, false},
                                         Availability{"ReaderType", kRead, true, false},
                                         Availability{"ReaderType", kWrite, true, true},
                                         Availability{"ReaderInsert", kRead, true, true},
                                         Availability{"ReaderInsert", kWrite, true, false},
                                         Availability{"TACLog5", kWrite, true, false},
                                         Availability{"TACLog5", kRead, true, true},
                                         Availability{"GetComVersion", kMethod, true, true},
                                         Availability{"getcomversion", kMethod, false, false},
                                         Availability{"ErrorInfo", kWrite, false, false},
                                         Availability{"nono", kRead, false, false},
                                         Availability{"Nonexistent", kMethod, false, false}));

class SurfaceDispatch : public testing::Test {
 protected:
  // Finds the member for the host and dispatches it on the shared session. A missing member fails
  // the test and returns Void instead of dispatching.
  Value Call(const char* name, MemberKind kind, std::vector<Value> args = {},
             int32_t host = kHostActiveX) {
    const Member* m = FindByName(name, kind, host);
    EXPECT_NE(m, nullptr) << name;
    if (m == nullptr) return Value::Void();
    CallContext call{session_, host, "", ""};
    return Dispatch(call, *m, args);
  }
  // A session with default ports and settings and no card, so only session fields are exercised.
  CardSession session_{SessionPorts{}, Settings{}};
};

// GetAtmCode returns 0 with three arguments or none. None of these methods change ErrorInfo.
TEST_F(SurfaceDispatch, VersionAndDoNothingMethods) {
  session_.ErrorInfo = "before";
  EXPECT_EQ(Call("GetComVersion", kMethod), Value::Text("2,2,0,1"));
  EXPECT_EQ(Call("GetAtmCode", kMethod, {Value::Text("a"), Value::Text("b"), Value::Text("c")}),
            Value::Int(0));
  EXPECT_EQ(Call("GetAtmCode", kMethod), Value::Int(0));
  EXPECT_EQ(Call("test", kMethod), Value::Int(0));
  EXPECT_EQ(session_.ErrorInfo, "before");
}

// Any integer written to ReaderType is stored and read back; 7 is kept as is.
TEST_F(SurfaceDispatch, ReaderTypeWriteIsUnchecked) {
  Call("ReaderType", kWrite, {Value::Int(7)});
  EXPECT_EQ(Call("ReaderType", kRead), Value::Int(7));
}

// NPAPI dispid 0x22 reaches both the write and the read of the reader name, so a value written
// through one is returned by the other.
TEST_F(SurfaceDispatch, SameDispidReadsAndWritesReaderName) {
  const Member* write = FindByDispid(0x22, kWrite, kHostNpapi);
  const Member* read = FindByDispid(0x22, kRead, kHostNpapi);
  ASSERT_TRUE(write && read);
  CallContext call{session_, kHostNpapi, "", ""};
  const Value args[] = {Value::Text("Virtual PCD 00 00")};
  Dispatch(call, *write, args);
  EXPECT_EQ(Dispatch(call, *read, {}), Value::Text("Virtual PCD 00 00"));
}

// Page writes to TACLog5 and ReaderInsert are dropped. ReaderInsert reads "Y" from
// ReaderInsertFlag.
TEST_F(SurfaceDispatch, IgnoredWritesLeaveTheValue) {
  session_.TACLog[5] = "from the card";
  session_.ReaderInsertFlag = true;
  Call("TACLog5", kWrite, {Value::Text("from the page")});
  Call("ReaderInsert", kWrite, {Value::Text("N")});
  EXPECT_EQ(Call("TACLog5", kRead), Value::Text("from the card"));
  EXPECT_EQ(Call("ReaderInsert", kRead), Value::Text("Y"));
}

// Each indexed name reads its own array slot. Unset slots read as zero-filled defaults: 16 zeros
// for accounts and 8 for banks.
TEST_F(SurfaceDispatch, IndexedPropertiesReadTheirElement) {
  session_.AccountNo[3] = "1234567890123456";
  session_.Reader[9] = "last";
  EXPECT_EQ(Call("AccountNo3", kRead), Value::Text("1234567890123456"));
  EXPECT_EQ(Call("AccountNo2", kRead), Value::Text("0000000000000000"));
  EXPECT_EQ(Call("Reader9", kRead), Value::Text("last"));
  EXPECT_EQ(Call("AuthInBankNo0", kRead), Value::Text("00000000"));
}

TEST_F(SurfaceDispatch, TransactionInputWrites) {
  Call("AccountNo", kWrite, {Value::Text("1234567890123456")});
  Call("PCode", kWrite, {Value::Text("2500")});
  // Writing with no argument sets PCode to the empty string.
  Call("PCode", kWrite, {});  // absent text: the input becomes absent
  Call("Amount", kWrite, {Value::Text("1500")});
  Call("AgentBankNo", kWrite, {Value::Text(std::string(5000, '9'))});
  Call("FdId", kWrite,
       {Value::Text(std::string("12\0"
                                "34",
                                5))});
  EXPECT_EQ(session_.AccountNoInput, "1234567890123456");
  EXPECT_EQ(session_.PCode, "");
  // Amount "1500" is stored as a 14-digit string ending in two extra zeros, and AmountValue is
  // 1500.
  EXPECT_EQ(session_.Amount, "00000000150000");
  EXPECT_EQ(session_.AmountValue, 1500);
  // The FdId text is cut at its embedded NUL, so "12\034" keeps "12".
  EXPECT_EQ(session_.FdId, "12");
  // The 5000-character AgentBankNo is kept whole.
  EXPECT_EQ(session_.AgentBankNo.size(), 5000u);
}

TEST_F(SurfaceDispatch, TwoHostObjectsShareTheSession) {
  // Writing through one host object is read back through another: both
  // reach the same session.
  Call("ReaderName", kWrite, {Value::Text("Shared")}, kHostActiveX);
  EXPECT_EQ(Call("ReaderName", kRead, {}, kHostNpapi), Value::Text("Shared"));
}

TEST_F(SurfaceDispatch, PropertyTypes) {
  // ReaderCount reads as an integer and ErrorInfo as text. On a fresh session CardChange reads "N"
  // and CardType 0.
  EXPECT_EQ(Call("ReaderCount", kRead).type, ValueType::kInt32);
  EXPECT_EQ(Call("ErrorInfo", kRead).type, ValueType::kText);
  EXPECT_EQ(Call("CardChange", kRead), Value::Text("N"));
  EXPECT_EQ(Call("CardType", kRead), Value::Int(0));
}

}  // namespace
}  // namespace qvl::surface
