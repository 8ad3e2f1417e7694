// morvak-gifdump: lists the blocks of a GIF file, for looking at what the writer made.
//   morvak-gifdump FILE.gif
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

class TReader {
public:
    explicit TReader(std::vector<std::uint8_t> Bytes) : FBytes(std::move(Bytes)) {}
    bool AtEnd() const { return FPosition >= FBytes.size(); }
    std::size_t Position() const { return FPosition; }
    std::uint8_t Byte()
    {
        if (AtEnd())
            throw std::runtime_error("unexpected end of file at byte " + std::to_string(FPosition));
        return FBytes[FPosition++];
    }
    unsigned Word()
    {
        const unsigned Low = Byte();
        return Low | (static_cast<unsigned>(Byte()) << 8);
    }
    std::string Text(std::size_t Count)
    {
        std::string Result;
        for (std::size_t Index = 0; Index < Count; ++Index)
            Result += static_cast<char>(Byte());
        return Result;
    }
    // Skips data sub-blocks up to the terminator; returns (blocks, data bytes).
    std::pair<int, long> SubBlocks(std::vector<std::uint8_t>* First = nullptr)
    {
        int Blocks = 0;
        long Total = 0;
        for (std::uint8_t Size = Byte(); Size != 0; Size = Byte()) {
            for (int Index = 0; Index < Size; ++Index) {
                const std::uint8_t Value = Byte();
                if (First != nullptr && Blocks == 0)
                    First->push_back(Value);
            }
            ++Blocks;
            Total += Size;
        }
        return {Blocks, Total};
    }

private:
    std::vector<std::uint8_t> FBytes;
    std::size_t FPosition = 0;
};

void Dump(TReader& In)
{
    std::printf("%s\n", In.Text(6).c_str());
    const unsigned Width = In.Word(), Height = In.Word();
    const std::uint8_t Packed = In.Byte();
    const unsigned Background = In.Byte(), Aspect = In.Byte();
    std::printf("screen %ux%u packed 0x%02X background %u aspect %u\n", Width, Height, Packed, Background, Aspect);
    if ((Packed & 0x80) != 0) {
        const int Entries = 1 << ((Packed & 7) + 1);
        In.Text(static_cast<std::size_t>(3 * Entries));
        std::printf("global table %d entries%s\n", Entries, (Packed & 0x08) != 0 ? " sorted" : "");
    }
    for (;;) {
        const std::size_t Offset = In.Position();
        const std::uint8_t Introducer = In.Byte();
        if (Introducer == 0x3B) {
            std::printf("@%zu trailer\n", Offset);
            return;
        }
        if (Introducer == 0x21) {
            const std::uint8_t Label = In.Byte();
            if (Label == 0xF9) {
                In.Byte();  // block size
                const std::uint8_t Flags = In.Byte();
                const unsigned Delay = In.Word();
                const unsigned Index = In.Byte();
                In.Byte();
                std::printf("@%zu graphic control: delay %u disposal %d%s", Offset, Delay, (Flags >> 2) & 7, (Flags & 2) != 0 ? " user-input" : "");
                if ((Flags & 1) != 0)
                    std::printf(" transparent %u", Index);
                std::printf("\n");
            } else if (Label == 0xFF) {
                In.Byte();
                const std::string Name = In.Text(11);
                std::vector<std::uint8_t> First;
                const auto [Blocks, Bytes] = In.SubBlocks(&First);
                std::printf("@%zu application %s: %d blocks, %ld bytes", Offset, Name.c_str(), Blocks, Bytes);
                if (Name == "NETSCAPE2.0" && First.size() >= 3 && First[0] == 1)
                    std::printf(", loops %u", First[1] | (First[2] << 8));
                std::printf("\n");
            } else {
                const auto [Blocks, Bytes] = In.SubBlocks();
                std::printf("@%zu extension 0x%02X: %d blocks, %ld bytes\n", Offset, Label, Blocks, Bytes);
            }
            continue;
        }
        if (Introducer != 0x2C) {
            char Message[64];
            std::snprintf(Message, sizeof(Message), "unknown block 0x%02X at byte %zu", Introducer, Offset);
            throw std::runtime_error(Message);
        }
        const unsigned Left = In.Word(), Top = In.Word(), FrameWidth = In.Word(), FrameHeight = In.Word();
        const std::uint8_t Flags = In.Byte();
        std::printf("@%zu image %ux%u at %u,%u", Offset, FrameWidth, FrameHeight, Left, Top);
        if ((Flags & 0x80) != 0) {
            const int Entries = 1 << ((Flags & 7) + 1);
            In.Text(static_cast<std::size_t>(3 * Entries));
            std::printf(", local table %d entries%s", Entries, (Flags & 0x20) != 0 ? " sorted" : "");
        }
        if ((Flags & 0x40) != 0)
            std::printf(", interlaced");
        const unsigned CodeSize = In.Byte();
        const auto [Blocks, Bytes] = In.SubBlocks();
        std::printf(", code size %u, %d blocks, %ld bytes\n", CodeSize, Blocks, Bytes);
    }
}

} // namespace

int main(int Argc, char** Argv)
{
    if (Argc != 2) {
        std::fprintf(stderr, "usage: morvak-gifdump FILE.gif\n");
        return 2;
    }
    std::ifstream File(Argv[1], std::ios::binary);
    if (!File) {
        std::fprintf(stderr, "morvak-gifdump: cannot open %s\n", Argv[1]);
        return 1;
    }
    TReader In({std::istreambuf_iterator<char>(File), std::istreambuf_iterator<char>()});
    try {
        Dump(In);
    } catch (const std::exception& Error) {
        std::fprintf(stderr, "morvak-gifdump: %s\n", Error.what());
        return 1;
    }
    return 0;
}
