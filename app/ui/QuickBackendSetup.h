#pragma once

#include "services/QuickBackendChoice.h"

namespace quickbackend {

// This machine's facts: the user's settings from the environment and the OpenGL renderer, read through
// the application's shared context (made by Qt when AA_ShareOpenGLContexts is set) or a context of its own.
Facts readFacts();

// Reads the facts, decides and sets Qt Quick's backend accordingly. Call it once, after the application
// object exists and before the first window: the first web view fixes the backend for the process.
Decision apply();

} // namespace quickbackend
