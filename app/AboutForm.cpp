#include "app/AboutForm.h"

#include <QDesktopServices>
#include <QUrl>

TAboutForm* AboutForm = nullptr;

TAboutForm::TAboutForm()
{
    Q_INIT_RESOURCE(morvak);  // the logo lives in the app library's resources
    SetCaption(tr("关于 Morvak"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFixedSize(270, 212);

    Image1 = new TImage(this, this);
    Image1->SetName(QStringLiteral("Image1"));
    Image1->move(97, 10);
    Image1->SetPicture(QImage(QStringLiteral(":/morvak/logo.png")));

    QuorrelLink = new TLinkLabel(this, this);
    QuorrelLink->SetName(QStringLiteral("QuorrelLink"));
    QuorrelLink->SetBounds(78, 164, 114, 17);
    QuorrelLink->SetLink(QString::fromLatin1(MakerAddress).remove(QStringLiteral("https://")));
    QuorrelLink->adjustSize();
    QuorrelLink->OnClick = [this](TObject* Sender) { QuorrelLinkClick(Sender); };

    MorvakVersion = new TLabel(this, this);
    MorvakVersion->SetName(QStringLiteral("MorvakVersion"));
    MorvakVersion->SetBounds(9, 187, 252, 13);
    MorvakVersion->SetCaption(tr("Morvak 版本 1.1"));
}

void TAboutForm::QuorrelLinkClick(TObject*)
{
    // The desktop's default handler; what it does with the address is not ours to report.
    QDesktopServices::openUrl(QUrl(QString::fromLatin1(MakerAddress)));
}
