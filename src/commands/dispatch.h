#pragma once
#include <memory>
#include <string>

#include "commands/command.h"

struct Core;

// Matches the call's name exactly against the command table. Answers false (and does nothing) for a name
// that is not a command; otherwise the call belongs to its command, which answers it once: the streaming
// commands at once on the caller's thread, every other command as a task on the runtime.
bool dispatch_command(const std::shared_ptr<Core>& core, Call call);

// The shell's rejection of a name that is not a command.
inline std::string command_not_found(const std::string& name) { return "Command " + name + " not found"; }
