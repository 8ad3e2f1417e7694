#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "gif/color/DIB.h"
#include "gif/model/ColorMap.h"
#include "core/Palette.h"
#include "core/PixelMask.h"

// A node of the color octree. A node of level L picks its child by bit 7 - L of each channel:
// index 4 × red bit + 2 × green bit + blue bit.
struct TOctreeNode {
    bool IsLeaf = false;
    // 64-bit, so that one leaf can absorb a whole large screen of one color without overflow.
    std::int64_t PixelCount = 0;
    std::int64_t RedSum = 0;
    std::int64_t GreenSum = 0;
    std::int64_t BlueSum = 0;
    TOctreeNode* Next = nullptr;  // next reducible node of the same level
    std::array<TOctreeNode*, 8> Child{};
};

// Builds a palette from an image's own colors: every pixel goes into the tree, and while there
// are more leaves than allowed the deepest, most recently created non-leaf node is folded into a
// leaf holding the average of its children.
class TColorQuantizer {
public:
    TColorQuantizer(int MaxColors, int ColorBits);
    ~TColorQuantizer();
    TColorQuantizer(const TColorQuantizer&) = delete;
    TColorQuantizer& operator=(const TColorQuantizer&) = delete;

    // Adds every pixel in scan order, leaving out those Skip flags.
    void ProcessImage(TDIB& Reader, const TPixelMask* Skip = nullptr);
    // Writes one entry per leaf, in tree order; returns how many.
    int GetColorTable(TRGBQuad* Table) const;
    int LeafCount() const { return FLeafCount; }

    // Adds Count pixels of one color to the leaf its path reaches.
    void InsertColor(std::uint8_t Red, std::uint8_t Green, std::uint8_t Blue, std::int64_t Count = 1);

private:
    TOctreeNode* CreateNode(int Level);
    void MergeDeepestNode();
    void CollectLeafColors(const TOctreeNode* Node, TRGBQuad* Table, int& Index) const;
    void FreeSubtree(TOctreeNode* Node);

    TOctreeNode* Tree = nullptr;
    int FLeafCount = 0;
    std::array<TOctreeNode*, 8> ReducibleNodes{};
    int MaxColors;
    int ColorBits;

    // Nodes are recycled through a free list: folding frees nodes that new colors soon need again.
    std::vector<std::unique_ptr<TOctreeNode[]>> FNodeChunks;
    std::size_t FChunkUsed = 0;
    std::vector<TOctreeNode*> FFreeNodes;

    // Recently inserted colors and their leaves; every fold invalidates them all.
    struct TLeafCacheEntry {
        std::uint32_t Color = 0;
        std::uint32_t Generation = 0;
        TOctreeNode* Leaf = nullptr;
    };
    static constexpr int LeafCacheBits = 12;
    std::vector<TLeafCacheEntry> FLeafCache;
    std::uint32_t FGeneration = 1;
};

// A palette of Colors entries (256 with Windows): the leaf colors from position 0, or framed by
// the 20 system colors at 0..9 and 246..255 with up to 236 leaf colors from position 10; black
// in the positions no leaf fills.
//
// With Keyed pixels (pixels that stand for no color of their own), those pixels stay out of the
// tree, which keeps one leaf fewer, and the entry KeyIndex right after the leaf colors is the
// Key color exactly, so that it is never averaged with the image's real colors (a palette of one
// color grows to two for it). Without a keyed pixel the palette is the same as without a mask,
// and KeyIndex is -1.
struct TQuantizedPalette {
    std::unique_ptr<TPalette> Palette;
    int KeyIndex = -1;
};
TQuantizedPalette BuildQuantizedPalette(TDIB& Reader, int Colors, int ColorBits, bool Windows, const TPixelMask* Keyed = nullptr,
                                        TColor Key = clLime);
TQuantizedPalette BuildQuantizedBitmapPalette(TBitmap& Bitmap, int Colors, int ColorBits, bool Windows,
                                              const TPixelMask* Keyed = nullptr, TColor Key = clLime);
