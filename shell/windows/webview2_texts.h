#pragma once
// The Windows shell's own error texts (start-up of the web engine).
namespace marivane::win {

inline constexpr char kLoaderMissingText[] = "WebView2Loader.dll could not be loaded from the program's folder";
inline constexpr char kLoaderExportMissingText[] = "WebView2Loader.dll has no export ";
inline constexpr char kRuntimeMissingText[] = "the Microsoft Edge WebView2 Runtime is not installed";
inline constexpr char kRuntimeVersionFailedText[] = "the WebView2 runtime's version could not be read: ";
inline constexpr char kEnvironmentFailedText[] = "the WebView2 environment could not be created: ";
inline constexpr char kControllerFailedText[] = "the WebView2 control could not be created: ";
inline constexpr char kEngineMismatchText[] = "the WebView2 engine does not match its loader: ";
inline constexpr char kUserDataFolderFailedText[] = "the local application data folder could not be found";
inline constexpr char kEngineSwitchesRefusedText[] =
    "the command line carries --edge-webview-switches, which this build does not accept";
inline constexpr char kNoAcceleratorSwitchText[] = "this WebView2 runtime cannot turn off its browser keys";
inline constexpr char kNoDownloadEventText[] = "this WebView2 runtime cannot refuse downloads";
inline constexpr char kDownloadRefusedText[] = "download refused";
inline constexpr char kEngineRestartText[] = "the web engine's browser process exited: restarting the engine";
inline constexpr char kEngineKeepsExitingText[] = "the web engine's browser process keeps exiting";
inline constexpr char kFrameNameFailedText[] = "no random frame name could be made: the frame goes out as text";
inline constexpr char kWindowFailedText[] = "the main window could not be created: ";
// What the start-up failure's message box adds for the user: for a missing runtime, and for a
// missing or broken loader DLL (a damaged installation).
inline constexpr char kRuntimeAdvice[] =
    "Install the Microsoft Edge WebView2 Runtime from Microsoft and start the agent again.";
inline constexpr char kReinstallAdvice[] = "Install the Marivane Desktop Agent again.";

}  // namespace marivane::win
