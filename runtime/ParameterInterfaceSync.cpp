/*
 * Connects a client to an engine with no queue of its own in between: reads and conversions go
 * straight to the engine, and a report reaches the handler inside the engine's own call. Client
 * changes become events that pass through insertNow, which settles their time before the engine
 * gets them; the trigger variant then also dispatches them at once. Reports come back through
 * queueParameterNotification and queueOutgoingEvent, which share shadow_, the values the handler
 * is taken to know, to keep a client's own unchanged values from returning to it.
 */
#include "runtime/ParameterInterfaceSync.h"

#include "runtime/EngineCore.h"

#include <cmath>

namespace PRT {

ParameterInterfaceSync::ParameterInterfaceSync(EngineCore& engine, EventHandler* handler)
    : engine_(engine), handler_(handler)
{
    engine_.addInterfaceDirectly(this);
    if (handler_ != nullptr)
        handler_->linkedInterface = this;
    onPatcherReplaced();
}

ParameterInterfaceSync::~ParameterInterfaceSync() { engine_.removeInterfaceDirectly(this); }

ParameterIndex ParameterInterfaceSync::getNumParameters() const { return engine_.getNumParameters(); }
ConstCharPointer ParameterInterfaceSync::getParameterName(ParameterIndex index) const
{
    return engine_.getParameterName(index);
}
ConstCharPointer ParameterInterfaceSync::getParameterId(ParameterIndex index) const
{
    return engine_.getParameterId(index);
}
void ParameterInterfaceSync::getParameterInfo(ParameterIndex index, ParameterInfoRecord* info) const
{
    engine_.getParameterInfo(index, info);
}
ParameterValue ParameterInterfaceSync::getParameterValue(ParameterIndex index)
{
    return engine_.getParameterValue(index);
}
ParameterValue ParameterInterfaceSync::convertToNormalizedParameterValue(ParameterIndex index,
                                                                         ParameterValue value) const
{
    return engine_.convertToNormalizedParameterValue(index, value);
}
ParameterValue ParameterInterfaceSync::convertFromNormalizedParameterValue(ParameterIndex index,
                                                                           ParameterValue normalised) const
{
    return engine_.convertFromNormalizedParameterValue(index, normalised);
}
ParameterValue ParameterInterfaceSync::constrainParameterValue(ParameterIndex index, ParameterValue value) const
{
    return engine_.constrainParameterValue(index, value);
}

void ParameterInterfaceSync::setParameterValue(ParameterIndex index, ParameterValue value, MillisecondsTime time)
{
    // The value goes in unconstrained, with this interface as source so that its echo can be
    // recognised. The call is virtual, so the trigger variant dispatches here too.
    insertEvent(ParameterEvent{index, time, value, this, nullptr});
}

MillisecondsTime ParameterInterfaceSync::insertNow(EventVariant&& incoming)
{
    // With the engine at 100, an event for 40 is moved to 100 and one for 250 keeps its time.
    EventVariant event(std::move(incoming));
    // A time that is not a number is taken as now, like a late one.
    if (!(event.getTime() >= engine_.getCurrentTime()))
        event.setTime(engine_.getCurrentTime());
    // Read before the event is moved away, since callers need the settled time.
    const MillisecondsTime time = event.getTime();
    if (auto* preset = event.getIf<PresetEvent>();
        preset != nullptr && preset->presetType == static_cast<std::int32_t>(PresetType::Get)) {
        // A Get request is answered during this call and never enters the schedule.
        engine_.applyPresetEvent(*preset);
        return time;
    }
    engine_.insertEvent(std::move(event));
    return time;
}

void ParameterInterfaceSync::insertEvent(EventVariant&& event) { insertNow(std::move(event)); }

void ParameterInterfaceSync::onPatcherReplaced()
{
    const ParameterIndex count = engine_.getNumParameters();
    // Sized anew because the new patcher may have another number of parameters; a count of zero or
    // less leaves it empty.
    shadow_.assign(count > 0 ? static_cast<std::size_t>(count) : 0, 0.0);
    for (std::size_t i = 0; i < shadow_.size(); ++i)
        shadow_[i] = engine_.getParameterValue(static_cast<ParameterIndex>(i));
}

void ParameterInterfaceSync::queueParameterNotification(const ParameterEvent& source, ParameterIndex index,
                                                        ParameterValue value)
{
    const bool inShadow = index >= 0 && static_cast<std::size_t>(index) < shadow_.size();
    const bool sameValue = source.value == value || (std::isnan(source.value) && std::isnan(value));
    // With 0.5 in the shadow, a client's own change to 0.7 is still reported and stored; setting
    // 0.7 again is then dropped. A NaN equals nothing in the shadow, so it is always reported.
    const bool echo = source.source == this && source.parameterIndex == index && !std::isnan(source.time) &&
                      sameValue && source.target == nullptr && inShadow &&
                      value == shadow_[static_cast<std::size_t>(index)];
    if (echo)
        return;
    // A change without a source is attributed to this interface.
    queueOutgoingEvent(
        ParameterEvent{index, source.time, value, source.source != nullptr ? source.source : this, nullptr});
}

void ParameterInterfaceSync::queueOutgoingEvent(EventVariant&& incoming)
{
    const EventVariant event(std::move(incoming));
    if (handler_ == nullptr)
        return;
    // The shadow is updated before the handler runs, so a change made from inside the handler is
    // compared with the value just reported.
    if (const auto* p = event.getIf<ParameterEvent>();
        p != nullptr && p->parameterIndex >= 0 && static_cast<std::size_t>(p->parameterIndex) < shadow_.size())
        shadow_[static_cast<std::size_t>(p->parameterIndex)] = p->value;
    deliverToHandler(*handler_, event);
}

void ParameterInterfaceTrigger::insertEvent(EventVariant&& event)
{
    const MillisecondsTime time = insertNow(std::move(event));
    // An event inserted during a dispatch, such as from a handler, is only queued, which avoids a
    // nested dispatch.
    if (engine_.isDispatching())
        return;
    engine_.beginProcessDataRefs();
    engine_.dispatchEvents(time);
    engine_.finishDataRefs();
}

void ParameterInterfaceTrigger::setScheduleHook(ScheduleHook hook) { engine_.setScheduleHook(std::move(hook)); }

} // namespace PRT
