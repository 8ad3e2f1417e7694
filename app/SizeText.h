#pragma once
// File sizes and delays as the windows show them. Sizes:: a thousand bytes to the kilobyte and a million to the
// megabyte (as file managers count and as morvak-export's --max-size reads K and M), in the
// user's locale.
#include <QString>
#include <cstdint>

// "812.6 KB" under a megabyte, "2.5 MB" from one: one decimal.
QString SizeText(std::int64_t Bytes);
// The number of megabytes alone, with as many decimals as it needs (up to four digits): "2.5".
QString MegabytesNumber(std::int64_t Bytes);

constexpr std::int64_t Megabyte = 1'000'000;

// The delay in seconds as the captions show it: 0, 0.1, 1.5, 12.34.
QString DelayText(std::int32_t Delay);
