<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>LibraryMessages</name>
    <message>
        <source>无法创建文件“%1”。%2</source>
        <translation>Cannot create file &quot;%1&quot;. %2</translation>
    </message>
    <message>
        <source>无法打开文件“%1”。%2</source>
        <translation>Cannot open file &quot;%1&quot;. %2</translation>
    </message>
    <message>
        <source>写入“%1”时出错。%2</source>
        <translation>Cannot write to &quot;%1&quot;. %2</translation>
    </message>
    <message>
        <source>读取“%1”时出错。%2</source>
        <translation>Cannot read &quot;%1&quot;. %2</translation>
    </message>
    <message>
        <source>无法在“%1”中创建临时文件夹。%2</source>
        <translation>Cannot create a scratch folder in &quot;%1&quot;. %2</translation>
    </message>
    <message>
        <source>文件是只读的</source>
        <translation>The file is read-only</translation>
    </message>
    <message>
        <source>这是一个套接字</source>
        <translation>It is a socket</translation>
    </message>
    <message>
        <source>它经过另一个用户在共享文件夹中建立的链接</source>
        <translation>It leads through a link that another user made in a shared folder</translation>
    </message>
    <message>
        <source>打开时它被换掉了</source>
        <translation>It was swapped for another file while it was being opened</translation>
    </message>
    <message>
        <source>保存时出现了另一个同名文件</source>
        <translation>Another file of that name appeared while saving</translation>
    </message>
    <message>
        <source>保存时文件被换掉了</source>
        <translation>The file was swapped for another while saving</translation>
    </message>
    <message>
        <source>TMPDIR 指向的不是文件夹，/tmp 也不是</source>
        <translation>TMPDIR names no folder, and /tmp is none either</translation>
    </message>
    <message>
        <source>无法读取屏幕</source>
        <translation>Cannot read the screen</translation>
    </message>
    <message>
        <source>写入出错</source>
        <translation>Write error</translation>
    </message>
    <message>
        <source>读取出错</source>
        <translation>Read error</translation>
    </message>
    <message>
        <source>内存不足</source>
        <translation>Out of memory</translation>
    </message>
    <message>
        <source>系统资源不足</source>
        <translation>Out of system resources</translation>
    </message>
    <message>
        <source>未知错误</source>
        <translation>Unknown error</translation>
    </message>
    <message>
        <source>它属于另一个用户</source>
        <translation>it belongs to another user</translation>
    </message>
    <message>
        <source>其他用户可以写入</source>
        <translation>others may write in it</translation>
    </message>
    <message>
        <source>它是一个符号链接</source>
        <translation>it is a symbolic link</translation>
    </message>
</context>
<context>
    <name>PortalMessages</name>
    <message>
        <source>屏幕共享被拒绝，Morvak 无法录制屏幕。录制已停止，已录制的帧仍可保存。</source>
        <translation>Screen sharing was refused, so Morvak cannot record the screen. Recording has stopped; the frames recorded so far can still be saved.</translation>
    </message>
    <message>
        <source>无法通过桌面门户录制屏幕：%1。录制已停止，已录制的帧仍可保存。</source>
        <translation>Cannot record the screen through the desktop portal: %1. Recording has stopped; the frames recorded so far can still be saved.</translation>
    </message>
    <message>
        <source>请先在桌面门户的对话框中选择要共享的屏幕。</source>
        <translation>First choose the screen to share in the desktop portal&apos;s dialog.</translation>
    </message>
    <message>
        <source>屏幕共享已结束，录制已停止，已录制的帧仍可保存。</source>
        <translation>Screen sharing has ended and recording has stopped; the frames recorded so far can still be saved.</translation>
    </message>
    <message>
        <source>这是 Wayland 会话，Morvak 要通过桌面门户录制屏幕，但没有找到它。请安装 xdg-desktop-portal 和与桌面相配的后端（GNOME：xdg-desktop-portal-gnome；KDE Plasma：xdg-desktop-portal-kde），然后重新登录。</source>
        <translation>This is a Wayland session, where Morvak records the screen through the desktop portal, but no portal was found. Install xdg-desktop-portal and the backend that matches your desktop (GNOME: xdg-desktop-portal-gnome; KDE Plasma: xdg-desktop-portal-kde), then log in again.</translation>
    </message>
</context>
<context>
    <name>TAboutForm</name>
    <message>
        <source>关于 Morvak</source>
        <translation>About Morvak</translation>
    </message>
    <message>
        <source>Morvak 版本 1.1</source>
        <translation>Morvak version 1.1</translation>
    </message>
</context>
<context>
    <name>TColorMode</name>
    <message>
        <source>量化</source>
        <translation>Quantized</translation>
    </message>
    <message>
        <source>256 色</source>
        <translation>256 colors</translation>
    </message>
    <message>
        <source>20 色</source>
        <translation>20 colors</translation>
    </message>
    <message>
        <source>灰度</source>
        <translation>Grayscale</translation>
    </message>
    <message>
        <source>单色</source>
        <translation>Monochrome</translation>
    </message>
    <message>
        <source>高质量</source>
        <translation>Best quality</translation>
    </message>
</context>
<context>
    <name>TEditForm</name>
    <message>
        <source>编辑</source>
        <translation>Edit</translation>
    </message>
    <message>
        <source>删除该帧</source>
        <translation>Delete this frame</translation>
    </message>
    <message>
        <source>从该帧删除到开始</source>
        <translation>Delete from this frame to the start</translation>
    </message>
    <message>
        <source>从该帧删除到结束</source>
        <translation>Delete from this frame to the end</translation>
    </message>
    <message>
        <source>删除偶数帧</source>
        <translation>Delete even frames</translation>
    </message>
    <message>
        <source>该帧添加 0.1 秒延迟</source>
        <translation>Add 0.1 s to this frame&apos;s delay</translation>
    </message>
    <message>
        <source>从该帧中删除 0.1 秒延迟</source>
        <translation>Take 0.1 s from this frame&apos;s delay</translation>
    </message>
    <message>
        <source>显示绿色屏幕</source>
        <translation>Show green screen</translation>
    </message>
    <message>
        <source>帧:%1</source>
        <translation>Frame %1</translation>
    </message>
    <message>
        <source>延迟:%1</source>
        <translation>Delay %1</translation>
    </message>
    <message>
        <source>缩略图中的绿色：与前一帧相同的像素，保存时保持前一帧的画面。</source>
        <translation>Lime in the thumbnails: pixels the same as in the frame before, which the saved file leaves as they were.</translation>
    </message>
    <message>
        <source>编辑(&amp;E)</source>
        <translation>&amp;Edit</translation>
    </message>
    <message>
        <source>撤销</source>
        <translation>Undo</translation>
    </message>
    <message>
        <source>重做</source>
        <translation>Redo</translation>
    </message>
    <message>
        <source>选择全部帧</source>
        <translation>Select All Frames</translation>
    </message>
    <message>
        <source>删除所选帧</source>
        <translation>Delete Selected Frames</translation>
    </message>
    <message>
        <source>删去首尾静止的帧...</source>
        <translation>Trim Still Ends...</translation>
    </message>
    <message>
        <source>删去开头和结尾画面不动的帧。
把它们的时间留给余下的首尾两帧吗？</source>
        <translation>Delete the frames at the start and the end where nothing moves.
Give their time to the first and last frames that stay?</translation>
    </message>
    <message>
        <source>首尾没有静止的帧。</source>
        <translation>There are no still frames at the start or the end.</translation>
    </message>
    <message>
        <source>播放(&amp;P)</source>
        <translation>&amp;Play</translation>
    </message>
    <message>
        <source>播放</source>
        <translation>Play</translation>
    </message>
    <message>
        <source>上一帧</source>
        <translation>Previous Frame</translation>
    </message>
    <message>
        <source>下一帧</source>
        <translation>Next Frame</translation>
    </message>
    <message>
        <source>第一帧</source>
        <translation>First Frame</translation>
    </message>
    <message>
        <source>最后一帧</source>
        <translation>Last Frame</translation>
    </message>
    <message>
        <source>时间(&amp;T)</source>
        <translation>&amp;Time</translation>
    </message>
    <message>
        <source>设置所选帧的延迟...</source>
        <translation>Set Delay of Selected Frames...</translation>
    </message>
    <message>
        <source>所选帧的延迟（秒）：</source>
        <translation>Delay of the selected frames (seconds):</translation>
    </message>
    <message>
        <source>所选帧加快一倍（延迟 ×0.5）</source>
        <translation>Twice as Fast (Delay ×0.5)</translation>
    </message>
    <message>
        <source>所选帧放慢一倍（延迟 ×2）</source>
        <translation>Half as Fast (Delay ×2)</translation>
    </message>
    <message>
        <source>按百分比缩放所选帧的延迟...</source>
        <translation>Scale Delays of Selected Frames...</translation>
    </message>
    <message>
        <source>延迟缩放到（%）：</source>
        <translation>Scale the delays to (%):</translation>
    </message>
    <message>
        <source>画面(&amp;I)</source>
        <translation>&amp;Image</translation>
    </message>
    <message>
        <source>裁剪到框选的区域</source>
        <translation>Crop to Marked Area</translation>
    </message>
    <message>
        <source>缩小到 50%</source>
        <translation>Shrink to 50%</translation>
    </message>
    <message>
        <source>缩小到指定宽度...</source>
        <translation>Shrink to Width...</translation>
    </message>
    <message>
        <source>每帧的宽度（像素，高度按比例）：</source>
        <translation>Width of every frame (pixels; the height follows):</translation>
    </message>
    <message>
        <source>模糊所选帧的框选区域</source>
        <translation>Blur Marked Area of Selected Frames</translation>
    </message>
    <message>
        <source>像素化所选帧的框选区域</source>
        <translation>Pixelate Marked Area of Selected Frames</translation>
    </message>
    <message>
        <source>在所选帧上画框选的矩形</source>
        <translation>Draw Marked Rectangle on Selected Frames</translation>
    </message>
    <message>
        <source>在所选帧上画箭头（从拖动的起点指向终点）</source>
        <translation>Draw Arrow on Selected Frames (From Where the Drag Started)</translation>
    </message>
    <message>
        <source>在所选帧的框选处写字...</source>
        <translation>Write Text in Marked Area of Selected Frames...</translation>
    </message>
    <message>
        <source>要写的文字：</source>
        <translation>Text to write:</translation>
    </message>
    <message>
        <source>绘图颜色...</source>
        <translation>Drawing Color...</translation>
    </message>
    <message>
        <source>绘图颜色</source>
        <translation>Drawing Color</translation>
    </message>
    <message>
        <source>文字大小...</source>
        <translation>Text Size...</translation>
    </message>
    <message>
        <source>文字的高度（像素）：</source>
        <translation>Height of the text (pixels):</translation>
    </message>
    <message>
        <source>查看(&amp;V)</source>
        <translation>&amp;View</translation>
    </message>
    <message>
        <source>请先在上方的画面上拖动鼠标，框选一个区域。</source>
        <translation>First mark an area: drag the mouse over the picture above.</translation>
    </message>
    <message>
        <source>编辑 - %1 帧，共 %2 秒</source>
        <translation>Edit - %1 frames, %2 s in all</translation>
    </message>
    <message>
        <source>帧 %1 / %2，延迟 %3 秒，已选 %4 帧</source>
        <translation>Frame %1 / %2, delay %3 s, %4 selected</translation>
    </message>
    <message>
        <source>暂停</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>正在修改帧...</source>
        <translation>Changing the frames...</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>TMorvakForm</name>
    <message>
        <source>录制</source>
        <translation>Record</translation>
    </message>
    <message>
        <source>帧</source>
        <translation>Frame</translation>
    </message>
    <message>
        <source>编辑</source>
        <translation>Edit</translation>
    </message>
    <message>
        <source>保存</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>新建</source>
        <translation>New</translation>
    </message>
    <message>
        <source>关于</source>
        <translation>About</translation>
    </message>
    <message>
        <source>录制鼠标指针</source>
        <translation>Record mouse pointer</translation>
    </message>
    <message>
        <source>不倒计时</source>
        <translation>No countdown</translation>
    </message>
    <message>
        <source>倒计时 3 秒</source>
        <translation>Countdown 3 s</translation>
    </message>
    <message>
        <source>倒计时 5 秒</source>
        <translation>Countdown 5 s</translation>
    </message>
    <message>
        <source>停止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source> 帧 %1 延迟 %2</source>
        <translation> Frame %1 Delay %2</translation>
    </message>
    <message>
        <source>“%1”已存在。
要替换它吗？</source>
        <translation>“%1” already exists.
Do you want to replace it?</translation>
    </message>
    <message>
        <source>不保存</source>
        <translation>Don&apos;t Save</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>、</source>
        <translation>, </translation>
    </message>
    <message>
        <source>快捷键 %1 已被其他程序占用，Morvak 将不使用它。</source>
        <translation>Another program already uses %1; Morvak goes on without it.</translation>
    </message>
    <message>
        <source>上次留下的录制文件已损坏，无法恢复（%2），已移到 %1。</source>
        <translation>The recording left behind last time is damaged and cannot be restored (%2); it was moved to %1.</translation>
    </message>
    <message>
        <source>无法在文件夹 %1 中保存录制内容：%2。录制已停止，已录制的帧仍可保存。</source>
        <translation>Cannot keep the recording in the folder %1: %2. Recording has stopped; the frames recorded so far can still be saved.</translation>
    </message>
    <message>
        <source>是否保存录制的帧？</source>
        <translation>Do you want to save the recorded frames?</translation>
    </message>
    <message>
        <source>没有可保存的帧。</source>
        <translation>There are no frames to save.</translation>
    </message>
    <message>
        <source>不限大小</source>
        <translation>Any size</translation>
    </message>
    <message>
        <source>不超过 %1 MB</source>
        <translation>At most %1 MB</translation>
    </message>
    <message>
        <source>其他大小上限...</source>
        <translation>Other size limit...</translation>
    </message>
    <message>
        <source>大小上限</source>
        <translation>Size limit</translation>
    </message>
    <message>
        <source>GIF 文件最大（MB）：</source>
        <translation>Largest GIF file (MB):</translation>
    </message>
    <message>
        <source>不超过 %1 MB...</source>
        <translation>At most %1 MB...</translation>
    </message>
    <message>
        <source>约 %1</source>
        <translation>about %1</translation>
    </message>
    <message>
        <source>预计大小：%1，将压缩到 %2 以内</source>
        <translation>Expected size: %1, to be reduced to at most %2</translation>
    </message>
    <message>
        <source>预计大小：%1</source>
        <translation>Expected size: %1</translation>
    </message>
    <message>
        <source>没有一帧是完整的</source>
        <translation>no frame is whole</translation>
    </message>
    <message numerus="yes">
        <source>上次的录制没有正常结束，留下了 %n 帧。
要恢复这些帧吗？不恢复则删除它们。</source>
        <translation>
            <numerusform>The last recording did not end as it should and left %n frame.
Do you want to restore it? Otherwise it is deleted.</numerusform>
            <numerusform>The last recording did not end as it should and left %n frames.
Do you want to restore them? Otherwise they are deleted.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>上次的录制没有正常结束，录制文件已部分损坏，其中 %n 帧完好。
要恢复这些帧吗？不恢复则删除它们。</source>
        <translation>
            <numerusform>The last recording did not end as it should and its file is partly damaged; %n frame of it is whole.
Do you want to restore it? Otherwise it is deleted.</numerusform>
            <numerusform>The last recording did not end as it should and its file is partly damaged; %n frames of it are whole.
Do you want to restore them? Otherwise they are deleted.</numerusform>
        </translation>
    </message>
    <message>
        <source>显示鼠标点击</source>
        <translation>Show mouse clicks</translation>
    </message>
    <message>
        <source>显示按键</source>
        <translation>Show keys pressed</translation>
    </message>
    <message>
        <source>显示所有按键</source>
        <translation>Show all keys typed</translation>
    </message>
    <message>
        <source>每秒 %1 帧</source>
        <translation>%1 frames a second</translation>
    </message>
    <message>
        <source>选择窗口</source>
        <translation>Fit to a window</translation>
    </message>
    <message>
        <source>继续</source>
        <translation>Resume</translation>
    </message>
    <message>
        <source>暂停</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>已暂停</source>
        <translation>Paused</translation>
    </message>
    <message>
        <source>在这个桌面上，Morvak 看不到鼠标和键盘的操作（屏幕画面来自桌面门户）</source>
        <translation>On this desktop Morvak cannot see the mouse and the keyboard (the screen comes through the desktop portal)</translation>
    </message>
    <message>
        <source>在录制中标出鼠标按下的位置</source>
        <translation>Marks where a mouse button is pressed in the recording</translation>
    </message>
    <message>
        <source>在录制区域底部显示组合键和特殊键（Enter、Esc、方向键等）</source>
        <translation>Shows key combinations and special keys (Enter, Esc, arrows...) at the bottom of the area</translation>
    </message>
    <message>
        <source>也显示输入的每个字符。注意：录制时输入的密码也会显示出来！</source>
        <translation>Shows every character typed as well. Beware: passwords typed while recording will show too!</translation>
    </message>
    <message>
        <source>无法选择窗口：%1</source>
        <translation>Cannot pick a window: %1</translation>
    </message>
    <message>
        <source>GIF 图像 (*.gif)</source>
        <translation>GIF image (*.gif)</translation>
    </message>
    <message>
        <source>WebP 动画 (*.webp)</source>
        <translation>Animated WebP (*.webp)</translation>
    </message>
    <message>
        <source>PNG 动画 (*.png *.apng)</source>
        <translation>Animated PNG (*.png *.apng)</translation>
    </message>
    <message>
        <source>MP4 视频 (*.mp4)</source>
        <translation>MP4 video (*.mp4)</translation>
    </message>
    <message>
        <source>WebM 视频 (*.webm)</source>
        <translation>WebM video (*.webm)</translation>
    </message>
</context>
<context>
    <name>TOwnDecorations</name>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
</context>
<context>
    <name>TProgressForm</name>
    <message>
        <source>生成中...</source>
        <translation>Saving...</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>帧 %1 / %2</source>
        <translation>Frame %1 / %2</translation>
    </message>
    <message>
        <source>已写入 %1，预计共 %2</source>
        <translation>%1 written, about %2 in all</translation>
    </message>
    <message>
        <source>剩余时间 %1:%2</source>
        <translation>%1:%2 left</translation>
    </message>
    <message>
        <source>第 %1 次尝试：帧 %2 / %3</source>
        <translation>Attempt %1: frame %2 / %3</translation>
    </message>
    <message>
        <source>%1 无法压缩到 %2 以内：最小只能做到 %3。请选择更大的上限，或录制更短、更小的画面。</source>
        <translation>The %1 cannot be made to fit in %2: the smallest it can be made is %3. Choose a larger limit, or record a shorter or smaller area.</translation>
    </message>
</context>
<context>
    <name>TRecordingSession</name>
    <message>
        <source>Morvak 通过 X11 录制屏幕，但没有打开的 X11 显示</source>
        <translation>Morvak records the screen through X11, and no X11 display is open</translation>
    </message>
</context>
<context>
    <name>TSavedForm</name>
    <message>
        <source>已保存</source>
        <translation>Saved</translation>
    </message>
    <message>
        <source>复制</source>
        <translation>Copy</translation>
    </message>
    <message>
        <source>打开文件夹</source>
        <translation>Open Folder</translation>
    </message>
    <message>
        <source>已保存 %1</source>
        <translation>Saved %1</translation>
    </message>
</context>
</TS>
