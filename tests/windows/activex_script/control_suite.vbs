' The control through VBScript, as a page's script drives it. Created
' through the script host (WScript.CreateObject), which gives the control no
' site: Wine's VBScript CreateObject refuses any object that takes a site,
' since Wine's script host offers its engine no service provider to build
' one from. Without a site the control has no page address: ConnectCard is
' refused and every other member runs. NoSiteCalls (a page's calls, every
' method among them, and what each answers) and EveryPropertyByName (every
' property of the interface's description, read or written) come before
' this text, made from the same tables as the JScript suite's.
Const PROG_ID = "QuorvelATM.QuorvelATM"
' VBScript's own numbers for what the control answers.
Const TYPE_MISMATCH = 13
Const OVERFLOW = 6
Const WRONG_ARGUMENT_COUNT = 450
Const NO_SUCH_MEMBER = 438

Dim Ctl, Other

Sub Creation()
  Set Ctl = WScript.CreateObject(PROG_ID)
  ' The automation runtime reads the interface's name from the type
  ' information the control hands out.
  CheckEqual "the control's type", TypeName(Ctl), "IQuorvelATM"
End Sub

Sub ThePropertiesAsWritten()
  CheckEqual "ReaderName as written", Ctl.ReaderName, "1"
  CheckEqual "ReaderType as written", Ctl.ReaderType, 1
  CheckEqual "the readers listed", Ctl.ReaderCount, 2
  CheckEqual "the first reader", Ctl.Reader0, "Virtual PCD 00 00"
End Sub

' What a page's values become: a number the text the script prints for it;
' a boolean, Null, Empty or an object no text at all. VBScript passes a
' variable by reference.
Sub ArgumentConversions()
  Dim texts, t, byReference
  texts = Array(Array(1500, "1500"), Array(CLng(70000), "70000"), Array(CByte(7), "7"), _
                Array(12.5, "12.5"), Array(CDbl(12345), "12345"), _
                Array(4294967296, "4294967296"), Array(True, ""), Array(False, ""), _
                Array(Null, ""), Array(Empty, ""), Array("Virtual PCD 00 01", "Virtual PCD 00 01"))
  For Each t In texts
    Ctl.ReaderName = t(0)
    CheckEqual "ReaderName written as " & Shown(t(0)), Ctl.ReaderName, t(1)
  Next
  Ctl.ReaderName = Nothing
  CheckEqual "ReaderName written as Nothing", Ctl.ReaderName, ""
  Ctl.ReaderName = CreateObject("Scripting.Dictionary")
  CheckEqual "ReaderName written as an object", Ctl.ReaderName, ""
  byReference = "Virtual PCD 00 00"
  Ctl.ReaderName = byReference
  CheckEqual "ReaderName written from a variable", Ctl.ReaderName, "Virtual PCD 00 00"

  Dim numbers, n
  numbers = Array(Array(7, 7), Array("12", 12), Array(" +12 ", 12), Array(3.0, 3), Array(Empty, 0))
  For Each n In numbers
    Ctl.ReaderType = n(0)
    CheckEqual "ReaderType written as " & Shown(n(0)), Ctl.ReaderType, n(1)
  Next
  byReference = 1500
  Ctl.ReaderType = byReference
  CheckEqual "ReaderType written from a variable", Ctl.ReaderType, 1500
  RefusedNumbers
  CheckEqual "ReaderType kept", Ctl.ReaderType, 1500
  CheckEqual "SetReaderType(7), a number", Ctl.SetReaderType(7), 5042
  CheckEqual "SetReaderType(2), a number", Ctl.SetReaderType(2), 0
  CheckEqual "SetReaderType(True), no text", Ctl.SetReaderType(True), 6002
  CheckEqual "GetAtmCode with a number, a fraction and Null", Ctl.GetAtmCode(1, 2.5, Null), 0
End Sub

Sub RefusedNumbers()
  On Error Resume Next
  Ctl.ReaderType = 2.5
  CheckError "ReaderType written as 2.5", Err.Number, TYPE_MISMATCH : Err.Clear
  Ctl.ReaderType = "twelve"
  CheckError "ReaderType written as twelve", Err.Number, TYPE_MISMATCH : Err.Clear
  Ctl.ReaderType = True
  CheckError "ReaderType written as True", Err.Number, TYPE_MISMATCH : Err.Clear
  Ctl.ReaderType = Null
  CheckError "ReaderType written as Null", Err.Number, TYPE_MISMATCH : Err.Clear
  Ctl.ReaderType = 3e10
  CheckError "ReaderType written as 3e10", Err.Number, OVERFLOW : Err.Clear
End Sub

Sub MembersOnlyThisHostOffers()
  Dim before
  Ctl.ReaderName = ""
  Ctl.CheckCardInsert
  before = Ctl.ErrorInfo
  CheckEqual "test", Ctl.test, 0
  CheckEqual "test leaves ErrorInfo", Ctl.ErrorInfo, before
  Ctl.ReaderInsert = "Y"
  CheckEqual "ReaderInsert ignores a write", Ctl.ReaderInsert, "N"
  Ctl.TACLog5 = "written"
  CheckEqual "TACLog5 ignores a write", Ctl.TACLog5, ""
  Ctl.ReaderType = 3
  CheckEqual "ReaderType reads", Ctl.ReaderType, 3
  ' VBScript matches names without regard to letter case.
  CheckEqual "getcomversion", Ctl.getcomversion, "2,2,0,1"
End Sub

Sub RefusedCalls()
  Dim x
  On Error Resume Next
  Ctl.SetReaderType
  CheckError "SetReaderType without its argument", Err.Number, WRONG_ARGUMENT_COUNT : Err.Clear
  Ctl.GetAtmCode "1", "2"
  CheckError "GetAtmCode with two of three", Err.Number, WRONG_ARGUMENT_COUNT : Err.Clear
  Ctl.test 1
  CheckError "test with an argument", Err.Number, WRONG_ARGUMENT_COUNT : Err.Clear
  Ctl.NoSuchMember
  CheckError "a name the control does not know", Err.Number, NO_SUCH_MEMBER : Err.Clear
  x = Ctl.PCode
  CheckError "reading a property that is only written", Err.Number, NO_SUCH_MEMBER : Err.Clear
  Ctl.ErrorInfo = "x"
  CheckError "writing a property that is only read", Err.Number, NO_SUCH_MEMBER : Err.Clear
End Sub

Sub CallsTheControlRefuses()
  RefusedCalls
  CheckEqual "ConnectCard is still refused", Ctl.ConnectCard, 5004
  CheckEqual "and says why", Ctl.ErrorInfo, "IE Url No Support! (5004)"
End Sub

Sub TwoControlsOneSession()
  Set Other = WScript.CreateObject(PROG_ID)
  Other.ReaderName = "Virtual PCD 00 01"
  CheckEqual "written through one, read through the other", Ctl.ReaderName, "Virtual PCD 00 01"
  CheckEqual "the other has no page either", Other.ConnectCard, 5004
  Set Other = Nothing
  CheckEqual "the first goes on", Ctl.GetComVersion, "2,2,0,1"
End Sub

On Error Resume Next
Creation
Section "creation"
NoSiteCalls
Section "a page with no address"
EveryPropertyByName
ThePropertiesAsWritten
Section "every property by name"
ArgumentConversions
Section "argument conversions"
MembersOnlyThisHostOffers
Section "members only this host offers"
CallsTheControlRefuses
Section "calls the control refuses"
TwoControlsOneSession
Section "two controls, one session"
Done
