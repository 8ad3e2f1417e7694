#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/Exceptions.h"
#include "core/Graphic.h"

// The desktop portal's screen cast (org.freedesktop.portal.ScreenCast), the way a Wayland desktop
// lets a program see the screen: the user picks a monitor in the portal's dialog once, and the
// portal hands over a PipeWire stream of it.

// The user answered the portal's dialog with Cancel.
class EScreenCastRefused : public Exception { public: using Exception::Exception; };
// The portal is not there, failed, or ended the screen cast.
class EScreenCastFailed : public Exception { public: using Exception::Exception; };

// One shared monitor: its PipeWire node, and where it lies on the desktop in root coordinates
// (empty when the portal did not say).
struct TSharedMonitor {
    unsigned Node = 0;
    TRect Layout;
};

// True when the session bus offers the screen cast portal.
bool ScreenCastPortalAvailable();

// One screen cast session, open from construction until destruction.
class TScreenCastSession {
public:
    // Asks the portal for the screen. RestoreToken (from an earlier session, may be empty) lets
    // the portal skip its dialog for the monitor picked then; the dialog belongs to ParentWindow
    // (an X11 window id; 0: none). Runs Qt's events while the user answers. Raises
    // EScreenCastRefused or EScreenCastFailed.
    TScreenCastSession(const std::string& RestoreToken, bool ShowPointer, std::uint64_t ParentWindow = 0);
    ~TScreenCastSession();
    TScreenCastSession(const TScreenCastSession&) = delete;
    TScreenCastSession& operator=(const TScreenCastSession&) = delete;

    const std::vector<TSharedMonitor>& Monitors() const { return FMonitors; }
    // What to pass next time to be given the same monitor without a dialog.
    const std::string& RestoreToken() const { return FRestoreToken; }
    // A new connection to the PipeWire remote that carries the streams (the caller owns it).
    int OpenPipeWireRemote();
    // True once the portal closed the session (the user stopped sharing).
    bool Closed() const;

    struct TState;

private:
    std::unique_ptr<TState> FState;
    std::vector<TSharedMonitor> FMonitors;
    std::string FRestoreToken;
};
