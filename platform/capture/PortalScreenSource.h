#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QtGlobal>

#include "platform/capture/ScreenSource.h"

class TPipeWireStream;
class TScreenCastSession;

// Texts the portal source shows the user (translated in the context "PortalMessages"), the
// reason of a failure added where %1 stands.
namespace PortalMessages {
inline constexpr const char* Refused = QT_TRANSLATE_NOOP("PortalMessages",
    "屏幕共享被拒绝，Morvak 无法录制屏幕。录制已停止，已录制的帧仍可保存。");
inline constexpr const char* Failed = QT_TRANSLATE_NOOP("PortalMessages",
    "无法通过桌面门户录制屏幕：%1。录制已停止，已录制的帧仍可保存。");
inline constexpr const char* AnswerDialogFirst = QT_TRANSLATE_NOOP("PortalMessages",
    "请先在桌面门户的对话框中选择要共享的屏幕。");
inline constexpr const char* SharingEnded = QT_TRANSLATE_NOOP("PortalMessages",
    "屏幕共享已结束，录制已停止，已录制的帧仍可保存。");
inline constexpr const char* PortalMissing =
    QT_TRANSLATE_NOOP("PortalMessages",
    "这是 Wayland 会话，Morvak 要通过桌面门户录制屏幕，但没有找到它。请安装 xdg-desktop-portal 和与桌面相配的后端"
    "（GNOME：xdg-desktop-portal-gnome；KDE Plasma：xdg-desktop-portal-kde），然后重新登录。");
} // namespace PortalMessages

// Grabs a Wayland desktop's screen through the desktop portal: the capture window stays an X11
// window on XWayland, whose root coordinates are the desktop's layout, and the pixels come from
// the PipeWire streams of the shared monitors. The latest frame of each is kept (a compositor
// sends one only when the screen changes), and each grab takes Area out of them.
class TPortalScreenSource final : public TScreenSource {
public:
    // LoadToken and SaveToken keep the portal's restore token between runs, so that the user
    // picks the screen once.
    TPortalScreenSource(std::function<std::string()> LoadToken, std::function<void(const std::string&)> SaveToken);
    ~TPortalScreenSource() override;

    // Opens the screen cast unless open: the portal's dialog the first time, then the stored
    // token. Raises an Exception whose message is one of PortalMessages.
    void Open() override;
    // Every shared monitor is streamed; the compositor draws the pointer when asked.
    TScreenSourceCapabilities Capabilities() const override { return {true, true, true}; }
    std::unique_ptr<TBitmap> Grab(const TRect& Area) override;
    void GrabInto(const TRect& Area, TBitmap& Target) override;
    // The pointer is drawn by the compositor: a change reopens the screen cast at the next grab.
    void SetIncludePointer(bool Include) override;
    void SetDialogParent(std::uint64_t Window) override { FDialogParent = Window; }
    bool IsOpen() const { return FSession != nullptr; }

private:
    void Close();
    struct TShared {
        std::unique_ptr<TPipeWireStream> Stream;
        TRect Layout;
    };
    std::function<std::string()> FLoadToken;
    std::function<void(const std::string&)> FSaveToken;
    std::unique_ptr<TScreenCastSession> FSession;
    std::vector<TShared> FShared;
    bool FIncludePointer = false;
    bool FOpening = false;
    std::uint64_t FDialogParent = 0;
};
