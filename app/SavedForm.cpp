#include "app/SavedForm.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>

#include <memory>

#include "core/Exceptions.h"

TSavedForm* SavedForm = nullptr;

TSavedForm::TSavedForm()
{
    SetCaption(tr("已保存"));
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(300, 64);
    SetPosition(poBesideMainForm);

    SavedLabel = new TLabel(this, this);
    SavedLabel->SetName(QStringLiteral("SavedLabel"));
    SavedLabel->SetBounds(8, 8, 284, 17);

    CopyButton = new TButton(this, this);
    CopyButton->SetName(QStringLiteral("CopyButton"));
    CopyButton->SetBounds(8, 32, 90, 24);
    CopyButton->SetCaption(tr("复制"));
    CopyButton->OnClick = [this](TObject* Sender) { CopyButtonClick(Sender); };

    OpenFolderButton = new TButton(this, this);
    OpenFolderButton->SetName(QStringLiteral("OpenFolderButton"));
    OpenFolderButton->SetBounds(106, 32, 110, 24);
    OpenFolderButton->SetCaption(tr("打开文件夹"));
    OpenFolderButton->OnClick = [this](TObject* Sender) { OpenFolderButtonClick(Sender); };
}

void TSavedForm::ShowFor(const QString& FileName)
{
    FFileName = FileName;
    const QString Name = QFileInfo(FileName).fileName();
    SavedLabel->SetCaption(SavedLabel->fontMetrics().elidedText(tr("已保存 %1").arg(Name), Qt::ElideMiddle, 284));
    SavedLabel->setToolTip(FileName);
    Show();
}

void TSavedForm::CopyButtonClick(TObject*)
{
    QFile File(FFileName);
    if (!File.open(QIODevice::ReadOnly))
        throw EFOpenError(PlatformMessages::CannotOpenFile(FFileName.toStdString(), File.errorString().toStdString()));
    const QUrl Url = QUrl::fromLocalFile(QFileInfo(FFileName).absoluteFilePath());
    auto Data = std::make_unique<QMimeData>();
    Data->setUrls({Url});
    // GNOME's file manager and the programs that follow it paste files from this list.
    Data->setData(QStringLiteral("x-special/gnome-copied-files"), "copy\n" + Url.toEncoded());
    // The picture itself too, for programs that paste pictures; not a file larger than any of
    // them takes, which would only sit in memory.
    if (File.size() <= PastedPictureLimit)
        Data->setData(QStringLiteral("image/gif"), File.readAll());
    QGuiApplication::clipboard()->setMimeData(Data.release());  // the clipboard takes it over
}

void TSavedForm::OpenFolderButtonClick(TObject*)
{
    // The desktop's handler for a folder (xdg-open): its file manager.
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(FFileName).absolutePath()));
}
