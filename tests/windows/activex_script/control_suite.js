// The control through JScript, as a page's script drives it: created with
// new ActiveXObject, which hands the control the script host's site. That
// site is no client site, so the control has no page address: ConnectCard
// is refused and every other member runs. MEMBERS (the interface, from its
// description) and NO_SITE_CALLS (a page's calls, every method among them,
// and what each answers) come before this text.
var PROG_ID = "QuorvelATM.QuorvelATM";
var TYPE_MISMATCH = 0x80020005;
var OVERFLOW = 0x8002000a;
var BAD_PARAM_COUNT = 0x8002000e;
var MEMBER_NOT_FOUND = 0x80020003;
var NO_SUCH_MEMBER = 0x800a01b6; // the engine's own error for an unknown name

var ctl = null;

// Calls a method by its name with up to three arguments.
function call(name, args) {
  switch (args.length) {
    case 0:
      return ctl[name]();
    case 1:
      return ctl[name](args[0]);
    case 2:
      return ctl[name](args[0], args[1]);
    default:
      return ctl[name](args[0], args[1], args[2]);
  }
}

function scriptType(idlType) {
  return idlType === "LONG" ? "number" : "string";
}

Check.section("creation", function () {
  ctl = new ActiveXObject(PROG_ID);
});

Check.section("a page with no address", function () {
  for (var i = 0; i < NO_SITE_CALLS.length; i++) {
    var c = NO_SITE_CALLS[i];
    var what = c[0] + "(" + c[1].join(", ") + ")";
    Check.equal(what, call(c[0], c[1]), c[2]);
    Check.equal(what + ", then ErrorInfo", ctl.ErrorInfo, c[3]);
  }
});

Check.section("every property by name", function () {
  for (var i = 0; i < MEMBERS.length; i++) {
    var kind = MEMBERS[i][0], name = MEMBERS[i][1], type = MEMBERS[i][3];
    if (kind === "get") {
      Check.equal(name + " reads as a " + scriptType(type), typeof ctl[name], scriptType(type));
    } else if (kind === "put") {
      ctl[name] = type === "LONG" ? 1 : "1";
    }
  }
  Check.equal("ReaderName as written", ctl.ReaderName, "1");
  Check.equal("ReaderType as written", ctl.ReaderType, 1);
  Check.equal("the readers listed", ctl.ReaderCount, 2);
  Check.equal("the first reader", ctl.Reader0, "Virtual PCD 00 00");
  Check.equal("no third reader", ctl.Reader2, "");
});

// What a page's values become: a number the text the script prints for it;
// a boolean, null, undefined or an object no text at all.
Check.section("argument conversions", function () {
  var texts = [
    [1500, "1500"], [12.5, "12.5"], [12345.0, "12345"], [4294967296, "4294967296"],
    [-5000000000, "-5000000000"], [true, ""], [false, ""], [null, ""], [{}, ""],
    [undefined, ""], ["Virtual PCD 00 01", "Virtual PCD 00 01"]
  ];
  for (var i = 0; i < texts.length; i++) {
    ctl.ReaderName = texts[i][0];
    Check.equal("ReaderName written as " + String(texts[i][0]), ctl.ReaderName, texts[i][1]);
  }
  var numbers = [[7, 7], ["12", 12], [" +12 ", 12], [3.0, 3], [undefined, 0]];
  for (var n = 0; n < numbers.length; n++) {
    ctl.ReaderType = numbers[n][0];
    Check.equal("ReaderType written as " + String(numbers[n][0]), ctl.ReaderType, numbers[n][1]);
  }
  var refused = [[2.5, TYPE_MISMATCH], ["twelve", TYPE_MISMATCH], [true, TYPE_MISMATCH],
                 [null, TYPE_MISMATCH], [{}, TYPE_MISMATCH], [3e10, OVERFLOW],
                 ["99999999999", OVERFLOW]];
  for (var r = 0; r < refused.length; r++) {
    var value = refused[r][0];
    Check.throws("ReaderType written as " + String(value), function () { ctl.ReaderType = value; },
                 refused[r][1]);
  }
  Check.equal("ReaderType kept", ctl.ReaderType, 0);
  Check.equal("SetReaderType(7), a number", ctl.SetReaderType(7), 5042);
  Check.equal("SetReaderType(2), a number", ctl.SetReaderType(2), 0);
  Check.equal("SetReaderType(true), no text", ctl.SetReaderType(true), 6002);
  Check.equal("GetAtmCode with a number, a fraction and null", ctl.GetAtmCode(1, 2.5, null), 0);
});

Check.section("members only this host offers", function () {
  ctl.ReaderName = "";
  ctl.CheckCardInsert();
  var before = ctl.ErrorInfo;
  Check.equal("test", ctl.test(), 0);
  Check.equal("test leaves ErrorInfo", ctl.ErrorInfo, before);
  ctl.ReaderInsert = "Y";
  Check.equal("ReaderInsert ignores a write", ctl.ReaderInsert, "N");
  ctl.TACLog5 = "written";
  Check.equal("TACLog5 ignores a write", ctl.TACLog5, "");
  ctl.ReaderType = 3;
  Check.equal("ReaderType reads", ctl.ReaderType, 3);
  // Automation names are matched without regard to letter case.
  Check.equal("getcomversion", ctl.getcomversion(), "2,2,0,1");
  Check.equal("errorinfo", ctl.errorinfo, before);
});

Check.section("calls the control refuses", function () {
  Check.throws("SetReaderType without its argument", function () { ctl.SetReaderType(); },
               BAD_PARAM_COUNT);
  Check.throws("GetAtmCode with two of three", function () { ctl.GetAtmCode("1", "2"); },
               BAD_PARAM_COUNT);
  Check.throws("test with an argument", function () { ctl.test(1); }, BAD_PARAM_COUNT);
  Check.throws("a name the control does not know", function () { ctl.NoSuchMember(); },
               NO_SUCH_MEMBER);
  Check.throws("reading a property that is only written", function () { return ctl.PCode; },
               MEMBER_NOT_FOUND);
  Check.throws("writing a property that is only read", function () { ctl.ErrorInfo = "x"; },
               MEMBER_NOT_FOUND);
  Check.throws("a method read as a property", function () { return ctl.GetComVersion; },
               MEMBER_NOT_FOUND);
  Check.equal("ConnectCard is still refused", ctl.ConnectCard(), 5004);
  Check.equal("and says why", ctl.ErrorInfo, "IE Url No Support! (5004)");
});

Check.section("two controls, one session", function () {
  var other = new ActiveXObject(PROG_ID);
  other.ReaderName = "Virtual PCD 00 01";
  Check.equal("written through one, read through the other", ctl.ReaderName, "Virtual PCD 00 01");
  Check.equal("the other has no page either", other.ConnectCard(), 5004);
  other = null;
  Check.equal("the first goes on", ctl.GetComVersion(), "2,2,0,1");
});

Check.done();
