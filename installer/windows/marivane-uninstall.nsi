; The uninstaller of Marivane's per-user installation, installed as uninstall.exe beside the agent.
;   makensis -DVERSION=0.1.2 -DICON=FILE.ico -DCLOSER=marivane-close-agents.exe -DOUTFILE=uninstall.exe marivane-uninstall.nsi
; It is a program of its own rather than NSIS's built-in uninstaller, which goes on from a copy
; of itself in the temporary folder and returns 0 at once: this one runs in place, so whoever
; started it (Settings, a management tool) gets the true exit status.
;   uninstall.exe [/S]
; A running agent (started from this folder) is asked to close, then ended; interactively the
; user is asked first. Exit status: 0 removed; 1 cancelled; 4 the agent could not be ended
; (nothing was removed). At the end the running uninstaller moves itself out of the folder (into
; the temporary folder) so that the folder goes too.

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
    MessageBox MB_ICONQUESTION|MB_YESNO "Remove ${PRODUCT} from this computer? A running ${PRODUCT} is closed first." /SD IDYES IDYES +3
    SetErrorLevel ${EXIT_CANCELLED}
    Quit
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
  ; A running program cannot delete its own file but may move it: out of the folder, to be
  ; deleted at the next restart where that is allowed (else the temporary folder's cleaning).
  ${GetTime} "" "LS" $1 $2 $3 $4 $5 $6 $7
  StrCpy $8 "$TEMP\marivane-uninstall-$3$2$1$5$6$7.exe"
  ClearErrors
  Rename "$EXEPATH" "$8"
  ${IfNot} ${Errors}
    Delete /REBOOTOK "$8"
  ${EndIf}
  ; Only when empty: never anything the user put there.
  RMDir "$INSTDIR"
  SetErrorLevel 0
SectionEnd
