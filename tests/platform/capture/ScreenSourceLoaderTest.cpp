#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/capture/ScreenSourceLoader.h"

namespace {

// Sets an environment variable (or unsets it, for none) for one scope.
class TEnvironment {
public:
    TEnvironment(const char* Name, const char* Value) : FName(Name)
    {
        if (const char* Before = std::getenv(Name))
            FBefore = Before;
        if (Value != nullptr)
            ::setenv(Name, Value, 1);
        else
            ::unsetenv(Name);
    }
    ~TEnvironment()
    {
        if (FBefore)
            ::setenv(FName, FBefore->c_str(), 1);
        else
            ::unsetenv(FName);
    }

private:
    const char* FName;
    std::optional<std::string> FBefore;
};

struct TChoiceCase {
    const char* Name;
    const char* SessionType;
    const char* WaylandDisplay;
    const char* Override;
    TScreenSourceKind Expected;
};

const TChoiceCase kChoices[] = {
    {"X11Session", "x11", nullptr, nullptr, TScreenSourceKind::X11},
    {"NoSessionType", nullptr, nullptr, nullptr, TScreenSourceKind::X11},
    {"WaylandSession", "wayland", nullptr, nullptr, TScreenSourceKind::Portal},
    {"WaylandDisplayOnly", nullptr, "wayland-0", nullptr, TScreenSourceKind::Portal},
    {"EmptyWaylandDisplay", "x11", "", nullptr, TScreenSourceKind::X11},
    {"OverrideToX11", "wayland", "wayland-0", "x11", TScreenSourceKind::X11},
    {"OverrideToPortal", "x11", nullptr, "portal", TScreenSourceKind::Portal},
    {"UnknownOverrideKeepsTheSessions", "wayland", nullptr, "v4l2", TScreenSourceKind::Portal},
    {"EmptyOverrideKeepsTheSessions", "x11", nullptr, "", TScreenSourceKind::X11},
};

class ScreenSourceChoiceTest : public testing::TestWithParam<TChoiceCase> {};

TEST_P(ScreenSourceChoiceTest, FollowsTheSessionUnlessTheVariableNamesASource)
{
    const TChoiceCase& Case = GetParam();
    const TEnvironment Session("XDG_SESSION_TYPE", Case.SessionType);
    const TEnvironment Wayland("WAYLAND_DISPLAY", Case.WaylandDisplay);
    const TEnvironment Override(ScreenSourceVariable, Case.Override);
    EXPECT_EQ(ChosenScreenSourceKind(), Case.Expected);
}

INSTANTIATE_TEST_SUITE_P(Sessions, ScreenSourceChoiceTest, testing::ValuesIn(kChoices),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(ScreenSourceLoaderTest, AnX11SourceNeedsADisplay)
{
    EXPECT_EQ(LoadScreenSource(TScreenSourceKind::X11, {}), nullptr);
}

} // namespace
