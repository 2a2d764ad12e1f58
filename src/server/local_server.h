#pragma once
#include <memory>

struct Core;

// The local HTTP and WebSocket server task: binds the first free port of the range and serves until the end.
void run_local_server(std::shared_ptr<Core> core);
