#include "ops/process_codes.h"

namespace betpilot {
namespace {
constexpr ProcessCodeInfo kCodes[] = {
    {110, false, true},  {120, false, true},  {150, false, false}, {170, false, false}, {210, true, false},
    {220, false, false}, {250, false, false}, {310, true, true},   {320, true, true},   {350, false, false},
    {450, false, false}, {550, false, false}, {650, false, false}, {710, false, false}, {720, false, false},
    {721, false, false}, {730, true, true},   {731, true, true},   {740, false, false}, {750, false, false},
    {760, false, false}, {770, false, false}, {771, false, false}, {780, true, false},  {781, true, false},
    {790, false, false}, {850, false, false}, {950, false, false},
};
}  // namespace

const ProcessCodeInfo* find_process_code(std::int32_t code) {
    for (const ProcessCodeInfo& info : kCodes)
        if (info.code == code) return &info;
    return nullptr;
}

}  // namespace betpilot
