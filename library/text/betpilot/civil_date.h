// Civil dates as day numbers (proleptic Gregorian calendar), the one
// reckoning of dates that the library, NAVIBOT and the simulator share: the
// service's day and the day before it, a cookie's expiry, the weekday digit
// of a bet slot.
#pragma once

#include <cstdint>

namespace betpilot::civil {

// Days since 1970-01-01 of year y, month m (1..12), day d (1..31).
constexpr std::int64_t days_from_civil(std::int64_t y, int m, int d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

struct Date {
    std::int64_t year = 1970;
    int month = 1;
    int day = 1;
};

// The date of a day number.
constexpr Date civil_from_days(std::int64_t z) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    return Date{yoe + era * 400 + (m <= 2), m, d};
}

// The day of the week of a day number as the service writes it: 1 Sunday .. 7 Saturday.
constexpr int weekday_of(std::int64_t z) { return static_cast<int>(((z % 7) + 7 + 4) % 7) + 1; }

// True when y, m, d name a day of the calendar.
constexpr bool valid_date(std::int64_t y, int m, int d) {
    if (m < 1 || m > 12 || d < 1 || d > 31) return false;
    const Date back = civil_from_days(days_from_civil(y, m, d));
    return back.year == y && back.month == m && back.day == d;
}

static_assert(days_from_civil(1970, 1, 1) == 0);
static_assert(weekday_of(days_from_civil(2009, 3, 29)) == 1);   // a Sunday
static_assert(weekday_of(days_from_civil(2026, 12, 12)) == 7);  // a Saturday
static_assert(!valid_date(2026, 2, 29) && valid_date(2028, 2, 29));

}  // namespace betpilot::civil
