#pragma once
// A stand-in for the UI Automation client object (CUIAutomation), registered inside the test
// process where the system has none. It serves an element tree described as data, counts every
// reference it hands out, remembers the thread each object was made on, and can fail, return
// nothing or hang at any step. Its interfaces are generated from Wine's IDL; the identifiers
// below are the documented values.
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace marivane::testing::uia {

// Documented UI Automation identifiers.
inline constexpr int kControlTypePropertyId = 30003;
inline constexpr int kNamePropertyId = 30005;
inline constexpr int kValueValuePropertyId = 30045;
inline constexpr int kValuePatternId = 10002;
inline constexpr int kButtonControlType = 50000;
inline constexpr int kComboBoxControlType = 50003;
inline constexpr int kEditControlType = 50004;
inline constexpr int kToolBarControlType = 50021;
inline constexpr int kGroupControlType = 50026;
inline constexpr int kDocumentControlType = 50030;
inline constexpr int kWindowControlType = 50032;
inline constexpr int kPaneControlType = 50033;
inline constexpr HRESULT kElementNotAvailable = static_cast<HRESULT>(0x80040201);

struct Node {
    int control_type = kPaneControlType;
    std::wstring name;
    // The Value pattern's value; nothing when the element has no Value pattern. A null BSTR is
    // served for `null_value`.
    std::optional<std::wstring> value;
    bool null_value = false;
    // The Value property; nothing when only the pattern gives it.
    std::optional<std::wstring> value_property;
    std::vector<Node> children;
};

// The client's calls on the way to the address, in the order a reader makes them.
enum class Step {
    CreateInstance,
    ElementFromHandle,
    CreatePropertyCondition,
    FindFirst,
    GetCurrentPattern,
    QueryValuePattern,
    GetCurrentValue,
};
inline constexpr Step kSteps[] = {Step::CreateInstance,    Step::ElementFromHandle, Step::CreatePropertyCondition,
                                  Step::FindFirst,         Step::GetCurrentPattern, Step::QueryValuePattern,
                                  Step::GetCurrentValue};
const char* step_name(Step step);

enum class Misbehaviour {
    None,
    // Answers `failure` but leaves a working decoy in the out slot (a decoy element, condition or
    // pattern whose value is kDecoyAddress): a client that looks only at the pointer reads it.
    Fail,
    // Answers S_OK with nothing in the out slot.
    Nothing,
    // Blocks until release_hang(), then carries on normally.
    Hang,
};

inline constexpr const wchar_t* kDecoyAddress = L"ignored-failure.test/decoy";

struct Scenario {
    Node window;
    Step step = Step::CreateInstance;
    Misbehaviour how = Misbehaviour::None;
    HRESULT failure = E_FAIL;
};

// What the double saw since the last serve().
struct Observations {
    std::vector<Step> steps;              // each step's call, in order
    std::optional<HWND> asked_for;        // the handle given to ElementFromHandle
    std::vector<DWORD> threads;           // the threads objects were made on
    int live_objects = 0;                 // counted objects not yet released to zero
    std::vector<std::string> faults;      // misuse: a release on another thread or below zero,
                                          // an unexpected call, a condition other than Edit
};

// Registers the class object for CLSID_CUIAutomation in this process; call once, on a thread in
// the multithreaded apartment that stays there. False when COM refuses.
bool install();
// Serves `scenario` from now on and forgets earlier observations. Objects still alive from an
// earlier scenario keep their tree.
void serve(const Scenario& scenario);
Observations observe();
// Lets a hung step go on.
void release_hang();
// Waits until every counted object is released; false after `timeout_ms`.
bool wait_until_released(DWORD timeout_ms);
// True when the identifiers from Wine's IDL are the documented ones.
bool identifiers_are_documented();

}  // namespace marivane::testing::uia
