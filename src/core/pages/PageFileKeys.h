#pragma once
// The keys and tags of the page description file (".pge").

namespace calvora::page_keys {

inline constexpr const char* kHeader[] = {
    "--------------------------------", "Calvora5 Page Description File", " ",
    "Built by Version 5.100",           "Do not edit manually",           "--------------------------------",
};

inline constexpr const char* kPageTitle = "Page Title";
inline constexpr const char* kPageDescription = "Page Description";
inline constexpr const char* kGridWidth = "Grid Width";
inline constexpr const char* kGridHeight = "Grid Height";
inline constexpr const char* kBackground = "Background";

inline constexpr const char* kStartPanel = "Start Panel";
inline constexpr const char* kEndPanel = "End Panel";
inline constexpr const char* kTag = "Tag";
inline constexpr const char* kClass = "Class";
inline constexpr const char* kTitle = "Title";
inline constexpr const char* kAddress = "Address";
inline constexpr const char* kFrame = "Frame";
inline constexpr const char* kDisplay = "Display";
inline constexpr const char* kGridX1 = "GridX1";
inline constexpr const char* kGridY1 = "GridY1";
inline constexpr const char* kGridX2 = "GridX2";
inline constexpr const char* kGridY2 = "GridY2";
inline constexpr const char* kAnchored = "Anchored";
inline constexpr const char* kAutoDevice = "Auto Device";
inline constexpr const char* kState = "State";

inline constexpr const char* kStartWatch = "Start Watch";
inline constexpr const char* kEndWatch = "End Watch";
inline constexpr const char* kInsideRange = "Inside Range";
inline constexpr const char* kRangeMinimum = "Range Minimum";
inline constexpr const char* kRangeMaximum = "Range Maximum";
inline constexpr const char* kPrimaryBack = "Primary Back";
inline constexpr const char* kPrimaryFore = "Primary Fore";
inline constexpr const char* kSecondaryBack = "Secondary Back";
inline constexpr const char* kSecondaryFore = "Secondary Fore";
inline constexpr const char* kMode = "Mode";
inline constexpr const char* kRepeatInterval = "Repeat Interval";
inline constexpr const char* kDoMessage = "Do Message";
inline constexpr const char* kMessage = "Message";

inline constexpr const char* kStartShortcut = "Start ShortCut";
inline constexpr const char* kEndShortcut = "End ShortCut";
inline constexpr const char* kType = "Type";
inline constexpr const char* kLegend = "Legend";
inline constexpr const char* kGrouped = "Grouped";
inline constexpr const char* kDevice = "Device";
inline constexpr const char* kBitmap = "Bitmap";
inline constexpr const char* kGridX = "GridX";
inline constexpr const char* kGridY = "GridY";

inline constexpr const char* kStartLine = "Start Line";
inline constexpr const char* kEndLine = "End Line";
inline constexpr const char* kLabel = "Label";
inline constexpr const char* kStartKeys[4] = {"StartX1", "StartY1", "StartX2", "StartY2"};
inline constexpr const char* kEndKeys[4] = {"EndX1", "EndY1", "EndX2", "EndY2"};
inline constexpr const char* kWidth = "Width";
inline constexpr const char* kColour = "Colour";

}  // namespace calvora::page_keys
