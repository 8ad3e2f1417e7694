#pragma once

#include <QCoreApplication>

#include "platform/forms/Forms.h"

// The small window that tells where a save went, beside the capture window, and offers what
// people do next with a GIF: 复制 puts the file on the clipboard (as a file for file managers and
// chat programs, and as GIF data for programs that paste pictures), 打开文件夹 opens its folder in
// the desktop's file manager.
class TSavedForm : public TForm {
    Q_DECLARE_TR_FUNCTIONS(TSavedForm)

public:
    TSavedForm();

    TLabel* SavedLabel;
    TButton* CopyButton;
    TButton* OpenFolderButton;

    // Shows the window for the file just saved.
    void ShowFor(const QString& FileName);
    const QString& FileName() const { return FFileName; }

    // 复制 puts the GIF's bytes on the clipboard up to this size; a larger file goes as a file only.
    static constexpr qint64 PastedPictureLimit = 64 << 20;

    void CopyButtonClick(TObject* Sender);
    void OpenFolderButtonClick(TObject* Sender);

private:
    QString FFileName;
};

extern TSavedForm* SavedForm;
