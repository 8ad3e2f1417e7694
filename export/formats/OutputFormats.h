#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/SaveTarget.h"
#include "export/ExportSink.h"
#include "export/SizeLimit.h"
#include "export/gif/ColorModes.h"
#include "export/video/VideoSink.h"
#include "export/webp/WebPSink.h"

// What a format's sink is made with; each format reads what is its own.
struct TFormatSettings {
    const TColorMode* GifMode = &ColorModes().front();
    TWebPOptions WebP;
    TVideoOptions Video;
    std::filesystem::path ScratchFolder;  // the system's temporary folder when empty
};

// The formats an export writes: one row each.
struct TOutputFormat {
    const char* Name;                      // as --format names it
    std::vector<const char*> Extensions;   // the first is the one a file gets
    const char* GoodFor;                   // for --help and the manual
    bool TakesQuality;                     // --quality means something to it
    std::unique_ptr<TExportSink> (*Make)(const TSaveDestination& Destination, const TFormatSettings& Settings);
    // What a size limit searches: the settings, from Settings, that give up more and more.
    std::unique_ptr<TSizeLadder> (*SizeLadder)(const TFormatSettings& Settings);
};

const std::vector<TOutputFormat>& OutputFormats();
// The format of that name; null for none.
const TOutputFormat* OutputFormatNamed(std::string_view Name);
// The format a file name's extension says (in any case); null for an extension of no format.
// A name without an extension is a GIF's, as before there were other formats.
const TOutputFormat* OutputFormatOfName(const std::string& FileName);
// The formats' names, joined by Separator.
std::string OutputFormatNames(const char* Separator = ", ");
