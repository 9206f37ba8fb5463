// Checks the hand-written WebView2 declarations against the published vtable layout (the rows
// of webview2-abi-slots-used.tsv, embedded at build time): every declared method must sit in its
// published slot, every published row the shell relies on must be declared, and every IID must
// match. A method declared out of order would otherwise call the wrong function at run time.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "shell/windows/webview2_abi.h"

namespace {

using namespace marivane::webview2;

// The included file has to expand to string literals and nothing else: they become the initializer
// of this array, and the semicolon after the include ends the declaration.
const char kPublishedSlots[] =
#include "webview2_abi_slots_used.inc"
    ;

// One line of the table, which describes one method. The interface's base and IID are repeated on
// each of its method rows, so the tests that need them per interface collapse the rows into a map.
// The slot counts from 0 at the start of the vtable, inherited entries included.
struct PublishedRow {
    std::string interface_name, base, iid, method;
    int slot = -1;
};

// Splits the embedded text into rows by line, then by tab. The column order is fixed here:
// interface, base, IID, slot, method. The text is parsed anew on each call, so the tests share no
// state and can run in any order.
std::vector<PublishedRow> published_rows() {
    std::vector<PublishedRow> rows;
    std::istringstream in(kPublishedSlots);
    std::string line;
    // Without this the column titles would be taken for a row, and std::stoi would throw on the
    // title of the slot column.
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
        // An empty line has no slot text, and std::stoi throws on an empty string.
        if (line.empty()) continue;
        std::istringstream fields(line);
        PublishedRow row;
        std::string slot;
        std::getline(fields, row.interface_name, '\t');
        std::getline(fields, row.base, '\t');
        std::getline(fields, row.iid, '\t');
        // The slot comes before the method name in the line, so it is read as text here and
        // converted once the row has been split.
        std::getline(fields, slot, '\t');
        // The last column has no tab after it, so this reads to the end of the line. Anything
        // trailing there, such as a space or a carriage return, would become part of the name and
        // break the lookup by method.
        std::getline(fields, row.method, '\t');
        // Throws when the column does not start with a number, so a malformed table ends the test
        // with a failure instead of leaving the slot at -1.
        row.slot = std::stoi(slot);
        rows.push_back(row);
    }
    return rows;
}

// GCC (also for mingw) represents a pointer to a virtual member function as
// {1 + byte offset of the vtable entry, this-adjustment}.
template <class M>
int vtable_slot(M member) {
    // Stops the build on a compiler that stores these pointers in another size. MSVC, for one,
    // uses a single word for a class with single inheritance, and the decoding below would be
    // meaningless there.
    static_assert(sizeof(M) == 2 * sizeof(std::uintptr_t));
    std::uintptr_t words[2];
    // The language offers no conversion from a member pointer to integers, so the bytes are copied
    // out. memcpy does this without breaking the aliasing rules.
    std::memcpy(words, &member, sizeof words);
    // A non-virtual member holds its plain function address, which is even, so a clear low bit
    // tells it apart. A non-zero second word means that the member belongs to a base at another
    // offset in the object, whose vtable is a different one. The result -1 equals no real slot, so
    // the comparison in the test fails.
    if ((words[0] & 1) == 0 || words[1] != 0) return -1;  // not a virtual member of a single-base class
    // Removes the marker bit and turns the byte offset into an index. With 8-byte pointers, the
    // fourth entry lies at offset 24 and is stored as 25, which gives (25 - 1) / 8 = 3.
    return static_cast<int>((words[0] - 1) / sizeof(void*));
}

// The slot the compiler really gave a method, with the two names under which the table lists it.
// The names point to string literals made by SLOT, so they stay valid for the whole run.
struct DeclaredSlot {
    const char* interface_name;
    const char* method;
    int slot;
};

// Makes the lookup names and the member pointer from the same two tokens, so a line cannot be
// checked under the name of another method. The interface and method must therefore be spelled
// exactly as in the table, and the method must not be overloaded, or its address would be
// ambiguous.
#define SLOT(I, M) DeclaredSlot{#I, #M, vtable_slot(&I::M)}

// The list has to hold the same methods as the table: the slot test fails for a line here without
// a row, and for a row without a line here. The order of the lines has no effect, because they are
// looked up by name. Taking a member pointer needs no object, so nothing of WebView2 is created or
// has to be installed.
std::vector<DeclaredSlot> declared_slots() {
    return {
    SLOT(ICoreWebView2Environment, CreateCoreWebView2Controller),
    SLOT(ICoreWebView2Environment, CreateWebResourceResponse),
    SLOT(ICoreWebView2Environment, get_BrowserVersionString),
    SLOT(ICoreWebView2Environment, add_NewBrowserVersionAvailable),
    SLOT(ICoreWebView2Environment, remove_NewBrowserVersionAvailable),
    SLOT(ICoreWebView2Controller, get_IsVisible),
    SLOT(ICoreWebView2Controller, put_IsVisible),
    SLOT(ICoreWebView2Controller, get_Bounds),
    SLOT(ICoreWebView2Controller, put_Bounds),
    SLOT(ICoreWebView2Controller, get_ZoomFactor),
    SLOT(ICoreWebView2Controller, put_ZoomFactor),
    SLOT(ICoreWebView2Controller, add_ZoomFactorChanged),
    SLOT(ICoreWebView2Controller, remove_ZoomFactorChanged),
    SLOT(ICoreWebView2Controller, SetBoundsAndZoomFactor),
    SLOT(ICoreWebView2Controller, MoveFocus),
    SLOT(ICoreWebView2Controller, add_MoveFocusRequested),
    SLOT(ICoreWebView2Controller, remove_MoveFocusRequested),
    SLOT(ICoreWebView2Controller, add_GotFocus),
    SLOT(ICoreWebView2Controller, remove_GotFocus),
    SLOT(ICoreWebView2Controller, add_LostFocus),
    SLOT(ICoreWebView2Controller, remove_LostFocus),
    SLOT(ICoreWebView2Controller, add_AcceleratorKeyPressed),
    SLOT(ICoreWebView2Controller, remove_AcceleratorKeyPressed),
    SLOT(ICoreWebView2Controller, get_ParentWindow),
    SLOT(ICoreWebView2Controller, put_ParentWindow),
    SLOT(ICoreWebView2Controller, NotifyParentWindowPositionChanged),
    SLOT(ICoreWebView2Controller, Close),
    SLOT(ICoreWebView2Controller, get_CoreWebView2),
    SLOT(ICoreWebView2, get_Settings),
    SLOT(ICoreWebView2, get_Source),
    SLOT(ICoreWebView2, Navigate),
    SLOT(ICoreWebView2, NavigateToString),
    SLOT(ICoreWebView2, add_NavigationStarting),
    SLOT(ICoreWebView2, remove_NavigationStarting),
    SLOT(ICoreWebView2, add_ContentLoading),
    SLOT(ICoreWebView2, remove_ContentLoading),
    SLOT(ICoreWebView2, add_SourceChanged),
    SLOT(ICoreWebView2, remove_SourceChanged),
    SLOT(ICoreWebView2, add_HistoryChanged),
    SLOT(ICoreWebView2, remove_HistoryChanged),
    SLOT(ICoreWebView2, add_NavigationCompleted),
    SLOT(ICoreWebView2, remove_NavigationCompleted),
    SLOT(ICoreWebView2, add_FrameNavigationStarting),
    SLOT(ICoreWebView2, remove_FrameNavigationStarting),
    SLOT(ICoreWebView2, add_FrameNavigationCompleted),
    SLOT(ICoreWebView2, remove_FrameNavigationCompleted),
    SLOT(ICoreWebView2, add_ScriptDialogOpening),
    SLOT(ICoreWebView2, remove_ScriptDialogOpening),
    SLOT(ICoreWebView2, add_PermissionRequested),
    SLOT(ICoreWebView2, remove_PermissionRequested),
    SLOT(ICoreWebView2, add_ProcessFailed),
    SLOT(ICoreWebView2, remove_ProcessFailed),
    SLOT(ICoreWebView2, AddScriptToExecuteOnDocumentCreated),
    SLOT(ICoreWebView2, RemoveScriptToExecuteOnDocumentCreated),
    SLOT(ICoreWebView2, ExecuteScript),
    SLOT(ICoreWebView2, CapturePreview),
    SLOT(ICoreWebView2, Reload),
    SLOT(ICoreWebView2, PostWebMessageAsJson),
    SLOT(ICoreWebView2, PostWebMessageAsString),
    SLOT(ICoreWebView2, add_WebMessageReceived),
    SLOT(ICoreWebView2, remove_WebMessageReceived),
    SLOT(ICoreWebView2, CallDevToolsProtocolMethod),
    SLOT(ICoreWebView2, get_BrowserProcessId),
    SLOT(ICoreWebView2, get_CanGoBack),
    SLOT(ICoreWebView2, get_CanGoForward),
    SLOT(ICoreWebView2, GoBack),
    SLOT(ICoreWebView2, GoForward),
    SLOT(ICoreWebView2, GetDevToolsProtocolEventReceiver),
    SLOT(ICoreWebView2, Stop),
    SLOT(ICoreWebView2, add_NewWindowRequested),
    SLOT(ICoreWebView2, remove_NewWindowRequested),
    SLOT(ICoreWebView2, add_DocumentTitleChanged),
    SLOT(ICoreWebView2, remove_DocumentTitleChanged),
    SLOT(ICoreWebView2, get_DocumentTitle),
    SLOT(ICoreWebView2, AddHostObjectToScript),
    SLOT(ICoreWebView2, RemoveHostObjectFromScript),
    SLOT(ICoreWebView2, OpenDevToolsWindow),
    SLOT(ICoreWebView2, add_ContainsFullScreenElementChanged),
    SLOT(ICoreWebView2, remove_ContainsFullScreenElementChanged),
    SLOT(ICoreWebView2, get_ContainsFullScreenElement),
    SLOT(ICoreWebView2, add_WebResourceRequested),
    SLOT(ICoreWebView2, remove_WebResourceRequested),
    SLOT(ICoreWebView2, AddWebResourceRequestedFilter),
    SLOT(ICoreWebView2, RemoveWebResourceRequestedFilter),
    SLOT(ICoreWebView2, add_WindowCloseRequested),
    SLOT(ICoreWebView2, remove_WindowCloseRequested),
    SLOT(ICoreWebView2Settings, get_IsScriptEnabled),
    SLOT(ICoreWebView2Settings, put_IsScriptEnabled),
    SLOT(ICoreWebView2Settings, get_IsWebMessageEnabled),
    SLOT(ICoreWebView2Settings, put_IsWebMessageEnabled),
    SLOT(ICoreWebView2Settings, get_AreDefaultScriptDialogsEnabled),
    SLOT(ICoreWebView2Settings, put_AreDefaultScriptDialogsEnabled),
    SLOT(ICoreWebView2Settings, get_IsStatusBarEnabled),
    SLOT(ICoreWebView2Settings, put_IsStatusBarEnabled),
    SLOT(ICoreWebView2Settings, get_AreDevToolsEnabled),
    SLOT(ICoreWebView2Settings, put_AreDevToolsEnabled),
    SLOT(ICoreWebView2Settings, get_AreDefaultContextMenusEnabled),
    SLOT(ICoreWebView2Settings, put_AreDefaultContextMenusEnabled),
    SLOT(ICoreWebView2Settings, get_AreHostObjectsAllowed),
    SLOT(ICoreWebView2Settings, put_AreHostObjectsAllowed),
    SLOT(ICoreWebView2Settings, get_IsZoomControlEnabled),
    SLOT(ICoreWebView2Settings, put_IsZoomControlEnabled),
    SLOT(ICoreWebView2Settings, get_IsBuiltInErrorPageEnabled),
    SLOT(ICoreWebView2Settings, put_IsBuiltInErrorPageEnabled),
    SLOT(ICoreWebView2WebMessageReceivedEventArgs, get_Source),
    SLOT(ICoreWebView2WebMessageReceivedEventArgs, get_WebMessageAsJson),
    SLOT(ICoreWebView2WebMessageReceivedEventArgs, TryGetWebMessageAsString),
    SLOT(ICoreWebView2WebResourceRequestedEventArgs, get_Request),
    SLOT(ICoreWebView2WebResourceRequestedEventArgs, get_Response),
    SLOT(ICoreWebView2WebResourceRequestedEventArgs, put_Response),
    SLOT(ICoreWebView2WebResourceRequestedEventArgs, GetDeferral),
    SLOT(ICoreWebView2WebResourceRequestedEventArgs, get_ResourceContext),
    SLOT(ICoreWebView2WebResourceRequest, get_Uri),
    SLOT(ICoreWebView2WebResourceRequest, put_Uri),
    SLOT(ICoreWebView2WebResourceRequest, get_Method),
    SLOT(ICoreWebView2WebResourceRequest, put_Method),
    SLOT(ICoreWebView2WebResourceRequest, get_Content),
    SLOT(ICoreWebView2WebResourceRequest, put_Content),
    SLOT(ICoreWebView2WebResourceRequest, get_Headers),
    SLOT(ICoreWebView2WebResourceResponse, get_Content),
    SLOT(ICoreWebView2WebResourceResponse, put_Content),
    SLOT(ICoreWebView2WebResourceResponse, get_Headers),
    SLOT(ICoreWebView2WebResourceResponse, get_StatusCode),
    SLOT(ICoreWebView2NavigationStartingEventArgs, get_Uri),
    SLOT(ICoreWebView2NavigationStartingEventArgs, get_IsUserInitiated),
    SLOT(ICoreWebView2NavigationStartingEventArgs, get_IsRedirected),
    SLOT(ICoreWebView2NavigationStartingEventArgs, get_RequestHeaders),
    SLOT(ICoreWebView2NavigationStartingEventArgs, get_Cancel),
    SLOT(ICoreWebView2NavigationStartingEventArgs, put_Cancel),
    SLOT(ICoreWebView2NewWindowRequestedEventArgs, get_Uri),
    SLOT(ICoreWebView2NewWindowRequestedEventArgs, put_NewWindow),
    SLOT(ICoreWebView2NewWindowRequestedEventArgs, get_NewWindow),
    SLOT(ICoreWebView2NewWindowRequestedEventArgs, put_Handled),
    SLOT(ICoreWebView2Deferral, Complete),
    SLOT(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, Invoke),
    SLOT(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, Invoke),
    SLOT(ICoreWebView2WebMessageReceivedEventHandler, Invoke),
    SLOT(ICoreWebView2NavigationStartingEventHandler, Invoke),
    SLOT(ICoreWebView2WebResourceRequestedEventHandler, Invoke),
    SLOT(ICoreWebView2NewWindowRequestedEventHandler, Invoke),
    SLOT(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, Invoke),
    SLOT(ICoreWebView2ExecuteScriptCompletedHandler, Invoke),
    SLOT(ICoreWebView2ProcessFailedEventHandler, Invoke),
    SLOT(ICoreWebView2ProcessFailedEventArgs, get_ProcessFailedKind),
    SLOT(ICoreWebView2_2, add_WebResourceResponseReceived),
    SLOT(ICoreWebView2_2, remove_WebResourceResponseReceived),
    SLOT(ICoreWebView2_2, NavigateWithWebResourceRequest),
    SLOT(ICoreWebView2_2, add_DOMContentLoaded),
    SLOT(ICoreWebView2_2, remove_DOMContentLoaded),
    SLOT(ICoreWebView2_2, get_CookieManager),
    SLOT(ICoreWebView2_2, get_Environment),
    SLOT(ICoreWebView2_3, TrySuspend),
    SLOT(ICoreWebView2_3, Resume),
    SLOT(ICoreWebView2_3, get_IsSuspended),
    SLOT(ICoreWebView2_3, SetVirtualHostNameToFolderMapping),
    SLOT(ICoreWebView2_3, ClearVirtualHostNameToFolderMapping),
    SLOT(ICoreWebView2_4, add_FrameCreated),
    SLOT(ICoreWebView2_4, remove_FrameCreated),
    SLOT(ICoreWebView2_4, add_DownloadStarting),
    SLOT(ICoreWebView2_4, remove_DownloadStarting),
    SLOT(ICoreWebView2Settings2, get_UserAgent),
    SLOT(ICoreWebView2Settings2, put_UserAgent),
    SLOT(ICoreWebView2Settings3, get_AreBrowserAcceleratorKeysEnabled),
    SLOT(ICoreWebView2Settings3, put_AreBrowserAcceleratorKeysEnabled),
    SLOT(ICoreWebView2EnvironmentOptions, get_AdditionalBrowserArguments),
    SLOT(ICoreWebView2EnvironmentOptions, put_AdditionalBrowserArguments),
    SLOT(ICoreWebView2EnvironmentOptions, get_Language),
    SLOT(ICoreWebView2EnvironmentOptions, put_Language),
    SLOT(ICoreWebView2EnvironmentOptions, get_TargetCompatibleBrowserVersion),
    SLOT(ICoreWebView2EnvironmentOptions, put_TargetCompatibleBrowserVersion),
    SLOT(ICoreWebView2EnvironmentOptions, get_AllowSingleSignOnUsingOSPrimaryAccount),
    SLOT(ICoreWebView2EnvironmentOptions, put_AllowSingleSignOnUsingOSPrimaryAccount),
    SLOT(ICoreWebView2PermissionRequestedEventArgs, get_Uri),
    SLOT(ICoreWebView2PermissionRequestedEventArgs, get_PermissionKind),
    SLOT(ICoreWebView2PermissionRequestedEventArgs, get_IsUserInitiated),
    SLOT(ICoreWebView2PermissionRequestedEventArgs, get_State),
    SLOT(ICoreWebView2PermissionRequestedEventArgs, put_State),
    SLOT(ICoreWebView2PermissionRequestedEventArgs, GetDeferral),
    SLOT(ICoreWebView2PermissionRequestedEventHandler, Invoke),
    SLOT(ICoreWebView2ScriptDialogOpeningEventArgs, get_Uri),
    SLOT(ICoreWebView2ScriptDialogOpeningEventArgs, get_Kind),
    SLOT(ICoreWebView2ScriptDialogOpeningEventArgs, get_Message),
    SLOT(ICoreWebView2ScriptDialogOpeningEventArgs, Accept),
    SLOT(ICoreWebView2ScriptDialogOpeningEventArgs, get_DefaultText),
    SLOT(ICoreWebView2ScriptDialogOpeningEventArgs, get_ResultText),
    SLOT(ICoreWebView2ScriptDialogOpeningEventArgs, put_ResultText),
    SLOT(ICoreWebView2ScriptDialogOpeningEventArgs, GetDeferral),
    SLOT(ICoreWebView2ScriptDialogOpeningEventHandler, Invoke),
    SLOT(ICoreWebView2DownloadStartingEventArgs, get_DownloadOperation),
    SLOT(ICoreWebView2DownloadStartingEventArgs, get_Cancel),
    SLOT(ICoreWebView2DownloadStartingEventArgs, put_Cancel),
    SLOT(ICoreWebView2DownloadStartingEventArgs, get_ResultFilePath),
    SLOT(ICoreWebView2DownloadStartingEventArgs, put_ResultFilePath),
    SLOT(ICoreWebView2DownloadStartingEventArgs, get_Handled),
    SLOT(ICoreWebView2DownloadStartingEventArgs, put_Handled),
    SLOT(ICoreWebView2DownloadStartingEventArgs, GetDeferral),
    SLOT(ICoreWebView2DownloadStartingEventHandler, Invoke),
    };
}

// An interface's IID in both forms the header declares, as text and as binary GUID. They are
// checked separately, since one could be right while the other is wrong.
struct DeclaredIid {
    const char* interface_name;
    const char* registry_form;
    GUID value;
};

// Collects the IIDs of the interfaces given as template arguments, in that order. Each of them
// needs an Iid with a name, a registry_form and a value.
template <class... I>
std::vector<DeclaredIid> declared_iids() {
    // The pack expands to one braced element per interface, so adding an interface to the check
    // only means adding a template argument.
    return {DeclaredIid{Iid<I>::name, Iid<I>::registry_form, Iid<I>::value}...};
}

// Brings a GUID into the form the table uses: lower case and without braces. The Windows function
// writes upper-case hex digits between braces, so its output could not be compared directly.
std::string guid_text(const GUID& g) {
    // The text takes 38 characters with its braces, plus the terminating null, so 40 is enough.
    // The buffer starts zeroed, so the result would be empty if nothing were written.
    wchar_t wide[40] = {};
    StringFromGUID2(g, wide, 40);
    std::string text;
    // Starts behind the opening brace and stops at the closing one. Only hex digits and hyphens
    // lie between them, so narrowing each character to char loses nothing.
    for (const wchar_t* p = wide + 1; *p && *p != L'}'; ++p) text += static_cast<char>(std::tolower(*p));
    return text;
}

// Compares the two lists in both directions. The first loop finds methods in a wrong slot or
// unknown to the table; the second finds rows that no SLOT line covers.
TEST(WebView2Abi, EveryDeclaredMethodSitsInItsPublishedSlot) {
    std::map<std::pair<std::string, std::string>, int> published;
    // The key needs both names, because methods such as Invoke, get_Uri and GetDeferral occur in
    // several interfaces. Should a pair occur twice in the table, the later row counts.
    for (const auto& row : published_rows()) published[{row.interface_name, row.method}] = row.slot;

    // Remembers which pairs were looked up, for the reverse check at the end.
    std::set<std::pair<std::string, std::string>> declared;
    for (const auto& d : declared_slots()) {
        // Names the method in the failure output, since the slot comparison by itself would print
        // two bare numbers.
        SCOPED_TRACE(std::string(d.interface_name) + "::" + d.method);
        declared.insert({d.interface_name, d.method});
        auto it = published.find({d.interface_name, d.method});
        // This has to be an ASSERT: going on would dereference the end iterator. It leaves the
        // whole test, so the remaining methods and the reverse check are not reported until the
        // missing row is dealt with.
        ASSERT_NE(it, published.end()) << "declared but not in the published table";
        // A mismatch here does not end the loop, so one run lists the other displaced methods too.
        // One method inserted too early shifts those declared after it, and the first failure then
        // points to the place.
        EXPECT_EQ(d.slot, it->second);
    }
    // Without this pass, a method that is in the table but was never added to declared_slots()
    // would go unchecked, and the test would still succeed.
    for (const auto& [key, slot] : published)
        EXPECT_TRUE(declared.count(key)) << key.first << "::" << key.second << " (slot " << slot << ") is not checked";
}

// A later version of an interface derives from the one before it; everything else from IUnknown.
template <class I, class Base>
void expect_base(const char* name, const char* base, std::map<std::string, std::string>& published) {
    // Checks the table at run time, while the assertion below checks the C++ declaration during
    // the build. A name the table lacks yields an empty string here and so fails the comparison;
    // this lookup inserts the entry, which is why the map is not const.
    EXPECT_EQ(published[name], base) << name;
    // This also holds for an indirect base, so it proves that Base is among the ancestors, not
    // that it is the immediate one.
    static_assert(std::is_base_of_v<Base, I>);
}

// The base decides where an interface's own slots begin, so a version derived from the wrong one
// would have its methods shifted. The versioned interfaces are named one by one; the rest of the
// table is then held to IUnknown.
TEST(WebView2Abi, InterfacesDeriveFromTheirPublishedBase) {
    std::map<std::string, std::string> published;
    // The rows of an interface are expected to agree on the base; if they differ, the last one is
    // compared.
    for (const auto& row : published_rows()) published[row.interface_name] = row.base;
    // The types serve the build-time check and the strings the lookup in the table. Nothing ties
    // the two together, so they have to be kept in step by hand.
    expect_base<ICoreWebView2_2, ICoreWebView2>("ICoreWebView2_2", "ICoreWebView2", published);
    expect_base<ICoreWebView2_3, ICoreWebView2_2>("ICoreWebView2_3", "ICoreWebView2_2", published);
    expect_base<ICoreWebView2_4, ICoreWebView2_3>("ICoreWebView2_4", "ICoreWebView2_3", published);
    // These names carry no underscore before the version number, which is why the loop below has
    // to exclude them separately.
    expect_base<ICoreWebView2Settings2, ICoreWebView2Settings>("ICoreWebView2Settings2", "ICoreWebView2Settings", published);
    expect_base<ICoreWebView2Settings3, ICoreWebView2Settings2>("ICoreWebView2Settings3", "ICoreWebView2Settings2", published);
    // The underscore filters out names such as ICoreWebView2_3, and the two searches filter out
    // the later settings versions. Plain ICoreWebView2Settings contains neither "Settings2" nor
    // "Settings3", so it is still checked. A further version without an underscore needs its own
    // exclusion here as well as an expect_base line above.
    for (const auto& [name, base] : published)
        if (name.find('_') == std::string::npos && name.find("Settings2") == std::string::npos && name.find("Settings3") == std::string::npos)
            EXPECT_EQ(base, "IUnknown") << name;
    // The own methods follow QueryInterface, AddRef and Release.
    EXPECT_EQ(vtable_slot(&ICoreWebView2::Release), 2);
    // Together with the line before, this tests vtable_slot() against fixed numbers instead of the
    // table: the last inherited entry is 2, so the first own method must be 3.
    EXPECT_EQ(vtable_slot(&ICoreWebView2::get_Settings), 3);
}

// Compares both declared forms of each IID with the table. A wrong IID would not show in the slot
// test, because it has no influence on the vtable layout.
TEST(WebView2Abi, InterfaceIdsMatchThePublishedOnes) {
    std::map<std::string, std::string> published;
    // Reduces the method rows to one IID per interface, which makes the size of the map the number
    // of interfaces in the table.
    for (const auto& row : published_rows()) published[row.interface_name] = row.iid;

    // This list is kept by hand, so an interface new to the table has to be added here too.
    const auto iids = declared_iids<
        ICoreWebView2Environment, ICoreWebView2Controller, ICoreWebView2, ICoreWebView2Settings,
        ICoreWebView2WebMessageReceivedEventArgs, ICoreWebView2WebResourceRequestedEventArgs,
        ICoreWebView2WebResourceRequest, ICoreWebView2WebResourceResponse, ICoreWebView2Deferral,
        ICoreWebView2NavigationStartingEventArgs, ICoreWebView2NewWindowRequestedEventArgs,
        ICoreWebView2ProcessFailedEventArgs, ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
        ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, ICoreWebView2WebMessageReceivedEventHandler,
        ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2NavigationStartingEventHandler,
        ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2ProcessFailedEventHandler,
        ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
        ICoreWebView2ExecuteScriptCompletedHandler, ICoreWebView2_2, ICoreWebView2_3, ICoreWebView2_4,
        ICoreWebView2Settings2, ICoreWebView2Settings3, ICoreWebView2EnvironmentOptions,
        ICoreWebView2PermissionRequestedEventArgs, ICoreWebView2PermissionRequestedEventHandler,
        ICoreWebView2ScriptDialogOpeningEventArgs, ICoreWebView2ScriptDialogOpeningEventHandler,
        ICoreWebView2DownloadStartingEventArgs, ICoreWebView2DownloadStartingEventHandler>();
    // Each listed interface is looked up in the table below, so equal counts mean that both hold
    // the same interfaces, provided that none is listed twice. The count is taken before the
    // lookups with [], which can add entries to the map.
    EXPECT_EQ(iids.size(), published.size()) << "an interface of the table has no IID declared";
    for (const auto& d : iids) {
        SCOPED_TRACE(d.interface_name);
        // Ends the test before the lookups below would insert an empty IID under an unknown name
        // and compare against that.
        ASSERT_TRUE(published.count(d.interface_name));
        // An exact text comparison, so the declared string must match the table in letter case and
        // must have no braces if the table has none.
        EXPECT_EQ(d.registry_form, published[d.interface_name]);
        // The compile-time parse gives the same GUID as Windows' own formatting of it.
        EXPECT_EQ(guid_text(d.value), published[d.interface_name]);
    }
}

}  // namespace
