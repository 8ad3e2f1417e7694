#pragma once

#include <functional>
#include <vector>

#include <QImage>
#include <QMessageBox>
#include <QWidget>
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "recording/FrameStore.h"

// A borderless window under the capture window that shows a known picture, and notes where it
// was clicked.
class TBackdrop : public QWidget {
public:
    TBackdrop();
    void SetPicture(const QImage& Picture);
    std::vector<QPoint> Presses;

protected:
    void paintEvent(QPaintEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;

private:
    QImage FPicture;
};

// The frames of the recorder's session.
TFrameStore& Store();

class RecorderTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Lets Qt and the X server finish what is pending.
    static void Settle(int Milliseconds = 0);
    // Shows Picture on the backdrop, which lies at the screen's top-left corner.
    static void ShowPicture(const QImage& Picture);
    // What shows through the capture window of Picture, as a device-format bitmap.
    static std::unique_ptr<TBitmap> ExpectedGrab(const QImage& Picture);
    // Answers the next save dialog with Path, or cancels it when Path is empty.
    static void AnswerSaveDialog(const QString& Path);
    // Runs Check on the next message box (waiting for one at most 10 s), then presses Button.
    static void OnNextMessageBox(const std::function<void(QMessageBox&)>& Check, int Button = 0x00000400 /* Ok */);
    // A picture of blocks, each of its own color from Colors; Seed shifts them.
    static QImage Blocks(const std::vector<QRgb>& Colors, int Seed);

public:
    static void ReleaseBackdrop();
    static TBackdrop& Backdrop();
    static constexpr int CaptureX = 200, CaptureY = 150;
};

// The recording folder for one test; the run's own comes back after it.
class TCacheFolder {
public:
    explicit TCacheFolder(const std::filesystem::path& Folder);
    ~TCacheFolder();

private:
    std::string FBefore;
};
