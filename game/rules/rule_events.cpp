// The rules' reports and questions; see rule_events.h.
#include "game/rules/rule_events.h"

#include "game/rules/play_field.h"

namespace {

// Held by value: SetRuleHooks copies the whole table, so the RuleHooks passed in need not outlive
// the call, and a default RuleHooks{} clears every hook at once.
RuleHooks g_RuleHooks;

}  // namespace

// Replaces all four entries together; to change one hook, edit a copy of CurrentRuleHooks() and
// set that.
void SetRuleHooks(const RuleHooks& hooks) { g_RuleHooks = hooks; }

const RuleHooks& CurrentRuleHooks() { return g_RuleHooks; }

void ReportRuleEvent(RuleEvent event, PlayField& field, int32_t detail) {
  if (g_RuleHooks.happened != nullptr) g_RuleHooks.happened(event, field, detail);
}

bool IsLessonGuiding() { return g_RuleHooks.lessonGuiding != nullptr && g_RuleHooks.lessonGuiding(); }

bool IsControlLocked(RuleControl control, int32_t side) {
  return g_RuleHooks.controlLocked != nullptr && g_RuleHooks.controlLocked(control, side);
}

PointF GatherTarget(const PlayField& field) {
  return g_RuleHooks.gatherTarget != nullptr ? g_RuleHooks.gatherTarget(field) : PointF{};
}
