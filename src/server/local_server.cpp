#include "server/local_server.h"

void run_local_server(std::shared_ptr<Core>) {}
