#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/Bitmap.h"

// "02 02 44 01 00": exact bytes that read well in a failed comparison.
std::string HexDump(const std::vector<std::uint8_t>& Bytes);
std::string HexDump(const std::uint8_t* Bytes, std::size_t Count);

// Deterministic pixel indices: flat panels, text-like strokes and a few gradients, or noise.
std::vector<std::uint8_t> SyntheticScreenIndices(int Width, int Height, unsigned Seed, int Colors = 256);
std::vector<std::uint8_t> RandomIndices(int Width, int Height, unsigned Seed, int Colors = 256);

// Deterministic device-format bitmaps: a desktop-like screen (windows, text, gradients) and a
// photo-like picture (smooth shading with noise, tens of thousands of colors).
std::unique_ptr<TBitmap> ScreenLikeBitmap(int Width, int Height, unsigned Seed);
std::unique_ptr<TBitmap> PhotoLikeBitmap(int Width, int Height, unsigned Seed);

// True when A and B show the same picture: the same size and, pixel by pixel, the same red, green
// and blue, whatever their formats.
bool SameImage(const TBitmap& A, const TBitmap& B);

// A folder under the system's temporary folder, removed with everything in it when destroyed.
class TTempDir {
public:
    TTempDir();
    ~TTempDir();
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;
    const std::filesystem::path& Path() const { return FPath; }
    std::filesystem::path operator/(const std::string& Name) const { return FPath / Name; }

private:
    std::filesystem::path FPath;
};

std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& Path);
// Relative, a path from the folder this test's program lies in, made whole. The build gives the
// paths a test needs (the programs, the test data) this way, not as the checkout's own absolute
// paths, so that every clone compiles the tests alike and the compiler cache serves them all.
const char* BesideTheProgram(const char* Relative);
// The names in Folder, sorted.
std::vector<std::string> FolderEntries(const std::filesystem::path& Folder);
void WriteFileBytes(const std::filesystem::path& Path, const std::vector<std::uint8_t>& Bytes);

struct TCommandResult {
    int ExitCode = -1;
    std::string Output;  // standard output
    std::string Errors;  // standard error
};
// Runs a program with arguments (no shell) and collects its output.
TCommandResult RunCommand(const std::vector<std::string>& Arguments);

// What an independent decoder (giflib) found in a GIF file.
struct TDecodedFrame {
    int Left = 0, Top = 0, Width = 0, Height = 0;
    std::vector<std::uint8_t> Indices;
    std::vector<std::uint8_t> Colors;  // the table in force, 3 bytes per entry
    int Delay = -1;                    // -1: no graphic control extension
    int TransparentIndex = -1;
    int Disposal = 0;
};
struct TDecodedGIF {
    bool Ok = false;
    std::string Error;
    int ScreenWidth = 0, ScreenHeight = 0;
    int LoopCount = -1;  // -1: no looping extension
    std::vector<TDecodedFrame> Frames;
};
TDecodedGIF DecodeWithGiflib(const std::vector<std::uint8_t>& Bytes);
// Each frame's delay, 0 for a frame without a graphic control extension.
std::vector<int> DecodedDelays(const TDecodedGIF& Decoded);

// The frames as a viewer composes them, each the logical screen's size in RGB, by ImageMagick's
// "-coalesce". Transparent areas that no frame has painted come out as whatever ImageMagick uses.
std::vector<std::vector<std::uint8_t>> ComposeWithImageMagick(const std::filesystem::path& Gif, int& Width, int& Height);
