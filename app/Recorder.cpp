#include "app/Recorder.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "app/AboutForm.h"
#include "app/CaptureForm.h"
#include "app/EditForm.h"
#include "app/ProgressForm.h"
#include "app/SavedForm.h"

namespace {

// The windows' texts are written in Chinese: a user whose language is anything else reads their
// English translation, and Qt's own dialogs and buttons speak the language the windows speak.
void InstallTranslations(QCoreApplication& App)
{
    const QLocale User = QLocale::system();  // LANGUAGE, LC_ALL, LC_MESSAGES, LANG
    const bool Chinese = QLocale(User.uiLanguages().value(0)).language() == QLocale::Chinese;
    if (!Chinese) {
        auto* English = new QTranslator(&App);
        if (English->load(QStringLiteral(":/i18n/morvak_en.qm")))
            App.installTranslator(English);
        return;  // Qt's texts are English already
    }
    auto* Qts = new QTranslator(&App);
    if (Qts->load(User, QStringLiteral("qtbase"), QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        App.installTranslator(Qts);
}

} // namespace

void CreateRecorderForms(TApplication& App)
{
    InstallTranslations(*QCoreApplication::instance());
    App.SetTitle(QStringLiteral("Morvak"));
    // The recording the windows show; Qt's application owns it, so that it outlives them.
    auto* Session = new TRecordingSession();
    Session->setParent(QCoreApplication::instance());
    App.CreateForm(MorvakForm, *Session);
    App.CreateForm(ProgressForm);
    App.CreateForm(EditForm, *Session);
    MorvakForm->OnShowEditor = [] { EditForm->ShowFrames(); };
    App.CreateForm(AboutForm);
    App.CreateForm(SavedForm);
}
