#include "platform/forms/LibraryMessages.h"

#include <QCoreApplication>
#include <QRegularExpression>

namespace {

// The forms of the library's messages about a file: the file in double quotes, then the reason.
struct TFileMessage {
    const char* Pattern;
    const char* Worded;  // %1 the file, %2 the reason
};
const TFileMessage FileMessages[] = {
    {"^Cannot create file \"(.*)\"\\. (.*)$", QT_TRANSLATE_NOOP("LibraryMessages", "无法创建文件“%1”。%2")},
    {"^Cannot open file \"(.*)\"\\. (.*)$", QT_TRANSLATE_NOOP("LibraryMessages", "无法打开文件“%1”。%2")},
    {"^Stream write error \"(.*)\"\\. (.*)$", QT_TRANSLATE_NOOP("LibraryMessages", "写入“%1”时出错。%2")},
    {"^Stream read error \"(.*)\"\\. (.*)$", QT_TRANSLATE_NOOP("LibraryMessages", "读取“%1”时出错。%2")},
    {"^Cannot create a scratch folder in \"(.*)\"\\. (.*)$", QT_TRANSLATE_NOOP("LibraryMessages", "无法在“%1”中创建临时文件夹。%2")},
};

// Reasons and whole messages of the library's own; the system's reasons come worded already.
struct TPhrase {
    const char* English;
    const char* Worded;
};
const TPhrase Phrases[] = {
    {"The file is read-only", QT_TRANSLATE_NOOP("LibraryMessages", "文件是只读的")},
    {"It is a socket", QT_TRANSLATE_NOOP("LibraryMessages", "这是一个套接字")},
    {"It leads through a link that another user made in a shared folder",
     QT_TRANSLATE_NOOP("LibraryMessages", "它经过另一个用户在共享文件夹中建立的链接")},
    {"It changed while it was being opened", QT_TRANSLATE_NOOP("LibraryMessages", "打开时它被换掉了")},
    {"Another file of that name appeared while saving", QT_TRANSLATE_NOOP("LibraryMessages", "保存时出现了另一个同名文件")},
    {"The file changed while saving", QT_TRANSLATE_NOOP("LibraryMessages", "保存时文件被换掉了")},
    {"TMPDIR names no folder, and /tmp is none either", QT_TRANSLATE_NOOP("LibraryMessages", "TMPDIR 指向的不是文件夹，/tmp 也不是")},
    {"Cannot read the screen", QT_TRANSLATE_NOOP("LibraryMessages", "无法读取屏幕")},
    {"Stream write error", QT_TRANSLATE_NOOP("LibraryMessages", "写入出错")},
    {"Stream read error", QT_TRANSLATE_NOOP("LibraryMessages", "读取出错")},
    {"Out of memory", QT_TRANSLATE_NOOP("LibraryMessages", "内存不足")},
    {"Out of system resources", QT_TRANSLATE_NOOP("LibraryMessages", "系统资源不足")},
    {"Unknown error", QT_TRANSLATE_NOOP("LibraryMessages", "未知错误")},
    // Why a folder is no place for the recordings.
    {"it belongs to another user", QT_TRANSLATE_NOOP("LibraryMessages", "它属于另一个用户")},
    {"others may write in it", QT_TRANSLATE_NOOP("LibraryMessages", "其他用户可以写入")},
    {"it is a symbolic link", QT_TRANSLATE_NOOP("LibraryMessages", "它是一个符号链接")},
};

QString Translated(const char* Source)
{
    return QCoreApplication::translate("LibraryMessages", Source);
}

QString WordedPhrase(const QString& Text)
{
    for (const TPhrase& Phrase : Phrases)
        if (Text == QLatin1String(Phrase.English))
            return Translated(Phrase.Worded);
    return Text;
}

} // namespace

QString WordedForTheUser(const QString& Message)
{
    for (const TFileMessage& Form : FileMessages) {
        const QRegularExpressionMatch Match = QRegularExpression(QString::fromLatin1(Form.Pattern)).match(Message);
        if (Match.hasMatch())
            return Translated(Form.Worded).arg(Match.captured(1), WordedPhrase(Match.captured(2)));
    }
    return WordedPhrase(Message);
}
