#pragma once

#include <QCoreApplication>

#include "platform/forms/Forms.h"

// The maker's web address, opened by the About window's link.
inline constexpr const char* MakerAddress = "https://morvak.example.org";

class TAboutForm : public TForm {
    Q_DECLARE_TR_FUNCTIONS(TAboutForm)

public:
    TAboutForm();

    TImage* Image1;
    TLinkLabel* QuorrelLink;
    TLabel* MorvakVersion;

    void QuorrelLinkClick(TObject* Sender);
};

extern TAboutForm* AboutForm;
