#include "schedule/schedule.h"

void schedule_task(std::shared_ptr<Core>) {}
