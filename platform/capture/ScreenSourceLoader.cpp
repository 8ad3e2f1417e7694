#include "platform/capture/ScreenSourceLoader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#if MORVAK_X11_SOURCE
#include "platform/capture/X11ScreenSource.h"
#endif
#if MORVAK_PORTAL_SOURCE
#include "platform/capture/PortalScreenSource.h"
#endif

namespace {

// Which kinds this build holds: the sources are optional when the program is configured.
constexpr bool Built(TScreenSourceKind Kind)
{
    return Kind == TScreenSourceKind::X11 ? MORVAK_X11_SOURCE != 0 : MORVAK_PORTAL_SOURCE != 0;
}

} // namespace

bool InWaylandSession()
{
    const char* Session = std::getenv("XDG_SESSION_TYPE");
    const char* Wayland = std::getenv("WAYLAND_DISPLAY");
    return (Session != nullptr && std::strcmp(Session, "wayland") == 0) || (Wayland != nullptr && *Wayland != '\0');
}

TScreenSourceKind ChosenScreenSourceKind()
{
    const TScreenSourceKind Session = InWaylandSession() ? TScreenSourceKind::Portal : TScreenSourceKind::X11;
    const char* Named = std::getenv(ScreenSourceVariable);
    if (Named == nullptr || *Named == '\0')
        return Session;
    TScreenSourceKind Kind = Session;
    if (std::strcmp(Named, "x11") == 0)
        Kind = TScreenSourceKind::X11;
    else if (std::strcmp(Named, "portal") == 0)
        Kind = TScreenSourceKind::Portal;
    else {
        std::fprintf(stderr, "morvak: %s=%s names no screen source (x11 or portal); recording as the session says\n",
                     ScreenSourceVariable, Named);
        return Session;
    }
    if (!Built(Kind)) {
        std::fprintf(stderr, "morvak: this Morvak was built without the screen source %s=%s names\n", ScreenSourceVariable, Named);
        return Session;
    }
    return Kind;
}

std::unique_ptr<TScreenSource> LoadScreenSource(TScreenSourceKind Kind, const TScreenSourceNeeds& Needs)
{
#if MORVAK_PORTAL_SOURCE
    if (Kind == TScreenSourceKind::Portal)
        return std::make_unique<TPortalScreenSource>(Needs.LoadToken, Needs.SaveToken);
#endif
#if MORVAK_X11_SOURCE
    if (Kind == TScreenSourceKind::X11 && Needs.X11Display != nullptr)
        return std::make_unique<TX11ScreenSource>(Needs.X11Display);
#endif
    (void)Kind;
    (void)Needs;
    return nullptr;
}
