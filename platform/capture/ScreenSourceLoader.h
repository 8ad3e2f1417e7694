#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/capture/ScreenSource.h"

struct _XDisplay;

// The screen sources a session can record from.
enum class TScreenSourceKind { X11, Portal };

// What the sources need from the program: the X display its windows are on (null when there is
// none), and where the portal's restore token is kept between runs, so that the user picks the
// screen once.
struct TScreenSourceNeeds {
    _XDisplay* X11Display = nullptr;
    std::function<std::string()> LoadToken;
    std::function<void(const std::string&)> SaveToken;
};

// The variable that names a source for the run, overriding the session's choice: "x11" or
// "portal". Tests and users with an unusual desktop set it.
inline constexpr const char* ScreenSourceVariable = "MORVAK_SCREEN_SOURCE";

// True in a Wayland session, where an X11 grab sees only the windows of X11 programs.
bool InWaylandSession();

// The source this run records from: the one MORVAK_SCREEN_SOURCE names, else the desktop portal
// in a Wayland session and the X11 grab elsewhere. A name it does not know, or a source this
// build leaves out, is said on standard error and the session's choice holds.
TScreenSourceKind ChosenScreenSourceKind();

// A new source of Kind; null when this build has none of that kind or it lacks what it needs
// (the X11 grab without a display).
std::unique_ptr<TScreenSource> LoadScreenSource(TScreenSourceKind Kind, const TScreenSourceNeeds& Needs);
