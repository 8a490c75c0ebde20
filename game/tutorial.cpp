// The tutorial; see tutorial.h. Stand-in: never active.
#include "game/tutorial.h"

bool IsTutorialGuiding() { return false; }
bool IsTutorialMoveLocked(int32_t /*side*/) { return false; }
bool IsTutorialRotateLocked(int32_t /*side*/) { return false; }
bool IsTutorialDropLocked(int32_t /*side*/) { return false; }
void TutorialNotifyAction(int32_t /*action*/, int32_t /*side*/) {}
void StartTutorial(int32_t /*side*/) {}
void RunTutorial(plat::gfx::Device& /*device*/) {}
