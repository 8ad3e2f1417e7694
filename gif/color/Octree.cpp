#include "gif/color/Octree.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr std::size_t NodeChunkSize = 1024;
}

TColorQuantizer::TColorQuantizer(int AMaxColors, int AColorBits)
    : MaxColors(AMaxColors), ColorBits(AColorBits), FLeafCache(std::size_t{1} << LeafCacheBits)
{
}

TColorQuantizer::~TColorQuantizer() = default;  // the chunks hold every node

TOctreeNode* TColorQuantizer::CreateNode(int Level)
{
    TOctreeNode* Node = nullptr;
    if (!FFreeNodes.empty()) {
        Node = FFreeNodes.back();
        FFreeNodes.pop_back();
        *Node = TOctreeNode{};
    } else {
        if (FNodeChunks.empty() || FChunkUsed == NodeChunkSize) {
            FNodeChunks.push_back(std::make_unique<TOctreeNode[]>(NodeChunkSize));
            FChunkUsed = 0;
        }
        Node = &FNodeChunks.back()[FChunkUsed++];
    }
    Node->IsLeaf = Level == ColorBits;
    if (Node->IsLeaf) {
        ++FLeafCount;
    } else {
        Node->Next = ReducibleNodes[static_cast<std::size_t>(Level)];
        ReducibleNodes[static_cast<std::size_t>(Level)] = Node;
    }
    return Node;
}

void TColorQuantizer::FreeSubtree(TOctreeNode* Node)
{
    if (Node == nullptr)
        return;
    for (int Index = 7; Index >= 0; --Index)
        FreeSubtree(Node->Child[static_cast<std::size_t>(Index)]);
    FFreeNodes.push_back(Node);
}

void TColorQuantizer::InsertColor(std::uint8_t Red, std::uint8_t Green, std::uint8_t Blue, std::int64_t Count)
{
    const std::uint32_t Color = Red | (Green << 8u) | (static_cast<std::uint32_t>(Blue) << 16u);
    TLeafCacheEntry& Cached = FLeafCache[(Color * 2654435761u) >> (32 - LeafCacheBits)];
    TOctreeNode* Leaf = nullptr;
    if (Cached.Generation == FGeneration && Cached.Color == Color) {
        Leaf = Cached.Leaf;  // the descent would end here: nothing was folded since
    } else {
        TOctreeNode** Slot = &Tree;
        for (int Level = 0;; ++Level) {
            if (*Slot == nullptr)
                *Slot = CreateNode(Level);
            TOctreeNode* Node = *Slot;
            if (Node->IsLeaf) {
                Leaf = Node;
                break;
            }
            const int Shift = 7 - Level;
            const int Index = (((Red >> Shift) & 1) << 2) | (((Green >> Shift) & 1) << 1) | ((Blue >> Shift) & 1);
            Slot = &Node->Child[static_cast<std::size_t>(Index)];
        }
        Cached = {Color, FGeneration, Leaf};
    }
    Leaf->PixelCount += Count;
    Leaf->RedSum += Red * Count;
    Leaf->GreenSum += Green * Count;
    Leaf->BlueSum += Blue * Count;
}

void TColorQuantizer::MergeDeepestNode()
{
    int Level = ColorBits - 1;
    while (Level > 0 && ReducibleNodes[static_cast<std::size_t>(Level)] == nullptr)
        --Level;
    TOctreeNode* Node = ReducibleNodes[static_cast<std::size_t>(Level)];
    ReducibleNodes[static_cast<std::size_t>(Level)] = Node->Next;

    std::int64_t Red = 0, Green = 0, Blue = 0;
    int Children = 0;
    for (TOctreeNode*& Child : Node->Child) {
        if (Child == nullptr)
            continue;
        Red += Child->RedSum;
        Green += Child->GreenSum;
        Blue += Child->BlueSum;
        Node->PixelCount += Child->PixelCount;
        FreeSubtree(Child);
        Child = nullptr;
        ++Children;
    }
    Node->IsLeaf = true;
    Node->RedSum = Red;
    Node->GreenSum = Green;
    Node->BlueSum = Blue;
    FLeafCount -= Children - 1;
    ++FGeneration;
}

void TColorQuantizer::ProcessImage(TDIB& Reader, const TPixelMask* Skip)
{
    const int Width = Reader.Bitmap().Width();
    for (int Row = 0; Row < Reader.Bitmap().Height(); ++Row) {
        const std::uint8_t* Pixel = Reader.Scanline(Row);
        const std::uint8_t* Skipped = Skip != nullptr ? Skip->Row(Row) : nullptr;
        for (int Column = 0; Column < Width;) {
            // The rest of a run of one color makes no new leaf, so nothing folds while it goes
            // into the leaf its first pixel reached: it is added at once.
            int Run = 1;
            while (Column + Run < Width && (Skipped == nullptr || Skipped[Column + Run] == Skipped[Column]) &&
                   std::memcmp(Pixel + 3 * Run, Pixel, 3) == 0)
                ++Run;
            if (Skipped == nullptr || Skipped[Column] == 0) {
                InsertColor(Pixel[2], Pixel[1], Pixel[0]);
                while (FLeafCount > MaxColors)
                    MergeDeepestNode();
                if (Run > 1)
                    InsertColor(Pixel[2], Pixel[1], Pixel[0], Run - 1);
            }
            Column += Run;
            Pixel += 3 * Run;
        }
    }
}

void TColorQuantizer::CollectLeafColors(const TOctreeNode* Node, TRGBQuad* Table, int& Index) const
{
    if (Node->IsLeaf) {
        TRGBQuad& Entry = Table[Index++];
        if (Node->PixelCount == 0) {
            Entry = {};
            return;
        }
        Entry.rgbRed = static_cast<std::uint8_t>(Node->RedSum / Node->PixelCount);
        Entry.rgbGreen = static_cast<std::uint8_t>(Node->GreenSum / Node->PixelCount);
        Entry.rgbBlue = static_cast<std::uint8_t>(Node->BlueSum / Node->PixelCount);
        Entry.rgbReserved = 0;
        return;
    }
    for (const TOctreeNode* Child : Node->Child)
        if (Child != nullptr)
            CollectLeafColors(Child, Table, Index);
}

int TColorQuantizer::GetColorTable(TRGBQuad* Table) const
{
    int Index = 0;
    if (Tree != nullptr)
        CollectLeafColors(Tree, Table, Index);
    return Index;
}

TQuantizedPalette BuildQuantizedPalette(TDIB& Reader, int Colors, int ColorBits, bool Windows, const TPixelMask* Keyed, TColor Key)
{
    if (Keyed != nullptr && !Keyed->Any())
        Keyed = nullptr;
    const TPaletteEntry Black{0, 0, 0, PC_NOCOLLAPSE};
    const int Size = Windows ? 256 : Keyed != nullptr ? std::max(Colors, 2) : Colors;
    auto Palette = std::make_unique<TPalette>(static_cast<std::size_t>(Size), Black);
    int QuantizerColors = Keyed != nullptr ? Size - 1 : Size;
    std::size_t Start = 0;
    if (Windows) {
        const TPalette& System = StockDefaultPalette();
        std::copy(System.begin(), System.begin() + 10, Palette->begin());
        std::copy(System.begin() + 10, System.begin() + 20, Palette->begin() + 246);
        QuantizerColors = Keyed != nullptr ? 235 : 236;
        Start = 10;
    }

    std::array<TRGBQuad, 256> Table{};
    int Leaves = 0;
    {
        TColorQuantizer Quantizer(QuantizerColors, ColorBits);
        Quantizer.ProcessImage(Reader, Keyed);
        Leaves = Quantizer.GetColorTable(Table.data());
    }
    for (int Index = 0; Index < Leaves && Start + static_cast<std::size_t>(Index) < Palette->size(); ++Index) {
        const TRGBQuad& Quad = Table[static_cast<std::size_t>(Index)];
        (*Palette)[Start + static_cast<std::size_t>(Index)] = {Quad.rgbRed, Quad.rgbGreen, Quad.rgbBlue, 0};
    }
    int KeyIndex = -1;
    if (Keyed != nullptr) {
        KeyIndex = static_cast<int>(Start) + Leaves;
        (*Palette)[static_cast<std::size_t>(KeyIndex)] = {GetRValue(Key), GetGValue(Key), GetBValue(Key), 0};
    }
    return {std::move(Palette), KeyIndex};
}

TQuantizedPalette BuildQuantizedBitmapPalette(TBitmap& Bitmap, int Colors, int ColorBits, bool Windows, const TPixelMask* Keyed,
                                              TColor Key)
{
    TDIBReader Reader(Bitmap, pf24bit);
    return BuildQuantizedPalette(Reader, Colors, ColorBits, Windows, Keyed, Key);
}
