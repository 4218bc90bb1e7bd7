#pragma once

// The main window's fixed layout: its size, and its controls in creation
// order, each with everything needed to make its window.

#include <windows.h>

#include <array>

#include "program_texts.h"

inline constexpr int kMainWindowWidth = 484;
inline constexpr int kMainWindowHeight = 510;

// The program's own control classes.
inline constexpr char kLabelClassName[] = "KorvelSievraLabel";
inline constexpr char kSiteLinkClassName[] = "KorvelSievraSiteLink";
inline constexpr char kWebPanelClassName[] = "KorvelSievraWebPanel";

enum class ControlKind { editBox, label, button, siteLink, webPanel };

// Control identifiers: the row of the control in creation order.
enum ControlId : int {
    kOriginalBox = 1,
    kRemovalBox = 2,
    kResultBox = 3,
    kColumnCaption = 4,
    kStartButton = 5,
    kFirstExample = 6,
    kSecondExample = 7,
    kThirdExample = 8,
    kSiteLink = 9,
    kWebPanel = 10,
};

// One child window: its class, text, style and place in the parent's client
// area. A tab stop is a control whose style has WS_TABSTOP.
struct ControlRow {
    ControlId id;
    ControlKind kind;
    const char* className;
    const char* text;
    DWORD style;
    int x, y, width, height;
};

// Multi-line, wrapping at the right edge, scrolling only down to the caret;
// Enter inserts a line break.
inline constexpr DWORD kEditBoxStyle =
    WS_CHILD | WS_CLIPSIBLINGS | WS_TABSTOP | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN | ES_LEFT;
inline constexpr DWORD kLabelStyle = WS_CHILD | WS_CLIPSIBLINGS;
inline constexpr DWORD kStartButtonStyle =
    WS_CHILD | WS_CLIPSIBLINGS | WS_TABSTOP | BS_MULTILINE | BS_PUSHBUTTON | BS_CENTER | BS_VCENTER;
inline constexpr DWORD kSiteLinkStyle = WS_CHILD | WS_CLIPSIBLINGS;
inline constexpr DWORD kWebPanelStyle = WS_CHILD | WS_CLIPSIBLINGS | WS_TABSTOP;

inline constexpr std::array<ControlRow, 10> kControls{{
    {kOriginalBox, ControlKind::editBox, "EDIT", "", kEditBoxStyle, 16, 8, 104, 184},
    {kRemovalBox, ControlKind::editBox, "EDIT", "", kEditBoxStyle, 140, 8, 104, 184},
    {kResultBox, ControlKind::editBox, "EDIT", "", kEditBoxStyle, 264, 8, 104, 184},
    {kColumnCaption, ControlKind::label, kLabelClassName, kColumnCaptionText, kLabelStyle, 24, 200, 352, 24},
    {kStartButton, ControlKind::button, "BUTTON", kStartButtonText, kStartButtonStyle, 388, 8, 80, 288},
    {kFirstExample, ControlKind::label, kLabelClassName, kFirstExampleText, kLabelStyle, 24, 232, 88, 64},
    {kSecondExample, ControlKind::label, kLabelClassName, kSecondExampleText, kLabelStyle, 152, 232, 88, 64},
    {kThirdExample, ControlKind::label, kLabelClassName, kThirdExampleText, kLabelStyle, 280, 232, 88, 64},
    {kSiteLink, ControlKind::siteLink, kSiteLinkClassName, kSiteLinkCaption, kSiteLinkStyle, 8, 312, 456, 32},
    {kWebPanel, ControlKind::webPanel, kWebPanelClassName, "", kWebPanelStyle, 7, 346, 464, 128},
}};

// The row of a control.
constexpr const ControlRow& controlRow(ControlId id) { return kControls[static_cast<std::size_t>(id - 1)]; }

// Where a window of `size` is centred on a screen of `screen`: halved with
// truncation toward zero, negative on a screen smaller than the window.
constexpr int centredOrigin(int screen, int size) { return (screen - size) / 2; }
