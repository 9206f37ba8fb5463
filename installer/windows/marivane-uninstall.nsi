; The uninstaller of Marivane's per-user installation, installed as uninstall.exe beside the agent.
;   makensis -DVERSION=0.1.2 -DICON=FILE.ico -DCLOSER=marivane-close-agents.exe -DOUTFILE=uninstall.exe marivane-uninstall.nsi
; It is a program of its own rather than NSIS's built-in uninstaller, which goes on from a copy
; of itself in the temporary folder and returns 0 at once: this one runs in place, so whoever
; started it (Settings, a management tool) gets the true exit status.
;   uninstall.exe [/S]
; A running agent (started from this folder) is asked to close, then ended; interactively the
; user is asked first. Exit status: 0 removed; 1 cancelled; 4 the agent could not be ended
; (nothing was removed). Its own file and the then empty folder go a moment after it ends.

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
!insertmacro RequireDefine ICON
!insertmacro RequireDefine CLOSER
!insertmacro RequireDefine OUTFILE
!include "marivane-common.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"

Name "${PRODUCT}"
Caption "Uninstall ${PRODUCT}"
OutFile "${OUTFILE}"
Icon "${ICON}"
ShowInstDetails show
Page instfiles

Function .onInit
  StrCpy $INSTDIR "$EXEDIR"
  ${IfNot} ${Silent}
    MessageBox MB_ICONQUESTION|MB_YESNO "Remove ${PRODUCT} from this computer? A running ${PRODUCT} is closed first." /SD IDYES IDYES confirmed
    SetErrorLevel ${EXIT_CANCELLED}
    Quit
    confirmed:
  ${EndIf}
FunctionEnd

Section
  InitPluginsDir
  File "/oname=$PLUGINSDIR\marivane-close-agents.exe" "${CLOSER}"
  DetailPrint "Closing ${PRODUCT}..."
  ExecWait '"$PLUGINSDIR\marivane-close-agents.exe" "$INSTDIR\${AGENT_EXE}"' $0
  ${If} $0 != 0
    MessageBox MB_ICONSTOP|MB_OK "${PRODUCT} is running and could not be ended; nothing was removed." /SD IDOK
    SetErrorLevel ${EXIT_AGENT_RUNNING}
    Quit
  ${EndIf}
  Delete "${SHORTCUT}"
  DeleteRegValue HKCU "${RUN_KEY}" "${RUN_VALUE}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  Delete "$INSTDIR\${AGENT_EXE}"
  Delete "$INSTDIR\${LOADER_DLL}"
  Delete "$INSTDIR\${LOG_NAME}"
  RMDir /r "$INSTDIR\${STAGING}"
  RMDir /r "$INSTDIR\${PREVIOUS}"
  ; Only when empty: never anything the user put there.
  RMDir "$INSTDIR"
  ; A running program cannot delete its own file: a copy of the closer in the temporary folder
  ; waits for this process to end, then deletes this file and the folder when it is empty (the
  ; copy stays in the temporary folder).
  ${GetTime} "" "LS" $1 $2 $3 $4 $5 $6 $7
  StrCpy $8 "$TEMP\marivane-remove-$3$2$1$5$6$7.exe"
  CopyFiles /SILENT "$PLUGINSDIR\marivane-close-agents.exe" "$8"
  System::Call 'kernel32::GetCurrentProcessId() i .r9'
  Exec '"$8" --remove-after $9 "$EXEPATH"'
  SetErrorLevel 0
SectionEnd
