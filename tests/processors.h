// The processors this test process may run on, as its affinity has them.
#pragma once

#include <sched.h>

#include <vector>

namespace quorvane::testing_processors {

inline std::vector<int> AllowedProcessors()
{
    cpu_set_t mine;
    std::vector<int> allowed;
    if (sched_getaffinity(0, sizeof mine, &mine) != 0)
        return allowed;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &mine))
            allowed.push_back(cpu);
    return allowed;
}

}  // namespace quorvane::testing_processors
