// The browser host's protocol without a browser: one message in, one reply
// out, on a card session over the scripted PC/SC double.
#include "hosts/browser/host_protocol.h"

#include <gtest/gtest.h>
#include <json-glib/json-glib.h>

#include <memory>
#include <string>

#include "engine/card_session.h"
#include "scripted_session.h"

namespace qvl::browser {
namespace {

constexpr char kHello[] = R"({"type":"hello","protocol":"1.0","version":"0.1.0"})";

// A reply, parsed for the test to look at.
class Reply {
 public:
  explicit Reply(const std::string& text) : parser_(json_parser_new(), g_object_unref) {
    EXPECT_TRUE(json_parser_load_from_data(parser_.get(), text.c_str(), -1, nullptr)) << text;
    root_ = json_node_get_object(json_parser_get_root(parser_.get()));
  }
  std::string Str(const char* name) const {
    const char* value = json_object_get_string_member_with_default(root_, name, "");
    return value;
  }
  int64_t Int(const char* name) const {
    return json_object_get_int_member_with_default(root_, name, -1);
  }
  bool HasChanged(const char* name) const {
    return json_object_has_member(root_, "changed") &&
           json_object_has_member(json_object_get_object_member(root_, "changed"), name);
  }
  std::string Changed(const char* name) const {
    JsonObject* changed = json_object_get_object_member(root_, "changed");
    return json_object_get_string_member_with_default(changed, name, "");
  }
  size_t ChangedCount() const {
    return json_object_has_member(root_, "changed")
               ? json_object_get_size(json_object_get_object_member(root_, "changed"))
               : 0;
  }

 private:
  std::unique_ptr<JsonParser, decltype(&g_object_unref)> parser_;
  JsonObject* root_ = nullptr;
};

class HostProtocolTest : public testing_support::ScriptedSessionTest {
 protected:
  HostProtocol& Greeted() {
    protocol_.emplace(NewSession(), "bank.example");
    EXPECT_EQ(Reply(protocol_->Handle(kHello)).Str("type"), "hello");
    return *protocol_;
  }
  std::optional<HostProtocol> protocol_;
};

TEST_F(HostProtocolTest, HandshakeTellsProtocolAndVersionAndRefusesAnotherMajor) {
  protocol_.emplace(NewSession(), "bank.example");
  const Reply early(protocol_->Handle(
      R"({"type":"call","id":1,"origin":"https://atm.bank.example","op":"call","member":"GetComVersion"})"));
  EXPECT_EQ(early.Str("code"), "not-ready");
  const Reply other(protocol_->Handle(R"({"type":"hello","protocol":"2.0","version":"9"})"));
  EXPECT_EQ(other.Str("type"), "error");
  EXPECT_EQ(other.Str("code"), "version-mismatch");
  EXPECT_NE(other.Str("message").find("2.0"), std::string::npos);
  const Reply hello(protocol_->Handle(kHello));
  EXPECT_EQ(hello.Str("type"), "hello");
  EXPECT_EQ(hello.Str("protocol"), "1.0");
  EXPECT_EQ(hello.Str("version"), "2.2.0.1");
}

TEST_F(HostProtocolTest, CallsReadsAndWritesReachTheMembers) {
  HostProtocol& host = Greeted();
  const Reply version(host.Handle(R"({"type":"call","id":1,"origin":"https://atm.bank.example",
      "op":"call","member":"GetComVersion"})"));
  EXPECT_EQ(version.Str("type"), "result");
  EXPECT_EQ(version.Int("id"), 1);
  EXPECT_EQ(version.Str("value"), "2,2,0,1");
  // The first reply to a client carries every readable property.
  EXPECT_TRUE(version.HasChanged("ErrorInfo"));
  EXPECT_TRUE(version.HasChanged("AccountNo7"));

  // A write that travels with a call, a number written to a text, a read.
  const Reply write(host.Handle(R"({"type":"call","id":2,"origin":"https://atm.bank.example",
      "op":"set","member":"ReaderName","args":["Virtual PCD 00 00"],"writes":[["PCode",2590]]})"));
  EXPECT_EQ(write.Str("type"), "result");
  EXPECT_EQ(session_->ReaderName, "Virtual PCD 00 00");
  EXPECT_EQ(session_->PCode, "2590");
  EXPECT_EQ(write.Changed("ReaderName"), "Virtual PCD 00 00");
  EXPECT_EQ(write.ChangedCount(), 1u) << "only what changed";
  const Reply read(host.Handle(R"({"type":"call","id":3,"origin":"https://atm.bank.example",
      "op":"get","member":"ReaderName"})"));
  EXPECT_EQ(read.Str("value"), "Virtual PCD 00 00");
  EXPECT_EQ(read.ChangedCount(), 0u);

  // Another client learns the whole state on its first reply.
  const Reply other(host.Handle(R"({"type":"call","id":4,"origin":"https://atm.bank.example",
      "client":"tab-2","op":"snapshot"})"));
  EXPECT_EQ(other.Changed("ReaderName"), "Virtual PCD 00 00");
}

TEST_F(HostProtocolTest, AnotherOriginIsRefusedForEveryKindOfMember) {
  HostProtocol& host = Greeted();
  session_->ReaderName = "kept";
  for (const char* origin :
       {"https://evil.example", "http://atm.bank.example", "https://bank.example.evil.test",
        "https://evil.test/?https://atm.bank.example", ""}) {
    SCOPED_TRACE(origin);
    const std::string o = origin;
    const Reply call(host.Handle(
        R"({"type":"call","id":1,"op":"call","member":"ConnectCard","origin":")" + o + R"("})"));
    EXPECT_EQ(call.Int("value"), 5004);
    EXPECT_EQ(call.Changed("ErrorInfo"), "IE Url No Support! (5004)");
    EXPECT_EQ(call.ChangedCount(), 1u) << "nothing of the session is read";
    const Reply get(host.Handle(
        R"({"type":"call","id":2,"op":"get","member":"ReaderName","origin":")" + o + R"("})"));
    EXPECT_EQ(get.Str("code"), "origin-refused");
    const Reply set(host.Handle(
        R"({"type":"call","id":3,"op":"set","member":"ReaderName","args":["x"],"origin":")" + o +
        R"("})"));
    EXPECT_EQ(set.Str("code"), "origin-refused");
    const Reply with_write(host.Handle(
        R"({"type":"call","id":4,"op":"call","member":"GetComVersion","writes":[["ReaderName","y"]],"origin":")" +
        o + R"("})"));
    EXPECT_EQ(with_write.Int("value"), 5004);
  }
  EXPECT_EQ(session_->ReaderName, "kept") << "nothing written";
  EXPECT_EQ(session_->ErrorInfo, "") << "nothing recorded in the session";
}

TEST_F(HostProtocolTest, MalformedMessagesGetAClearErrorAndTheHostGoesOn) {
  HostProtocol& host = Greeted();
  struct Case {
    const char* message;
    const char* code;
  };
  const Case cases[] = {
      {"{not json", "malformed"},
      {"[1,2]", "malformed"},
      {R"({"id":1})", "malformed"},
      {R"({"type":"dance","id":1})", "malformed"},
      {R"({"type":"call","origin":"https://atm.bank.example","op":"call","member":"GetComVersion"})",
       "malformed"},
      {R"({"type":"call","id":1,"op":"call","member":"GetComVersion"})", "malformed"},
      {R"({"type":"call","id":1,"origin":"https://atm.bank.example","op":"jump","member":"X"})",
       "malformed"},
      {R"({"type":"call","id":1,"origin":"https://atm.bank.example","op":"call","member":"NoSuchMember"})",
       "unknown-member"},
      {R"({"type":"call","id":1,"origin":"https://atm.bank.example","op":"set","member":"ErrorInfo","args":["x"]})",
       "wrong-kind"},
      {R"({"type":"call","id":1,"origin":"https://atm.bank.example","op":"get","member":"SessionKey"})",
       "wrong-kind"},
      {R"({"type":"call","id":1,"origin":"https://atm.bank.example","op":"call","member":"VerifyPIN","args":"1234"})",
       "bad-arguments"},
      {R"({"type":"call","id":1,"origin":"https://atm.bank.example","op":"call","member":"VerifyPIN","args":["1","2"]})",
       "bad-arguments"},
      {R"({"type":"call","id":1,"origin":"https://atm.bank.example","op":"call","member":"VerifyPIN","args":[{"pin":1}]})",
       "bad-arguments"},
      {R"({"type":"call","id":1,"origin":"https://atm.bank.example","op":"set","member":"PCode"})",
       "bad-arguments"},
      {R"({"type":"call","id":1,"origin":"https://atm.bank.example","op":"call","member":"GetComVersion","writes":[["Nope","x"]]})",
       "unknown-member"},
      {R"({"type":"call","id":1,"origin":"https://atm.bank.example","op":"call","member":"GetComVersion","writes":["PCode"]})",
       "bad-arguments"},
  };
  for (const Case& c : cases) {
    const Reply reply(host.Handle(c.message));
    EXPECT_EQ(reply.Str("type"), "error") << c.message;
    EXPECT_EQ(reply.Str("code"), c.code) << c.message;
    EXPECT_FALSE(reply.Str("message").empty()) << c.message;
  }
  EXPECT_EQ(Reply(HostProtocol::TooLargeReply()).Str("code"), "too-large");
  // Still serving.
  const Reply after(host.Handle(R"({"type":"call","id":9,"origin":"https://atm.bank.example",
      "op":"call","member":"GetComVersion"})"));
  EXPECT_EQ(after.Str("value"), "2,2,0,1");
  EXPECT_EQ(session_->PCode, "") << "a refused message wrote nothing";
}

TEST_F(HostProtocolTest, ArgumentsConvertAsTheNpapiShellConvertsThem) {
  HostProtocol& host = Greeted();
  struct Case {
    const char* json;
    const char* stored;
  };
  const Case cases[] = {{R"("2590")", "2590"}, {"2590", "2590"}, {"12.5", "12.5"},
                        {"1e21", "1e+21"},     {"true", ""},     {"null", ""}};
  for (const Case& c : cases) {
    session_->PCode = "before";
    const Reply reply(host.Handle(
        std::string(
            R"({"type":"call","id":1,"origin":"https://atm.bank.example","op":"set","member":"PCode","args":[)") +
        c.json + "]}"));
    EXPECT_EQ(reply.Str("type"), "result") << c.json;
    EXPECT_EQ(session_->PCode, c.stored) << c.json;
  }
  // A number property takes an integral number.
  Reply(host.Handle(
      R"({"type":"call","id":2,"origin":"https://atm.bank.example","op":"set","member":"ReaderType","args":[3]})"));
  EXPECT_EQ(session_->ReaderType, 3);
}

}  // namespace
}  // namespace qvl::browser
