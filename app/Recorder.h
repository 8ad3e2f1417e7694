#pragma once

#include "platform/forms/Forms.h"

// Creates the program's four windows in their order: the capture window (the main window), the
// progress window, the editor and the About window.
void CreateRecorderForms(TApplication& Application);

// The delay in seconds as the captions show it: 0, 0.1, 1.5, 12.34.
QString DelayText(std::int32_t Delay);

// True in a Wayland session, where Morvak's X11 grab sees only the windows of X11 programs.
bool InWaylandSession();
// Shown once at start in a Wayland session.
inline constexpr const char* WaylandNote =
    "这是 Wayland 会话：Morvak 通过 XWayland 运行，只能录制 X11 程序的窗口，其他窗口会录成黑色或缺失。\n"
    "要录制整个桌面，请注销后选择 X11（Xorg）会话登录。";
