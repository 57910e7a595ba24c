// Times in the form ZIP records keep them: a DOS date and time, with no time
// zone and a two-second step, from 1980 to 2107.
#pragma once
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

namespace sfxtool {

struct DosTime {
    uint16_t date = 0x21;  // 1980-01-01
    uint16_t time = 0;
};

// The calendar time of a moment, in UTC or in this machine's local time,
// as a DOS time: odd seconds round down, moments outside the DOS range are
// held at its ends.
DosTime DosTimeFromEpoch(int64_t seconds, bool utc);
// A calendar date as given, with no zone involved.
DosTime DosTimeFromFields(int year, int month, int day, int hour, int minute, int second);

// The value of --mtime: "YYYY-MM-DD", "YYYY-MM-DD HH:MM[:SS]" (also with a
// 'T' between), taken as the DOS time itself, or "@SECONDS" since 1970 UTC.
std::optional<DosTime> ParseMtime(const std::string& text);
// "YYYY-MM-DD HH:MM:SS" of a DOS time, fields as stored.
std::string FormatDosTime(DosTime t);

}  // namespace sfxtool
