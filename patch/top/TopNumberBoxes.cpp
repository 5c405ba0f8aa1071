#include "patch/top/TopNumberBoxes.h"

#include "patch/common/Clamp.h"
#include "patch/common/NumberBoxFormat.h"

#include <cmath>

namespace VRB {

namespace {

using PRT::tagHash;

struct BoxRow {
    const char* id;
    std::int64_t workingFormat; // 0: integer, 6: value unchanged
    bool ranged;
    double low, high;
};

// In the order of `TopNumberBoxes::Box`.
constexpr BoxRow kBoxes[TopNumberBoxes::kNumberBoxCount] = {
    {"number_obj-6", 6, true, -180, 180}, {"number_obj-176", 6, false, 0, 0}, {"number_obj-136", 6, false, 0, 0},
    {"number_obj-137", 6, false, 0, 0},   {"number_obj-143", 6, false, 0, 0}, {"number_obj-144", 6, false, 0, 0},
    {"number_obj-5", 6, true, -90, 90},   {"number_obj-266", 0, false, 0, 0}, {"number_obj-22", 6, true, 0, 100},
    {"number_obj-13", 6, false, 0, 0},    {"number_obj-175", 6, false, 0, 0}, {"number_obj-32", 6, false, 0, 0},
    {"number_obj-19", 6, false, 0, 0},    {"number_obj-148", 6, false, 0, 0}, {"number_obj-230", 6, true, 0, 200},
    {"number_obj-26", 6, false, 0, 0},    {"number_obj-18", 0, false, 0, 0},  {"number_obj-56", 6, false, 0, 0},
    {"number_obj-264", 0, false, 0, 0},   {"number_obj-153", 6, false, 0, 0}, {"number_obj-219", 6, false, 0, 0},
    {"number_obj-85", 0, false, 0, 0},    {"number_obj-70", 0, false, 0, 0},  {"number_obj-127", 6, false, 0, 0},
    {"number_obj-34", 0, false, 0, 0},    {"number_obj-30", 6, false, 0, 0},  {"number_obj-223", 6, false, 0, 0},
    {"number_obj-74", 6, false, 0, 0},    {"number_obj-72", 6, false, 0, 0},  {"number_obj-66", 6, false, 0, 0},
    {"number_obj-166", 0, false, 0, 0},
};

constexpr PRT::MessageTag kToggle212 = tagHash("toggle_obj-212");
constexpr PRT::MessageTag kMessage211 = tagHash("message_obj-211");
constexpr PRT::MessageTag kMessage89 = tagHash("message_obj-89");

constexpr double kBypassRampTimeMs = 30;
constexpr double kMessage89Value = 2;

} // namespace

const char* TopNumberBoxes::id(Box box) noexcept { return box < kNumberBoxCount ? kBoxes[box].id : ""; }

std::optional<TopNumberBoxes::Box> TopNumberBoxes::find(PRT::MessageTag objectId) noexcept
{
    for (std::size_t k = 0; k < kNumberBoxCount; ++k)
        if (tagHash(kBoxes[k].id) == objectId)
            return static_cast<Box>(k);
    return std::nullopt;
}

void TopNumberBoxes::reset()
{
    boxes_.fill(State{});
    bypassToggle_ = 0;
    for (PRT::list* l : {&bypassRampTimeBox_, &message89Box_}) {
        l->clear();
        l->reserve(4); // a one-element list keeps its storage: no allocation while the patch runs
    }
}

void TopNumberBoxes::setUp()
{
    bypassRampTimeBox_ = PRT::list{kBypassRampTimeMs};
    message89Box_ = PRT::list{kMessage89Value};
    for (std::size_t k = 0; k < kNumberBoxCount; ++k)
        boxes_[k].format = kBoxes[k].workingFormat;
}

double TopNumberBoxes::store(Box box, double value) noexcept
{
    const BoxRow& row = kBoxes[box];
    if (row.ranged)
        value = clampTo(value, row.low, row.high);
    State& state = boxes_[box];
    state.value = state.format == 6 ? value : std::trunc(value);
    return state.value;
}

void TopNumberBoxes::setFormat(Box box, double format) noexcept { boxes_[box].format = numberBoxFormat(format); }

double TopNumberBoxes::setToggle(double value) noexcept
{
    bypassToggle_ = value != 0 ? 1.0 : 0.0; // NaN counts as on
    return bypassToggle_;
}

std::optional<double> TopNumberBoxes::bypassRampTime() const noexcept
{
    if (!bypassRampTimeBox_.empty() && std::isfinite(bypassRampTimeBox_[0]))
        return bypassRampTimeBox_[0];
    return std::nullopt;
}

PRT::list* TopNumberBoxes::messageBox(PRT::MessageTag objectId) noexcept
{
    if (objectId == kMessage211)
        return &bypassRampTimeBox_;
    if (objectId == kMessage89)
        return &message89Box_;
    return nullptr;
}

bool TopNumberBoxes::setMessageBox(PRT::MessageTag objectId, double number)
{
    PRT::list* target = messageBox(objectId);
    if (target == nullptr)
        return false;
    target->clear();
    target->push(number);
    return true;
}

bool TopNumberBoxes::setMessageBox(PRT::MessageTag objectId, const PRT::list& values)
{
    PRT::list* target = messageBox(objectId);
    if (target == nullptr)
        return false;
    *target = values;
    return true;
}

bool TopNumberBoxes::isBypassRampTimeBox(PRT::MessageTag objectId) noexcept { return objectId == kMessage211; }

bool TopNumberBoxes::isToggle(PRT::MessageTag objectId) noexcept { return objectId == kToggle212; }

} // namespace VRB
