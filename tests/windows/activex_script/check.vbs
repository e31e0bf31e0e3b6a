' The checks of the control's VBScript suites. A failed check is printed and
' counted, and Done ends the script with a non-zero exit code when any
' failed. cscript ends with 0 even when an error escapes the script, so
' nothing may: the script runs its parts with On Error Resume Next, and
' Section after each counts what the part raised as a failure.
Dim Failures, Checks
Failures = 0
Checks = 0

Function Shown(value)
  If IsObject(value) Then
    Shown = "an object"
  ElseIf IsNull(value) Then
    Shown = "Null"
  Else
    Shown = """" & value & """ (" & TypeName(value) & ")"
  End If
End Function

Sub Fail(what, message)
  Failures = Failures + 1
  WScript.Echo "FAIL " & what & ": " & message
End Sub

' What a script sees a value as: a number (whatever its width), a text, or
' its type's name.
Function Kind(value)
  Select Case VarType(value)
    Case vbInteger, vbLong, vbByte, vbSingle, vbDouble
      Kind = "number"
    Case vbString
      Kind = "text"
    Case Else
      Kind = TypeName(value)
  End Select
End Function

Sub CheckEqual(what, actual, expected)
  Checks = Checks + 1
  If Kind(actual) <> Kind(expected) Then
    Fail what, Shown(actual) & ", expected " & Shown(expected)
  ElseIf actual <> expected Then
    Fail what, Shown(actual) & ", expected " & Shown(expected)
  End If
End Sub

' The error a statement raised, read right after it with On Error Resume
' Next in effect: CheckError "what", Err.Number, expected : Err.Clear
Sub CheckError(what, got, number)
  Checks = Checks + 1
  If got <> number Then Fail what, "error " & got & ", expected " & number
End Sub

' Called after each part of the suite, which the script calls with On Error
' Resume Next in effect (Wine's VBScript has no GetRef or Execute to pass a
' part in): an error that ended the part is a failure.
Sub Section(name)
  If Err.Number <> 0 Then Fail name, "uncaught error " & Err.Number & " " & Err.Description
  Err.Clear
End Sub

Sub Done()
  WScript.Echo Checks & " checks, " & Failures & " failed"
  If Failures = 0 And Checks > 0 Then
    WScript.Quit 0
  Else
    WScript.Quit 1
  End If
End Sub
