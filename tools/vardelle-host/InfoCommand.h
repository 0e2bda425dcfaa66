#pragma once

#include "CommandLine.h"

/** `info`: prints what a host sees of the plug-in as one JSON object. */
int runInfoCommand (const CommandLine&);
