; Marivane's setup program: a per-user installation without elevation.
;   makensis -DVERSION=0.1.2 -DPACKAGE_DIR=DIR -DICON=FILE.ico -DOUTFILE=marivane-setup-0.1.2.exe marivane-setup.nsi
; PACKAGE_DIR holds marivane-agent.exe and WebView2Loader.dll; UNINSTALL_EXE is the uninstaller
; (marivane-uninstall.nsi), installed as uninstall.exe.
;
; Command line (besides NSIS's own /S = silent and /D=folder, which must come last):
;   /NOAUTOSTART   leave the start-at-sign-in entry off (the components page's box, interactively)
;   /UPDATE        the agent's unattended update: silent, keeps the start-at-sign-in choice made at
;                  installation, and restarts the agent (the previous one when the update fails)
;   /PID=N         with /UPDATE: the running agent's process, waited for (at most 30 s) before any
;                  file is touched
; Exit status: 0 done; 1 cancelled; 2 aborted by NSIS; 3 no WebView2 Runtime; 4 the agent is still
; running; 5 the files could not be replaced (the previous version is kept); 6 bad command line;
; 7 Marivane is installed for every user of this computer (the Windows Installer package), so a
; per-user copy is not installed.
; Every run ends with one line in install.log in the install folder, which the agent reports at
; its next start.

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user

!macro RequireDefine NAME
  !ifndef ${NAME}
    !error "set ${NAME} with -D${NAME}=..."
  !endif
!macroend
!insertmacro RequireDefine VERSION
!insertmacro RequireDefine PACKAGE_DIR
!insertmacro RequireDefine ICON
!insertmacro RequireDefine OUTFILE
!insertmacro RequireDefine UNINSTALL_EXE

!include "marivane-common.nsh"
!define AGENT_EXIT_WAIT_MS 30000
; The WebView2 Runtime's client id, whose "pv" value is its installed version.
!define WEBVIEW2_CLIENT "Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
!define WEBVIEW2_URL "https://go.microsoft.com/fwlink/p/?LinkId=2124703"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
Icon "${ICON}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
ShowInstDetails show

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "Sections.nsh"

!define MUI_ICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_NODESC
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\${AGENT_EXE}"
!define MUI_FINISHPAGE_RUN_TEXT "Start ${PRODUCT} now"
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_LANGUAGE "English"

Var Update        ; 1 in the unattended update mode
Var AgentPid      ; the agent to wait for, or empty
Var Mode          ; "install" or "update", for the log
Var Previous      ; the version installed before, or empty
Var HadAgent      ; 1 when the install folder held an agent before the swap

; Appends "<local time> <mode> <version>: <text>" to the install folder's log.
!macro LogLine TEXT
  Push "${TEXT}"
  Call LogLine
!macroend

Function LogLine
  Exch $R9
  Push $R8
  Push $0
  Push $1
  Push $2
  Push $3
  Push $4
  Push $5
  Push $6
  CreateDirectory "$INSTDIR"
  ${GetTime} "" "L" $0 $1 $2 $3 $4 $5 $6
  FileOpen $R8 "$INSTDIR\${LOG_NAME}" a
  ${If} $R8 != ""
    FileSeek $R8 0 END
    FileWrite $R8 "$2-$1-$0 $4:$5:$6 $Mode ${VERSION}: $R9$\r$\n"
    FileClose $R8
  ${EndIf}
  DetailPrint "$R9"
  Pop $6
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Pop $0
  Pop $R8
  Pop $R9
FunctionEnd

Function StartAgent
  SetOutPath "$INSTDIR"
  Exec '"$INSTDIR\${AGENT_EXE}"'
FunctionEnd

; Ends the run: the text goes to the log (and to a message box when someone is there); an update
; that ended the agent starts the installed version again so that tracking goes on.
;   Push TEXT, Push EXIT_STATUS, Push RESTART (1/0), Call Fail
Function Fail
  Pop $R7
  Pop $R6
  Pop $R5
  !insertmacro LogLine "failed: $R5"
  ${If} $R7 == 1
  ${AndIf} $Update == 1
  ${AndIf} ${FileExists} "$INSTDIR\${AGENT_EXE}"
    Call StartAgent
    !insertmacro LogLine "started the installed version again"
  ${EndIf}
  MessageBox MB_ICONSTOP|MB_OK "$R5" /SD IDOK
  SetErrorLevel $R6
  Quit
FunctionEnd

!macro Fail TEXT STATUS RESTART
  Push "${TEXT}"
  Push ${STATUS}
  Push ${RESTART}
  Call Fail
!macroend

Function CheckWebView2
  ReadRegStr $0 HKLM "SOFTWARE\WOW6432Node\${WEBVIEW2_CLIENT}" "pv"
  ${If} $0 == ""
  ${OrIf} $0 == "0.0.0.0"
    ReadRegStr $0 HKCU "Software\${WEBVIEW2_CLIENT}" "pv"
  ${EndIf}
  ${If} $0 == ""
  ${OrIf} $0 == "0.0.0.0"
    !insertmacro Fail "the Microsoft Edge WebView2 Runtime is not installed: install it from ${WEBVIEW2_URL} (Microsoft's Evergreen Bootstrapper), then run this setup again; nothing was installed" ${EXIT_NO_WEBVIEW2} 1
  ${EndIf}
FunctionEnd

; Interactively the user may close the agent and retry; unattended the run ends.
Function CheckAgentNotRunning
  retry:
  System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "${AGENT_MUTEX}") p .r0'
  ${If} $0 P<> 0
    System::Call 'kernel32::CloseHandle(p r0)'
    ${IfNot} ${Silent}
      MessageBox MB_ICONEXCLAMATION|MB_RETRYCANCEL "${PRODUCT} is running. Close its window, then click Retry." IDRETRY retry
    ${EndIf}
    !insertmacro Fail "${PRODUCT} is running: close it, then run this setup again; nothing was changed" ${EXIT_AGENT_RUNNING} 0
  ${EndIf}
FunctionEnd

Function WaitForAgent
  System::Call 'kernel32::OpenProcess(i 0x00100000, i 0, i $AgentPid) p .r0'
  ${If} $0 P<> 0
    System::Call 'kernel32::WaitForSingleObject(p r0, i ${AGENT_EXIT_WAIT_MS}) i .r1'
    System::Call 'kernel32::CloseHandle(p r0)'
    ${If} $1 != 0
      !insertmacro Fail "the running agent (process $AgentPid) did not end within 30 s; nothing was changed" ${EXIT_AGENT_RUNNING} 0
    ${EndIf}
  ${EndIf}
FunctionEnd

; The new files go to a folder of their own first: nothing installed is touched until all of
; them are written.
!macro StageFile NAME
  File "/oname=$INSTDIR\${STAGING}\${NAME}" "${PACKAGE_DIR}\${NAME}"
  ${IfNot} ${FileExists} "$INSTDIR\${STAGING}\${NAME}"
    SetErrors
  ${EndIf}
!macroend

Function StageFiles
  SetOutPath "$INSTDIR"
  RMDir /r "$INSTDIR\${STAGING}"
  ClearErrors
  CreateDirectory "$INSTDIR\${STAGING}"
  SetOverwrite try
  !insertmacro StageFile "${AGENT_EXE}"
  !insertmacro StageFile "${LOADER_DLL}"
  File "/oname=$INSTDIR\${STAGING}\${UNINSTALLER}" "${UNINSTALL_EXE}"
  ${IfNot} ${FileExists} "$INSTDIR\${STAGING}\${UNINSTALLER}"
    SetErrors
  ${EndIf}
  ${If} ${Errors}
    RMDir /r "$INSTDIR\${STAGING}"
    !insertmacro Fail "the new files could not be written to $INSTDIR; the installed version is unchanged" ${EXIT_NOT_REPLACED} 1
  ${EndIf}
FunctionEnd

!macro MoveAside NAME
  ${If} ${FileExists} "$INSTDIR\${NAME}"
    Rename "$INSTDIR\${NAME}" "$INSTDIR\${PREVIOUS}\${NAME}"
  ${EndIf}
!macroend

!macro MoveIn NAME
  Rename "$INSTDIR\${STAGING}\${NAME}" "$INSTDIR\${NAME}"
!macroend

!macro MoveBack NAME
  ${If} ${FileExists} "$INSTDIR\${PREVIOUS}\${NAME}"
    Delete "$INSTDIR\${NAME}"
    Rename "$INSTDIR\${PREVIOUS}\${NAME}" "$INSTDIR\${NAME}"
  ${EndIf}
!macroend

; Installed files move aside, staged ones move in: renames within one folder, each all or nothing.
; Any failure moves the installed files back.
Function SwapFiles
  ; What a failed swap must restore is what the folder holds, not what the uninstall entry says
  ; (an entry may have lost its version while the files are still there).
  StrCpy $HadAgent 0
  ${If} ${FileExists} "$INSTDIR\${AGENT_EXE}"
    StrCpy $HadAgent 1
  ${EndIf}
  RMDir /r "$INSTDIR\${PREVIOUS}"
  ClearErrors
  CreateDirectory "$INSTDIR\${PREVIOUS}"
  IfErrors rollback
  !insertmacro MoveAside "${AGENT_EXE}"
  IfErrors rollback
  !insertmacro MoveAside "${LOADER_DLL}"
  IfErrors rollback
  !insertmacro MoveAside "${UNINSTALLER}"
  IfErrors rollback
  !insertmacro MoveIn "${AGENT_EXE}"
  IfErrors rollback
  !insertmacro MoveIn "${LOADER_DLL}"
  IfErrors rollback
  !insertmacro MoveIn "${UNINSTALLER}"
  IfErrors rollback
  RMDir /r "$INSTDIR\${PREVIOUS}"
  RMDir /r "$INSTDIR\${STAGING}"
  Return

  rollback:
  ClearErrors
  !insertmacro MoveBack "${AGENT_EXE}"
  !insertmacro MoveBack "${LOADER_DLL}"
  !insertmacro MoveBack "${UNINSTALLER}"
  RMDir /r "$INSTDIR\${STAGING}"
  RMDir "$INSTDIR\${PREVIOUS}"
  ${If} $HadAgent != 1
    Delete "$INSTDIR\${AGENT_EXE}"
    Delete "$INSTDIR\${LOADER_DLL}"
    Delete "$INSTDIR\${UNINSTALLER}"
    !insertmacro Fail "the files in $INSTDIR could not be replaced; nothing was installed" ${EXIT_NOT_REPLACED} 0
  ${EndIf}
  ${If} $Previous == ""
    !insertmacro Fail "the files in $INSTDIR could not be replaced; the installed version is kept" ${EXIT_NOT_REPLACED} 1
  ${EndIf}
  !insertmacro Fail "the files in $INSTDIR could not be replaced; version $Previous is kept" ${EXIT_NOT_REPLACED} 1
FunctionEnd

Function WriteRegistration
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${AGENT_EXE},0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
  CreateShortcut "${SHORTCUT}" "$INSTDIR\${AGENT_EXE}" "" "$INSTDIR\${AGENT_EXE}" 0
FunctionEnd

Section "${PRODUCT}" SEC_AGENT
  SectionIn RO
  ${If} $AgentPid != ""
    Call WaitForAgent
  ${EndIf}
  Call CheckAgentNotRunning
  Call CheckWebView2
  Call StageFiles
  Call SwapFiles
  Call WriteRegistration
SectionEnd

Section "Start ${PRODUCT} when I sign in" SEC_AUTOSTART
  WriteRegStr HKCU "${RUN_KEY}" "${RUN_VALUE}" '"$INSTDIR\${AGENT_EXE}"'
SectionEnd

Section "-finish"
  ${IfNot} ${SectionIsSelected} ${SEC_AUTOSTART}
    DeleteRegValue HKCU "${RUN_KEY}" "${RUN_VALUE}"
  ${EndIf}
  ${If} $Previous == ""
    !insertmacro LogLine "installed"
  ${Else}
    !insertmacro LogLine "installed, replacing $Previous"
  ${EndIf}
  ; Interactively the finish page offers the start.
  ${If} ${Silent}
    Call StartAgent
  ${EndIf}
SectionEnd

Function .onInit
  StrCpy $Mode "install"
  StrCpy $Update 0
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/UPDATE" $R1
  ${IfNot} ${Errors}
    StrCpy $Update 1
    StrCpy $Mode "update"
    SetSilent silent
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/PID=" $AgentPid
  ${If} ${Errors}
    StrCpy $AgentPid ""
  ${EndIf}
  ${If} $AgentPid != ""
    IntOp $R1 $AgentPid + 0
    ${If} $Update != 1
    ${OrIf} "$R1" != "$AgentPid"
    ${OrIf} $R1 <= 0
      StrCpy $AgentPid ""
      !insertmacro Fail "/PID= takes the agent's process id and goes with /UPDATE" ${EXIT_BAD_SWITCHES} 0
    ${EndIf}
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/NOAUTOSTART" $R1
  ${IfNot} ${Errors}
    !insertmacro UnselectSection ${SEC_AUTOSTART}
  ${EndIf}
  ReadRegStr $Previous HKCU "${UNINSTALL_KEY}" "DisplayVersion"
  ; One installation at a time: where the organisation installed Marivane for every user, a
  ; per-user copy would be a second agent at each sign-in. The agent's own update of a per-user
  ; copy made before that is left to go on.
  ReadRegStr $R1 HKLM "${MACHINE_KEY}" "InstallLocation"
  ${If} $R1 != ""
  ${AndIf} $Update != 1
    !insertmacro Fail "${PRODUCT} is already installed for every user of this computer (in $R1, by your organisation); this setup installs nothing" ${EXIT_MACHINE_INSTALL} 0
  ${EndIf}
  ; An update keeps the start-at-sign-in choice made at installation.
  ${If} $Update == 1
  ${AndIf} $Previous != ""
    ReadRegStr $R1 HKCU "${RUN_KEY}" "${RUN_VALUE}"
    ${If} $R1 == ""
      !insertmacro UnselectSection ${SEC_AUTOSTART}
    ${EndIf}
  ${EndIf}
  ; Before any page: a missing runtime is said at once, not after a wizard.
  ${IfNot} ${Silent}
    Call CheckWebView2
  ${EndIf}
FunctionEnd
