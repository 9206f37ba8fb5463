; Names shared by the setup program (marivane-setup.nsi) and its uninstaller (marivane-uninstall.nsi).
!define PRODUCT "Marivane"
!define PUBLISHER "Marivane"
!define AGENT_EXE "marivane-agent.exe"
!define LOADER_DLL "WebView2Loader.dll"
!define UNINSTALLER "uninstall.exe"
!define LOG_NAME "install.log"
!define STAGING ".staging"
!define PREVIOUS ".previous"
!define SHORTCUT "$SMPROGRAMS\${PRODUCT}.lnk"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define RUN_VALUE "${PRODUCT}"
; The per-machine installation (the Windows Installer package) records its folder here (HKLM).
!define MACHINE_KEY "Software\Marivane\Agent"
; The agent holds this mutex while it runs (one agent per user).
!define AGENT_MUTEX "Local\com.marivane.desktop-agent.single-instance"

!define EXIT_CANCELLED 1
!define EXIT_NO_WEBVIEW2 3
!define EXIT_AGENT_RUNNING 4
!define EXIT_NOT_REPLACED 5
!define EXIT_BAD_SWITCHES 6
!define EXIT_MACHINE_INSTALL 7
