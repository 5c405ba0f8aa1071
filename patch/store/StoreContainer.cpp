#include "patch/store/StoreContainer.h"

namespace VRB {

namespace {

constexpr const char* kStoreTags[] = {
    "setup", "valin", "valout", "format", "listin", "listout", "startupbang",
    "STORE/message_obj-207", "STORE/message_obj-5",
    // number boxes, in the order of `NumberBox`
    "STORE/number_obj-96", "STORE/number_obj-67", "STORE/number_obj-19", "STORE/number_obj-24",
    "STORE/number_obj-80", "STORE/number_obj-78", "STORE/number_obj-98",
    "STORE/loadbang_obj-34", "STORE/loadbang_obj-208",
};
constexpr std::size_t kFirstNumberBoxTag = 9;

constexpr PRT::ClockId clockOf(const char* objectId) { return static_cast<std::int32_t>(PRT::tagHash(objectId)); }

constexpr PRT::ClockId kStoreClocks[] = {clockOf("STORE/loadbang_obj-208"), clockOf("STORE/loadbang_obj-34")};
constexpr PRT::SubpatcherShape kStoreShape{.signalOutParams = 3, .signalBuffers = 2, .tags = kStoreTags,
                                       .clocks = kStoreClocks};

const PRT::MessageTag kValIn = PRT::tagHash("valin");
const PRT::MessageTag kFormat = PRT::tagHash("format");
const PRT::MessageTag kListIn = PRT::tagHash("listin");
const PRT::MessageTag kStartupBang = PRT::tagHash("startupbang");

} // namespace

const PRT::ClockId PRTSubpatcher_719::kLimiterStartupClock = kStoreClocks[0];
const PRT::ClockId PRTSubpatcher_719::kGainStartupClock = kStoreClocks[1];

PRTSubpatcher_719::PRTSubpatcher_719() noexcept : GeneratedSubpatcher(kStoreShape)
{
    adopt({{"s[3]", &s3}, {"s[9]", &s9}, {"c", &c}, {"s[12]", &s12}, {"iter[2]", &iter2}, {"s[6]", &s6},
           {"s[2]", &s2}, {"s[8]", &s8}, {"s[10]", &s10}, {"iter[1]", &iter1}, {"s[5]", &s5}, {"s[1]", &s1},
           {"s[7]", &s7}, {"s[11]", &s11}, {"iter", &iter}, {"s[4]", &s4}, {"s", &s}, {"t[5]", &t5},
           {"t[4]", &t4}, {"t[1]", &t1}, {"t[3]", &t3}, {"t", &t}, {"t[2]", &t2}});
}

void PRTSubpatcher_719::applyDefaults()
{
    boxes_ = {};
    styleValue_ = 0;
    depthFactor_ = 0;
}

void PRTSubpatcher_719::setUpObjects()
{
    limiterBox_ = PRT::list{0, 0, 5, 0, 5, 1500, 1, 2};
    gainBox_ = PRT::list{3.758374};
    for (NumberBoxState& box : boxes_)
        box.format = 6;
    // The stores' own contents come with the control store's recall tables.
}

void PRTSubpatcher_719::onStartup()
{
    advanceTime(engineTime());
    if (auto* engine = engineLink()) {
        engine->scheduleClockEvent(this, kLimiterStartupClock, currentPatcherTime());
        engine->scheduleClockEvent(this, kGainStartupClock, currentPatcherTime());
    }
}

void PRTSubpatcher_719::emit_store_message_obj_207()
{
    if (!limiterBox_.empty())
        limiterSettings(currentPatcherTime(), limiterBox_);
}

void PRTSubpatcher_719::emit_store_message_obj_5()
{
    if (!gainBox_.empty())
        firstGain(currentPatcherTime(), gainBox_);
}

void PRTSubpatcher_719::onClock(PRT::ClockId id)
{
    if (id == kLimiterStartupClock)
        emit_store_message_obj_207();
    else if (id == kGainStartupClock)
        emit_store_message_obj_5();
}

PRT::list* PRTSubpatcher_719::messageBox(PRT::MessageTag objectId) noexcept
{
    if (objectId == PRT::tagHash("STORE/message_obj-207"))
        return &limiterBox_;
    if (objectId == PRT::tagHash("STORE/message_obj-5"))
        return &gainBox_;
    return nullptr;
}

void PRTSubpatcher_719::handleNumber(PRT::MessageTag tag, PRT::MessageTag objectId, double value)
{
    for (std::size_t b = 0; b < kNumberBoxCount; ++b) {
        if (PRT::tagHash(kStoreTags[kFirstNumberBoxTag + b]) != objectId)
            continue;
        if (tag == kValIn)
            boxes_[b].value = boxes_[b].format == 6 ? value : std::trunc(value);
        else if (tag == kFormat)
            boxes_[b].format = static_cast<std::int64_t>(std::clamp(value, 0.0, 6.0));
    }
    if (PRT::list* box = messageBox(objectId); box != nullptr && tag == kListIn)
        *box = PRT::list{value};
}

void PRTSubpatcher_719::handleList(PRT::MessageTag tag, PRT::MessageTag objectId, const PRT::list& values)
{
    if (PRT::list* box = messageBox(objectId); box != nullptr && tag == kListIn)
        *box = values;
}

void PRTSubpatcher_719::handleBang(PRT::MessageTag tag, PRT::MessageTag objectId)
{
    if (tag == kListIn && objectId == PRT::tagHash("STORE/message_obj-207"))
        emit_store_message_obj_207();
    else if (tag == kListIn && objectId == PRT::tagHash("STORE/message_obj-5"))
        emit_store_message_obj_5();
    else if (tag == kStartupBang && objectId == PRT::tagHash("STORE/loadbang_obj-208"))
        emit_store_message_obj_207();
    else if (tag == kStartupBang && objectId == PRT::tagHash("STORE/loadbang_obj-34"))
        emit_store_message_obj_5();
}

} // namespace VRB
