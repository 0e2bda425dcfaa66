#pragma once

#include "CommandLine.h"

/** `render`: processes a WAV file through the plug-in and writes the result. */
int runRenderCommand (const CommandLine&);
