/*
 * Converts between moments, calendar fields, the --mtime text and the packed DOS date and time
 * words. Every route into a DosTime ends in DosTimeFromFields, which packs the fields and holds
 * years outside 1980 to 2107 at the ends of that range. ParseMtime checks each field's range and
 * the day of the month before packing. FormatDosTime unpacks the words without checking them.
 */
#include "marlup-sfx/dos_time.h"

#include <cstdio>

namespace sfxtool {

// The date holds the year minus 1980 in bits 9 to 15, the month in bits 5 to 8 and the day in bits
// 0 to 4; the time holds hour, minute and half the second. Example: 2000-03-15 gives (20 << 9) |
// (3 << 5) | 15 = 10351.
DosTime DosTimeFromFields(int year, int month, int day, int hour, int minute, int second) {
    if (year < 1980) return DosTime{};
    if (year > 2107) return DosTime{uint16_t(127 << 9 | 12 << 5 | 31), uint16_t(23 << 11 | 59 << 5 | 29)};
    DosTime t;
    t.date = uint16_t((year - 1980) << 9 | month << 5 | day);
    t.time = uint16_t(hour << 11 | minute << 5 | second / 2);
    return t;
}

DosTime DosTimeFromEpoch(int64_t seconds, bool utc) {
    const time_t when = time_t(seconds);
    struct tm fields {};
    // When the C library cannot convert the moment, a negative one is held at 1980 and any other
    // is passed year 9999, which the clamp above turns into the last DOS time.
    if (!(utc ? gmtime_r(&when, &fields) : localtime_r(&when, &fields))) return seconds < 0 ? DosTime{} : DosTimeFromFields(9999, 1, 1, 0, 0, 0);
    return DosTimeFromFields(fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday, fields.tm_hour, fields.tm_min,
                             fields.tm_sec);
}

std::optional<DosTime> ParseMtime(const std::string& text) {
    if (!text.empty() && text[0] == '@') {
        const std::string digits = text.substr(1);
        // At most eighteen digits keep std::stoll within int64_t.
        if (digits.empty() || digits.size() > 18 || digits.find_first_not_of("0123456789") != std::string::npos)
            return std::nullopt;
        return DosTimeFromEpoch(std::stoll(digits), true);
    }
    int year, month, day, hour = 0, minute = 0, second = 0, used = 0;
    const char* s = text.c_str();
    if (std::sscanf(s, "%4d-%2d-%2d%n", &year, &month, &day, &used) != 3 || used != 10) return std::nullopt;
    if (text.size() > 10) {
        if (s[10] != ' ' && s[10] != 'T') return std::nullopt;
        int more = 0;
        if (std::sscanf(s + 11, "%2d:%2d%n", &hour, &minute, &more) != 2 || more != 5) return std::nullopt;
        if (text.size() > 16) {
            int last = 0;
            if (std::sscanf(s + 16, ":%2d%n", &second, &last) != 1 || last != 3 || text.size() != 19) return std::nullopt;
        }
    }
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    if (year < 1980 || year > 2107 || month < 1 || month > 12 || day < 1 ||
        day > kDays[month - 1] + (month == 2 && leap) || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    return DosTimeFromFields(year, month, day, hour, minute, second);
}

std::string FormatDosTime(DosTime t) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", 1980 + (t.date >> 9), (t.date >> 5) & 0x0F,
                  t.date & 0x1F, t.time >> 11, (t.time >> 5) & 0x3F, (t.time & 0x1F) * 2);
    return text;
}

}  // namespace sfxtool
