// The browser host's protocol without a browser: one message in, one reply
// out, on a card session over the scripted PC/SC double.
#include "hosts/browser/host_protocol.h"

#include <gtest/gtest.h>
#include <json-glib/json-glib.h>

#include <memory>
#include <optional>
#include <string>

#include "engine/card_session.h"
#include "scripted_session.h"

namespace qvl::browser {
namespace {

// The greeting the tests send before any call: protocol "1.0" is the major the host accepts, and
// the host answers with its own version, not this "0.1.0".
constexpr char kHello[] = R"({"type":"hello","protocol":"1.0","version":"0.1.0"})";

// A reply, parsed for the test to look at.
class Reply {
 public:
  // The parser owns the parsed tree and root_ points into it, so a Reply's accessors work only
  // while the Reply lives; a reply that fails to parse fails the test and prints the text.
  explicit Reply(const std::string& text) : parser_(json_parser_new(), g_object_unref) {
    EXPECT_TRUE(json_parser_load_from_data(parser_.get(), text.c_str(), -1, nullptr)) << text;
    root_ = json_node_get_object(json_parser_get_root(parser_.get()));
  }
  // Absent members read as "", so a missing field fails an equality check with a readable value
  // instead of a null.
  std::string Str(const char* name) const {
    const char* value = json_object_get_string_member_with_default(root_, name, "");
    return value;
  }
  // A missing member reads as -1, which no test expects as an id or value.
  int64_t Int(const char* name) const {
    return json_object_get_int_member_with_default(root_, name, -1);
  }
  // Checks that "changed" exists before looking inside it, so a reply without that object simply
  // reports false.
  bool HasChanged(const char* name) const {
    return json_object_has_member(root_, "changed") &&
           json_object_has_member(json_object_get_object_member(root_, "changed"), name);
  }
  // Meant for replies that carry "changed"; a missing name inside it reads as "".
  std::string Changed(const char* name) const {
    JsonObject* changed = json_object_get_object_member(root_, "changed");
    return json_object_get_string_member_with_default(changed, name, "");
  }
  // A reply without a "changed" object counts as 0, the same as an empty one.
  size_t ChangedCount() const {
    return json_object_has_member(root_, "changed")
               ? json_object_get_size(json_object_get_object_member(root_, "changed"))
               : 0;
  }

 private:
  // Owns the parser through g_object_unref; root_ is borrowed from it and is not freed separately.
  std::unique_ptr<JsonParser, decltype(&g_object_unref)> parser_;
  JsonObject* root_ = nullptr;
};

// Uses NewSession() to build protocols and session_ to inspect or preset the session's properties.
class HostProtocolTest : public testing_support::ScriptedSessionTest {
 protected:
  // Calls before the handshake get "not-ready", so most tests start here: a fresh protocol for
  // "bank.example", greeted once.
  HostProtocol& Greeted() {
    protocol_.emplace(NewSession(), "bank.example");
    EXPECT_EQ(Reply(protocol_->Handle(kHello)).Str("type"), "hello");
    return *protocol_;
  }
  // Optional so a test can rebuild the protocol with other settings over the same session.
  std::optional<HostProtocol> protocol_;
};

// The order matters: a call before any hello is refused, a hello of another major is refused, and
// a correct hello afterwards still succeeds, so a refused hello does not end the host.
TEST_F(HostProtocolTest, HandshakeTellsProtocolAndVersionAndRefusesAnotherMajor) {
  protocol_.emplace(NewSession(), "bank.example");
  const Reply early(protocol_->Handle(
      R"({"type":"call","id":1,"origin":"https://atm.bank.example","op":"call","member":"GetComVersion"})"));
  EXPECT_EQ(early.Str("code"), "not-ready");
  const Reply other(protocol_->Handle(R"({"type":"hello","protocol":"2.0","version":"9"})"));
  EXPECT_EQ(other.Str("type"), "error");
  EXPECT_EQ(other.Str("code"), "version-mismatch");
  // The refusal message names the major that was offered.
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
  // The same version as the hello reply, written with commas.
  EXPECT_EQ(version.Str("value"), "2,2,0,1");
  // The first reply to a client carries every readable property.
  EXPECT_TRUE(version.HasChanged("ErrorInfo"));
  EXPECT_TRUE(version.HasChanged("AccountNo7"));

  // A write that travels with a call, a number written to a text, a read.
  const Reply write(host.Handle(R"({"type":"call","id":2,"origin":"https://atm.bank.example",
      "op":"set","member":"ReaderName","args":["Virtual PCD 00 00"],"writes":[["PCode",2590]]})"));
  // In one message, "args" sets ReaderName and "writes" sets PCode before the call's reply is
  // built.
  EXPECT_EQ(write.Str("type"), "result");
  EXPECT_EQ(session_->ReaderName, "Virtual PCD 00 00");
  // The JSON number 2590 is stored in a text property as the text "2590".
  EXPECT_EQ(session_->PCode, "2590");
  EXPECT_EQ(write.Changed("ReaderName"), "Virtual PCD 00 00");
  // Exactly one entry is expected, ReaderName; PCode is not listed although it was written.
  EXPECT_EQ(write.ChangedCount(), 1u) << "only what changed";
  const Reply read(host.Handle(R"({"type":"call","id":3,"origin":"https://atm.bank.example",
      "op":"get","member":"ReaderName"})"));
  EXPECT_EQ(read.Str("value"), "Virtual PCD 00 00");
  // Nothing moved since this client's last reply, so a plain read reports no changes.
  EXPECT_EQ(read.ChangedCount(), 0u);

  // Another client learns the whole state on its first reply.
  const Reply other(host.Handle(R"({"type":"call","id":4,"origin":"https://atm.bank.example",
      "client":"tab-2","op":"snapshot"})"));
  // Messages without "client" count as one client; "tab-2" is new, so its first reply carries the
  // ReaderName set earlier.
  EXPECT_EQ(other.Changed("ReaderName"), "Virtual PCD 00 00");
}

// Each origin here is refused for every kind of member: for a call, the reply is a result with
// value 5004 and only ErrorInfo; for get and set, it is an "origin-refused" error.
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
    // ErrorInfo is the only entry, so no session property is read back for a refused page.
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
    // A call that carries writes is refused like any other call, and its writes are dropped.
    EXPECT_EQ(with_write.Int("value"), 5004);
  }
  EXPECT_EQ(session_->ReaderName, "kept") << "nothing written";
  // The refusal shows only in the reply; the session's own ErrorInfo stays empty.
  EXPECT_EQ(session_->ErrorInfo, "") << "nothing recorded in the session";
}

TEST_F(HostProtocolTest, MalformedMessagesGetAClearErrorAndTheHostGoesOn) {
  HostProtocol& host = Greeted();
  struct Case {
    const char* message;
    const char* code;
  };
  // Codes by cause: unparsable or non-object input, missing or unknown type, a missing id or
  // origin, or an unknown op gives "malformed"; a name the host lacks gives "unknown-member"; a
  // set of a read-only property or a get of a non-readable one gives "wrong-kind"; args that are
  // not an array, have the wrong count or type, or are missing, and writes that are not pairs give
  // "bad-arguments".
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
  // TooLargeReply is static and needs no message; with none, it still carries the "too-large"
  // code.
  EXPECT_EQ(Reply(HostProtocol::TooLargeReply()).Str("code"), "too-large");
  // Still serving.
  const Reply after(host.Handle(R"({"type":"call","id":9,"origin":"https://atm.bank.example",
      "op":"call","member":"GetComVersion"})"));
  EXPECT_EQ(after.Str("value"), "2,2,0,1");
  // The malformed cases included writes and sets of PCode; it stays empty, so none was applied.
  EXPECT_EQ(session_->PCode, "") << "a refused message wrote nothing";
}

TEST_F(HostProtocolTest, ArgumentsConvertAsTheNpapiShellConvertsThem) {
  HostProtocol& host = Greeted();
  struct Case {
    const char* json;
    const char* stored;
  };
  // Strings are kept as they are, whole numbers lose no digits, 12.5 stays 12.5, 1e21 becomes
  // "1e+21", and true and null store an empty text.
  const Case cases[] = {{R"("2590")", "2590"}, {"2590", "2590"}, {"12.5", "12.5"},
                        {"1e21", "1e+21"},     {"true", ""},     {"null", ""}};
  for (const Case& c : cases) {
    // Reset on each pass so that an empty result proves the set replaced the value rather than
    // skipping it.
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
  // ReaderType takes the JSON number 3 as the integer 3.
  EXPECT_EQ(session_->ReaderType, 3);
}

// A call message from the bank's page with the given tail of members.
std::string BankCall(int id, const std::string& rest) {
  return R"({"type":"call","id":)" + std::to_string(id) +
         R"(,"origin":"https://atm.bank.example",)" + rest + "}";
}

// An origin is scheme, host and port: the bank's host at another port is
// another site (another service, another operator), unless the settings
// name that port with the domain.
TEST_F(HostProtocolTest, AnotherPortOfTheBanksHostIsAnotherOrigin) {
  HostProtocol& host = Greeted();
  // With the setting "bank.example" and no port, any explicit port is refused, including 0 and a
  // port on bank.example itself.
  for (const char* origin : {"https://atm.bank.example:8443", "https://atm.bank.example:0",
                             "https://bank.example:444"}) {
    SCOPED_TRACE(origin);
    const std::string o = origin;
    const Reply call(host.Handle(
        R"({"type":"call","id":1,"op":"call","member":"ConnectCard","origin":")" + o + R"("})"));
    EXPECT_EQ(call.Int("value"), 5004);
    const Reply get(host.Handle(
        R"({"type":"call","id":2,"op":"get","member":"ReaderName","origin":")" + o + R"("})"));
    EXPECT_EQ(get.Str("code"), "origin-refused");
  }
  // The same host with no port in the origin is still served.
  EXPECT_EQ(Reply(host.Handle(BankCall(3, R"("op":"get","member":"ReaderName")"))).Str("type"),
            "result")
      << "the default port is the bank's";

  // The settings name the bank's port: that port alone is the bank's.
  protocol_.emplace(*session_, "bank.example:8443");
  // The hello reply is discarded; this protocol reuses the existing session instead of a new one.
  protocol_->Handle(kHello);
  // Goes through protocol_, which now holds the protocol built with the ":8443" setting.
  const auto get_from = [this](const std::string& origin) {
    return Reply(protocol_->Handle(R"({"type":"call","id":4,"op":"get","member":"ReaderName",)"
                                   R"("origin":")" +
                                   origin + R"("})"));
  };
  EXPECT_EQ(get_from("https://atm.bank.example:8443").Str("type"), "result");
  EXPECT_EQ(get_from("https://atm.bank.example").Str("code"), "origin-refused");
  // Once the setting names 8443, an origin with no port and one with explicit 443 are both
  // refused.
  EXPECT_EQ(get_from("https://atm.bank.example:443").Str("code"), "origin-refused");
}

// The extension matches replies by id: a call whose reply has no id would
// wait for ever.
TEST_F(HostProtocolTest, EveryCallWhoseIdCanBeReadIsAnsweredWithIt) {
  HostProtocol& host = Greeted();
  // A lone surrogate (what JSON.stringify writes for half of a pair)
  // reads as U+FFFD, as a browser shows it.
  struct Surrogate {
    const char* json;
    const char* stored;
  };
  // Each lone surrogate, at the start, in the middle, before a valid pair, or before an escaped
  // letter, is written through "writes"; the call must still succeed and keep id 11.
  for (const Surrogate& c : {Surrogate{R"("\ud83d")", "\xEF\xBF\xBD"},
                             Surrogate{R"("a\uDC00b")",
                                       "a\xEF\xBF\xBD"
                                       "b"},
                             Surrogate{R"("\ud83dA")",
                                       "\xEF\xBF\xBD"
                                       "A"},
                             Surrogate{R"("\ud83d\ud83d\ude00")", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
                             Surrogate{R"("\ud83d\u0041")",
                                       "\xEF\xBF\xBD"
                                       "A"}}) {
    const Reply reply(host.Handle(BankCall(
        11, std::string(R"("op":"call","member":"GetComVersion","writes":[["AccountName",)") +
                c.json + "]]")));
    EXPECT_EQ(reply.Str("type"), "result") << c.json;
    EXPECT_EQ(reply.Int("id"), 11) << c.json;
    EXPECT_EQ(session_->AccountName, c.stored) << c.json;
  }
  // Whatever goes wrong after the id, the error names the call.
  for (const std::string& broken :
       {std::string(R"({"type":"call","id":12,"origin":"https://atm.bank.example","op":)"),
        std::string(R"({"type":"call","id":12,"member":"\ud800","member":"x"})"),
        std::string(R"({"type":"call","id":12,"origin":"https://atm.bank.example","op":"call",)"
                    R"("member":"GetComVersion","args":["\u12"]})")}) {
    const Reply reply(host.Handle(broken));
    EXPECT_EQ(reply.Str("code"), "malformed") << broken;
    EXPECT_EQ(reply.Int("id"), 12) << broken;
  }
  // Given only the start of an oversized message, cut inside the origin, TooLargeReply still finds
  // id 13.
  EXPECT_EQ(
      Reply(HostProtocol::TooLargeReply(R"({"type":"call","id":13,"origin":"https://)")).Int("id"),
      13);
  // The host's own texts stay valid UTF-8 whatever the page sent.
  const std::string unknown =
      host.Handle(BankCall(14, R"("op":"call","member":"\ud800\udbff\udc00x")"));
  // The member name, with lone and paired surrogates, is echoed in the error text; the whole reply
  // must still validate as UTF-8 and parse.
  EXPECT_TRUE(g_utf8_validate(unknown.data(), static_cast<gssize>(unknown.size()), nullptr))
      << unknown;
  EXPECT_EQ(Reply(unknown).Str("code"), "unknown-member");
  EXPECT_EQ(Reply(unknown).Int("id"), 14);
}

// Not reachable from a browser (the extension writes these fields), but a
// message means one thing only: a NUL does not cut a name, a key is not
// named twice, an id comes back as it was sent.
TEST_F(HostProtocolTest, NulsInNamesRepeatedKeysAndUnsafeIdsAreRefused) {
  HostProtocol& host = Greeted();
  session_->ReaderName = "kept";
  // NULs inside origin, member, client, a write's name, and type; a repeated origin; repeated
  // args; and a repeated key inside a written object value.
  const std::string refused[] = {
      R"({"type":"call","id":1,"origin":"https://atm.bank.example\u0000.evil.com","op":"set","member":"ReaderName","args":["x"]})",
      R"({"type":"call","id":1,"origin":"https://atm.bank.example","op":"call","member":"GetComVersion\u0000junk"})",
      R"({"type":"call","id":1,"origin":"https://atm.bank.example","client":"tab-1\u0000x","op":"set","member":"ReaderName","args":["x"]})",
      R"({"type":"call","id":1,"origin":"https://atm.bank.example","op":"call","member":"GetComVersion","writes":[["ReaderName\u0000x","x"]]})",
      R"({"type":"call\u0000","id":1,"origin":"https://atm.bank.example","op":"call","member":"GetComVersion"})",
      R"({"type":"call","id":1,"origin":"https://evil.example","origin":"https://atm.bank.example","op":"set","member":"ReaderName","args":["x"]})",
      R"({"type":"call","id":1,"origin":"https://atm.bank.example","op":"set","member":"ReaderName","args":["x"],"args":["y"]})",
      R"({"type":"call","id":1,"origin":"https://atm.bank.example","op":"call","member":"GetComVersion","writes":[["ReaderName",{"a":1,"a":2}]]})",
  };
  for (const std::string& message : refused) {
    const Reply reply(host.Handle(message));
    EXPECT_EQ(reply.Str("code"), "malformed") << message;
    // Every one of these is refused as malformed, and each still answers to id 1.
    EXPECT_EQ(reply.Int("id"), 1) << message;
  }
  // Two ids: the reply cannot name one.
  const std::string two_ids = host.Handle(
      R"({"type":"call","id":1,"origin":"https://atm.bank.example","op":"set","member":"ReaderName","args":["x"],"\u0069d":2})");
  // The escaped key is read as a second id, so the reply's id is null.
  EXPECT_NE(two_ids.find(R"("id":null)"), std::string::npos) << two_ids;
  // The first case would have set ReaderName from an allowed origin, yet the value stays "kept".
  EXPECT_EQ(session_->ReaderName, "kept") << "nothing refused ran";

  // A NUL in a value the page passes is what it is for the plug-in: the
  // value ends there.
  host.Handle(BankCall(2, R"("op":"set","member":"ReaderName","args":["ab\u0000cd"])"));
  // In a value, a NUL is not refused; the stored text stops before it.
  EXPECT_EQ(session_->ReaderName, "ab");

  // Ids: echoed exactly while a script can hold them, refused beyond.
  for (const char* id : {"9007199254740991", "-9007199254740991", "0"}) {
    const std::string reply = host.Handle(
        std::string(R"({"type":"call","id":)") + id +
        R"(,"origin":"https://atm.bank.example","op":"call","member":"GetComVersion"})");
    // The trailing comma makes the search match the whole id, so a prefix of a longer number would
    // not pass.
    EXPECT_NE(reply.find(std::string(R"("id":)") + id + ","), std::string::npos) << reply;
  }
  // Refused ids: ids one step beyond the accepted ones on either side, a fraction, an exponent
  // form, and ids too large for 64 bits.
  for (const char* id : {"18446744073709551616", "9007199254740992", "-9007199254740993", "1.5",
                         "1e3", "99999999999999999999999"}) {
    const std::string reply = host.Handle(
        std::string(R"({"type":"call","id":)") + id +
        R"(,"origin":"https://atm.bank.example","op":"call","member":"GetComVersion"})");
    EXPECT_NE(reply.find(R"("id":null)"), std::string::npos) << id << ": " << reply;
    EXPECT_NE(reply.find(R"("code":"malformed")"), std::string::npos) << id << ": " << reply;
  }
}

// The host forgets a page when the extension says it went away, and keeps
// a bounded number of pages in any case.
TEST_F(HostProtocolTest, ClientsThatWentAwayAreForgottenAndTheRestIsBounded) {
  HostProtocol& host = Greeted();
  const auto call_from = [&host](const std::string& client) {
    return Reply(host.Handle(
        BankCall(1, R"("client":")" + client + R"(","op":"call","member":"GetComVersion")")));
  };
  // More than 50 entries on a client's first reply, and none on a repeat with nothing changed.
  EXPECT_GT(call_from("tab-1").ChangedCount(), 50u) << "a client's first reply carries all";
  EXPECT_EQ(call_from("tab-1").ChangedCount(), 0u);
  // A gone message gets an empty string, meaning no reply, and the unknown "tab-9" causes no
  // error.
  EXPECT_EQ(host.Handle(R"({"type":"gone","clients":["tab-1","tab-9"]})"), "")
      << "a gone message takes no reply";
  EXPECT_GT(call_from("tab-1").ChangedCount(), 50u) << "forgotten: all again";

  // Ten thousand clients are served; even-numbered ones are removed with gone, and the odd ones
  // pile up past the bound.
  for (int i = 0; i < 10000; ++i) {
    const std::string client = "frame-" + std::to_string(i);
    call_from(client);
    if (i % 2 == 0) host.Handle(R"({"type":"gone","clients":[")" + client + R"("]})");
  }
  // The kept clients stay within kMaxClientsKept, whatever the number served.
  EXPECT_LE(host.clients_kept(), kMaxClientsKept);
  // frame-1 was never reported gone, but it was served long ago, so it was evicted and gets
  // everything again.
  EXPECT_GT(call_from("frame-1").ChangedCount(), 50u) << "the least recently served went first";
  // frame-9999 was served last and is still kept, so it gets nothing new.
  EXPECT_EQ(call_from("frame-9999").ChangedCount(), 0u) << "a recent one is still known";
  // "clients" must be an array; a single string is malformed.
  EXPECT_EQ(Reply(host.Handle(R"({"type":"gone","clients":"tab-1"})")).Str("code"), "malformed");
}

}  // namespace
}  // namespace qvl::browser
