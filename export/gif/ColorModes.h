#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string_view>

#include "core/Bitmap.h"
#include "gif/model/GIFTypes.h"

// Marks a text the windows show translated in Context (through Qt's translate); lupdate collects
// it by this name. It is the text itself here.
#define TRANSLATABLE_TEXT(Context, Text) Text

// A color mode a GIF is saved in. The save-options menu lists them first, in the table's order;
// the command line's --mode and the settings name them.
struct TColorMode {
    TColorReduction Reduction;  // the GIF document's color reduction
    const char* Name;           // on the command line and in the settings
    const char* MenuName;       // the menu item's name
    const char* Caption;        // the menu item's caption, translated in the context "TColorMode"
    // A frame's pixels that are as in the frame before keep its picture: they take one entry of
    // their own, the frame's transparent color (see TGIFImage::AddChanges); otherwise every frame
    // is reduced whole.
    bool KeysUnchangedPixels;
    // Turns a recorded frame into the bitmap the document reduces; null: a copy of the frame.
    std::unique_ptr<TBitmap> (*Prepare)(const TBitmap& Frame);
    // A frame after the first that has no transparent color leaves the document as it was added,
    // without the final whole-image optimization.
    bool OptimizesOnlyWhenEveryFrameKeys;
    // One palette for the whole recording, the file's global color table: every frame is
    // surveyed (its colors counted as long as it is shown) before the first is reduced, and a
    // screen color keeps its entry from frame to frame.
    bool PaletteForTheWhole = false;
};

// Every color mode, the default first.
std::span<const TColorMode> ColorModes();
// The mode of the given name, or null.
const TColorMode* ColorModeNamed(std::string_view Name);
// The mode that reduces with Reduction, or null.
const TColorMode* ColorModeOf(TColorReduction Reduction);
// The names, as "a, b or c", for messages and usage lines.
std::string ColorModeNames(std::string_view Last = " or ", std::string_view Between = ", ");
