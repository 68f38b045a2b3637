#pragma once

// QtScript leaves a few blocks of its own behind on stacks that no LeakSanitizer suppression can
// name: its JIT code, or the frames of a library without symbols when a fuzz run unwinds the fast
// way. While an EngineLeakPass lives, the sanitizer build skips what its thread allocates; other
// builds get an empty object.

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QLN_ENGINE_LEAK_PASS
#endif
#elif defined(__SANITIZE_ADDRESS__)
#define QLN_ENGINE_LEAK_PASS
#endif

#ifdef QLN_ENGINE_LEAK_PASS
#include <sanitizer/lsan_interface.h>
using EngineLeakPass = __lsan::ScopedDisabler;
#else
struct EngineLeakPass
{ };
#endif
