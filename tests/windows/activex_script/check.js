// The checks of the control's JScript suites. A failed check is printed and
// counted, and Check.done() ends the script with a non-zero exit code when
// any failed. cscript ends with 0 even when an error escapes the script, so
// nothing may: every part of a suite runs in Check.section, which counts
// what the part throws as a failure.
var Check = (function () {
  var failures = 0;
  var checks = 0;

  function shown(value) {
    if (typeof value === "string") return '"' + value + '"';
    return String(value) + " (" + typeof value + ")";
  }
  function hex(number) {
    return "0x" + (number >>> 0).toString(16).toUpperCase();
  }
  function fail(what, message) {
    failures++;
    WScript.Echo("FAIL " + what + ": " + message);
  }
  // The error number (an HRESULT) the call throws; null when none.
  function thrown(call) {
    try {
      call();
      return null;
    } catch (e) {
      return e.number >>> 0;
    }
  }

  return {
    equal: function (what, actual, expected) {
      checks++;
      if (actual !== expected) fail(what, shown(actual) + ", expected " + shown(expected));
    },
    throws: function (what, call, number) {
      checks++;
      var got = thrown(call);
      if (got !== number >>> 0)
        fail(what, (got === null ? "no error" : "error " + hex(got)) + ", expected " + hex(number));
    },
    section: function (name, part) {
      try {
        part();
      } catch (e) {
        fail(name, "uncaught error " + hex(e.number) + " " + e.message);
      }
    },
    done: function () {
      WScript.Echo(checks + " checks, " + failures + " failed");
      WScript.Quit(failures === 0 && checks > 0 ? 0 : 1);
    }
  };
})();
