// The windows in the user's language: as they are written (Chinese) for a Chinese locale, in
// English for any other, with Qt's own dialogs and buttons and the system's reasons inside
// messages in the same language. The recorder's run is Chinese; ./test runs this suite again
// with MORVAK_TEST_LANGUAGE=en_US.UTF-8 (app_in_english).
#include <gmock/gmock.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <functional>

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <qguiapplication_platform.h>

#include "RecorderFixture.h"
#include "app/AboutForm.h"
#include "app/CaptureForm.h"
#include "app/EditForm.h"
#include "app/ProgressForm.h"
#include "app/SavedForm.h"

// Last: Xlib's macros (GrayScale, None, ...) must not meet the names above.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace {

bool ChineseLocale()
{
    return QLocale::system().language() == QLocale::Chinese;
}

bool HasChinese(const QString& Text)
{
    // CJK ideographs and punctuation, and the full-width forms Chinese text uses.
    return std::any_of(Text.begin(), Text.end(), [](QChar Char) {
        const char16_t Code = Char.unicode();
        return (Code >= 0x3000 && Code <= 0x303F) || (Code >= 0x4E00 && Code <= 0x9FFF) || (Code >= 0xFF00 && Code <= 0xFFEF);
    });
}

// Every text the program's widgets hold now, shown or not: window titles, captions, labels,
// tooltips, menu items.
QStringList HeldTexts()
{
    QStringList Texts;
    for (QWidget* Widget : QApplication::allWidgets()) {
        Texts << Widget->windowTitle() << Widget->toolTip();
        if (auto* Button = qobject_cast<QAbstractButton*>(Widget))
            Texts << Button->text();
        if (auto* Label = qobject_cast<QLabel*>(Widget))
            Texts << Label->text();
        if (auto* Menu = qobject_cast<QMenu*>(Widget))
            Texts << Menu->title();
        for (const QAction* Action : Widget->actions())
            Texts << Action->text() << Action->toolTip();
    }
    Texts.removeAll(QString());
    Texts.removeDuplicates();
    return Texts;
}

// True when one of Texts is Pattern (a regular expression) whole.
bool Holds(const QStringList& Texts, const char* Pattern)
{
    const QRegularExpression Whole(QRegularExpression::anchoredPattern(QString::fromUtf8(Pattern)));
    return std::any_of(Texts.begin(), Texts.end(), [&](const QString& Text) { return Whole.match(Text).hasMatch(); });
}

// A message box as the user met it: its text and its buttons' captions.
struct TMet {
    QString Text;
    QStringList Buttons;
};

std::string Shown(const TMet& Met)
{
    return (Met.Text + QStringLiteral(" [") + Met.Buttons.join(QStringLiteral(" | ")) + QStringLiteral("]")).toStdString();
}

class LanguageTest : public RecorderTest {
protected:
    // Notes the next message box, then runs Then and presses Button.
    static void Meet(TMet& Met, int Button = QMessageBox::Ok, const std::function<void()>& Then = {})
    {
        OnNextMessageBox(
            [&Met, Then](QMessageBox& Box) {
                Met.Text = Box.text();
                for (const QAbstractButton* Each : Box.buttons())
                    Met.Buttons << Each->text();
                if (Then)
                    Then();
            },
            Button);
    }
    // Notes the captions of the next file dialog's buttons, then cancels it.
    static void MeetSaveDialog(QStringList& Captions)
    {
        auto* Poll = new QTimer(qApp);
        QObject::connect(Poll, &QTimer::timeout, Poll, [Poll, &Captions] {
            auto* Dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (Dialog == nullptr)
                return;
            Poll->deleteLater();
            Captions << Dialog->windowTitle();
            for (const QAbstractButton* Button : Dialog->findChildren<QAbstractButton*>())
                Captions << Button->text();
            Dialog->reject();
        });
        QTimer::singleShot(10000, Poll, &QObject::deleteLater);
        Poll->start(20);
    }
};

TEST_F(LanguageTest, EveryWindowAndMenuSpeaksTheUsersLanguage)
{
    // Each window with what it shows: frames in the title and the editor, a countdown, the
    // progress of a save, the saved file, About.
    ShowPicture(Blocks({qRgb(200, 10, 10), qRgb(10, 200, 10)}, 1));
    MorvakForm->RecFrameButton->click();
    MorvakForm->RecFrameButton->click();
    MorvakForm->EditButton->click();
    MorvakForm->Countdown3->trigger();
    MorvakForm->RecButton->click();
    Settle(100);
    const QString Stop = MorvakForm->RecButton->Caption();
    MorvakForm->RecButton->click();  // ends the countdown
    MorvakForm->CountdownOff->trigger();

    QStringList DuringSave;
    const QPointer<QTimer> Poll = new QTimer(qApp);
    QObject::connect(Poll, &QTimer::timeout, Poll, [Timer = Poll.data(), &DuringSave] {
        if (!ProgressForm->isVisible() || ProgressForm->FramesLabel->Caption().isEmpty())
            return;
        Timer->deleteLater();
        DuringSave = HeldTexts();
    });
    Poll->start(1);
    TTempDir Folder;
    AnswerSaveDialog(QString::fromStdString((Folder / "clip").string()));
    MorvakForm->SaveButton->click();
    Settle(900);
    delete Poll.data();  // still there if the save was over before it looked
    ASSERT_TRUE(SavedForm->isVisible());
    MorvakForm->About->trigger();
    Settle(100);

    QStringList Texts = HeldTexts() + DuringSave;
    Texts << Stop;
    if (ChineseLocale()) {
        // As written, and Qt's own words translated.
        for (const char* Written : {"录制", "停止", "量化", "倒计时 3 秒", "删除偶数帧", "帧:1", "关于 Morvak", "已保存 clip\\.gif", "复制", "帧 \\d+ / \\d+"})
            EXPECT_TRUE(Holds(Texts, Written)) << Written;
    } else {
        QStringList Chinese;
        for (const QString& Text : Texts)
            if (HasChinese(Text))
                Chinese << Text;
        EXPECT_THAT(Chinese.join(QStringLiteral(" | ")).toStdString(), testing::IsEmpty()) << "texts left in Chinese";
        for (const char* English : {"Record", "Stop", "Quantized", "Countdown 3 s", "Delete even frames", "Frame 1", "About Morvak", "Saved clip\\.gif", "Copy", "Frame \\d+ / \\d+"})
            EXPECT_TRUE(Holds(Texts, English)) << English;
    }
    EXPECT_THAT(DuringSave, testing::Not(testing::IsEmpty())) << "the progress window was never seen";
    AboutForm->hide();
    EditForm->hide();
    SavedForm->hide();
}

TEST_F(LanguageTest, EveryMessageSpeaksTheUsersLanguage)
{
    std::deque<TMet> Messages;  // each stays where it is while the next comes
    const auto Next = [&Messages](int Button = QMessageBox::Ok, const std::function<void()>& Then = {}) -> TMet& {
        Messages.emplace_back();
        Meet(Messages.back(), Button, Then);
        return Messages.back();
    };

    // Nothing to save.
    TMet& Nothing = Next();
    MorvakForm->SaveButton->click();
    Settle(300);

    // Qt's file dialog, then a folder that is not there: the system's reason is in the message.
    ShowPicture(Blocks({qRgb(20, 30, 200), qRgb(220, 200, 10)}, 2));
    MorvakForm->RecFrameButton->click();
    QStringList Dialog;
    MeetSaveDialog(Dialog);
    MorvakForm->SaveButton->click();
    Settle(300);
    TTempDir Folder;
    AnswerSaveDialog(QString::fromStdString((Folder / "missing" / "clip").string()));
    TMet& Missing = Next();
    MorvakForm->SaveButton->click();
    Settle(900);

    // Replacing a file is asked; No goes back to the dialog, which is cancelled.
    WriteFileBytes(Folder / "taken.gif", {1});
    AnswerSaveDialog(QString::fromStdString((Folder / "taken.gif").string()));
    TMet& Replace = Next(QMessageBox::No, [] { AnswerSaveDialog(QString()); });
    MorvakForm->SaveButton->click();
    Settle(900);

    // Frames never saved, before they go.
    TMet& Unsaved = Next(QMessageBox::Cancel);
    MorvakForm->NewGif->trigger();
    Settle(300);

    // A shortcut another program holds.
    Display* Other = XOpenDisplay(nullptr);
    ASSERT_NE(Other, nullptr);
    MorvakForm->ReleaseGlobalShortcuts();
    XGrabKey(Other, XKeysymToKeycode(Other, XK_r), ControlMask | Mod1Mask, DefaultRootWindow(Other), True, GrabModeAsync, GrabModeAsync);
    XSync(Other, False);
    TMet& Shortcut = Next();
    MorvakForm->RegisterGlobalShortcuts();
    Settle(500);
    XCloseDisplay(Other);
    MorvakForm->RegisterGlobalShortcuts();

    // A recording folder that cannot be: the system's reason again.
    TTempDir Scratch;
    WriteFileBytes(Scratch / "taken", {1});
    {
        TCacheFolder Cache(Scratch / "taken");
        TMet& Unkept = Next();
        MorvakForm->RecButton->click();
        Settle(300);
        EXPECT_THAT(Unkept.Text.toStdString(), testing::HasSubstr(std::strerror(ENOTDIR)));
    }

    ASSERT_TRUE(std::none_of(Messages.begin(), Messages.end(), [](const TMet& Met) { return Met.Text.isEmpty(); }))
        << "a message did not come";
    EXPECT_THAT(Missing.Text.toStdString(), testing::HasSubstr(std::strerror(ENOENT)));
    // The library's message about the file, worded in the user's language around the file's name.
    const std::string MissingFile = (Folder / "missing" / "clip.gif").string();
    EXPECT_EQ(Missing.Text.toStdString(), ChineseLocale() ? "无法创建文件“" + MissingFile + "”。" + std::strerror(ENOENT)
                                                          : "Cannot create file \"" + MissingFile + "\". " + std::strerror(ENOENT));
    if (ChineseLocale()) {
        EXPECT_EQ(Nothing.Text.toStdString(), NothingToSave);
        EXPECT_EQ(Unsaved.Text.toStdString(), SaveBeforeClosing);
        EXPECT_THAT(Unsaved.Buttons, testing::UnorderedElementsAre("保存", "不保存", "取消"));
        // Qt's buttons and dialogs, and the system's reasons, in Chinese too.
        EXPECT_THAT(Replace.Buttons, testing::UnorderedElementsAre("是(&Y)", "否(&N)"));
        EXPECT_THAT(Nothing.Buttons, testing::ElementsAre("确定"));
        EXPECT_THAT(Dialog, testing::Contains("保存(&S)"));
        EXPECT_STREQ(std::strerror(ENOENT), "没有那个文件或目录");
    } else {
        for (const TMet& Met : Messages)
            EXPECT_FALSE(HasChinese(Met.Text + Met.Buttons.join(QString()))) << Shown(Met);
        EXPECT_FALSE(HasChinese(Dialog.join(QString()))) << Dialog.join(QStringLiteral(" | ")).toStdString();
        EXPECT_EQ(Unsaved.Text.toStdString(), "Do you want to save the recorded frames?");
        EXPECT_THAT(Unsaved.Buttons, testing::UnorderedElementsAre("Save", "Don't Save", "Cancel"));
        EXPECT_THAT(Shortcut.Text.toStdString(), testing::HasSubstr("Ctrl+Alt+R"));
        EXPECT_STREQ(std::strerror(ENOENT), "No such file or directory");
    }
    Store().Clear();
    MorvakForm->NewRecording();
}

} // namespace
